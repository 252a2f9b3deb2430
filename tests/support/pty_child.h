// A program on a pseudo-terminal of the test's own. A test's class starts
// the child itself (forkpty into pid_ and master_, the master then made
// non-blocking) and takes what it writes through readSome(); the end is
// waited for with waitExit(), and a child still running at the end of the
// test is killed.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "support/host_fixtures.h"

namespace korvel::test {

class PtyChild {
 public:
  PtyChild() = default;
  PtyChild(const PtyChild&) = delete;
  PtyChild& operator=(const PtyChild&) = delete;
  ~PtyChild() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return pid_ > 0 && master_ >= 0; }
  void send(const std::string& bytes) const { (void)!write(master_, bytes.data(), bytes.size()); }

 protected:
  // Appends what the program wrote, waiting a little for the first of it.
  void readSome(std::string& into) const {
    char buf[65536];
    pollfd fd{master_, POLLIN, 0};
    poll(&fd, 1, 20);
    for (;;) {
      const ssize_t got = read(master_, buf, sizeof buf);
      if (got <= 0) break;
      into.append(buf, static_cast<size_t>(got));
    }
  }
  // Pumps until the program ends, then takes in what it wrote just before
  // (it may still be in the pty). Its exit code; -1 when it did not end in
  // time or ended on a signal.
  template <typename Pump>
  int waitExit(Pump pump, const std::string& all) {
    int status = 0;
    exited_ = waitFor(
        [&] {
          pump();
          return waitpid(pid_, &status, WNOHANG) == pid_;
        },
        kPatience);
    for (size_t before = 0; exited_ && before != all.size();) {
      before = all.size();
      pump();
    }
    return exited_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  pid_t pid_ = -1;
  int master_ = -1;
  bool exited_ = false;
};

}  // namespace korvel::test
