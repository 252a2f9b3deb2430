// Information pages through the whole program on the headless host: a menu
// choice loads its section, the viewer shows and scrolls it, and closing it
// brings the menu back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/headless_run.h"

namespace korvel {
namespace {

using test::HeadlessRun;
using test::runHeadless;
using test::TempDir;

// The menu is up and idle this long after the start (banner and intro).
constexpr int kMenuReady = 1000 + 4360 + 1000;

std::string waitMs(int ms) {
  return "wait:" + std::to_string(ms);
}

// The character drawn at a cell, read back from the test font's ink: pixel 1
// of glyph row r is text colour exactly when bit r of the code is set (the
// shadow of pixel 0 covers it otherwise). A blank reads as a blank.
char codeAt(const Snapshot& s, int originX, int originY, int col, int row) {
  const int x = originX + 5 * (col - 1) + 1, y = originY + 8 * (row - 1);
  int code = 0;
  for (int r = 0; r < 8; ++r)
    if (s.vram[static_cast<std::size_t>((y + r) * 320 + x)] == 63) code |= 1 << r;
  return code == 0 ? ' ' : static_cast<char>(code);
}

std::string rowText(const Snapshot& s, int originX, int originY, int row, int columns) {
  std::string text;
  for (int c = 1; c <= columns; ++c) text += codeAt(s, originX, originY, c, row);
  return text;
}

class PageProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeVgaFile(dir.path());
    std::vector<std::string> dat = {"NODES.TXT", "Test desk", "A About",  "Z Missing",
                                    "Q Quit",    "#A",        "About us", "Version ~ here"};
    for (int n = 2; n <= 45; ++n) dat.push_back("Line " + std::to_string(n));
    dat.push_back("##EOF");
    test::writeDatFile(dir.path(), dat);
  }
  TempDir dir;
};

TEST_F(PageProgram, MenuChoiceOpensScrollsAndClosesItsPage) {
  // "Version 1.02 here" is the widest line: 17 columns, a body from x 110,
  // the grid at (122, 22) for 20 rows.
  const HeadlessRun run =
      runHeadless(dir.path(), waitMs(kMenuReady) + " Enter " + waitMs(1000) + " snap:top PgDn PgDn " +
                                  waitMs(200) + " snap:end Esc " + waitMs(2000) + " \"Q\" " + waitMs(3000));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const Snapshot* top = run.snapshot("top");
  ASSERT_TRUE(top);
  EXPECT_EQ(rowText(*top, 122, 22, 1, 17), "Version 1.02 here");
  EXPECT_EQ(rowText(*top, 122, 22, 20, 7), "Line 20");
  EXPECT_EQ(top->vram[191 * 320 + 299], 63);
  EXPECT_EQ(top->vram[191 * 320 + 305], 10);
  const Snapshot* end = run.snapshot("end");
  ASSERT_TRUE(end);
  EXPECT_EQ(rowText(*end, 122, 22, 1, 7), "Line 27");
  EXPECT_EQ(rowText(*end, 122, 22, 19, 7), "Line 45");
  EXPECT_EQ(rowText(*end, 122, 22, 20, 7), "       ") << "the line after the page";
  EXPECT_EQ(end->vram[191 * 320 + 299], 10);
  EXPECT_EQ(end->vram[191 * 320 + 305], 63);
}

TEST_F(PageProgram, MissingSectionShowsTheNotFoundPage) {
  // 3 rows of 26 columns: body 88..237 x 88..117, grid at (100, 90).
  const HeadlessRun run =
      runHeadless(dir.path(), waitMs(kMenuReady) + " Down " + waitMs(300) + " Enter " + waitMs(1000) +
                                  " snap:page Space " + waitMs(2000) + " \"Q\" " + waitMs(3000));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const Snapshot* page = run.snapshot("page");
  ASSERT_TRUE(page);
  EXPECT_EQ(rowText(*page, 100, 90, 1, 26), std::string(26, ' '));
  EXPECT_EQ(rowText(*page, 100, 90, 2, 26), "Sorry - Text not found... ");
  EXPECT_EQ(rowText(*page, 100, 90, 3, 26), std::string(26, ' '));
  EXPECT_EQ(page->vram[191 * 320 + 299], 10) << "nothing to scroll";
  EXPECT_EQ(page->vram[191 * 320 + 305], 10);
}

}  // namespace
}  // namespace korvel
