// The one centred window: opened by tinting the background upwards from the
// bottom of the screen, closed by sliding the tinted bands off the top while
// the picture comes back.
#pragma once

#include <cstdint>
#include <string_view>

#include "font/text.h"

namespace korvel {

struct WindowFrame {
  int32_t bodyLeft = 0, bodyTop = 0, bodyRight = 0, bodyBottom = 0;
  int32_t tabLeft = 0, tabTop = 0, tabRight = 0, tabBottom = 0;
};

inline constexpr int kWindowMaxRows = 22;
inline constexpr int kWindowMaxColumns = 58;
inline constexpr int kWindowMaxTitle = 40;

// Computes the frame for a grid of columns x rows cells and a title.
WindowFrame windowGeometry(uint8_t rows, uint8_t columns, std::string_view title);

// Opens the window: animates tab and body, draws the title, sets the text
// origin and saves the finished screen to workScreen.
void openWindow(Gfx& gfx, WindowFrame& frame, uint8_t rows, uint8_t columns, std::string_view title);
void closeWindow(Gfx& gfx, WindowFrame& frame);

// The pixel (x, y) of a screen-layout buffer; offsets run on past x = 319
// into the next row. A pixel outside the 64000 bytes reads 0 and takes no
// write.
uint8_t& pixelAt(uint8_t* buffer, int32_t x, int32_t y);

}  // namespace korvel
