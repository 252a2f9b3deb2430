// The executable's entry: the command line, the choice of host, and the
// report of how the run ended.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <iostream>
#include <string>
#include <vector>

#include "platform/door_file.h"
#include "platform/forms_folder.h"
#include "platform/host.h"
#include "platform/host_table.h"
#include "platform/live_host.h"
#include "platform/runner.h"

#ifndef KORVEL_VERSION
// A build that defines no version still compiles, and --version then prints "korvel unknown".
#define KORVEL_VERSION "unknown"
#endif

namespace korvel {

namespace {

// Opens the forms folder or spool the options name, if any: 0, or the exit
// code after the message.
int openFormsOptions(HostOptions& options) {
  try {
    if (!options.formsDir.empty()) {
      options.formsFolder = std::make_shared<FormsFolder>(openFormsFolder(options.formsDir));
    } else if (!options.formsSpool.empty()) {
      const std::string member =
          !options.dropFile.empty() ? memberFromDropFile(options.dropFile) : options.member;
      if (member.empty() && (!options.dropFile.empty() || !options.member.empty()))
        throw FormsFolderError("the member's name is empty");
      // The run's own folder is made only once the host has started.
      options.formsSpoolPlace = std::make_shared<FormsSpool>(options.formsSpool, member);
    }
  } catch (const FormsFolderError& e) {
    std::cerr << "korvel: " << e.what() << "\n";
    return kExitUsage;
  }
  return 0;
}

// The --display names: auto and every host's, as "auto, a, b or c".
std::vector<std::string> displayNames(std::string& listed) {
  std::vector<std::string> names{"auto"};
  for (const HostEntry& host : hostTable()) names.emplace_back(host.name);
  for (size_t i = 0; i < names.size(); ++i)
    listed += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return names;
}

// --- A BBS door: the caller's connection from a DOOR32.SYS, checked before
// anything is made (a folder in the spool, a file): 0, or the exit code
// after the message.
// The headless host plays a key script and has no caller: it takes only the
// member's name from a drop file, to try a door's run.
int openDoorOptions(HostOptions& options) {
  if (options.display == "headless") {
    if (!options.telnet) return 0;
    std::cerr << "korvel: --telnet serves a caller on the terminal display, not the headless one\n";
    return kExitUsage;
  }
  if (!options.telnet && options.dropFile.empty()) return 0;
  if (options.display != "auto" && options.display != "terminal") {
    std::cerr << "korvel: --telnet and --dropfile serve a caller on the terminal display\n";
    return kExitUsage;
  }
  options.display = "terminal";
  if (options.dropFile.empty() || !isDoor32File(options.dropFile)) return 0;
  try {
    const DoorFile door = readDoor32File(options.dropFile);
    checkDoorConnection(door, options.dropFile);
    if (door.connection == DoorConnection::Telnet) options.callerSocket = door.handle;
    options.minutesLeft = door.minutesLeft;
    options.emulation = door.emulation;
  } catch (const DoorFileError& e) {
    std::cerr << "korvel: " << e.what() << "\n";
    return kExitUsage;
  }
  return 0;
}

}  // namespace

int runHost(int argc, char** argv, ProgramEntry program) {
  HostOptions options;
  CLI::App app{"korvel: Korvel Member Desk, the network's information and membership program"};
  app.set_version_flag("--version", std::string("korvel ") + KORVEL_VERSION);
  std::string listed;
  const std::vector<std::string> names = displayNames(listed);
  app.add_option("--display", options.display, "Where the program shows: " + listed)
      ->check(CLI::IsMember(names))
      ->capture_default_str();
  app.add_option("--keys", options.keysFile, "Headless: the key script to play");
  app.add_option("--snapshots", options.snapshotsDir, "Headless: the folder for the script's snapshots");
  app.add_option("--clock", options.clock, "virtual or real (headless default: virtual)")
      ->check(CLI::IsMember({"virtual", "real"}));
  app.add_option("-C,--directory", options.directory, "The folder the program runs in")
      ->check(CLI::ExistingDirectory);
  app.add_option("--trace", options.traceFile, "Headless: write speaker and mode events to this file");
  app.add_option("--fail-write", options.failWrite, "Headless: make the N-th file write fail (testing)")
      ->check(CLI::NonNegativeNumber);
  app.add_option("--heap", options.heapBytes, "Headless: the heap budget in bytes")->capture_default_str();
  // Recordings: an animated GIF of a headless run; with --display auto the
  // run is headless.
  app.add_option("--record", options.recordFile, "Headless: write an animated GIF of the run to this file");
  app.add_option("--record-fps", options.recordFps, "Headless: the recording's frames per second, at most")
      ->check(CLI::Range(1, 50))
      ->capture_default_str();
  app.add_option("--aspect", options.aspect, "Window: vga (4:3) or square pixels")
      ->check(CLI::IsMember({"vga", "square"}))
      ->capture_default_str();
  app.add_option("--scale", options.scale, "Window: pixels per screen pixel (0: fit the window)")
      ->check(CLI::Range(0, 16));
  app.add_flag("--fullscreen", options.fullscreen, "Window: start full screen");
  app.add_option("--report-wait", options.reportSeconds,
                 "Window: seconds a run's error report stays in the window (0: none)")
      ->check(CLI::Range(0, 3600))
      ->capture_default_str();
  app.add_option("--exit-wait", options.exitSeconds,
                 "Window: seconds the exit screen stays in the window (0: none)")
      ->check(CLI::Range(0, 3600))
      ->capture_default_str();
  app.add_option("--screenshots", options.screenshotsDir,
                 "Window: the folder Ctrl+F5 saves screenshots in (default: the program's folder)");
  // Many members at once: the forms apart from the network's folder.
  auto* formsOpt =
      app.add_option("--forms", options.formsDir,
                     "Read and write the form files (*.APP) in this folder only; the -C folder is only read")
          ->check(CLI::ExistingDirectory);
  auto* spoolOpt =
      app.add_option("--forms-spool", options.formsSpool,
                     "Give this run a private forms folder of its own inside this folder (see --member)")
          ->excludes(formsOpt);
  auto* memberOpt =
      app.add_option("--member", options.member,
                     "With --forms-spool: the member's name; their own folder, kept between visits")
          ->needs(spoolOpt);
  auto* dropOpt = app.add_option("--dropfile", options.dropFile,
                                 "With --forms-spool: run as a BBS door, the member's name and the caller's "
                                 "connection from a DOOR32.SYS (or the name from a DOOR.SYS)")
                      ->needs(spoolOpt)
                      ->excludes(memberOpt);
  // A telnet service: inetd or a systemd socket hands the caller over on
  // standard input and output.
  app.add_flag("--telnet", options.telnet,
               "Terminal: the caller on standard input and output speaks telnet (inetd, systemd sockets)")
      ->excludes(dropOpt);
  app.add_option("--idle-minutes", options.idleMinutes,
                 "Terminal: end a session after this many minutes without a key (0: never; default 10 for "
                 "a BBS's or telnet caller, never on a terminal)")
      ->check(CLI::Range(0, 10000));

  app.add_option("--graphics", options.graphics,
                 "Terminal: how to draw: auto, kitty, sixel, halfblocks, symbols (character art) or words "
                 "(the screen as text)")
      ->check(CLI::IsMember({"auto", "kitty", "sixel", "halfblocks", "symbols", "words"}))
      ->capture_default_str();
  app.add_option("--colours", options.colours,
                 "Terminal: truecolor, 256 or 16 colours (default: from the terminal)")
      ->check(CLI::IsMember({"truecolor", "256", "16"}));
  app.add_option(
         "--charset", options.charset,
         "Terminal, words: the characters sent: utf-8, or cp437 (the PC's own bytes, for BBS callers)")
      ->check(CLI::IsMember({"utf-8", "cp437"}))
      ->capture_default_str();
  app.footer(
      "Exit codes: 0 normal end; the run-time error's number (2 file not found, 101 disk write error...);\n"
      "1 the display could not start; 3 the key script ran out; 64 usage error or no window to open;\n"
      "70 internal error; 74 the recording could not be written; 128 + N stopped by signal N.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    app.exit(e);
    return kExitUsage;
  }

  if (const int code = openDoorOptions(options); code != 0) return code;
  // A BBS's or telnet caller (not a local terminal) gets the PC's own
  // characters unless the command line says otherwise.
  if (options.display == "terminal" && app.get_option("--charset")->count() == 0 &&
      (options.telnet || options.callerSocket >= 0 ||
       (!options.dropFile.empty() && !(::isatty(0) && ::isatty(1)))))
    options.charset = "cp437";
  if (const int code = openFormsOptions(options); code != 0) return code;

  std::string display = options.display == "auto" ? autoDisplay() : options.display;
  if (!options.recordFile.empty()) {
    if (options.display == "auto") display = "headless";
    if (display != "headless") {
      std::cerr << "korvel: --record needs the headless display\n";
      return kExitUsage;
    }
  }
  for (const HostEntry& host : hostTable())
    if (display == host.name && host.run) return host.run(options, program);
  std::cerr << "korvel: the " << display << " display is not part of this build\n";
  return kExitUsage;
}

}  // namespace korvel
