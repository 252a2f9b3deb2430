// The terminal host under a private tmux: the test card comes out as half
// blocks in the snapshot's colours, and the terminal is given back after
// every way out. The program under test is this test binary itself, started
// again with KORVEL_TERMINAL_PROBE set (see the probe below).
#include "platform/terminal/terminal_host.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host_fixtures.h"
#include "platform/live_host.h"
#include "platform/rgb_frame.h"
#include "stand_in.h"
#include "support/headless_run.h"
#include "terminal_screen.h"

namespace korvel {
namespace {

// The probe: before the tests start, a run with KORVEL_TERMINAL_PROBE set
// plays the stand-in program on the terminal host and exits with its code.
// "keys" reads keys until Esc; "error" stops with run-time error 2; "fault"
// throws std::length_error; "abort" dies of SIGABRT; the pid goes to
// KORVEL_PROBE_PID so a test can signal it.
struct Probe {
  Probe() {
    const char* mode = std::getenv("KORVEL_TERMINAL_PROBE");
    if (!mode) return;
    if (const char* pidFile = std::getenv("KORVEL_PROBE_PID")) std::ofstream(pidFile) << getpid() << "\n";
    test::standIn() = {};
    if (std::string(mode) == "error") test::standIn().runErrorAfterCard = 2;
    if (std::string(mode) == "fault") test::standIn().faultAfterCard = true;
    if (std::string(mode) == "abort") test::standIn().abortAfterCard = true;
    HostOptions options;
    options.display = "terminal";
    const int code = runTerminalHost(options, &test::standInProgram);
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

}  // namespace
}  // namespace korvel
