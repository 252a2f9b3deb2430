# cmake -DIN=TABLE -DOUT=SOURCE -P glyph_table.cmake: the text screen's glyph
# table (korvel-text-glyphs, 4096 bytes) as a C++ source defining
# korvel::kTextGlyphTable, compiled into every build.
file(SIZE ${IN} size)
if(NOT size EQUAL 4096)
  message(FATAL_ERROR "${IN}: ${size} bytes, not the 4096 of a glyph table")
endif()
file(READ ${IN} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# Sixteen bytes, one glyph, a line.
string(REGEX REPLACE "((0x..,){16})" "\\1\n" bytes "${bytes}")
file(WRITE ${OUT}.part
     "// Made by the build from the text font (korvel-text-glyphs); do not edit.\n"
     "#include <cstdint>\n\n"
     "namespace korvel {\n"
     "extern const uint8_t kTextGlyphTable[4096];\n"
     "const uint8_t kTextGlyphTable[4096] = {\n${bytes}};\n"
     "}  // namespace korvel\n")
file(RENAME ${OUT}.part ${OUT})
