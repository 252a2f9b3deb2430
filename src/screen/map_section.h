// The map section of the resource file, read as the node map reads it.
#pragma once

#include <array>
#include <cstdint>

#include "platform/platform.h"
#include "screen/resource_layout.h"

namespace korvel {

using resource::mapSizeUsable;

// mapPixels: the map's values, indices 0 to 50,000.
using MapPixels = std::array<uint8_t, resource::kMapPixelsSize>;

struct MapSection {
  resource::MapSize size;  // as the section's header gives it
  bool usable = false;     // the size is usable and the values were read
};

// Opens KORVEL.VGA with a handle of its own, reads the section's width and
// height and, when that size is usable, its values into pixels from index 0,
// as the file holds them; then closes the file. A size outside what the
// program can show reads no values. A read that comes up short stops the
// program with the read error.
MapSection readMapSection(Platform& platform, MapPixels& pixels);

}  // namespace korvel
