// The text-file reader reads ahead in blocks. Whatever the host hands it per
// read, down to one byte at a time, the lines and the end-of-file answers
// are those of the byte-by-byte rules: a CR ends a line and one LF right
// after it is skipped, a lone LF ends a line, Ctrl-Z ends the file, 255
// characters of a line are kept, end of file is tested after each line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/text_file.h"
#include "platform/headless/headless_host.h"
#include "support/fixtures.h"

namespace korvel {
namespace {

// The headless machine, with reads that deliver at most `chunk` bytes.
class ChunkedReads final : public HeadlessHost {
 public:
  ChunkedReads(const std::filesystem::path& dir, uint32_t chunk)
      : HeadlessHost(options(dir, sink_)), chunk_(chunk) {}
  int fileRead(FileHandle handle, void* buffer, uint32_t count, uint32_t& got) override {
    return HeadlessHost::fileRead(handle, buffer, std::min(count, chunk_), got);
  }

 private:
  static HeadlessOptions options(const std::filesystem::path& dir, std::ostringstream& sink) {
    HeadlessOptions o;
    o.directory = dir;
    o.out = &sink;
    o.err = &sink;
    return o;
  }
  std::ostringstream sink_;
  uint32_t chunk_;
};

using Reading = std::vector<std::pair<std::string, bool>>;  // each line read, and eof after it

// The rules, one byte at a time, over the whole file in memory.
Reading byTheRules(const std::string& bytes, int reads) {
  Reading out;
  std::size_t pos = 0;
  const std::size_t end = std::min(bytes.find('\x1a'), bytes.size());
  for (int r = 0; r < reads; ++r) {
    std::string line;
    while (pos < end) {
      const char c = bytes[pos++];
      if (c == '\r') {
        if (pos < end && bytes[pos] == '\n') ++pos;
        break;
      }
      if (c == '\n') break;
      if (line.size() < 255) line.push_back(c);
    }
    out.emplace_back(line, pos >= end);
  }
  return out;
}

Reading byTheReader(const std::filesystem::path& dir, uint32_t chunk, int reads) {
  ChunkedReads machine(dir, chunk);
  TextFile file(machine);
  file.openRead("T.TXT");
  Reading out;
  String255 line;
  for (int r = 0; r < reads; ++r) {
    // Both ways of reading a line, in turn.
    if (r % 2 == 0)
      file.readLine(line);
    else
      line = file.readLine();
    out.emplace_back(line.str(), file.eof());
  }
  file.close();
  return out;
}

// Lines of every length from 0 to 300 and beyond, ended by CR LF, lone CR
// or lone LF, with CRs and LFs in runs, over several reads' worth of bytes.
std::string tangledText(uint32_t seed, bool withCtrlZ) {
  std::mt19937 random(seed);
  std::string text;
  while (text.size() < 100000) {
    const int length = static_cast<int>(random() % 7 == 0 ? random() % 600 : random() % 40);
    for (int k = 0; k < length; ++k) text.push_back(static_cast<char>('a' + random() % 26));
    switch (random() % 4) {
      case 0:
        text += "\r";
        break;
      case 1:
        text += "\n";
        break;
      case 2:
        text += "\r\r\n\n";
        break;
      default:
        text += "\r\n";
        break;
    }
  }
  if (withCtrlZ) text.insert(text.size() - static_cast<std::size_t>(random() % 5000), "\x1a\r\nafter\r\n");
  return text;
}

TEST(TextFileBlocks, EveryReadSizeGivesTheLinesOfTheRules) {
  test::TempDir dir;
  const std::string cases[] = {
      tangledText(1, false), tangledText(2, true), tangledText(3, true),
      "a\r\nb\r\n\x1a",      "\r\n\r\n",           std::string(70000, 'x') + "\r\nend"};
  for (const std::string& text : cases) {
    dir.write("T.TXT", text);
    const int reads = static_cast<int>(std::count(text.begin(), text.end(), '\n') +
                                       std::count(text.begin(), text.end(), '\r')) +
                      3;  // and a few reads past the end
    const Reading expected = byTheRules(text, reads);
    for (uint32_t chunk : {1u, 2u, 3u, 7u, 255u, 256u, 4096u, 65536u}) {
      SCOPED_TRACE("file of " + std::to_string(text.size()) + " bytes, reads of " + std::to_string(chunk));
      const Reading got = byTheReader(dir.path(), chunk, reads);
      ASSERT_EQ(got.size(), expected.size());
      for (std::size_t k = 0; k < got.size(); ++k) {
        ASSERT_EQ(got[k], expected[k]) << "line " << k + 1;
      }
    }
  }
}

}  // namespace
}  // namespace korvel
