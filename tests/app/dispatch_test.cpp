// The menu's fixed choices through the headless host: "@" shows the board
// list, "&" the node map, and an item whose hotkey is "Q" quits whatever its
// label says.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/headless_run.h"

namespace korvel {
namespace {

class Dispatch : public ::testing::Test {
 protected:
  void SetUp() override {
    test::MapSection map{200, 150, test::Bytes(200 * 150, 1)};
    test::writeVgaFile(dir.path(), test::gradientBackground(), map);
    test::writeDatFile(dir.path(),
                       {"NODES.TXT", "Heading", "@ Boards", "& Map", "Q Leave the desk", "##EOF"});
    // Two boards; the second carries a tail at map position (45, 120).
    dir.write("NODES.TXT",
              test::crlfLines({"Zone,77,Test_Zone,Here,Sysop,1-000-000-0000,300",
                               ",1,Beta_Board,Town,Bea_Sysop,1-222-555-0101,9600,CM",
                               ",2,Alpha_Board,City,Al_Sysop,1-111-555-0102,9600,CM,045,120", ";end"}));
  }
  test::TempDir dir;
};

constexpr const char* kMenu = "wait:6500 ";

TEST_F(Dispatch, BoardListOpensAWindowSizedToTheList) {
  // Two boards: 3 * 2 + 4 = 10 lines, a window of 10 rows from row 60.
  const test::HeadlessRun run =
      test::runHeadless(dir.path(), std::string(kMenu) + "Enter wait:3000 snap:list Esc");
  const Snapshot* s = run.snapshot("list");
  ASSERT_TRUE(s);
  const auto bg = test::gradientBackground();
  const int x = 150;  // inside the body whatever its width
  EXPECT_EQ(s->vram[60 * 320 + x] & 0x80, 0x80);
  EXPECT_EQ(s->vram[59 * 320 + x] & 0x80, bg[59 * 320 + x] & 0x80);
  EXPECT_EQ(s->vram[124 * 320 + x] & 0x80, 0x80);  // bodyBottom - 1 = 105 + 40 - 1
  EXPECT_EQ(s->vram[145 * 320 + x], bg[145 * 320 + x]);
}

TEST_F(Dispatch, MapPulsesItsMarkersAndLeavesRegisterTwoRed) {
  // The map's window opens, the markers fade in (64 x 20 ms), then pulse.
  const test::HeadlessRun run = test::runHeadless(
      dir.path(),
      std::string(kMenu) +
          "Down wait:300 Enter wait:3000 snap:pulse1 wait:300 snap:pulse2 Esc wait:5000 snap:back");
  const Snapshot* a = run.snapshot("pulse1");
  const Snapshot* b = run.snapshot("pulse2");
  const Snapshot* back = run.snapshot("back");
  ASSERT_TRUE(a && b && back);
  auto reg2 = [](const Snapshot* s) { return std::vector<int>{s->pal[6], s->pal[7], s->pal[8]}; };
  EXPECT_EQ(reg2(a)[0], reg2(a)[1]);
  EXPECT_EQ(reg2(a)[2], 0);
  EXPECT_NE(reg2(a), reg2(b));  // three pulse steps apart
  EXPECT_GE(reg2(a)[0], 48);
  // The marker's centre at (mapLeft + 45, mapTop + 120) = (107, 148).
  EXPECT_EQ(a->vram[148 * 320 + 107], 2);
  EXPECT_EQ(a->vram[146 * 320 + 107], 0);
  EXPECT_EQ(reg2(back), (std::vector<int>{2, 0, 0}));
}

// The cursor's position text is drawn from pixel row 1 and its shadow
// reaches row 9: leaving the map gives rows 0 to 9 back their background.
TEST_F(Dispatch, LeavingTheMapWipesThePositionTextAndItsShadow) {
  const test::HeadlessRun run = test::runHeadless(
      dir.path(), std::string(kMenu) +
                      "Down wait:300 Enter wait:3000 \"x\" wait:300 snap:cursor Esc wait:5000 snap:back");
  const Snapshot* cursor = run.snapshot("cursor");
  const Snapshot* back = run.snapshot("back");
  ASSERT_TRUE(cursor && back);
  ASSERT_TRUE(back->graphics());
  const auto bg = test::gradientBackground();
  int shadowInRow9 = 0;
  for (int x = 0; x < 320; ++x) shadowInRow9 += cursor->vram[9 * 320 + x] == 0 && bg[9 * 320 + x] != 0;
  EXPECT_GT(shadowInRow9, 0);  // the fixture shows the fault
  for (int i = 0; i < 10 * 320; ++i) ASSERT_EQ(back->vram[i], bg[i]) << "at " << i % 320 << "," << i / 320;
}

TEST_F(Dispatch, AnItemWithHotkeyQQuits) {
  const test::HeadlessRun run =
      test::runHeadless(dir.path(), std::string(kMenu) + "Down Down wait:300 Enter wait:9000 snap:end");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const Snapshot* s = run.snapshot("end");
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->graphics());
}

}  // namespace
}  // namespace korvel
