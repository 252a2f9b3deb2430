// The program served to a stranger's terminal: the real executable on the
// terminal host, in a pseudo-terminal this test holds the other side of,
// as a client that floods it, sends malformed and endless sequences, never
// answers the host's queries and hangs up. Every wait is for a condition,
// with a generous limit against a hang; nothing depends on how long a step
// took.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "support/fixtures.h"
#include "support/headless_run.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVEL_ASAN 1
#endif
#endif
#ifndef KORVEL_ASAN
#define KORVEL_ASAN 0
#endif

namespace korvel {
namespace {

namespace fs = std::filesystem;

// How long the client waits for the program at most, at any one step.
constexpr int kPatienceMillis = 30000;

void copyDemo(const fs::path& to) {
  for (const auto& e : fs::directory_iterator(KORVEL_DEMO_DIR))
    if (e.is_regular_file()) fs::copy_file(e.path(), to / e.path().filename());
}

// The peak resident memory of a running process, in KB; 0 when it is gone.
long peakKb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return 0;
}

// The program in a pseudo-terminal: this side writes what the terminal's
// user would type and reads (and throws away) what the program draws.
class PtyClient {
 public:
  explicit PtyClient(const fs::path& folder) {
    winsize size{};
    size.ws_row = 50;
    size.ws_col = 160;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      setenv("TERM", "xterm-256color", 1);
      execl(KORVEL_BINARY, KORVEL_BINARY, "--display", "terminal", "-C", folder.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    if (master_ >= 0) fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
  }
  ~PtyClient() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    hangUp();
  }

  bool ok() const { return pid_ > 0 && master_ >= 0; }
  bool ended() { return !alive(); }
  pid_t pid() const { return pid_; }
  long peak() const { return peak_; }
  const std::string& seen() const { return seen_; }

  // Writes all of `bytes`, reading the program's output meanwhile; false
  // when the program took nothing for the patience limit (or ended).
  bool send(std::string_view bytes) {
    int idle = 0;
    while (!bytes.empty()) {
      if (!alive()) return false;
      pollfd fd{master_, POLLIN | POLLOUT, 0};
      if (poll(&fd, 1, 10) > 0) {
        drain();
        if (fd.revents & POLLOUT) {
          const ssize_t put = write(master_, bytes.data(), std::min<size_t>(bytes.size(), 4096));
          if (put > 0) {
            bytes.remove_prefix(static_cast<size_t>(put));
            idle = 0;
            continue;
          }
        }
      }
      if (++idle * 10 > kPatienceMillis) return false;
    }
    return true;
  }

  // Reads the program's output until `condition` holds; false at the limit.
  template <typename Condition>
  bool until(Condition condition, int millis = kPatienceMillis) {
    for (int waited = 0; waited < millis; waited += 10) {
      if (condition()) return true;
      pollfd fd{master_, POLLIN, 0};
      if (master_ >= 0 && poll(&fd, 1, 10) > 0) drain();
      if (master_ < 0) usleep(10000);
      if (!ended_) alive();
    }
    return condition();
  }

  // The program's exit status once it has ended (waiting at most the
  // patience limit), or -1.
  int exitStatus() {
    until([&] { return ended_; });
    return ended_ ? status_ : -1;
  }

  void hangUp() {
    if (master_ >= 0) close(master_);
    master_ = -1;
  }

 private:
  bool alive() {
    if (ended_) return false;
    peak_ = std::max(peak_, peakKb(pid_));
    if (waitpid(pid_, &status_, WNOHANG) == pid_) ended_ = true;
    return !ended_;
  }
  void drain() {
    char buffer[65536];
    for (;;) {
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) return;
      // What the program said, kept only at its start (the queries).
      if (seen_.size() < 65536) seen_.append(buffer, static_cast<size_t>(std::min<ssize_t>(got, 4096)));
    }
  }

  pid_t pid_ = -1;
  int master_ = -1;
  bool ended_ = false;
  int status_ = 0;
  long peak_ = 0;
  std::string seen_;
};

std::string repeated(char c, size_t n) {
  return std::string(n, c);
}

// A flood of random bytes and of sequences that are broken or never end,
// from a client that never answers the host's queries: the program takes
// it all in, its memory stays bounded, and it still ends on Esc.
TEST(TerminalHostile, FloodAndEndlessSequencesLeaveTheSessionResponsive) {
  test::TempDir dir;
  copyDemo(dir.path());
  PtyClient client(dir.path());
  ASSERT_TRUE(client.ok());
  // The picture's screen is on: the host asked its questions, unanswered.
  ASSERT_TRUE(client.until([&] { return client.seen().find("\x1b[?1049h") != std::string::npos; }))
      << client.seen();

  // Random bytes of the upper half: broken UTF-8 and characters the PC
  // character set may lack, none of them a key that ends the program.
  std::mt19937 random(1);
  std::string noise(500 * 1024, '\0');
  for (char& c : noise) c = static_cast<char>(0x80 + random() % 0x80);
  EXPECT_TRUE(client.send(noise)) << "the program stopped reading its input";

  // Sequences broken off or not known, 100 KB of them: none is a key.
  const char* const broken[] = {"\x1b[1;\x80",    "\x1bO\x80",   "\x1b[[\x80", "\x1b[?1;2\x80",
                                "\x1b[<0;10;10M", "\x1b[1;2;3q", "\x1b[I",     "\x1b[999999999;t",
                                "\x1b[6;-1;8t",   "\x1b_\x07"};
  std::string malformed;
  while (malformed.size() < 100 * 1024) malformed += broken[random() % std::size(broken)];
  EXPECT_TRUE(client.send(malformed)) << "the program stopped reading its input";

  // A sequence of 100 KB of parameters, and strings (OSC, APC, DCS) of
  // 100 KB each that are never terminated, the next one's Esc breaking
  // each off, the last one left open. Should this side stall for half a
  // second in the middle of one, the rest would be typed: the bytes are
  // ones the menu ignores or takes as a colour scheme, never a way out.
  std::string endless = "\x1b[" + repeated('1', 100 * 1024) + "x";
  endless += "\x1b]0;" + repeated('t', 100 * 1024);
  endless += "\x1b\\\x1b_G" + repeated('a', 100 * 1024);
  endless += "\x1b\\\x1bPq" + repeated('z', 100 * 1024);
  EXPECT_TRUE(client.send(endless)) << "the program stopped reading its input";

  // Esc, again until the program ends: the first ends the string left open
  // and is the Esc key once half a second has passed; more may be needed
  // to close what a stray key of the noise opened.
  for (int tries = 0; tries < 15 && !client.ended(); ++tries) {
    client.send("\x1b");
    client.until([&] { return client.ended(); }, 2000);
  }
  const long peak = client.peak();
  const int status = client.exitStatus();
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // Bounded, not measured: the flood is 1 MB, a generous figure well
  // above what the program needs shows no copy of it is kept.
#if defined(__SANITIZE_ADDRESS__) || KORVEL_ASAN
  constexpr long kBoundKb = 1024 * 1024;  // the sanitizer's shadow and quarantine
#else
  constexpr long kBoundKb = 64 * 1024;
#endif
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, kBoundKb);
}

// Alt+Shift+P, as terminals send it, opens a DCS string that nothing ends:
// the session still hears it (as Alt+P, which the menu passes over) and the
// Esc key after it, which ends the menu. It used to wait for the string's
// end for ever.
TEST(TerminalHostile, AnAltKeyThatBeginsAStringIsStillAKey) {
  test::TempDir dir;
  copyDemo(dir.path());
  PtyClient client(dir.path());
  ASSERT_TRUE(client.ok());
  ASSERT_TRUE(client.until([&] { return client.seen().find("\x1b[?1049h") != std::string::npos; }));
  ASSERT_TRUE(client.send("\x1bP"));
  ASSERT_TRUE(client.send("\x1b"));
  const int status = client.exitStatus();
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Whether another process holds the lock on a file (as the program does on
// the form it has open).
bool lockedElsewhere(const fs::path& p) {
  const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
  if (!held) flock(fd, LOCK_UN);
  close(fd);
  return held;
}

// A hangup while the form is open and typed in, by the terminal's side
// closing or by SIGHUP: the program ends at once with 128 + SIGHUP, and
// the folder keeps the form it had, with nothing half-written beside it.
TEST(TerminalHostile, AHangupEndsTheSessionAndLeavesTheFormWhole) {
  for (const bool bySignal : {false, true}) {
    SCOPED_TRACE(bySignal ? "SIGHUP" : "the terminal closed");
    test::TempDir dir;
    copyDemo(dir.path());
    // The form as an earlier session saved it.
    const auto before = test::runHeadless(
        dir.path(),
        "wait:6500 Down Down Down Down Down Down Down Down Enter wait:4000 \"Old board\" Esc wait:5000 "
        "Esc wait:3000 Esc wait:20000");
    ASSERT_EQ(before.exitCode, 0) << before.err;
    const std::string old = test::readFile(dir / "KORVEL.APP");
    ASSERT_NE(old.find("Old board"), std::string::npos);
    const auto listing = dir.names();

    PtyClient client(dir.path());
    ASSERT_TRUE(client.ok());
    ASSERT_TRUE(client.until([&] { return client.seen().find("\x1b[?1049h") != std::string::npos; }));
    // The menu's ninth item, the form; keys typed ahead wait for it.
    std::string keys;
    for (int i = 0; i < 8; ++i) keys += "\x1b[B";
    ASSERT_TRUE(client.send(keys + "\r"));
    ASSERT_TRUE(client.until([&] { return lockedElsewhere(dir / "KORVEL.APP"); })) << "the form did not open";
    ASSERT_TRUE(client.send(" and half a new name"));
    if (bySignal) {
      kill(client.pid(), SIGHUP);
    } else {
      client.hangUp();
    }
    const int status = client.exitStatus();
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGHUP);
    EXPECT_EQ(dir.names(), listing);
    EXPECT_EQ(test::readFile(dir / "KORVEL.APP"), old);
  }
}

}  // namespace
}  // namespace korvel
