// Menus beyond the data file's format: they must open, answer the keys and
// never hang or draw off the screen.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/headless_run.h"

namespace korvel {
namespace {

constexpr int kMenuOpen = 1000 + 4360 + 1000;  // banner, intro, the window's slide

struct MenuCase {
  const char* name;
  std::vector<std::string> dat;
  std::string keys;      // after the menu is open
  int bodyLeft;          // expected left edge of the window body
  int bodyTop;           // and its top row
  uint8_t below, above;  // indicators once the keys are done
  friend void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }
};

class MenuLimits : public ::testing::TestWithParam<MenuCase> {};

std::vector<std::string> withItems(int count, std::size_t length = 8) {
  std::vector<std::string> dat = {"NODES.TXT", "Heading"};
  for (int i = 0; i < count; ++i) {
    std::string line = std::string(1, static_cast<char>('A' + i)) + " Item";
    line.resize(std::max(length, line.size()), 'x');
    dat.push_back(line);
  }
  dat.push_back("##EOF");
  return dat;
}

TEST_P(MenuLimits, OpensAnswersAndQuits) {
  const MenuCase& c = GetParam();
  test::TempDir dir;
  test::writeVgaFile(dir.path());
  test::writeDatFile(dir.path(), c.dat);
  const test::HeadlessRun run = test::runHeadless(
      dir.path(), "wait:" + std::to_string(kMenuOpen) + " " + c.keys + " wait:3000 snap:menu Esc");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const Snapshot* s = run.snapshot("menu");
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->graphics()) << c.name << ": the menu has quit";
  const auto bg = test::gradientBackground();
  EXPECT_EQ(s->vram[100 * 320 + c.bodyLeft], bg[100 * 320 + c.bodyLeft] | 0x80) << c.name;
  EXPECT_EQ(s->vram[100 * 320 + c.bodyLeft - 1], bg[100 * 320 + c.bodyLeft - 1]) << c.name;
  EXPECT_EQ(s->vram[c.bodyTop * 320 + c.bodyLeft], bg[c.bodyTop * 320 + c.bodyLeft] | 0x80) << c.name;
  EXPECT_EQ(s->vram[(c.bodyTop - 1) * 320 + c.bodyLeft], bg[(c.bodyTop - 1) * 320 + c.bodyLeft]) << c.name;
  EXPECT_EQ(s->vram[191 * 320 + 299], c.below ? 63 : 10) << c.name;
  EXPECT_EQ(s->vram[191 * 320 + 305], c.above ? 63 : 10) << c.name;
}

std::string repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

std::vector<std::string> noEndLine() {
  return {"NODES.TXT", "Heading", "A Alpha", "B Beta", "C Gamma"};
}
std::vector<std::string> emptyItemLines() {
  return {"NODES.TXT", "Heading", "A Alpha", "", "B Beta", "", "##EOF"};
}
std::vector<std::string> noItems() {
  return {"NODES.TXT", "Heading", "##EOF"};
}
std::vector<std::string> sharedHotkey() {
  return {"NODES.TXT", "Heading", "A One", "A Two", "B Three", "##EOF"};
}

// The body's left edge for a window of c columns is 150 - (c - 1) * 5 / 2.
INSTANTIATE_TEST_SUITE_P(
    Menus, MenuLimits,
    ::testing::Values(
        // No "#" line: the file's end ends the items; its last line is none.
        MenuCase{"NoEndLine", noEndLine(), "Down Down", 150 - 16 * 5 / 2, 100 - 4 * 5, 0, 1},
        // Seventeen items: fifteen are shown; Down stops on the fifteenth.
        MenuCase{"SeventeenItems", withItems(17), repeat("Down ", 16), 150 - 17 * 5 / 2, 100 - 4 * 18, 0, 1},
        // An item line of 70 characters: the window is held at 58 columns.
        MenuCase{"OverlongItem", withItems(2, 70), "", 8, 100 - 4 * 5, 1, 0},
        // Empty lines are passed over: two items, Down reaches the last.
        MenuCase{"EmptyItemLines", emptyItemLines(), "Down", 150 - 16 * 5 / 2, 100 - 4 * 5, 0, 1},
        // No item at all: Enter chooses nothing, the menu stays.
        MenuCase{"NoItems", noItems(), "Enter Down Up", 150 - 6 * 5 / 2, 100 - 4 * 3, 0, 0},
        // Within the format: seven items give 10 rows; an item line of 25
        // characters gives 35 columns; one item lights only more-below; Down
        // on the last item does nothing.
        MenuCase{"SevenItems", withItems(7), "", 150 - 17 * 5 / 2, 100 - 4 * 10, 1, 0},
        MenuCase{"ItemLineOf25", withItems(2, 25), "", 150 - 34 * 5 / 2, 100 - 4 * 5, 1, 0},
        MenuCase{"OneItem", withItems(1), "Down", 150 - 17 * 5 / 2, 100 - 4 * 4, 1, 0},
        MenuCase{"DownOnTheLast", withItems(3), "Down Down Down Down", 150 - 17 * 5 / 2, 100 - 4 * 6, 0, 1},
        // Two items of one hotkey: after the second is chosen (its page is
        // not found), the menu reopens on the first of them.
        // Line feed chooses like Enter: item C's page (not found) comes,
        // and the menu reopens on C.
        MenuCase{"LineFeedChooses", withItems(3), "Down Down LF wait:3000 Esc wait:3000", 150 - 17 * 5 / 2,
                 100 - 4 * 6, 0, 1},
        MenuCase{"SharedHotkey", sharedHotkey(), "Down Enter wait:3000 Esc wait:3000", 150 - 16 * 5 / 2,
                 100 - 4 * 6, 1, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvel
