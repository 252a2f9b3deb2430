#include "common/text_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/quiet_machine.h"

namespace korvel {
namespace {

class TextFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           (std::string("korvel-text-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  void write(const std::string& bytes) { std::ofstream(dir_ / "T.TXT", std::ios::binary) << bytes; }
  // The lines a reader collects by the rule "read, then stop at end of file
  // without using the line just read".
  std::vector<std::string> contentLines(const std::string& bytes) {
    write(bytes);
    test::QuietMachine m(dir_);
    TextFile f(m);
    f.openRead("T.TXT");
    std::vector<std::string> lines;
    for (;;) {
      String255 line = f.readLine();
      if (f.eof()) break;
      lines.push_back(line.str());
    }
    f.close();
    return lines;
  }
  std::filesystem::path dir_;
};

TEST_F(TextFileTest, LineEndsCtrlZAndTheUnusedLastLine) {
  using V = std::vector<std::string>;
  struct Case {
    const char* what;
    std::string bytes;
    V lines;
  };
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
  const auto lines = contentLines(longLine + "\r\nnext\r\nend\r\n");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], std::string(255, 'x'));
  EXPECT_EQ(lines[1], "next");
}

TEST_F(TextFileTest, RewindStartsAgainAndBytesStayUnconverted) {
  write("\xad\xcd\x7e\r\nsecond\r\nend\r\n");
  test::QuietMachine m(dir_);
  TextFile f(m);
  f.openRead("T.TXT");
  f.readLine();
  EXPECT_EQ(f.readLine().str(), "second");
  f.rewind();
  EXPECT_EQ(f.readLine().str(), "\xad\xcd\x7e");
}

TEST_F(TextFileTest, WritesCrLfAndMissingFilesStop) {
  test::QuietMachine m(dir_);
  {
    TextFile f(m);
    f.create("OUT.TXT");
    f.writeLine("one");
    f.writeLine("##EOF");
    f.close();
  }
  std::ifstream in(dir_ / "OUT.TXT", std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, "one\r\n##EOF\r\n");

  TextFile missing(m);
  try {
    missing.openRead("NOPE.TXT");
    ADD_FAILURE() << "opened a missing file";
  } catch (const RunError& e) {
    EXPECT_EQ(e.code, ioerr::kFileNotFound);
  }
}

}  // namespace
}  // namespace korvel
