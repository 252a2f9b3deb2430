#include "vga/font_import.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <utility>

#include "platform/cp437.h"
#include "screen/resource_layout.h"
#include "vga/vga_error.h"

namespace korvel::vga {

namespace {

constexpr uint8_t kMoreBelow = resource::kGlyphMoreBelow;
constexpr uint8_t kArrowHead = resource::kGlyphArrowHead;
constexpr uint8_t kMoreAbove = resource::kGlyphMoreAbove;
constexpr uint8_t kFastRedraw = resource::kGlyphFastRedraw;

// The indicator shapes on a 5 x 8 grid; other boxes get them scaled.
constexpr std::array<const char*, 8> kDownArrow = {"..#..", "..#..", "..#..", "..#..",
                                                   "#####", ".###.", "..#..", "....."};
constexpr std::array<const char*, 8> kUpArrow = {"..#..", ".###.", "#####", "..#..",
                                                 "..#..", "..#..", "..#..", "....."};
constexpr std::array<const char*, 8> kLightning = {"...##", "..##.", ".##..", "#####",
                                                   "..##.", ".##..", "##...", "....."};
// The arrowhead is five rows high, centred on the row of the font's
// horizontal line so that "───" and the head join.
constexpr std::array<const char*, 5> kHead = {"#....", "###..", "#####", "###..", "#...."};

std::string hexCode(unsigned value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

void setBit(GlyphRecord& glyph, uint8_t bytesPerRow, int x, int y) {
  glyph.bitmap[static_cast<size_t>(y) * bytesPerRow + x / 8] |= static_cast<uint8_t>(1u << (x % 8));
}

struct FaceDeleter {
  void operator()(FT_Face face) const { FT_Done_Face(face); }
};
struct LibraryDeleter {
  void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};

}  // namespace

GlyphRecord indicatorGlyph(uint8_t code, uint8_t bytesPerRow, uint8_t glyphRows, uint8_t cellWidth,
                           int arrowRow) {
  GlyphRecord glyph;
  glyph.code = code;
  glyph.advance = cellWidth;
  glyph.bitmap.assign(size_t{bytesPerRow} * glyphRows, 0);
  const int width = std::min<int>(cellWidth, 8 * bytesPerRow);
  if (code == kArrowHead) {
    // Keep the head's 5 x 5 shape at its size when the box allows; scale its
    // height only for boxes under five rows.
    const int rows = std::min<int>(5, glyphRows);
    int top = std::clamp(arrowRow - rows / 2, 0, glyphRows - rows);
    for (int r = 0; r < rows; ++r) {
      const int sourceRow = r * 5 / rows;
      for (int x = 0; x < width; ++x) {
        if (kHead[sourceRow][x * 5 / width] == '#') setBit(glyph, bytesPerRow, x, top + r);
      }
    }
    return glyph;
  }
  const auto& shape = code == kMoreBelow ? kDownArrow : code == kMoreAbove ? kUpArrow : kLightning;
  for (int y = 0; y < glyphRows; ++y) {
    for (int x = 0; x < width; ++x) {
      if (shape[y * 8 / glyphRows][x * 5 / width] == '#') setBit(glyph, bytesPerRow, x, y);
    }
  }
  return glyph;
}

ImportedFont importFont(const std::string& path) {
  FT_Library rawLibrary = nullptr;
  if (FT_Init_FreeType(&rawLibrary) != 0) throw VgaError("cannot start the FreeType library");
  std::unique_ptr<FT_LibraryRec_, LibraryDeleter> library(rawLibrary);
  FT_Face rawFace = nullptr;
  if (FT_New_Face(library.get(), path.c_str(), 0, &rawFace) != 0) {
    throw VgaError(path + ": not a font that FreeType can read");
  }
  std::unique_ptr<FT_FaceRec_, FaceDeleter> face(rawFace);
  if (!FT_HAS_FIXED_SIZES(face.get()) || face->num_fixed_sizes < 1) {
    throw VgaError(path + ": not a bitmap font (no bitmap strike); use a BDF or PCF font");
  }
  if (FT_Select_Size(face.get(), 0) != 0) throw VgaError(path + ": cannot select its bitmap strike");
  if (FT_Select_Charmap(face.get(), FT_ENCODING_UNICODE) != 0) {
    throw VgaError(path + ": the font has no Unicode character map");
  }

  const int cellHeight = face->available_sizes[0].height;
  const int ascent = static_cast<int>((face->size->metrics.ascender + 63) >> 6);

  // First pass: render every character the codes need and note its ink.
  struct Rendered {
    bool present = false;
    int advance = 0;
    std::vector<std::pair<int, int>> ink;  // (x, y) from the box's top-left corner
  };
  std::array<Rendered, 256> rendered;
  ImportedFont font;
  // The cell is the strike's width, or the widest advance of a character we
  // take when that is more (a proportional font). Ink is not asked about
  // here: a glyph whose ink leaves the cell is an error below, not a reason
  // for a bigger box.
  int cellWidth = face->available_sizes[0].width;
  for (int code = 0; code < 256; ++code) {
    if (code == kMoreBelow || code == kArrowHead || code == kMoreAbove || code == kFastRedraw) continue;
    const char32_t character = code == 0 ? U'\0' : cp437::toUnicode(static_cast<uint8_t>(code));
    Rendered& glyph = rendered[code];
    if (character == 0) {  // code 0 shows as a blank cell, as on the PC screen
      glyph.present = true;
      glyph.advance = -1;  // the cell width, once it is known
      continue;
    }
    const FT_UInt index = FT_Get_Char_Index(face.get(), character);
    if (index == 0) {
      font.missing.push_back(static_cast<uint8_t>(code));
      continue;
    }
    if (FT_Load_Glyph(face.get(), index, FT_LOAD_RENDER | FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO) != 0) {
      throw VgaError(path + ": cannot render U+" + hexCode(character, 4));
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    glyph.present = true;
    glyph.advance = static_cast<int>((slot->advance.x + 63) >> 6);
    if (glyph.advance < 0 || glyph.advance > 255) {
      throw VgaError(path + ": U+" + hexCode(character, 4) + " has an advance of " +
                     std::to_string(glyph.advance) + " pixels, more than a glyph record holds");
    }
    cellWidth = std::max(cellWidth, glyph.advance);
    for (unsigned y = 0; y < bitmap.rows; ++y) {
      for (unsigned x = 0; x < bitmap.width; ++x) {
        const bool ink = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                             ? ((bitmap.buffer[y * bitmap.pitch + x / 8] >> (7 - x % 8)) & 1) != 0
                             : bitmap.buffer[y * bitmap.pitch + x] >= 128;
        if (ink)
          glyph.ink.emplace_back(slot->bitmap_left + static_cast<int>(x),
                                 ascent - slot->bitmap_top + static_cast<int>(y));
      }
    }
  }
  if (cellHeight < 1 || cellHeight > 255 || cellWidth < 1 || cellWidth > 255 * 8) {
    throw VgaError(path + ": cell size " + std::to_string(cellWidth) + " x " + std::to_string(cellHeight) +
                   " does not fit the font header");
  }

  // Second pass: every glyph into the box.
  font.bytesPerRow = static_cast<uint8_t>((cellWidth + 7) / 8);
  font.glyphRows = static_cast<uint8_t>(cellHeight);
  const int boxWidth = 8 * font.bytesPerRow;
  const size_t byteCount = size_t{font.bytesPerRow} * font.glyphRows;
  std::array<bool, 256> have{};
  std::array<GlyphRecord, 256> records;
  for (int code = 0; code < 256; ++code) {
    const Rendered& source = rendered[code];
    if (!source.present) continue;
    GlyphRecord& glyph = records[code];
    glyph.code = static_cast<uint8_t>(code);
    glyph.advance = static_cast<uint8_t>(source.advance < 0 ? std::min(cellWidth, 255) : source.advance);
    glyph.bitmap.assign(byteCount, 0);
    for (const auto& [bx, by] : source.ink) {
      if (bx < 0 || bx >= boxWidth || by < 0 || by >= font.glyphRows) {
        throw VgaError(path + ": the glyph of U+" + hexCode(cp437::toUnicode(static_cast<uint8_t>(code)), 4) +
                       " (code 0x" + hexCode(code, 2) + ") has ink at (" + std::to_string(bx) + "," +
                       std::to_string(by) + "), outside the glyph box of " + std::to_string(boxWidth) +
                       " x " + std::to_string(font.glyphRows) + " pixels");
      }
      setBit(glyph, font.bytesPerRow, bx, by);
    }
    have[code] = true;
  }

  // The map's arrow is "───" (0xC4) and the head: put the head on the row
  // where the font draws its horizontal line, or mid-box without one.
  int arrowRow = font.glyphRows / 2;
  constexpr uint8_t kArrowLine = resource::kGlyphArrowLine;
  if (have[kArrowLine]) {
    for (int y = 0; y < font.glyphRows; ++y) {
      bool rowInk = false;
      for (int b = 0; b < font.bytesPerRow; ++b)
        rowInk |= records[kArrowLine].bitmap[y * font.bytesPerRow + b] != 0;
      if (rowInk) {
        arrowRow = y;
        break;
      }
    }
  }
  const uint8_t indicatorWidth = static_cast<uint8_t>(std::min(cellWidth, boxWidth));
  for (uint8_t code : {kMoreBelow, kArrowHead, kMoreAbove, kFastRedraw}) {
    records[code] = indicatorGlyph(code, font.bytesPerRow, font.glyphRows, indicatorWidth, arrowRow);
    have[code] = true;
  }

  for (int code = 0; code < 256; ++code) {
    if (have[code]) font.glyphs.push_back(std::move(records[code]));
  }
  return font;
}

std::vector<uint8_t> fontSection(const ImportedFont& font) {
  // Header bytes 0..4 are not read by the program: the toolkit's mark.
  std::vector<uint8_t> out = {'K', 'V', 'F', 'N', 'T', 0, 0};
  out[resource::kFontBytesPerRowAt] = font.bytesPerRow;
  out[resource::kFontGlyphRowsAt] = font.glyphRows;
  const size_t byteCount = resource::glyphBitmapBytes(font.bytesPerRow, font.glyphRows);
  for (const GlyphRecord& glyph : font.glyphs) {
    if (glyph.bitmap.size() != byteCount) {
      throw VgaError("glyph 0x" + hexCode(glyph.code, 2) + " has " + std::to_string(glyph.bitmap.size()) +
                     " bitmap bytes; the header asks for " + std::to_string(byteCount));
    }
    out.push_back(glyph.code);
    out.push_back(glyph.advance);
    out.insert(out.end(), glyph.bitmap.begin(), glyph.bitmap.end());
  }
  return out;
}

}  // namespace korvel::vga
