// The page tests' rig: the test machine, the screens and a synthetic font
// that the viewer draws with. The machine keeps the screen each time the
// program starts waiting for a key, so a test can see what the user saw
// before each keystroke.
#pragma once

#include <memory>

#include "font/font.h"
#include "font/text.h"
#include "pages/page_buffer.h"
#include "screen/screen.h"
#include "support/test_machine.h"
#include "ui/window.h"

namespace korvel::test {

// Glyphs of 8 x 8 with ink in their left four columns. Every character has
// its own pattern in rows 0 to 6 and a lit pixel at (0, 0); "_" and "g" also
// have ink in their bottom row, so their shadow reaches one row below the
// cell; the blank has no ink at all.
inline void buildRigFont(FontState& font) {
  clearFont(font);
  font.font.header.bytes = {0, 0, 0, 0, 0, 1, 8};
  for (int c = 1; c < 256; ++c) {
    GlyphEntry& g = font.font.glyphs[static_cast<std::size_t>(c)];
    g.present = true;
    g.advance = 5;
    g.bitmap.assign(8, 0);
    if (c == ' ') continue;
    for (int r = 0; r < 7; ++r)
      g.bitmap[static_cast<std::size_t>(r)] = static_cast<uint8_t>(((c * (r + 3)) >> 1) & 0x0F);
    g.bitmap[0] |= 0x01;
    if (c == '_' || c == 'g') g.bitmap[7] = 0x0F;
  }
}

// Everything showPage needs, with a background in bank 0 whose intensities
// stay below 40, so no window tint can produce the cursor colour 242.
struct Rig {
  Rig() {
    giveScreens(screen);
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x)
        (*screen.backgroundImage)[static_cast<std::size_t>(y * kScreenWidth + x)] =
            static_cast<uint8_t>((x * 7 + y * 3) % 40);
    platform.setVideoMode(kModeGraphics);
    platform.showScreen(*screen.backgroundImage);
    platform.clearRecord();
    buildRigFont(font);
  }

  TestMachine platform;
  ScreenState screen;
  FontState font;
  Ui ui{platform, screen, font};
  Gfx& gfx = ui.gfx;
};

}  // namespace korvel::test
