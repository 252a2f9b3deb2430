/*
 * Turns indexed video memory into 0xRRGGBB pixels, converting the 256 registers once per frame so
 * that each pixel costs only a table lookup.
 */
#include "platform/rgb_frame.h"

namespace korvel {

std::array<uint32_t, 256> registerColours(const uint8_t* registers) {
  std::array<uint32_t, 256> colours{};
  for (int i = 0; i < 256; ++i) {
    const uint8_t* rgb = registers + i * 3;
    // Levels 63, 0, 32 give 0xFF0082.
    colours[i] = (uint32_t{level8(rgb[0])} << 16) | (uint32_t{level8(rgb[1])} << 8) | level8(rgb[2]);
  }
  return colours;
}

void frameToRgb(const uint8_t* video, const uint8_t* registers, uint32_t* out) {
  const auto colours = registerColours(registers);
  for (int i = 0; i < kScreenBytes; ++i) out[i] = colours[video[i]];
}

}  // namespace korvel
