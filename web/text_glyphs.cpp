// korvel-text-glyphs FILE: writes the text screen's glyphs (256 of 16 rows,
// as the window host draws them) for the web build, which has no FreeType.
#include <cstdio>

#include "platform/text_screen.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: korvel-text-glyphs FILE\n");
    return 64;
  }
  const korvel::TextFont& font = korvel::TextFont::standard();
  if (!font.loaded()) {
    std::fprintf(stderr, "korvel-text-glyphs: the text font is not installed\n");
    return 1;
  }
  std::FILE* f = std::fopen(argv[1], "wb");
  bool ok = f != nullptr;
  for (int ch = 0; ok && ch < 256; ++ch)
    ok = std::fwrite(font.glyph(static_cast<uint8_t>(ch)), 1, korvel::kTextCellHeight, f) ==
         static_cast<size_t>(korvel::kTextCellHeight);
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "korvel-text-glyphs: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
