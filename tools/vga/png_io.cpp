/*
 * Turns PNG files into separate grey and alpha planes and back, and converts between 8-bit greys
 * and 64 levels. Reading goes through libpng's simplified API, which decodes to RGBA before each
 * pixel is reduced to its luminance. Writing packs the planes into one buffer and hands it to the
 * platform's PNG writer. Failures in either direction are thrown as VgaError with the path in
 * front.
 */
#include "vga/png_io.h"

#include <png.h>

#include <algorithm>
#include <cstring>

#include "platform/png.h"
#include "platform/rgb_frame.h"
#include "vga/vga_error.h"

namespace korvel::vga {

uint8_t luminance(uint8_t red, uint8_t green, uint8_t blue) {
  // The weights add up to 1000 and the 500 rounds to nearest: pure red gives (76245 + 500) / 1000
  // = 76, and white stays 255.
  return static_cast<uint8_t>((299u * red + 587u * green + 114u * blue + 500u) / 1000u);
}

uint8_t greyToLevel(uint8_t grey) {
  // Adding 127 rounds to nearest: grey 128 gives (8064 + 127) / 255 = 32.
  return static_cast<uint8_t>((grey * 63u + 127u) / 255u);
}

uint8_t levelToGrey(uint8_t level) {
  return level8(std::min<uint8_t>(level, 63));
}

GreyPicture readPng(const std::string& path) {
  png_image image;
  // libpng needs the structure zeroed and its version set before the first call.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    throw VgaError(path + ": not a readable PNG picture (" + image.message + ")");
  }
  // Read as 8-bit RGBA so that the luminance weights are ours, whatever the
  // file's colour type, bit depth or palette.
  image.format = PNG_FORMAT_RGBA;
  // Multiplied in 64 bits so that large dimensions cannot wrap past the limit. 8192 x 8192 comes
  // to exactly 2^28 bytes and is still accepted.
  const uint64_t bytes = uint64_t{image.width} * image.height * 4;
  if (image.width == 0 || image.height == 0 || bytes > (uint64_t{1} << 28)) {
    png_image_free(&image);
    throw VgaError(path + ": picture size " + std::to_string(image.width) + " x " +
                   std::to_string(image.height) + " is out of range");
  }
  std::vector<uint8_t> rgba(static_cast<size_t>(bytes));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    throw VgaError(path + ": cannot decode the PNG picture (" + message + ")");
  }
  GreyPicture picture;
  picture.width = image.width;
  picture.height = image.height;
  const size_t pixels = size_t{image.width} * image.height;
  picture.grey.resize(pixels);
  picture.alpha.resize(pixels);
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = &rgba[i * 4];
    picture.grey[i] = luminance(p[0], p[1], p[2]);
    picture.alpha[i] = p[3];
  }
  return picture;
}

void writePng(const std::string& path, const GreyPicture& picture, bool keepAlpha) {
  std::vector<uint8_t> pixels;
  const size_t count = size_t{picture.width} * picture.height;
  if (keepAlpha) {
    pixels.resize(count * 2);
    for (size_t i = 0; i < count; ++i) {
      pixels[i * 2] = picture.grey[i];
      pixels[i * 2 + 1] = picture.alpha[i];
    }
  } else {
    pixels = picture.grey;
  }
  // Only points at the pixels, so that vector must live until the write returns.
  const PngPicture out{static_cast<int>(picture.width), static_cast<int>(picture.height),
                       keepAlpha ? PngColours::GreyAlpha : PngColours::Grey, pixels.data()};
  std::string error;
  if (!korvel::writePng(path, out, kPngDefaultLevel, error)) throw VgaError(path + ": " + error);
}

}  // namespace korvel::vga
