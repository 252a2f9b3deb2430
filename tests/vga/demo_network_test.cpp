// The demo network as shipped: its resource file builds clean, and its data
// file and nodelist stay inside the limits the program reads them by.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "screen/resource_layout.h"
#include "vga/container.h"

namespace korvel::vga {
namespace {

namespace res = korvel::resource;

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Splits at CR LF and fails on any CR or LF standing alone.
std::vector<std::string> crlfLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < bytes.size()) {
    const size_t end = bytes.find("\r\n", start);
    EXPECT_NE(end, std::string::npos) << "the last line has no CR LF";
    if (end == std::string::npos) break;
    std::string line = bytes.substr(start, end - start);
    EXPECT_EQ(line.find_first_of("\r\n\x1a"), std::string::npos) << "stray line-end byte in: " << line;
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

const std::string kNetwork = std::string(KORVEL_SOURCE_DIR) + "/demo/network/";

TEST(DemoNetwork, ResourceFileIsCompleteAndSound) {
  const std::vector<uint8_t> file = readWholeFile(std::string(KORVEL_DEMO_DIR) + "/KORVEL.VGA");
  const Inspection inspection = inspectContainer(file);
  EXPECT_FALSE(inspection.problems) << inspection.text;
  EXPECT_NE(inspection.text.find("glyphs: 256 records, 256 codes"), std::string::npos) << inspection.text;
  EXPECT_NE(inspection.text.find("map: 212 x 170"), std::string::npos) << inspection.text;
}

TEST(DemoNetwork, DataFileStaysInsideTheFormat) {
  const std::vector<std::string> lines = crlfLines(readBytes(kNetwork + "KORVEL.DAT"));
  ASSERT_GT(lines.size(), 10u);
  EXPECT_EQ(lines[0], "NODELIST.KVN");
  EXPECT_LE(lines[1].size(), 48u);
  // Menu: items up to the first "#" line, each within the window's width.
  std::set<char> keys;
  size_t i = 2;
  for (; i < lines.size() && (lines[i].empty() || lines[i][0] != '#'); ++i) {
    ASSERT_GE(lines[i].size(), 3u);
    EXPECT_EQ(lines[i][1], ' ');
    EXPECT_LE(lines[i].size(), 48u) << lines[i];
    keys.insert(lines[i][0]);
  }
  EXPECT_LE(i - 2, 15u);
  for (char k : {'@', '&', '!', 'Q'}) EXPECT_TRUE(keys.count(k)) << k;
  ASSERT_EQ(lines.back().substr(0, 1), "#");

  // Sections: title of at most 40, body lines of at most 55 characters.
  struct Section {
    char key;
    std::string title;
    std::vector<std::string> body;
  };
  std::vector<Section> sections;
  for (; i + 1 < lines.size(); ++i) {
    if (lines[i].size() >= 2 && lines[i][0] == '#') {
      sections.push_back({lines[i][1], lines[i + 1], {}});
      ++i;
    } else if (!sections.empty()) {
      sections.back().body.push_back(lines[i]);
    }
  }
  bool longPage = false, versionPage = false, confirmation = false, form = false;
  for (const Section& s : sections) {
    EXPECT_LE(s.title.size(), 40u) << s.title;
    if (s.key == '!') {
      form = true;
      int fields = 0;
      size_t lastField = 0;  // form line number, from 1
      EXPECT_GE(s.body.size(), 20u);
      size_t lineNumber = 0;
      for (const std::string& l : s.body) {
        ++lineNumber;
        ASSERT_GE(l.size(), 3u) << l;
        EXPECT_TRUE(isdigit(static_cast<unsigned char>(l[0])) && isdigit(static_cast<unsigned char>(l[1])))
            << l;
        EXPECT_LE(l.size() - 3, 55u) << l;
        const int start = (l[0] - '0') * 10 + (l[1] - '0');
        if (start >= 3) {
          ++fields;
          lastField = lineNumber;
          // The field begins right after its label, not beyond it.
          EXPECT_EQ(static_cast<size_t>(start - 3), l.size() - 3 + 1) << "field not after its label: " << l;
        }
      }
      EXPECT_GE(fields, 6);
      // The last field stands above the form's last four lines, where an
      // editor that scrolls from row 15 on puts its cursor without help.
      EXPECT_LE(lastField + 4, s.body.size()) << "last field on form line " << lastField;
      continue;
    }
    for (const std::string& l : s.body) EXPECT_LE(l.size(), 55u) << l;
    longPage |= s.body.size() > 20;
    for (const std::string& l : s.body) {
      versionPage |= l.find('~') != std::string::npos;
      if (static_cast<unsigned char>(s.key) == 0xAD) confirmation |= l.find('\xAD') != std::string::npos;
    }
    if (keys.count(s.key)) keys.erase(s.key);
  }
  EXPECT_TRUE(longPage && versionPage && confirmation && form);
  // Every menu item other than the fixed ones has its page.
  for (char k : {'@', '&', '!', 'Q'}) keys.erase(k);
  EXPECT_TRUE(keys.empty()) << "menu keys without a page: " << std::string(keys.begin(), keys.end());
}

TEST(DemoNetwork, NodelistBoardsSitOnTheMap) {
  const std::vector<uint8_t> vga = readWholeFile(std::string(KORVEL_DEMO_DIR) + "/KORVEL.VGA");
  const int width = vga[res::kMapOffset] | vga[res::kMapOffset + 1] << 8;
  const int height = vga[res::kMapOffset + 2] | vga[res::kMapOffset + 3] << 8;
  const std::vector<std::string> lines = crlfLines(readBytes(kNetwork + "NODELIST.KVN"));
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().substr(0, 1), ",") << "the last line is never read; it must not be a board";
  int boards = 0, placed = 0;
  for (size_t n = 0; n + 1 < lines.size(); ++n) {
    std::string line = lines[n];
    if (line.size() < 2 || line[0] != ',') continue;
    ++boards;
    const size_t L = line.find_last_not_of(' ') + 1;
    if (line.size() < 21 || L < 8 || line[L - 8] != ',' || line[L - 4] != ',') continue;
    ++placed;
    const int x = std::stoi(line.substr(L - 7, 3));
    const int y = std::stoi(line.substr(L - 3, 3));
    // Keep the whole 5 x 5 marker on the map.
    EXPECT_TRUE(x >= 2 && x <= width - 3 && y >= 2 && y <= height - 3) << line;
    const size_t fields = static_cast<size_t>(std::count(line.begin(), line.end(), ','));
    EXPECT_GE(fields, 8u) << line;
  }
  EXPECT_GE(boards, 25);
  EXPECT_LE(boards, 40);
  EXPECT_GE(placed * 10, boards * 8);
}

}  // namespace
}  // namespace korvel::vga
