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
#include "support/pty_child.h"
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
// attributes with `attributes` (`late`: only once the first frame is in,
// for a program left to choose its drawing itself), XTSMGRAPHICS with
// `geometry` when it is not empty, and the status query that ends each
// frame when `answer` is set (held back while hold() is on). With `shell`
// the probe runs in a shell that says "EXITED" and its code after it, then
// shows with `cat -v` whatever reaches the terminal's input from then on.
struct PtyTerminal {
  std::string graphics = "sixel";
  std::string attributes = "\x1b[?62;4;22c";
  std::string geometry;
  bool shell = false;
  bool bash = false;  // an interactive bash with job control, the probe typed in as its command
};

class SixelPty : public test::PtyChild {
 public:
  SixelPty(const std::string& mode, bool answer, bool late, const std::filesystem::path& keysFile,
           const PtyTerminal& terminal = {})
      : answer_(answer), late_(late), attributes_(terminal.attributes), geometry_(terminal.geometry) {
    winsize ws{40, 100, 1000, 800};
    pid_ = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
      unsetenv("TMUX");
      unsetenv("STY");
      unsetenv("COLORTERM");
      setenv("TERM", "xterm", 1);
      setenv("KORVEL_TERMINAL_PROBE", mode.c_str(), 1);
      setenv("KORVEL_PROBE_GRAPHICS", late ? "auto" : terminal.graphics.c_str(), 1);
      setenv("KORVEL_PROBE_KEYS", keysFile.c_str(), 1);
      const std::string self = selfPath();
      if (terminal.bash) {
        setenv("PS1", "$ ", 1);
        execl("/bin/bash", "bash", "--norc", "--noprofile", "-i", static_cast<char*>(nullptr));
      } else if (terminal.shell) {
        const std::string script = test::shellQuote(self) + "; echo EXITED$?; exec cat -v";
        execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
      } else {
        execl(self.c_str(), self.c_str(), static_cast<char*>(nullptr));
      }
      _exit(127);
    }
    if (master_ >= 0) fcntl(master_, F_SETFL, O_NONBLOCK);
  }

  // Takes what the program wrote and answers its queries.
  void pump() {
    readSome(all_);
    const bool frameIn = all_.find("\x1b[5n") != std::string::npos;
    for (size_t at; (!late_ || frameIn) && (at = all_.find("\x1b[c", daFrom_)) != std::string::npos;
         daFrom_ = at + 3)
      send(attributes_);
    for (size_t at; !geometry_.empty() && (at = all_.find("\x1b[?2;1S", geometryFrom_)) != std::string::npos;
         geometryFrom_ = at + 7)
      send(geometry_);
    for (size_t at; (at = all_.find("\x1b[5n", statusFrom_)) != std::string::npos; statusFrom_ = at + 4) {
      ++queries_;
      frameEnd_ = at + 4;
      // At most one frame in flight: a frame's query comes only after
      // the answer to the one before.
      if (answer_ && queries_ > answers_ + 1 && !held_ && !released_) overran_ = true;
      while (answer_ && !held_ && answers_ < queries_) {
        send("\x1b[0n");
        ++answers_;
      }
    }
    while (answer_ && !held_ && answers_ < queries_) {
      send("\x1b[0n");
      ++answers_;
    }
  }
  // Pumps until `done` holds, for a generous while.
  template <typename F>
  bool until(F done) {
    return test::waitFor(
        [&] {
          pump();
          return done();
        },
        test::kPatience);
  }
  // Holds the status answers back (a slow link) until hold(false).
  void hold(bool on) {
    held_ = on;
    released_ = released_ || !on;
  }
  // What came from `from` up to the end of the last whole frame.
  std::string_view framesFrom(size_t from) const {
    return frameEnd_ > from ? std::string_view(all_).substr(from, frameEnd_ - from) : std::string_view();
  }
  // What came up to the end of the last whole frame.
  std::string_view frames() const { return std::string_view(all_).substr(0, frameEnd_); }
  const std::string& all() const { return all_; }
  int queries() const { return queries_; }
  bool overran() const { return overran_; }
  int wait() {
    return waitExit([this] { pump(); }, all_);
  }

 private:
  bool answer_;
  bool late_;
  std::string attributes_;
  std::string geometry_;
  bool held_ = false;
  bool released_ = false;  // answers were held back once: the pacing is off
  size_t geometryFrom_ = 0;
  std::string all_;
  size_t daFrom_ = 0;
  size_t statusFrom_ = 0;
  size_t frameEnd_ = 0;
  int queries_ = 0;
  int answers_ = 0;
  bool overran_ = false;
};

// The pulse's card at its last step, as the sixel terminal of SixelPty must
// show it: wrong() counts the pixels that differ in the frames given.
class SixelCard {
 public:
  SixelCard() {
    test::standIn() = {};
    const auto run = test::runStandInHeadless("wait:30 snap:card Esc");
    const Snapshot* snap = run.snapshot("card");
    if (!snap || !snap->graphics()) return;
    vram_ = snap->vram;
    pal_ = snap->pal;
    pal_[6] = 60;
    pal_[7] = 0;
    pal_[8] = 63;
    TerminalAnswers answers;
    answers.columns = 100;
    answers.rows = 40;
    answers.cellWidth = 10;
    answers.cellHeight = 20;
    answers.deviceAttributes = "62;4;22";
    layout_ = chooseTerminalDrawing({"xterm", "", false, false, false}, answers, Graphics::Sixel, "").layout;
  }
  bool ok() const { return !vram_.empty(); }
  int wrong(std::string_view frames) const {
    const PictureLayout& l = layout_;
    test::SixelScreen screen(100, 39, 10, 20);
    screen.feed(frames);
    int n = 0;
    for (int y = 0; y < l.pixelHeight; ++y)
      for (int x = 0; x < l.pixelWidth; ++x) {
        const uint8_t c =
            vram_[static_cast<size_t>((y * 200 / l.pixelHeight) * 320 + x * 320 / l.pixelWidth)];
        auto p = [&](int k) { return static_cast<int64_t>(std::lround(pal_[c * 3 + k] * 100.0 / 63.0)); };
        n += screen.at((l.originColumn - 1) * 10 + x, (l.originRow - 1) * 20 + y) !=
             ((p(0) << 16) | (p(1) << 8) | p(2));
      }
    return n;
  }

 private:
  std::vector<uint8_t> vram_;
  std::vector<uint8_t> pal_;
  PictureLayout layout_;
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
  const SixelCard card;
  ASSERT_TRUE(card.ok());
  auto wrong = [&] { return card.wrong(pty.frames()); };
  const bool shown = pty.until([&] { return pty.queries() > 0 && wrong() == 0; });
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

// Ctrl+Z in a shell with job control: the terminal is given back (the
// normal screen, the cursor) before the program stops; after fg it is
// taken again, the whole picture drawn anew (the frames after it alone
// show the card) and keys read one by one again. It used to stop with its
// picture on screen and go on in line mode, deaf, drawing nothing.
TEST(TerminalJobControl, CtrlZGivesTheTerminalBackAndFgTakesItAndRedraws) {
  if (!test::haveProgram("bash")) GTEST_SKIP() << "bash is not installed";
  const auto dir = test::freshFolder("korvel-pty");
  PtyTerminal terminal;
  terminal.bash = true;
  const SixelCard card;
  ASSERT_TRUE(card.ok());
  SixelPty pty("pulse", true, false, dir / "keys", terminal);
  ASSERT_TRUE(pty.ok());
  ASSERT_TRUE(pty.until([&] { return pty.all().find("$ ") != std::string::npos; }))
      << "no prompt: " << pty.all();
  pty.send(test::shellQuote(selfPath()) + "\n");
  ASSERT_TRUE(pty.until([&] { return card.wrong(pty.frames()) == 0; })) << "the card did not show";
  const size_t before = pty.all().size();
  pty.send("\x1a");
  ASSERT_TRUE(pty.until([&] { return pty.all().find("Stopped", before) != std::string::npos; }))
      << "not stopped: " << pty.all().substr(before);
  const std::string stopped = pty.all().substr(before, pty.all().find("Stopped", before) - before);
  EXPECT_NE(stopped.find("\x1b[?1049l"), std::string::npos) << "the picture's screen was not left";
  EXPECT_NE(stopped.find("\x1b[?25h"), std::string::npos) << "the cursor was not shown";
  const size_t resumedFrom = pty.all().size();
  pty.send("fg\n");
  ASSERT_TRUE(test::waitFor(
      [&] {
        pty.pump();
        const size_t again = pty.all().find("\x1b[?1049h", resumedFrom);
        return again != std::string::npos && card.wrong(pty.framesFrom(again)) == 0;
      },
      test::kPatience))
      << "the picture was not drawn whole again after fg";
  pty.send("ab");
  pty.pump();
  pty.send("\x1b");
  // fg's job ends; its code, from the prompt after it.
  ASSERT_TRUE(test::waitFor(
      [&] {
        pty.pump();
        const size_t left = pty.all().rfind("\x1b[?1049l");
        return left > resumedFrom && left != std::string::npos &&
               pty.all().find("$ ", left) != std::string::npos;
      },
      test::kPatience))
      << "the run did not end";
  pty.send("echo EXITED$?\n");
  EXPECT_TRUE(pty.until([&] { return pty.all().find("EXITED0", resumedFrom) != std::string::npos; }));
  EXPECT_EQ(test::readText(dir / "keys"), "ab\x1b") << "keys not read one by one after fg";
  pty.send("exit\n");
  pty.wait();
  std::filesystem::remove_all(dir);
}

struct QueryCase {
  const char* name;
  const char* attributes;  // the terminal's answer to the device attributes
  bool kittyAsked;
};

void PrintTo(const QueryCase& c, std::ostream* os) {
  *os << c.name;
}

class TerminalQueries : public testing::TestWithParam<QueryCase> {};

// The kitty query goes only to a terminal whose device attributes say it is
// a VT220 or later, which knows APC strings, after that answer and followed
// by the attributes query again; PuTTY (a VT102 by its answer) printed it
// as text before the banner.
TEST_P(TerminalQueries, TheKittyQueryOnlyToATerminalThatKnowsApc) {
  const auto dir = test::freshFolder("korvel-pty");
  PtyTerminal terminal;
  terminal.graphics = "auto";
  terminal.attributes = GetParam().attributes;
  SixelPty pty("keys", true, false, dir / "keys", terminal);
  ASSERT_TRUE(pty.ok());
  ASSERT_TRUE(pty.until([&] { return pty.queries() > 0; })) << "no frame";
  pty.send("\x1b");
  EXPECT_EQ(pty.wait(), 0);
  EXPECT_EQ(test::readText(dir / "keys"), "\x1b");
  const size_t kitty = pty.all().find("\x1b_G");
  EXPECT_EQ(kitty != std::string::npos, GetParam().kittyAsked);
  if (kitty != std::string::npos) {
    EXPECT_GT(kitty, pty.all().find("\x1b[c")) << "before the device attributes";
    EXPECT_EQ(pty.all().find("\x1b[c", kitty), pty.all().find("\x1b\\", kitty) + 2) << "not followed by them";
  }
  std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Terminals, TerminalQueries,
                         testing::Values(QueryCase{"Putty", "\x1b[?6c", false},
                                         QueryCase{"Vt100", "\x1b[?1;2c", false},
                                         QueryCase{"Vt220AndLater", "\x1b[?62;4;22c", true}),
                         [](const testing::TestParamInfo<QueryCase>& info) {
                           return std::string(info.param.name);
                         });

// The largest sixel image the terminal says it shows (XTSMGRAPHICS) bounds
// the picture: 640 x 480 in a terminal of 1000 x 800 pixels. Xterm's limit
// is 1000 x 1000; at 200 x 60 cells the picture was 1023 pixels wide and
// xterm showed only the small images after it.
TEST(TerminalQueries, ASixelPictureKeepsWithinWhatTheTerminalShows) {
  const auto dir = test::freshFolder("korvel-pty");
  PtyTerminal terminal;
  terminal.geometry = "\x1b[?2;0;640;480S";
  SixelPty pty("pulse", true, false, dir / "keys", terminal);
  ASSERT_TRUE(pty.ok());
  // The first picture and the pulse's (its steps, each a change of the
  // whole picture, go as one once the program waits for its key).
  ASSERT_TRUE(pty.until([&] { return pty.queries() > 1; })) << "no frames";
  pty.send("\x1b");
  EXPECT_EQ(pty.wait(), 0);
  int images = 0;
  int widest = 0;
  for (size_t at = pty.all().find("\x1bP"); at != std::string::npos; at = pty.all().find("\x1bP", at + 2)) {
    const size_t raster = pty.all().find('"', at);
    int pan = 0;
    int pad = 0;
    int width = 0;
    int height = 0;
    ASSERT_EQ(std::sscanf(pty.all().c_str() + raster, "\"%d;%d;%d;%d", &pan, &pad, &width, &height), 4);
    ++images;
    widest = std::max(widest, width);
    EXPECT_LE(width, 640);
    EXPECT_LE((height + 5) / 6 * 6, 480) << "its last band reaches past the limit";
  }
  EXPECT_GT(images, 0);
  EXPECT_GE(widest, 600) << "the picture as large as the limit allows";
  std::filesystem::remove_all(dir);
}

// The answers to the last queries, on their way when the run ends (a slow
// link), are taken in before the terminal is given back: nothing reaches
// the shell after the program, neither echoed by the terminal nor read as
// typing. They showed as "^[[0n" at the prompt.
TEST(TerminalWayOut, TheLastAnswersAreTakenInBeforeTheTerminalIsGivenBack) {
  const auto dir = test::freshFolder("korvel-pty");
  PtyTerminal terminal;
  terminal.shell = true;
  SixelPty pty("pulse", true, false, dir / "keys", terminal);
  ASSERT_TRUE(pty.ok());
  ASSERT_TRUE(pty.until([&] { return pty.queries() > 0; })) << "no frame";
  // The pulse's frames from now on wait for their answers in vain.
  pty.hold(true);
  ASSERT_TRUE(pty.until([&] { return pty.queries() > 1; })) << "no frame of the pulse";
  pty.send("\x1b");
  ASSERT_TRUE(pty.until([&] { return pty.all().find("\x1b[?1049l") != std::string::npos; }))
      << "the picture's screen was not left";
  pty.hold(false);  // the answers arrive, late
  ASSERT_TRUE(pty.until([&] { return pty.all().find("EXITED0") != std::string::npos; }))
      << pty.all().substr(pty.all().find("\x1b[?1049l"));
  pty.send("END\n");
  ASSERT_TRUE(test::waitFor(
      [&] {
        pty.pump();
        const size_t end = pty.all().find("END", pty.all().find("EXITED0"));
        return end != std::string::npos && pty.all().find("END", end + 3) != std::string::npos;
      },
      test::kPatience));
  const std::string after = pty.all().substr(pty.all().find("\x1b[?1049l"));
  EXPECT_EQ(after.find("0n"), std::string::npos) << after;
  EXPECT_EQ(after.find("^["), std::string::npos) << after;
  pty.send("\x04");
  pty.wait();
}

}  // namespace
}  // namespace korvel
