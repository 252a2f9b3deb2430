// Taps on the web page's picture as key presses: from where the screen is
// to the tapped place, so the program's rules decide what they do.
#include "platform/web/web_touch.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel {
namespace {

std::string times(int n, const std::string& keys) {
  std::string out;
  for (int i = 0; i < n; ++i) out += keys;
  return out;
}
const std::string kDown{'\0', 80}, kUp{'\0', 72}, kLeft{'\0', 75}, kRight{'\0', 77};

// A window whose cell (1, 1) is at pixel (100, 30): cell (c, r) covers x
// from 100 + 5 (c - 1), y from 30 + 8 (r - 1).
TouchScreen window(TouchScreen::Kind kind) {
  TouchScreen s;
  s.kind = kind;
  s.originX = 100;
  s.originY = 30;
  s.rows = 20;
  s.columns = 40;
  return s;
}
int xOf(int column) {
  return 100 + 5 * (column - 1) + 2;
}
int yOf(int row) {
  return 30 + 8 * (row - 1) + 4;
}

struct TapCase {
  const char* name;
  int selectedOrRow;  // menu: the selected item; editor: the cursor's row
  int cursorColumn;
  int x, y;
  std::string keys;
  friend void PrintTo(const TapCase& c, std::ostream* os) { *os << c.name; }
};

class MenuTap : public testing::TestWithParam<TapCase> {};

TEST_P(MenuTap, GivesTheArrowsToTheItemAndEnter) {
  TouchScreen s = window(TouchScreen::Kind::Menu);
  s.rows = 10;  // seven items
  s.items = 7;
  s.selected = GetParam().selectedOrRow;
  EXPECT_EQ(tapKeys(s, GetParam().x, GetParam().y), GetParam().keys) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Taps, MenuTap,
    testing::Values(
        // Item i is on row i + 2, from the bar on the left to the label.
        TapCase{"Below", 1, 0, xOf(1), yOf(6), times(3, kDown) + "\r"},
        TapCase{"Above", 5, 0, xOf(30), yOf(4), times(3, kUp) + "\r"},
        TapCase{"TheSelectedOne", 2, 0, xOf(11), yOf(4), "\r"},
        TapCase{"TheLast", 1, 0, xOf(40), yOf(9), times(6, kDown) + "\r"},
        // The heading, the empty rows and what lies beside the window.
        TapCase{"Heading", 1, 0, xOf(5), yOf(1), ""}, TapCase{"BlankRow", 1, 0, xOf(5), yOf(2), ""},
        TapCase{"UnderTheItems", 1, 0, xOf(5), yOf(10), ""}, TapCase{"LeftOfIt", 1, 0, 99, yOf(5), ""},
        TapCase{"RightOfIt", 1, 0, xOf(41), yOf(5), ""}, TapCase{"AboveIt", 1, 0, xOf(5), 29, ""}),
    [](const testing::TestParamInfo<TapCase>& info) { return std::string(info.param.name); });

class EditorTap : public testing::TestWithParam<TapCase> {};

TEST_P(EditorTap, GivesTheArrowsToTheCell) {
  TouchScreen s = window(TouchScreen::Kind::Editor);
  s.cursorRow = GetParam().selectedOrRow;
  s.cursorColumn = GetParam().cursorColumn;
  EXPECT_EQ(tapKeys(s, GetParam().x, GetParam().y), GetParam().keys) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Taps, EditorTap,
    testing::Values(
        // Rows first (the editor keeps its column), then the column.
        TapCase{"DownAndRight", 2, 13, xOf(20), yOf(5), times(3, kDown) + times(7, kRight)},
        TapCase{"UpAndLeft", 4, 13, xOf(1), yOf(1), times(3, kUp) + times(12, kLeft)},
        TapCase{"TheCursorsCell", 3, 13, xOf(13), yOf(3), ""},
        // Below row 15 the editor scrolls instead of moving: the presses are
        // the same, what they do is the editor's.
        TapCase{"BottomRow", 15, 13, xOf(13), yOf(20), times(5, kDown)},
        // A pixel's cell: the last pixel of cell 3 is still cell 3.
        TapCase{"CellsEdge", 1, 1, 100 + 5 * 3 - 1, yOf(1), times(2, kRight)},
        TapCase{"OutsideTheWindow", 2, 13, xOf(41), yOf(5), ""},
        TapCase{"BelowTheWindow", 2, 13, xOf(10), yOf(21), ""}),
    [](const testing::TestParamInfo<TapCase>& info) { return std::string(info.param.name); });

TEST(OtherTaps, TheMapStartsItsCursorAndTheRestIgnoreThem) {
  TouchScreen map = window(TouchScreen::Kind::Map);
  EXPECT_EQ(tapKeys(map, xOf(5), yOf(5)), "x");
  map.mapCursor = true;
  EXPECT_EQ(tapKeys(map, xOf(5), yOf(5)), "");
  EXPECT_EQ(tapKeys(window(TouchScreen::Kind::Viewer), xOf(5), yOf(5)), "");
  EXPECT_EQ(tapKeys(window(TouchScreen::Kind::Other), xOf(5), yOf(5)), "");
  // A menu or a form whose state is not known yet takes no tap.
  EXPECT_EQ(tapKeys(window(TouchScreen::Kind::Menu), xOf(5), yOf(5)), "");
  EXPECT_EQ(tapKeys(window(TouchScreen::Kind::Editor), xOf(5), yOf(5)), "");
}

}  // namespace
}  // namespace korvel
