/*
 * Keeps a grid of character and attribute byte pairs and converts such a grid into UTF-8 lines,
 * terminal colour lines or RGB pixels. On the writing side, write feeds putChar byte by byte,
 * which moves the cursor and calls lineFeed to step down or scroll. The converters take only the
 * bare cell pointer, so they show whatever the buffer holds at that moment and know nothing of the
 * cursor. consoleEcho stands apart, working on the written text and no cells.
 */
#include "platform/text_screen.h"

#include <algorithm>
#include <cstring>

#include "platform/cp437.h"
#include "platform/machine.h"
#include "platform/platform.h"
#include "platform/rgb_frame.h"

namespace korvel {

// ---------------------------------------------------------------------------
// The console

void TextConsole::fill(uint8_t attribute) {
  // attribute_ stays as it was, so text written afterwards keeps its own colours.
  for (int i = 0; i < kTextBytes; i += 2) {
    cells_[i] = ' ';
    cells_[i + 1] = attribute;
  }
  column_ = 1;
  row_ = 1;
}

void TextConsole::setColour(uint8_t foreground) {
  // Blink is replaced along with the foreground: from 0x17, colour 0x8E gives 0x9E, and a later 14
  // gives 0x1E, steady again.
  attribute_ =
      static_cast<uint8_t>((attribute_ & 0x70) | (foreground & 0x0F) | ((foreground & 0xF0) ? 0x80 : 0));
}

void TextConsole::setBackground(uint8_t background) {
  attribute_ = static_cast<uint8_t>((attribute_ & 0x8F) | ((background & 7) << 4));
}

void TextConsole::gotoXY(int column, int row) {
  if (column < 1 || column > kTextColumns || row < 1 || row > kTextRows) return;
  column_ = column;
  row_ = row;
}

void TextConsole::lineFeed() {
  // The column is kept; only a carriage return or a wrap goes back to column 1.
  if (row_ < kTextRows) {
    ++row_;
    return;
  }
  // Source and destination overlap by all but one row, hence memmove and not memcpy.
  std::memmove(cells_, cells_ + kTextColumns * 2, (kTextRows - 1) * kTextColumns * 2);
  uint8_t* last = cells_ + (kTextRows - 1) * kTextColumns * 2;
  for (int c = 0; c < kTextColumns; ++c) {
    last[c * 2] = ' ';
    last[c * 2 + 1] = attribute_;
  }
}

void TextConsole::putChar(uint8_t c) {
  switch (c) {
    case '\r':
      column_ = 1;
      return;
    case '\n':
      lineFeed();
      return;
    case 7:  // bell: the console beeps and writes nothing
      return;
    case 8:  // backspace: back one cell, within the row
      if (column_ > 1) --column_;
      return;
    default:
      break;
  }
  const int offset = ((row_ - 1) * kTextColumns + (column_ - 1)) * 2;
  cells_[offset] = c;
  cells_[offset + 1] = attribute_;
  // The wrap happens at once, so the cursor never rests past column 80, and filling the bottom
  // right cell scrolls the screen.
  if (++column_ > kTextColumns) {
    column_ = 1;
    lineFeed();
  }
}

void TextConsole::write(std::string_view text) {
  for (char c : text) putChar(static_cast<uint8_t>(c));
}

// ---------------------------------------------------------------------------
// As text

namespace {

// Row and column count from 0 here, unlike the console's cursor.
const uint8_t* cell(const uint8_t* cells, int row, int column) {
  return cells + (row * kTextColumns + column) * 2;
}

std::string rowAsUtf8(const uint8_t* cells, int row) {
  std::string s;
  for (int c = 0; c < kTextColumns; ++c) cp437::appendUtf8(s, cp437::toUnicode(cell(cells, row, c)[0]));
  return s;
}

// The adapter's colour numbers (blue is bit 0, red bit 2) in the order of
// the terminal's colour numbers (red is bit 0, blue bit 2).
constexpr int kAnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

std::string colouredRow(const uint8_t* cells, int row) {
  std::string s;
  int used = kTextColumns;
  while (used > 0) {  // trailing blanks on black need no colour
    const uint8_t* c = cell(cells, row, used - 1);
    if ((c[0] != ' ' && c[0] != 0) || (c[1] & 0x70) != 0) break;
    --used;
  }
  // No attribute byte equals -1, so the first cell shown always sets its colours.
  int last = -1;
  for (int col = 0; col < used; ++col) {
    const uint8_t* c = cell(cells, row, col);
    if (c[1] != last) {
      const int fg = c[1] & 15;
      const int bg = (c[1] >> 4) & 7;
      // The leading 0 clears a blink left by the run before. Attribute 0x9E has foreground 14 and
      // background 1, giving "0;93;44;5".
      s += "\x1b[0;" + std::to_string(fg >= 8 ? 90 + kAnsiOrder[fg - 8] : 30 + kAnsiOrder[fg]) + ";" +
           std::to_string(40 + kAnsiOrder[bg]) + ((c[1] & 0x80) ? ";5" : "") + "m";
      last = c[1];
    }
    cp437::appendUtf8(s, cp437::toUnicode(c[0]));
  }
  s += "\x1b[0m";
  return s;
}

}  // namespace

std::string textScreenAsUtf8(const uint8_t* cells) {
  std::string s;
  for (int r = 0; r < kTextRows; ++r) s += rowAsUtf8(cells, r) + "\n";
  return s;
}

std::string textScreenForTerminal(const uint8_t* cells, int rows, bool colour) {
  std::string s;
  // More than 25 rows would read past the cells; a negative count gives an empty string.
  rows = std::clamp(rows, 0, kTextRows);
  for (int r = 0; r < rows; ++r) {
    if (colour) {
      s += colouredRow(cells, r);
    } else {
      std::string row = rowAsUtf8(cells, r);
      // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole row is erased.
      row.erase(row.find_last_not_of(' ') + 1);
      s += row;
    }
    s += '\n';
  }
  return s;
}

std::string consoleEcho(std::string_view text) {
  std::string s;
  for (char c : text) {
    const auto b = static_cast<uint8_t>(c);
    if (b == '\n') {
      // Backspace takes nothing back here: "ab", backspace, "c" comes out as "abc".
      s += '\n';
    } else if (b >= 0x20) {
      cp437::appendUtf8(s, cp437::toUnicode(b));
    }
  }
  return s;
}

uint32_t textColour(int index) {
  // Converted once, on the first call, because drawing a screen asks for two colours per cell.
  static const auto colours = registerColours(defaultVgaPalette().data());
  return colours[static_cast<size_t>(index & 15)];
}

// ---------------------------------------------------------------------------
// As pixels

// The glyphs come with the program: the build draws them from the text font
// (korvel-text-glyphs) into a table compiled in, so every build, the web's
// too, shows the same glyphs and no font is read when it runs.
extern const uint8_t kTextGlyphTable[256 * kTextCellHeight];

TextFont::TextFont() {
  std::memcpy(glyphs_, kTextGlyphTable, sizeof glyphs_);
}

const TextFont& TextFont::standard() {
  static const TextFont font;
  return font;
}

void renderTextScreen(const uint8_t* cells, const TextFont& font, uint32_t* pixels) {
  for (int row = 0; row < kTextRows; ++row) {
    for (int col = 0; col < kTextColumns; ++col) {
      const uint8_t* c = cell(cells, row, col);
      const uint32_t fg = textColour(c[1] & 15);
      const uint32_t bg = textColour((c[1] >> 4) & 7);
      const uint8_t* glyph = font.glyph(c[0]);
      for (int y = 0; y < kTextCellHeight; ++y) {
        uint32_t* out = pixels + (row * kTextCellHeight + y) * kTextPixelWidth + col * kTextCellWidth;
        for (int x = 0; x < kTextCellWidth; ++x) out[x] = (glyph[y] & (0x80 >> x)) ? fg : bg;
      }
    }
  }
}

}  // namespace korvel
