// The node map: the map picture blended over the background, pulsing
// markers and the coordinate cursor.
#pragma once

#include "common/text_file.h"
#include "font/text.h"
#include "ui/window.h"

namespace korvel {

void showNodeMap(Gfx& gfx, WindowFrame& frame, TextFile& dataFile);

}  // namespace korvel
