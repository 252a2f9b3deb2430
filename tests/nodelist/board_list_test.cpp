/*
 * Builds board list pages from small nodelists and checks their lines, width and counts. The first
 * tests take the steps alone: which lines are nodes, the record made from one, and the order of
 * records. The page tests then write a nodelist and a data file that names it, and let the builder
 * read path and heading from the open data file and fill the page. They share a fixture, whose
 * build() needs the data file written first; the last test takes the same route without the
 * fixture.
 */
#include "nodelist/board_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/test_machine.h"

namespace korvel {
namespace {

using test::TestMachine;

const std::string kDouble(1, '\xCD');
const std::string kSingle(1, '\xC4');

// The last column is always the single character, so a width of 30 means 29 double ones and a
// single one.
std::string separatorOf(std::size_t width) {
  std::string s;
  for (std::size_t i = 1; i < width; ++i) s += kDouble;
  return s + kSingle;
}

std::string crlf(const std::vector<std::string>& lines) {
  return test::crlfLines(lines);
}

// The machine is declared before the data file that is bound to it, so it is also destroyed after
// it. A test may call build() several times; each call opens the data file again from its start
// and fills the same page.
class BoardList : public ::testing::Test {
 protected:
  // The data file names the nodelist; the nodelist gets an end line of its
  // own unless `closing` is false.
  void nodelist(const std::vector<std::string>& lines, bool closing = true) {
    std::vector<std::string> all = lines;
    // The last line of a nodelist is never listed, so without this empty line the test's last
    // board would be missing from the page.
    if (closing) all.push_back("");
    platform.addFile("NET/NODES.TXT", crlf(all));
  }
  void dataFile(const std::string& path, const std::string& heading = "Heading") {
    // The builder takes the first two lines; the third lets a test see where reading stopped.
    platform.addFile("KORVEL.DAT", crlf({path, heading, "third line", "##EOF"}));
  }
  void build() {
    data.openRead("KORVEL.DAT");
    buildBoardList(platform, page, data);
  }
  std::string line(int n) { return std::string(page.lines[static_cast<std::size_t>(n)].view()); }

  TestMachine platform;
  TextFile data{platform};
  PageBuffer page;
};

// The first field must be empty, not just blank: " ,1,Board" is no node. A lone "," fails on
// length, while ",x" passes although it names no board.
TEST(NodeLine, KeywordFieldMustBeEmptyAndLineTwoCharactersLong) {
  struct Case {
    const char* line;
    bool node;
  };
  const Case cases[] = {{",", false},
                        {",x", true},
                        {"", false},
                        {";S comment", false},
                        {"Hub,100,Central", false},
                        {"Pvt,5,Hidden", false},
                        {",1,Board", true},
                        {" ,1,Board", false}};
  for (const Case& c : cases) EXPECT_EQ(isNodeLine(c.line), c.node) << '"' << c.line << '"';
}

// The node's number and whatever follows the phone are dropped, underscores turn into blanks, and
// sysop and location change places. Missing fields stay empty but keep their commas, so ",x" still
// gives five.
TEST(NodeLine, RecordJoinsAreaKeyNamePhoneSysopLocation) {
  struct Case {
    const char* line;
    const char* record;
  };
  const Case cases[] = {
      {",x", ",,,,,"},
      {",1,Abc", ",,Abc,,,"},
      {",1,My_Board,Far_Away,Jo_Smith,1-555-222-3333,9600",
       ",1555,My Board,1-555-222-3333,Jo Smith,Far Away"},
      // A digit, a hyphen and three digits: the four digits are the key.
      {",1,B,L,S,4-321-99", ",4321,B,4-321-99,S,L"},
      // No digit among the first five characters: an empty key.
      {",1,B,L,S,-Unpublished-", ",,B,-Unpublished-,S,L"},
      {",1,B,L,S,(555)123", ",555,B,(555)123,S,L"},
      {",1,B,L,S,1234567", ",12345,B,1234567,S,L"},
  };
  for (const Case& c : cases) EXPECT_EQ(makeNodeRecord(c.line).str(), c.record) << c.line;
}

TEST(NodeLine, OverlongRecordLosesTheEndOfItsLocationFirst) {
  const std::string location(120, 'L');
  const NodeRecord r = makeNodeRecord(",1," + std::string(20, 'B') + "," + location + ",Sys,12345");
  EXPECT_EQ(r.length(), 150u);
  const std::string head = ",12345," + std::string(20, 'B') + ",12345,Sys,";
  // The head takes 38 characters (7 for the key and its commas, 20 for the name, 11 for the rest),
  // so 112 of the location's 120 remain.
  EXPECT_EQ(r.str(), head + location.substr(0, kNodeRecordLength - head.size()));
}

TEST(NodeLine, RecordsCompareAsUnsignedBytesShorterFirst) {
  EXPECT_TRUE(recordLess("ab", "abc"));
  EXPECT_FALSE(recordLess("abc", "ab"));
  EXPECT_FALSE(recordLess("abc", "abc"));
  // Capitals come before all small letters, as their bytes are lower.
  EXPECT_TRUE(recordLess("Zeta", "apple"));
  EXPECT_TRUE(recordLess("a ", "a\xC4"));  // a high byte is great, not negative
  // A comma is a lower byte than any digit, so a key sorts before the longer keys that begin with
  // it.
  EXPECT_TRUE(recordLess(",12,", ",123,"));
}

TEST_F(BoardList, OneBoardOfThirtyCharacters) {
  dataFile("NET/NODES.TXT", "The network's boards");
  // "    " + 14-character phone + "  " + 10-character location: 30.
  nodelist({";A comment", "Zone,1,Demo", ",7,Board,Springfld.,Sam,1-555-123-4567,9600,XA"});
  build();
  EXPECT_EQ(page.title.str(), "Boards Linked");
  EXPECT_EQ(page.lineCount, 7);
  EXPECT_EQ(page.width, 30);
  EXPECT_EQ(line(1), "The network's boards");
  EXPECT_EQ(line(2), separatorOf(30));
  EXPECT_EQ(line(3), "Board  (Sam)");
  EXPECT_EQ(line(4), "    1-555-123-4567  Springfld.");
  EXPECT_EQ(line(5), "");
  EXPECT_EQ(line(6), separatorOf(30));
  EXPECT_EQ(line(7), "Total: 1 nodes");
  // Left after the heading line.
  EXPECT_EQ(data.readLine().str(), "third line");
  EXPECT_EQ(platform.openFiles(), 1);  // only the data file stays open
}

TEST_F(BoardList, MissingFieldsAndUnderscoresGiveBlanks) {
  dataFile("NET/NODES.TXT");
  nodelist({",1,Abc", ",x", "Host,2,Elsewhere", ",3,Two_Words"});
  build();
  ASSERT_EQ(page.lineCount, 13);
  // ",x" has every text empty and its record sorts first.
  EXPECT_EQ(line(3), "  ()");
  EXPECT_EQ(line(4), "      ");
  EXPECT_EQ(line(6), "Abc  ()");
  EXPECT_EQ(line(7), "      ");
  EXPECT_EQ(line(9), "Two Words  ()");
  EXPECT_EQ(line(13), "Total: 3 nodes");
  // The widest board line is "Two Words  ()" with 13 characters. The total line has 14 and does
  // not count while there are boards.
  EXPECT_EQ(page.width, 13);
}

// The keys are 1300, 1230, 1200, none, 1200 and 1200. The empty key comes first because a comma
// follows at once; under 1200 the names decide, with "apple" after "Mike" for its small letter.
TEST_F(BoardList, SortsByAreaKeyAsTextThenName) {
  dataFile("NET/NODES.TXT");
  nodelist({",1,Alpha,L,S,13-000", ",2,Zulu,L,S,123-00", ",3,Mike,L,S,12-000", ",4,Quebec,L,S,none",
            ",5,apple,L,S,12-000", ",6,Kilo,L,S,12-000"});
  build();
  std::vector<std::string> names;
  for (int k = 1; k <= 6; ++k) names.push_back(line(3 * k).substr(0, line(3 * k).find(' ')));
  EXPECT_EQ(names, (std::vector<std::string>{"Quebec", "Kilo", "Mike", "apple", "Zulu", "Alpha"}));
}

TEST_F(BoardList, LinesAreCutTo54AndWidthCountsOnlyBoardLines) {
  dataFile("NET/NODES.TXT", std::string(70, 'H'));
  nodelist({",1," + std::string(60, 'N') + ",Loc,Sys,555"});
  build();
  // The heading is cut at 56, not at the 54 of the board lines, and being wider than them does not
  // widen the page.
  EXPECT_EQ(line(1), std::string(56, 'H'));
  EXPECT_EQ(line(3), std::string(54, 'N'));  // the parenthesis is lost
  EXPECT_EQ(page.width, 54);
  EXPECT_EQ(line(2), separatorOf(54));
}

// The record holds 150 characters: ",1," and a board name of 60, ",1,", a
// sysop name of 70 and "," take 137, so 13 of the location's 20 are listed.
TEST_F(BoardList, ARecordOf150CharactersCutsTheLocation) {
  dataFile("NET/NODES.TXT");
  nodelist({",1," + std::string(60, 'N') + ",ABCDEFGHIJKLMNOPQRST," + std::string(70, 'S') + ",1"});
  build();
  EXPECT_EQ(line(4), "    1  ABCDEFGHIJKLM");
}

TEST_F(BoardList, TheNodelistsLastLineIsNeverListed) {
  dataFile("NET/NODES.TXT");
  nodelist({",1,First", ",2,Last"}, false);
  build();
  EXPECT_EQ(line(3), "First  ()");
  EXPECT_EQ(line(page.lineCount), "Total: 1 nodes");

  // The same line followed by any other line is listed; a Ctrl-Z ends the
  // file wherever it stands.
  nodelist({",1,First", ",2,Last", "", ",3,After\x1A,4,Gone", ",5,Gone"}, false);
  build();
  EXPECT_EQ(line(page.lineCount), "Total: 2 nodes");
}

// With no board lines to measure, the width comes from "Total: 0 nodes", 14 characters.
TEST_F(BoardList, NoNodeLinesGiveSeparatorsAsWideAsTheTotalLine) {
  dataFile("NET/NODES.TXT", "Heading");
  nodelist({";S nothing here", "Zone,1,Empty"});
  build();
  EXPECT_EQ(page.lineCount, 4);
  EXPECT_EQ(line(1), "Heading");
  EXPECT_EQ(line(4), "Total: 0 nodes");
  EXPECT_EQ(line(2), separatorOf(14));
  EXPECT_EQ(line(3), separatorOf(14));
  EXPECT_EQ(page.width, 14);
}

// More boards than the page holds: the first 48 of the sorted list are
// shown, whatever the reading order, and the total line says so.
TEST_F(BoardList, OverflowShowsTheFirst48AndSaysHowManyThereAre) {
  struct Case {
    int boards;
    int shown;
    const char* total;
  };
  const Case cases[] = {{48, 48, "Total: 48 nodes"},
                        {49, 48, "Total: 49 nodes (48 shown)"},
                        {61, 48, "Total: 61 nodes (48 shown)"},
                        {300, 48, "Total: 300 nodes (48 shown)"}};
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    // Written in falling order, so the page is right only if the builder sorts before it drops
    // boards.
    for (int k = c.boards; k >= 1; --k) {
      const std::string digits = std::to_string(k);
      // All keys are equal, so the names decide; padded to three digits they sort as numbers do. A
      // count above 999 would make the subtraction wrap around.
      lines.push_back(",1,B" + std::string(3 - digits.size(), '0') + digits + ",L,S,555");
    }
    dataFile("NET/NODES.TXT");
    nodelist(lines);
    build();
    SCOPED_TRACE(c.boards);
    ASSERT_EQ(page.lineCount, 3 * c.shown + 4);
    EXPECT_EQ(line(3), "B001  (S)");
    EXPECT_EQ(line(3 * c.shown), "B048  (S)");
    // The widest line is "    555  L" with 10 characters; the longer total line does not count.
    EXPECT_EQ(line(3 * c.shown + 3), separatorOf(10));
    EXPECT_EQ(line(3 * c.shown + 4), c.total);
  }
}

// On the host a name that begins with "." is the hidden entry and anything
// but a folder or an ordinary file (here a named pipe) is a system entry.
TEST_F(BoardList, NoOrdinaryFileGivesTheErrorPage) {
  const std::string longPath = "NET/" + std::string(80, 'D') + ".TXT";
  platform.addFile("NET/NODES.TXT", ",1,B\r\n\r\n");
  // Its content is as good as that of NODES.TXT, so only the name can be the reason for the error
  // page.
  platform.addFile("NET/.HIDDEN", ",1,B\r\n\r\n");
  std::filesystem::create_directory(platform.folder() / "NET" / "DIR");
  // Opening a pipe that has no writer normally waits, so the builder has to look at the kind of
  // entry before it opens anything.
  ASSERT_EQ(::mkfifo((platform.folder() / "NET" / "SYS").c_str(), 0600), 0);
  struct Case {
    std::string path;
    std::string message;
  };
  const Case cases[] = {
      {"NET/ABSENT.TXT", "ERROR!  Nodelist NET/ABSENT.TXT not found..."},
      {"NET/DIR", "ERROR!  Nodelist NET/DIR not found..."},
      {"NET/.HIDDEN", "ERROR!  Nodelist NET/.HIDDEN not found..."},
      {"NET/SYS", "ERROR!  Nodelist NET/SYS not found..."},
      {"NET/NODES.*", "ERROR!  Nodelist NET/NODES.* not found..."},
      {"", "ERROR!  Nodelist  not found..."},
      {longPath, ("ERROR!  Nodelist " + longPath).substr(0, 56)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    dataFile(c.path);
    build();
    EXPECT_EQ(page.title.str(), "Boards Linked");
    EXPECT_EQ(page.lineCount, 3);
    EXPECT_EQ(line(1), "");
    EXPECT_EQ(line(2), c.message);
    EXPECT_EQ(line(3), "");
    EXPECT_EQ(page.width, c.message.size());
    // Only the data file is open after a refusal, also when the cases follow each other on one
    // machine.
    EXPECT_EQ(platform.openFiles(), 1);
  }
}

// Paths in small letters that lead through folders.
TEST(BoardListOnHostFiles, OnlyOrdinaryFilesAreNodelists) {
  TestMachine machine;
  const test::TempDir& dir = machine.folder();
  // A folder with a file's extension: the kind of entry decides, not its name. This call also
  // makes "net", which the files below need.
  std::filesystem::create_directories(dir / "net" / "folder.txt");
  dir.write("net/nodes.txt", crlf({",1,Board,Loc,Sys,555", ""}));
  dir.write("net/.nodes", crlf({",1,Board,Loc,Sys,555", ""}));
  struct Case {
    const char* path;
    bool listed;
  };
  const Case cases[] = {{"net/nodes.txt", true},
                        {"net/.nodes", false},
                        {"net/folder.txt", false},
                        {"net", false},
                        {"net/absent.txt", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    dir.write("KORVEL.DAT", crlf({c.path, "Heading", "##EOF"}));
    TextFile data(machine);
    data.openRead("KORVEL.DAT");
    PageBuffer page;
    buildBoardList(machine, page, data);
    // Seven lines are the page of one board, 3 * 1 + 4; three are the error page.
    EXPECT_EQ(page.lineCount, c.listed ? 7 : 3);
  }
}

}  // namespace
}  // namespace korvel
