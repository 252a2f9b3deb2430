// The window host under a private X server: keys arrive as the PC's codes,
// the window shows what the headless host snapshots, scaled by the
// window's rule and read back from the X server, the text mode shows and
// the exit screen stays, and closing the window ends the run with exit
// code 0. No display and no sound device are handled without a word from
// SDL or ALSA.
#include "platform/sdl/sdl_host.h"

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/live_host.h"
#include "platform/realtime.h"
#include "platform/rgb_frame.h"
#include "platform/sdl/scaler.h"
#include "platform/sdl/window_target.h"
#include "platform/text_screen.h"
#include "support/headless_run.h"
#include "support/host_fixtures.h"
#include "support/stand_in.h"

// X11 last: its macros (None, Bool) would clash with the test framework.
// clang-format off
#include <SDL_syswm.h>
#include <X11/Xutil.h>
// clang-format on

namespace korvel {
namespace {

// One X server for the suite. SDL's video stays open on it until the
// process ends, so the libraries it loads are still there when a leak
// check runs and their own allocations can be told from ours.
class SdlHostTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!test::haveProgram("Xvfb")) return;
    server_ = std::make_unique<test::XvfbServer>();
    if (server_->ok()) SDL_InitSubSystem(SDL_INIT_VIDEO);
  }
  void SetUp() override {
    if (!test::haveProgram("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    if (!server_ || !server_->ok()) GTEST_SKIP() << "Xvfb did not start";
    test::standIn() = {};
  }

  static void pushKey(SDL_Scancode sc, SDL_Keycode sym, uint16_t mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = sc;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
  }
  static void pushText(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, utf8, sizeof e.text.text - 1);
    SDL_PushEvent(&e);
  }

  static std::unique_ptr<test::XvfbServer> server_;  // stopped when the process ends
};

std::unique_ptr<test::XvfbServer> SdlHostTest::server_;

// The host's window: the newest one SDL has.
SDL_Window* hostWindow() {
  SDL_Window* found = nullptr;
  for (Uint32 id = 1; id < 4096; ++id)
    if (SDL_Window* w = SDL_GetWindowFromID(id)) found = w;
  return found;
}

// What the X server shows in the window, as 0xRRGGBB.
struct Grab {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
};
Grab grabWindow(SDL_Window* window) {
  Grab g;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return g;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return g;
  XWindowAttributes a{};
  XGetWindowAttributes(display, info.info.x11.window, &a);
  if (XImage* image = XGetImage(display, info.info.x11.window, 0, 0, static_cast<unsigned>(a.width),
                                static_cast<unsigned>(a.height), AllPlanes, ZPixmap)) {
    g.width = a.width;
    g.height = a.height;
    g.pixels.resize(static_cast<size_t>(a.width) * a.height);
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x)
        g.pixels[static_cast<size_t>(y * a.width + x)] =
            static_cast<uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFFu;
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return g;
}

// Resizes the window and waits, in the program's own delays, until the
// host has its new size and has shown a frame at it.
void resizeWindow(Platform& p, int width, int height) {
  SDL_Window* window = hostWindow();
  SDL_SetWindowSize(window, width, height);
  for (int i = 0; i < 500; ++i) {
    p.delay(10);
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window, &w, &h);
    if (w == width && h == height) break;
  }
  p.delay(60);
}

// The stand-in's test card as the headless host snapshots it.
const Snapshot& headlessCard() {
  static test::HeadlessRun run = test::runStandInHeadless("wait:30 snap:card Esc");
  const Snapshot* snap = run.snapshot("card");
  return *snap;
}

uint32_t snapColour(const Snapshot& snap, int x, int y) {
  const uint8_t* c = &snap.pal[snap.vram[static_cast<size_t>(y * kScreenWidth + x)] * 3];
  return (uint32_t{level8(c[0])} << 16) | (uint32_t{level8(c[1])} << 8) | level8(c[2]);
}

std::string firstDifference(const Grab& got, const std::vector<uint32_t>& want) {
  if (got.pixels.size() != want.size()) return "size differs";
  for (size_t i = 0; i < want.size(); ++i) {
    if (got.pixels[i] != want[i]) {
      char text[120];
      std::snprintf(text, sizeof text, "first difference at (%zu, %zu): 0x%06x, want 0x%06x",
                    i % static_cast<size_t>(got.width), i / static_cast<size_t>(got.width), got.pixels[i],
                    want[i]);
      return text;
    }
  }
  return "";
}

TEST_F(SdlHostTest, KeysReachTheProgramAsPcCodes) {
  test::standIn().atCard = [](Platform&) {
    pushKey(SDL_SCANCODE_UP, SDLK_UP);
    pushKey(SDL_SCANCODE_DOWN, SDLK_DOWN);
    pushKey(SDL_SCANCODE_LEFT, SDLK_LEFT);
    pushKey(SDL_SCANCODE_RIGHT, SDLK_RIGHT);
    pushKey(SDL_SCANCODE_HOME, SDLK_HOME);
    pushKey(SDL_SCANCODE_END, SDLK_END);
    pushKey(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP);
    pushKey(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN);
    pushKey(SDL_SCANCODE_INSERT, SDLK_INSERT);
    pushKey(SDL_SCANCODE_DELETE, SDLK_DELETE);
    pushKey(SDL_SCANCODE_F1, SDLK_F1);
    pushKey(SDL_SCANCODE_F10, SDLK_F10);
    pushKey(SDL_SCANCODE_RETURN, SDLK_RETURN);
    pushKey(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER);
    pushKey(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE);
    pushKey(SDL_SCANCODE_TAB, SDLK_TAB);
    // Keypad 8 with NumLock on: Up, and the "8" it also types is dropped;
    // keypad 3 with NumLock off: PgDn.
    pushKey(SDL_SCANCODE_KP_8, SDLK_KP_8, KMOD_NUM);
    pushText("8");
    pushKey(SDL_SCANCODE_KP_3, SDLK_KP_3);
    pushKey(SDL_SCANCODE_KP_7, SDLK_KP_7, KMOD_NUM);
    pushText("7");
    pushKey(SDL_SCANCODE_KP_1, SDLK_KP_1);
    pushKey(SDL_SCANCODE_KP_9, SDLK_KP_9);
    pushKey(SDL_SCANCODE_KP_2, SDLK_KP_2);
    pushKey(SDL_SCANCODE_KP_4, SDLK_KP_4);
    pushKey(SDL_SCANCODE_KP_6, SDLK_KP_6);
    // Text through text input, into the PC character set; the euro sign
    // has no byte there and is dropped.
    pushText("a");
    pushText("\xC3\xA9");      // é
    pushText("\xE2\x82\xAC");  // €
    pushText("\xC2\xBD");      // ½
    // A repeated key counts again.
    SDL_Event repeat{};
    repeat.type = SDL_KEYDOWN;
    repeat.key.repeat = 1;
    repeat.key.keysym.scancode = SDL_SCANCODE_DOWN;
    repeat.key.keysym.sym = SDLK_DOWN;
    SDL_PushEvent(&repeat);
    pushKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  };
  HostOptions options;
  options.display = "sdl";
  const int code = runSdlHost(options, &test::standInProgram);
  EXPECT_EQ(code, 0);
  const std::vector<uint8_t> want = {0,  72, 0,  80, 0,  75, 0,  77, 0,  71, 0,   79,  0,   73, 0,  81, 0,
                                     82, 0,  83, 0,  59, 0,  68, 13, 13, 8,  9,   0,   72,  0,  81, 0,  71,
                                     0,  79, 0,  73, 0,  80, 0,  75, 0,  77, 'a', 130, 171, 0,  80, 27};
  EXPECT_EQ(test::standIn().keys, want);
}

// Ctrl+F5 saves the picture at its own 320 x 200 in the program's folder,
// or in the --screenshots folder, and the title names the file.
TEST_F(SdlHostTest, ScreenshotsGoToTheProgramsFolderAndTheTitleNamesThem) {
  const Snapshot& snap = headlessCard();
  ASSERT_TRUE(snap.graphics());
  for (const bool ownFolder : {false, true}) {
    const auto dir = test::freshFolder("korvel-sdl-shot");
    const auto folder = ownFolder ? dir / "shots" : dir;
    test::standIn() = {};
    static std::string title;
    title.clear();
    test::standIn().atCard = [](Platform& p) {
      pushKey(SDL_SCANCODE_F5, SDLK_F5, KMOD_LCTRL);
      p.delay(50);
      title = SDL_GetWindowTitle(hostWindow());
      pushKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    };
    HostOptions options;
    options.display = "sdl";
    options.directory = dir.string();
    if (ownFolder) options.screenshotsDir = folder.string();
    options.exitSeconds = 0;
    EXPECT_EQ(runSdlHost(options, &test::standInProgram), 0);
    EXPECT_EQ(title, "screenshot saved: korvel-001.png");

    std::vector<uint32_t> shot;
    int w = 0;
    int h = 0;
    ASSERT_TRUE(test::readPng(folder / "korvel-001.png", shot, w, h)) << "no screenshot in " << folder;
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 200);
    for (int i = 0; i < kScreenBytes; ++i)
      ASSERT_EQ(shot[static_cast<size_t>(i)], snapColour(snap, i % 320, i / 320))
          << "first difference at pixel (" << i % 320 << ", " << i / 320 << ")";
    std::filesystem::remove_all(dir);
  }
}

struct WindowCase {
  const char* name;
  bool square;
  int scale;
  int width;  // > 0: the window is resized to width x height
  int height;
  bool sdlSurface = false;  // through SDL's window surface, not shared memory of the host's own
};

// The window as the X server shows it: the headless snapshot scaled by the
// window's rule. Whole square scales are nearest pixels, computed here from
// the snapshot alone; the 4:3 shape and odd window sizes through the
// scaler's pure function, which its own tests hold against the rule.
TEST_F(SdlHostTest, TheWindowShowsTheSnapshotScaledByTheRule) {
  const Snapshot& snap = headlessCard();
  ASSERT_TRUE(snap.graphics());
  const WindowCase cases[] = {
      {"square scale 1", true, 1, 0, 0},
      {"square scale 2", true, 2, 0, 0},
      {"square scale 3", true, 3, 0, 0},
      {"square scale 4", true, 4, 0, 0},
      {"4:3 scale 3", false, 3, 0, 0},
      {"4:3 in 400 x 700", false, 0, 400, 700},
      {"4:3 in 900 x 300", false, 0, 900, 300},
      {"square in 333 x 517", true, 0, 333, 517},
      {"SDL's surface, 4:3 scale 2", false, 2, 0, 0, true},
      {"SDL's surface, 4:3 in 900 x 300", false, 0, 900, 300, true},
  };
  for (const WindowCase& c : cases) {
    test::standIn() = {};
    if (c.sdlSurface) {
      setenv("KORVEL_WINDOW_SURFACE", "sdl", 1);
    } else {
      unsetenv("KORVEL_WINDOW_SURFACE");
    }
    static Grab grab;
    static WindowCase current;
    current = c;
    grab = {};
    test::standIn().atCard = [](Platform& p) {
      if (current.width > 0) resizeWindow(p, current.width, current.height);
      p.delay(60);
      grab = grabWindow(hostWindow());
      pushKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
    };
    HostOptions options;
    options.display = "sdl";
    options.aspect = c.square ? "square" : "vga";
    options.scale = c.scale;
    options.exitSeconds = 0;
    EXPECT_EQ(runSdlHost(options, &test::standInProgram), 0) << c.name;
    unsetenv("KORVEL_WINDOW_SURFACE");
    // On Xvfb the host's own shared memory is there to be had.
    EXPECT_STREQ(lastWindowTargetName(), c.sdlSurface ? "sdl-surface" : "x11-shm") << c.name;
    ASSERT_GT(grab.width, 0) << c.name << ": no window to read";
    std::vector<uint32_t> want(static_cast<size_t>(grab.width) * grab.height, 0);
    if (c.square && c.scale > 0) {
      const int s = c.scale;
      EXPECT_EQ(grab.width, std::max(320 * s, 320)) << c.name;
      EXPECT_EQ(grab.height, std::max(200 * s, 240)) << c.name;
      const int left = (grab.width - 320 * s) / 2;
      const int top = (grab.height - 200 * s) / 2;
      for (int y = top; y < top + 200 * s; ++y)
        for (int x = left; x < left + 320 * s; ++x)
          want[static_cast<size_t>(y * grab.width + x)] = snapColour(snap, (x - left) / s, (y - top) / s);
    } else {
      if (c.width > 0) {
        EXPECT_EQ(grab.width, c.width) << c.name;
        EXPECT_EQ(grab.height, c.height) << c.name;
      }
      std::array<uint32_t, 256> palette{};
      paletteColours(snap.pal.data(), palette.data());
      scaleFrame(snap.vram.data(), palette.data(), pictureRect(grab.width, grab.height, c.square, c.scale),
                 want.data(), grab.width, grab.height);
    }
    EXPECT_EQ(firstDifference(grab, want), "") << c.name << ", " << grab.width << " x " << grab.height;
  }
}

// The text mode shows in the window, in the 16 text colours, through the
// one text renderer; at square scale 2 its 640 x 400 pixels are the
// window's own.
TEST_F(SdlHostTest, TheTextModeShowsInTheWindow) {
  static Grab grab;
  static std::array<uint8_t, kTextBytes> cells;
  grab = {};
  test::standIn().atCard = [](Platform& p) {
    p.setVideoMode(kModeText);
    for (int colour = 0; colour < 16; ++colour) {
      p.consoleSetColour(static_cast<uint8_t>(colour));
      p.consoleSetBackground(static_cast<uint8_t>(colour & 7));
      p.consoleWrite("Colour \xDB\xB1 text\r\n");
    }
    p.delay(60);
    grab = grabWindow(hostWindow());
    std::memcpy(cells.data(), p.textMemory(), kTextBytes);
    p.setVideoMode(kModeGraphics);
    pushKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  };
  HostOptions options;
  options.display = "sdl";
  options.aspect = "square";
  options.scale = 2;
  options.exitSeconds = 0;
  EXPECT_EQ(runSdlHost(options, &test::standInProgram), 0);
  ASSERT_EQ(grab.width, kTextPixelWidth);
  ASSERT_EQ(grab.height, kTextPixelHeight);
  std::vector<uint32_t> want(static_cast<size_t>(kTextPixelWidth) * kTextPixelHeight);
  renderTextScreen(cells.data(), TextFont::standard(), want.data());
  EXPECT_EQ(firstDifference(grab, want), "");
  // Colour 14 on 6 is yellow on brown: both are in the window.
  EXPECT_NE(std::find(want.begin(), want.end(), textColour(14)), want.end());
  EXPECT_NE(std::find(want.begin(), want.end(), textColour(6)), want.end());
}

// The run's end in the text mode: the exit screen stays in the window until
// a key (here pressed as soon as the window shows it), and it also goes to
// the terminal's stdout.
TEST_F(SdlHostTest, TheExitScreenStaysInTheWindowUntilAKey) {
  static Grab grab;
  static bool pressed;
  grab = {};
  pressed = false;
  test::standIn().atCard = [](Platform&) { pushKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE); };
  // The first frame after the program has read its last key is the exit
  // screen, held.
  setFrameObserver([](int64_t, int64_t) {
    const auto& keys = test::standIn().keys;
    if (pressed || keys.empty() || keys.back() != 27) return;
    pressed = true;
    grab = grabWindow(hostWindow());
    pushKey(SDL_SCANCODE_SPACE, SDLK_SPACE);
  });
  HostOptions options;
  options.display = "sdl";
  options.aspect = "square";
  options.scale = 2;
  options.exitSeconds = 3600;
  testing::internal::CaptureStdout();
  const int code = runSdlHost(options, &test::standInProgram);
  const std::string out = testing::internal::GetCapturedStdout();
  setFrameObserver(nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("Goodbye"), std::string::npos) << out;
  ASSERT_TRUE(pressed) << "the exit screen was never shown";

  const auto run = test::runStandInHeadless("Esc");
  std::vector<uint32_t> want(static_cast<size_t>(kTextPixelWidth) * kTextPixelHeight);
  renderTextScreen(run.host->textMemory(), TextFont::standard(), want.data());
  EXPECT_EQ(firstDifference(grab, want), "");
}

// No sound device here: a tone is silence, and neither SDL nor ALSA says
// a word on stderr.
TEST_F(SdlHostTest, NoSoundDeviceIsSilenceWithoutAWord) {
  test::standIn().atCard = [](Platform& p) {
    p.sound(440);
    p.delay(30);
    p.noSound();
    p.sound(880);
    p.delay(10);
    p.noSound();
    pushKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  };
  HostOptions options;
  options.display = "sdl";
  options.exitSeconds = 0;
  testing::internal::CaptureStderr();
  const int code = runSdlHost(options, &test::standInProgram);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(err, "");
}

// Where no window can be opened, --display sdl stops at once with a clear
// message and exit code 64; auto falls back (headless here, with no
// terminal: its key script, none, runs out at the first key wait). So too
// where DISPLAY names a display no X server answers on: SDL would fall to a
// driver that shows nothing and wait for keys nobody can send; and
// libwayland's own line about XDG_RUNTIME_DIR is not the user's to read.
TEST_F(SdlHostTest, NoDisplayStopsAtOnceWithExitCode64) {
  const auto dir = test::freshFolder("korvel-sdl-nodisplay");
  int unused = 200;
  while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(unused)) ||
         std::filesystem::exists("/tmp/.X" + std::to_string(unused) + "-lock"))
    ++unused;
  const struct {
    std::string environment, why;
  } cases[] = {
      {"-u DISPLAY", "no display is set"},
      {"-u XDG_RUNTIME_DIR DISPLAY=:" + std::to_string(unused),
       "the display DISPLAY=:" + std::to_string(unused) + " cannot be reached"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.environment);
    auto run = [&](const std::string& display) {
      const std::string cmd = "cd '" + dir.string() + "' && env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                              c.environment +
                              " timeout 60 '" KORVEL_BINARY "' -C '" KORVEL_DEMO_DIR "' --display " +
                              display + " </dev/null >out 2>err";
      const int status = std::system(cmd.c_str());
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run("sdl"), 64);
    const std::string err = test::readText(dir / "err");
    EXPECT_NE(err.find("korvel: no window can be opened: " + c.why), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(test::readText(dir / "out"), "");
    EXPECT_EQ(run("auto"), 3);
    EXPECT_EQ(test::readText(dir / "err"), "key script ended\n");
  }
  std::filesystem::remove_all(dir);
}

TEST_F(SdlHostTest, ClosingTheWindowEndsTheRunWithExitCodeZero) {
  test::standIn().atCard = [](Platform&) {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
  };
  HostOptions options;
  options.display = "sdl";
  options.exitSeconds = 3600;  // a close is no exit screen to wait on
  EXPECT_EQ(runSdlHost(options, &test::standInProgram), 0);
  EXPECT_TRUE(test::standIn().keys.empty()) << "the program never got past its key wait";
}

TEST_F(SdlHostTest, AutoPicksTheWindowWhereThereIsADisplay) {
  EXPECT_STREQ(autoDisplay(), "sdl");
}

TEST_F(SdlHostTest, AFailedRunShowsItsReportInTheWindowUntilAKey) {
  const auto dir = test::freshFolder("korvel-sdl-report");
  // Waiting for the report window: a screenshot of it, then the key that
  // closes it.
  test::standIn().atCard = [](Platform&) {
    pushKey(SDL_SCANCODE_F5, SDLK_F5, KMOD_LCTRL);
    pushKey(SDL_SCANCODE_SPACE, SDLK_SPACE);
  };
  test::standIn().runErrorAfterCard = 2;
  HostOptions options;
  options.display = "sdl";
  options.aspect = "square";
  options.scale = 2;  // 640 x 400: the text screen's own pixels
  options.reportSeconds = 600;
  options.directory = dir.string();
  testing::internal::CaptureStderr();
  const int code = runSdlHost(options, &test::standInProgram);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 2);
  EXPECT_NE(err.find("Runtime error 2: file not found\n"), std::string::npos) << err;

  std::vector<uint32_t> shot;
  int w = 0;
  int h = 0;
  ASSERT_TRUE(test::readPng(dir / "korvel-001.png", shot, w, h)) << "no screenshot in " << dir;
  ASSERT_EQ(w, kTextPixelWidth);
  ASSERT_EQ(h, kTextPixelHeight);
  std::array<uint8_t, kTextBytes> cells{};
  TextConsole console(cells.data());
  console.fill(7);
  console.write("Runtime error 2: file not found\r\n\r\nPress a key to close the window.\r\n");
  std::vector<uint32_t> want(shot.size());
  renderTextScreen(cells.data(), TextFont::standard(), want.data());
  for (size_t i = 0; i < want.size(); ++i)
    ASSERT_EQ(shot[i], want[i]) << "first difference at (" << i % w << ", " << i / w << ")";
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace korvel
