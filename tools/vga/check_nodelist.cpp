// The nodelist: found as the board list finds it, read by the program's line
// rules, its boards listed and placed as the board list and the map do.
#include <algorithm>
#include <array>
#include <memory>
#include <numeric>

#include "common/convert.h"
#include "common/text_file.h"
#include "nodelist/board_list.h"
#include "nodelist/node_map.h"
#include "pages/page_buffer.h"
#include "vga/check_parts.h"

namespace korvel::vga::check {

namespace {

constexpr std::size_t kTailMinLineLength = 21;
// The length of a tail such as \",059,071\": two commas and twice three characters.
constexpr std::size_t kTailMinTrimmed = 8;

bool hasWildcard(std::string_view path) {
  return path.find_first_of("*?") != std::string_view::npos;
}

// A text strToInt reads as a number: blanks, a sign, then digits only.
bool isWholeNumber(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && text[at] == ' ') ++at;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  // Nothing after the blanks and the sign means no number. Without this test \"\" and \"+\" would
  // pass, since all_of is true for an empty range. \" 59\" passes; \"59 \" and \"5 9\" do not.
  if (at == text.size()) return false;
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

bool allDigits(std::string_view text) {
  // The test for empty text is needed because all_of is true when there is nothing to look at.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view trimmed(std::string_view line) {
  std::size_t length = line.size();
  while (length > 0 && line[length - 1] == ' ') --length;
  // A view into the line, with blanks removed at its end only; it holds as long as the line's own
  // text does.
  return line.substr(0, length);
}

// Empty fields are kept, so there is one more field than commas: \",,A\" gives two empty fields
// and \"A\", and an empty line gives one empty field.
std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = line.find(',', start);
    out.push_back(
        line.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) return out;
    start = comma + 1;
  }
}

// The nodelist's CRC as its first line gives it: the decimal number after
// the last colon, or -1.
long statedCrc(std::string_view first) {
  const std::size_t colon = first.rfind(':');
  if (colon == std::string_view::npos) return -1;
  const std::string_view number = trimmed(first.substr(colon + 1));
  std::size_t at = 0;
  while (at < number.size() && number[at] == ' ') ++at;
  const std::string_view digits = number.substr(at);
  // The limit of six digits keeps stol from throwing on a number too large. A value such as 70000
  // still comes through; it exceeds 16 bits, so crc() reports it as a mismatch.
  if (!allDigits(digits) || digits.size() > 6) return -1;
  return std::stol(std::string(digits));
}

class NodelistCheck {
 public:
  NodelistCheck(FolderPlatform& platform, Report& report, const DataFacts& data,
                const ResourceFacts& resource)
      : platform_(platform), report_(report), data_(data), resource_(resource) {}

  void run();

 private:
  bool find();
  void boards();
  void crc();
  void tail(int n, std::string_view line);
  void boardList();
  void warning(int line, std::string text) { report_.warning(name_, line, std::move(text)); }
  void error(int line, std::string text) { report_.error(name_, line, std::move(text)); }

  FolderPlatform& platform_;
  Report& report_;
  const DataFacts& data_;
  const ResourceFacts& resource_;
  // As written in the data file, and used in this form for searching and opening; name_ is only
  // for the report.
  std::string path_;
  std::string name_;
  std::string bytes_;
  // Split from bytes_, which has to stay unchanged as long as these lines are in use.
  TextLines lines_;
  // Board lines by their line number, and their records.
  std::vector<int> boardLines_;
};

void NodelistCheck::run() {
  path_ = std::string(data_.lines.read(1));
  if (path_.empty()) return;  // the data file's own finding
  if (!find()) return;
  std::vector<uint8_t> bytes;
  // The path was found but its contents could not be had, so the finding belongs to the line that
  // names it.
  if (const int result = platform_.readWhole(path_, bytes); result != ioerr::kOk) {
    report_.error(data_.name, 1,
                  "the nodelist " + path_ +
                      " cannot be read; the board list and the map stop the program with "
                      "run-time error " +
                      std::to_string(result));
    return;
  }
  bytes_.assign(bytes.begin(), bytes.end());
  lines_ = splitLines(bytes_);
  boards();
  crc();
  boardList();
}

// As the board list looks the path up: an ordinary file only. The map
// opens it without looking, and stops the program when that fails.
bool NodelistCheck::find() {
  name_ = folderName(platform_, path_);
  // Only the name in the report gets forward slashes; path_ keeps its backslashes.
  std::replace(name_.begin(), name_.end(), '\\', '/');
  const std::string missing = "the board list shows \"ERROR!  Nodelist " + path_ + " not found...\"";
  std::string found;
  // The test for wildcards comes first, because a search for a pattern could find some file that
  // the path does not really name.
  if (!hasWildcard(path_) && platform_.findFirst(path_, attr::kArchive, found)) return true;
  if (hasWildcard(path_)) {
    report_.error(data_.name, 1,
                  "the nodelist's path holds \"*\" or \"?\", which name no file; " + missing +
                      " and opening the map stops the program with a run-time error");
    return false;
  }
  // Returns true in spite of the error: the map still reads a hidden file, so its contents are
  // worth checking.
  if (platform_.findFirst(path_, attr::kArchive | attr::kHidden, found)) {
    report_.error(data_.name, 1,
                  "the nodelist " + path_ + " is a hidden file (its name begins with \".\"); " + missing +
                      ", although the map reads it");
    return true;
  }
  if (platform_.findFirst(path_, attr::kAnyFile, found)) {
    // The entry is known to exist by now. This second search only separates a folder, for which
    // the finding can name error 5, from other entries.
    const bool folder = platform_.findFirst(path_, attr::kArchive | attr::kDirectory, found);
    report_.error(data_.name, 1,
                  "the nodelist's path " + path_ + (folder ? " names a folder" : " names no ordinary file") +
                      "; " + missing + " and opening the map stops the program with a run-time error" +
                      (folder ? " 5" : ""));
    return false;
  }
  FileHandle handle = -1;
  // Opened just to learn the error code with which the map would stop. Should the open succeed
  // after all, the handle is closed and \"file not found\" is reported in place of a success code.
  const int result = platform_.fileOpen(path_, OpenMode::Read, handle);
  if (result == ioerr::kOk) platform_.fileClose(handle);
  report_.error(data_.name, 1,
                "the nodelist " + path_ + " is not there; " + missing +
                    " and opening the map stops the program with run-time error " +
                    std::to_string(result == ioerr::kOk ? ioerr::kFileNotFound : result));
  return false;
}

// Gathers boardLines_ for boardList() and checks the lines one by one. The loop leaves out the
// last line, which the program does not read and which is looked at separately below.
void NodelistCheck::boards() {
  const int last = lines_.count();
  for (int n = 1; n < last; ++n) {
    const std::string_view line = lines_.read(n);
    const std::size_t whole = lines_.whole(n).size();
    if (!isNodeLine(line)) {
      // A line of blanks alone gives npos and is passed over. \"  ,12,Board\" has its first comma
      // at index 2 and is reported, since to the program the blanks are a keyword.
      const std::size_t first = line.find_first_not_of(' ');
      if (first != std::string_view::npos && first > 0 && line[first] == ',')
        warning(
            n,
            "blanks before the first comma; the program takes the line for one with a keyword and does not "
            "list the board");
      continue;
    }
    // Entered before the tests below, as a board that is too long or lacks fields is still listed.
    boardLines_.push_back(n);
    if (whole > 255)
      warning(n,
              "board line of " + std::to_string(whole) +
                  " characters; the program reads its first 255, and what follows, a coordinate tail too, is "
                  "lost");
    // Fields are numbered from 0 and the phone number is field 5, so six are needed. A line with
    // four fields lacks numbers 4 and 5, and the finding names the sysop and the phone number.
    const std::size_t count = fields(line).size();
    if (count < 6) {
      std::string gone;
      const char* names[] = {"", "", "name", "location", "sysop", "phone number"};
      // The first two names are empty because these fields are not shown as missing; starting at 2
      // passes over them even for a line with one field.
      for (std::size_t f = std::max<std::size_t>(count, 2); f < 6; ++f)
        gone += std::string(gone.empty() ? "" : ", ") + names[f];
      warning(n, "a board line of " + std::to_string(count) +
                     " fields; the board list shows the board without its " + gone);
    }
    tail(n, line);
  }
  // An empty nodelist has no last line to look at, hence the test of last. The board found here
  // stays out of boardLines_, so it is not counted in the list either.
  if (last >= 1 && isNodeLine(lines_.read(last)))
    error(last,
          "the last line is a board line, and a file's last line is never read: this board is neither listed "
          "nor "
          "marked on the map; end the nodelist with a comment line");
  if (const std::size_t after = lines_.bytesAfterCtrlZ(bytes_); after > 0)
    warning(std::max(last, 1),
            "a Ctrl-Z ends the file here; the " + std::to_string(after) + " bytes after it are never read");
}

// Asks the program's own reader for the tail. If there is none, two near misses are explained; if
// there is one, the marker is drawn on a trial screen to see where it lands.
void NodelistCheck::tail(int n, std::string_view line) {
  const CoordinateTail found = coordinateTail(line);
  if (!found.present) {
    const std::string_view text = trimmed(line);
    // The length is tested first, because size() - 8 would wrap round on a shorter text.
    const bool shaped =
        text.size() >= kTailMinTrimmed && text[text.size() - 8] == ',' && text[text.size() - 4] == ',';
    // The tail's shape is judged without trailing blanks, but the length with them.
    // \",7,A,B,059,071\" has the right shape with only 14 characters, so its tail is not read.
    if (shaped && line.size() < kTailMinLineLength) {
      warning(
          n, "a line of " + std::to_string(line.size()) +
                 " characters; a coordinate tail is read only from lines of 21 or more, so the board gets no "
                 "marker");
      return;
    }
    const std::vector<std::string_view> parts = fields(text);
    // Fields of up to four digits at the end, such as \",59,71\", suggest a position written in
    // the wrong form. A FidoNet line has seven fixed fields, so with at least nine the last two
    // stand after them.
    if (parts.size() >= 9) {
      const std::string_view x = parts[parts.size() - 2];
      const std::string_view y = parts[parts.size() - 1];
      if (allDigits(x) && allDigits(y) && x.size() <= 4 && y.size() <= 4)
        warning(
            n,
            "the last two fields look like a map position but are not three digits each; the board gets no "
            "marker (write them as ,059,071)");
    }
    // A board without a tail is ordinary and gets no finding.
    return;
  }
  const bool xNumber = isWholeNumber(found.x);
  const bool yNumber = isWholeNumber(found.y);
  if (!xNumber || !yNumber) {
    std::string text =
        "the coordinate tail \"" + found.x + "," + found.y + "\" is not two numbers; the marker lands ";
    if (!xNumber && !yNumber)
      text += "at the map's top left corner";
    else if (!xNumber)
      text += "on the map's left edge (x 0)";
    else
      text += "on the map's top edge (y 0)";
    warning(n, text);
  }
  // Without the map's size the marker cannot be placed, so only the tail's text has been judged.
  if (!resource_.mapKnown) return;
  const int x = strToInt(found.x);
  const int y = strToInt(found.y);
  const MapPlacement at = mapPlacement(resource_.mapWidth, resource_.mapHeight);
  // The program's own marker, drawn on a screen of its own: how many of
  // its 13 pixels land on the screen.
  auto screen = std::make_unique<std::array<uint8_t, kScreenBytes>>();
  // 0xFF marks the pixels not drawn on. The count below holds only as long as the marker itself
  // does not use that value.
  screen->fill(0xFF);
  // The tail counts from the map's corner, while the marker wants screen positions, so the map's
  // placement is added.
  drawNodeMarker(screen->data(), at.left + x, at.top + y);
  const auto drawn = std::count_if(screen->begin(), screen->end(), [](uint8_t p) { return p != 0xFF; });
  const std::string position = "(" + std::to_string(x) + "," + std::to_string(y) + ")";
  if (drawn == 0) {
    warning(n, "the marker at map position " + position +
                   " lies wholly off the screen; the board is listed but not marked");
  } else if (drawn < 13) {
    warning(n, "the marker at map position " + position +
                   " lies partly off the screen; the program leaves out the pixels off it");
  } else if (resource_.mapWidth > 0 &&
             (x < 0 || y < 0 || x >= resource_.mapWidth || y >= resource_.mapHeight)) {
    warning(n, "map position " + position + " lies off the map of " + std::to_string(resource_.mapWidth) +
                   " x " + std::to_string(resource_.mapHeight) +
                   "; the marker is drawn beside it, on the background");
  }
}

void NodelistCheck::crc() {
  const std::string_view first = lines_.read(1);
  const long stated = statedCrc(first);
  // lines is counted from 0, so index 1 is the file's second line. A nodelist of one line has
  // nothing after it, and the sum is taken over an empty range.
  const std::size_t from = lines_.count() >= 2 ? lines_.lines[1].start : bytes_.size();
  // The sum ends before a Ctrl-Z, or at the end of the bytes if that comes first.
  const std::size_t to = std::min(lines_.ctrlZ, bytes_.size());
  const uint16_t actual =
      crc16Xmodem(std::string_view(bytes_).substr(std::min(from, to), to - std::min(from, to)));
  if (stated < 0) {
    report_.note(
        name_, 1,
        "the first line gives no CRC (a FidoNet nodelist ends it with \": \" and the CRC-16 of the rest of "
        "the file, here " +
            std::to_string(actual) + "); the program does not read it");
  } else if (stated == actual) {
    report_.note(name_, 1, "the CRC on the first line, " + std::to_string(stated) + ", matches the file's");
  } else {
    warning(1, "the first line gives the CRC " + std::to_string(stated) + ", but the file's is " +
                   std::to_string(actual) +
                   "; the program does not check it, but FidoNet tools take the nodelist for damaged");
  }
}

// What the board list shows of the boards: the program's own page, and the
// lines cut short among the boards it lists.
void NodelistCheck::boardList() {
  const int total = static_cast<int>(boardLines_.size());
  // The program's own page is built only when boards are left out, to quote the line with which
  // its list ends.
  if (total > kBoardsShown) {
    FolderPlatform platform(platform_.files().directory());
    TextFile dataFile(platform);
    auto page = std::make_unique<PageBuffer>();
    std::string totalLine;
    try {
      dataFile.openRead("KORVEL.DAT");
      buildBoardList(platform, *page, dataFile);
      totalLine = page->lines[page->lineCount].str();
      // The page may hold something other than the finished list, such as an error; its last line
      // is quoted only if it is the total.
      if (!totalLine.starts_with("Total: ")) totalLine.clear();
    } catch (const RunError&) {
      totalLine.clear();
    }
    warning(0, std::to_string(total) + " boards; the board list shows the first 48 in its order" +
                   (totalLine.empty() ? std::string() : " and ends with \"" + totalLine + "\""));
  }
  // The board list's order: the records compared byte by byte; the first 48
  // are the ones listed.
  std::vector<NodeRecord> records;
  // records[k] belongs to boardLines_[k]. This is why the sort below moves indexes and not the
  // records, which would lose their line numbers.
  for (const int n : boardLines_) records.push_back(makeNodeRecord(lines_.read(n)));
  std::vector<std::size_t> order(records.size());
  std::iota(order.begin(), order.end(), 0);
  // Stable, so boards with equal records keep the order of the file.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return recordLess(records[a], records[b]); });
  order.resize(std::min<std::size_t>(order.size(), kBoardsShown));
  // Once the 48 listed boards are chosen, their indexes go back into file order, so that the
  // findings come out by line.
  std::sort(order.begin(), order.end());
  for (const std::size_t k : order) {
    const NodeRecord& record = records[k];
    // The 4 counts the line's characters besides the two fields: a name of 30 and a sysop of 21
    // make 55, one more than the list shows.
    const std::size_t first = extractField(record, 2).size() + 4 + extractField(record, 4).size();
    // Here 6 characters come on top of the fields: a location of 30 and a phone number of 18 make
    // exactly 54 and still fit.
    const std::size_t second = 6 + extractField(record, 3).size() + extractField(record, 5).size();
    if (first > kBoardLineLength)
      warning(boardLines_[k], "the board's first line in the list (name and sysop) has " +
                                  std::to_string(first) + " characters; the list shows its first 54");
    if (second > kBoardLineLength)
      warning(boardLines_[k], "the board's second line in the list (phone number and location) has " +
                                  std::to_string(second) + " characters; the list shows its first 54");
  }
}

}  // namespace

// Needs the lines that readDataFile has left in data, as the path is taken from them. The results
// go into report alone, since the checking object ends with the call.
void checkNodelist(FolderPlatform& platform, Report& report, const DataFacts& data,
                   const ResourceFacts& resource) {
  NodelistCheck(platform, report, data, resource).run();
}

}  // namespace korvel::vga::check
