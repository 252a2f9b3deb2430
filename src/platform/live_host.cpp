#include "platform/live_host.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/forms_folder.h"
#include "platform/host_core.h"
#include "platform/runner.h"
#include "platform/window_host.h"
#if KORVEL_HAVE_TERMINAL
#include "platform/terminal/terminal_host.h"
#endif

namespace korvel {
namespace {

using HostFactory = std::unique_ptr<HostCore> (*)(const HostOptions&, const std::filesystem::path&);

int runLive(HostFactory make, const HostOptions& options, ProgramEntry program) {
  StopSignals signals;
  std::unique_ptr<HostCore> host;
  try {
    host = make(options,
                std::filesystem::path(options.directory.empty() ? std::string(".") : options.directory));
    if (options.formsFolder)
      host->files().useFormsFolder(options.formsFolder->fd(), options.formsFolder->shown());
  } catch (const HostStop& s) {
    if (!s.message.empty()) std::fprintf(stderr, "%s\n", s.message.c_str());
    return s.exitCode;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvel: %s\n", e.what());
    return kExitHostFailure;
  }
  const RunEnd end = runGuarded(*host, program);
  try {
    if (end.failed) {
      host->showReport(end.report);
    } else {
      host->showExitScreen();
    }
  } catch (...) {
    // A report still goes to stderr below.
  }
  // The host is closed before the report, so a terminal is back in its
  // normal state when the report is printed.
  host.reset();
  if (!end.report.empty()) std::fprintf(stderr, "%s\n", end.report.c_str());
  return end.exitCode;
}

}  // namespace

int runSdlHost(const HostOptions& options, ProgramEntry program) {
  std::string why;
  const WindowHost* window = findWindowHost(why);
  if (!window) {
    std::fprintf(stderr, "korvel: no window can be opened: %s\n", why.c_str());
    return kExitUsage;
  }
  return runLive(window->open, options, program);
}

#if KORVEL_HAVE_TERMINAL
int runTerminalHost(const HostOptions& options, ProgramEntry program) {
  return runLive(&makeTerminalHost, options, program);
}
#endif

const char* autoDisplay() {
  // The window host is looked for only where a display is named, so a
  // terminal's run never loads the window's libraries.
  auto named = [](const char* variable) {
    const char* v = std::getenv(variable);
    return v && *v;
  };
  if (named("DISPLAY") || named("WAYLAND_DISPLAY")) {
    std::string why;
    const WindowHost* window = findWindowHost(why);
    if (window && window->available()) return "sdl";
  }
#if KORVEL_HAVE_TERMINAL
  if (terminalAvailable()) return "terminal";
#endif
  return "headless";
}

}  // namespace korvel
