/*
 * Reduces a 24-bit colour to what the terminal can show and writes it as an SGR sequence. Each
 * reduction takes the candidate with the smallest squared RGB distance, or the nearest level per
 * channel for the cube. colourCode() and appendSgrColour() use the same searches, so a caller can
 * compare codes first and send a sequence only on a change.
 */
#include "platform/terminal/colour_depth.h"

#include <algorithm>
#include <cstdlib>

#include "platform/text_screen.h"

namespace korvel {
namespace {

constexpr int kCubeLevels[6] = {0, 95, 135, 175, 215, 255};

int channel(uint32_t rgb, int shift) {
  return static_cast<int>((rgb >> shift) & 0xFF);
}

int distance(uint32_t a, uint32_t b) {
  const int dr = channel(a, 16) - channel(b, 16);
  const int dg = channel(a, 8) - channel(b, 8);
  const int db = channel(a, 0) - channel(b, 0);
  return dr * dr + dg * dg + db * db;
}

// The strict comparison gives a tie to the lower level: 115 is 20 from both 95 and 135 and becomes
// 95.
int nearestCubeLevel(int v) {
  int best = 0;
  for (int i = 1; i < 6; ++i)
    if (std::abs(kCubeLevels[i] - v) < std::abs(kCubeLevels[best] - v)) best = i;
  return best;
}

// The PC's colour numbers (blue is bit 0, red bit 2) in the terminal's
// order (red is bit 0, blue bit 2).
constexpr int kAnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

uint32_t xterm256Colour(int index) {
  index = std::clamp(index, 16, 255);
  if (index >= 232) {
    const auto g = static_cast<uint32_t>(8 + 10 * (index - 232));
    return (g << 16) | (g << 8) | g;
  }
  // Index 100 gives i = 84, so levels 2, 2 and 0, which is 0x878700.
  const int i = index - 16;
  return (static_cast<uint32_t>(kCubeLevels[i / 36]) << 16) |
         (static_cast<uint32_t>(kCubeLevels[(i / 6) % 6]) << 8) | static_cast<uint32_t>(kCubeLevels[i % 6]);
}

int xterm256Index(uint32_t rgb) {
  const int cube = 16 + 36 * nearestCubeLevel(channel(rgb, 16)) + 6 * nearestCubeLevel(channel(rgb, 8)) +
                   nearestCubeLevel(channel(rgb, 0));
  const int mean = (channel(rgb, 16) + channel(rgb, 8) + channel(rgb, 0)) / 3;
  // Subtracting 3 rather than 8 rounds to the nearest step of the ramp. For 0x808080 the mean 128
  // gives 244, an exact match, which beats cube entry 102 (0x878787).
  const int grey = 232 + std::clamp((mean - 3) / 10, 0, 23);
  return distance(rgb, xterm256Colour(grey)) < distance(rgb, xterm256Colour(cube)) ? grey : cube;
}

int pcTextColourIndex(uint32_t rgb) {
  int best = 0;
  for (int i = 1; i < 16; ++i)
    if (distance(rgb, textColour(i)) < distance(rgb, textColour(best))) best = i;
  return best;
}

int64_t colourCode(uint32_t rgb, ColourDepth depth) {
  switch (depth) {
    case ColourDepth::Palette256:
      return xterm256Index(rgb);
    case ColourDepth::Ansi16:
    case ColourDepth::Ansi16DarkBackgrounds:
      return pcTextColourIndex(rgb);
    case ColourDepth::None:
      return 0;
    case ColourDepth::TrueColour:
      break;
  }
  return rgb;
}

// Digits come out lowest first and are then written backwards; the do loop makes 0 give one digit.
void appendNumber(std::string& out, unsigned n) {
  char digits[12];
  int len = 0;
  do {
    digits[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (len > 0) out += digits[--len];
}

void appendSgrColour(std::string& out, bool background, uint32_t rgb, ColourDepth depth) {
  if (depth == ColourDepth::None) return;
  out += "\x1b[";
  switch (depth) {
    case ColourDepth::TrueColour:
      out += background ? "48;2;" : "38;2;";
      appendNumber(out, (rgb >> 16) & 0xFF);
      out += ';';
      appendNumber(out, (rgb >> 8) & 0xFF);
      out += ';';
      appendNumber(out, rgb & 0xFF);
      break;
    case ColourDepth::Palette256:
      out += background ? "48;5;" : "38;5;";
      appendNumber(out, static_cast<unsigned>(xterm256Index(rgb)));
      break;
    case ColourDepth::None:
      break;
    case ColourDepth::Ansi16:
    case ColourDepth::Ansi16DarkBackgrounds: {
      int pc = pcTextColourIndex(rgb);
      if (background && depth == ColourDepth::Ansi16DarkBackgrounds && pc >= 8) {
        // The nearest of the eight dark colours instead.
        pc = 0;
        // Searched again from rgb, as the closest dark colour need not be the dark partner of the
        // bright one.
        for (int i = 1; i < 8; ++i)
          if (distance(rgb, textColour(i)) < distance(rgb, textColour(pc))) pc = i;
      }
      // Bright colours have their own range: PC colour 12 is 90 + 1 = 91 as foreground and 101 as
      // background, while colour 1 is 34 and 44.
      const int base = (pc >= 8 ? 90 : 30) + (background ? 10 : 0);
      appendNumber(out, static_cast<unsigned>(base + kAnsiOrder[pc & 7]));
      break;
    }
  }
  out += 'm';
}

}  // namespace korvel
