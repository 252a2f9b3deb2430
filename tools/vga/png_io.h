// PNG pictures in and out of the toolkit. Whatever its colour type, a picture
// is read as a luminance (0..255) and an alpha (0..255) per pixel.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvel::vga {

struct GreyPicture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> grey;   // width * height, row by row from the top
  std::vector<uint8_t> alpha;  // the same layout; 255 where the file has no alpha
};

// Luminance of an 8-bit RGB colour, with the weights of broadcast video
// (0.299, 0.587, 0.114), rounded.
uint8_t luminance(uint8_t red, uint8_t green, uint8_t blue);

// The 64 grey levels of the program's grey ramp and the 8-bit greys of a
// picture, both ways; greyToLevel(levelToGrey(l)) == l for every level.
uint8_t greyToLevel(uint8_t grey);
uint8_t levelToGrey(uint8_t level);

GreyPicture readPng(const std::string& path);
// Writes a grey picture; with keepAlpha, a grey-and-alpha one.
void writePng(const std::string& path, const GreyPicture& picture, bool keepAlpha);

}  // namespace korvel::vga
