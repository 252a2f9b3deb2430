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
#include "platform/terminal/chafa_picture.h"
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

// The terminal's size as the program sees it (into `answers`), and the
// choice the host makes there with the rest of `answers` (its version and
// the like) for `asked`.
bool terminalChoice(const fs::path& ttyFile, TerminalAnswers& answers, Graphics asked, TerminalChoice& choice,
                    int& terminalHeight) {
  std::string tty = test::readText(ttyFile);
  while (!tty.empty() && tty.back() == '\n') tty.pop_back();
  if (tty.empty()) return false;
  const int fd = open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return false;
  winsize ws{};
  const bool got = ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0 && ws.ws_xpixel > 0;
  close(fd);
  if (!got) return false;
  answers.columns = ws.ws_col;
  answers.rows = ws.ws_row;
  answers.cellWidth = ws.ws_xpixel / ws.ws_col;
  answers.cellHeight = ws.ws_ypixel / ws.ws_row;
  choice = chooseTerminalDrawing({"xterm", "", false, false, false}, answers, asked, "");
  terminalHeight = ws.ws_ypixel;
  return true;
}

// Sixel at its own pixels; kitty and character art scaled by the terminal
// into whole cells.
Placement placementOf(const PictureLayout& l, bool sixel, int terminalHeight) {
  Placement out;
  out.left = (l.originColumn - 1) * l.cellWidth;
  out.top = (l.originRow - 1) * l.cellHeight;
  out.width = sixel ? l.pixelWidth : l.columns * l.cellWidth;
  out.height = sixel ? l.pixelHeight : l.rows * l.cellHeight;
  out.terminalHeight = terminalHeight;
  return out;
}

bool placement(const fs::path& ttyFile, const Emulator& e, Placement& out) {
  TerminalAnswers answers;
  answers.version = e.version;
  TerminalChoice choice;
  int terminalHeight = 0;
  if (!terminalChoice(ttyFile, answers, e.shows, choice, terminalHeight)) return false;
  out = placementOf(choice.layout, e.shows == Graphics::Sixel, terminalHeight);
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

// Which of the tools an emulator test needs is not installed, or empty.
std::string missingTool(const char* emulator) {
  for (const char* program : {"Xvfb", emulator, "xdotool"})
    if (!test::haveProgram(program)) return std::string(program) + " is not installed";
  return {};
}

class TerminalEmulator : public testing::TestWithParam<Emulator> {};

TEST_P(TerminalEmulator, ShowsTheSnapshotWhereTheHostPlacedIt) {
  const Emulator& e = GetParam();
  if (const std::string missing = missingTool(e.program); !missing.empty()) GTEST_SKIP() << missing;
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

// ---------------------------------------------------------------------------
// The demo network's real session in real emulators: the program itself
// (not the stand-in) on a copy of the demo folder, played with xdotool in
// the emulator and with the same keys on the headless host. At each waiting
// point (after the animations) the emulator's window must show the headless
// snapshot of that moment scaled by the host's rule, pixels that change on
// their own there (the map's pulse, the editor's cursor) left out; the form
// saved must be the headless run's byte for byte; after the exit the
// terminal must show nothing below the exit screen (no answer, no image
// data, no stray text).

// The session, as a headless key script. "snap:NAME" is a waiting point;
// keys and quoted text are typed in the emulator as they are; "wait:N" only
// paces the headless run.
constexpr const char* kSession =
    "wait:6500 snap:menu "
    "Enter wait:2500 snap:page "
    "Esc wait:1500 snap:menu-after-page "
    "Down Down Down Down Down Down wait:400 Enter wait:3000 snap:boards "
    "Esc wait:1500 snap:menu-after-boards "
    "Down wait:300 Enter wait:4000 snap:map "
    "\"x\" wait:200 Right Right Right Down Down wait:300 snap:map-cursor "
    "Esc wait:4000 snap:menu-after-map "
    "Down wait:300 Enter wait:3000 snap:form "
    "\"Ada Lovelace\" wait:300 snap:form-typed "
    "Esc wait:3000 snap:saved "
    "Esc wait:3000 snap:menu-after-form "
    "Esc wait:6000 snap:exit";

struct SessionStep {
  std::string keys;  // the headless tokens typed before the waiting point
  std::string snap;
};

std::vector<SessionStep> sessionSteps() {
  std::vector<SessionStep> steps(1);
  std::istringstream in(kSession);
  std::string token;
  while (in >> token) {
    if (token[0] == '"') {
      while (token.size() < 2 || token.back() != '"') {
        std::string more;
        if (!(in >> more)) break;
        token += " " + more;
      }
      steps.back().keys += token + " ";
    } else if (token.rfind("snap:", 0) == 0) {
      steps.back().snap = token.substr(5);
      steps.emplace_back();
    } else if (token.rfind("wait:", 0) != 0) {
      steps.back().keys += token + " ";
    }
  }
  steps.pop_back();
  return steps;
}

// The headless script with each waiting point sampled five more times over
// a second, so what changes on its own there can be told.
std::string sampledSession() {
  std::string script;
  std::istringstream in(kSession);
  std::string token;
  while (in >> token) {
    script += token + " ";
    if (token.rfind("snap:", 0) == 0)
      for (int k = 1; k <= 5; ++k) script += "wait:200 " + token + ".s" + std::to_string(k) + " ";
  }
  return script;
}

// The xdotool words for the headless tokens.
std::string xdotoolKeys(const std::string& keys) {
  std::string out;
  std::istringstream in(keys);
  std::string token;
  auto key = [&](const std::string& k) { out += " key --delay 60 " + k; };
  while (in >> token) {
    if (token[0] == '"') {
      while (token.back() != '"' || token.size() < 2) {
        std::string more;
        in >> more;
        token += " " + more;
      }
      // Key by key: xdotool's "type" can leave the keys after it unsent.
      for (char ch : token.substr(1, token.size() - 2))
        key(ch == ' ' ? std::string("space") : std::string(1, ch));
    } else if (token == "Enter") {
      key("Return");
    } else if (token == "Esc") {
      key("Escape");
    } else if (token == "PgDn") {
      key("Next");
    } else {
      key(token);
    }
  }
  return out;
}

// A waiting point as the terminal must show it: the headless snapshot's
// pixels, and which of them change on their own (left out).
struct Expected {
  Card card;
  std::vector<uint8_t> moving;
  bool graphics = false;
};

struct SessionEmulator {
  const char* name;
  const char* program;
  const char* graphics;  // --graphics
  Drawing shows;         // what the host draws there
  bool filtered;         // scales a kitty image with filtering
  bool toolBar;
  const char* version;    // how its version answer starts
  const char* secondary;  // how its secondary attributes start
  int columns;
  int rows;
  const char* font;  // xterm's
};

void PrintTo(const SessionEmulator& e, std::ostream* os) {
  *os << e.name;
}

std::vector<std::string> sessionCommand(const SessionEmulator& e, const fs::path& home,
                                        const std::string& script) {
  const std::string program = e.program;
  const std::string geometry = std::to_string(e.columns) + "x" + std::to_string(e.rows) + "+0+0";
  if (program == "xterm") {
    // vt340 has sixel; xterm's own default (vt420) none.
    const bool sixel = e.shows == Drawing::Sixel;
    return {"xterm",  "-ti",  sixel ? "vt340" : "vt420",
            "-fn",    e.font, "-geometry",
            geometry, "-b",   "0",
            "-bw",    "0",    "+sb",
            "-e",     "sh",   "-c",
            script};
  }
  if (program == "mlterm") {
    return {"mlterm", "--geometry", geometry, "--sbmod=none", "--border=0", "-e", "sh", "-c", script};
  }
  if (program == "xfce4-terminal") {
    return {"xfce4-terminal",
            "--disable-server",
            "--hide-menubar",
            "--hide-toolbar",
            "--hide-scrollbar",
            "--geometry",
            geometry,
            "-x",
            "sh",
            "-c",
            script};
  }
  Emulator old{e.name, e.program, e.graphics, Graphics::Auto, e.filtered, e.toolBar, e.version};
  return emulatorCommand(old, home, script);
}

// Where the host puts the picture in that terminal, from its size.
bool sessionPlacement(const fs::path& ttyFile, const SessionEmulator& e, Placement& out,
                      PictureLayout& layout) {
  TerminalAnswers answers;
  answers.version = e.version;
  answers.secondaryAttributes = e.secondary;
  const Graphics asked = e.shows == Drawing::Kitty   ? Graphics::Kitty
                         : e.shows == Drawing::Sixel ? Graphics::Sixel
                                                     : Graphics::Symbols;
  TerminalChoice c;
  int terminalHeight = 0;
  if (!terminalChoice(ttyFile, answers, asked, c, terminalHeight)) return false;
  layout = c.layout;
  if (e.shows == Drawing::Symbols) {
    const ChafaPicture art(answers.columns, c.pictureRows, c.layout.cellWidth, c.layout.cellHeight,
                           ColourDepth::TrueColour);
    layout.columns = art.pictureColumns();
    layout.rows = art.pictureRows();
    layout.originColumn = 1 + (answers.columns - layout.columns) / 2;
    layout.originRow = 1 + (c.pictureRows - layout.rows) / 2;
  }
  out = placementOf(layout, e.shows == Drawing::Sixel, terminalHeight);
  return true;
}

// Closer than a fade's step (4 levels of 255 at the least), so the end of a
// fade is not taken for the picture after it; wider than a sixel level's
// rounding through percent.
constexpr int kStillTolerance = 3;

// The snapshot's pixels outside those that move, against the screen.
Comparison compareStill(const Grab& g, const Expected& x, const Placement& p, int x0, int y0) {
  Comparison c;
  int left = kScreenWidth;
  int right = -1;
  int top = kScreenHeight;
  int bottom = -1;
  for (int sy = 0; sy < kScreenHeight; ++sy) {
    for (int sx = 0; sx < kScreenWidth; ++sx) {
      const size_t i = static_cast<size_t>(sy) * kScreenWidth + sx;
      if (x.moving[i]) continue;
      const int gx = screenX(x0, p, sx);
      const int gy = screenY(y0, p, sy);
      ++c.samples;
      if (gx < 0 || gy < 0 || gx >= g.width || gy >= g.height ||
          !near(g.at(gx, gy), x.card.rgb[i], kStillTolerance)) {
        ++c.wrong;
        if (c.first.empty()) {
          std::ostringstream s;
          s << "screen " << sx << "," << sy << " at " << gx << "," << gy << ": " << std::hex
            << (gx >= 0 && gy >= 0 && gx < g.width && gy < g.height ? g.at(gx, gy) : 0) << " not "
            << x.card.rgb[i] << std::dec;
          c.first = s.str();
        }
        left = std::min(left, sx);
        right = std::max(right, sx);
        top = std::min(top, sy);
        bottom = std::max(bottom, sy);
      }
    }
  }
  if (c.wrong > 0)
    c.first += "; all within screen " + std::to_string(left) + "," + std::to_string(top) + " to " +
               std::to_string(right) + "," + std::to_string(bottom);
  return c;
}

// Character art: each cell's mean colour near the mean of the snapshot's
// pixels under it.
Comparison compareArt(const Grab& g, const Expected& x, const Placement& p, const PictureLayout& l, int x0,
                      int y0) {
  Comparison c;
  for (int row = 0; row < l.rows; ++row) {
    for (int col = 0; col < l.columns; ++col) {
      long want[3] = {};
      long have[3] = {};
      long n = 0;
      long m = 0;
      for (int sy = row * 200 / l.rows; sy < (row + 1) * 200 / l.rows; ++sy)
        for (int sx = col * 320 / l.columns; sx < (col + 1) * 320 / l.columns; ++sx, ++n)
          for (int k = 0; k < 3; ++k)
            want[k] += (x.card.rgb[static_cast<size_t>(sy) * 320 + sx] >> (16 - 8 * k)) & 255;
      for (int y = 0; y < l.cellHeight; ++y)
        for (int xx = 0; xx < l.cellWidth; ++xx, ++m) {
          const int gx = x0 + p.left + col * l.cellWidth + xx;
          const int gy = y0 + p.top + row * l.cellHeight + y;
          if (gx >= g.width || gy >= g.height) continue;
          for (int k = 0; k < 3; ++k) have[k] += (g.at(gx, gy) >> (16 - 8 * k)) & 255;
        }
      ++c.samples;
      bool ok = n > 0 && m > 0;
      for (int k = 0; k < 3 && ok; ++k) ok = std::abs(want[k] / n - have[k] / m) <= 40;
      c.wrong += !ok;
    }
  }
  return c;
}

class TerminalSession : public testing::TestWithParam<SessionEmulator> {};

TEST_P(TerminalSession, PlaysTheDemoSession) {
  const SessionEmulator& e = GetParam();
  if (const std::string missing = missingTool(e.program); !missing.empty()) GTEST_SKIP() << missing;

  // The headless run: its snapshots and its form.
  const fs::path dir = test::freshFolder("korvel-session");
  const fs::path headless = dir / "headless";
  const fs::path desk = dir / "desk";
  for (const fs::path& d : {headless, desk}) {
    fs::create_directories(d);
    for (const char* name : {"KORVEL.DAT", "KORVEL.VGA", "NODELIST.KVN"})
      fs::copy_file(fs::path(KORVEL_DEMO_DIR) / name, d / name);
  }
  const test::HeadlessRun run = test::runHeadless(headless, sampledSession());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<SessionStep> steps = sessionSteps();
  std::vector<Expected> expected;
  for (const SessionStep& step : steps) {
    Expected x;
    const Snapshot* snap = run.snapshot(step.snap);
    ASSERT_TRUE(snap) << step.snap;
    x.graphics = snap->graphics();
    if (x.graphics) {
      x.moving.assign(64000, 0);
      x.card.index = snap->vram;
      for (int i = 0; i < 64000; ++i) {
        const uint8_t* c = &snap->pal[snap->vram[static_cast<size_t>(i)] * 3u];
        x.card.rgb.push_back((uint32_t{level8(c[0])} << 16) | (uint32_t{level8(c[1])} << 8) | level8(c[2]));
      }
      for (int k = 1; k <= 5; ++k) {
        const Snapshot* later = run.snapshot(step.snap + ".s" + std::to_string(k));
        ASSERT_TRUE(later && later->graphics());
        for (int i = 0; i < 64000; ++i) {
          const uint8_t* c = &later->pal[later->vram[static_cast<size_t>(i)] * 3u];
          const uint32_t rgb = (uint32_t{level8(c[0])} << 16) | (uint32_t{level8(c[1])} << 8) | level8(c[2]);
          if (rgb != x.card.rgb[static_cast<size_t>(i)]) x.moving[static_cast<size_t>(i)] = 1;
        }
      }
    }
    expected.push_back(std::move(x));
  }
  ASSERT_TRUE(fs::exists(headless / "KORVEL.APP")) << "the headless session saved no form";

  test::XvfbServer xvfb;
  ASSERT_TRUE(xvfb.ok()) << "Xvfb did not start";
  XScreen screen;
  ASSERT_TRUE(screen.ok());
  const fs::path home = dir / "home";
  const fs::path runtime = dir / "run";
  fs::create_directories(home);
  fs::create_directories(runtime);
  chmod(runtime.c_str(), 0700);
  const std::string q = test::shellQuote(dir.string());
  const std::string script = "cd " + q + " && tty > tty.tmp && mv tty.tmp tty; " +
                             test::shellQuote(KORVEL_BINARY) + " -C desk --display terminal --graphics " +
                             e.graphics + " 2>err; echo $? > rc.tmp; mv rc.tmp rc; exec sleep 600";
  std::vector<std::string> env = emulatorEnvironment(home, runtime);
  // Character art in 24-bit colour, which xterm shows.
  if (e.shows == Drawing::Symbols) env.push_back("COLORTERM=truecolor");
  EmulatorProcess emulator(sessionCommand(e, home, script), env, dir / "log");
  ASSERT_TRUE(emulator.ok()) << e.program << " did not start";

  Window window = 0;
  int width = 0;
  int height = 0;
  Placement p;
  PictureLayout layout;
  Grab g;
  int x0 = -1;
  int y0 = -1;
  for (size_t s = 0; s < steps.size(); ++s) {
    const SessionStep& step = steps[s];
    const Expected& x = expected[s];
    if (!step.keys.empty()) {
      const std::string id = std::to_string(window);
      ASSERT_EQ(std::system(("timeout 60 xdotool windowfocus --sync " + id + xdotoolKeys(step.keys)).c_str()),
                0)
          << step.keys;
    }
    if (!x.graphics) continue;  // the exit screen: below
    Comparison c;
    // Where something moves on its own (the map's markers pulse, the
    // editor's cursor blinks), the program reads keys only once that has
    // begun: the map drops the keys typed while its markers fade in. So
    // the moving pixels must have grown brighter and then darker again.
    const bool moves = std::find(x.moving.begin(), x.moving.end(), 1) != x.moving.end();
    double lastLevel = -1;
    bool rose = false;
    bool turned = false;
    auto movingLevel = [&] {
      double sum = 0;
      long n = 0;
      for (int sy = 0; sy < kScreenHeight; ++sy)
        for (int sx = 0; sx < kScreenWidth; ++sx) {
          if (!x.moving[static_cast<size_t>(sy) * kScreenWidth + sx]) continue;
          const int gx = screenX(x0, p, sx);
          const int gy = screenY(y0, p, sy);
          if (gx < 0 || gy < 0 || gx >= g.width || gy >= g.height) continue;
          const uint32_t v = g.at(gx, gy);
          sum += ((v >> 16) & 255) + ((v >> 8) & 255) + (v & 255);
          ++n;
        }
      return n > 0 ? sum / n : 0;
    };
    const bool shown = test::waitFor(
        [&] {
          if (!emulator.running() || !screen.window(window, width, height)) return false;
          if (!sessionPlacement(dir / "tty", e, p, layout)) return false;
          g = screen.grab(width, height);
          if (g.pixels.empty()) return false;
          // Character art is no exact picture to find: xterm's first cell is
          // its window's.
          if (x0 < 0 && e.shows == Drawing::Symbols) x0 = y0 = 0;
          if (x0 < 0 && !findTerminal(g, x.card, p, x0, y0)) return false;
          c = e.shows == Drawing::Symbols ? compareArt(g, x, p, layout, x0, y0)
                                          : compareStill(g, x, p, x0, y0);
          const double allowed = e.shows == Drawing::Symbols ? 0.15 : e.filtered ? 0.02 : 0;
          if (c.samples == 0 || c.wrong > c.samples * allowed) return false;
          if (!moves || e.shows == Drawing::Symbols) return true;
          const double level = movingLevel();
          if (lastLevel >= 0 && level > lastLevel + 1) rose = true;
          if (lastLevel >= 0 && level < lastLevel - 1 && rose) turned = true;
          lastLevel = level;
          return turned;
        },
        test::kPatience);
    if (!shown) {
      if (!g.pixels.empty()) keep(g, dir / (step.snap + ".png"));
      FAIL() << step.snap << ": " << c.wrong << " of " << c.samples << " samples differ, the first "
             << c.first << "; the terminal at " << x0 << "," << y0 << "; " << test::readText(dir / "log")
             << test::readText(dir / "err") << "; kept: " << dir.string();
    }
    RecordProperty(step.snap + "-differing", c.wrong);
  }

  ASSERT_TRUE(test::waitForFile(dir / "rc", test::kPatience)) << test::readText(dir / "err");
  EXPECT_EQ(test::readText(dir / "rc"), "0\n") << test::readText(dir / "err");
  // The same keys, the same form.
  EXPECT_EQ(test::readText(desk / "KORVEL.APP"), test::readText(headless / "KORVEL.APP"));

  // After the exit: below the exit screen's rows the terminal shows its
  // background only (an answer that came late, image data or any stray
  // text would show there), the cursor's cell aside.
  const Snapshot* exitShot = run.snapshot("exit");
  ASSERT_TRUE(exitShot && !exitShot->graphics());
  int textRows = 0;
  for (size_t at = 0, row = 1; at < exitShot->text.size(); ++row) {
    const size_t end = exitShot->text.find('\n', at);
    if (exitShot->text.find_first_not_of(' ', at) < end) textRows = static_cast<int>(row);
    at = end == std::string::npos ? exitShot->text.size() : end + 1;
  }
  int stray = 0;
  std::string firstStray;
  const bool clean = test::waitFor(
      [&] {
        g = screen.grab(width, height);
        if (g.pixels.empty()) return false;
        const uint32_t background = g.at(g.width - 1, g.height - 1);
        const int cellH = layout.cellHeight;
        const int cellW = layout.cellWidth;
        const int top = (e.toolBar ? height - p.terminalHeight : 0) + (textRows + 2) * cellH;
        stray = 0;
        for (int y = top; y < g.height; ++y)
          for (int xx = 0; xx < g.width; ++xx) {
            if (y < top + cellH && xx < std::max(0, x0) + 2 * cellW)
              continue;  // the cursor, where the terminal starts
            if (g.at(xx, y) != background && stray++ == 0)
              firstStray = std::to_string(xx) + "," + std::to_string(y);
          }
        return stray == 0;
      },
      5);
  if (!clean) keep(g, dir / "after.png");
  EXPECT_TRUE(clean) << stray << " pixels below the exit screen are not the background, the first at "
                     << firstStray << "; kept: " << dir.string();
  emulator.stop();
  if (!HasFailure()) {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
}

INSTANTIATE_TEST_SUITE_P(Emulators, TerminalSession,
                         testing::Values(SessionEmulator{"XtermSixel100x32", "xterm", "auto", Drawing::Sixel,
                                                         false, false, "XTerm(", "", 100, 32, "10x20"},
                                         SessionEmulator{"XtermSixel200x60", "xterm", "auto", Drawing::Sixel,
                                                         false, false, "XTerm(", "", 200, 60, "6x13"},
                                         SessionEmulator{"Kitty", "kitty", "auto", Drawing::Kitty, true,
                                                         false, "kitty(", "", 100, 40, ""},
                                         SessionEmulator{"KonsoleKitty", "konsole", "auto", Drawing::Kitty,
                                                         true, true, "Konsole ", "", 100, 40, ""}),
                         [](const testing::TestParamInfo<SessionEmulator>& info) {
                           return std::string(info.param.name);
                         });

// Not yet right; run with --gtest_also_run_disabled_tests. Konsole's sixel
// keeps parts of a window that slid away (the page's, over the menu after
// it: a thousand samples in its area); mlterm passes alone, but on a loaded
// machine its map with the cursor once kept 171 samples of the map where
// the window's background belongs (so did konsole's sixel); the terminal
// without graphics draws character art, which no picture sample can pin
// (xterm's fixed font has no block symbols), until the words mode gives it
// what it can show.
INSTANTIATE_TEST_SUITE_P(
    DISABLED_Emulators, TerminalSession,
    testing::Values(SessionEmulator{"KonsoleSixel", "konsole", "sixel", Drawing::Sixel, false, true,
                                    "Konsole ", "", 100, 40, ""},
                    SessionEmulator{"Mlterm", "mlterm", "auto", Drawing::Sixel, false, false, "", "24;", 100,
                                    32, ""},
                    SessionEmulator{"XtermWithoutGraphics", "xterm", "auto", Drawing::Symbols, false, false,
                                    "XTerm(", "", 100, 32, "10x20"}),
    [](const testing::TestParamInfo<SessionEmulator>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvel
