// The web host: the program in a browser tab, built with emscripten.
//
// The program's waits give the tab back to the browser (Asyncify): a wait
// ends at its deadline or as soon as a key arrives, so an idle desk uses no
// processor. Frames go to the page's canvas at most once per animation
// frame, keys come from the canvas's keydown events, the speaker is a Web
// Audio square wave. The program's folder is the browser's own storage,
// filled from the bundled network folder at each start, and written back
// after each file the program saves.
//
// With a key script in /korvel-keys the host plays it on a virtual clock,
// like the headless host, and hands each snap:NAME's canvas to the page.
#pragma once

#include "platform/host.h"

namespace korvel {

// Runs the program in the page and returns its exit code; the page is told
// how the run ended (the exit code and, for a failed run, the report).
int runWebHost(ProgramEntry program);

}  // namespace korvel
