// The one PNG writer: snapshots, screenshots and the resource toolkit's
// pictures all go out through it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace korvel {

// Indexed: one byte a pixel into `palette`, 256 RGB triples of 0..255.
enum class PngColours { Grey, GreyAlpha, Rgb, Indexed };

struct PngPicture {
  int width = 0;
  int height = 0;
  PngColours colours = PngColours::Rgb;
  // Rows from the top, packed: 1, 2 or 3 bytes a pixel.
  const uint8_t* pixels = nullptr;
  const uint8_t* palette = nullptr;  // Indexed only: 768 bytes
};

// zlib's fastest level; rows are then written unfiltered as well, which
// for screen pictures costs little size and most of the time.
inline constexpr int kPngFastLevel = 1;

// zlib's own choice of level.
inline constexpr int kPngDefaultLevel = -1;

// Writes the picture with zlib at `level` (0 none .. 9 smallest). False,
// with the reason in `error`, when the file cannot be written.
bool writePng(const std::filesystem::path& file, const PngPicture& picture, int level, std::string& error);

// 0xRRGGBB pixels as packed RGB bytes.
void rgbBytes(const uint32_t* pixels, size_t count, uint8_t* out);

}  // namespace korvel
