// The terminal host under a private tmux: the test card comes out as half
// blocks in the snapshot's colours, and the terminal is given back after
// every way out. The program under test is this test binary itself, started
// again with KORVEL_TERMINAL_PROBE set (see the probe below).
#include "platform/terminal/terminal_host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/live_host.h"
#include "platform/rgb_frame.h"
#include "platform/terminal/terminal_choice.h"
#include "support/headless_run.h"
#include "support/host_fixtures.h"
#include "support/stand_in.h"
#include "terminal_graphics.h"
#include "terminal_screen.h"

namespace korvel {
namespace {

// The probe: before the tests start, a run with KORVEL_TERMINAL_PROBE set
// plays the stand-in program on the terminal host and exits with its code.
// "keys" reads keys until Esc; "error" stops with run-time error 2; "fault"
// throws std::length_error; "abort" dies of SIGABRT; "pulse" steps colour
// register 2 six times, 50 ms apart, before reading keys. The pid goes to
// KORVEL_PROBE_PID so a test can signal it, the keys the program read to
// KORVEL_PROBE_KEYS; KORVEL_PROBE_GRAPHICS is --graphics.
struct Probe {
  Probe() {
    const char* mode = std::getenv("KORVEL_TERMINAL_PROBE");
    if (!mode) return;
    if (const char* pidFile = std::getenv("KORVEL_PROBE_PID")) std::ofstream(pidFile) << getpid() << "\n";
    test::standIn() = {};
    if (std::string(mode) == "error") test::standIn().runErrorAfterCard = 2;
    if (std::string(mode) == "fault") test::standIn().faultAfterCard = true;
    if (std::string(mode) == "abort") test::standIn().abortAfterCard = true;
    if (std::string(mode) == "pulse") {
      test::standIn().atCard = [](Platform& p) {
        for (int step = 1; step <= 6; ++step) {
          p.setColourRegister(2, static_cast<uint8_t>(10 * step), 0, 63);
          p.delay(50);
        }
      };
    }
    HostOptions options;
    options.display = "terminal";
    if (const char* graphics = std::getenv("KORVEL_PROBE_GRAPHICS")) options.graphics = graphics;
    const int code = runTerminalHost(options, &test::standInProgram);
    if (const char* keysFile = std::getenv("KORVEL_PROBE_KEYS")) {
      std::ofstream keys(keysFile, std::ios::binary);
      for (uint8_t k : test::standIn().keys) keys << static_cast<char>(k);
    }
    std::fflush(nullptr);
    std::_Exit(code);
  }
} probe;

std::string selfPath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

struct Way {
  const char* name;
  const char* probe;   // the probe's mode
  const char* action;  // what the test does once the card shows: "keys", "C-c", or a signal
  int exitCode;
  bool exitScreen;     // the text screen is printed after the run
  const char* report;  // on stderr, or null
};

void PrintTo(const Way& way, std::ostream* os) {
  *os << way.name;
}

class TerminalWayOut : public testing::TestWithParam<Way> {};

// Runs the probe in a tmux pane; the shell around it records the terminal
// settings before and after, and the exit code. Every wait is for a
// condition, with a generous limit; nothing depends on how long a step took.
TEST_P(TerminalWayOut, GivesTheTerminalBack) {
  if (!test::haveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
  const Way& way = GetParam();
  const auto dir = test::freshFolder("korvel-term");
  // The shell outlives a Ctrl-C meant for the probe, to record the end.
  const std::string script = "trap : INT; stty -g > before; KORVEL_TERMINAL_PROBE=" + std::string(way.probe) +
                             " KORVEL_PROBE_PID=pid " + test::shellQuote(selfPath()) +
                             " 2>err; echo $? > rc.tmp; stty -g > after; stty -a > settings; mv rc.tmp rc;"
                             " sleep 600";
  test::TmuxSession tmux(330, 110,
                         "cd " + test::shellQuote(dir.string()) + " && sh -c " + test::shellQuote(script));
  ASSERT_TRUE(tmux.ok()) << "tmux did not start";
  const std::string title = tmux.format("#{pane_title}");
  ASSERT_TRUE(test::waitForFile(dir / "pid", test::kPatience));
  const std::string probe = way.probe;
  const bool stopsAtOnce = probe == "error" || probe == "fault" || probe == "abort";
  // Wait for the card: the alternate screen on, and a cell in its colours.
  const bool shown = test::waitFor(
      [&] {
        return tmux.format("#{alternate_on}") == "1\n" &&
               tmux.capture(true).find("\xE2\x96\x80") != std::string::npos;
      },
      stopsAtOnce ? 0 : test::kPatience);
  ASSERT_TRUE(shown || stopsAtOnce) << tmux.capture(false);
  if (std::string(way.probe) == "keys") {
    // While the card shows, check it against the headless snapshot, once
    // the terminal has taken the whole frame in.
    test::standIn() = {};
    const auto run = test::runStandInHeadless("wait:30 snap:card Esc");
    const Snapshot* snap = run.snapshot("card");
    ASSERT_TRUE(snap && snap->graphics());
    const int top = (110 - 100) / 2;
    const int left = (330 - 320) / 2;
    auto wrongCells = [&](std::string* first) {
      test::TerminalScreen screen(330, 110);
      screen.feed(tmux.capture(true), true);
      int wrong = 0;
      for (int row = 0; row < 100; ++row) {
        for (int col = 0; col < 320; ++col) {
          uint32_t upper = 0;
          uint32_t lower = 0;
          const uint8_t* cu = &snap->pal[snap->vram[row * 640 + col] * 3];
          const uint8_t* cl = &snap->pal[snap->vram[row * 640 + 320 + col] * 3];
          const uint32_t wu =
              (uint32_t{level8(cu[0])} << 16) | (uint32_t{level8(cu[1])} << 8) | level8(cu[2]);
          const uint32_t wl =
              (uint32_t{level8(cl[0])} << 16) | (uint32_t{level8(cl[1])} << 8) | level8(cl[2]);
          if (!screen.halfBlockPixels(left + col, top + row, upper, lower) || upper != wu || lower != wl) {
            if (wrong++ == 0 && first) {
              std::ostringstream s;
              s << "cell " << col << "," << row << ": " << std::hex << upper << "/" << lower << " not " << wu
                << "/" << wl;
              *first = s.str();
            }
          }
        }
      }
      return wrong;
    };
    if (!test::waitFor([&] { return wrongCells(nullptr) == 0; }, test::kPatience)) {
      std::string first;
      ADD_FAILURE() << wrongCells(&first) << " cells differ; the first: " << first;
    }
  }
  const std::string action = way.action;
  if (action == "keys") {
    tmux.sendKeys("Up Escape");
  } else if (action == "C-c") {
    tmux.sendKeys("C-c");
  } else if (action != "none") {
    const pid_t pid = std::stoi(test::readText(dir / "pid"));
    kill(pid, action == "TERM" ? SIGTERM : SIGHUP);
  }
  ASSERT_TRUE(test::waitForFile(dir / "rc", test::kPatience)) << tmux.capture(false);
  EXPECT_EQ(std::stoi(test::readText(dir / "rc")), way.exitCode);
  EXPECT_EQ(test::readText(dir / "after"), test::readText(dir / "before"))
      << "terminal settings not restored";
  const std::string settings = test::readText(dir / "settings");
  EXPECT_NE(settings.find(" icanon"), std::string::npos) << settings;
  EXPECT_NE(settings.find(" echo "), std::string::npos) << settings;
  // tmux reads the pane's last bytes in its own time: wait for the screen
  // to settle on what the run leaves.
  std::string screen;
  test::waitFor(
      [&] {
        screen = tmux.capture(false);
        return tmux.format("#{alternate_on} #{cursor_flag}") == "0 1\n" &&
               screen.find("Stand-in banner") != std::string::npos &&
               (screen.find("Goodbye") != std::string::npos) == way.exitScreen;
      },
      test::kPatience);
  EXPECT_EQ(tmux.format("#{alternate_on} #{cursor_flag}"), "0 1\n") << "alternate screen or cursor left";
  EXPECT_NE(screen.find("Stand-in banner"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("Goodbye") != std::string::npos, way.exitScreen) << screen;
  if (way.exitScreen) {
    EXPECT_NE(tmux.capture(true).find("Goodbye"), std::string::npos);
    // Written to the console after the graphics, it shows once: in the text
    // screen printed at the end, not also echoed as it was written.
    EXPECT_EQ(screen.find("Goodbye"), screen.rfind("Goodbye")) << screen;
  }
  if (way.report) {
    EXPECT_EQ(test::readText(dir / "err"), std::string(way.report) + "\n");
  }
  // The terminal's queries never reach tmux as a title.
  EXPECT_EQ(tmux.format("#{pane_title}"), title);
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, TerminalWayOut,
    testing::Values(Way{"NormalEnd", "keys", "keys", 0, true, nullptr},
                    Way{"RunTimeError", "error", "none", 2, false, "Runtime error 2: file not found"},
                    Way{"InternalError", "fault", "none", 70, false,
                        "korvel: internal error: stand-in fault"},
                    Way{"FatalSignal", "abort", "none", 128 + SIGABRT, false, nullptr},
                    Way{"CtrlC", "wait", "C-c", 128 + SIGINT, false, nullptr},
                    Way{"Sigterm", "wait", "TERM", 128 + SIGTERM, false, nullptr},
                    Way{"Sighup", "wait", "HUP", 128 + SIGHUP, false, nullptr}),
    [](const testing::TestParamInfo<Way>& info) { return std::string(info.param.name); });

// In 80 x 24 cells, without graphics, character art asked for: the note on
// the size shows in the last row while the program runs, and tmux's pane
// keeps its title.
TEST(TerminalSmall, TheSizeNoteShowsWhileTheProgramRuns) {
  if (!test::haveProgram("tmux")) GTEST_SKIP() << "tmux is not installed";
  const auto dir = test::freshFolder("korvel-small");
  const std::string script =
      "KORVEL_TERMINAL_PROBE=keys KORVEL_PROBE_GRAPHICS=symbols KORVEL_PROBE_PID=pid " +
      test::shellQuote(selfPath()) + " 2>err; echo $? > rc.tmp; mv rc.tmp rc; sleep 600";
  test::TmuxSession tmux(80, 24,
                         "cd " + test::shellQuote(dir.string()) + " && sh -c " + test::shellQuote(script));
  ASSERT_TRUE(tmux.ok()) << "tmux did not start";
  const std::string title = tmux.format("#{pane_title}");
  std::string lastRow;
  const bool shown = test::waitFor(
      [&] {
        if (tmux.format("#{alternate_on}") != "1\n") return false;
        const std::string screen = tmux.capture(false);
        const size_t end = screen.find_last_not_of('\n');
        const size_t start = screen.rfind('\n', end);
        lastRow = screen.substr(start == std::string::npos ? 0 : start + 1,
                                end == std::string::npos ? 0 : end - start);
        return lastRow.find("320x100") != std::string::npos;
      },
      test::kPatience);
  EXPECT_TRUE(shown) << lastRow;
  EXPECT_NE(lastRow.find("80x24: character art"), std::string::npos) << lastRow;
  EXPECT_EQ(tmux.format("#{pane_title}"), title);
  tmux.sendKeys("Escape");
  ASSERT_TRUE(test::waitForFile(dir / "rc", test::kPatience)) << tmux.capture(false);
  EXPECT_EQ(std::stoi(test::readText(dir / "rc")), 0);
  // Said once more on the normal screen, where it stays after the run.
  std::string after;
  EXPECT_TRUE(test::waitFor(
      [&] {
        after = tmux.capture(false);
        return after.find("korvel: 80x24: character art") != std::string::npos;
      },
      test::kPatience))
      << after;
  std::filesystem::remove_all(dir);
}

// The probe on a pseudo-terminal of this test's own, which plays a sixel
// terminal of 100 x 40 cells of 10 x 20 pixels: it answers the device
// attributes with sixel (`late`: only once the first frame is in, for a
// program left to choose its drawing itself), and the status query that
// ends each frame when `answer` is set.
class SixelPty {
 public:
  SixelPty(const std::string& mode, bool answer, bool late, const std::filesystem::path& keysFile)
      : answer_(answer), late_(late) {
    winsize ws{40, 100, 1000, 800};
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      unsetenv("TMUX");
      unsetenv("STY");
      unsetenv("COLORTERM");
      setenv("TERM", "xterm", 1);
      setenv("KORVEL_TERMINAL_PROBE", mode.c_str(), 1);
      setenv("KORVEL_PROBE_GRAPHICS", late ? "auto" : "sixel", 1);
      setenv("KORVEL_PROBE_KEYS", keysFile.c_str(), 1);
      const std::string self = selfPath();
      execl(self.c_str(), self.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (master_ >= 0) fcntl(master_, F_SETFL, O_NONBLOCK);
  }
  ~SixelPty() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }
  bool ok() const { return pid_ > 0 && master_ >= 0; }

  // Takes what the program wrote and answers its queries.
  void pump() {
    char buf[65536];
    pollfd fd{master_, POLLIN, 0};
    poll(&fd, 1, 20);
    for (;;) {
      const ssize_t got = read(master_, buf, sizeof buf);
      if (got <= 0) break;
      all_.append(buf, static_cast<size_t>(got));
    }
    const bool frameIn = all_.find("\x1b[5n") != std::string::npos;
    for (size_t at; (!late_ || frameIn) && (at = all_.find("\x1b[c", daFrom_)) != std::string::npos;
         daFrom_ = at + 3)
      send("\x1b[?62;4;22c");
    for (size_t at; (at = all_.find("\x1b[5n", statusFrom_)) != std::string::npos; statusFrom_ = at + 4) {
      ++queries_;
      frameEnd_ = at + 4;
      // At most one frame in flight: a frame's query comes only after
      // the answer to the one before.
      if (answer_ && queries_ > answers_ + 1) overran_ = true;
      if (answer_) {
        send("\x1b[0n");
        ++answers_;
      }
    }
  }
  void send(const std::string& bytes) const { (void)!write(master_, bytes.data(), bytes.size()); }
  // What came up to the end of the last whole frame.
  std::string_view frames() const { return std::string_view(all_).substr(0, frameEnd_); }
  const std::string& all() const { return all_; }
  int queries() const { return queries_; }
  bool overran() const { return overran_; }
  int wait() {
    int status = 0;
    const bool done = test::waitFor(
        [&] {
          pump();
          return waitpid(pid_, &status, WNOHANG) == pid_;
        },
        test::kPatience);
    exited_ = done;
    return done && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  bool answer_;
  bool late_;
  pid_t pid_ = -1;
  int master_ = -1;
  bool exited_ = false;
  std::string all_;
  size_t daFrom_ = 0;
  size_t statusFrom_ = 0;
  size_t frameEnd_ = 0;
  int queries_ = 0;
  int answers_ = 0;
  bool overran_ = false;
};

struct Pacing {
  const char* name;
  bool answer;  // the terminal answers the pacing query
  bool late;    // its device attributes come only after the first frame
};

void PrintTo(const Pacing& p, std::ostream* os) {
  *os << p.name;
}

class TerminalPacing : public testing::TestWithParam<Pacing> {};

// The pulse's last step reaches the screen whether the terminal answers the
// pacing query (frames go out as the answers come back, never two in
// flight) or keeps silent (frames go out after the answer's timeout), and
// when its device attributes come too late for the switch to graphics (the
// drawing is chosen again with them); the answers never reach the program
// as keys.
TEST_P(TerminalPacing, TheNewestPictureArrives) {
  const bool answer = GetParam().answer;
  const auto dir = test::freshFolder("korvel-pty");
  SixelPty pty("pulse", answer, GetParam().late, dir / "keys");
  ASSERT_TRUE(pty.ok());
  // The card with register 2 at the pulse's last step, as the headless host shows it.
  test::standIn() = {};
  const auto run = test::runStandInHeadless("wait:30 snap:card Esc");
  const Snapshot* snap = run.snapshot("card");
  ASSERT_TRUE(snap && snap->graphics());
  std::vector<uint8_t> pal = snap->pal;
  pal[6] = 60;
  pal[7] = 0;
  pal[8] = 63;
  TerminalAnswers answers;
  answers.columns = 100;
  answers.rows = 40;
  answers.cellWidth = 10;
  answers.cellHeight = 20;
  answers.deviceAttributes = "62;4;22";
  const PictureLayout l =
      chooseTerminalDrawing({"xterm", "", false, false, false}, answers, Graphics::Sixel, "").layout;
  auto wrong = [&] {
    test::SixelScreen screen(100, 39, 10, 20);
    screen.feed(pty.frames());
    int n = 0;
    for (int y = 0; y < l.pixelHeight; ++y)
      for (int x = 0; x < l.pixelWidth; ++x) {
        const uint8_t c =
            snap->vram[static_cast<size_t>((y * 200 / l.pixelHeight) * 320 + x * 320 / l.pixelWidth)];
        auto p = [&](int k) { return static_cast<int64_t>(std::lround(pal[c * 3 + k] * 100.0 / 63.0)); };
        n += screen.at((l.originColumn - 1) * 10 + x, (l.originRow - 1) * 20 + y) !=
             ((p(0) << 16) | (p(1) << 8) | p(2));
      }
    return n;
  };
  const bool shown = test::waitFor(
      [&] {
        pty.pump();
        return pty.queries() > 0 && wrong() == 0;
      },
      test::kPatience);
  EXPECT_TRUE(shown) << wrong() << " pixels differ after " << pty.queries() << " frames";
  EXPECT_FALSE(pty.overran()) << "a frame went out before the last one was answered";
  pty.send("ab");
  pty.pump();
  pty.send("\x1b");
  EXPECT_EQ(pty.wait(), 0);
  EXPECT_EQ(test::readText(dir / "keys"), "ab\x1b") << "the terminal's answers came through as keys";
  // The run ends in sixel, which needs no size note: none is left on the
  // normal screen, not even one for the drawing before the late answers.
  EXPECT_EQ(pty.all().find("korvel: "), std::string::npos);
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalPacing,
                         testing::Values(Pacing{"Answering", true, false}, Pacing{"Silent", false, false},
                                         Pacing{"LateAttributes", true, true}),
                         [](const testing::TestParamInfo<Pacing>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace korvel
