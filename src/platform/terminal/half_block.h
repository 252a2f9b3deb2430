// The screen as half-block characters: each terminal cell shows two
// pixels, the upper one as the foreground of "▀" and the lower one as its
// background (or the other way round with "▄", whichever needs fewer colour
// changes; one colour as a blank or "█"), so 320 columns and 100 rows show
// the screen exactly (in 24-bit colour; with fewer colours, the nearest of
// them). Only the cells that changed since the last frame are sent, the
// cursor moved forward along a row where it can.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/terminal/colour_depth.h"

namespace korvel {

class HalfBlockEncoder {
 public:
  static constexpr int kColumns = 320;
  static constexpr int kRows = 100;

  // The picture's top left cell on the terminal, counted from 1.
  void setOrigin(int row, int column);
  // How the colours are sent (24-bit by default); forgets what is shown.
  void setDepth(ColourDepth depth);
  // Forget what the terminal shows: the next frame is sent whole.
  void invalidate();
  // Appends to `out` what turns the last frame into this one; `rgb` holds
  // 320 x 200 pixels as 0xRRGGBB. Leaves the terminal's colours set.
  void encode(const uint32_t* rgb, std::string& out);
  // The same, looking only at the cell rows marked in `rows`: the others
  // are known not to have changed.
  void encode(const uint32_t* rgb, std::string& out, const std::bitset<kRows>& rows);

 private:
  // Sets the foreground (unless fgCode < 0) and background, in one sequence
  // when both change.
  void setColours(std::string& out, int64_t& fg, int64_t& bg, int64_t fgCode, int64_t bgCode, uint32_t fgRgb,
                  uint32_t bgRgb) const;

  int originRow_ = 1;
  int originColumn_ = 1;
  ColourDepth depth_ = ColourDepth::TrueColour;
  std::vector<uint64_t> shown_;  // per cell: upper << 32 | lower; ~0 unknown
};

}  // namespace korvel
