// The board list of a big, untidy nodelist against the list's own
// definition, written out plainly: every node line's record made with
// extractField and digitsOnly, all records sorted byte by byte, the first
// 48 shown. Ties, duplicates, missing fields, overlong records and lines
// that are not node lines are all in the mix.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/convert.h"
#include "common/text_file.h"
#include "nodelist/board_list.h"
#include "pages/page_buffer.h"
#include "platform/headless/headless_host.h"
#include "support/fixtures.h"

namespace korvel {
namespace {

// Field numbers count the commas before a field, so a node line holds name 2, location 3, sysop 4
// and phone 5, while the record holds key 1, name 2, phone 3, sysop 4 and location 5. The key is
// the digits among the phone's first five characters: "1-416-555-0100" gives "1416".
std::string plainRecord(const std::string& line) {
  const std::string phone = extractField(line, 5);
  const std::string text = "," + digitsOnly(phone.substr(0, 5)) + "," + extractField(line, 2) + "," + phone +
                           "," + extractField(line, 4) + "," + extractField(line, 3);
  return text.substr(0, 150);
}

// Plain char may be signed, which would put bytes from 0x80 up before the letters, so the bytes
// are compared as unsigned.
bool plainLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

std::string cut54(const std::string& s) {
  return s.substr(0, 54);
}

// Three draws of twenty give lines that are not nodes; the next two give a node with every text
// empty and one whose 160-character name alone overfills a record. The number in field 1 never
// reaches the record, and the other texts come from short tables, so different lines can give
// equal records.
std::string untidyLine(std::mt19937& random) {
  static const char* const kNames[] = {"Alpha", "alpha", "Beta_Board", "Gamma", "Zed", "", "Ab_c"};
  static const char* const kPhones[] = {"1-416-555-0100", "1-4",   "14", "x-y-z", "", "52-5-555",
                                        "1-416-555-0101", "(416)", "9"};
  const unsigned r = random() % 20;
  if (r == 0) return ";A comment, with, commas";
  if (r == 1) return "Region,771,Korvel_Canada,Ottawa,Someone,1-613-555-0101,9600";
  if (r == 2) return ",";
  if (r == 3) return ",x";
  if (r == 4) return ",1," + std::string(160, 'N') + ",Loc,Sys,1-200";
  std::string line = "," + std::to_string(random() % 100) + "," + kNames[random() % 7];
  const unsigned fields = random() % 6;
  if (fields > 0) line += std::string(",Town_") + static_cast<char>('A' + random() % 3);
  if (fields > 1) line += std::string(",Sysop_") + static_cast<char>('a' + random() % 3);
  if (fields > 2) line += std::string(",") + kPhones[random() % 9];
  if (fields > 3) line += ",9600,CM";
  if (fields > 4) line += ",120,045";
  return line;
}

TEST(BoardListReference, BigUntidyNodelistsListTheFirst48OfTheSortedRecords) {
  // The count is of lines, not boards, since some lines are not nodes. It also seeds the
  // generator, so a failing list comes back on the next run.
  for (const int count : {30, 48, 49, 2000}) {
    SCOPED_TRACE(count);
    std::mt19937 random(static_cast<unsigned>(count));
    std::vector<std::string> lines;
    for (int k = 0; k < count; ++k) lines.push_back(untidyLine(random));
    // A well-formed node line, but the last of the file, which the builder never lists; the loop
    // that collects the records stops one short for the same reason.
    lines.push_back(",1,Last_Line,Never,Listed,1-111");

    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    test::TempDir dir;
    dir.write("NODES.TXT", text);
    dir.write("KORVEL.DAT", "NODES.TXT\r\nThe heading\r\n##EOF\r\n");
    std::ostringstream sink;
    HeadlessOptions options;
    options.directory = dir.path();
    options.out = &sink;
    options.err = &sink;
    HeadlessHost host(std::move(options));
    TextFile data(host);
    data.openRead("KORVEL.DAT");
    PageBuffer page;
    buildBoardList(host, page, data);

    std::vector<std::string> records;
    for (std::size_t k = 0; k + 1 < lines.size(); ++k)
      if (lines[k].size() >= 2 && lines[k][0] == ',') {
        records.push_back(plainRecord(lines[k]));
        EXPECT_EQ(makeNodeRecord(lines[k]).str(), records.back()) << lines[k];
      }
    // Records that tie are equal byte for byte, so an unstable sort cannot change what is shown.
    std::sort(records.begin(), records.end(), plainLess);
    const std::size_t shown = std::min<std::size_t>(records.size(), 48);

    // Heading, separator, three lines for each board, separator, total: 48 boards give 148 lines.
    ASSERT_EQ(page.lineCount, 3 * shown + 4);
    EXPECT_EQ(page.lines[1].str(), "The heading");
    std::size_t width = 0;
    for (std::size_t k = 1; k <= shown; ++k) {
      const std::string& r = records[k - 1];
      const std::string first = cut54(extractField(r, 2) + "  (" + extractField(r, 4) + ")");
      const std::string second = cut54("    " + extractField(r, 3) + "  " + extractField(r, 5));
      EXPECT_EQ(page.lines[3 * k].str(), first) << "board " << k;
      EXPECT_EQ(page.lines[3 * k + 1].str(), second) << "board " << k;
      EXPECT_EQ(page.lines[3 * k + 2].str(), "") << "board " << k;
      // Only the board lines count towards the width, and only after their cut, so it cannot pass
      // 54.
      width = std::max({width, first.size(), second.size()});
    }
    EXPECT_EQ(page.width, width);
    const std::string total =
        "Total: " + std::to_string(records.size()) + " nodes" + (records.size() > 48 ? " (48 shown)" : "");
    EXPECT_EQ(page.lines[3 * shown + 4].str(), total);
    data.close();
  }
}

}  // namespace
}  // namespace korvel
