// Building and checking the resource file: the background picture, the map
// section and the font section at the positions the program reads them from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "vga/font_import.h"
#include "vga/png_io.h"

namespace korvel::vga {

struct MapPicture {
  uint16_t width = 0;
  uint16_t height = 0;
  std::vector<uint8_t> values;  // width * height map values, row by row
};

// A 320 x 200 picture as 64 grey levels (0..63), one byte a pixel.
std::vector<uint8_t> backgroundFromPicture(const GreyPicture& picture);

// PNG convention of the map: a pixel with alpha below 128 is transparent and
// becomes the value 1; any other pixel of grey level g (0..63) becomes
// 63 - g, so white is the brightest value 0 and black adds nothing (63).
// An opaque pixel of level 62 gives 1 as well, which the program also leaves
// unchanged.
MapPicture mapFromPicture(const GreyPicture& picture);
// The inverse, for extracting: value 1 transparent, others grey 63 - v
// (values above 63 read as 63, as the program reads them).
GreyPicture pictureFromMap(const MapPicture& map);
GreyPicture pictureFromBackground(const std::vector<uint8_t>& background);

// Throws VgaError when the map cannot go into the section.
void checkMapFits(uint32_t width, uint32_t height);

// The whole file: 7 bytes of our own mark, the background, the map section
// (a 1 x 1 transparent map when there is none), zeros up to the font section
// and the font section.
std::vector<uint8_t> buildContainer(const std::vector<uint8_t>& background, const MapPicture* map,
                                    const ImportedFont& font);

struct Inspection {
  std::string text;  // the report, one line per finding
  bool problems = false;
  // Each problem alone: what is wrong, and what the program does then.
  std::vector<std::string> problemList;
};

// Reads the sections through the program's own loaders (the font loader,
// the background loader and the screens' allocation at start, the node
// map's section reader) and reports what they find, including everything
// the program would stumble over.
Inspection inspectContainer(const std::vector<uint8_t>& file);

std::vector<uint8_t> readWholeFile(const std::string& path);
void writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace korvel::vga
