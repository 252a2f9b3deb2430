// The bitmap font: a 7-byte header and 256 glyphs, loaded from the font
// section of the resource file, and the renderer that draws a string in one
// colour into any buffer with the screen layout.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "screen/resource_layout.h"

namespace korvel {

struct FontHeader {
  std::array<uint8_t, resource::kFontHeaderBytes> bytes{};
  uint8_t bytesPerRow() const { return bytes[resource::kFontBytesPerRowAt]; }
  uint8_t glyphRows() const { return bytes[resource::kFontGlyphRowsAt]; }
  uint32_t glyphByteCount() const { return resource::glyphBitmapBytes(bytesPerRow(), glyphRows()); }
};

struct GlyphEntry {
  uint8_t advance = 0;
  bool present = false;  // false: empty entry, no bitmap
  std::vector<uint8_t> bitmap;
};

struct FontRecord {
  FontHeader header;
  std::array<GlyphEntry, 256> glyphs;
};

struct Pen {
  int16_t x = 0;
  int16_t y = 0;
  uint8_t colour = 0;
};

struct FontState {
  FontRecord font;
  Pen pen;
};

void clearGlyph(FontState& state, uint8_t code);
void clearFont(FontState& state);

// True when the section was read to the end of the file; false when the file
// does not exist (nothing changed) or the heap ran short (the glyphs read
// before stay usable). A read that comes up short is the run-time error.
bool loadFont(Platform& platform, FontState& state, std::string_view fileName, int32_t position);

// Draws one glyph box with its top-left corner at (x, y). Ink past column 319
// lands at the start of the next row, as the offsets run; ink that would fall
// outside the target's 64000 bytes is dropped.
void drawGlyph(int32_t x, int32_t y, uint8_t colour, uint16_t bytesPerRow, uint16_t rows,
               const uint8_t* bitmap, uint8_t* target);

void setPenPosition(FontState& state, int16_t x, int16_t y);
void setPenColour(FontState& state, uint8_t colour);
void drawStringAtPen(FontState& state, std::string_view text, uint8_t* target);
void drawString(FontState& state, int16_t x, int16_t y, std::string_view text, uint8_t colour,
                uint8_t* target);

}  // namespace korvel
