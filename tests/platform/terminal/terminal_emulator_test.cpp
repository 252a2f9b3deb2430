// The terminal host in real terminal emulators on a private X server: the
// probe (see terminal_host_test.cpp) plays the stand-in's test card with its
// colour pulse in xterm (sixel), kitty and konsole (kitty graphics, which
// `auto` picks there, and konsole's sixel too); the emulator's window, read back from the X server,
// must show the headless snapshot scaled by the host's rule, at the place the
// host chose, with nothing else on the screen, and Esc must end the run
// and leave the picture gone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/png.h"
#include "platform/rgb_frame.h"
#include "platform/terminal/terminal_choice.h"
#include "support/headless_run.h"
#include "support/host_fixtures.h"
#include "support/stand_in.h"

// Last: its macros clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace korvel {
namespace {

namespace fs = std::filesystem;

struct Emulator {
  const char* name;
  const char* program;
  const char* graphics;  // the probe's --graphics
  Graphics shows;        // what the terminal must end up drawing: kitty or sixel
  bool filtered;         // scales the picture with linear filtering
  bool toolBar;          // has a tool bar above the terminal
  const char* version;   // how its version answer starts
};

void PrintTo(const Emulator& e, std::ostream* os) {
  *os << e.name;
}

std::string selfPath() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
}

void writeFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// The emulator's command line and the private settings it reads: no user
// configuration, a fixed window of 1000 x 800 pixels at the screen's top
// left corner and a fixed font, no decorations, bars or padding.
std::vector<std::string> emulatorCommand(const Emulator& e, const fs::path& home, const std::string& script) {
  const std::string program = e.program;
  if (program == "xterm") {
    return {"xterm", "-ti", "vt340", "-fn", "10x20", "-geometry", "100x40+0+0", "-b",
            "0",     "-bw", "0",     "+sb", "-e",    "sh",        "-c",         script};
  }
  if (program == "kitty") {
    return {"kitty",
            "--config",
            "NONE",
            "-o",
            "font_family=DejaVu Sans Mono",
            "-o",
            "font_size=12",
            "-o",
            "initial_window_width=1000",
            "-o",
            "initial_window_height=800",
            "-o",
            "remember_window_size=no",
            "-o",
            "placement_strategy=top-left",
            "-o",
            "window_padding_width=0",
            "-o",
            "hide_window_decorations=yes",
            "-o",
            "enable_audio_bell=no",
            "-o",
            "update_check_interval=0",
            "sh",
            "-c",
            script};
  }
  // konsole: a profile of its own with no scroll bar and no margin, the
  // menu and tab bars off.
  writeFile(home / ".local/share/konsole/Probe.profile",
            "[General]\nName=Probe\nParent=FALLBACK/\nTerminalMargin=0\nTerminalCenter=false\n"
            "[Scrolling]\nScrollBarPosition=2\n"
            "[Appearance]\nFont=DejaVu Sans Mono,12,-1,5,50,0,0,0,0,0\n");
  writeFile(home / ".config/konsolerc",
            "[Desktop Entry]\nDefaultProfile=Probe.profile\n"
            "[KonsoleWindow]\nShowMenuBarByDefault=false\n"
            "[MainWindow]\nMenuBar=Disabled\nStatusBar=Disabled\n"
            "[TabBar]\nTabBarVisibility=AlwaysHideTabBar\n");
  return {"konsole",
          "-qwindowgeometry",
          "1000x800+0+0",
          "--nofork",
          "--hide-menubar",
          "--hide-tabbar",
          "-e",
          "sh",
          "-c",
          script};
}

// The emulator's environment: this process's, without what would tell the
// probe it runs in a multiplexer or name the user's terminal, settings or
// session bus, with private folders in their place.
std::vector<std::string> emulatorEnvironment(const fs::path& home, const fs::path& runtime) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    const std::string name = v.substr(0, v.find('='));
    static const char* const dropped[] = {
        "TMUX",           "TMUX_PANE", "STY",      "TERM",        "COLORTERM",
        "NO_COLOR",       "HOME",      "WINDOWID", "VTE_VERSION", "DBUS_SESSION_BUS_ADDRESS",
        "WAYLAND_DISPLAY"};
    bool drop = name.rfind("KORVEL_", 0) == 0 || name.rfind("XDG_", 0) == 0 || name.rfind("KITTY_", 0) == 0 ||
                name.rfind("QT_", 0) == 0 || name.rfind("KDE_", 0) == 0 || name.rfind("KONSOLE_", 0) == 0;
    for (const char* d : dropped) drop = drop || name == d;
    if (!drop) env.push_back(v);
  }
  env.push_back("HOME=" + home.string());
  env.push_back("XDG_CONFIG_HOME=" + (home / ".config").string());
  env.push_back("XDG_DATA_HOME=" + (home / ".local/share").string());
  env.push_back("XDG_CACHE_HOME=" + (home / ".cache").string());
  env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
  env.push_back("KITTY_CONFIG_DIRECTORY=" + (home / ".config/kitty").string());
  env.push_back("KITTY_CACHE_DIRECTORY=" + (home / ".cache/kitty").string());
  // No session bus: nothing to talk to, and none started on the way.
  env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (runtime / "no-bus").string());
  env.push_back("LIBGL_ALWAYS_SOFTWARE=1");
  env.push_back("QT_QPA_PLATFORM=xcb");
  return env;
}

// One emulator process (in a process group of its own), ended with the test.
class EmulatorProcess {
 public:
  EmulatorProcess(const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const fs::path& log) {
    std::vector<char*> argv;
    std::vector<std::string> a = args;
    for (auto& s : a) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> e = env;
    std::vector<char*> envp;
    for (auto& s : e) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    if (posix_spawnp(&pid_, argv[0], &actions, &attr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~EmulatorProcess() { stop(); }
  void stop() {
    if (pid_ <= 0) return;
    // The emulator, and with its terminal the shell and the probe in it.
    kill(-pid_, SIGTERM);
    if (!test::waitFor([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, test::kPatience)) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    kill(-pid_, SIGKILL);  // anything of the group left behind
    pid_ = -1;
  }
  bool ok() const { return pid_ > 0; }
  bool running() const { return pid_ > 0 && kill(pid_, 0) == 0; }

 private:
  pid_t pid_ = -1;
};

// The screen's pixels in a rectangle, as 0xRRGGBB.
struct Grab {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// An X error (a window the emulator made and destroyed between our
// listing it and asking about it) fails that call, not the test process.
int ignoreXError(Display*, XErrorEvent*) {
  return 0;
}

class XScreen {
 public:
  XScreen() : display_(XOpenDisplay(nullptr)), oldHandler_(XSetErrorHandler(&ignoreXError)) {}
  ~XScreen() {
    if (display_) XCloseDisplay(display_);
    XSetErrorHandler(oldHandler_);
  }
  bool ok() const { return display_ != nullptr; }

  // The largest top-level window shown: the emulator's (it is alone on
  // the server). False while there is none.
  bool window(Window& found, int& width, int& height) const {
    Window root = DefaultRootWindow(display_);
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return false;
    long best = 0;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (!XGetWindowAttributes(display_, children[i], &a) || a.map_state != IsViewable) continue;
      if (a.x != 0 || a.y != 0) continue;
      if (static_cast<long>(a.width) * a.height > best) {
        best = static_cast<long>(a.width) * a.height;
        found = children[i];
        width = a.width;
        height = a.height;
      }
    }
    if (children) XFree(children);
    return best > 0;
  }

  // What the screen shows from its top left corner (where the window is).
  Grab grab(int width, int height) const {
    Grab g;
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return g;
    g.width = width;
    g.height = height;
    g.pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        g.pixels[static_cast<size_t>(y) * width + x] =
            static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
    XDestroyImage(image);
    return g;
  }

 private:
  Display* display_;
  XErrorHandler oldHandler_;
};

// Kept for a look when a test fails.
void keep(const Grab& g, const fs::path& file) {
  std::vector<uint8_t> rgb(g.pixels.size() * 3);
  rgbBytes(g.pixels.data(), g.pixels.size(), rgb.data());
  std::string error;
  writePng(file, {g.width, g.height, PngColours::Rgb, rgb.data(), nullptr}, kPngFastLevel, error);
}

bool near(uint32_t a, uint32_t b, int tolerance) {
  for (int shift = 0; shift <= 16; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

// The card as the terminal must show it once the pulse is over: the
// headless snapshot with colour register 2 at the pulse's last step.
struct Card {
  std::vector<uint8_t> index;  // 320 x 200 colour numbers
  std::vector<uint32_t> rgb;   // 0xRRGGBB, the same pixels
};

Card finalCard() {
  test::standIn() = {};
  const auto run = test::runStandInHeadless("wait:30 snap:card Esc");
  const Snapshot* snap = run.snapshot("card");
  Card c;
  if (!snap || !snap->graphics()) return c;
  std::vector<uint8_t> pal = snap->pal;
  pal[6] = 60;
  pal[7] = 0;
  pal[8] = 63;
  for (int i = 0; i < kScreenWidth * kScreenHeight; ++i) {
    const uint8_t v = snap->vram[static_cast<size_t>(i)];
    const uint8_t* p = &pal[v * 3u];
    c.index.push_back(v);
    c.rgb.push_back((uint32_t{level8(p[0])} << 16) | (uint32_t{level8(p[1])} << 8) | level8(p[2]));
  }
  return c;
}

// Where the picture must be, from the terminal's size as the probe sees it.
struct Placement {
  int left = 0;  // in the terminal's pixels, from its first cell
  int top = 0;
  int width = 0;
  int height = 0;
  int terminalHeight = 0;  // the terminal's pixels, as it reports them
};

bool placement(const fs::path& ttyFile, const Emulator& e, Placement& out) {
  const Graphics shows = e.shows;
  std::string tty = test::readText(ttyFile);
  while (!tty.empty() && tty.back() == '\n') tty.pop_back();
  if (tty.empty()) return false;
  const int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  winsize ws{};
  const bool got = ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 && ws.ws_xpixel > 0;
  close(fd);
  if (!got) return false;
  TerminalAnswers answers;
  answers.columns = ws.ws_col;
  answers.rows = ws.ws_row;
  answers.cellWidth = ws.ws_xpixel / ws.ws_col;
  answers.cellHeight = ws.ws_ypixel / ws.ws_row;
  answers.version = e.version;
  const PictureLayout l =
      chooseTerminalDrawing({"xterm", "", false, false, false}, answers, shows, "").layout;
  out.left = (l.originColumn - 1) * l.cellWidth;
  out.top = (l.originRow - 1) * l.cellHeight;
  // Sixel at its own pixels; kitty scaled by the terminal into whole cells.
  out.width = shows == Graphics::Sixel ? l.pixelWidth : l.columns * l.cellWidth;
  out.height = shows == Graphics::Sixel ? l.pixelHeight : l.rows * l.cellHeight;
  out.terminalHeight = ws.ws_ypixel;
  return true;
}

// The card's pixel (sx, sy) on the screen: the terminal pixel at its centre.
int screenX(int x0, const Placement& p, int sx) {
  return x0 + p.left + static_cast<int>((2L * sx + 1) * p.width / (2L * kScreenWidth));
}
int screenY(int y0, const Placement& p, int sy) {
  return y0 + p.top + static_cast<int>((2L * sy + 1) * p.height / (2L * kScreenHeight));
}

constexpr int kTolerance = 6;  // levels of 255: rounding through percent and back

struct Comparison {
  int samples = 0;
  int wrong = 0;
  int pulseSamples = 0;  // pixels of colour 2
  int pulseWrong = 0;
  std::string first;
};

Comparison compare(const Grab& g, const Card& card, const Placement& p, int x0, int y0) {
  Comparison c;
  for (int sy = 0; sy < kScreenHeight; ++sy) {
    for (int sx = 0; sx < kScreenWidth; ++sx) {
      const int x = screenX(x0, p, sx);
      const int y = screenY(y0, p, sy);
      const size_t i = static_cast<size_t>(sy) * kScreenWidth + sx;
      const bool pulse = card.index[i] == 2;
      ++c.samples;
      c.pulseSamples += pulse;
      if (x < 0 || y < 0 || x >= g.width || y >= g.height || !near(g.at(x, y), card.rgb[i], kTolerance)) {
        ++c.wrong;
        c.pulseWrong += pulse;
        if (c.first.empty()) {
          std::ostringstream s;
          s << "card " << sx << "," << sy << " at " << x << "," << y << ": " << std::hex
            << (x >= 0 && y >= 0 && x < g.width && y < g.height ? g.at(x, y) : 0) << " not " << card.rgb[i];
          c.first = s.str();
        }
      }
    }
  }
  return c;
}

// Finds the terminal's first cell on the screen: the offset at which the
// picture, where the host placed it, matches the card at a spread of its
// pixels. False when nowhere.
bool findTerminal(const Grab& g, const Card& card, const Placement& p, int& x0, int& y0) {
  int best = -1;
  for (int y = 0; y + p.top + p.height <= g.height; ++y) {
    for (int x = 0; x <= 8 && x + p.left + p.width <= g.width; ++x) {
      int good = 0;
      int bad = 0;
      for (int sy = 3; sy < kScreenHeight && bad < 8; sy += 13) {
        for (int sx = 5; sx < kScreenWidth && bad < 8; sx += 17) {
          if (near(g.at(screenX(x, p, sx), screenY(y, p, sy)),
                   card.rgb[static_cast<size_t>(sy) * kScreenWidth + sx], kTolerance)) {
            ++good;
          } else {
            ++bad;
          }
        }
      }
      if (bad < 8 && good > best) {
        best = good;
        x0 = x;
        y0 = y;
      }
    }
  }
  if (best < 0) return false;
  // Then the best fit of all the pixels nearby.
  const int cx = x0;
  const int cy = y0;
  int fewest = -1;
  for (int y = std::max(0, cy - 2); y <= cy + 2 && y + p.top + p.height <= g.height; ++y) {
    for (int x = std::max(0, cx - 2); x <= cx + 2 && x + p.left + p.width <= g.width; ++x) {
      const int wrong = compare(g, card, p, x, y).wrong;
      if (fewest < 0 || wrong < fewest) {
        fewest = wrong;
        x0 = x;
        y0 = y;
      }
    }
  }
  return true;
}

// Pixels of the terminal outside the picture that are not its background
// (the colour of the window's bottom right corner, which nothing covers).
// `edge`: pixels of a scaled picture's edge that may fall just outside it.
int strayPixels(const Grab& g, const Placement& p, int x0, int y0, int areaTop, int edge,
                std::string& first) {
  const uint32_t background = g.at(g.width - 1, g.height - 1);
  int stray = 0;
  for (int y = areaTop; y < g.height; ++y) {
    for (int x = 0; x < g.width; ++x) {
      const bool inPicture = x >= x0 + p.left - edge && x < x0 + p.left + p.width + edge &&
                             y >= y0 + p.top - edge && y < y0 + p.top + p.height + edge;
      if (inPicture || g.at(x, y) == background) continue;
      if (stray++ == 0) {
        std::ostringstream s;
        s << x << "," << y << ": " << std::hex << g.at(x, y) << " not " << background;
        first = s.str();
      }
    }
  }
  return stray;
}

class TerminalEmulator : public testing::TestWithParam<Emulator> {};

TEST_P(TerminalEmulator, ShowsTheSnapshotWhereTheHostPlacedIt) {
  const Emulator& e = GetParam();
  if (!test::haveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  if (!test::haveProgram(e.program)) GTEST_SKIP() << e.program << " is not installed";
  if (!test::haveProgram("xdotool")) GTEST_SKIP() << "xdotool is not installed";
  test::XvfbServer xvfb;
  ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
  XScreen screen;
  ASSERT_TRUE(screen.ok());
  const Card card = finalCard();
  ASSERT_EQ(card.rgb.size(), size_t{kScreenWidth * kScreenHeight});

  const fs::path dir = test::freshFolder("korvel-emulator");
  const fs::path home = dir / "home";
  const fs::path runtime = dir / "run";
  fs::create_directories(home);
  fs::create_directories(runtime);
  chmod(runtime.c_str(), 0700);
  const std::string q = test::shellQuote(dir.string());
  const std::string script =
      "cd " + q + " && tty > tty.tmp && mv tty.tmp tty; KORVEL_TERMINAL_PROBE=pulse" +
      " KORVEL_PROBE_PID=pid KORVEL_PROBE_KEYS=keys KORVEL_PROBE_GRAPHICS=" + e.graphics + " " +
      test::shellQuote(selfPath()) + " 2>err; echo $? > rc.tmp; mv rc.tmp rc; exec sleep 600";
  EmulatorProcess emulator(emulatorCommand(e, home, script), emulatorEnvironment(home, runtime), dir / "log");
  ASSERT_TRUE(emulator.ok()) << e.program << " did not start";

  // Wait for the window to show the card, as it is after the pulse, where
  // the host placed it.
  Window window = 0;
  int width = 0;
  int height = 0;
  Placement p;
  Grab g;
  int x0 = -1;
  int y0 = -1;
  Comparison c;
  int stray = 0;
  std::string firstStray;
  const bool shown = test::waitFor(
      [&] {
        if (!emulator.running() || !screen.window(window, width, height)) return false;
        if (!placement(dir / "tty", e, p)) return false;
        g = screen.grab(width, height);
        if (g.pixels.empty() || !findTerminal(g, card, p, x0, y0)) return false;
        c = compare(g, card, p, x0, y0);
        // Linear filtering mixes a sample with its neighbours where the
        // scale puts it off a pixel's centre.
        const double allowed = e.filtered ? 0.02 : 0;
        if (c.wrong > c.samples * allowed || c.pulseWrong > c.pulseSamples * allowed) return false;
        // Around the picture the terminal shows nothing but its background
        // (once a size note of the emulator's own has gone).
        stray = strayPixels(g, p, x0, y0, e.toolBar ? height - p.terminalHeight : 0, e.filtered ? 1 : 0,
                            firstStray);
        return stray == 0;
      },
      test::kPatience);
  if (!shown && !g.pixels.empty()) keep(g, dir / "screen.png");
  ASSERT_TRUE(shown) << "the card did not show: " << c.wrong << " of " << c.samples << " pixels differ ("
                     << c.pulseWrong << " of " << c.pulseSamples << " of the pulse), the first " << c.first
                     << "; " << stray << " pixels around it are not the background, the first " << firstStray
                     << "; the terminal at " << x0 << "," << y0 << "; " << test::readText(dir / "log")
                     << test::readText(dir / "err") << "; kept: " << dir.string();

  // Where the host placed it: the terminal's first cell is the window's own
  // (or, below a tool bar, the first pixel of the terminal's area).
  if (e.toolBar) {
    EXPECT_LE(x0, 4);
    // Konsole draws a kitty image one pixel above and left of its cell.
    EXPECT_GE(y0, height - p.terminalHeight - 1);
    EXPECT_LE(y0, height - p.terminalHeight + 2);
  } else {
    EXPECT_EQ(x0, 0);
    EXPECT_EQ(y0, 0) << "the picture is not where the host placed it (did the terminal scroll?)";
  }
  RecordProperty("differingSamples", c.wrong);
  if (HasFailure()) keep(g, dir / "shown.png");

  // Esc ends the run; the terminal's answers never came through as keys.
  const std::string id = std::to_string(window);
  ASSERT_EQ(std::system(("timeout 60 xdotool windowfocus --sync " + id + " key Escape").c_str()), 0);
  ASSERT_TRUE(test::waitForFile(dir / "rc", test::kPatience)) << test::readText(dir / "err");
  EXPECT_EQ(test::readText(dir / "rc"), "0\n") << test::readText(dir / "err");
  EXPECT_EQ(test::readText(dir / "keys"), "\x1b");
  // And the picture is gone from the screen.
  const bool gone = test::waitFor(
      [&] {
        g = screen.grab(width, height);
        c = compare(g, card, p, x0, y0);
        return c.wrong >= c.samples * 0.99;
      },
      test::kPatience);
  EXPECT_TRUE(gone) << c.samples - c.wrong << " pixels of the card still show";
  emulator.stop();  // before its folders go
  if (HasFailure()) {
    keep(g, dir / "screen.png");
    std::cerr << "kept: " << dir.string() << "\n";
  } else {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Emulators, TerminalEmulator,
    testing::Values(Emulator{"XtermSixel", "xterm", "sixel", Graphics::Sixel, false, false, "XTerm("},
                    Emulator{"KittyAuto", "kitty", "auto", Graphics::Kitty, true, false, "kitty("},
                    Emulator{"KonsoleAuto", "konsole", "auto", Graphics::Kitty, true, true, "Konsole "},
                    Emulator{"KonsoleSixel", "konsole", "sixel", Graphics::Sixel, false, true, "Konsole "}),
    [](const testing::TestParamInfo<Emulator>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvel
