// Whether a font's glyphs fit the cells of 5 x 8 pixels in which every
// screen lays out its text: what `build` warns of and `check` reports.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace korvel::vga {

inline constexpr int kCellWidth = 5;
inline constexpr int kCellHeight = 8;

class GlyphFit {
 public:
  // One glyph of a box of 8 * bytesPerRow by glyphRows pixels. Its width
  // is the pen's step or its ink's right edge, whichever lies further; its
  // height reaches down to its lowest ink.
  void add(uint8_t bytesPerRow, uint8_t glyphRows, uint8_t advance, std::span<const uint8_t> bitmap);

  bool fits() const { return larger_ == 0; }
  int width() const { return width_; }
  int height() const { return height_; }

  // "the font's glyphs are up to 6 x 13 pixels (250 of 256 larger than the
  // 5 x 8 cells the screens lay text out in); ..." with what that does.
  std::string finding() const;

 private:
  int width_ = 0;
  int height_ = 0;
  int glyphs_ = 0;
  int larger_ = 0;
};

}  // namespace korvel::vga
