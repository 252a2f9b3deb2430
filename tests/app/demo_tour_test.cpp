// The demo network's tour, replayed through the headless host and compared
// with the recorded snapshots: the menu, a scrolled page, the board list,
// the map's cursor and the exit screen, as a newcomer sees them.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/fixtures.h"
#include "support/golden.h"
#include "support/headless_run.h"

namespace korvel {
namespace {

TEST(DemoTour, ReplaysAsRecorded) {
  test::TempDir dir;
  for (const char* name : {"KORVEL.DAT", "KORVEL.VGA", "NODELIST.KVN"})
    std::filesystem::copy_file(std::filesystem::path(KORVEL_DEMO_DIR) / name, dir / name);
  const std::string keys = test::readFile(std::filesystem::path(KORVEL_SOURCE_DIR) / "demo" / "tour.keys");
  const test::HeadlessRun run = test::runHeadless(dir.path(), keys);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  for (const char* name : {"01-menu", "04-how-to-join-scrolled", "05-board-list", "07-map-cursor", "09-exit"})
    test::expectSnapshotMatchesGolden(std::string("tour-") + name, run.snapshot(name));
  // Every screen of the tour in words, as a screen reader or a terminal
  // without graphics gets it.
  for (const char* name : {"01-menu", "02-about", "03-how-to-join", "04-how-to-join-scrolled",
                           "05-board-list", "06-node-map", "07-map-cursor", "08-scheme-3"})
    test::expectWordsMatchGolden(std::string("tour-") + name, run.snapshot(name));
  // The tour only reads: no form file appears.
  EXPECT_FALSE(dir.exists("KORVEL.APP"));
}

}  // namespace
}  // namespace korvel
