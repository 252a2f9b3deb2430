#include "nodelist/board_list.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "common/convert.h"

namespace korvel {

namespace {

// Fields of a node line.
constexpr uint8_t kFieldName = 2;
constexpr uint8_t kFieldLocation = 3;
constexpr uint8_t kFieldSysop = 4;
constexpr uint8_t kFieldPhone = 5;
// Fields of a record.
constexpr uint8_t kRecordName = 2;
constexpr uint8_t kRecordPhone = 3;
constexpr uint8_t kRecordSysop = 4;
constexpr uint8_t kRecordLocation = 5;

constexpr std::size_t kAreaKeySource = 5;  // leading characters of the phone field
constexpr std::size_t kTailMinLineLength = 21;
constexpr std::size_t kTailMinTrimmedLength = 8;

using NodeTable = Array1<NodeRecord, kNodeTableSize>;

// A path with wildcards would match some other file; it names no file itself.
bool hasWildcard(std::string_view path) {
  return path.find_first_of("*?") != std::string_view::npos;
}

// Ordinary files only: the search admits no directory, hidden or system entry.
bool ordinaryFileExists(Platform& platform, std::string_view path) {
  if (path.empty() || hasWildcard(path)) return false;
  std::string found;
  return platform.findFirst(path, attr::kArchive, found);
}

void buildMissingPage(PageBuffer& page, std::string_view path) {
  std::string message = "ERROR!  Nodelist ";
  message.append(path);
  message.append(" not found...");
  page.lines[1] = "";
  page.lines[2] = message;
  page.lines[3] = "";
  page.width = static_cast<uint8_t>(page.lines[2].length());
  page.lineCount = 3;
}

// Keeps the smallest records when the nodelist has more boards than the page
// shows: the page then lists the beginning of the full sorted list.
void keepRecord(NodeTable& table, int& kept, const NodeRecord& record) {
  if (kept < kBoardsShown) {
    ++kept;
    table[static_cast<std::size_t>(kept)] = record;
    return;
  }
  std::size_t greatest = 1;
  for (std::size_t k = 2; k <= static_cast<std::size_t>(kept); ++k)
    if (recordLess(table[greatest], table[k])) greatest = k;
  if (recordLess(record, table[greatest])) table[greatest] = record;
}

void sortTable(NodeTable& table, int count) {
  const auto n = static_cast<std::size_t>(count);
  for (std::size_t i = 2; i <= n; ++i)
    for (std::size_t j = n; j >= i; --j)
      if (recordLess(table[j], table[j - 1])) std::swap(table[j], table[j - 1]);
}

std::string separator(std::size_t width) {
  std::string line(width > 0 ? width - 1 : 0, static_cast<char>(kSeparatorDouble));
  line.push_back(static_cast<char>(kSeparatorSingle));
  return line;
}

}  // namespace

bool isNodeLine(std::string_view line) {
  return line.size() >= 2 && line[0] == ',';
}

NodeRecord makeNodeRecord(std::string_view line) {
  const std::string phone = extractField(line, kFieldPhone);
  std::string text = ",";
  text.append(digitsOnly(std::string_view(phone).substr(0, std::min(phone.size(), kAreaKeySource))));
  text.append(",");
  text.append(extractField(line, kFieldName));
  text.append(",");
  text.append(phone);
  text.append(",");
  text.append(extractField(line, kFieldSysop));
  text.append(",");
  text.append(extractField(line, kFieldLocation));
  return NodeRecord(text);
}

bool recordLess(std::string_view a, std::string_view b) {
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < common; ++k) {
    const auto ca = static_cast<uint8_t>(a[k]);
    const auto cb = static_cast<uint8_t>(b[k]);
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

CoordinateTail coordinateTail(std::string_view line) {
  CoordinateTail tail;
  if (line.size() < kTailMinLineLength) return tail;
  std::size_t length = line.size();
  while (length > 0 && line[length - 1] == ' ') --length;
  if (length < kTailMinTrimmedLength) return tail;
  // Counted from 1: commas at L - 7 and L - 3, the numbers after each.
  if (line[length - 8] != ',' || line[length - 4] != ',') return tail;
  tail.present = true;
  tail.x = std::string(line.substr(length - 7, 3));
  tail.y = std::string(line.substr(length - 3, 3));
  return tail;
}

void buildBoardList(Platform& platform, PageBuffer& page, TextFile& dataFile) {
  clearPage(page);
  dataFile.rewind();
  const String255 path = dataFile.readLine();
  const bool found = ordinaryFileExists(platform, path);
  page.title = kBoardListTitle;
  if (!found) {
    buildMissingPage(page, path);
    return;
  }

  NodeTable table;
  int kept = 0;
  uint32_t total = 0;
  TextFile nodelist(platform);
  nodelist.openRead(path);
  for (;;) {
    const String255 line = nodelist.readLine();
    if (nodelist.eof()) break;
    if (!isNodeLine(line)) continue;
    if (total < std::numeric_limits<uint32_t>::max()) ++total;
    keepRecord(table, kept, makeNodeRecord(line));
  }
  nodelist.close();
  sortTable(table, kept);

  page.width = 0;
  dataFile.rewind();
  dataFile.readLine();
  page.lines[1] = dataFile.readLine().view();
  for (int k = 1; k <= kept; ++k) {
    const NodeRecord& record = table[static_cast<std::size_t>(k)];
    const std::string first =
        extractField(record, kRecordName) + "  (" + extractField(record, kRecordSysop) + ")";
    const std::string second =
        "    " + extractField(record, kRecordPhone) + "  " + extractField(record, kRecordLocation);
    const std::size_t base = static_cast<std::size_t>(3 * k);
    page.lines[base] = std::string_view(first).substr(0, std::min(first.size(), kBoardLineLength));
    page.lines[base + 1] = std::string_view(second).substr(0, std::min(second.size(), kBoardLineLength));
    page.lines[base + 2] = "";
    for (std::size_t n = base; n <= base + 2; ++n)
      if (page.lines[n].length() > page.width) page.width = static_cast<uint8_t>(page.lines[n].length());
  }

  std::string totalLine = "Total: " + std::to_string(total) + " nodes";
  if (total > static_cast<uint32_t>(kept))
    totalLine += " (" + intToStr(static_cast<int16_t>(kept)) + " shown)";
  // Without a board the separators take the total line's width, and the page
  // is as wide as they are.
  if (kept == 0) page.width = static_cast<uint8_t>(totalLine.size());

  const std::size_t lineCount = static_cast<std::size_t>(3 * kept);
  const std::string rule = separator(page.width);
  page.lines[2] = rule;
  page.lines[lineCount + 3] = rule;
  page.lines[lineCount + 4] = totalLine;
  page.lineCount = static_cast<uint16_t>(lineCount + 4);
}

}  // namespace korvel
