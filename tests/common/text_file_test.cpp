/*
 * Checks how TextFile splits bytes into lines, rewinds, writes lines and reports a missing file.
 * The fixture puts given bytes into T.TXT in the test machine's folder and collects the lines a
 * caller would use; the other tests drive a TextFile directly.
 */
#include "common/text_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_machine.h"

namespace korvel {
namespace {

class TextFileTest : public ::testing::Test {
 protected:
  void write(const std::string& bytes) { m.addFile("T.TXT", bytes); }
  // The lines a reader collects by the rule "read, then stop at end of file
  // without using the line just read".
  std::vector<std::string> contentLines(const std::string& bytes) {
    write(bytes);
    TextFile f(m);
    f.openRead("T.TXT");
    std::vector<std::string> lines;
    for (;;) {
      String255 line = f.readLine();
      // End of file already holds once the last line is read, so "a\r\nb\r\nend" yields a and b,
      // and an empty file yields nothing.
      if (f.eof()) break;
      lines.push_back(line.str());
    }
    f.close();
    return lines;
  }
  test::TestMachine m;
};

TEST_F(TextFileTest, LineEndsCtrlZAndTheUnusedLastLine) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    std::string bytes;
    V lines;
  };
  // A Ctrl-Z right after b's line end makes b the last line, so only a is collected. Its literal
  // is split because \x1a followed by c would be read as one longer hex escape.
  const Case cases[] = {
      {"CR LF", "a\r\nb\r\nend\r\n", V{"a", "b"}},
      {"no final line end", "a\r\nb\r\nend", V{"a", "b"}},
      {"lone CR", "a\rb\rend", V{"a", "b"}},
      {"lone LF", "a\nb\nend\n", V{"a", "b"}},
      {"CR then one LF only", "a\r\n\nb\r\nend", V{"a", "", "b"}},
      {"Ctrl-Z ends the file",
       "a\r\nb\r\n\x1a"
       "c\r\nd\r\n",
       V{"a"}},
      {"Ctrl-Z after the last line", "a\r\nb\r\n\x1a", V{"a"}},
      {"empty lines are lines", "\r\n\r\nx\r\n", V{"", ""}},
      {"empty file", "", V{}},
  };
  for (const Case& c : cases) EXPECT_EQ(contentLines(c.bytes), c.lines) << c.what;
}

TEST_F(TextFileTest, LongLinesKeep255Characters) {
  const std::string longLine(300, 'x');
  // The 45 characters past 255 are dropped, not returned as another line.
  const auto lines = contentLines(longLine + "\r\nnext\r\nend\r\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(255, 'x'));
  EXPECT_EQ(lines[1], "next");
}

TEST_F(TextFileTest, RewindStartsAgainAndBytesStayUnconverted) {
  write("\xad\xcd\x7e\r\nsecond\r\nend\r\n");
  TextFile f(m);
  f.openRead("T.TXT");
  // Moves past the first line, so the rewind has something to undo.
  f.readLine();
  EXPECT_EQ(f.readLine().str(), "second");
  f.rewind();
  EXPECT_EQ(f.readLine().str(), "\xad\xcd\x7e");
}

TEST_F(TextFileTest, WritesCrLfAndMissingFilesStop) {
  {
    TextFile f(m);
    f.create("OUT.TXT");
    f.writeLine("one");
    f.writeLine("##EOF");
    f.close();
  }
  EXPECT_EQ(m.folder().read("OUT.TXT"), "one\r\n##EOF\r\n");

  TextFile missing(m);
  // A missing file must surface as a thrown RunError; returning normally fails the test.
  try {
    missing.openRead("NOPE.TXT");
    ADD_FAILURE() << "opened a missing file";
  } catch (const RunError& e) {
    EXPECT_EQ(e.code, ioerr::kFileNotFound);
  }
}

}  // namespace
}  // namespace korvel
