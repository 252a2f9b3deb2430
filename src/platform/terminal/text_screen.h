// The text screen as terminal text: what the console shows when the
// program has gone back to the text mode, written out for the host's own
// terminal with the cells' colours as SGR sequences.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

// Rows 1..`rows` of text video memory (80 cells of character and attribute
// each) as UTF-8 lines. Every line ends with a colour reset and "\n";
// trailing blanks on the default background are left out. With `colour`
// false no escape sequence is written.
std::string textScreenAsTerminalText(const uint8_t* textMemory, int rows, bool colour);

// The number of rows worth printing: up to the last row holding anything
// but blanks, and at least up to the row above the cursor.
int textScreenUsedRows(const uint8_t* textMemory, int cursorRow);

// Console text in the PC character set as UTF-8 (CR dropped, LF kept).
std::string consoleTextAsUtf8(std::string_view text);

}  // namespace korvel
