// The one way a run ends. Every host runs the program through runGuarded():
// a run-time error stop, a host's stop, any other exception (an internal
// error), a stop signal - each becomes an exit code and a report, and the
// host gives its display or terminal back before the report is printed.
#pragma once

#include <string>

#include "platform/host.h"
#include "platform/machine.h"

namespace korvel {

// Exit codes of the host's own.
inline constexpr int kExitHostFailure = 1;     // the host could not start
inline constexpr int kExitScriptEnded = 3;     // headless: the key script ran out
inline constexpr int kExitUsage = 64;          // a bad command line
inline constexpr int kExitInternalError = 70;  // a fault of this program (EX_SOFTWARE)

struct RunEnd {
  int exitCode = 0;
  // For stderr, one line; empty on a normal end or a silent stop.
  std::string report;
  // A run-time error or an internal error: the report is news to the user.
  bool failed = false;
  // The report for a member of the served desk: each file by its own name,
  // none of the server's folders.
  std::string memberReport;
};

// Where a run's report goes; returns what goes to stderr. Without `served`
// (--forms-spool), the report. On a run of the served desk the member sees
// the member's report and the whole report goes to the service's log, its
// stderr; where stderr is the member's own terminal or connection (a
// terminal, or the same file as stdout, as under sshd or inetd), it gets the
// member's report alone. `toStdout` is what the member is shown on stdout.
std::string reportForStderr(const RunEnd& end, bool served, std::string& toStdout);

// Runs the program on the host and catches every way out. A run-time error
// is reported with what the last file operation was doing when it failed
// with that number, e.g. "Runtime error 2: file not found (KORVEL.VGA in
// /srv/desk)"; any other exception as "korvel: internal error: <what>".
RunEnd runGuarded(Machine& host, ProgramEntry program);

// While one lives, SIGINT, SIGTERM and SIGHUP only note the signal; the
// hosts' yields turn it into HostStop{128 + signal}. A fatal signal (SEGV,
// BUS, ILL, FPE, ABRT) first calls the emergency restore, then ends the
// process as it would have. One at a time.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
};

// The stop signal noted since the StopSignals began, or 0.
int pendingStopSignal();

// A function that gives the terminal back using only async-signal-safe
// calls, for a fatal signal; null for none.
void setEmergencyRestore(void (*restore)());

}  // namespace korvel
