#include "pages/viewer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "page_test_rig.h"

namespace korvel {
namespace {

using test::Frame;

constexpr int kHome = 71, kUp = 72, kPageUp = 73, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80,
              kPageDown = 81;
constexpr int kEsc = 27, kEnter = 13;

struct Seen {
  int top = -1;  // page line in window row 1, -1 when no view matches
  int col = 0;   // cursor cell, 0 when no bar is on the screen
  int row = 0;
  bool moreBelow = false;
  bool moreAbove = false;
};

class Viewer : public ::testing::Test {
 protected:
  // A page of n lines "Line 1", "Line 2", ... and the given width.
  void makePage(int n, int width = 30) {
    clearPage(page);
    page.title = "Test page";
    for (int i = 1; i <= n; ++i) page.lines[static_cast<std::size_t>(i)] = "Line " + std::to_string(i);
    page.lineCount = static_cast<uint16_t>(n);
    page.width = static_cast<uint8_t>(width);
    page.fieldStart.fill(0);
  }

  // The keys are there from the clock time keysAtMs on.
  void run(bool editable, std::initializer_list<int> keys, uint64_t keysAtMs = 0) {
    rig.platform.type(keys, keysAtMs);
    showPage(rig.ui, page, editable);
    EXPECT_TRUE(rig.platform.keys.empty()) << "the page closed before the script's end";
  }

  int rows() const { return std::min<int>(page.lineCount, 20); }

  // The window area as the double-buffered redraw composes it for a first
  // line t, from the page as it is now.
  Frame expectedView(int t) {
    Frame f = *rig.screen.workScreen;
    const auto& o = rig.gfx.origin;
    for (int i = 1; i <= rows(); ++i) {
      const auto x = static_cast<int16_t>(o.x), y = static_cast<int16_t>(o.y + 8 * (i - 1));
      const std::string_view text = page.lineOrEmpty(t + i - 1).view();
      drawString(rig.font, static_cast<int16_t>(x + 1), static_cast<int16_t>(y + 1), text, 0, f.data());
      drawString(rig.font, x, y, text, 63, f.data());
    }
    return f;
  }

  // Compares the window's rows, leaving out the cursor bar's pixels.
  bool sameRows(const Frame& a, const Frame& b) const {
    const int y0 = rig.gfx.origin.y - 1, y1 = rig.gfx.origin.y + 8 * rows() + 1;
    for (int y = y0; y < y1; ++y)
      for (int x = 0; x < kScreenWidth; ++x) {
        const auto at = static_cast<std::size_t>(y * kScreenWidth + x);
        if (a[at] != 242 && a[at] != b[at]) return false;
      }
    return true;
  }

  Seen seen(const Frame& f) {
    Seen s;
    const int maxTop = rows() >= 20 ? page.lineCount - 20 + 2 : 1;
    for (int t = 1; t <= maxTop && s.top < 0; ++t)
      if (sameRows(f, expectedView(t))) s.top = t;
    for (int at = 0; at < kScreenBytes && s.col == 0; ++at)
      if (f[static_cast<std::size_t>(at)] == 242) {
        s.col = (at % kScreenWidth + 1 - rig.gfx.origin.x) / 5 + 1;
        s.row = (at / kScreenWidth + 1 - rig.gfx.origin.y) / 8 + 1;
      }
    s.moreBelow = f[191 * kScreenWidth + 299] == 63;
    s.moreAbove = f[191 * kScreenWidth + 305] == 63;
    return s;
  }
  // What the user saw while the program waited for key k (from 0).
  Seen before(std::size_t k) {
    EXPECT_LT(k, rig.platform.frames.size());
    return k < rig.platform.frames.size() ? seen(rig.platform.frames[k]) : Seen{};
  }

  int toneCount() const {
    int n = 0;
    for (const auto& [t, hz] : rig.platform.tones()) n += hz == 70;
    return n;
  }

  test::Rig rig;
  PageBuffer page;
};

// --- the viewer --------------------------------------------------------------

TEST_F(Viewer, EnterEscapeSpaceAndLineFeedClose) {
  for (int key : {kEnter, kEsc, 32, 10}) {
    makePage(45);
    // Letters and the cursor keys leave the page open.
    rig.platform.frames.clear();
    run(false, {'a', 0, kRight, 0, kLeft, 9, key});
    EXPECT_EQ(rig.platform.frames.size(), 5u) << key;
  }
}

TEST_F(Viewer, PageOf19LinesNeitherScrollsNorEdits) {
  makePage(19);
  page.fieldStart[1] = 1;
  run(true, {0, kDown, 0, kPageDown, 0, kEnd, 'x', kEnter});
  EXPECT_EQ(rig.gfx.origin.y, 100 - 4 * 19 + 2) << "a window of 19 rows";
  for (std::size_t k = 0; k < 5; ++k) {
    const Seen s = before(k);
    EXPECT_EQ(s.top, 1) << k;
    EXPECT_EQ(s.col, 0) << "no cursor on a read-only page";
    EXPECT_FALSE(s.moreBelow || s.moreAbove);
  }
  EXPECT_EQ(page.lines[1], "Line 1") << "no filling, no typing";
  EXPECT_EQ(toneCount(), 0);
}

TEST_F(Viewer, PageOf20LinesScrollsByOne) {
  makePage(20);
  run(false, {0, kDown, 0, kDown, 0, kUp, kEsc});
  EXPECT_EQ(before(0).top, 1);
  const Seen end = before(1);
  EXPECT_EQ(end.top, 2);
  EXPECT_FALSE(end.moreBelow);
  EXPECT_TRUE(end.moreAbove);
  EXPECT_EQ(before(2).top, 2) << "maxTop is 2";
  EXPECT_EQ(before(3).top, 1);
}

TEST_F(Viewer, PageOf45LinesPagesAndJumps) {
  makePage(45);
  run(false, {0, kPageDown, 0, kPageDown, 0, kPageUp, 0, kPageUp, 0, kEnd, 0, kHome, 0, kDown, kEsc});
  const std::vector<int> tops = {1, 21, 27, 7, 1, 27, 1, 2};
  for (std::size_t k = 0; k < tops.size(); ++k) EXPECT_EQ(before(k).top, tops[k]) << "before key " << k;
  const Seen first = before(0), middle = before(1), last = before(2);
  EXPECT_TRUE(first.moreBelow && !first.moreAbove);
  EXPECT_TRUE(middle.moreBelow && middle.moreAbove);
  EXPECT_TRUE(!last.moreBelow && last.moreAbove);
  // At the end the bottom row shows the empty line after the page.
  EXPECT_EQ(page.lineOrEmpty(27 + 19).length(), 0u);
}

TEST_F(Viewer, PageOf150LinesShowsTheLineAfterAsEmpty) {
  makePage(150);
  run(false, {0, kEnd, 0, kDown, kEsc});
  EXPECT_EQ(before(1).top, 132);
  EXPECT_EQ(before(2).top, 132);
}

TEST_F(Viewer, SectionWithoutBodyOpensOneColumnWindow) {
  clearPage(page);
  page.title = "Only a title";
  page.lineCount = 0;
  page.width = 0;
  run(false, {0, kDown, 0, kEnd, kEnter});
  const WindowFrame expected = windowGeometry(0, 1, "Only a title");
  // While it was open, only the indicators differed from the empty window.
  EXPECT_EQ(rig.gfx.origin.x, expected.bodyLeft + 12);
  EXPECT_EQ(rig.gfx.origin.y, expected.bodyTop + 2);
  const Frame& shown = rig.platform.frames[0];
  for (int at = 0; at < 191 * kScreenWidth; ++at)
    ASSERT_EQ(shown[static_cast<std::size_t>(at)], (*rig.screen.workScreen)[static_cast<std::size_t>(at)])
        << at;
}

TEST_F(Viewer, EmptyLinesOnlyGiveOneColumnToo) {
  clearPage(page);
  page.title = "Blank";
  page.lineCount = 3;
  page.width = 0;
  run(false, {kEsc});
  EXPECT_EQ(rig.gfx.origin.x, windowGeometry(3, 1, "Blank").bodyLeft + 12);
}

// --- the two redraw paths -----------------------------------------------------

TEST_F(Viewer, DirectRedrawTouchesOnlyTheRowBands) {
  makePage(30);
  rig.gfx.fastRedraw = true;
  run(false, {0, kDown, 0, kDown, kEsc});
  for (const Frame& f : rig.platform.frames)
    for (int y = 0; y < kScreenHeight; ++y) {
      if (y >= 22 && y < 22 + 8 * 20) continue;
      for (int x = 0; x < kScreenWidth; ++x) {
        if (y >= 191 && x >= 299) continue;  // the indicators
        const auto at = static_cast<std::size_t>(y * kScreenWidth + x);
        ASSERT_EQ(f[at], (*rig.screen.workScreen)[at]) << "x " << x << " y " << y;
      }
    }
  EXPECT_EQ(before(1).top, 2);
  EXPECT_EQ(before(2).top, 3);
}

// The direct path restores one band at a time, so the bottom row of a shadow
// that reaches into the next band is wiped by that band's restore, and the
// one below the last band is never wiped. The buffered path shows them both
// as drawn. This is kept: it is what skipping the full-screen copies costs.
TEST_F(Viewer, DirectAndBufferedRedrawDifferOnlyInShadowsCrossingBands) {
  auto runPath = [&](bool fast) {
    makePage(25);
    page.lines[1] = "__ a";
    page.lines[20] = "g_g";
    rig.platform.frames.clear();
    rig.platform.showScreen(*rig.screen.backgroundImage);
    rig.gfx.fastRedraw = fast;
    run(false, {0, kDown, kEsc});
    return rig.platform.frames;
  };
  const std::vector<Frame> buffered = runPath(false);
  const std::vector<Frame> direct = runPath(true);
  ASSERT_EQ(buffered.size(), 2u);
  ASSERT_EQ(direct.size(), 2u);
  const Frame& work = *rig.screen.workScreen;
  auto differingRows = [&](std::size_t k) {
    std::set<int> ys;
    // Above the indicators, of which the fast-redraw one differs.
    for (int at = 0; at < 191 * kScreenWidth; ++at)
      if (buffered[k][static_cast<std::size_t>(at)] != direct[k][static_cast<std::size_t>(at)])
        ys.insert(at / kScreenWidth);
    return ys;
  };
  // Top 1: line 1's shadow crosses into band 2 (its first row is y 30); line
  // 20's crosses below the last band (y 182), where both paths leave it.
  EXPECT_EQ(differingRows(0), std::set<int>{30});
  for (int x = 0; x < kScreenWidth; ++x) {
    const auto at = static_cast<std::size_t>(30 * kScreenWidth + x);
    if (buffered[0][at] != direct[0][at]) {
      EXPECT_EQ(buffered[0][at], 0) << "the buffered path keeps the shadow";
    }
  }
  // Top 2: line 20 is now in row 19 (its shadow crosses into band 20 at
  // y 174); row 20 shows line 21 without bottom ink, and the old shadow at
  // y 182 stays on the direct path only.
  EXPECT_EQ(differingRows(1), (std::set<int>{174, 182}));
  bool staleShadow = false;
  for (int x = 0; x < kScreenWidth; ++x) {
    const auto at = static_cast<std::size_t>(182 * kScreenWidth + x);
    if (buffered[1][at] != direct[1][at]) {
      EXPECT_EQ(direct[1][at], 0);
      EXPECT_EQ(buffered[1][at], work[at]);
      staleShadow = true;
    }
  }
  EXPECT_TRUE(staleShadow);
}

TEST_F(Viewer, DirectPathIsOnlyForFullWindows) {
  makePage(12);
  page.lines[1] = "g";
  rig.gfx.fastRedraw = true;
  run(false, {kEsc});
  EXPECT_EQ(before(0).top, 1) << "drawn as the buffered path draws it";
}

// --- the editor -------------------------------------------------------------

class Editor : public Viewer {
 protected:
  // 40 lines of width 30, fields on the given lines at column 5.
  void makeForm(std::initializer_list<int> fieldLines, int n = 40, int width = 30) {
    makePage(n, width);
    for (int line : fieldLines) page.fieldStart[static_cast<std::size_t>(line)] = 5;
  }
  std::pair<int, int> cursor(std::size_t k) {
    const Seen s = before(k);
    return {s.col, s.row};
  }
  using P = std::pair<int, int>;
};

TEST_F(Editor, FillsLinesToOnePastTheWidth) {
  makeForm({1});
  page.lines[3] = std::string(50, 'z');
  run(true, {kEsc});
  for (int n = 1; n <= 41; ++n)
    EXPECT_EQ(page.lines[static_cast<std::size_t>(n)].length(), n == 3 ? 50u : 31u) << n;
  EXPECT_EQ(page.lines[1], "Line 1" + std::string(25, ' '));
  EXPECT_TRUE(page.lines[42].empty());
}

TEST_F(Editor, CursorNeverPassesRow15AndScrollsInstead) {
  makeForm({1});
  run(true, {0, kDown, 0, kDown, 0, kDown, 0, kDown,     0, kDown,     0, kDown, 0,   kDown,
             0, kDown, 0, kDown, 0, kDown, 0, kDown,     0, kDown,     0, kDown, 0,   kDown,
             0, kDown, 0, kDown, 0, kEnd,  0, kPageDown, 0, kPageDown, 0, kDown, kEsc});
  EXPECT_EQ(cursor(0), P(5, 1));
  EXPECT_EQ(cursor(14), P(5, 15));
  EXPECT_EQ(before(14).top, 1);
  EXPECT_EQ(before(15).top, 2);
  EXPECT_EQ(cursor(15), P(5, 15));
  EXPECT_EQ(before(16).top, 3);
  // Page Down from row 15 scrolls by 15, at most to maxTop 22.
  EXPECT_EQ(before(18).top, 18);
  EXPECT_EQ(before(19).top, 22);
  // The lowest line the cursor reaches: 22 + 15 - 1 = lineCount - 4.
  EXPECT_EQ(cursor(20), P(31, 15));
  EXPECT_EQ(before(20).top, 22);
}

// A field in the last four lines: with the view at its end the cursor goes
// on below row 15 as far as the last field, and no further.
TEST_F(Editor, FieldsInTheLastFourLinesAreReachedBelowRow15) {
  makeForm({1, 38});
  run(true, {0, kPageDown, 0, kPageDown, 0, kPageDown, 0, kDown, 0, kDown, 0, kDown, 0, kUp, kEnter, kEsc});
  EXPECT_EQ(before(3).top, 22);
  EXPECT_EQ(cursor(3), P(5, 15));
  EXPECT_EQ(cursor(4), P(5, 16));
  EXPECT_EQ(cursor(5), P(5, 17));  // line 38
  EXPECT_EQ(cursor(6), P(5, 17));
  EXPECT_EQ(before(6).top, 22);
  EXPECT_EQ(cursor(7), P(5, 16));
  EXPECT_EQ(cursor(8), P(5, 17)) << "Enter goes on to the field too";
}

// No field in the last four lines: with the view at its end, Down and Enter
// bring a cursor that Page Down left below row 15 up to row 15 (line
// lineCount - 4), as they do from any row below it.
TEST_F(Editor, WithoutAFieldInTheLastFourLinesTheCursorComesUpToRow15) {
  struct Case {
    const char* shape;
    int lines;
    std::initializer_list<int> fields;
    std::vector<int> keys;     // each extended key as 0 and its scan code
    std::vector<P> rowAndTop;  // after each key
  };
  const Case cases[] = {
      {"first field below row 15",
       40,
       {17, 30},
       {0, kPageDown, 0, kPageDown, 0, kDown, kEnter},
       {{17, 16}, {17, 22}, {15, 22}, {15, 22}}},
      {"fields only in the middle",
       40,
       {16, 20, 24},
       {0, kPageDown, 0, kPageDown, kEnter, 0, kDown},
       {{16, 16}, {16, 22}, {15, 22}, {15, 22}}},
      {"last field on the fifth line from the end",
       40,
       {18, 36},
       {0, kPageDown, 0, kPageDown, 0, kDown, 0, kDown},
       {{18, 16}, {18, 22}, {15, 22}, {15, 22}}},
      {"20 lines, the only field on line 16",
       20,
       {16},
       {0, kPageDown, 0, kDown, kEnter},
       {{16, 2}, {15, 2}, {15, 2}}},
      {"30 lines, fields on lines 22 and 26", 30, {22, 26}, {0, kPageDown, kEnter}, {{20, 12}, {15, 12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shape);
    makeForm(c.fields, c.lines);
    rig.platform.frames.clear();
    for (int key : c.keys) rig.platform.keys.push_back(test::TestKey{static_cast<uint8_t>(key)});
    rig.platform.keys.push_back(test::TestKey{kEsc});
    showPage(rig.ui, page, true);
    for (std::size_t k = 0; k < c.rowAndTop.size(); ++k)
      EXPECT_EQ(P(cursor(k + 1).second, before(k + 1).top), c.rowAndTop[k]) << "after key " << k + 1;
  }
}

TEST_F(Editor, UpAndPageUpMoveTheCursorBeforeScrolling) {
  makeForm({1});
  run(true, {0, kPageDown, 0, kPageDown, 0, kUp, 0, kPageUp, 0, kPageUp, 0, kUp, 0, kPageUp, kEsc});
  EXPECT_EQ(cursor(1), P(5, 15));
  EXPECT_EQ(before(2).top, 16);
  EXPECT_EQ(cursor(3), P(5, 14));
  EXPECT_EQ(cursor(4), P(5, 1));
  EXPECT_EQ(before(4).top, 16);
  EXPECT_EQ(before(5).top, 1);
  EXPECT_EQ(before(6).top, 1) << "Up on row 1 at the top stays";
  EXPECT_EQ(cursor(6), P(5, 1));
}

TEST_F(Editor, FirstCursorRowIsTheFirstFieldCappedAt20) {
  makeForm({7, 9});
  run(true, {kEsc});
  EXPECT_EQ(cursor(0), P(5, 7));

  rig.platform.frames.clear();
  makeForm({25, 30});
  run(true, {0, kDown, kEsc});
  EXPECT_EQ(cursor(0), P(1, 20)) << "line 20 has no field: Home gives column 1";
  EXPECT_EQ(cursor(1), P(1, 15));
  EXPECT_EQ(before(1).top, 2);
}

TEST_F(Editor, EnterSkipsLinesWithoutAField) {
  makeForm({1, 10, 30});
  page.fieldStart[30] = 12;
  run(true, {kEnter, kEnter, kEnter, 0, kUp, 0, kUp, kEnter, kEsc});
  EXPECT_EQ(cursor(1), P(5, 10));
  EXPECT_EQ(cursor(2), P(12, 15));
  EXPECT_EQ(before(2).top, 16);
  // Then no more fields: the view runs to its end and stops there.
  EXPECT_EQ(cursor(3), P(1, 15));
  EXPECT_EQ(before(3).top, 22);
  // With the view at its end Enter moves one row.
  EXPECT_EQ(cursor(5), P(1, 13));
  EXPECT_EQ(cursor(6), P(1, 14));
}

TEST_F(Editor, TypingInsideAndOutsideFields) {
  makeForm({1});
  page.lines[1] = "Name:";
  // Columns 5 to 7 (the field) take "A", a blank and "B"; Tab and a byte
  // above 126 are refused inside the field, "x" left of it and "y" on a
  // line without one. A refused key still moves the cursor.
  run(true, {'A', ' ',   'B', 0,     kHome, 9, 200,   0,   kLeft,  0,   kLeft,
             0,   kLeft, 0,   kLeft, 'x',   0, kDown, 'y', kEnter, kEsc});
  EXPECT_EQ(page.lines[1], "NameA B" + std::string(24, ' '));
  EXPECT_EQ(page.lines[2], "Line 2" + std::string(25, ' '));
  EXPECT_EQ(cursor(3), P(8, 1));
  EXPECT_EQ(cursor(4), P(5, 1));
  EXPECT_EQ(cursor(5), P(6, 1));
  EXPECT_EQ(cursor(6), P(7, 1));
  EXPECT_EQ(cursor(10), P(3, 1));
  EXPECT_EQ(cursor(11), P(4, 1));
  EXPECT_EQ(cursor(13), P(5, 2));
  EXPECT_EQ(toneCount(), 4);
  // Each tone: 70 Hz, off again 100 ms later.
  const auto tones = rig.platform.tones();
  ASSERT_EQ(tones.size(), 8u);
  for (std::size_t i = 0; i < tones.size(); i += 2) {
    EXPECT_EQ(tones[i].second, 70u);
    EXPECT_EQ(tones[i + 1].second, 0u);
    EXPECT_EQ(tones[i + 1].first - tones[i].first, 100u);
  }
  // The typed characters are on the screen where the cursor was.
  const Frame& f = rig.platform.frames[3];
  const Frame& work = *rig.screen.workScreen;
  const int x = rig.gfx.origin.x + 5 * 4, y = rig.gfx.origin.y;
  Frame cell = work;
  drawString(rig.font, static_cast<int16_t>(x + 1), static_cast<int16_t>(y + 1), "A", 0, cell.data());
  drawString(rig.font, static_cast<int16_t>(x), static_cast<int16_t>(y), "A", 63, cell.data());
  for (int dy = 1; dy < 7; ++dy)
    for (int dx = 1; dx < 4; ++dx) {
      const auto at = static_cast<std::size_t>((y + dy) * kScreenWidth + x + dx);
      EXPECT_EQ(f[at], cell[at]) << dx << "," << dy;
    }
}

TEST_F(Editor, BackspaceAndLeftMoveWithoutDeleting) {
  makeForm({1});
  page.fieldStart[1] = 3;
  run(true, {8, 0, kLeft, 8, 0, kLeft, 8, kEsc});
  EXPECT_EQ(cursor(1), P(2, 1));
  EXPECT_EQ(cursor(2), P(1, 1));
  EXPECT_EQ(cursor(5), P(1, 1)) << "never below column 1";
  EXPECT_EQ(page.lines[1], "Line 1" + std::string(25, ' '));
  EXPECT_EQ(toneCount(), 0);
}

TEST_F(Editor, RightAndEndStopOnePastTheWidth) {
  makeForm({1}, 40, 8);
  page.fieldStart[1] = 7;
  run(true, {0, kRight, 0, kRight, 0, kRight, 0, kRight, 0, kHome, 0, kEnd, 0, kEnd, 'Q', 'R', kEsc});
  EXPECT_EQ(cursor(1), P(8, 1));
  EXPECT_EQ(cursor(2), P(9, 1));
  EXPECT_EQ(cursor(3), P(9, 1));
  EXPECT_EQ(cursor(5), P(7, 1)) << "Home goes to the field";
  EXPECT_EQ(cursor(6), P(9, 1));
  EXPECT_EQ(cursor(8), P(9, 1)) << "typing at the last column stays there";
  EXPECT_EQ(page.lines[1], "Line 1  R");
}

TEST_F(Editor, HomeHonoursFieldStartsFrom1To90) {
  struct Case {
    int field;
    int col;
  };
  // A field beyond the line's last reachable column puts the cursor on that
  // column (31 for width 30); above 90, or 0, Home gives column 1.
  for (const Case c : {Case{0, 1}, Case{1, 1}, Case{12, 12}, Case{31, 31}, Case{60, 31}, Case{90, 31},
                       Case{91, 1}, Case{255, 1}}) {
    makeForm({});
    page.fieldStart[2] = static_cast<uint8_t>(c.field);
    page.fieldStart[1] = 4;
    rig.platform.frames.clear();
    run(true, {0, kDown, 0, kHome, kEsc});
    EXPECT_EQ(cursor(2).first, c.col) << "fieldStart " << c.field;
  }
}

TEST_F(Editor, FieldBeyondTheLineIsNeverWritten) {
  makeForm({1});
  page.fieldStart[1] = 70;
  run(true, {'a', 'b', 0, kEnd, 'c', kEsc});
  EXPECT_EQ(page.lines[1], "Line 1" + std::string(25, ' '));
  EXPECT_EQ(toneCount(), 3);
  EXPECT_EQ(cursor(0), P(31, 1));
}

TEST_F(Editor, WidePageEditsWithinTheLinesLength) {
  // A form line longer than 55 columns: the cursor reaches column 56, the
  // last a line holds, and no further.
  makeForm({1}, 40, 70);
  page.lines[2] = std::string(56, 'k');
  page.fieldStart[2] = 50;
  run(true, {0, kDown, 0, kEnd, 'Z', 'Y', 0, kRight, kEsc});
  EXPECT_EQ(cursor(2), P(56, 2));
  EXPECT_EQ(cursor(4), P(56, 2));
  EXPECT_EQ(page.lines[2], std::string(55, 'k') + "Y");
  for (int n = 1; n <= 41; ++n) EXPECT_LE(page.lines[static_cast<std::size_t>(n)].length(), 56u);
  EXPECT_EQ(page.lines[1].length(), 56u);
}

TEST_F(Editor, PageOf150LinesEditsToItsEnd) {
  makeForm({1, 150}, 150, 20);
  run(true, {0, kEnd, 0, kDown, kEnter, kEnter, 'w', 0, kPageDown, 0, kPageDown, kEsc});
  EXPECT_EQ(page.lines[151 - 1].length(), 21u);
  EXPECT_EQ(before(3).top, 132);
  EXPECT_EQ(page.lineOrEmpty(151).length(), 0u);
}

TEST_F(Editor, OnlyEscapeEnds) {
  makeForm({1});
  run(true, {kEnter, 10, ' ', 'q', kEsc});
  EXPECT_EQ(rig.platform.frames.size(), 5u);
}

TEST_F(Editor, CursorBlinksAndErasingRestoresTheText) {
  makeForm({2});
  page.lines[1] = "abcdefgh";
  page.lines[2] = "ijklmnop";
  page.fieldStart[2] = 4;
  // The first key comes late; the screen is kept every 50 ms while the
  // cursor blinks.
  for (uint64_t t = 450; t < 2000; t += 50) rig.platform.screenTimes.insert(t);
  run(true, {kEsc}, 2000);
  int shown = 0, hidden = 0;
  for (const auto& [t, f] : rig.platform.screensAt) {
    const Seen s = seen(f);
    if (s.col != 0) {
      ++shown;
      EXPECT_EQ(P(s.col, s.row), P(4, 2)) << t;
      int barPixels = 0;
      for (uint8_t p : f) barPixels += p == 242;
      EXPECT_EQ(barPixels, 9) << t;
    } else {
      ++hidden;
      EXPECT_TRUE(sameRows(f, expectedView(1))) << "erasing the bar restores the text around it, t " << t;
    }
  }
  EXPECT_GE(shown, 10);
  EXPECT_GE(hidden, 10);
}

// Each half of the blink is 249 delays of 1 ms: the bar's pixel, sampled at
// every delay, is lit for 249 of them, then unlit for 249, and so on until
// the key comes.
TEST_F(Editor, EachBlinkPhaseLasts249Milliseconds) {
  makeForm({1});  // the cursor starts at cell (5, 1)
  const WindowFrame w = windowGeometry(20, 30, "Test page");
  const int x = w.bodyLeft + 12 + 5 * 4 - 1, y = w.bodyTop + 2 + 3;
  rig.platform.probe = y * kScreenWidth + x;
  run(true, {kEsc}, 2000);
  std::vector<std::pair<bool, int>> runs;  // (lit, length)
  for (const auto& [ms, p] : rig.platform.probed) {
    const bool lit = p == 242;
    if (runs.empty() || runs.back().first != lit) runs.emplace_back(lit, 0);
    ++runs.back().second;
  }
  // Unlit while the window opens and closes; the last lit phase may be cut
  // short by the key.
  ASSERT_GE(runs.size(), 7u);
  for (std::size_t i = 1; i + 2 < runs.size(); ++i) EXPECT_EQ(runs[i].second, 249) << "phase " << i;
  EXPECT_TRUE(runs[1].first);
}

}  // namespace
}  // namespace korvel
