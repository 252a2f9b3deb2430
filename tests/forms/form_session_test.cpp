// The application form through the whole program on the headless host:
// chosen in the menu, typed into, saved on Esc, confirmed, chosen again; and
// a save that fails on the disk.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/fixtures.h"
#include "support/headless_run.h"

namespace korvel {
namespace {

using test::crlfLines;
using test::HeadlessRun;
using test::runHeadless;
using test::TempDir;

// The menu is up well before this (banner and intro take about 5.4 s).
constexpr const char* kAtMenu = "wait:8000 ";

// Menu: About, the form, a page that spells out the confirmation, Quit.
std::vector<std::string> dataFile() {
  std::vector<std::string> lines = {
      "NODES.TXT",
      "Form session test",
      "A About",
      "! Application form",
      "C Confirmation spelt out",
      "Q Quit",
      "#A",
      "About",
      "about body",
      "#!",
      "Template title",
      "00 Joining the test network",
      "16 Board name: ",
      "00 ------------------------------",  // 33 characters: width 29
      "11 Sysop: ",
      "00",
      "11*Phone: ",
  };
  for (int i = 7; i <= 22; ++i) lines.push_back("00 note " + std::to_string(i));
  const std::vector<std::string> tail = {
      "#\xAD", "Form saved", "Your form is in \xAD.",        //
      "#C",    "Form saved", "Your form is in KORVEL.APP.",  //
      "##EOF",
  };
  lines.insert(lines.end(), tail.begin(), tail.end());
  return lines;
}

// The form as the saver writes it: every text filled to width + 1 = 30.
std::string savedForm(const std::string& board, const std::string& sysop, const std::string& phone) {
  auto line = [](std::string head, std::string text) {
    text.resize(30, ' ');
    return head + text;
  };
  std::vector<std::string> lines = {
      "Application Form",
      line("03 ", "Joining the test network"),
      line("16 ", "Board name: " + board),
      line("03 ", "------------------------------"),
      line("11 ", "Sysop: " + sysop),
      line("03 ", ""),
      line("11*", "Phone: " + phone),
  };
  for (int i = 7; i <= 22; ++i) lines.push_back(line("03 ", "note " + std::to_string(i)));
  lines.emplace_back("##EOF");
  return crlfLines(lines);
}

class FormSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeVgaFile(dir.path());
    test::writeDatFile(dir.path(), dataFile());
  }
  TempDir dir;
};

// The editor starts on the first field; Enter goes to the next one. The
// second visit loads the saved form, not the template.
TEST_F(FormSessionTest, TypedFieldsAreSavedConfirmedAndLoadedAgain) {
  const std::string script = std::string(kAtMenu) +
                             "Down Enter \"Lakeside\" Enter \"Dana\" Esc wait:5000 snap:confirm Esc "
                             "wait:3000 Enter Enter Enter \"555-0100\" Esc wait:5000 Esc "
                             "wait:3000 Down Enter wait:5000 snap:literal Esc wait:3000 Esc wait:20000";
  const HeadlessRun run = runHeadless(dir.path(), script);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(dir.read("KORVEL.APP"), savedForm("Lakeside", "Dana", "555-0100"));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"KORVEL.APP", "KORVEL.DAT", "KORVEL.VGA"}));

  // The confirmation names the file: it looks exactly like a page that has
  // the name written out.
  const Snapshot* confirm = run.snapshot("confirm");
  const Snapshot* literal = run.snapshot("literal");
  ASSERT_TRUE(confirm && literal);
  EXPECT_TRUE(confirm->vram == literal->vram);
}

// An existing form of another name is the one edited, and KORVEL.APP is
// never made.
TEST_F(FormSessionTest, AnExistingFormIsEditedInPlace) {
  // The saved form of an earlier session, with Sysop already filled in.
  dir.write("board.app", savedForm("", "Dana", ""));
  const HeadlessRun run =
      runHeadless(dir.path(), std::string(kAtMenu) +
                                  "Down Enter \"Lakeside\" Esc wait:5000 Esc wait:3000 Esc wait:20000");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(dir.read("board.app"), savedForm("Lakeside", "Dana", ""));
  EXPECT_FALSE(dir.exists("KORVEL.APP"));
}

// A form whose last field lies in its last four lines: the editor reaches
// it below row 15 once the view is at its end, and what is typed there is
// saved.
TEST_F(FormSessionTest, AFieldInTheLastFourLinesCanBeFilledIn) {
  std::vector<std::string> lines = {"NODES.TXT", "Late field test", "! Application form", "Q Quit",
                                    "#!",        "Template title",  "16 Board name: "};
  for (int i = 2; i <= 19; ++i) lines.push_back("00 note " + std::to_string(i));
  const std::vector<std::string> tail = {"10 Date: ", "00 ------------------------------", "00 end 22",
                                         "##EOF"};
  lines.insert(lines.end(), tail.begin(), tail.end());
  test::writeDatFile(dir.path(), lines);
  // Enter runs the view to its end (cursor on line 18), then two more reach
  // the Date field on line 20.
  const HeadlessRun run = runHeadless(
      dir.path(), std::string(kAtMenu) +
                      "Enter Enter Enter Enter \"1999-12-31\" Esc wait:5000 Esc wait:3000 Esc wait:20000");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string saved = dir.read("KORVEL.APP");
  EXPECT_NE(saved.find("\r\n10 Date: 1999-12-31"), std::string::npos) << saved;
}

// The byte 127 (DEL) is no printable character: typed into a field it gets
// the tone, and the saved form keeps a blank in its column.
TEST_F(FormSessionTest, DelIsRefusedWithTheToneAndNeverSaved) {
  const HeadlessRun run =
      runHeadless(dir.path(), std::string(kAtMenu) +
                                  "Down Enter key:127 \"L\" Esc wait:5000 Esc wait:3000 Esc wait:20000");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(dir.read("KORVEL.APP"), savedForm(" L", "", ""));
  std::vector<std::string> tones;
  for (const auto& event : run.trace())
    if (event.what.starts_with("tone")) tones.push_back(event.what);
  EXPECT_EQ(tones, (std::vector<std::string>{"tone 70", "tone off"}));
}

// A form of 30 lines without a field in its last four: its first field is
// on line 22, so the cursor starts on row 20; Page Down takes the view to
// its end with the cursor still there, on the line after the form, and
// Down brings it up to row 15, the "Town:" field on line 26.
TEST_F(FormSessionTest, ALateFirstFieldLeavesTheLastFieldReachable) {
  std::vector<std::string> lines = {
      "NODES.TXT", "Late start test", "A About", "! Application form", "Q Quit", "#A",
      "About",     "about body",      "#!",      "Template title"};
  for (int i = 1; i <= 30; ++i) {
    lines.push_back(i == 22 ? "10 Board:" : i == 26 ? "09 Town:" : "00 note " + std::to_string(i));
  }
  lines.emplace_back("##EOF");
  test::writeDatFile(dir.path(), lines);
  const HeadlessRun run = runHeadless(
      dir.path(),
      std::string(kAtMenu) + "Down Enter PgDn Down Home \"X\" Esc wait:5000 Esc wait:3000 Esc wait:20000");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::string saved = dir.read("KORVEL.APP");
  EXPECT_NE(saved.find("\r\n09 Town:X "), std::string::npos) << saved;
}

// Only a file that reads as a form (its form lines end at a "#" line) is
// taken as the form; others that match "*.APP" are passed over and never
// written. With none, KORVEL.APP is made from the template, unless a file of
// that name is there and is no form: then the error page, and no write.
TEST_F(FormSessionTest, FilesThatAreNoFormsAreNeverTakenOrWritten) {
  const std::string notes = "Notes for the sysop meeting\r\nbring the modem\r\n";
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string edited;  // the file the form is saved in; empty: none
    std::string saved;
  };
  const Case cases[] = {
      {"unrelated files, one before KORVEL.APP",
       {{"Agenda.app", notes}, {"notes.app", notes}},
       "KORVEL.APP",
       savedForm("Lakeside", "", "")},
      {"the first form after one that is not",
       {{"KORVEL.APP", notes}, {"member.app", savedForm("", "Dana", "")}},
       "member.app",
       savedForm("Lakeside", "Dana", "")},
      {"a KORVEL.APP that is no form",
       {{"KORVEL.APP", notes}, {"a.app", "# a heading, then nothing\r\n"}},
       "",
       ""},
      {"a korvel.app that is no form", {{"korvel.app", notes}}, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir here;
    test::writeVgaFile(here.path());
    test::writeDatFile(here.path(), dataFile());
    for (const auto& [name, bytes] : c.files) here.write(name, bytes);
    std::vector<std::string> names = here.names();
    if (!c.edited.empty() && !here.exists(c.edited)) names.push_back(c.edited);
    std::sort(names.begin(), names.end());

    const HeadlessRun run =
        runHeadless(here.path(), std::string(kAtMenu) +
                                     "Down Enter \"Lakeside\" Esc wait:5000 Esc wait:3000 Esc wait:20000");
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(here.names(), names);
    for (const auto& [name, bytes] : c.files)
      if (name != c.edited) {
        EXPECT_EQ(here.read(name), bytes) << name;
      }
    if (!c.edited.empty()) {
      EXPECT_EQ(here.read(c.edited), c.saved);
    }
  }
}

// A write failure at the create, in the middle of the lines or at the close
// that commits the file ends the run with the disk write error; the form
// from before stays byte for byte, and nothing else is left in the folder.
TEST_F(FormSessionTest, AFailedSaveEndsTheRunAndKeepsThePreviousForm) {
  const std::string before = savedForm("Old board", "Dana", "");
  // create, 2 writes for the title, 2 for each of 22 lines, 2 for the end
  // line, the close's flush of the file.
  const int closeOperation = 1 + 2 + 2 * 22 + 2 + 1;
  for (int n : {1, 9, closeOperation}) {
    dir.write("PREV.APP", before);
    test::RunOptions options;
    options.failWrite = n;
    const HeadlessRun run = runHeadless(
        dir.path(), std::string(kAtMenu) + "Down Enter \"New\" Esc wait:5000 Esc wait:20000", options);
    EXPECT_EQ(run.exitCode, 101) << n << ": " << run.err;
    EXPECT_EQ(dir.read("PREV.APP"), before) << n;
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"KORVEL.DAT", "KORVEL.VGA", "PREV.APP"})) << n;
  }
  // The folder's flush after the close's move: the new form is in place,
  // and the run still ends with the write error.
  test::RunOptions options;
  options.failWrite = closeOperation + 1;
  const HeadlessRun flush = runHeadless(
      dir.path(), std::string(kAtMenu) + "Down Enter \"New\" Esc wait:5000 Esc wait:20000", options);
  EXPECT_EQ(flush.exitCode, 101) << flush.err;
  EXPECT_EQ(dir.read("PREV.APP"), savedForm("New board", "Dana", ""));
  // One operation further: the save goes through.
  dir.write("PREV.APP", before);
  options.failWrite = closeOperation + 2;
  const HeadlessRun run = runHeadless(
      dir.path(), std::string(kAtMenu) + "Down Enter \"New\" Esc wait:5000 Esc wait:3000 Esc wait:20000",
      options);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(dir.read("PREV.APP"), savedForm("New board", "Dana", ""));
}

// No form and no template: the error page, shown read-only, and nothing is
// written after it.
TEST_F(FormSessionTest, WithoutTemplateTheErrorPageIsShownAndNothingWritten) {
  std::vector<std::string> lines = dataFile();
  for (std::string& l : lines)
    if (l == "#!") l = "#-";
  test::writeDatFile(dir.path(), lines);
  const HeadlessRun run =
      runHeadless(dir.path(), std::string(kAtMenu) +
                                  "Down Enter wait:3000 \"typed\" wait:3000 Esc wait:3000 Esc wait:20000");
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"KORVEL.DAT", "KORVEL.VGA"}));
}

}  // namespace
}  // namespace korvel
