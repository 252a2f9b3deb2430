// The window host under a private X server: keys arrive as the PC's codes,
// the window shows exactly what the headless host snapshots, and closing
// the window ends the run with exit code 0.
#include "platform/sdl/sdl_host.h"

#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "host_fixtures.h"
#include "platform/live_host.h"
#include "platform/rgb_frame.h"
#include "platform/text_screen.h"
#include "stand_in.h"
#include "support/headless_run.h"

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

TEST_F(SdlHostTest, ScreenshotAtScaleOneMatchesTheHeadlessSnapshot) {
  const auto dir = test::freshFolder("korvel-sdl-shot");
  const auto oldDir = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  test::standIn().atCard = [](Platform& p) {
    pushKey(SDL_SCANCODE_F5, SDLK_F5, KMOD_LCTRL);
    p.delay(50);
    pushKey(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE);
  };
  HostOptions options;
  options.display = "sdl";
  options.aspect = "square";
  options.scale = 1;
  const int code = runSdlHost(options, &test::standInProgram);
  std::filesystem::current_path(oldDir);
  EXPECT_EQ(code, 0);

  std::vector<uint32_t> shot;
  int w = 0;
  int h = 0;
  ASSERT_TRUE(test::readPng(dir / "korvel-001.png", shot, w, h)) << "no screenshot in " << dir;
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 200);

  test::standIn() = {};
  const auto run = test::runStandInHeadless("wait:30 snap:card Esc");
  const Snapshot* snap = run.snapshot("card");
  ASSERT_TRUE(snap && snap->graphics());
  for (int i = 0; i < kScreenBytes; ++i) {
    const uint8_t* c = &snap->pal[snap->vram[i] * 3];
    const uint32_t want = (uint32_t{level8(c[0])} << 16) | (uint32_t{level8(c[1])} << 8) | level8(c[2]);
    ASSERT_EQ(shot[i], want) << "first difference at pixel (" << i % 320 << ", " << i / 320 << ")";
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
  EXPECT_EQ(runSdlHost(options, &test::standInProgram), 0);
  EXPECT_TRUE(test::standIn().keys.empty()) << "the program never got past its key wait";
}

TEST_F(SdlHostTest, AutoPicksTheWindowWhereThereIsADisplay) {
  EXPECT_STREQ(autoDisplay(), "sdl");
}

TEST_F(SdlHostTest, AFailedRunShowsItsReportInTheWindowUntilAKey) {
  const auto dir = test::freshFolder("korvel-sdl-report");
  const auto oldDir = std::filesystem::current_path();
  std::filesystem::current_path(dir);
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
  testing::internal::CaptureStderr();
  const int code = runSdlHost(options, &test::standInProgram);
  const std::string err = testing::internal::GetCapturedStderr();
  std::filesystem::current_path(oldDir);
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
