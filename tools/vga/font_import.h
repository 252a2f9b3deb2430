// Turns a bitmap font (BDF, PCF, PCF.gz: whatever FreeType reads as a bitmap
// strike) into the program's font: one glyph per code of page 437, drawn in a
// fixed box of 8 * bytesPerRow by glyphRows pixels.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvel::vga {

struct GlyphRecord {
  uint8_t code = 0;
  uint8_t advance = 0;
  std::vector<uint8_t> bitmap;  // bytesPerRow * glyphRows bytes, bit 0 the leftmost pixel
};

struct ImportedFont {
  uint8_t bytesPerRow = 1;
  uint8_t glyphRows = 8;
  std::vector<GlyphRecord> glyphs;  // ascending codes
  std::vector<uint8_t> missing;     // codes the font has no character for; they stay empty
};

// Reads the font and builds the 256 codes. The codes 0xAB, 0xAC, 0xAE and 0xAF
// get the toolkit's own shapes: the program uses them as the more-below
// indicator, the arrowhead of the map's arrow, the more-above indicator and
// the fast-redraw indicator. A glyph whose ink leaves the box is an error.
ImportedFont importFont(const std::string& path);

// The font section: a 7-byte header ("KVFNT", bytesPerRow, glyphRows), then
// the records (code, advance, bitmap), with nothing after the last one.
std::vector<uint8_t> fontSection(const ImportedFont& font);

// The toolkit's own indicator shapes, drawn for a box of the given size.
GlyphRecord indicatorGlyph(uint8_t code, uint8_t bytesPerRow, uint8_t glyphRows, uint8_t cellWidth,
                           int arrowRow);

}  // namespace korvel::vga
