// The screen in words: the program's reports of what it draws, kept by the
// host's WordsModel, against the pixels the program drew.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "platform/words_model.h"
#include "support/fixtures.h"
#include "support/headless_run.h"

namespace korvel {
namespace {

using test::HeadlessRun;
using test::runHeadless;
using test::TempDir;

constexpr const char* kAtMenu = "wait:8000 ";

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The window's size and rows, as a snapshot's words give them.
struct WordsGrid {
  int columns = 0;
  int rows = 0;
  std::vector<std::string> lines;  // trailing blanks dropped
  std::string rest;                // what follows the rows
};

WordsGrid parseWords(const std::string& words) {
  WordsGrid g;
  std::istringstream in(words);
  std::string line;
  std::getline(in, line);
  const std::size_t comma = line.rfind("\", ");
  if (comma != std::string::npos)
    std::sscanf(line.c_str() + comma + 3, "%d columns, %d rows", &g.columns, &g.rows);
  while (std::getline(in, line)) {
    if (!line.empty() && line[0] == '|') {
      const std::size_t end = line.rfind('|');
      g.lines.push_back(rtrim(line.substr(1, end - 1)));
    } else {
      g.rest += line + "\n";
    }
  }
  return g;
}

// The character at a cell, read back from the test font's ink (see
// fixtures.h): pixel 1 of glyph row r is the text colour exactly when bit
// r of the code is set.
char codeAt(const Snapshot& s, int originX, int originY, int col, int row) {
  const int x = originX + 5 * (col - 1) + 1, y = originY + 8 * (row - 1);
  int code = 0;
  for (int r = 0; r < 8; ++r)
    if (s.vram[static_cast<std::size_t>((y + r) * 320 + x)] == 63) code |= 1 << r;
  return code == 0 ? ' ' : static_cast<char>(code);
}

// Every row of the words is the text the pixels show in that row of the
// window's grid.
void expectWordsMatchPixels(const HeadlessRun& run, const char* name) {
  const Snapshot* s = run.snapshot(name);
  ASSERT_NE(s, nullptr);
  const WordsGrid g = parseWords(s->words);
  ASSERT_GT(g.rows, 0) << name << ":\n" << s->words;
  const int originX = 150 - (g.columns - 1) * 5 / 2 + 12;
  const int originY = 100 - 4 * g.rows + 2;
  ASSERT_EQ(static_cast<int>(g.lines.size()), g.rows) << name;
  // Lines are drawn whole, and may run past the grid's last column.
  int columns = g.columns;
  for (const std::string& line : g.lines) columns = std::max(columns, static_cast<int>(line.size()));
  for (int row = 1; row <= g.rows; ++row) {
    std::string shown;
    for (int col = 1; col <= columns; ++col) shown += codeAt(*s, originX, originY, col, row);
    EXPECT_EQ(g.lines[static_cast<std::size_t>(row - 1)], rtrim(shown)) << name << ", row " << row;
  }
}

// A page whose lines change length from one to the next, so a scroll puts a
// short line where a long one was.
std::vector<std::string> pageData() {
  std::vector<std::string> dat = {"NODES.TXT", "Words test", "A Long page", "Q Quit", "#A", "Long page"};
  for (int n = 1; n <= 45; ++n)
    dat.push_back("Line " + std::to_string(n) + " " +
                  std::string(static_cast<std::size_t>(n * 17 % 44), 'w'));
  dat.push_back("##EOF");
  return dat;
}

TEST(ScreenWords, PageRowsAreWhatThePixelsShowInBothRedraws) {
  TempDir dir;
  test::writeVgaFile(dir.path());
  test::writeDatFile(dir.path(), pageData());
  // The same walk through the page, double-buffered and then drawn row by
  // row on the screen (F in the menu).
  auto snaps = [](const std::string& tag) {
    return "snap:" + tag + "-top Down wait:500 snap:" + tag + "-down PgDn wait:500 snap:" + tag +
           "-pgdn End wait:500 snap:" + tag + "-end Up wait:500 snap:" + tag +
           "-up Home wait:500 snap:" + tag + "-home ";
  };
  const HeadlessRun run =
      runHeadless(dir.path(), std::string(kAtMenu) + "Enter wait:2000 " + snaps("buffered") +
                                  "Esc wait:2000 \"F\" Enter wait:2000 " + snaps("direct") +
                                  "Esc wait:2000 Esc wait:5000");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  for (const char* tag : {"buffered", "direct"})
    for (const char* step : {"top", "down", "pgdn", "end", "up", "home"}) {
      const std::string name = std::string(tag) + "-" + step;
      expectWordsMatchPixels(run, name.c_str());
    }
  // The indicators as lit at the end of the page, and the toggle.
  EXPECT_NE(run.snapshot("buffered-end")->words.find("more below unlit, more above lit, fast redraw off"),
            std::string::npos);
  EXPECT_NE(run.snapshot("direct-top")->words.find("more below lit, more above unlit, fast redraw on"),
            std::string::npos);
}

TEST(ScreenWords, MenuSelectionFollowsTheBar) {
  TempDir dir;
  test::writeVgaFile(dir.path());
  test::writeDatFile(dir.path(), pageData());
  const HeadlessRun run = runHeadless(dir.path(), std::string(kAtMenu) +
                                                      "snap:first Down wait:500 snap:second Down wait:500 "
                                                      "snap:still Up wait:500 snap:back Esc wait:5000");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string expected[][2] = {
      {"first", "|          Long page  | <- selected"},
      {"second", "|          Quit       | <- selected"},
      {"still", "|          Quit       | <- selected"},
      {"back", "|          Long page  | <- selected"},
  };
  for (const auto& [name, line] : expected) {
    const Snapshot* s = run.snapshot(name);
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s->words.find(line + "\n"), std::string::npos) << name << ":\n" << s->words;
    EXPECT_EQ(s->words.find("window \"Korvel: Main menu\", 21 columns, 5 rows\n"), 0u) << s->words;
  }
}

// The form's typed characters are in its words where the pixels show them,
// the editor's cursor after them; a closed window leaves no words.
TEST(ScreenWords, EditorTextAndCursor) {
  TempDir dir;
  test::writeVgaFile(dir.path());
  std::vector<std::string> dat = {
      "NODES.TXT", "Form words", "! Application form", "Q Quit",     "#!",
      "Form",      "00 Joining", "16 Board name: ",    "11 Sysop: ", "00 ------------------------------"};
  for (int i = 5; i <= 22; ++i) dat.push_back("00 note " + std::to_string(i));
  dat.insert(dat.end(), {"#\xAD", "Form saved", "Saved.", "##EOF"});
  test::writeDatFile(dir.path(), dat);
  const HeadlessRun run =
      runHeadless(dir.path(), std::string(kAtMenu) +
                                  "Enter wait:2000 \"Lake\" wait:600 snap:typed Enter "
                                  "wait:600 snap:next Esc wait:3000 snap:saved Esc wait:2000 "
                                  "snap:menu Esc wait:5000");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  expectWordsMatchPixels(run, "typed");
  const WordsGrid typed = parseWords(run.snapshot("typed")->words);
  ASSERT_GE(typed.lines.size(), 3u);
  EXPECT_EQ(typed.lines[1], "Board name: Lake");
  EXPECT_NE(typed.rest.find("cursor: column 17, row 2\n"), std::string::npos) << typed.rest;
  EXPECT_NE(run.snapshot("next")->words.find("cursor: column 8, row 3\n"), std::string::npos);
  EXPECT_EQ(run.snapshot("saved")->words.find("window \"Form saved\""), 0u) << run.snapshot("saved")->words;
  EXPECT_EQ(run.snapshot("saved")->words.find("cursor:"), std::string::npos);
}

// The model itself: what it keeps, what it cuts, when it counts a change.
TEST(WordsModel, KeepsCutsAndCountsChanges) {
  WordsModel m;
  EXPECT_EQ(m.text(), "no window\n");
  m.textDrawn(1, 1, "before any window");  // no window: nothing to draw in
  EXPECT_EQ(m.lineCount(), 0);
  WindowWords w;
  w.rows = 3;
  w.columns = 5;
  w.title = "T\x01";
  m.windowOpened(w);
  m.textDrawn(2, 1, "abc");
  const uint64_t r = m.revision();
  m.textDrawn(2, 1, "abc");  // the same again: no change
  m.indicatorsShown(false, false, false);
  EXPECT_EQ(m.revision(), r);
  m.textDrawn(60, 2, "0123456789");  // cut at the screen's 64 columns
  EXPECT_EQ(m.line(2).size(), 64u);
  m.textDrawn(1, 5, "below");  // below the grid, still on the screen
  EXPECT_EQ(m.lineCount(), 5);
  m.textDrawn(1, 26, "off the screen");
  EXPECT_EQ(m.lineCount(), 5);
  m.textCleared(2, 5);
  EXPECT_EQ(m.lineCount(), 3);
  EXPECT_EQ(m.text(),
            "window \"T\u263A\", 5 columns, 3 rows\n"
            "| abc |\n"
            "|     |\n"
            "|     |\n"
            "indicators: more below unlit, more above unlit, fast redraw off\n");
  m.windowClosed();
  EXPECT_FALSE(m.windowOpen());
  EXPECT_EQ(m.line(1), "");
}

// No byte, whatever the files hold, comes out as a control character: 0
// to 31 and 127 are the PC's picture symbols, 128 to 255 its letters and
// lines (never the C1 controls).
TEST(WordsModel, EveryByteIsAGlyphNeverAControl) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = wordsUtf8(all);
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto c = static_cast<uint8_t>(utf8[i]);
    EXPECT_FALSE(c < 0x20 || c == 0x7F) << "byte " << int(c) << " at " << i;
    if (c == 0xC2 && i + 1 < utf8.size()) {
      const auto next = static_cast<uint8_t>(utf8[i + 1]);
      EXPECT_FALSE(next >= 0x80 && next <= 0x9F) << "C1 control at " << i;
    }
  }
  EXPECT_EQ(wordsUtf8("\x1b[2J\xc9\xcd\xbb\x82"), "\u2190[2J\u2554\u2550\u2557\u00e9");
}

}  // namespace
}  // namespace korvel
