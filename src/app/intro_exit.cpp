// The two fixed sequences that frame every run: the intro fade and the exit
// screen.
#include <array>
#include <cstring>
#include <string>
#include <string_view>

#include "app/program.h"
#include "screen/palette.h"

namespace korvel {

namespace {

void grey(Platform& platform, int index, int level) {
  const auto v = static_cast<uint8_t>(level);
  setPaletteEntry(platform, static_cast<uint8_t>(index), v, v, v);
}

// The exit screen as text video memory holds it: 25 rows of 80 cells,
// character then attribute, in code page 437.
class ExitScreen {
 public:
  // Every cell starts as a space in attribute 7, so whatever is not drawn later shows as blank.
  ExitScreen() {
    for (int i = 0; i < kTextBytes; i += 2) {
      cells_[i] = ' ';
      cells_[i + 1] = 7;
    }
  }
  // Row and column count from 1: row 2, column 10 is byte (80 + 9) * 2 = 178. Columns outside 1 to
  // 79 are dropped, but the row is not checked and must be 1 to 25.
  void put(int row, int col, std::string_view text, uint8_t attribute) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      const int c = col + static_cast<int>(i);
      if (c < 1 || c > 79) continue;  // column 80 stays blank
      const int at = ((row - 1) * kTextColumns + (c - 1)) * 2;
      cells_[at] = static_cast<uint8_t>(text[i]);
      cells_[at + 1] = attribute;
    }
  }
  void fill(int row, int col, int count, uint8_t ch, uint8_t attribute) {
    for (int i = 0; i < count; ++i)
      put(row, col + i, std::string_view(reinterpret_cast<const char*>(&ch), 1), attribute);
  }
  // A text of 21 characters starts at column 1 + 29 + 1 = 31.
  void centred(int row, std::string_view text, uint8_t attribute) {
    put(row, 1 + (79 - static_cast<int>(text.size())) / 2 + 1, text, attribute);
  }
  void frameLine(int row, uint8_t left, uint8_t right) {
    put(row, 1, std::string_view(reinterpret_cast<const char*>(&left), 1), 8);
    fill(row, 2, 77, 0xCD, 8);
    put(row, 79, std::string_view(reinterpret_cast<const char*>(&right), 1), 8);
  }
  void sideBars(int row) {
    const uint8_t bar = 0xBA;
    put(row, 1, std::string_view(reinterpret_cast<const char*>(&bar), 1), 8);
    put(row, 79, std::string_view(reinterpret_cast<const char*>(&bar), 1), 8);
  }
  // A picture row: '#' a full block, '+' a shade, 'o' a dark block, ' '
  // nothing.
  void art(int row, int col, std::string_view pattern, uint8_t block, uint8_t shade, uint8_t dark) {
    // Any other character leaves the cell as it was, so a picture can lie over earlier drawing.
    for (std::size_t i = 0; i < pattern.size(); ++i) {
      const int c = col + static_cast<int>(i);
      if (pattern[i] == '#') fill(row, c, 1, 0xDB, block);
      if (pattern[i] == '+') fill(row, c, 1, 0xB1, shade);
      if (pattern[i] == 'o') fill(row, c, 1, 0xDB, dark);
    }
  }
  const std::array<uint8_t, kTextBytes>& cells() const { return cells_; }

 private:
  std::array<uint8_t, kTextBytes> cells_{};
};

std::array<uint8_t, kTextBytes> buildExitScreen() {
  ExitScreen s;
  s.frameLine(1, 0xC9, 0xBB);
  s.sideBars(2);
  s.centred(2, "Korvel Net  -  the network of the lakes and the plains", 7);
  // KORVEL in blocks, each block with a shade at its right.
  const char* letters[6][4] = {
      {"#  #", "# # ", "### ", "#  #"}, {" ## ", "#  #", "#  #", " ## "},
      {"### ", "#  #", "### ", "#  #"}, {"#   #", "#   #", " # # ", "  #  "},
      {"####", "#   ", "### ", "####"}, {"#   ", "#   ", "#   ", "####"},
  };
  for (int r = 0; r < 4; ++r) {
    std::string row;
    for (const auto& letter : letters) row += std::string(letter[r]) + "  ";
    // Each letter is followed by two spaces, so its last block has room for a shade: "#  #  "
    // becomes "#+ #+ ". A shade is not a block and casts none itself.
    for (std::size_t i = 0; i + 1 < row.size(); ++i)
      if (row[i] == '#' && row[i + 1] == ' ') row[i + 1] = '+';
    // The row is 37 characters wide and covers columns 24 to 60, clear of the text put at column
    // 62. Attribute 25 is colour 9 on background 1, so the shade mixes the two blues.
    s.art(4 + r, 24, row, 9, 25, 1);
  }
  s.put(7, 62, "dw/95", 1);
  s.sideBars(9);
  s.centred(9, "M E M B E R   D E S K", 7);
  s.sideBars(10);
  s.centred(10, "Information, board list, node map and membership for Korvel Net", 8);
  s.frameLine(11, 0xC8, 0xBC);

  const char* emblem[5] = {"    #    ", "  #+#+#  ", " #+ o +# ", "  #+#+#  ", "    #    "};
  const uint8_t emblemAttr[5] = {9, 1, 8, 25, 24};
  const char* left[5] = {"  KORVEL NET", "  Zone 77", "", "", "  Net 7701"};
  const char* right[5] = {
      "Boards linked across North America since 1993",   "Echomail, netmail and file echoes for every board",
      "Ask your hub coordinator for a node number",      "Your application form is kept here as a .APP file",
      "Thank you for calling - see you on the network!",
  };
  const uint8_t textAttr[5] = {15, 7, 8, 8, 7};
  for (int r = 0; r < 5; ++r) {
    s.put(13 + r, 1, left[r], textAttr[r]);
    s.art(13 + r, 17, emblem[r], emblemAttr[r], emblemAttr[r], emblemAttr[r]);
    // From column 28, 52 characters fit before the clipping at column 79.
    s.put(13 + r, 28, right[r], textAttr[r]);
  }

  s.frameLine(19, 0xC9, 0xBB);
  s.sideBars(20);
  s.put(20, 10, "Korvel Member Desk", 7);
  s.put(20, 34, "by Dana Whitcombe", 8);
  s.put(20, 52, "for the Korvel Net members", 7);
  s.frameLine(21, 0xC8, 0xBC);
  return s.cells();
}

}  // namespace

// Built on the first call and kept, so the reference stays valid for later callers.
const std::array<uint8_t, kTextBytes>& exitScreenImage() {
  static const std::array<uint8_t, kTextBytes> image = buildExitScreen();
  return image;
}

// Blocks for about 4.4 seconds, delays included, and overwrites palette entries 0 to 63 on the
// way.
void introFade(Platform& platform, const PaletteTable& table) {
  platform.delay(100);
  for (int a = 0; a <= 63; ++a) {
    grey(platform, 63, a);
    platform.delay(15);
  }
  // A cross-fade: entries 0 to 62 rise together while entry 63 falls, ending with them white and
  // it black.
  for (int a = 0; a <= 63; ++a) {
    for (int c = 0; c <= 62; ++c) grey(platform, c, a);
    grey(platform, 63, 63 - a);
    platform.delay(10);
  }
  platform.delay(200);
  // At the last step, b = 0, entry c holds level c, a plain grey ramp.
  for (int b = 63; b >= 0; --b) {
    const int k = 63 - b;
    // Values run up to 125 and 126; the registers keep six bits, so every
    // grey steps down one level a step, wrapping from 0 to 63.
    for (int c = 0; c <= 62; ++c) grey(platform, c, b + c);
    // Entry 63 runs the other way: 63, then 64 kept as 0, and up to 126 kept as 62.
    grey(platform, 63, 63 + k);
    platform.delay(15);
  }
  // The fade left only greys in the registers, so the real colours are loaded last.
  loadWindowBanks(platform, table);
  platform.delay(1500);
}

void exitToTextMode(Platform& platform) {
  platform.delay(1500);
  for (int i = 0; i <= 63; ++i) {
    // Entry j starts at level j and loses one a step, so all are black at i = 63. The clamp
    // matters: -1 would become 255, whose low six bits are 63, full white.
    for (int j = 0; j <= 63; ++j) grey(platform, j, j - i > 0 ? j - i : 0);
    platform.delay(15);
  }
  // The mode changes while entries 0 to 63 are black.
  setVideoMode(platform, kModeText);
  platform.consoleSetColour(7);
  platform.consoleSetBackground(0);
  platform.consoleClear();
  // The copy has to follow the clear, which would otherwise wipe the image.
  std::memcpy(platform.textMemory(), exitScreenImage().data(), kTextBytes);
  platform.consoleSetColour(8);
  // The version goes into the gap the image leaves in row 20 between columns 27 and 34, so it is
  // written after the copy.
  platform.consoleGotoXY(29, 20);
  ioCheck(platform.consoleWrite(kVersionText));
  platform.consoleSetColour(7);
  // Row 22 is just below the last frame line, so later console output starts under the picture.
  platform.consoleGotoXY(1, 22);
}

}  // namespace korvel
