#include "nodelist/board_list.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

#include "common/convert.h"

namespace korvel {

namespace {

// Fields of a node line.
constexpr uint8_t kFieldName = kNodeNameField;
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

// A record being built, before it is known whether the table keeps it.
class RecordText {
 public:
  std::string_view view() const { return {text_.data(), length_}; }
  void clear() { length_ = 0; }
  void push(char c) {
    if (length_ < text_.size()) text_[length_++] = c;
  }
  // A field's text with its underscores made blanks, as far as it fits.
  void pushField(std::string_view field) {
    const std::size_t n = std::min(field.size(), text_.size() - length_);
    if (n == 0) return;
    char* out = text_.data() + length_;
    std::memcpy(out, field.data(), n);
    for (std::size_t k = 0; k < n; ++k) out[k] = out[k] == '_' ? ' ' : out[k];
    length_ += n;
  }

 private:
  std::array<char, kNodeRecordLength> text_;  // the first length_ are the record
  std::size_t length_ = 0;
};

// Fields 0 to kFieldPhone of a line, as they stand in it (underscores kept);
// missing ones are empty. One scan, to the comma that closes the last.
std::array<std::string_view, kFieldPhone + 1> splitFields(std::string_view line) {
  std::array<std::string_view, kFieldPhone + 1> fields{};
  if (line.empty()) return fields;
  const char* p = line.data();
  const char* const end = p + line.size();
  for (std::size_t n = 0; n <= kFieldPhone; ++n) {
    const void* comma = std::memchr(p, ',', static_cast<std::size_t>(end - p));
    const char* stop = comma ? static_cast<const char*>(comma) : end;
    fields[n] = std::string_view(p, static_cast<std::size_t>(stop - p));
    if (!comma) break;
    p = stop + 1;
  }
  return fields;
}

using LineFields = std::array<std::string_view, kFieldPhone + 1>;

// The record's beginning: "," + area key + ",".
void startRecord(const LineFields& fields, RecordText& record) {
  record.clear();
  const std::string_view phone = fields[kFieldPhone];
  record.push(',');
  // Underscores become blanks, so the area key's digits are those of the
  // raw field.
  for (char c : phone.substr(0, std::min(phone.size(), kAreaKeySource)))
    if (c >= '0' && c <= '9') record.push(c);
  record.push(',');
}

void finishRecord(const LineFields& fields, RecordText& record) {
  record.pushField(fields[kFieldName]);
  record.push(',');
  record.pushField(fields[kFieldPhone]);
  record.push(',');
  record.pushField(fields[kFieldSysop]);
  record.push(',');
  record.pushField(fields[kFieldLocation]);
}

// Keeps the smallest records when the nodelist has more boards than the page
// shows: the page then lists the beginning of the full sorted list. Once the
// table is full, a new record only has to be compared with the greatest one
// kept, whose position is remembered until it is replaced.
class KeptRecords {
 public:
  explicit KeptRecords(NodeTable& table) : table_(table) {}
  int count() const { return kept_; }

  void offer(std::string_view record) {
    if (kept_ < kBoardsShown) {
      ++kept_;
      table_[static_cast<std::size_t>(kept_)] = record;
      if (kept_ == kBoardsShown) findGreatest();
      return;
    }
    if (!recordLess(record, table_[greatest_])) return;
    table_[greatest_] = record;
    findGreatest();
  }

  // False when every record that begins with `prefix` would be turned away:
  // the table is full and the prefix alone already sorts after its greatest.
  bool mightKeep(std::string_view prefix) const {
    if (kept_ < kBoardsShown) return true;
    const std::string_view greatest = table_[greatest_];
    const std::size_t common = std::min(prefix.size(), greatest.size());
    const int order = common == 0 ? 0 : std::memcmp(prefix.data(), greatest.data(), common);
    return order < 0 || (order == 0 && prefix.size() <= greatest.size());
  }

 private:
  void findGreatest() {
    greatest_ = 1;
    for (std::size_t k = 2; k <= static_cast<std::size_t>(kept_); ++k)
      if (recordLess(table_[greatest_], table_[k])) greatest_ = k;
  }

  NodeTable& table_;
  int kept_ = 0;
  std::size_t greatest_ = 1;
};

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
  const LineFields fields = splitFields(line);
  RecordText record;
  startRecord(fields, record);
  finishRecord(fields, record);
  return NodeRecord(record.view());
}

bool recordLess(std::string_view a, std::string_view b) {
  // memcmp compares the bytes as unsigned character codes.
  const std::size_t common = std::min(a.size(), b.size());
  const int order = common == 0 ? 0 : std::memcmp(a.data(), b.data(), common);
  if (order != 0) return order < 0;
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
  KeptRecords kept(table);
  uint32_t total = 0;
  TextFile nodelist(platform);
  nodelist.openRead(path);
  String255 line;
  RecordText record;
  for (;;) {
    nodelist.readLine(line);
    if (nodelist.eof()) break;
    if (!isNodeLine(line)) continue;
    if (total < std::numeric_limits<uint32_t>::max()) ++total;
    const LineFields fields = splitFields(line);
    startRecord(fields, record);
    if (!kept.mightKeep(record.view())) continue;
    finishRecord(fields, record);
    kept.offer(record.view());
  }
  nodelist.close();
  sortTable(table, kept.count());

  page.width = 0;
  dataFile.rewind();
  dataFile.readLine();
  page.lines[1] = dataFile.readLine().view();
  for (int k = 1; k <= kept.count(); ++k) {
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
  if (total > static_cast<uint32_t>(kept.count()))
    totalLine += " (" + intToStr(static_cast<int16_t>(kept.count())) + " shown)";
  // Without a board the separators take the total line's width, and the page
  // is as wide as they are.
  if (kept.count() == 0) page.width = static_cast<uint8_t>(totalLine.size());

  const std::size_t lineCount = static_cast<std::size_t>(3 * kept.count());
  const std::string rule = separator(page.width);
  page.lines[2] = rule;
  page.lines[lineCount + 3] = rule;
  page.lines[lineCount + 4] = totalLine;
  page.lineCount = static_cast<uint16_t>(lineCount + 4);
}

}  // namespace korvel
