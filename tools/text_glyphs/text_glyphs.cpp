// korvel-text-glyphs [--font FONT] FILE: draws the text screen's glyphs
// (256 of 8 x 16, one byte a row, the leftmost pixel in bit 7, in code page
// 437's order) from a fixed bitmap font and writes them to FILE, 4096 bytes.
// The build runs it once and compiles the table into every program, so no
// font is read when a program runs. The font is the X11 fixed font of
// 8 x 13 (xfonts-base), which has the whole of code page 437.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "platform/text_screen.h"

#ifndef KORVEL_TEXT_FONT
#define KORVEL_TEXT_FONT "/usr/share/fonts/X11/misc/8x13.pcf.gz"
#endif

namespace {

using korvel::kTextCellHeight;
using korvel::kTextCellWidth;

using Glyphs = uint8_t[256][kTextCellHeight];

bool joinsCellEdges(char32_t c) {
  return c >= 0x2500 && c <= 0x259F;  // box drawing and blocks
}

// Draws each character of page 437 from the font, on the baseline of a
// cell of 16 rows with the font's height centred in it. False with a
// message when the font cannot be read as a bitmap font with Unicode.
bool drawGlyphs(const char* path, Glyphs& glyphs, std::string& error) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  bool ok = false;
  if (FT_Init_FreeType(&library) != 0) {
    error = "cannot start the FreeType library";
  } else if (FT_New_Face(library, path, 0, &face) != 0) {
    error = std::string("cannot read the font ") + path;
  } else if (face->num_fixed_sizes < 1 || FT_Select_Size(face, 0) != 0) {
    error = std::string(path) + " is not a bitmap font";
  } else if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
    error = std::string(path) + " has no Unicode character map";
  } else {
    ok = true;
    const int height = std::min<int>(kTextCellHeight, face->available_sizes[0].height);
    const int top = (kTextCellHeight - height) / 2;
    const int baseline = top + static_cast<int>(face->size->metrics.ascender >> 6);
    for (int ch = 0; ch < 256; ++ch) {
      const char32_t u = korvel::cp437::toUnicode(static_cast<uint8_t>(ch));
      if (u == U' ' || u == 0xA0) continue;
      if (FT_Load_Char(face, u, FT_LOAD_RENDER | FT_LOAD_MONOCHROME | FT_LOAD_TARGET_MONO) != 0) continue;
      const FT_Bitmap& bitmap = face->glyph->bitmap;
      for (unsigned r = 0; r < bitmap.rows; ++r) {
        const int y = baseline - face->glyph->bitmap_top + static_cast<int>(r);
        if (y < 0 || y >= kTextCellHeight) continue;
        const uint8_t* src = bitmap.buffer + static_cast<ptrdiff_t>(r) * bitmap.pitch;
        for (unsigned c = 0; c < bitmap.width; ++c) {
          const int x = face->glyph->bitmap_left + static_cast<int>(c);
          if (x < 0 || x >= kTextCellWidth || !(src[c / 8] & (0x80 >> (c % 8)))) continue;
          glyphs[ch][y] |= static_cast<uint8_t>(0x80 >> x);
        }
      }
      // Lines and blocks reach the cell's edges, so they join the next cell's.
      if (joinsCellEdges(u)) {
        for (int y = 0; y < top; ++y) glyphs[ch][y] = glyphs[ch][top];
        for (int y = top + height; y < kTextCellHeight; ++y) glyphs[ch][y] = glyphs[ch][top + height - 1];
      }
    }
  }
  if (face) FT_Done_Face(face);
  if (library) FT_Done_FreeType(library);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const char* font = KORVEL_TEXT_FONT;
  const char* out = nullptr;
  if (argc == 4 && std::strcmp(argv[1], "--font") == 0) {
    font = argv[2];
    out = argv[3];
  } else if (argc == 2) {
    out = argv[1];
  } else {
    std::fprintf(stderr, "usage: korvel-text-glyphs [--font FONT] FILE\n");
    return 64;
  }
  static Glyphs glyphs{};
  std::string error;
  if (!drawGlyphs(font, glyphs, error)) {
    std::fprintf(stderr, "korvel-text-glyphs: %s (the package xfonts-base has it)\n", error.c_str());
    return 1;
  }
  std::FILE* f = std::fopen(out, "wb");
  bool ok = f != nullptr && std::fwrite(glyphs, sizeof glyphs, 1, f) == 1;
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "korvel-text-glyphs: cannot write %s\n", out);
    std::remove(out);
    return 1;
  }
  return 0;
}
