// The one text screen: the console's echo, the screen left on a terminal
// (colours and blink), the cells as pixels, and the UTF-8 decoder the
// window's text input and the terminal share.
#include "platform/text_screen.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/cp437.h"
#include "platform/platform.h"
#include "platform/utf8.h"

namespace korvel {
namespace {

TEST(TextScreen, ConsoleEchoKeepsLineFeedsAndDropsOtherControls) {
  EXPECT_EQ(consoleEcho("Banner\r\nline\x07\t\x01 \xc9\xcd\n"), "Banner\nline \u2554\u2550\n");
}

TEST(TextScreen, TerminalLinesKeepColoursBlinkAndStopAtTheRowsAsked) {
  std::array<uint8_t, kTextBytes> cells{};
  TextConsole console(cells.data());
  console.fill(7);
  console.setColour(0x1C);  // light red, blinking
  console.setBackground(2);
  console.write("Hi");
  console.setColour(7);
  console.setBackground(0);
  console.write("  \r\nrow two   ");
  EXPECT_EQ(textScreenForTerminal(cells.data(), 2, true),
            "\x1b[0;91;42;5mHi\x1b[0m\n\x1b[0;37;40mrow two\x1b[0m\n");
  EXPECT_EQ(textScreenForTerminal(cells.data(), 2, false), "Hi\nrow two\n");
  EXPECT_EQ(textScreenForTerminal(cells.data(), 0, false), "");
  const std::string all = textScreenAsUtf8(cells.data());
  EXPECT_EQ(all.substr(0, 81), "Hi" + std::string(78, ' ') + "\n");
  EXPECT_EQ(all.size(), 25u * 81);
}

TEST(TextScreen, CellsAsPixelsInTheSixteenColours) {
  EXPECT_EQ(textColour(0), 0x000000u);
  EXPECT_EQ(textColour(1), 0x0000AAu);
  EXPECT_EQ(textColour(6), 0xAA5500u);
  EXPECT_EQ(textColour(14), 0xFFFF55u);
  EXPECT_EQ(textColour(15), 0xFFFFFFu);

  std::array<uint8_t, kTextBytes> cells{};
  TextConsole console(cells.data());
  console.fill(7);
  console.setColour(14);
  console.setBackground(1);
  console.write("A\xb3");  // a letter and a vertical line
  std::vector<uint32_t> pixels(static_cast<size_t>(kTextPixelWidth) * kTextPixelHeight);
  const TextFont& font = TextFont::standard();
  renderTextScreen(cells.data(), font, pixels.data());
  auto at = [&](int x, int y) { return pixels[static_cast<size_t>(y) * kTextPixelWidth + x]; };
  int ink = 0;
  for (int y = 0; y < kTextCellHeight; ++y) {
    for (int x = 0; x < kTextCellWidth; ++x) {
      ASSERT_TRUE(at(x, y) == 0xFFFF55u || at(x, y) == 0x0000AAu) << x << "," << y;
      ink += at(x, y) == 0xFFFF55u;
    }
  }
  EXPECT_GT(ink, 10) << "the letter has ink";
  EXPECT_EQ(at(kTextCellWidth * 2 + 3, 5), textColour(0)) << "a blank on black";
  // Lines reach the cell's top and bottom, to join the rows above and below.
  bool top = false;
  bool bottom = false;
  for (int x = kTextCellWidth; x < 2 * kTextCellWidth; ++x) {
    top |= at(x, 0) == 0xFFFF55u;
    bottom |= at(x, kTextCellHeight - 1) == 0xFFFF55u;
  }
  EXPECT_TRUE(top && bottom);
}

TEST(Utf8, DecodesCharactersAndDropsWhatIsNotOne) {
  const std::pair<const char*, std::u32string> cases[] = {
      {"a\xC3\xA9", U"a\u00E9"},
      {"\xE2\x96\x80\xF0\x9F\x98\x80", U"\u2580\U0001F600"},
      {"\xC0\xAF", U""},          // overlong "/"
      {"\xED\xA0\x80", U""},      // a surrogate
      {"\xF4\x90\x80\x80", U""},  // past U+10FFFF
      {"\x80x", U"x"},            // a stray continuation byte
      {"\xC3"
       "A",
       U"A"},                           // a sequence broken by ASCII
      {"\xE2\x96\xC3\xA9", U"\u00E9"},  // broken by a new lead byte
      {"\xFF", U""},
  };
  for (const auto& [bytes, want] : cases) {
    SCOPED_TRACE(bytes);
    Utf8Decoder decoder;
    std::u32string got;
    for (const char* p = bytes; *p; ++p) {
      char32_t c = 0;
      if (decoder.feed(static_cast<uint8_t>(*p), c)) got += c;
    }
    EXPECT_EQ(got, want);
  }
  EXPECT_EQ(cp437::fromUtf8("\xC3\xA9\xE2\x82\xAC\xC2\xBD"), "\x82\xAB");  // é, no euro, ½
}

}  // namespace
}  // namespace korvel
