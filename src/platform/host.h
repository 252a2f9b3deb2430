// Choosing and running a host. The executable's main() hands its arguments
// and the program's entry to runHost(); nothing of the hosts leaks upwards.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/platform.h"

namespace korvel {

class FormsFolder;
class FormsSpool;

struct HostOptions {
  std::string display = "auto";  // auto, headless, sdl, terminal
  std::string keysFile;          // headless: key script
  std::string snapshotsDir;      // headless: where snapshots go
  std::string clock;             // virtual or real; empty: the display's default
  std::string directory;         // -C: change to it before the program starts
  std::string traceFile;         // headless: speaker and mode events
  int failWrite = 0;             // headless: make the n-th write operation fail
  uint32_t heapBytes = 200000;   // headless: the heap budget
  std::string recordFile;        // headless: an animated GIF of the run
  int recordFps = 25;            // headless: the recording's frames per second, at most
  // Window host.
  std::string aspect = "vga";  // vga (4:3) or square
  int scale = 0;               // 0: fit the window
  bool fullscreen = false;
  int reportSeconds = 10;      // how long the window shows a failed run's report (0: not at all)
  int exitSeconds = 5;         // how long the window shows the exit screen (0: not at all)
  std::string screenshotsDir;  // where Ctrl+F5 saves; empty: the program's folder
  // Many members at once: where the form files go.
  std::string formsDir;    // --forms: this folder
  std::string formsSpool;  // --forms-spool: a folder of the run's own in it
  std::string member;      // --member: the member's own folder in the spool
  std::string dropFile;    // --dropfile: the member's name from a BBS drop file
  // The folder opened from the above before the host starts, or the spool
  // whose folder for this run is made once the host has started; every host
  // lays the forms drive over its folder drive then (giveFormsFolder).
  std::shared_ptr<const FormsFolder> formsFolder;
  std::shared_ptr<FormsSpool> formsSpoolPlace;
  // Terminal host.
  std::string graphics = "auto";  // auto, kitty, sixel, halfblocks, symbols, words
  std::string colours;            // truecolor, 256, 16; empty: from the terminal
  std::string charset = "utf-8";  // words: utf-8 or cp437 (the PC's own bytes)
  // A caller of a BBS or a telnet service (terminal host).
  bool telnet = false;  // --telnet: the caller speaks telnet on standard input and output
  // --idle-minutes: a session this long without a key ends; 0: never; -1:
  // the default, kDefaultIdleMinutes for a BBS's or telnet caller, never on
  // a terminal.
  int idleMinutes = -1;
  int callerSocket = -1;  // the drop file's telnet socket; -1: standard input and output
  int minutesLeft = -1;   // the drop file's time left for the caller; -1: no limit
  int emulation = -1;     // the drop file's emulation: 0 ASCII, 1 ANSI; -1: no drop file
};

inline constexpr int kDefaultIdleMinutes = 10;

using ProgramEntry = int (*)(Platform&);

// Parses the command line, runs the program on the chosen host and returns
// the process exit code: the program's, a run-time error number, or the
// host's own (1 when the host cannot start, 3 when a key script ran out, 64
// for a usage error, 70 for an internal error, 128 + N after signal N).
int runHost(int argc, char** argv, ProgramEntry program);

// The report of a run-time error stop, e.g. "Runtime error 2: file not found".
std::string runErrorReport(int code);

}  // namespace korvel
