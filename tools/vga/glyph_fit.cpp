/*
 * Measures glyphs one at a time against the 5 x 8 cell, keeping the largest extents and two counts
 * from which the finding is worded.
 */
#include "vga/glyph_fit.h"

#include <algorithm>

namespace korvel::vga {

void GlyphFit::add(uint8_t bytesPerRow, uint8_t glyphRows, uint8_t advance, std::span<const uint8_t> bitmap) {
  int width = advance;
  int height = 0;
  for (int y = 0; y < glyphRows; ++y)
    for (int b = 0; b < bytesPerRow; ++b) {
      const std::size_t at = static_cast<std::size_t>(y) * bytesPerRow + static_cast<std::size_t>(b);
      // Bytes past the bitmap's end count as blank, so a short bitmap is never read beyond its
      // size.
      if (at >= bitmap.size() || bitmap[at] == 0) continue;
      height = y + 1;
      // The search ends because the byte is not zero: 0x05 in column b = 1 gives highest 2 and
      // width 8 + 2 + 1 = 11.
      int highest = 7;
      while ((bitmap[at] >> highest & 1) == 0) --highest;  // bit 0 is the leftmost pixel
      width = std::max(width, 8 * b + highest + 1);
    }
  ++glyphs_;
  if (width > kCellWidth || height > kCellHeight) ++larger_;
  width_ = std::max(width_, width);
  height_ = std::max(height_, height);
}

std::string GlyphFit::finding() const {
  std::string text = "the font's glyphs are up to " + std::to_string(width_) + " x " +
                     std::to_string(height_) + " pixels (" + std::to_string(larger_) + " of " +
                     std::to_string(glyphs_) + " larger than the 5 x 8 cells the screens lay text out in); ";
  // Width and height may come from different glyphs, so both halves can apply without one glyph
  // exceeding both.
  const bool wide = width_ > kCellWidth, tall = height_ > kCellHeight;
  if (wide)
    text += "lines run on past the windows' edges and the form's typed characters land on their neighbours";
  if (wide && tall) text += ", and ";
  if (tall) text += "each line of text overlaps the one below";
  return text;
}

}  // namespace korvel::vga
