// Running the program on a live host: the window or the terminal.
#pragma once

#include "platform/host.h"

namespace korvel {

// Each opens its host, runs the program and gives the process exit code:
// the program's, a run-time error's number (its report on stderr, written
// after the host has given the display back), or the host's stop code.
// The terminal's exists only in a build with that host (KORVEL_HAVE_TERMINAL);
// the window's is found through findWindowHost() (platform/window_host.h),
// and without it stops at once with exit code 64.
int runSdlHost(const HostOptions& options, ProgramEntry program);
int runTerminalHost(const HostOptions& options, ProgramEntry program);

// The window for --display auto: where a display is named and a window
// can be opened there.
bool windowChosenByAuto();

// What --display auto picks: of the hosts of this build, the one of lowest
// rank whose test says yes (platform/host_table.h): the window where a
// display is there, the terminal where stdin and stdout are one, headless
// otherwise.
const char* autoDisplay();

}  // namespace korvel
