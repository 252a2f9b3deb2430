// The screen as sixel pictures, by damage. The picture is video memory
// scaled to the layout's pixels (each terminal pixel shows the nearest
// screen pixel); a frame sends one small sixel image for each rectangle of
// cells that looks different, placed at its cell, with the VGA's colour
// registers as the image's own (no quantisation: the register numbers are
// the bytes of video memory). Within an image only the pixels that changed
// are set; the others are left transparent (P2 = 1), as the terminal
// already shows them. A palette change re-sends only the pixels of the
// changed registers, in the cells holding them. For a terminal that paints
// an image's unset pixels, to the end of its last six-pixel band, in colour
// 0 (konsole) the images are `opaque`: whole bands, every pixel set. For a
// terminal that keeps a sixel picture by cells, a new image taking over
// every cell it touches (mlterm), the images are opaque and whole cells
// (`wholeBands` off): none reaches into a cell it does not fill.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/terminal/picture_damage.h"
#include "platform/terminal/picture_layout.h"

namespace korvel {

class SixelPicture {
 public:
  explicit SixelPicture(const PictureLayout& layout, bool opaque = false, bool wholeBands = true);

  void invalidate() { shown_.invalidate(); }
  // Appends what turns the shown picture into video memory; false when
  // nothing changed.
  bool encode(const uint8_t* video, const uint8_t* registers, std::string& out);
  const PictureLayout& layout() const { return layout_; }

  // A sixel colour level (percent) for a six-bit register level.
  static int percent(uint8_t six) { return ((six & 63) * 100 + 31) / 63; }

 private:
  void image(const uint8_t* video, const uint8_t* registers, int x0, int y0, int x1, int y1,
             std::string& out);

  // Changed cells this far apart go into one image: the transparent gap
  // costs less than another image's header and colour definitions.
  static constexpr int kBridgeCells = 12;

  PictureLayout layout_;
  bool opaque_;
  bool wholeBands_;
  std::vector<int> sourceColumn_;  // per terminal pixel column
  std::vector<int> sourceRow_;
  std::vector<int> cellLeft_;  // per screen column: the first and last cell showing it
  std::vector<int> cellRight_;
  std::vector<int> cellTop_;
  std::vector<int> cellBottom_;
  ShownPicture shown_;
  std::vector<uint8_t> changed_;
  std::vector<uint8_t> cells_;
  // Per band: the sixels of each colour in use.
  std::vector<std::vector<uint8_t>> bits_;
  std::vector<int> slotOf_;
};

}  // namespace korvel
