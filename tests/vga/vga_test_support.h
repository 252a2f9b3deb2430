// Small fixtures for the resource toolkit's tests: PNG pictures of any
// colour type and a BDF font written as text, in the tests' temporary folder.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "support/fixtures.h"

namespace korvel::vga::testing {

using korvel::test::TempDir;

// format: PNG_FORMAT_GRAY, _GA, _RGB, _RGBA; pixels in that layout.
inline void writeTestPng(const std::string& path, uint32_t width, uint32_t height, uint32_t format,
                         const std::vector<uint8_t>& pixels) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = format;
  png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr);
}

struct BdfGlyph {
  unsigned encoding;
  int width, height, xOffset, yOffset;  // BBX
  std::vector<std::string> rows;        // hex, most significant bit leftmost
  int advance = 5;
};

// A font with 5 x 8 cells: ascent 7, descent 1, Unicode encoding.
inline void writeBdf(const std::string& path, const std::vector<BdfGlyph>& glyphs) {
  std::ofstream out(path);
  out << "STARTFONT 2.1\nFONT -korvel-test-medium-r-normal--8-80-75-75-c-50-iso10646-1\n"
         "SIZE 8 75 75\nFONTBOUNDINGBOX 5 8 0 -1\nSTARTPROPERTIES 4\nFONT_ASCENT 7\nFONT_DESCENT 1\n"
         "CHARSET_REGISTRY \"ISO10646\"\nCHARSET_ENCODING \"1\"\nENDPROPERTIES\n"
      << "CHARS " << glyphs.size() << "\n";
  for (const BdfGlyph& g : glyphs) {
    out << "STARTCHAR U" << g.encoding << "\nENCODING " << g.encoding << "\nSWIDTH 480 0\nDWIDTH "
        << g.advance << " 0\nBBX " << g.width << " " << g.height << " " << g.xOffset << " " << g.yOffset
        << "\nBITMAP\n";
    for (const std::string& row : g.rows) out << row << "\n";
    out << "ENDCHAR\n";
  }
  out << "ENDFONT\n";
}

// "A" (U+0041) in the full 5 x 8 cell, the box-drawing line (U+2500) on
// row 3 and the smiling face (U+263A, code 1) as a single dot.
inline std::vector<BdfGlyph> sampleGlyphs() {
  return {
      {0x41, 5, 8, 0, -1, {"20", "50", "88", "F8", "88", "88", "00", "00"}},
      {0x2500, 5, 8, 0, -1, {"00", "00", "00", "F8", "00", "00", "00", "00"}},
      {0x263A, 1, 1, 4, 6, {"80"}},
  };
}

}  // namespace korvel::vga::testing
