/*
 * Runs a program on a host and turns each way it can end, a return, a run-time error, a host stop
 * or another exception, into a RunEnd; reportForStderr then splits its texts between the two
 * streams. The signal half shares file-level state: a stop signal only sets a flag that
 * pendingStopSignal hands out, while a fatal one calls the restore hook and is raised again under
 * the earlier handler.
 */
#include "platform/runner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <exception>
#include <string_view>

#include "platform/utf8.h"

namespace korvel {

// A known code gets its meaning, as in "Runtime error 2: file not found"; an unlisted one is
// reported by number alone, as in "Runtime error 7".
std::string runErrorReport(int code) {
  const char* meaning = nullptr;
  switch (code) {
    case ioerr::kFileNotFound:
      meaning = "file not found";
      break;
    case ioerr::kPathNotFound:
      meaning = "path not found";
      break;
    case ioerr::kTooManyFiles:
      meaning = "too many open files";
      break;
    case ioerr::kAccessDenied:
      meaning = "file access denied";
      break;
    case ioerr::kInvalidHandle:
      meaning = "invalid file handle";
      break;
    case ioerr::kSharingViolation:
      meaning = "sharing violation";
      break;
    case ioerr::kDiskRead:
      meaning = "disk read error";
      break;
    case ioerr::kDiskWrite:
      meaning = "disk write error";
      break;
    case ioerr::kFileNotOpen:
      meaning = "file not open";
      break;
    case ioerr::kRangeCheck:
      meaning = "range check error";
      break;
    case ioerr::kHeapOverflow:
      meaning = "heap overflow error";
      break;
    default:
      break;
  }
  std::string s = "Runtime error " + std::to_string(code);
  if (meaning) s += std::string(": ") + meaning;
  return s;
}

namespace {

// A report's names come from outside (the data file names the nodelist):
// what a terminal would take as a control (C0, DEL, C1, a byte that is no
// UTF-8) is written as \xNN; characters in UTF-8 stay as they are.
std::string printable(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t b = static_cast<uint8_t>(text[i]);
    size_t length = 1;
    bool keep = b >= 0x20 && b < 0x7f;
    if (b >= 0x80) {
      // The lead byte sets the length: c2..df two, e0..ef three, f0..f4 four. Other bytes from 80
      // up cannot start a character and stay at 1.
      length = b >= 0xc2 && b < 0xe0 ? 2 : b >= 0xe0 && b < 0xf0 ? 3 : b >= 0xf0 && b < 0xf5 ? 4 : 1;
      keep = false;
      if (length > 1 && i + length <= text.size()) {
        Utf8Decoder decoder;
        char32_t c = 0;
        for (size_t k = i; k < i + length; ++k) {
          const uint8_t next = static_cast<uint8_t>(text[k]);
          // Later bytes must be continuation bytes, and the decoder must complete the character on
          // the last byte, not sooner.
          keep = (k == i || (next & 0xc0) == 0x80) && decoder.feed(next, c) == (k + 1 == i + length);
          if (!keep) break;
        }
        // Well-formed C1 controls are dropped here: c2 85 decodes to U+0085, below a0.
        keep = keep && c >= 0xa0;
      }
      // Only the first byte is escaped and the next is judged afresh, so e2 41 becomes \xe2
      // followed by A.
      if (!keep) length = 1;
    }
    if (keep) {
      out.append(text.substr(i, length));
    } else {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    }
    i += length;
  }
  return out;
}

RunEnd internalError(const char* what) {
  RunEnd end;
  end.exitCode = kExitInternalError;
  end.failed = true;
  end.report = std::string("korvel: internal error: ") + what;
  return end;
}

}  // namespace

// RunError and HostStop have no base class, so each needs its own clause; the std::exception one
// would not catch them.
RunEnd runGuarded(Machine& host, ProgramEntry program) {
  RunEnd end;
  try {
    end.exitCode = program(host);
  } catch (const RunError& e) {
    end.exitCode = e.code;
    end.failed = true;
    end.report = runErrorReport(e.code);
    end.memberReport = end.report;
    const std::string what = printable(host.fileFailure(e.code));
    if (!what.empty()) end.report += " (" + what + ")";
    const std::string file = printable(host.fileFailure(e.code, false));
    if (!file.empty()) end.memberReport += " (" + file + ")";
  } catch (const HostStop& s) {
    end.exitCode = s.exitCode;
    end.report = s.message;
  } catch (const std::exception& e) {
    end = internalError(e.what());
  } catch (...) {
    end = internalError("an exception of unknown type");
  }
  // The run is over, however it ended: the forms it held are free again.
  host.drive().releaseAll();
  if (end.memberReport.empty()) end.memberReport = end.report;
  return end;
}

namespace {

// Stderr is the member's: a terminal, or the very file stdout is.
bool stderrIsTheMembers() {
  if (::isatty(STDERR_FILENO)) return true;
  struct stat out, err;
  // Device and inode together identify a file, so two streams redirected to one file are
  // recognised. If either fstat fails, they count as different.
  return ::fstat(STDOUT_FILENO, &out) == 0 && ::fstat(STDERR_FILENO, &err) == 0 && out.st_dev == err.st_dev &&
         out.st_ino == err.st_ino;
}

}  // namespace

// When served, the full report goes to stderr only if that is not the member's; the member's text
// then goes to `toStdout`, which is otherwise left empty.
std::string reportForStderr(const RunEnd& end, bool served, std::string& toStdout) {
  toStdout.clear();
  if (end.report.empty()) return {};
  if (!served) return end.report + "\n";
  if (stderrIsTheMembers()) return end.memberReport + "\n";
  toStdout = end.memberReport + "\n";
  return end.report + "\n";
}

// ---------------------------------------------------------------------------
// Signals

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

volatile sig_atomic_t gStopSignal = 0;
void (*volatile gEmergencyRestore)() = nullptr;
// Indexed by signal number, with one slot each, so only one StopSignals may be alive at a time.
struct sigaction gBefore[NSIG];

extern "C" void onStopSignal(int sig) {
  gStopSignal = sig;
}

extern "C" void onFatalSignal(int sig) {
  // The pointer is read once, so the hook tested is the hook called.
  if (void (*restore)() = gEmergencyRestore) restore();
  // Whatever handled the signal before (the default, a sanitizer) ends it.
  sigaction(sig, &gBefore[sig], nullptr);
  raise(sig);
}

}  // namespace

StopSignals::StopSignals() {
  // Cleared before the handlers go in; clearing afterwards could lose a signal that had just
  // arrived.
  gStopSignal = 0;
  struct sigaction stop {};
  stop.sa_handler = onStopSignal;
  sigemptyset(&stop.sa_mask);
  // No SA_RESTART: a wait in the system ends, and the host looks at the flag.
  for (int sig : kStopSignals) sigaction(sig, &stop, &gBefore[sig]);
  struct sigaction fatal {};
  fatal.sa_handler = onFatalSignal;
  sigemptyset(&fatal.sa_mask);
  // Leaves the signal unblocked in its own handler, so the raise() there takes effect at once
  // under the restored action.
  fatal.sa_flags = SA_NODEFER;
  for (int sig : kFatalSignals) sigaction(sig, &fatal, &gBefore[sig]);
}

StopSignals::~StopSignals() {
  // Handlers go back before the flag is cleared, or a late signal could set it again.
  for (int sig : kStopSignals) sigaction(sig, &gBefore[sig], nullptr);
  for (int sig : kFatalSignals) sigaction(sig, &gBefore[sig], nullptr);
  gStopSignal = 0;
}

int pendingStopSignal() {
  return gStopSignal;
}

// The hook runs inside a signal handler, so it may use only async-signal-safe calls; null turns it
// off.
void setEmergencyRestore(void (*restore)()) {
  gEmergencyRestore = restore;
}

}  // namespace korvel
