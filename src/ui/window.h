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

// What the screens work with: the drawing state, and the one window. Only
// the window code writes the frame and the text grid: openWindow fills them,
// closeWindow counts the frame's rows away.
struct Ui {
  Ui(Platform& platform, ScreenState& screen, FontState& font) : gfx(platform, screen, font) {}

  Gfx gfx;
  WindowFrame frame;
};

inline constexpr int kWindowMaxRows = 22;
inline constexpr int kWindowMaxColumns = 58;
inline constexpr int kWindowMaxTitle = 40;

// Computes the frame for a grid of columns x rows cells and a title.
WindowFrame windowGeometry(uint8_t rows, uint8_t columns, std::string_view title);

// Opens the window: animates tab and body, draws the title, sets the text
// grid and saves the finished screen to workScreen.
void openWindow(Ui& ui, uint8_t rows, uint8_t columns, std::string_view title);
void closeWindow(Ui& ui);

}  // namespace korvel
