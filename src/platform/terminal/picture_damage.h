// Where a picture shown on the terminal differs from video memory: the
// screen's own copy of what was sent, compared pixel by pixel through the
// colour registers, and the changed parts gathered into rectangles of a
// grid (the terminal's cells for sixel, tiles for kitty).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace korvel {

struct GridRect {
  int left = 0;
  int top = 0;
  int right = 0;  // exclusive
  int bottom = 0;
  bool operator==(const GridRect&) const = default;
};

// Marked grid cells (width x height, row by row) as rectangles: runs along
// each row (bridging up to `bridge` unmarked cells), runs of equal extent in
// neighbouring rows joined.
std::vector<GridRect> gatherRects(const std::vector<uint8_t>& marked, int width, int height, int bridge = 1);

class ShownPicture {
 public:
  // Nothing is known to be shown: everything differs.
  void invalidate() { valid_ = false; }
  bool valid() const { return valid_; }
  // Compares video memory and registers with what was sent; fills
  // `changed` with one byte per pixel (1: looks different, or might).
  // False when nothing differs.
  bool compare(const uint8_t* video, const uint8_t* registers, std::vector<uint8_t>& changed) const;
  void shown(const uint8_t* video, const uint8_t* registers);

 private:
  bool valid_ = false;
  std::array<uint8_t, kScreenBytes> video_{};
  std::array<uint8_t, 768> registers_{};
};

}  // namespace korvel
