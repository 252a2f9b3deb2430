// The half-block drawing: every cell's two colours come back out of the
// bytes sent, and a second frame sends only the cells that changed.
#include "platform/terminal/half_block.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/rgb_frame.h"
#include "platform/text_screen.h"
#include "support/headless_run.h"
#include "support/stand_in.h"
#include "terminal_screen.h"

namespace korvel {
namespace {

// The headless snapshot of the test card, as the colours it shows.
std::vector<uint32_t> snapshotColours(const Snapshot& snap) {
  std::vector<uint32_t> rgb(kScreenBytes);
  for (int i = 0; i < kScreenBytes; ++i) {
    const uint8_t* c = &snap.pal[snap.vram[i] * 3];
    rgb[i] = (uint32_t{level8(c[0])} << 16) | (uint32_t{level8(c[1])} << 8) | level8(c[2]);
  }
  return rgb;
}

void expectScreenShows(const test::TerminalScreen& screen, const std::vector<uint32_t>& rgb, int top,
                       int left) {
  int wrong = 0;
  for (int row = 0; row < HalfBlockEncoder::kRows && wrong < 5; ++row) {
    for (int col = 0; col < HalfBlockEncoder::kColumns && wrong < 5; ++col) {
      uint32_t upper = 0;
      uint32_t lower = 0;
      const bool ok = screen.halfBlockPixels(left + col, top + row, upper, lower);
      if (!ok || upper != rgb[row * 2 * 320 + col] || lower != rgb[(row * 2 + 1) * 320 + col]) {
        ADD_FAILURE() << "cell " << col << "," << row << " shows " << std::hex << upper << "/" << lower
                      << ", the snapshot " << rgb[row * 2 * 320 + col] << "/"
                      << rgb[(row * 2 + 1) * 320 + col];
        ++wrong;
      }
    }
  }
}

std::vector<uint32_t> testCardSnapshot() {
  test::standIn() = {};
  const auto run = test::runStandInHeadless("wait:30 snap:card Esc");
  const Snapshot* snap = run.snapshot("card");
  if (!snap || !snap->graphics()) return {};
  return snapshotColours(*snap);
}

TEST(HalfBlocks, KnownFrameDecodesToTheSnapshotColours) {
  const std::vector<uint32_t> rgb = testCardSnapshot();
  ASSERT_EQ(rgb.size(), static_cast<size_t>(kScreenBytes));
  HalfBlockEncoder encoder;
  encoder.setOrigin(3, 5);
  std::string out;
  encoder.encode(rgb.data(), out);
  test::TerminalScreen screen(330, 105);
  screen.feed(out);
  expectScreenShows(screen, rgb, 2, 4);
}

TEST(HalfBlocks, SecondFrameSendsOnlyTheChangedCells) {
  std::vector<uint32_t> rgb(kScreenBytes, 0x102030);
  HalfBlockEncoder encoder;
  std::string first;
  encoder.encode(rgb.data(), first);
  std::string same;
  encoder.encode(rgb.data(), same);
  EXPECT_TRUE(same.empty()) << "an unchanged frame sends nothing";

  // One pixel in the lower half of cell (10, 7), and a run on the last row
  // that ends in the last column, where the cursor must be placed again.
  rgb[15 * 320 + 10] = 0xFF0000;
  for (int x = 300; x < 320; ++x) rgb[199 * 320 + x] = 0x00FF00;
  rgb[0] = 0x0000FF;
  std::string second;
  encoder.encode(rgb.data(), second);
  EXPECT_LT(second.size(), 1000u);
  test::TerminalScreen screen(320, 100);
  screen.feed(first);
  screen.feed(second);
  expectScreenShows(screen, rgb, 0, 0);

  encoder.invalidate();
  std::string whole;
  encoder.encode(rgb.data(), whole);
  EXPECT_GT(whole.size(), first.size() / 2) << "after invalidate() every cell is sent again";
}

TEST(TextScreen, ExitScreenKeepsItsColoursAndStopsAboveTheCursor) {
  test::standIn() = {};
  const auto run = test::runStandInHeadless("wait:100 Esc wait:10 snap:end");
  const Snapshot* snap = run.snapshot("end");
  ASSERT_TRUE(snap && !snap->graphics());
  // "Goodbye" in yellow (14) on blue (1), at column 3 of row 2; cursor row 4.
  EXPECT_EQ(run.host->finalTextScreen(false), "\n  Goodbye\n\n");
  const std::string text = run.host->finalTextScreen(true);
  EXPECT_EQ(text, "\x1b[0m\n\x1b[0;37;40m  \x1b[0;93;44mGoodbye\x1b[0m\n\x1b[0m\n") << text;
  EXPECT_EQ(textScreenForTerminal(snap->screen.data(), 3, false), "\n  Goodbye\n\n");
}

}  // namespace
}  // namespace korvel
