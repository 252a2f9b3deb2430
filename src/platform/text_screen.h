// The text screen: 80 x 25 cells of a character (code page 437) and an
// attribute (foreground in bits 0-3, background in bits 4-6, blink in bit
// 7), and the one way each host shows it: as UTF-8 lines (the snapshot
// text, the console echo), as a terminal's coloured lines (the screen left
// on the terminal after the run) and as pixels (the window).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

// The console's writing on a text screen, as the PC's console library did
// it: the cursor, the colours, CR, LF, backspace and the bell, wrapping at
// the right edge and scrolling at the bottom.
class TextConsole {
 public:
  // Writes into `cells` (4000 bytes), which outlive the console.
  explicit TextConsole(uint8_t* cells) : cells_(cells) {}

  // Blanks in `attribute`, cursor home.
  void fill(uint8_t attribute);
  // Colours above 15 add blinking.
  void setColour(uint8_t foreground);
  void setBackground(uint8_t background);
  // Blanks in the current colours, cursor home.
  void clear() { fill(attribute_); }
  // Column and row from 1; a position off the screen is ignored.
  void gotoXY(int column, int row);
  void write(std::string_view text);

  int column() const { return column_; }
  int row() const { return row_; }
  uint8_t attribute() const { return attribute_; }

 private:
  void putChar(uint8_t c);
  void lineFeed();

  uint8_t* cells_;
  int column_ = 1;
  int row_ = 1;
  uint8_t attribute_ = 7;
};

// The 25 rows as UTF-8, every cell kept, "\n" after each row.
std::string textScreenAsUtf8(const uint8_t* cells);

// The first `rows` rows as a terminal shows them once the program has
// ended. Plain: trailing blanks dropped. With `colour`: each run of one
// attribute in its SGR colours (blink included), trailing blanks on black
// left out, a reset at each row's end.
std::string textScreenForTerminal(const uint8_t* cells, int rows, bool colour);

// What the console shows of written text: the characters as UTF-8, line
// feeds kept, other control codes dropped.
std::string consoleEcho(std::string_view text);

// The 16 text colours as 0xRRGGBB (the first 16 of the graphics palette).
uint32_t textColour(int index);

// The text screen as pixels: cells of 8 x 16.
inline constexpr int kTextCellWidth = 8;
inline constexpr int kTextCellHeight = 16;
inline constexpr int kTextPixelWidth = 80 * kTextCellWidth;
inline constexpr int kTextPixelHeight = 25 * kTextCellHeight;

// Glyphs of 8 x 16 for the 256 characters, one byte per row, the leftmost
// pixel in bit 7.
class TextFont {
 public:
  // The glyphs of the X11 fixed font of 8 x 13, drawn into the program when
  // it was built.
  static const TextFont& standard();
  const uint8_t* glyph(uint8_t character) const { return glyphs_[character]; }

 private:
  TextFont();
  uint8_t glyphs_[256][kTextCellHeight]{};
};

// kTextPixelWidth x kTextPixelHeight pixels as 0xRRGGBB; blinking cells show
// their characters.
void renderTextScreen(const uint8_t* cells, const TextFont& font, uint32_t* pixels);

}  // namespace korvel
