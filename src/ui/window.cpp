/*
 * Opens and closes the window by switching tint bits in video memory: bit 6 marks the tab and bit
 * 7 the body, so the two can overlap and move independently. openWindow computes the frame,
 * animates both bands upwards and leaves the text grid set for its caller. closeWindow starts from
 * that same frame and uses it up as its moving state, so each close needs an open before it.
 */
#include "ui/window.h"

#include <algorithm>
#include <string>

#include "screen/palette.h"
#include "screen/screen.h"

namespace korvel {

namespace {

void setRowBits(uint8_t* video, int32_t y, int32_t left, int32_t right, uint8_t bit, uint8_t value) {
  for (int32_t x = left; x <= right; ++x)
    if (uint8_t* pixel = pixelAddress(video, x, y)) setPixelBit(bit, value, *pixel);
}

}  // namespace

WindowFrame windowGeometry(uint8_t rows, uint8_t columns, std::string_view title) {
  // Sizes beyond what fits the screen are held at the largest that does; a
  // title beyond the tab's 40 characters is cut by the caller (openWindow).
  const int32_t r = std::clamp<int32_t>(rows, 0, kWindowMaxRows);
  // The limits keep the frame on the screen: 58 columns end at x = 317, but 59 would reach 320; 23
  // rows would put tabTop at -2.
  const int32_t c = std::clamp<int32_t>(columns, 1, kWindowMaxColumns);
  const int32_t half = (c - 1) * 5 / 2;
  // At most 6 * 40 + 10 = 250, which still fits the 8-bit type.
  const auto titleWidth = static_cast<uint8_t>(6 * std::min<std::size_t>(title.size(), kWindowMaxTitle) + 10);
  // Right edges are inclusive, bottom edges are the first row past the band. For 7 rows and 30
  // columns, half is 72 and the body covers x 78 to 247, y 72 to 132, with bodyBottom at 133.
  WindowFrame f;
  f.bodyLeft = 150 - half;
  f.bodyTop = 100 - 4 * r;
  f.bodyRight = 175 + half;
  f.bodyBottom = 105 + 4 * r;
  f.tabLeft = f.bodyLeft + 10;
  f.tabTop = f.bodyTop - 10;
  f.tabRight = f.bodyLeft + titleWidth;
  f.tabBottom = f.bodyBottom - 10;
  return f;
}

void openWindow(Ui& ui, uint8_t rows, uint8_t columns, std::string_view title) {
  Gfx& gfx = ui.gfx;
  WindowFrame& frame = ui.frame;
  Platform& p = gfx.platform;
  uint8_t* video = gfx.video();
  const std::string_view shownTitle = title.substr(0, std::min<std::size_t>(title.size(), kWindowMaxTitle));
  frame = windowGeometry(rows, columns, shownTitle);

  // Tints the tab from its top right down to row 198; the surplus below tabBottom is removed by
  // the last loop.
  for (int32_t y = 198; y >= frame.tabTop; --y) {
    setRowBits(video, y, frame.tabLeft, frame.tabRight, 6, 1);
    p.delay(1);
  }

  // The title at plain pixels, above the body; then the body's grid.
  usePixelCoordinates(gfx);
  drawCellText(gfx, static_cast<uint16_t>(frame.bodyLeft + 12), static_cast<uint16_t>(frame.bodyTop - 8),
               shownTitle, 117, 1);
  useCellGrid(
      gfx, TextOrigin{static_cast<uint16_t>(frame.bodyLeft + 12), static_cast<uint16_t>(frame.bodyTop + 2)});

  const int32_t height = frame.bodyBottom - frame.bodyTop;
  // Each step tints a row at the top and clears the one height rows below, so a band of fixed
  // height rises. With a height of 61, clearing starts at y = 137, and the last step clears
  // bodyBottom itself.
  for (int32_t y = 198; y >= frame.bodyTop; --y) {
    setRowBits(video, y, frame.bodyLeft, frame.bodyRight, 7, 1);
    if (y + height <= 198) setRowBits(video, y + height, frame.bodyLeft, frame.bodyRight, 7, 0);
    p.delay(1);
  }

  for (int32_t y = 198; y >= frame.tabBottom; --y) {
    setRowBits(video, y, frame.tabLeft, frame.tabRight, 6, 0);
    p.delay(1);
  }

  // Taken after the animation and before the caller's text, so the copy holds the window with only
  // its title.
  std::copy_n(video, kScreenBytes, gfx.screen.workScreen->data());

  WindowWords words;
  words.rows = rows;
  words.columns = columns;
  words.title = shownTitle;
  words.bodyLeft = static_cast<int16_t>(frame.bodyLeft);
  words.bodyTop = static_cast<int16_t>(frame.bodyTop);
  // Made exclusive here to match bodyBottom, which already is.
  words.bodyRight = static_cast<int16_t>(frame.bodyRight + 1);
  words.bodyBottom = static_cast<int16_t>(frame.bodyBottom);
  words.originX = gfx.origin.x;
  words.originY = gfx.origin.y;
  p.screenWords().windowOpened(words);
}

void closeWindow(Ui& ui) {
  Gfx& gfx = ui.gfx;
  Platform& p = gfx.platform;
  uint8_t* video = gfx.video();
  const uint8_t* background = gfx.screen.backgroundImage->data();
  drawScrollIndicators(gfx, 0, 0);
  p.screenWords().windowClosed();
  WindowFrame& f = ui.frame;
  // The tab climbs two rows a pass and the body one, at 3 ms a pass. The body's bottom arrives
  // last, so a bodyBottom of 133 takes 133 passes.
  do {
    for (int step = 0; step < 2; ++step) {
      --f.tabTop;
      --f.tabBottom;
      if (f.tabTop >= 0)
        setRowBits(video, f.tabTop, f.tabLeft, f.tabRight, 6, 1);
      else
        f.tabTop = -1;
      if (f.tabBottom >= 0)
        setRowBits(video, f.tabBottom, f.tabLeft, f.tabRight, 6, 0);
      else
        f.tabBottom = -1;
      p.delay(1);
    }
    // Held at 0 while the other edge catches up. Restoring must follow tinting: in the last pass
    // both edges are on row 0, and the background has to be what remains.
    f.bodyTop = std::max(f.bodyTop - 1, 0);
    f.bodyBottom = std::max(f.bodyBottom - 1, 0);
    setRowBits(video, f.bodyTop, f.bodyLeft, f.bodyRight, 7, 1);
    for (int32_t x = f.bodyLeft; x <= f.bodyRight; ++x)
      writePixel(video, x, f.bodyBottom, readPixel(background, x, f.bodyBottom));
    p.delay(1);
  } while (!(f.bodyBottom == 0 && f.bodyTop == 0 && f.tabBottom == -1 && f.tabTop == -1));
}

}  // namespace korvel
