// The node map: the map picture blended over the background, pulsing
// markers and the coordinate cursor.
#pragma once

#include <cstdint>

#include "common/text_file.h"
#include "font/text.h"
#include "screen/map_section.h"
#include "ui/window.h"

namespace korvel {

inline constexpr uint8_t kMarkerColour = 2;

// Screen position of map position (0, 0).
struct MapPlacement {
  int32_t left = 0;
  int32_t top = 0;
};
MapPlacement mapPlacement(uint16_t width, uint16_t height);

// The screen pixel under a map value (already read as at most 63): the
// pixel keeps its colour bank and takes the map's brightness where that is
// the greater; the value 1 is transparent.
uint8_t blendMapValue(uint8_t pixel, uint8_t value);

// The 13-pixel marker around screen pixel (x, y); pixels off the screen
// are left out.
void drawNodeMarker(uint8_t* video, int32_t x, int32_t y);

void showNodeMap(Ui& ui, TextFile& dataFile);

}  // namespace korvel
