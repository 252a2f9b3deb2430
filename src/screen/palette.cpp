#include "screen/palette.h"

#include <algorithm>

namespace korvel {

namespace {

// The lift of each channel (red, green, blue) of banks 1, 2 and 3. Schemes 8
// and 9 are this program's own: amber, rust and sand; ice, lavender and
// frost.
struct SchemeLifts {
  uint8_t lift[3][3];
};

constexpr SchemeLifts kSchemes[9] = {
    {{{10, 0, 0}, {0, 0, 10}, {10, 0, 10}}},    // 1 red, blue, magenta
    {{{20, 0, 0}, {10, 0, 0}, {15, 0, 0}}},     // 2 reds
    {{{0, 0, 20}, {0, 0, 10}, {0, 0, 15}}},     // 3 blues
    {{{0, 20, 0}, {0, 10, 0}, {0, 15, 0}}},     // 4 greens
    {{{0, 10, 0}, {0, 0, 10}, {0, 10, 10}}},    // 5 green, blue, cyan
    {{{10, 10, 0}, {10, 0, 0}, {5, 5, 0}}},     // 6 yellow, red, pale yellow
    {{{10, 10, 0}, {0, 0, 10}, {10, 10, 10}}},  // 7 yellow, blue, lifted grey
    {{{20, 10, 0}, {15, 5, 0}, {10, 10, 5}}},   // 8 amber, rust, sand
    {{{0, 10, 20}, {10, 5, 15}, {5, 15, 20}}},  // 9 ice, lavender, frost
};

uint8_t lifted(int k, int n) {
  return static_cast<uint8_t>(std::min(k + n, 63));
}

}  // namespace

void setPaletteEntry(Platform& platform, uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  platform.setColourRegister(index, red, green, blue);
}

void blackenPalette(Platform& platform) {
  for (int i = 0; i <= 255; ++i) setPaletteEntry(platform, static_cast<uint8_t>(i), 0, 0, 0);
}

void buildDefaultPalette(PaletteTable& table) {
  table.entries.fill(Rgb{});
  for (int k = 0; k < 64; ++k) {
    auto v = static_cast<uint8_t>(k);
    table.entries[k] = Rgb{v, v, v};
  }
  applyColourScheme(table, kDefaultScheme);
}

void applyColourScheme(PaletteTable& table, int number) {
  if (number < 1 || number > 9) return;
  const SchemeLifts& scheme = kSchemes[number - 1];
  for (int bank = 1; bank <= 3; ++bank) {
    const uint8_t* lift = scheme.lift[bank - 1];
    for (int k = 0; k < 64; ++k)
      table.entries[bank * 64 + k] = Rgb{lifted(k, lift[0]), lifted(k, lift[1]), lifted(k, lift[2])};
  }
}

void loadWindowBanks(Platform& platform, const PaletteTable& table) {
  for (int i = 64; i <= 255; ++i) {
    const Rgb& c = table.entries[i];
    setPaletteEntry(platform, static_cast<uint8_t>(i), c.red, c.green, c.blue);
  }
}

void setPixelBit(uint8_t bit, uint8_t value, uint8_t& pixel) {
  const auto mask = static_cast<uint8_t>(1u << (bit & 7));
  if (value == 1)
    pixel = static_cast<uint8_t>(pixel | mask);
  else
    pixel = static_cast<uint8_t>(pixel & ~mask);
}

}  // namespace korvel
