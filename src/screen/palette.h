// The 256 colours: the palette table, its four banks and the colour schemes.
#pragma once

#include <array>
#include <cstdint>

#include "platform/platform.h"

namespace korvel {

struct Rgb {
  uint8_t red = 0, green = 0, blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A pixel value is bank * 64 + intensity: bank 0 the fixed grey ramp, banks
// 1 to 3 tinted by the colour scheme.
using ColourBank = uint8_t;

struct PaletteTable {
  std::array<Rgb, 256> entries{};
};

inline constexpr int kDefaultScheme = 5;

// Writes one colour register, unmasked (the register keeps six bits).
void setPaletteEntry(Platform& platform, uint8_t index, uint8_t red, uint8_t green, uint8_t blue);
// All 256 registers black, in ascending order.
void blackenPalette(Platform& platform);
// Grey ramp in 0..63, scheme 5 in 64..255; writes no register.
void buildDefaultPalette(PaletteTable& table);
// Rewrites entries 64..255 by scheme 1..9; other numbers change nothing.
void applyColourScheme(PaletteTable& table, int number);
// Loads entries 64..255 of the table into the registers, in ascending order.
void loadWindowBanks(Platform& platform, const PaletteTable& table);
// Value 1 sets the bit, any other value clears it.
void setPixelBit(uint8_t bit, uint8_t value, uint8_t& pixel);

}  // namespace korvel
