#include "font/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_machine.h"

namespace korvel {
namespace {

class FontLoad : public ::testing::Test {
 protected:
  // A font file F.VGA with three filler bytes before the section.
  static void write(const test::TestMachine& machine, const std::vector<uint8_t>& section) {
    machine.addFile("F.VGA", "\xEE\xEE\xEE" + std::string(section.begin(), section.end()));
  }
  static std::vector<uint8_t> header(uint8_t bytesPerRow, uint8_t rows) {
    return {'T', 'E', 'S', 'T', '!', bytesPerRow, rows};
  }
  static void record(std::vector<uint8_t>& s, uint8_t code, uint8_t advance, std::vector<uint8_t> bitmap) {
    s.push_back(code);
    s.push_back(advance);
    s.insert(s.end(), bitmap.begin(), bitmap.end());
  }

  test::TestMachine m;
};

TEST_F(FontLoad, ReadsRecordsInAnyOrderAndLaterOnesWin) {
  auto s = header(1, 2);
  record(s, 'B', 4, {0x01, 0x02});
  record(s, 'A', 5, {0xFF, 0x80});
  record(s, 'B', 6, {0x03, 0x04});
  write(m, s);
  FontState f;
  clearFont(f);
  EXPECT_TRUE(loadFont(m, f, "F.VGA", 3));
  EXPECT_EQ(f.font.header.bytesPerRow(), 1);
  EXPECT_EQ(f.font.header.glyphRows(), 2);
  EXPECT_EQ(f.font.glyphs['A'].advance, 5);
  EXPECT_EQ(f.font.glyphs['B'].advance, 6);
  EXPECT_EQ(f.font.glyphs['B'].bitmap, (std::vector<uint8_t>{0x03, 0x04}));
  EXPECT_FALSE(f.font.glyphs['C'].present);
  EXPECT_EQ(f.font.glyphs['C'].advance, 0);
  // Two glyphs of 2 bytes stay allocated.
  EXPECT_EQ(m.maxAvail(), kHeapBytes - 4);
}

// A box of 0 bytes per row or 0 rows: every record is a code and an
// advance alone; the glyphs draw nothing and move the pen as recorded.
TEST_F(FontLoad, ZeroByteBoxLoadsGlyphsThatOnlyAdvance) {
  for (const auto& [bytesPerRow, rows] : {std::pair<uint8_t, uint8_t>{0, 8}, {2, 0}}) {
    SCOPED_TRACE(std::to_string(bytesPerRow) + " x " + std::to_string(rows));
    auto s = header(bytesPerRow, rows);
    record(s, 'A', 5, {});
    record(s, 'B', 7, {});
    test::TestMachine m;
    write(m, s);
    FontState f;
    clearFont(f);
    EXPECT_TRUE(loadFont(m, f, "F.VGA", 3));
    EXPECT_EQ(f.font.glyphs['A'].advance, 5);
    EXPECT_EQ(f.font.glyphs['B'].advance, 7);
    EXPECT_TRUE(f.font.glyphs['B'].bitmap.empty());
    EXPECT_EQ(m.maxAvail(), kHeapBytes);
    std::vector<uint8_t> target(kScreenBytes, 0);
    drawString(f, 10, 20, "ABA", 9, target.data());
    EXPECT_EQ(f.pen.x, 10 + 5 + 7 + 5);
    EXPECT_TRUE(std::all_of(target.begin(), target.end(), [](uint8_t p) { return p == 0; }));
  }
}

TEST_F(FontLoad, MissingFileChangesNothing) {
  FontState f;
  f.font.glyphs['x'].advance = 9;
  EXPECT_FALSE(loadFont(m, f, "NONE.VGA", 0));
  EXPECT_EQ(f.font.glyphs['x'].advance, 9);
}

TEST_F(FontLoad, HeapShortageKeepsTheGlyphsBefore) {
  auto s = header(1, 8);
  for (uint8_t c = 1; c <= 5; ++c) record(s, c, c, std::vector<uint8_t>(8, c));
  // Room for three glyphs of 8 bytes and a little.
  test::TestMachine small(3 * 8 + 5);
  write(small, s);
  FontState f;
  clearFont(f);
  f.font.glyphs[4].advance = 77;  // what the fourth record's code had
  EXPECT_FALSE(loadFont(small, f, "F.VGA", 3));
  for (uint8_t c = 1; c <= 3; ++c) EXPECT_TRUE(f.font.glyphs[c].present) << int(c);
  // clearFont ran at the start of the load, so code 4 keeps the emptied entry.
  EXPECT_FALSE(f.font.glyphs[4].present);
  EXPECT_EQ(f.font.glyphs[4].advance, 0);
  EXPECT_FALSE(f.font.glyphs[5].present);
}

TEST_F(FontLoad, ShortSectionIsAReadError) {
  struct Case {
    const char* what;
    std::vector<uint8_t> section;
  };
  auto cut = header(1, 8);
  record(cut, 'A', 5, {1, 2, 3});  // five bitmap bytes missing
  const Case cases[] = {{"header cut", {'T', 'E', 'S'}}, {"record cut", cut}};
  for (const Case& c : cases) {
    test::TestMachine fresh;
    write(fresh, c.section);
    FontState f;
    try {
      loadFont(fresh, f, "F.VGA", 3);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const RunError& e) {
      EXPECT_EQ(e.code, ioerr::kDiskRead) << c.what;
    }
  }
}

class Renderer : public ::testing::Test {
 protected:
  std::vector<uint8_t> target = std::vector<uint8_t>(kScreenBytes, 0);
  int inkAt(int x, int y) const { return target[y * kScreenWidth + x]; }
};

TEST_F(Renderer, BitZeroIsTheLeftmostPixel) {
  const uint8_t rows[3] = {0x01, 0x80, 0xFF};
  drawGlyph(10, 5, 9, 1, 3, rows, target.data());
  EXPECT_EQ(inkAt(10, 5), 9);
  EXPECT_EQ(inkAt(11, 5), 0);
  EXPECT_EQ(inkAt(17, 6), 9);
  EXPECT_EQ(inkAt(16, 6), 0);
  for (int x = 10; x < 18; ++x) EXPECT_EQ(inkAt(x, 7), 9);
  EXPECT_EQ(inkAt(18, 7), 0);
}

TEST_F(Renderer, SecondByteOfARowIsTheNextEightPixels) {
  const uint8_t rows[2] = {0x00, 0x01};
  drawGlyph(0, 0, 4, 2, 1, rows, target.data());
  EXPECT_EQ(inkAt(8, 0), 4);
  EXPECT_EQ(inkAt(7, 0), 0);
}

// A box two bytes wide and three rows high: each row starts one screen row
// below the last, under the box's left edge.
TEST_F(Renderer, RowsOfAWideGlyphStepDownUnderTheBoxsLeftEdge) {
  const uint8_t rows[6] = {0x01, 0x80, 0x00, 0x01, 0x80, 0x00};
  drawGlyph(20, 10, 5, 2, 3, rows, target.data());
  const std::vector<std::pair<int, int>> ink = {{20, 10}, {35, 10}, {28, 11}, {27, 12}};
  for (auto [x, y] : ink) EXPECT_EQ(inkAt(x, y), 5) << x << "," << y;
  EXPECT_EQ(std::count(target.begin(), target.end(), 5), 4);
}

TEST_F(Renderer, InkPastTheRightEdgeWrapsAndNothingLeavesTheBuffer) {
  const uint8_t full[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  drawGlyph(316, 0, 7, 1, 1, full, target.data());
  EXPECT_EQ(inkAt(319, 0), 7);
  EXPECT_EQ(inkAt(3, 1), 7);  // 316 + 7 lands at the start of row 1
  EXPECT_EQ(inkAt(4, 1), 0);
  // The last rows of the screen and beyond: only what lies inside is drawn.
  drawGlyph(316, 196, 8, 1, 8, full, target.data());
  EXPECT_EQ(inkAt(319, 199), 8);
  drawGlyph(-4, -3, 6, 1, 8, full, target.data());
  EXPECT_EQ(inkAt(0, 0), 6);
}

TEST_F(Renderer, StringAdvancesThePenByEachGlyph) {
  FontState f;
  clearFont(f);
  f.font.header.bytes[5] = 1;
  f.font.header.bytes[6] = 1;
  f.font.glyphs['a'] = GlyphEntry{5, true, {0x01}};
  f.font.glyphs['b'] = GlyphEntry{3, true, {0x01}};
  drawString(f, 10, 20, "ab", 12, target.data());
  EXPECT_EQ(inkAt(10, 20), 12);
  EXPECT_EQ(inkAt(15, 20), 12);
  EXPECT_EQ(f.pen.x, 18);
  EXPECT_EQ(f.pen.colour, 12);

  const std::vector<uint8_t> before = target;
  drawStringAtPen(f, "", target.data());
  EXPECT_EQ(f.pen.x, 18);
  drawString(f, 40, 50, "", 3, target.data());
  EXPECT_EQ(target, before);
  EXPECT_EQ(f.pen.x, 40);
  EXPECT_EQ(f.pen.y, 50);
  EXPECT_EQ(f.pen.colour, 3);
  // An empty entry neither draws nor moves the pen.
  drawString(f, 0, 0, "z", 3, target.data());
  EXPECT_EQ(f.pen.x, 0);
}

}  // namespace
}  // namespace korvel
