// Never two editors on one form: while another run holds the form, the
// program shows that it is in use, goes back to the menu and writes nothing;
// once it is free, the form opens as ever.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "support/fixtures.h"
#include "support/headless_run.h"

namespace korvel {
namespace {

using test::crlfLines;
using test::HeadlessRun;
using test::runHeadless;
using test::TempDir;

// The form first in the menu; then a page that spells the in-use page out.
std::vector<std::string> dataFile() {
  return {
      "NODES.TXT",
      "In-use test",
      "! Application form",
      "U In use, spelt out",
      "Q Quit",
      "#!",
      "Template title",
      "16 Board name: ",
      "00 A plain line",
      "#U",
      "Application Form",
      "",
      "Sorry - this form is in use at the moment.",
      "Please come back to it a little later.",
      "",
      "#\xAD",
      "Form saved",
      "Saved in \xAD.",
      "##EOF",
  };
}

// A form of 22 lines, long enough to be edited.
std::string formFile() {
  std::vector<std::string> lines = {"Application Form", "16 Board name: Lakeside"};
  for (int i = 2; i <= 22; ++i) lines.push_back("03 note " + std::to_string(i));
  lines.emplace_back("##EOF");
  return crlfLines(lines);
}
const std::string kForm = formFile();

// The menu is up well before 8 s; the form's item is the first. On the
// in-use page, Esc goes straight back to the menu: had a confirmation come
// first, Down and Enter would not reach the page spelt out.
const std::string kTypeOnInUse =
    "wait:8000 Enter wait:5000 snap:form \"X\" Esc wait:3000 "
    "Down Enter wait:5000 snap:literal Esc wait:3000 Esc wait:20000";
const std::string kTypeAndSave =
    "wait:8000 Enter wait:5000 snap:form \"X\" Esc wait:5000 Esc wait:3000 Esc wait:20000";

TEST(FormInUse, AHeldFormShowsTheInUsePageAndIsLeftAlone) {
  TempDir dir;
  test::writeVgaFile(dir.path());
  test::writeDatFile(dir.path(), dataFile());
  dir.write("KORVEL.APP", kForm);

  HostFiles otherRun(dir.path());
  ASSERT_EQ(otherRun.hold("KORVEL.APP"), ioerr::kOk);
  const HeadlessRun held = runHeadless(dir.path(), kTypeOnInUse);
  EXPECT_EQ(held.exitCode, 0) << held.err;
  EXPECT_EQ(dir.read("KORVEL.APP"), kForm);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"KORVEL.APP", "KORVEL.DAT", "KORVEL.VGA"}));
  // The page, word for word and line for line, is the one spelt out, and
  // the "X" typed on it went nowhere.
  const Snapshot* inUse = held.snapshot("form");
  const Snapshot* literal = held.snapshot("literal");
  ASSERT_TRUE(inUse && literal);
  EXPECT_TRUE(inUse->vram == literal->vram);

  // Free again: the form is loaded and saved as ever.
  otherRun.release("KORVEL.APP");
  const HeadlessRun free = runHeadless(dir.path(), kTypeAndSave);
  EXPECT_EQ(free.exitCode, 0) << free.err;
  EXPECT_NE(dir.read("KORVEL.APP"), kForm);
  EXPECT_NE(dir.read("KORVEL.APP").find("16 Board name: Xakeside"), std::string::npos)
      << dir.read("KORVEL.APP");
  const Snapshot* form = free.snapshot("form");
  ASSERT_TRUE(form);
  EXPECT_FALSE(form->vram == inUse->vram);
}

// The run holds its form from the load to the save, and only then: another
// run sees it in use in between and free before and after.
TEST(FormInUse, TheFormIsHeldFromItsLoadToItsSave) {
  TempDir dir;
  test::writeVgaFile(dir.path());
  test::writeDatFile(dir.path(), dataFile());
  dir.write("KORVEL.APP", kForm);
  HostFiles observer(dir.path());
  // A program that looks from outside at each step: before the form is
  // chosen, while it is edited, after the save.
  static HostFiles* watcher = nullptr;
  static std::vector<int> seen;
  watcher = &observer;
  seen.clear();
  test::RunOptions options;
  options.program = [](Platform& p) {
    auto look = [] {
      const int r = watcher->hold("KORVEL.APP");
      if (r == ioerr::kOk) watcher->release("KORVEL.APP");
      seen.push_back(r);
    };
    look();
    const int held = p.holdFile("KORVEL.APP");
    look();
    p.releaseFile("KORVEL.APP");
    look();
    return held;
  };
  const HeadlessRun run = runHeadless(dir.path(), "", options);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(seen, (std::vector<int>{ioerr::kOk, ioerr::kSharingViolation, ioerr::kOk}));
}

}  // namespace
}  // namespace korvel
