/*
 * Turns text data files into pages and checks the title, lines, count and width that come out,
 * along with how the buffer clears itself and answers for line numbers outside it. A test lists
 * the sections it needs, with() puts them behind a small menu, dataFileOf() joins them into file
 * contents, and load() reads one key's section into a new page. Nothing is shared between calls of
 * load(), because each has its own machine, file and page. The last test does without load(),
 * since it needs one page and one open file to last through two loads.
 */
#include "pages/page_buffer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/test_machine.h"

namespace korvel {
namespace {

using test::TestMachine;

// A data file of the given lines, each ended with CR LF.
std::string dataFileOf(const std::vector<std::string>& lines) {
  return test::crlfLines(lines);
}

const std::vector<std::string> kMenu = {"NODES.TXT", "Demo heading", "A Alpha", "b beta", "#"};

PageBuffer load(const std::string& contents, uint8_t key, std::string_view appName = "") {
  TestMachine platform;
  platform.addFile("KORVEL.DAT", contents);
  TextFile dataFile(platform);
  dataFile.openRead("KORVEL.DAT");
  PageBuffer page;
  loadPageSection(page, dataFile, key, appName);
  return page;
}

// Takes head by value, so appending to it leaves the shared kMenu as it was for the next test.
std::vector<std::string> with(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// The fallback is a page of its own with three lines, the message between two empty ones. Its
// width of 26 is one more than the 25 characters of the message, so it can't be derived from the
// longest line.
void expectNotFound(const PageBuffer& page) {
  EXPECT_EQ(page.title, "Menu Command");
  EXPECT_EQ(page.lineCount, 3);
  EXPECT_EQ(page.width, 26);
  EXPECT_EQ(page.lines[1], "");
  EXPECT_EQ(page.lines[2], "Sorry - Text not found...");
  EXPECT_EQ(page.lines[3], "");
}

// A cleared page is not a blank one: it counts one line and is 20 wide. Title, fieldStart and
// lineTag survive, so code that reuses a buffer must reset them itself.
TEST(ClearPage, EmptiesLinesAndKeepsTitleAndFormColumns) {
  PageBuffer page;
  page.title = "Kept";
  page.lines[1] = "one";
  page.lines[150] = "last";
  page.fieldStart[7] = 12;
  page.lineTag[7] = 'x';
  page.lineCount = 99;
  page.width = 3;
  clearPage(page);
  EXPECT_EQ(page.lineCount, 1);
  EXPECT_EQ(page.width, 20);
  for (int n = 1; n <= kPageLines; ++n) EXPECT_TRUE(page.lines[static_cast<std::size_t>(n)].empty()) << n;
  EXPECT_EQ(page.title, "Kept");
  EXPECT_EQ(page.fieldStart[7], 12);
  EXPECT_EQ(page.lineTag[7], 'x');
}

TEST(PageBufferLineOrEmpty, OutsideTheBufferIsAnEmptyLine) {
  PageBuffer page;
  page.lines[150] = "last";
  EXPECT_EQ(page.lineOrEmpty(150), "last");
  EXPECT_TRUE(page.lineOrEmpty(151).empty());
  EXPECT_TRUE(page.lineOrEmpty(0).empty());
  EXPECT_TRUE(page.lineOrEmpty(-3).empty());
}

TEST(LoadPageSection, NotFoundPages) {
  // No header of the key at all, a header that is the file's last line, an
  // empty file, and a key whose header differs only in case.
  expectNotFound(load(dataFileOf(with(kMenu, {"#A", "Title", "x", "#"})), 'Z'));
  expectNotFound(load(dataFileOf(with(kMenu, {"#B", "T", "body", "#", "#Z"})), 'Z'));
  expectNotFound(load("", 'A'));
  expectNotFound(load(dataFileOf(with(kMenu, {"#a", "small", "x", "#"})), 'A'));
}

struct SectionCase {
  const char* name;
  std::vector<std::string> sections;  // after the menu
  uint8_t key;
  std::string appName;
  std::string title;
  std::vector<std::string> lines;
  // Longest line after the inserted texts are in but before lines are cut to 56 characters: a line
  // of 70 gives width 70 although only 56 are stored.
  int width;
  // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
  // raw bytes of the struct.
  friend void PrintTo(const SectionCase& c, std::ostream* os) { *os << c.name; }
};

class LoadSection : public ::testing::TestWithParam<SectionCase> {};

TEST_P(LoadSection, FillsThePage) {
  const SectionCase& c = GetParam();
  const PageBuffer page = load(dataFileOf(with(kMenu, c.sections)), c.key, c.appName);
  EXPECT_EQ(page.title, c.title);
  // Stops the test on a wrong count, so that the loop below doesn't add a failure for each shifted
  // line.
  ASSERT_EQ(page.lineCount, c.lines.size());
  // Page lines count from 1, the expected vector from 0.
  for (std::size_t n = 1; n <= c.lines.size(); ++n) EXPECT_EQ(page.lines[n], c.lines[n - 1]) << "line " << n;
  EXPECT_EQ(page.width, c.width);
  // The line after the page is always empty.
  EXPECT_TRUE(page.lines[c.lines.size() + 1].empty());
}

const std::string k70(70, 'w');
const std::string k254(254, 'x');

// In each line the first tilde becomes the version text and later ones vanish: "v~ and ~ x ~"
// gives "v1.02 and  x ", 5 + 5 + 3 = 13 characters. Byte AD gives way to appName, or to nothing
// when that is empty. A tilde inside appName stays, and the version still goes to the line's own
// tilde, hence "A~B.APP1.02 is it". A header needs only "#" and the key at its start, so "#Ab more
// text" opens section A.
INSTANTIATE_TEST_SUITE_P(
    Sections, LoadSection,
    ::testing::Values(
        SectionCase{
            "TitleThenHash", {"#A", "Only a title", "#B", "T", "x", "#"}, 'A', "", "Only a title", {}, 0},
        SectionCase{"CaseMatters",
                    {"#a small", "Small", "s", "#Ab more text", "Capital", "C", "#"},
                    'A',
                    "",
                    "Capital",
                    {"C"},
                    1},
        SectionCase{
            "FirstOfTwo", {"#A", "First", "one", "#A", "Second", "two", "#"}, 'A', "", "First", {"one"}, 3},
        SectionCase{
            "EmptyLineDoesNotEnd", {"#A", "T", "ab", "", "abcd", "#"}, 'A', "", "T", {"ab", "", "abcd"}, 4},
        SectionCase{"LastLineOfFileIsNotContent", {"#A", "T", "kept", "never"}, 'A', "", "T", {"kept"}, 4},
        SectionCase{"ThreeTildes",
                    {"#A", "T", "v~ and ~ x ~", "~ ~", "#"},
                    'A',
                    "",
                    "T",
                    {"v1.02 and  x ", "1.02 "},
                    13},
        SectionCase{"NoFormYet", {"#A", "T", "file \xAD here\xAD", "#"}, 'A', "", "T", {"file  here"}, 10},
        SectionCase{"FormNameBringsTilde",
                    {"#A", "T", "\xAD~ is it", "#"},
                    'A',
                    "A~B.APP",
                    "T",
                    {"A~B.APP1.02 is it"},
                    17},
        SectionCase{"LongLineCutTo56",
                    {"#A", "T", k70, "short", "#"},
                    'A',
                    "",
                    "T",
                    {k70.substr(0, 56), "short"},
                    70},
        // Inserting the version text into a full line cuts the line at 255,
        // which takes the tilde itself with it.
        SectionCase{
            "InsertIntoFullLine", {"#A", "T", k254 + "~", "#"}, 'A', "", "T", {k254.substr(0, 56)}, 255}),
    [](const auto& info) { return std::string(info.param.name); });

// Every line that begins with "#" and the key is a header, even the one that
// ends the menu.
TEST(LoadPageSection, MenuEndLineCanBeTheFirstHeader) {
  const PageBuffer page = load(dataFileOf({"N", "H", "A Alpha", "#A first", "Alpha page", "text", "#"}), 'A');
  EXPECT_EQ(page.title, "Alpha page");
  EXPECT_EQ(page.lineCount, 1);
  EXPECT_EQ(page.lines[1], "text");
}

TEST(LoadPageSection, UnixLineEndsReadTheSame) {
  // Written out by hand because dataFileOf() would end the lines with CR LF.
  const PageBuffer page = load("N\nH\nA A\n#\n#A\nTitle\nline\n#\n", 'A');
  EXPECT_EQ(page.title, "Title");
  EXPECT_EQ(page.lineCount, 1);
  EXPECT_EQ(page.lines[1], "line");
}

TEST(LoadPageSection, SectionBeyond150LinesStopsAtTheBuffersEnd) {
  std::vector<std::string> section = {"#A", "Long"};
  for (int n = 1; n <= 160; ++n)
    section.push_back(n == 155 ? std::string(40, 'y') : "line " + std::to_string(n));
  section.push_back("#");
  const PageBuffer page = load(dataFileOf(with(kMenu, section)), 'A');
  EXPECT_EQ(page.lineCount, 150);
  EXPECT_EQ(page.lines[150], "line 150");
  // The lines left out do not widen the window.
  EXPECT_EQ(page.width, 8);
}

TEST(LoadPageSection, ShorterPageAfterLongerLeavesNoOldLines) {
  std::vector<std::string> sections = {"#L", "Long"};
  for (int n = 1; n <= 45; ++n) sections.push_back("long line " + std::to_string(n));
  // "#S" both ends the long section and opens the short one.
  sections.insert(sections.end(), {"#S", "Short", "s1", "#"});
  TestMachine platform;
  platform.addFile("KORVEL.DAT", dataFileOf(with(kMenu, sections)));
  TextFile dataFile(platform);
  dataFile.openRead("KORVEL.DAT");
  PageBuffer page;
  loadPageSection(page, dataFile, 'L', "");
  // Without 45 lines in the buffer first, the check for leftovers below would prove nothing.
  ASSERT_EQ(page.lineCount, 45);
  // The file is not reopened, so this load must find "#S" again, the very line that ended the
  // previous one.
  loadPageSection(page, dataFile, 'S', "");
  EXPECT_EQ(page.title, "Short");
  EXPECT_EQ(page.lineCount, 1);
  EXPECT_EQ(page.width, 2);
  for (int n = 2; n <= 46; ++n) EXPECT_TRUE(page.lines[static_cast<std::size_t>(n)].empty()) << n;
}

}  // namespace
}  // namespace korvel
