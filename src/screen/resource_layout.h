// The resource file KORVEL.VGA: the container of three sections at fixed
// byte positions, the layout of the map section and of the font section, and
// the glyph codes the program draws by number. This header is the one place
// that knows them; the program's loaders and the korvel-vga tool both read
// it from here.
#pragma once

#include <cstdint>

namespace korvel::resource {

// --- The container ------------------------------------------------------------
inline constexpr const char* kFileName = "KORVEL.VGA";
inline constexpr uint32_t kBackgroundOffset = 7;  // bytes 0..6 are never read
inline constexpr uint32_t kBackgroundBytes = 64000;
inline constexpr uint32_t kMapOffset = 64007;
inline constexpr uint32_t kFontOffset = 100391;                         // 0x18827, to the end of the file
inline constexpr uint32_t kMapSectionLimit = kFontOffset - kMapOffset;  // 36384

// --- The map section ------------------------------------------------------------
// Width and height (unsigned 16-bit, little-endian), then width x height
// values, one byte a pixel, row by row from the top.
inline constexpr uint32_t kMapHeaderBytes = 4;
// The largest map the screen can place: mapLeft and mapTop keep it on the
// screen up to these.
inline constexpr uint16_t kMapMaxWidth = 317;
inline constexpr uint16_t kMapMaxHeight = 194;
// The program's buffer for the values holds the indices 0 to 50,000.
inline constexpr uint32_t kMapPixelsSize = 50001;
// A value is read as 63 when it is greater; 1 is transparent.
inline constexpr uint8_t kMapDarkest = 63;
inline constexpr uint8_t kMapTransparent = 1;

struct MapSize {
  uint16_t width = 0;
  uint16_t height = 0;
};

constexpr MapSize readMapHeader(const uint8_t* bytes) {
  return MapSize{static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)),
                 static_cast<uint16_t>(bytes[2] | (bytes[3] << 8))};
}

constexpr void writeMapHeader(MapSize size, uint8_t* bytes) {
  bytes[0] = static_cast<uint8_t>(size.width & 0xFF);
  bytes[1] = static_cast<uint8_t>(size.width >> 8);
  bytes[2] = static_cast<uint8_t>(size.height & 0xFF);
  bytes[3] = static_cast<uint8_t>(size.height >> 8);
}

// The byte just after the map's values.
constexpr uint64_t mapSectionEnd(MapSize size) {
  return uint64_t{kMapOffset} + kMapHeaderBytes + uint64_t{size.width} * size.height;
}

// A map of this size fits the screen, the program's buffer and the section
// (it ends at or before the font section).
constexpr bool mapSizeUsable(uint16_t width, uint16_t height) {
  if (width == 0 || height == 0 || width > kMapMaxWidth || height > kMapMaxHeight) return false;
  const uint32_t values = uint32_t{width} * height;
  return values <= kMapPixelsSize && kMapHeaderBytes + values <= kMapSectionLimit;
}

// --- The font section -------------------------------------------------------------
// A 7-byte header (bytes 0..4 kept, not interpreted; 5 bytesPerRow; 6
// glyphRows), then glyph records to the end of the file: code, advance and
// bytesPerRow x glyphRows bitmap bytes, rows from the top, bit 0 the
// leftmost pixel of its byte.
inline constexpr uint32_t kFontHeaderBytes = 7;
inline constexpr uint32_t kFontBytesPerRowAt = 5;
inline constexpr uint32_t kFontGlyphRowsAt = 6;
inline constexpr uint32_t kGlyphRecordHeadBytes = 2;  // code, advance

constexpr uint32_t glyphBitmapBytes(uint8_t bytesPerRow, uint8_t glyphRows) {
  return uint32_t{bytesPerRow} * glyphRows;
}

constexpr uint32_t glyphRecordBytes(uint8_t bytesPerRow, uint8_t glyphRows) {
  return kGlyphRecordHeadBytes + glyphBitmapBytes(bytesPerRow, glyphRows);
}

// --- Glyphs the program draws by their code -----------------------------------
inline constexpr uint8_t kGlyphMoreBelow = 0xAB;   // scroll indicator
inline constexpr uint8_t kGlyphMoreAbove = 0xAE;   // scroll indicator
inline constexpr uint8_t kGlyphFastRedraw = 0xAF;  // fast-redraw indicator
inline constexpr uint8_t kGlyphArrowLine = 0xC4;   // the map's arrow: three of these ...
inline constexpr uint8_t kGlyphArrowHead = 0xAC;   // ... and its head
inline constexpr uint8_t kGlyphBlock = 0xDB;       // covers the map cursor's position text

}  // namespace korvel::resource
