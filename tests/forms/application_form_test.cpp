// The form file side: finding or creating the file, loading it into the
// page, writing it back safely, and the cases the format leaves open. Files
// live in the test machine's temporary folder behind the real file layer.
#include "forms/application_form.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/test_machine.h"

namespace korvel {
namespace {

using test::crlfLines;
using test::TempDir;
using test::TestMachine;

const std::vector<std::string> kDataWithTemplate = {
    "NODES.TXT",           "Heading",         "A About",         "#A", "About", "about body", "#!",
    "Template title line", "16 Board name: ", "00 A plain line", "#X", "Other", "other body", "##EOF",
};
const std::vector<std::string> kDataWithoutTemplate = {"NODES.TXT", "Heading",    "A About", "#A",
                                                       "About",     "about body", "##EOF"};

class FormTest : public ::testing::Test {
 protected:
  void writeData(const std::vector<std::string>& lines) {
    test::writeDatFile(dir.path(), lines);
    data.openRead("KORVEL.DAT");
  }
  void prepare() { prepareApplicationForm(machine, form, page, data); }
  void write() { writeApplicationForm(machine, form, page); }
  // A form file with that title, these form lines and the end line.
  void writeForm(std::string_view name, const std::vector<std::string>& formLines,
                 std::string_view title = "Title") {
    std::vector<std::string> all{std::string(title)};
    all.insert(all.end(), formLines.begin(), formLines.end());
    all.emplace_back("##EOF");
    dir.write(name, crlfLines(all));
  }
  // What the editor does before it lets the user type: every line filled
  // with blanks to width + 1.
  void fillLikeTheEditor() {
    for (int n = 1; n <= page.lineCount; ++n)
      while (page.lines[n].length() < page.width + 1u) page.lines[n].push(' ');
  }

  TestMachine machine;
  const TempDir& dir = machine.folder();
  TextFile data{machine};
  FormState form;
  PageBuffer page;
};

// --- Finding the file ------------------------------------------------------

TEST_F(FormTest, AnyAppFileInAnyCaseIsLoadedAndNoKorvelAppIsMade) {
  for (const char* name : {"board.app", "Board.App", "MINE.APP"}) {
    TestMachine m;
    const TempDir& here = m.folder();
    test::writeDatFile(here.path(), kDataWithTemplate);
    TextFile d(m);
    d.openRead("KORVEL.DAT");
    here.write(name, crlfLines({"t", "05 Name: Ann", "##EOF"}));
    FormState f;
    PageBuffer p;
    prepareApplicationForm(m, f, p, d);
    EXPECT_EQ(f.applicationFileName.str(), name);
    EXPECT_FALSE(f.errorPage);
    EXPECT_FALSE(here.exists("KORVEL.APP")) << name;
    EXPECT_EQ(p.lineCount, 1);
    EXPECT_EQ(p.lines[1].str(), "Name: Ann");
  }
}

// Among several matches the first name in byte order wins (capitals before
// small letters), and only normal files count: no folders, no hidden files.
TEST_F(FormTest, SeveralMatchesTakeTheFirstNormalFileInByteOrder) {
  writeData(kDataWithTemplate);
  std::filesystem::create_directory(dir / "AAA.APP");
  writeForm(".hidden.APP", {"03 hidden"});
  writeForm("zeta.app", {"03 zeta"});
  writeForm("Mid.APP", {"03 mid"});
  writeForm("NOTAPP.APX", {"03 other"});
  prepare();
  EXPECT_EQ(form.applicationFileName.str(), "Mid.APP");
  EXPECT_EQ(page.lines[1].str(), "mid");
}

TEST_F(FormTest, WithoutAFormTheTemplateBecomesKorvelAppAndIsLoaded) {
  writeData(kDataWithTemplate);
  prepare();
  EXPECT_EQ(dir.read("KORVEL.APP"),
            crlfLines({"Template title line", "16 Board name: ", "00 A plain line", "##EOF"}));
  EXPECT_EQ(form.applicationFileName.str(), "KORVEL.APP");
  EXPECT_EQ(page.title.str(), "Application Form");
  ASSERT_EQ(page.lineCount, 2);
  EXPECT_EQ(page.fieldStart[1], 13);
  EXPECT_EQ(page.lines[1].str(), "Board name: ");
  EXPECT_EQ(page.fieldStart[2], 0);
  // The data file stays open and readable for the next page.
  loadPageSection(page, data, 'X', form.applicationFileName);
  EXPECT_EQ(page.lines[1].str(), "other body");
  // A later preparation loads the file, not the template again.
  dir.write("KORVEL.APP", crlfLines({"t", "04 changed", "##EOF"}));
  prepare();
  EXPECT_EQ(page.lines[1].str(), "changed");
}

// --- Loading and saving ----------------------------------------------------

TEST_F(FormTest, TitleLineIsIgnoredAndWrittenAsApplicationForm) {
  writeForm("X.APP", {"03 line"}, "#! Anything at all, even a hash");
  form.fileName = "X.APP";
  loadApplicationForm(machine, form, page);
  EXPECT_EQ(page.title.str(), "Application Form");
  write();
  EXPECT_EQ(dir.read("X.APP"), crlfLines({"Application Form", "03 line", "##EOF"}));
}

// Columns 1-2 of a form line, what the page makes of them, and the line as
// the saver writes it back.
struct FieldCase {
  const char* line;
  int fieldStart;
  uint8_t tag;
  const char* text;
  const char* saved;
};

TEST_F(FormTest, FieldNumbersTagsAndTextsByColumn) {
  const std::vector<FieldCase> cases = {
      {"00 no field", 0, ' ', "no field", "03 no field"},
      {"03 no field either", 0, ' ', "no field either", "03 no field either"},
      {"04*from column 1", 1, '*', "from column 1", "04*from column 1"},
      {"01 also column 1", 1, ' ', "also column 1", "04 also column 1"},
      {"02 column 2", 2, ' ', "column 2", "05 column 2"},
      {" 7 from column 4", 4, ' ', "from column 4", "07 from column 4"},
      {"7  trailing blank", 0, ' ', "trailing blank", "03 trailing blank"},
      {"AB letters", 0, ' ', "letters", "03 letters"},
      {"99 far", 96, ' ', "far", "99 far"},
      // Outside the format: a sign makes a number; a negative one is no
      // column and gives no field.
      {"-5 negative", 0, ' ', "negative", "03 negative"},
      {"-0 minus zero", 0, ' ', "minus zero", "03 minus zero"},
      {"+9 plus", 6, ' ', "plus", "09 plus"},
      // Lines too short for a tag get a blank tag and no text.
      {"12", 9, ' ', "", "12 "},
      {"5", 2, ' ', "", "05 "},
      {"", 0, ' ', "", "03 "},
      {"06!", 3, '!', "", "06!"},
  };
  std::vector<std::string> lines;
  for (const FieldCase& c : cases) lines.emplace_back(c.line);
  writeForm("F.APP", lines);
  form.fileName = "F.APP";
  loadApplicationForm(machine, form, page);
  ASSERT_EQ(page.lineCount, cases.size());
  std::vector<std::string> expected{"Application Form"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const FieldCase& c = cases[i];
    EXPECT_EQ(page.fieldStart[i + 1], c.fieldStart) << c.line;
    EXPECT_EQ(page.lineTag[i + 1], c.tag) << c.line;
    EXPECT_EQ(page.lines[i + 1].str(), c.text) << c.line;
    expected.emplace_back(c.saved);
  }
  expected.emplace_back("##EOF");
  write();
  EXPECT_EQ(dir.read("F.APP"), crlfLines(expected));
  // The saved file loads back to the same fields.
  PageBuffer again;
  loadApplicationForm(machine, form, again);
  for (std::size_t i = 1; i <= cases.size(); ++i) EXPECT_EQ(again.fieldStart[i], page.fieldStart[i]) << i;
}

TEST_F(FormTest, ReadFieldNumberAndTwoDigits) {
  const std::vector<std::pair<const char*, int>> numbers = {
      {"00", 0}, {"07", 7},  {" 7", 7}, {"7 ", 0}, {"  ", 0}, {"", 0},   {"x1", 0},
      {"1x", 0}, {"-3", -3}, {"- ", 0}, {"+", 0},  {"-", 0},  {"42", 42}};
  for (const auto& [text, value] : numbers) EXPECT_EQ(readFieldNumber(text), value) << '"' << text << '"';
  const std::vector<std::pair<int, const char*>> digits = {{0, "00"},   {5, "05"},   {10, "10"}, {99, "99"},
                                                           {100, "99"}, {258, "99"}, {-1, "00"}};
  for (const auto& [n, text] : digits) EXPECT_EQ(twoDigits(n), text) << n;
}

// 25 lines, the longest of 45 characters: width 41, the editor fills every
// line to 42, and each is saved as 45 characters.
TEST_F(FormTest, TwentyFiveLinesOfFortyFiveCharacters) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 25; ++i) lines.push_back("16 Field " + std::to_string(i) + ":");
  lines[9] = "16 " + std::string(42, 'x');  // 45 characters in all
  writeForm("W.APP", lines);
  form.fileName = "W.APP";
  loadApplicationForm(machine, form, page);
  EXPECT_EQ(page.width, 41);
  EXPECT_EQ(page.lineCount, 25);
  fillLikeTheEditor();
  page.lines[3].set(14, 'Z');
  write();
  const std::string saved = dir.read("W.APP");
  std::vector<std::string> expected{"Application Form"};
  for (int i = 1; i <= 25; ++i) {
    std::string text = lines[i - 1];
    text.resize(45, ' ');
    if (i == 3) text[16] = 'Z';
    expected.push_back(text);
  }
  expected.emplace_back("##EOF");
  EXPECT_EQ(saved, crlfLines(expected));
}

// A short form is shown read-only: it comes back unchanged but for line 1,
// the field numbers 0 to 2 and the texts cut at 56 characters. The width
// counts a long line whole.
TEST_F(FormTest, ShortFormComesBackUnchangedButForTheFormatsOwnChanges) {
  const std::string long70(70, 'L');
  writeForm(
      "S.APP",
      {"00 Plain", "01 One", "02 Two", "16 Name:     Ann", "05*tagged", "03 " + long70, "00 ~ and \xAD stay"},
      "My own title");
  form.fileName = "S.APP";
  loadApplicationForm(machine, form, page);
  EXPECT_EQ(page.width, 73 - 4);
  EXPECT_EQ(page.lines[6].length(), 56u);
  write();
  EXPECT_EQ(dir.read("S.APP"),
            crlfLines({"Application Form", "03 Plain", "04 One", "05 Two", "16 Name:     Ann", "05*tagged",
                       "03 " + std::string(56, 'L'), "03 ~ and \xAD stay", "##EOF"}));
}

// Lines shorter than four characters make no negative width.
TEST_F(FormTest, AFormOfVeryShortLinesHasWidthZero) {
  for (const std::vector<std::string>& lines :
       {std::vector<std::string>{"04", "1", ""}, std::vector<std::string>{"04x"},
        std::vector<std::string>{}}) {
    writeForm("T.APP", lines);
    form.fileName = "T.APP";
    loadApplicationForm(machine, form, page);
    EXPECT_EQ(page.width, 0);
    EXPECT_EQ(page.lineCount, lines.size());
  }
  // Four characters: width 0 as well, the one text column is width + 1.
  writeForm("T.APP", {"04 x"});
  loadApplicationForm(machine, form, page);
  EXPECT_EQ(page.width, 0);
}

// The page holds 150 lines; the lines after the 150th are kept in the file
// just as they were, after the edited ones, so a save loses nothing.
TEST_F(FormTest, LinesBeyondOneHundredFiftyAreCarriedOverUnchanged) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 160; ++i) lines.push_back("16 Line " + std::to_string(i) + ": ");
  lines[154] = std::string(200, 'w');  // longer than any page line: not counted
  writeForm("B.APP", lines);
  form.fileName = "B.APP";
  loadApplicationForm(machine, form, page);
  EXPECT_EQ(page.lineCount, 150);
  EXPECT_TRUE(form.linesBeyondPage);
  EXPECT_EQ(page.width, 13 - 4);  // "16 Line 100: "
  page.lines[150].set(1, 'X');
  write();
  std::vector<std::string> expected{"Application Form"};
  expected.insert(expected.end(), lines.begin(), lines.end());
  expected[150][3] = 'X';
  expected.emplace_back("##EOF");
  EXPECT_EQ(dir.read("B.APP"), crlfLines(expected));
  // And again from the saved file.
  loadApplicationForm(machine, form, page);
  write();
  EXPECT_EQ(dir.read("B.APP"), crlfLines(expected));
}

// Lines after the form of a smaller earlier page leave no field behind.
TEST_F(FormTest, LoadingClearsFieldsOfLinesAfterTheForm) {
  for (int n = 1; n <= kPageLines; ++n) page.fieldStart[n] = 7;
  writeForm("C.APP", {"04 a"});
  form.fileName = "C.APP";
  loadApplicationForm(machine, form, page);
  for (int n = 2; n <= kPageLines; ++n) ASSERT_EQ(page.fieldStart[n], 0) << n;
  EXPECT_EQ(page.lines[2].str(), "");
}

// --- The error page --------------------------------------------------------

TEST_F(FormTest, NoTemplateAndNoFormGiveTheErrorPageAndTheSaveWritesNothing) {
  for (const std::vector<std::string>& lines :
       {kDataWithoutTemplate, std::vector<std::string>{"N", "H", "A x", "#A", "t", "b", "#!"}}) {
    TestMachine m;
    const TempDir& here = m.folder();
    test::writeDatFile(here.path(), lines);
    TextFile d(m);
    d.openRead("KORVEL.DAT");
    FormState f;
    PageBuffer p;
    prepareApplicationForm(m, f, p, d);
    EXPECT_TRUE(f.errorPage);
    EXPECT_EQ(p.title.str(), "Application Form");
    EXPECT_EQ(p.lineCount, 3);
    EXPECT_EQ(p.width, 49);
    EXPECT_EQ(p.lines[1].str(), "");
    EXPECT_EQ(p.lines[2].str(), "ERROR!  Creation error of the application file...");
    EXPECT_EQ(p.lines[3].str(), "");
    EXPECT_EQ(here.names(), std::vector<std::string>{"KORVEL.DAT"});
  }
}

// A form found earlier in the run and gone since: the error page is not
// written over the name still held, and nothing else is created.
TEST_F(FormTest, SaveAfterTheErrorPageLeavesEveryFileAlone) {
  writeData(kDataWithoutTemplate);
  writeForm("OLD.APP", {"16 Name: Ann"});
  prepare();
  EXPECT_EQ(form.applicationFileName.str(), "OLD.APP");
  std::filesystem::rename(dir / "OLD.APP", dir / "kept.txt");
  prepare();
  ASSERT_TRUE(form.errorPage);
  EXPECT_EQ(form.applicationFileName.str(), "OLD.APP");  // kept for the pages
  const std::string before = dir.read("kept.txt");
  EXPECT_FALSE(saveApplicationForm(machine, form, page));  // nothing written: no confirmation either
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"KORVEL.DAT", "kept.txt"}));
  EXPECT_EQ(dir.read("kept.txt"), before);
}

// --- Safe writing ----------------------------------------------------------

// Every write-side operation of a save fails in turn: each failure is the
// disk write error, and the previous form stays byte for byte with no
// temporary file left beside it; only the last one, the flush of the folder
// after the new form took the old one's place, leaves the new form. The
// first run that no failure reaches writes the new form.
TEST_F(FormTest, AFailureAnywhereInTheSaveLeavesThePreviousFormWhole) {
  std::vector<std::string> lines;
  for (int i = 1; i <= 155; ++i) lines.push_back("16 Line " + std::to_string(i) + ": ");
  writeForm("KEEP.APP", lines);
  const std::string before = dir.read("KEEP.APP");
  form.fileName = "KEEP.APP";
  loadApplicationForm(machine, form, page);
  fillLikeTheEditor();
  page.lines[1].set(10, 'Q');
  const std::vector<std::string> names = dir.names();
  int folderFlush = 0;
  int n = 1;
  for (;; ++n) {
    ASSERT_LT(n, 1000);
    machine.files().failWriteOperation(n);
    try {
      write();
    } catch (const RunError& e) {
      EXPECT_EQ(e.code, ioerr::kDiskWrite) << n;
      if (dir.read("KEEP.APP") != before) folderFlush = n;
      EXPECT_TRUE(folderFlush == 0 || folderFlush == n) << n;  // nothing fails after the new form is in
      EXPECT_EQ(dir.names(), names) << n;
      continue;
    }
    break;
  }
  EXPECT_GT(n, 150);  // the failures reached the create, every line and the close
  EXPECT_EQ(folderFlush, n - 1);
  machine.files().failWriteOperation(0);
  const std::string after = dir.read("KEEP.APP");
  EXPECT_NE(after, before);
  const std::string head = "Application Form\r\n16 Line 1:  Q\r\n16 Line 2:   \r\n";
  EXPECT_EQ(after.substr(0, head.size()), head);
  EXPECT_EQ(dir.names(), names);
}

// The new contents take the old file's place with the old file's
// permissions, so a form an operator has made private stays private.
TEST_F(FormTest, TheSavedFormKeepsTheFilesPermissions) {
  namespace fs = std::filesystem;
  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  writeForm("P.APP", {"04 x"});
  fs::permissions(dir / "P.APP", mode);
  form.fileName = "P.APP";
  loadApplicationForm(machine, form, page);
  write();
  EXPECT_EQ(fs::status(dir / "P.APP").permissions(), mode);
  EXPECT_EQ(dir.read("P.APP"), crlfLines({"Application Form", "04 x", "##EOF"}));
}

// A template copy that fails leaves no KORVEL.APP behind, so the next
// preparation copies the template again instead of loading half of it.
TEST_F(FormTest, AFailedTemplateCopyLeavesNoFormFile) {
  writeData(kDataWithTemplate);
  for (int n = 1; n <= 3; ++n) {
    machine.files().failWriteOperation(n);
    try {
      prepare();
      ADD_FAILURE() << "no failure at " << n;
    } catch (const RunError& e) {
      EXPECT_EQ(e.code, ioerr::kDiskWrite);
    }
    EXPECT_EQ(dir.names(), std::vector<std::string>{"KORVEL.DAT"}) << n;
  }
  machine.files().failWriteOperation(0);
  prepare();
  EXPECT_EQ(page.lineCount, 2);
}

// The host allows longer names than the 15 characters that the pages show;
// the file is still read and written by its whole name.
TEST_F(FormTest, ALongHostNameIsShownCutButUsedWhole) {
  writeData(kDataWithTemplate);
  writeForm("a-rather-long-name.app", {"04 x"});
  prepare();
  EXPECT_EQ(form.applicationFileName.str(), "a-rather-long-n");
  write();
  EXPECT_EQ(dir.read("a-rather-long-name.app"), crlfLines({"Application Form", "04 x", "##EOF"}));
  EXPECT_FALSE(dir.exists("a-rather-long-n"));
}

}  // namespace
}  // namespace korvel
