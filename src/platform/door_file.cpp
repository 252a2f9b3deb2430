// The drop file a BBS hands its doors.
#include "platform/door_file.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace korvel {

namespace fs = std::filesystem;

namespace {

// Compared with the text read so far before each further read; sixteen full 4096-byte blocks reach
// it exactly.
constexpr size_t kMaxDropFileBytes = 64 * 1024;

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

// The result is a view into the caller's text, so that string must outlive it. A text of nothing
// but blanks comes back empty, which numberLine() treats like a missing line.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Only `a` is folded, so `lower` must already be in lower case: a capital in it can never match.
// Bytes outside A to Z are compared as they are.
bool equalsIgnoringCase(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

std::vector<std::string> readDropFileLines(const fs::path& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a named pipe. The type is
  // then checked on the descriptor, not the path, so the file checked is the file read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw DoorFileError("cannot read the drop file " + path.string() + ": " + std::strerror(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw DoorFileError("the drop file " + path.string() + " is not a regular file");
  }
  std::string text;
  char buf[4096];
  while (text.size() < kMaxDropFileBytes) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    // A signal interrupted the read before it got anything, so it is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  std::vector<std::string> lines;
  std::string line;
  // Empty lines are kept, because callers find a field by its line number: "0\r\n\r\n5" gives "0",
  // "" and "5".
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      // Steps over the LF of a CR LF pair; otherwise each pair would add an empty line and shift
      // every later field.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line.push_back(c);
    }
  }
  // The last line may lack its line end. A file that ends with one gets no extra empty line.
  if (!line.empty()) lines.push_back(line);
  return lines;
}

namespace {

// Line `number` (from 1) as a number from 0 to 999999, or -1 when the file
// has no such line or it is blank and `optional`.
int numberLine(const std::vector<std::string>& lines, size_t number, const char* what, bool optional,
               const fs::path& path) {
  const std::string where =
      "the drop file " + path.string() + ": line " + std::to_string(number) + " (" + what + ")";
  // The size is tested first, so a short file is never indexed past its end.
  if (lines.size() < number || trimmed(lines[number - 1]).empty()) {
    if (optional) return -1;
    throw DoorFileError(where + " is missing");
  }
  const std::string_view text = trimmed(lines[number - 1]);
  int value = 0;
  for (const char c : text) {
    // Tested before the digit is added, so `value` never passes 999999 and cannot overflow: for
    // "1234567" it is 123456 at the 7, which is refused. Signs are refused too, so -1 can only
    // mean a line not given.
    if (c < '0' || c > '9' || value > 99999)
      throw DoorFileError(where + " is not a number: \"" + std::string(text.substr(0, 40)) + "\"");
    value = value * 10 + (c - '0');
  }
  return value;
}

}  // namespace

bool isDoor32File(const fs::path& path) {
  // The two known names settle it without opening the file; only other names are judged by
  // content.
  if (equalsIgnoringCase(path.filename().string(), "door32.sys")) return true;
  if (equalsIgnoringCase(path.filename().string(), "door.sys")) return false;
  try {
    const std::vector<std::string> lines = readDropFileLines(path);
    if (lines.empty()) return false;
    const std::string_view first = trimmed(lines[0]);
    return first.size() == 1 && first[0] >= '0' && first[0] <= '9';
  } catch (const DoorFileError&) {
    return false;  // the member's name is looked for next, with its own message
  }
}

DoorFile readDoor32File(const fs::path& path) {
  const std::vector<std::string> lines = readDropFileLines(path);
  DoorFile door;
  // Not optional, so the result is never -1; with the check for more than 2 below, the cast to
  // DoorConnection gets only 0, 1 or 2.
  const int type = numberLine(lines, 1, "the connection type", false, path);
  if (type > 2)
    throw DoorFileError("the drop file " + path.string() + ": connection type " + std::to_string(type) +
                        " is none the desk serves (0 local, 2 telnet)");
  door.connection = static_cast<DoorConnection>(type);
  // Required for a local connection as well, though checkDoorConnection() looks at it only for
  // telnet.
  door.handle = numberLine(lines, 2, "the connection's handle", false, path);
  door.minutesLeft = numberLine(lines, 9, "the caller's minutes left", true, path);
  const int emulation = numberLine(lines, 10, "the caller's emulation", true, path);
  // A line not given comes back as -1 and must not replace the default of 1.
  if (emulation >= 0) door.emulation = emulation;
  if (lines.size() >= 6) door.realName = std::string(trimmed(lines[5]));
  return door;
}

void checkDoorConnection(const DoorFile& door, const fs::path& shown) {
  const std::string where = "the drop file " + shown.string();
  switch (door.connection) {
    case DoorConnection::Local:
      return;
    case DoorConnection::Serial:
      throw DoorFileError(where +
                          " names a serial line (connection type 1); the desk serves local callers (0) "
                          "and telnet callers (2)");
    case DoorConnection::Telnet:
      break;
  }
  struct stat st;
  // Fails when the number is no open descriptor of this process.
  if (::fstat(door.handle, &st) != 0)
    throw DoorFileError(where + " names the socket handle " + std::to_string(door.handle) +
                        ", which is not open in this process (" + std::strerror(errno) +
                        "); the BBS must start the desk with the caller's socket left open");
  if (!S_ISSOCK(st.st_mode))
    throw DoorFileError(where + " names the handle " + std::to_string(door.handle) +
                        ", which is open but not a socket");
  int kind = 0;
  socklen_t size = sizeof kind;
  if (::getsockopt(door.handle, SOL_SOCKET, SO_TYPE, &kind, &size) != 0 || kind != SOCK_STREAM)
    throw DoorFileError(where + " names the socket handle " + std::to_string(door.handle) +
                        ", which is not a stream (TCP) connection");
}

}  // namespace korvel
