/*
 * Loads glyph bitmaps from a section of a file into a table indexed by character code, and draws
 * strings by setting the ink pixels in one colour. The header is read before the glyphs because
 * its row width and row count give the size of each bitmap; drawing uses the same two values. The
 * pen in FontState holds position and colour, and moves along as a string is drawn.
 */
#include "font/font.h"

#include "screen/screen.h"

namespace korvel {

namespace {

bool fileExists(Platform& platform, std::string_view name) {
  std::string found;
  return platform.findFirst(name, attr::kAnyFile, found);
}

// Only reserves room on the platform's heap; the bitmap bytes themselves live in the entry's
// vector.
bool allocateIfAvailable(Platform& platform, uint32_t size) {
  if (platform.maxAvail() < size) return false;
  return platform.allocate(size);
}

}  // namespace

void clearGlyph(FontState& state, uint8_t code) {
  GlyphEntry& entry = state.font.glyphs[code];
  entry.advance = 0;
  entry.present = false;
  entry.bitmap.clear();
}

void clearFont(FontState& state) {
  for (int code = 0; code <= 255; ++code) clearGlyph(state, static_cast<uint8_t>(code));
}

bool loadFont(Platform& platform, FontState& state, std::string_view fileName, int32_t position) {
  if (!fileExists(platform, fileName)) return false;
  clearFont(state);
  FileHandle file = -1;
  ioCheck(platform.fileOpen(fileName, OpenMode::Read, file));
  ioCheck(platform.fileSeek(file, static_cast<uint32_t>(position)));
  readExactly(platform, file, state.font.header.bytes.data(), resource::kFontHeaderBytes);
  const uint32_t count = state.font.header.glyphByteCount();
  bool ok = true;
  // Each record is a code byte, an advance byte and count bitmap bytes. No record count is stored,
  // so reading runs to the end of the file.
  for (;;) {
    bool atEnd = false;
    ioCheck(platform.fileAtEnd(file, atEnd));
    if (atEnd || !ok) break;
    uint8_t code = 0;
    readExactly(platform, file, &code, 1);
    if (!allocateIfAvailable(platform, count)) {
      ok = false;
      // Returns to the loop's exit test, so the file is still closed below and this code's entry
      // stays untouched.
      continue;
    }
    GlyphEntry& entry = state.font.glyphs[code];
    // A code that comes again replaces the earlier record; its old bitmap
    // goes back to the heap.
    if (entry.present) platform.release(count);
    readExactly(platform, file, &entry.advance, 1);
    entry.bitmap.assign(count, 0);
    if (count > 0) readExactly(platform, file, entry.bitmap.data(), count);
    entry.present = true;
  }
  ioCheck(platform.fileClose(file));
  return ok;
}

void drawGlyph(int32_t x, int32_t y, uint8_t colour, uint16_t bytesPerRow, uint16_t rows,
               const uint8_t* bitmap, uint8_t* target) {
  int32_t d = y * kScreenWidth + x;
  for (uint16_t r = 0; r < rows; ++r) {
    for (uint16_t b = 0; b < bytesPerRow; ++b) {
      const uint8_t bits = *bitmap++;
      // Bit 0 is the leftmost pixel. d moves on for blank and dropped pixels too, which keeps the
      // columns aligned.
      for (int i = 0; i < 8; ++i, ++d)
        if ((bits >> i) & 1)
          if (d >= 0 && d < kScreenBytes) target[d] = colour;
    }
    // Steps from the end of this box row to the start of the next: with one byte per row, d has
    // moved 8 and 312 more make a full 320.
    d += kScreenWidth - 8 * bytesPerRow;
  }
}

void setPenPosition(FontState& state, int16_t x, int16_t y) {
  state.pen.x = x;
  state.pen.y = y;
}

void setPenColour(FontState& state, uint8_t colour) {
  state.pen.colour = colour;
}

void drawStringAtPen(FontState& state, std::string_view text, uint8_t* target) {
  const FontHeader& header = state.font.header;
  for (char ch : text) {
    // The cast keeps codes above 127 from becoming negative indexes where char is signed.
    const GlyphEntry& glyph = state.font.glyphs[static_cast<uint8_t>(ch)];
    if (glyph.present && !glyph.bitmap.empty())
      drawGlyph(state.pen.x, state.pen.y, state.pen.colour, header.bytesPerRow(), header.glyphRows(),
                glyph.bitmap.data(), target);
    // The pen moves by the glyph's own advance, not its box width; an absent glyph has advance 0
    // and leaves it in place.
    state.pen.x = static_cast<int16_t>(state.pen.x + glyph.advance);
  }
}

void drawString(FontState& state, int16_t x, int16_t y, std::string_view text, uint8_t colour,
                uint8_t* target) {
  setPenPosition(state, x, y);
  setPenColour(state, colour);
  drawStringAtPen(state, text, target);
}

}  // namespace korvel
