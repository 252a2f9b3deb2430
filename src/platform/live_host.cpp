#include "platform/live_host.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "platform/machine.h"
#if KORVEL_HAVE_SDL
#include "platform/sdl/sdl_host.h"
#endif
#if KORVEL_HAVE_TERMINAL
#include "platform/terminal/terminal_host.h"
#endif

namespace korvel {
namespace {

constexpr int kHostFailure = 1;

using HostFactory = std::unique_ptr<Machine> (*)(const HostOptions&, const std::filesystem::path&);

[[maybe_unused]] int runLive(HostFactory make, const HostOptions& options, ProgramEntry program) {
  std::unique_ptr<Machine> host;
  try {
    host = make(options,
                std::filesystem::path(options.directory.empty() ? std::string(".") : options.directory));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvel: %s\n", e.what());
    return kHostFailure;
  }
  // The host is closed before the report, so a terminal is back in its
  // normal state when the report is printed.
  try {
    const int code = program(*host);
    host.reset();
    return code;
  } catch (const RunError& e) {
    host.reset();
    std::fprintf(stderr, "%s\n", runErrorReport(e.code).c_str());
    return e.code;
  } catch (const HostStop& s) {
    host.reset();
    if (!s.message.empty()) std::fprintf(stderr, "korvel: %s\n", s.message.c_str());
    return s.exitCode;
  }
}

}  // namespace

#if KORVEL_HAVE_SDL
int runSdlHost(const HostOptions& options, ProgramEntry program) {
  return runLive(&makeSdlHost, options, program);
}
#endif

#if KORVEL_HAVE_TERMINAL
int runTerminalHost(const HostOptions& options, ProgramEntry program) {
  return runLive(&makeTerminalHost, options, program);
}
#endif

const char* autoDisplay() {
#if KORVEL_HAVE_SDL
  if (sdlDisplayAvailable()) return "sdl";
#endif
#if KORVEL_HAVE_TERMINAL
  if (terminalAvailable()) return "terminal";
#endif
  return "headless";
}

}  // namespace korvel
