#include "font/text.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_machine.h"

namespace korvel {
namespace {

class TextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    machine.setVideoMode(kModeGraphics);
    std::fill_n(machine.videoMemory(), kScreenBytes, 30);
    screen.scratchScreen = std::make_unique<ScreenBuffer>();
    screen.scratchScreen->fill(30);
    clearFont(font);
    font.font.header.bytes[5] = 1;
    font.font.header.bytes[6] = 2;
    // 'd' a diagonal: ink at (0, 0) and (1, 1), so the shadow of the first
    // pixel falls on the second one.
    font.font.glyphs['d'] = GlyphEntry{5, true, {0x01, 0x02}};
    for (uint8_t code : {kGlyphMoreBelow, kGlyphMoreAbove, kGlyphFastRedraw})
      font.font.glyphs[code] = GlyphEntry{5, true, {0x01, 0x00}};
  }
  uint8_t at(int x, int y) { return machine.videoMemory()[y * 320 + x]; }

  test::TestMachine machine;
  ScreenState screen;
  FontState font;
  Gfx gfx{machine, screen, font};
};

TEST_F(TextTest, CellsCountFromTheOriginInFivesAndEights) {
  useCellGrid(gfx, {62, 42});
  drawCellTextShadowed(gfx, 1, 1, "d");
  EXPECT_EQ(at(62, 42), 63);
  EXPECT_EQ(at(63, 43), 63);  // text over its own shadow
  EXPECT_EQ(at(64, 44), 0);   // shadow of the second pixel
  drawCellTextFlat(gfx, 11, 3, "d");
  EXPECT_EQ(at(112, 58), 63);
  EXPECT_EQ(at(114, 60), 30);  // no shadow
}

TEST_F(TextTest, PlainPixelsIgnoreTheGridsOrigin) {
  // Before any window: plain pixels.
  drawCellText(gfx, 10, 10, "d", 77, 0);
  EXPECT_EQ(at(10, 10), 77);
  // A window's grid, then plain pixels again: the origin stays, unused.
  useCellGrid(gfx, {62, 40});
  usePixelCoordinates(gfx);
  drawCellText(gfx, 20, 30, "d", 78, 0);
  EXPECT_EQ(at(20, 30), 78);
  EXPECT_EQ(gfx.origin.x, 62);
  EXPECT_EQ(gfx.origin.y, 40);
}

TEST_F(TextTest, ScratchDrawingLeavesTheScreenAlone) {
  useCellGrid(gfx, {62, 42});
  drawCellTextToScratch(gfx, 1, 1, "d");
  EXPECT_TRUE(std::all_of(machine.videoMemory(), machine.videoMemory() + kScreenBytes,
                          [](uint8_t p) { return p == 30; }));
  EXPECT_EQ((*screen.scratchScreen)[42 * 320 + 62], 63);
  EXPECT_EQ((*screen.scratchScreen)[44 * 320 + 64], 0);
}

TEST_F(TextTest, OnlyExactlyOneLightsAnIndicator) {
  struct Case {
    uint8_t below, above;
    bool fast;
    uint8_t expectBelow, expectAbove, expectFast;
  };
  const Case cases[] = {{1, 0, false, 63, 10, 10},
                        {0, 1, true, 10, 63, 43},
                        {2, 0, false, 10, 10, 10},
                        {1, 1, true, 63, 63, 43}};
  for (const Case& c : cases) {
    gfx.fastRedraw = c.fast;
    drawScrollIndicators(gfx, c.below, c.above);
    EXPECT_EQ(at(299, 191), c.expectBelow);
    EXPECT_EQ(at(305, 191), c.expectAbove);
    EXPECT_EQ(at(314, 191), c.expectFast);
  }
}

TEST_F(TextTest, CellZeroInAGridNeverWritesOutsideTheScreen) {
  useCellGrid(gfx, {1, 1});
  drawCellTextShadowed(gfx, 0, 0, "dddd");
  // Cell (0, 0) lies above the screen's first row: nothing of it is drawn.
  EXPECT_TRUE(std::all_of(machine.videoMemory(), machine.videoMemory() + kScreenBytes,
                          [](uint8_t p) { return p == 30; }));
}

}  // namespace
}  // namespace korvel
