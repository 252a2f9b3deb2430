/*
 * Encodes a picture held in memory as an eight-bit PNG through libpng. writePng checks the
 * picture, owns the output file and turns a failure into a message, while writeRows owns libpng's
 * structures and answers only true or false. A file that could not be completed is removed after
 * it is closed. rgbBytes stands apart and packs pixels into the three-byte layout that Rgb
 * pictures use.
 */
#include "platform/png.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace korvel {
namespace {

// Kept apart from writePng so that nothing with a destructor lives across
// libpng's long jump.
bool writeRows(FILE* out, const PngPicture& picture, int level) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  // libpng reports an error in any call below by jumping back here with a nonzero value, so this
  // one branch frees both structures for all of them.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  int type = PNG_COLOR_TYPE_RGB;
  size_t bytes = 3;
  if (picture.colours == PngColours::Grey) {
    type = PNG_COLOR_TYPE_GRAY;
    bytes = 1;
  } else if (picture.colours == PngColours::GreyAlpha) {
    type = PNG_COLOR_TYPE_GRAY_ALPHA;
    bytes = 2;
  } else if (picture.colours == PngColours::Indexed) {
    type = PNG_COLOR_TYPE_PALETTE;
    bytes = 1;
  }
  png_init_io(png, out);
  // A negative level leaves zlib's default in place; one above 9 is clamped, so 12 acts as 9.
  if (level >= 0) png_set_compression_level(png, level > 9 ? 9 : level);
  if (level >= 0 && level <= kPngFastLevel) png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width), static_cast<png_uint_32>(picture.height),
               8, type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (picture.colours == PngColours::Indexed) {
    png_color colours[256];
    for (int i = 0; i < 256; ++i)
      colours[i] = {picture.palette[i * 3], picture.palette[i * 3 + 1], picture.palette[i * 3 + 2]};
    png_set_PLTE(png, info, colours, 256);
  }
  png_write_info(png, info);
  // An Rgb picture 320 pixels wide has a stride of 960, so row 2 starts at byte 1920.
  const size_t stride = static_cast<size_t>(picture.width) * bytes;
  for (int y = 0; y < picture.height; ++y)
    png_write_row(png, picture.pixels + static_cast<size_t>(y) * stride);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool writePng(const std::filesystem::path& file, const PngPicture& picture, int level, std::string& error) {
  if (picture.width <= 0 || picture.height <= 0 || !picture.pixels ||
      (picture.colours == PngColours::Indexed && !picture.palette)) {
    error = "cannot write " + file.string() + ": the picture is empty";
    return false;
  }
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) {
    error = "cannot create " + file.string() + ": " + std::strerror(errno);
    return false;
  }
  bool ok = writeRows(out, picture, level);
  // Closing flushes what stdio still buffers, so a full disk may show up only here.
  if (std::fclose(out) != 0) ok = false;
  if (!ok) {
    error = "cannot write " + file.string();
    std::remove(file.c_str());
  }
  return ok;
}

void rgbBytes(const uint32_t* pixels, size_t count, uint8_t* out) {
  for (size_t i = 0; i < count; ++i) {
    // 0x123456 becomes the bytes 0x12, 0x34, 0x56; the top byte is dropped.
    out[i * 3] = static_cast<uint8_t>(pixels[i] >> 16);
    out[i * 3 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
    out[i * 3 + 2] = static_cast<uint8_t>(pixels[i]);
  }
}

}  // namespace korvel
