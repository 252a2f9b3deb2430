#include "font/text.h"

namespace korvel {

namespace {

// Cell (col, row) to pixels while a window grid is in force. Column or row 0
// lies one cell left of or above the grid; the renderer drops whatever of it
// would fall outside the buffer.
void toPixels(const Gfx& gfx, uint16_t col, uint16_t row, int16_t& x, int16_t& y) {
  if (gfx.coordinates == TextCoordinates::Cells) {
    // With the origin at (10, 20), cell (3, 2) lands at pixel (20, 28). Column 0 gives origin.x -
    // 5, which may be negative.
    x = static_cast<int16_t>((int32_t{col} - 1) * 5 + gfx.origin.x);
    y = static_cast<int16_t>((int32_t{row} - 1) * 8 + gfx.origin.y);
  } else {
    x = static_cast<int16_t>(col);
    y = static_cast<int16_t>(row);
  }
}

void drawShadowedInto(Gfx& gfx, uint16_t col, uint16_t row, std::string_view text, uint8_t colour,
                      bool shadow, uint8_t* target) {
  // Text at the window's cells is the window's words; text at plain pixels
  // (the title, the map's labels and position) is reported by its drawer.
  if (gfx.coordinates == TextCoordinates::Cells) gfx.platform.screenWords().textDrawn(col, row, text);
  int16_t x = 0, y = 0;
  toPixels(gfx, col, row, x, y);
  if (shadow)
    drawString(gfx.font, static_cast<int16_t>(x + 1), static_cast<int16_t>(y + 1), text, kColourShadow,
               target);
  drawString(gfx.font, x, y, text, colour, target);
}

}  // namespace

void useCellGrid(Gfx& gfx, TextOrigin origin) {
  gfx.origin = origin;
  gfx.coordinates = TextCoordinates::Cells;
}

void usePixelCoordinates(Gfx& gfx) {
  gfx.coordinates = TextCoordinates::Pixels;
}

void drawCellText(Gfx& gfx, uint16_t col, uint16_t row, std::string_view text, uint8_t colour,
                  uint8_t shadow) {
  drawShadowedInto(gfx, col, row, text, colour, shadow != 0, gfx.video());
}

void drawCellTextShadowed(Gfx& gfx, uint16_t col, uint16_t row, std::string_view text) {
  drawCellText(gfx, col, row, text, kColourText, 1);
}

void drawCellTextFlat(Gfx& gfx, uint16_t col, uint16_t row, std::string_view text) {
  drawCellText(gfx, col, row, text, kColourText, 0);
}

void drawPixelText(Gfx& gfx, int16_t x, int16_t y, std::string_view text, uint8_t colour) {
  drawString(gfx.font, x, y, text, colour, gfx.video());
}

// Needs scratchScreen to be allocated already, which startGraphics does before any menu or page
// runs.
void drawCellTextToScratch(Gfx& gfx, uint16_t col, uint16_t row, std::string_view text) {
  drawShadowedInto(gfx, col, row, text, kColourText, true, gfx.screen.scratchScreen->data());
}

void drawScrollIndicators(Gfx& gfx, uint8_t moreBelow, uint8_t moreAbove) {
  const char below[1] = {static_cast<char>(kGlyphMoreBelow)};
  const char above[1] = {static_cast<char>(kGlyphMoreAbove)};
  const char fast[1] = {static_cast<char>(kGlyphFastRedraw)};
  drawPixelText(gfx, 299, 191, {below, 1}, moreBelow == 1 ? kColourText : kColourUnlit);
  drawPixelText(gfx, 305, 191, {above, 1}, moreAbove == 1 ? kColourText : kColourUnlit);
  drawPixelText(gfx, 314, 191, {fast, 1}, gfx.fastRedraw ? kColourFastLit : kColourUnlit);
  gfx.platform.screenWords().indicatorsShown(moreBelow == 1, moreAbove == 1, gfx.fastRedraw);
}

}  // namespace korvel
