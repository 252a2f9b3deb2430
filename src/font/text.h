// Text at window cells or plain pixels, with the one-pixel drop shadow, on
// screen or off screen, and the three status indicators.
#pragma once

#include <cstdint>
#include <string_view>

#include "font/font.h"
#include "platform/platform.h"
#include "screen/resource_layout.h"
#include "screen/screen.h"

namespace korvel {

// Pixel position of cell (1, 1) of the open window's grid of 5 x 8-pixel
// cells.
struct TextOrigin {
  uint16_t x = 0;
  uint16_t y = 0;
};

// How the cell operations read their col and row: as plain pixel
// coordinates, or as cells of the grid that starts at the origin.
enum class TextCoordinates : uint8_t { Pixels, Cells };

// What every drawing screen works with: the host, the screens and palette,
// the font, the text grid of the open window and the redraw toggle.
struct Gfx {
  Gfx(Platform& p, ScreenState& s, FontState& f) : platform(p), screen(s), font(f) {}

  Platform& platform;
  ScreenState& screen;
  FontState& font;
  // Set by the window code: the open window's grid (kept while the cell
  // operations take plain pixels, for the window's own drawing) ...
  TextOrigin origin;
  bool fastRedraw = false;
  // ... and whether the cell operations use it. Plain pixels until the
  // first window opens.
  TextCoordinates coordinates = TextCoordinates::Pixels;

  uint8_t* video() { return platform.videoMemory(); }
};

// Cell operations from now on at cells of the grid with cell (1, 1) at origin.
void useCellGrid(Gfx& gfx, TextOrigin origin);
// Cell operations from now on at plain pixels; the grid's origin is kept.
void usePixelCoordinates(Gfx& gfx);

inline constexpr uint8_t kColourShadow = 0;
inline constexpr uint8_t kColourText = 63;
inline constexpr uint8_t kColourUnlit = 10;
inline constexpr uint8_t kColourFastLit = 43;

using resource::kGlyphFastRedraw;
using resource::kGlyphMoreAbove;
using resource::kGlyphMoreBelow;

void drawCellText(Gfx& gfx, uint16_t col, uint16_t row, std::string_view text, uint8_t colour,
                  uint8_t shadow);
void drawCellTextShadowed(Gfx& gfx, uint16_t col, uint16_t row, std::string_view text);
void drawCellTextFlat(Gfx& gfx, uint16_t col, uint16_t row, std::string_view text);
void drawPixelText(Gfx& gfx, int16_t x, int16_t y, std::string_view text, uint8_t colour);
void drawCellTextToScratch(Gfx& gfx, uint16_t col, uint16_t row, std::string_view text);
void drawScrollIndicators(Gfx& gfx, uint8_t moreBelow, uint8_t moreAbove);

}  // namespace korvel
