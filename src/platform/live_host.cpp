#include "platform/live_host.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/forms_folder.h"
#include "platform/host_core.h"
#include "platform/host_table.h"
#include "platform/runner.h"
#include "platform/window_host.h"
#if KORVEL_HAVE_TERMINAL
#include "platform/terminal/terminal_host.h"
#endif

namespace korvel {
namespace {

using HostFactory = std::unique_ptr<HostCore> (*)(const HostOptions&, const std::filesystem::path&);

// Prints the end's report where reportForStderr says; the exit code.
int tell(const RunEnd& end, const HostOptions& options) {
  std::string toStdout;
  const std::string toStderr = reportForStderr(end, options.formsSpoolPlace != nullptr, toStdout);
  std::fputs(toStdout.c_str(), stdout);
  std::fflush(stdout);
  std::fputs(toStderr.c_str(), stderr);
  return end.exitCode;
}

int runLive(HostFactory make, const HostOptions& options, ProgramEntry program) {
  StopSignals signals;
  std::unique_ptr<HostCore> host;
  // Made only now that the host has started (a refused terminal makes no
  // folder); it outlives the host, and goes when the run leaves it empty.
  std::shared_ptr<Drive> forms;
  try {
    host = make(options,
                std::filesystem::path(options.directory.empty() ? std::string(".") : options.directory));
    forms = giveFormsFolder(*host, options);
  } catch (const FormsFolderError& e) {
    host.reset();  // the terminal back in its normal state for the message
    RunEnd refused;
    refused.exitCode = kExitUsage;
    refused.report = std::string("korvel: ") + e.what();
    refused.memberReport = "korvel: this run's forms folder cannot be opened";
    return tell(refused, options);
  } catch (const HostStop& s) {
    RunEnd stopped;
    stopped.exitCode = s.exitCode;
    stopped.report = stopped.memberReport = s.message;
    return tell(stopped, options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "korvel: %s\n", e.what());
    return kExitHostFailure;
  }
  const RunEnd end = runGuarded(*host, program);
  const bool served = options.formsSpoolPlace != nullptr;
  try {
    if (end.failed) {
      host->showReport(served ? end.memberReport : end.report);
    } else {
      host->showExitScreen();
    }
  } catch (...) {
    // A report still goes to stderr below.
  }
  // The host is closed before the report, so a terminal is back in its
  // normal state when the report is printed.
  host.reset();
  return tell(end, options);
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

bool windowChosenByAuto() {
  // The window host is looked for only where a display is named, so a
  // terminal's run never loads the window's libraries.
  auto named = [](const char* variable) {
    const char* v = std::getenv(variable);
    return v && *v;
  };
  if (!named("DISPLAY") && !named("WAYLAND_DISPLAY")) return false;
  std::string why;
  const WindowHost* window = findWindowHost(why);
  return window && window->available();
}

const char* autoDisplay() {
  const HostEntry* chosen = nullptr;
  for (const HostEntry& host : hostTable())
    if (host.run && (!chosen || host.autoRank < chosen->autoRank) &&
        (!host.chosenByAuto || host.chosenByAuto()))
      chosen = &host;
  return chosen ? chosen->name : "headless";
}

}  // namespace korvel
