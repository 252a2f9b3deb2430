/*
 * Writes 0xRRGGBB pixels as an 8-bit RGB PNG through libpng, one converted row at a time, and
 * finds an unused numbered name for such a picture. The writer touches nothing but its arguments
 * and the file, and leaves through one shared cleanup once the file is open. The name search only
 * looks and creates nothing.
 */
#include "platform/sdl/png_file.h"

#include <png.h>

#include <cstdio>
#include <vector>

namespace korvel {

bool writeRgbPng(const std::filesystem::path& file, const uint32_t* pixels, int width, int height,
                 std::string& error) {
  FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) {
    error = "cannot create " + file.string();
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  bool ok = png && info;
  // libpng reports an error by jumping back here, where setjmp then returns non-zero. The row
  // buffer is made before this point, so a jump cannot skip its destructor.
  if (ok && setjmp(png_jmpbuf(png))) {
    ok = false;
  } else if (ok) {
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
        row[x * 3] = static_cast<uint8_t>(p >> 16);
        row[x * 3 + 1] = static_cast<uint8_t>(p >> 8);
        row[x * 3 + 2] = static_cast<uint8_t>(p);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
  // Closing flushes what stdio still buffers, so a full disk may show only here.
  if (std::fclose(out) != 0) ok = false;
  if (!ok) error = "cannot write " + file.string();
  return ok;
}

std::filesystem::path nextScreenshotName(const std::filesystem::path& directory) {
  for (int n = 1;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "korvel-%03d.png", n);
    std::filesystem::path candidate = directory / name;
    std::error_code ec;
    if (!std::filesystem::exists(candidate, ec)) return candidate;
  }
}

}  // namespace korvel
