// The palette a VGA adapter loads when it enters mode 0x13, built from its
// structure instead of being kept as a table of 768 numbers:
//   0..15    the 16 EGA colours (levels 0, 21, 42, 63; colour 6 is brown)
//   16..31   16 greys from black to white
//   32..247  nine blocks of 24 hues: three intensities (63, 28, 16), each in
//            three saturations; a hue walks blue, magenta, red, yellow, green,
//            cyan and back, in five steps between the block's low and high level
//   248..255 black
#include <array>
#include <cstdint>

#include "platform/machine.h"

namespace korvel {

namespace {

// The five levels of one block: low + (high - low) * k / 4, halves rounded down.
std::array<uint8_t, 5> blockLevels(int high, int low) {
  std::array<uint8_t, 5> levels{};
  for (int k = 0; k < 5; ++k) levels[k] = static_cast<uint8_t>(low + ((high - low) * k + 1) / 4);
  return levels;
}

}  // namespace

std::array<uint8_t, 768> defaultVgaPalette() {
  std::array<uint8_t, 768> pal{};
  auto set = [&pal](int index, int r, int g, int b) {
    pal[index * 3 + 0] = static_cast<uint8_t>(r);
    pal[index * 3 + 1] = static_cast<uint8_t>(g);
    pal[index * 3 + 2] = static_cast<uint8_t>(b);
  };

  for (int c = 0; c < 16; ++c) {
    const int bright = (c & 8) ? 21 : 0;
    const int r = ((c & 4) ? 42 : 0) + bright;
    int g = ((c & 2) ? 42 : 0) + bright;
    const int b = ((c & 1) ? 42 : 0) + bright;
    if (c == 6) g = 21;  // brown, not dark yellow
    set(c, r, g, b);
  }

  // The grey ramp is not linear; it steps closer together at the dark end.
  static constexpr uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) set(16 + i, kGreys[i], kGreys[i], kGreys[i]);

  int index = 32;
  for (int high : {63, 28, 16}) {
    // Saturations: full (low level 0), half, and pale (low at five sevenths).
    for (int low : {0, high / 2, high * 5 / 7}) {
      const auto v = blockLevels(high, low);
      for (int hue = 0; hue < 24; ++hue) {
        const int segment = hue / 4;  // six segments of four steps
        const int step = hue % 4;
        int r = 0, g = 0, b = 0;
        switch (segment) {
          case 0:
            r = v[step], g = v[0], b = v[4];
            break;  // blue -> magenta
          case 1:
            r = v[4], g = v[0], b = v[4 - step];
            break;  // magenta -> red
          case 2:
            r = v[4], g = v[step], b = v[0];
            break;  // red -> yellow
          case 3:
            r = v[4 - step], g = v[4], b = v[0];
            break;  // yellow -> green
          case 4:
            r = v[0], g = v[4], b = v[step];
            break;  // green -> cyan
          default:
            r = v[0], g = v[4 - step], b = v[4];
            break;  // cyan -> blue
        }
        set(index++, r, g, b);
      }
    }
  }
  // 248..255 stay black.
  return pal;
}

}  // namespace korvel
