#include "platform/live_host.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "platform/machine.h"
#include "platform/sdl/sdl_host.h"
#include "platform/terminal/terminal_host.h"

namespace korvel {
namespace {

constexpr int kHostFailure = 1;

using HostFactory = std::unique_ptr<Machine> (*)(const HostOptions&, const std::filesystem::path&);

int runLive(HostFactory make, const HostOptions& options, ProgramEntry program) {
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

int runSdlHost(const HostOptions& options, ProgramEntry program) {
  return runLive(&makeSdlHost, options, program);
}

int runTerminalHost(const HostOptions& options, ProgramEntry program) {
  return runLive(&makeTerminalHost, options, program);
}

const char* autoDisplay() {
  if (sdlDisplayAvailable()) return "sdl";
  if (terminalAvailable()) return "terminal";
  return "headless";
}

}  // namespace korvel
