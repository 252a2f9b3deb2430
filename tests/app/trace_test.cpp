// The trace of speaker and mode events over a whole run: the editor's
// rejected-key tone and the two mode switches, on the virtual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/headless_run.h"

namespace korvel {
namespace {

TEST(RunTrace, RejectedKeyToneAndModeSwitches) {
  test::TempDir dir;
  test::writeVgaFile(dir.path());
  std::vector<std::string> dat = {"NODES.TXT", "Heading", "! Form", "Q Quit", "#!", "Template title"};
  dat.push_back("10 Name:");  // a field from page column 7
  for (int i = 0; i < 21; ++i) dat.push_back("00 text line " + std::to_string(i));
  dat.push_back("##EOF");
  test::writeDatFile(dir.path(), dat);

  // Tab is never typed: the editor sounds 70 Hz for 100 ms.
  const test::HeadlessRun run = test::runHeadless(
      dir.path(), "wait:7000 Enter wait:3000 Tab wait:1000 Esc wait:5000 Esc Esc wait:8000 Esc");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto& trace = run.trace();
  ASSERT_GE(trace.size(), 4u);
  EXPECT_EQ(trace.front().what, "mode 0x13");
  EXPECT_EQ(trace.front().timeMs, 1000u);  // after the banner's 200 + 800 ms
  EXPECT_EQ(trace.back().what, "mode 0x3");
  std::size_t tone = 0;
  while (tone < trace.size() && trace[tone].what != "tone 70") ++tone;
  ASSERT_LT(tone + 1, trace.size()) << "no tone in the trace";
  EXPECT_EQ(trace[tone].timeMs, 10000u);  // Tab is read as soon as it comes
  EXPECT_EQ(trace[tone + 1].what, "tone off");
  EXPECT_EQ(trace[tone + 1].timeMs, trace[tone].timeMs + 100);
  EXPECT_EQ(trace.size(), 4u);  // one tone, two mode switches
}

}  // namespace
}  // namespace korvel
