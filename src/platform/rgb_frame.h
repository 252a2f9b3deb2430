// The screen as a host shows it: every pixel through its colour register,
// the registers' six-bit levels spread over 0..255.
#pragma once

#include <array>
#include <cstdint>

#include "platform/platform.h"

namespace korvel {

// A six-bit level as an eight-bit one, rounded: 0 -> 0, 63 -> 255.
constexpr uint8_t level8(uint8_t six) {
  return static_cast<uint8_t>(((six & 63) * 255 + 31) / 63);
}

// The 256 registers as 0xRRGGBB.
std::array<uint32_t, 256> registerColours(const uint8_t* registers);

// 64000 pixels as 0xRRGGBB each.
void frameToRgb(const uint8_t* video, const uint8_t* registers, uint32_t* out);

}  // namespace korvel
