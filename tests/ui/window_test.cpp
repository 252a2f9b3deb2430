/*
 * Checks window geometry as plain numbers, then opening and closing by their effect on video
 * memory. The fixture puts the same known picture in the background buffer and in video memory, so
 * a tinted pixel must equal its background value with bank bits added, and a restored one the
 * value itself. Elapsed delays stand in for the animation's steps.
 */
#include "ui/window.h"

#include <gtest/gtest.h>

#include "support/test_machine.h"

namespace korvel {
namespace {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.setVideoMode(kModeGraphics);
    // A bank-0 background: every pixel's intensity from its position.
    test::giveScreens(screen);
    // Values stay below 64, leaving the two top bits free for the tint. The row term matters: 320
    // * 7 is a multiple of 64, so without it each row would look the same and a vertical shift
    // would go unnoticed.
    for (int i = 0; i < kScreenBytes; ++i)
      (*screen.backgroundImage)[i] = static_cast<uint8_t>((i * 7 + i / 320) % 64);
    std::copy(screen.backgroundImage->begin(), screen.backgroundImage->end(), machine.videoMemory());
    clearFont(font);
  }
  uint8_t video(int x, int y) { return machine.videoMemory()[y * 320 + x]; }
  uint8_t back(int x, int y) { return (*screen.backgroundImage)[y * 320 + x]; }

  // The order matters: ui is built from the three members above it, and gfx and frame refer into
  // ui.
  test::TestMachine machine;
  ScreenState screen;
  FontState font;
  Ui ui{machine, screen, font};
  Gfx& gfx = ui.gfx;
  WindowFrame& frame = ui.frame;
};

TEST_F(WindowTest, GeometryFollowsRowsColumnsAndTitle) {
  struct Case {
    uint8_t rows, columns;
    const char* title;
    WindowFrame expected;
  };
  const Case cases[] = {
      {21, 40, "North America", {53, 16, 272, 189, 63, 6, 141, 179}},
      {21, 41, "North America", {50, 16, 275, 189, 60, 6, 138, 179}},
      {22, 1, "", {150, 12, 175, 193, 160, 2, 160, 183}},
      // A title of 40 characters: the tab reaches past a narrow body.
      {3, 10, "0123456789012345678901234567890123456789", {128, 88, 197, 117, 138, 78, 378, 107}},
  };
  for (const Case& c : cases) {
    const WindowFrame f = windowGeometry(c.rows, c.columns, c.title);
    const WindowFrame& e = c.expected;
    EXPECT_EQ(f.bodyLeft, e.bodyLeft) << c.title;
    EXPECT_EQ(f.bodyTop, e.bodyTop);
    EXPECT_EQ(f.bodyRight, e.bodyRight);
    EXPECT_EQ(f.bodyBottom, e.bodyBottom);
    EXPECT_EQ(f.tabLeft, e.tabLeft);
    EXPECT_EQ(f.tabTop, e.tabTop);
    EXPECT_EQ(f.tabRight, e.tabRight);
    EXPECT_EQ(f.tabBottom, e.tabBottom);
  }
}

TEST_F(WindowTest, OversizedRequestsAreHeldOnScreen) {
  const WindowFrame f = windowGeometry(200, 250, std::string(90, 'x'));
  EXPECT_GE(f.tabTop, 0);
  EXPECT_GE(f.bodyLeft, 8);
  EXPECT_LE(f.bodyRight, 317);
  EXPECT_LE(f.bodyBottom, 199);
  // The tab starts 10 pixels inside the body and takes 6 pixels a character, so 250 means that the
  // title is held at 40 characters: 10 + 40 * 6.
  EXPECT_EQ(f.tabRight - f.bodyLeft, 250);
}

TEST_F(WindowTest, OpenTintsBandsSavesTheScreenAndSetsTheGrid) {
  openWindow(ui, 21, 40, "North America");
  EXPECT_EQ(gfx.origin.x, 65);
  EXPECT_EQ(gfx.origin.y, 18);
  // Tab above the body: bank 1. Stripe in the body: bank 3. Body: bank 2.
  EXPECT_EQ(video(100, 8), back(100, 8) | 0x40);
  // Tab (x 63 to 141, y 6 to 179) and body (y 16 to 189) overlap here, and their bits combine:
  // 0x40 | 0x80 is 0xC0.
  EXPECT_EQ(video(100, 100), back(100, 100) | 0xC0);
  EXPECT_EQ(video(200, 100), back(200, 100) | 0x80);
  EXPECT_EQ(video(100, 185), back(100, 185) | 0x80);  // below the stripe
  EXPECT_EQ(video(200, 189), back(200, 189));         // just below the body
  EXPECT_EQ(video(52, 100), back(52, 100));
  EXPECT_EQ(video(273, 100), back(273, 100));
  EXPECT_TRUE(
      std::equal(machine.videoMemory(), machine.videoMemory() + kScreenBytes, screen.workScreen->begin()));
  // The terms use the tab's top, the body's top and the tab's bottom: 193 + 183 + 20, or 396 ms.
  EXPECT_EQ(machine.delayTotal(), (199u - 6) + (199u - 16) + (199u - 179));
}

TEST_F(WindowTest, CloseRestoresTheBodyAndEndsAtTheTop) {
  openWindow(ui, 21, 40, "North America");
  // Drops the delays of the opening, so that the total below is the closing's alone.
  machine.clearRecord();
  closeWindow(ui);
  EXPECT_EQ(frame.bodyTop, 0);
  EXPECT_EQ(frame.bodyBottom, 0);
  EXPECT_EQ(frame.tabTop, -1);
  EXPECT_EQ(frame.tabBottom, -1);
  EXPECT_EQ(machine.delayTotal(), 189u * 3);
  for (int y = 0; y < 200; ++y)
    for (int x = 53; x <= 272; ++x) ASSERT_EQ(video(x, y), back(x, y)) << x << "," << y;
  // The origin stays for the caller.
  EXPECT_EQ(gfx.origin.x, 65);
}

}  // namespace
}  // namespace korvel
