// The program's spine through the headless host: banner, intro, main menu,
// exit screen, and the run-time stops of a missing file.
#include "app/program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "screen/palette.h"
#include "support/fixtures.h"
#include "support/golden.h"
#include "support/headless_run.h"

namespace korvel {
namespace {

using test::HeadlessRun;
using test::runHeadless;
using test::TempDir;

// Intro: 100 + 64 * 15 + 64 * 10 + 200 + 64 * 15 + 1500 ms after the
// 1000 ms banner.
constexpr int kIntroStart = 1000;
constexpr int kMenuStart = kIntroStart + 4360;

// Heading of 30 characters and four items: a window of 7 rows and 30
// columns: body 78..247 x 72..132, tab 88..190 from row 62, grid at (90, 74).
const std::vector<std::string> kMenuDat = {
    "NODES.TXT",    "Korvel Net test desk, 30 chars",
    "A Alpha page", "B Beta page",
    "C Gamma page", "Q Quit",
    "#A",           "Alpha",
    "Alpha body",   "##EOF",
};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeVgaFile(dir.path());
    test::writeDatFile(dir.path(), kMenuDat);
    background = test::gradientBackground();
  }
  uint8_t bg(int x, int y) const { return background[y * 320 + x]; }
  static uint8_t px(const Snapshot* s, int x, int y) { return s->vram[y * 320 + x]; }
  static Rgb reg(const Snapshot* s, int i) {
    return Rgb{s->pal[i * 3], s->pal[i * 3 + 1], s->pal[i * 3 + 2]};
  }

  TempDir dir;
  test::Bytes background;
};

// A key script step that moves script time on by ms.
std::string waitMs(int ms) {
  return "wait:" + std::to_string(ms);
}

TEST_F(ProgramTest, BannerComesFirstOnTheConsole) {
  const HeadlessRun run = runHeadless(dir.path(), "snap:start");
  EXPECT_EQ(run.exitCode, 3);
  EXPECT_EQ(run.out.rfind(std::string(kBannerLine1) + "\n" + kBannerLine2 + "\n", 0), 0u) << run.out;
  // Neither line wraps in an 80-column console, whose cursor would move on
  // to the next row after an 80th character.
  for (const char* line : {kBannerLine1, kBannerLine2}) EXPECT_LE(std::string_view(line).size(), 79u) << line;
}

TEST_F(ProgramTest, IntroFadesBankZeroThenLoadsTheWindowBanks) {
  // Script times are absolute here: each wait moves on from the last.
  const HeadlessRun run = runHeadless(
      dir.path(), waitMs(1250) + " snap:rising " + waitMs(1010) + " snap:white " + waitMs(640) +
                      " snap:pause " + waitMs(150) + " snap:wrapping " + waitMs(2310) + " snap:done");
  PaletteTable table;
  buildDefaultPalette(table);

  // Step 2: register 63 rises alone, 15 ms a level (9 reached at 1250).
  const Snapshot* s = run.snapshot("rising");
  ASSERT_TRUE(s);
  EXPECT_EQ(reg(s, 63), (Rgb{9, 9, 9}));
  EXPECT_EQ(reg(s, 0), (Rgb{0, 0, 0}));
  // Step 3 at 2260: registers 0..62 at 19, register 63 falling at 44.
  s = run.snapshot("white");
  ASSERT_TRUE(s);
  EXPECT_EQ(reg(s, 30), (Rgb{19, 19, 19}));
  EXPECT_EQ(reg(s, 63), (Rgb{44, 44, 44}));
  // The pause at 2900: white with a black register 63.
  s = run.snapshot("pause");
  ASSERT_TRUE(s);
  EXPECT_EQ(reg(s, 62), (Rgb{63, 63, 63}));
  EXPECT_EQ(reg(s, 63), (Rgb{0, 0, 0}));
  // Step 5, ten steps in: values past 63 show modulo 64.
  s = run.snapshot("wrapping");
  ASSERT_TRUE(s);
  EXPECT_EQ(reg(s, 0), (Rgb{54, 54, 54}));
  EXPECT_EQ(reg(s, 20), (Rgb{10, 10, 10}));
  EXPECT_EQ(reg(s, 63), (Rgb{8, 8, 8}));
  // The end: the grey ramp, 63 at 62, scheme 5 above.
  s = run.snapshot("done");
  ASSERT_TRUE(s);
  for (int i = 0; i <= 62; ++i) EXPECT_EQ(reg(s, i), (Rgb{uint8_t(i), uint8_t(i), uint8_t(i)})) << i;
  EXPECT_EQ(reg(s, 63), (Rgb{62, 62, 62}));
  for (int i = 64; i <= 255; ++i) EXPECT_EQ(reg(s, i), table.entries[i]) << i;
  EXPECT_TRUE(std::equal(s->vram.begin(), s->vram.end(), background.begin()));
}

TEST_F(ProgramTest, MenuWindowTintsTheBackground) {
  const HeadlessRun run = runHeadless(dir.path(), waitMs(kMenuStart + 1000) + " snap:menu");
  const Snapshot* s = run.snapshot("menu");
  ASSERT_TRUE(s);
  EXPECT_EQ(px(s, 240, 128), bg(240, 128) | 0x80);  // body
  EXPECT_EQ(px(s, 185, 65), bg(185, 65) | 0x40);    // tab above the body
  EXPECT_EQ(px(s, 185, 85), bg(185, 85) | 0xC0);    // stripe
  EXPECT_EQ(px(s, 77, 100), bg(77, 100));           // left of the body
  EXPECT_EQ(px(s, 240, 133), bg(240, 133));         // below it
  // Bar of item 1: rows 90..96, columns 90..135; bit 5 set, bit 6 clear.
  for (int x : {90, 100, 135})
    for (int y : {90, 96}) {
      uint8_t v = bg(x, y) | 0xC0;
      v = static_cast<uint8_t>((v | 0x20) & ~0x40);
      EXPECT_EQ(px(s, x, y), v) << x << "," << y;
    }
  EXPECT_EQ(px(s, 136, 92), bg(136, 92) | 0xC0);
  EXPECT_EQ(px(s, 100, 97), bg(100, 97) | 0xC0);
  // Indicators on item 1: more below lit, more above and fast redraw unlit.
  EXPECT_EQ(px(s, 299, 191), 63);
  EXPECT_EQ(px(s, 305, 191), 10);
  EXPECT_EQ(px(s, 314, 191), 10);
  test::expectSnapshotMatchesGolden("menu_open", s);
}

TEST_F(ProgramTest, BarSlidesOneRowEveryFifteenMilliseconds) {
  const int t = kMenuStart + 1000;
  const HeadlessRun run =
      runHeadless(dir.path(), waitMs(t) + " Down " + waitMs(60) + " snap:half " + waitMs(200) +
                                  " snap:second Up Up " + waitMs(400) + " snap:first");
  auto isBar = [&](const Snapshot* s, int x, int y) {
    return px(s, x, y) == static_cast<uint8_t>(((bg(x, y) | 0xC0) | 0x20) & ~0x40);
  };
  const Snapshot* s = run.snapshot("half");
  ASSERT_TRUE(s);
  // Four of the eight steps: rows 90..93 back to the stripe, 97..100 joined.
  EXPECT_FALSE(isBar(s, 100, 93));
  EXPECT_TRUE(isBar(s, 100, 94));
  EXPECT_TRUE(isBar(s, 100, 100));
  EXPECT_FALSE(isBar(s, 100, 101));
  s = run.snapshot("second");
  ASSERT_TRUE(s);
  for (int y = 98; y <= 104; ++y) EXPECT_TRUE(isBar(s, 100, y)) << y;
  EXPECT_FALSE(isBar(s, 100, 97));
  EXPECT_EQ(px(s, 299, 191), 63);  // between first and last: both lit
  EXPECT_EQ(px(s, 305, 191), 63);
  // Up twice from item 2: back on item 1, the second Up does nothing.
  s = run.snapshot("first");
  ASSERT_TRUE(s);
  for (int y = 90; y <= 96; ++y) EXPECT_TRUE(isBar(s, 100, y)) << y;
  EXPECT_FALSE(isBar(s, 100, 98));
}

TEST_F(ProgramTest, TypedAheadKeysShortenTheSlide) {
  const int t = kMenuStart + 1000;
  // Two Downs at once: the first slide sees a key waiting (2 ms steps), the
  // second does not (15 ms steps), so its last step comes 16 + 105 ms on.
  const HeadlessRun run = runHeadless(
      dir.path(), waitMs(t) + " Down Down " + waitMs(121) + " snap:before " + waitMs(1) + " snap:after");
  const Snapshot* before = run.snapshot("before");
  const Snapshot* after = run.snapshot("after");
  ASSERT_TRUE(before && after);
  const int lastBarRow = 74 + 8 * 4 + 6;
  auto bar = [&](int x, int y) { return static_cast<uint8_t>(((bg(x, y) | 0xC0) | 0x20) & ~0x40); };
  EXPECT_NE(px(before, 100, lastBarRow), bar(100, lastBarRow));
  EXPECT_EQ(px(after, 100, lastBarRow), bar(100, lastBarRow));
}

TEST_F(ProgramTest, PageDownIsNotQuitAndAChoiceReopensOnItsItem) {
  // PgDn reads as 0 and 81, the code of "Q": it must not quit. Enter on item
  // 2 (key B, no section) shows the not-found page; Esc leaves it and the
  // menu comes back with item 2 selected.
  const HeadlessRun run = runHeadless(dir.path(), waitMs(kMenuStart + 1000) + " PgDn Down Enter " +
                                                      waitMs(3000) + " Esc " + waitMs(3000) + " snap:again");
  const Snapshot* s = run.snapshot("again");
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->graphics());
  auto isBar = [&](int x, int y) {
    return px(s, x, y) == static_cast<uint8_t>(((bg(x, y) | 0xC0) | 0x20) & ~0x40);
  };
  EXPECT_TRUE(isBar(100, 98));
  EXPECT_FALSE(isBar(100, 90));
  EXPECT_EQ(px(s, 299, 191), 63);
  EXPECT_EQ(px(s, 305, 191), 63);
}

TEST_F(ProgramTest, SchemeKeysReloadTheWindowBanksAndFTogglesTheIndicator) {
  const int t = kMenuStart + 1000;
  const HeadlessRun run =
      runHeadless(dir.path(), waitMs(t) + " \"1\" " + waitMs(10) + " snap:one \"8\" " + waitMs(10) +
                                  " snap:eight \"9\" " + waitMs(10) + " snap:nine \"f\" " + waitMs(10) +
                                  " snap:fast \"F\" " + waitMs(10) + " snap:slow");
  for (auto [name, scheme] : {std::pair{"one", 1}, std::pair{"eight", 8}, std::pair{"nine", 9}}) {
    PaletteTable table;
    buildDefaultPalette(table);
    applyColourScheme(table, scheme);
    const Snapshot* s = run.snapshot(name);
    ASSERT_TRUE(s);
    for (int i = 64; i <= 255; ++i) ASSERT_EQ(reg(s, i), table.entries[i]) << name << " " << i;
  }
  // Scheme 9, ice, lavender and frost: each bank's intensity 0 lifted by
  // 0/10/20, 10/5/15 and 5/15/20.
  const Snapshot* nine = run.snapshot("nine");
  EXPECT_EQ(reg(nine, 64), (Rgb{0, 10, 20}));
  EXPECT_EQ(reg(nine, 128), (Rgb{10, 5, 15}));
  EXPECT_EQ(reg(nine, 192), (Rgb{5, 15, 20}));
  EXPECT_EQ(px(run.snapshot("fast"), 314, 191), 43);
  EXPECT_EQ(px(run.snapshot("slow"), 314, 191), 10);
}

TEST_F(ProgramTest, QuitShowsTheExitScreenWithTheVersion) {
  const HeadlessRun run =
      runHeadless(dir.path(), waitMs(kMenuStart + 1000) + " Esc " + waitMs(100000) + " snap:exit");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const Snapshot* s = run.snapshot("exit");
  ASSERT_TRUE(s);
  ASSERT_FALSE(s->graphics());
  auto cell = [&](int col, int row) { return s->screen[((row - 1) * 80 + col - 1) * 2]; };
  auto attrAt = [&](int col, int row) { return s->screen[((row - 1) * 80 + col - 1) * 2 + 1]; };
  const std::string version = {char(cell(29, 20)), char(cell(30, 20)), char(cell(31, 20)),
                               char(cell(32, 20))};
  EXPECT_EQ(version, "1.02");
  for (int c = 29; c <= 32; ++c) EXPECT_EQ(attrAt(c, 20), 8);
  EXPECT_EQ(run.host->cursorRow(), 22);
  EXPECT_EQ(run.host->cursorColumn(), 1);
  for (int row = 22; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(cell(col, row), ' ');
  // The exit screen's rows 1 to 21 follow the banner on the console.
  EXPECT_NE(run.out.find("Korvel Member Desk 1.02"), std::string::npos) << run.out;
  test::expectSnapshotMatchesGolden("exit_screen", s);
}

TEST_F(ProgramTest, ExitFadeTouchesBankZeroOnly) {
  const int quit = kMenuStart + 1000;
  // The window closes (a 2 ms-per-pass slide), then 1500 ms, then the fade.
  const HeadlessRun run =
      runHeadless(dir.path(), waitMs(quit) + " \"3\" Esc " + waitMs(400 + 1500 + 15 * 20) + " snap:fading");
  const Snapshot* s = run.snapshot("fading");
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->graphics());
  PaletteTable table;
  buildDefaultPalette(table);
  applyColourScheme(table, 3);
  for (int i = 64; i <= 255; ++i) ASSERT_EQ(reg(s, i), table.entries[i]) << i;
  EXPECT_LT(reg(s, 40).red, 40);
  EXPECT_EQ(reg(s, 5), (Rgb{0, 0, 0}));
}

// After Esc the menu's window of 7 rows closes in 133 passes of 3 ms; then
// 1500 ms, then 64 fade steps of 15 ms, step i putting register j at j - i
// (not below 0); the switch to the text mode follows the last step's wait.
TEST_F(ProgramTest, ExitFadeRuns64StepsThenSwitchesToText) {
  const int quit = kMenuStart + 1000;
  const int fade = quit + 133 * 3 + 1500;
  const HeadlessRun run =
      runHeadless(dir.path(), waitMs(quit) + " Esc " + waitMs(fade - quit + 15 * 20 + 7) + " snap:step20 " +
                                  waitMs(15 * 43) + " snap:step63 " + waitMs(100000));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const Snapshot* step20 = run.snapshot("step20");
  const Snapshot* step63 = run.snapshot("step63");
  ASSERT_TRUE(step20 && step63);
  ASSERT_TRUE(step20->graphics() && step63->graphics());
  EXPECT_EQ(reg(step20, 40), (Rgb{20, 20, 20}));
  EXPECT_EQ(reg(step20, 63), (Rgb{43, 43, 43}));
  EXPECT_EQ(reg(step20, 20), (Rgb{0, 0, 0}));
  EXPECT_EQ(reg(step63, 63), (Rgb{0, 0, 0}));
  const auto& trace = run.trace();
  ASSERT_FALSE(trace.empty());
  EXPECT_EQ(trace.back().what, "mode 0x3");
  EXPECT_EQ(trace.back().timeMs, static_cast<uint64_t>(fade + 64 * 15));
}

TEST_F(ProgramTest, MissingResourceFileStopsRightAfterTheModeSwitch) {
  std::filesystem::remove(dir / "KORVEL.VGA");
  const HeadlessRun run = runHeadless(dir.path(), waitMs(100000) + " snap:end");
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_NE(run.err.find("2"), std::string::npos);
  const Snapshot* s = run.snapshot("end");
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->graphics());
  EXPECT_TRUE(std::all_of(s->vram.begin(), s->vram.end(), [](uint8_t p) { return p == 0; }));
  const auto vga = defaultVgaPalette();
  EXPECT_TRUE(std::equal(s->pal.begin(), s->pal.end(), vga.begin()));
}

TEST_F(ProgramTest, ResourceFileTooShortStopsBeforeTheModeSwitch) {
  dir.write("KORVEL.VGA", std::string(100000, '\0'));
  const HeadlessRun run = runHeadless(dir.path(), waitMs(100000) + " snap:end");
  EXPECT_EQ(run.exitCode, ioerr::kDiskRead);
  const Snapshot* s = run.snapshot("end");
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->graphics());
  EXPECT_NE(s->text.find(kBannerLine1), std::string::npos);
}

TEST_F(ProgramTest, MissingDataFileStopsAfterTheIntro) {
  std::filesystem::remove(dir / "KORVEL.DAT");
  const HeadlessRun run = runHeadless(dir.path(), waitMs(100000) + " snap:end");
  EXPECT_EQ(run.exitCode, 2);
  const Snapshot* s = run.snapshot("end");
  ASSERT_TRUE(s);
  ASSERT_TRUE(s->graphics());
  EXPECT_TRUE(std::equal(s->vram.begin(), s->vram.end(), background.begin()));
  EXPECT_EQ(reg(s, 63), (Rgb{62, 62, 62}));
  EXPECT_EQ(run.host->clockMs(), static_cast<uint64_t>(kMenuStart));
}

TEST_F(ProgramTest, TooLittleHeapForTheScreensIsTheHeapError) {
  test::RunOptions options;
  options.heapBytes = 150000;
  const HeadlessRun run = runHeadless(dir.path(), waitMs(100000) + " snap:end", options);
  EXPECT_EQ(run.exitCode, ioerr::kHeapOverflow);
}

TEST_F(ProgramTest, KeysTypedDuringTheIntroReachTheFirstMenu) {
  // Down is waiting from the start: the first menu moves at once.
  const HeadlessRun run = runHeadless(dir.path(), "Down " + waitMs(kMenuStart + 1000) + " snap:menu");
  const Snapshot* s = run.snapshot("menu");
  ASSERT_TRUE(s);
  EXPECT_EQ(px(s, 299, 191), 63);
  EXPECT_EQ(px(s, 305, 191), 63);  // item 2 of 4
}

}  // namespace
}  // namespace korvel
