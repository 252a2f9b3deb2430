// The main menu, read from the top of the data file.
#pragma once

#include <cstdint>

#include "common/text_file.h"
#include "font/text.h"
#include "ui/window.h"

namespace korvel {

// Returns "Q" for quit or the hotkey of the chosen item; the window is
// closed on return. previous is 0 on the first call.
uint8_t runMainMenu(Ui& ui, TextFile& dataFile, uint8_t previous);

}  // namespace korvel
