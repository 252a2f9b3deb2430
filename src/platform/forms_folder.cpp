// The forms folders of a desk served to many members.
#include "platform/forms_folder.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/door_file.h"

namespace korvel {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxNamePart = 40;
constexpr size_t kHashDigits = 16;

std::string shownPath(const fs::path& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec).lexically_normal();
  if (ec) a = p;
  if (a.has_parent_path() && a.filename().empty()) a = a.parent_path();
  return a.string();
}

std::string why(int err) {
  return std::strerror(err);
}

bool isBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string hexSha256(std::string_view bytes, size_t digits) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; s.size() < digits && i < sizeof digest; ++i) {
    s.push_back(kHex[digest[i] >> 4]);
    s.push_back(kHex[digest[i] & 15]);
  }
  s.resize(digits);
  return s;
}

// The folder opened under `dirfd` by its name, never through a link; it
// must be this user's.
int openOwnFolder(int dirfd, const std::string& name, const fs::path& shown) {
  const int fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == ELOOP || err == ENOTDIR)
      throw FormsFolderError(shown.string() + " is not a folder (a link or a file stands there); refused");
    throw FormsFolderError("cannot open the forms folder " + shown.string() + ": " + why(err));
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
    ::close(fd);
    throw FormsFolderError(shown.string() + " belongs to another user; refused");
  }
  return fd;
}

std::string randomName() {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  uint8_t bytes[12];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw FormsFolderError(std::string("no random numbers for a session folder: ") + why(errno));
    }
    got += static_cast<size_t>(n);
  }
  std::string s = "session.";
  for (uint8_t b : bytes) s.push_back(kChars[b % 36]);
  return s;
}

}  // namespace

FormsFolder::~FormsFolder() {
  if (fd_ >= 0) ::close(fd_);
}

FormsFolder openFormsFolder(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw FormsFolderError("cannot open the forms folder " + dir.string() + ": " + why(errno));
  return FormsFolder(fd, shownPath(dir));
}

FormsFolder openSpoolFolder(const fs::path& spool, std::string_view member) {
  const int spoolFd = ::open(spool.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (spoolFd < 0) {
    const int err = errno;
    struct stat st;
    if (::lstat(spool.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      throw FormsFolderError("the forms spool " + spool.string() +
                             " is a symbolic link; give the folder itself");
    throw FormsFolderError("cannot open the forms spool " + spool.string() + ": " + why(err));
  }
  std::string name;
  try {
    if (member.empty()) {
      // A name no one has yet, made by this run: an existing entry is never
      // taken, whatever it is.
      for (int attempt = 0;; ++attempt) {
        name = randomName();
        if (::mkdirat(spoolFd, name.c_str(), 0700) == 0) break;
        if (errno != EEXIST || attempt >= 100)
          throw FormsFolderError("cannot make a session folder in " + spool.string() + ": " + why(errno));
      }
    } else {
      name = memberFolderName(member);
      if (::mkdirat(spoolFd, name.c_str(), 0700) != 0 && errno != EEXIST)
        throw FormsFolderError("cannot make the member's folder in " + spool.string() + ": " + why(errno));
    }
    const fs::path shown = fs::path(shownPath(spool)) / name;
    const int fd = openOwnFolder(spoolFd, name, shown);
    ::close(spoolFd);
    return FormsFolder(fd, shown);
  } catch (...) {
    ::close(spoolFd);
    throw;
  }
}

std::string memberFolderName(std::string_view name) {
  const std::string_view whole = trimmed(name);
  std::string part;
  bool gap = false;
  for (const char ch : whole) {
    char c = ch;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const bool keep = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!keep) {
      gap = true;
      continue;
    }
    if (gap && !part.empty()) part.push_back('-');
    gap = false;
    part.push_back(c);
  }
  if (part.size() > kMaxNamePart) part.resize(kMaxNamePart);
  while (!part.empty() && part.back() == '-') part.pop_back();
  if (part.empty())
    throw FormsFolderError("the member's name \"" + std::string(whole.substr(0, 60)) +
                           "\" has no letter or digit to name a folder by");
  return part + "-" + hexSha256(whole, kHashDigits);
}

std::string memberFromDropFile(const fs::path& path) {
  const std::string shown = path.string();
  std::vector<std::string> lines;
  try {
    lines = readDropFileLines(path);
  } catch (const DoorFileError& e) {
    throw FormsFolderError(e.what());
  }

  const std::string leaf = path.filename().string();
  size_t line = 0;  // counted from 1
  if (equalsIgnoringCase(leaf, "door32.sys")) {
    line = 6;
  } else if (equalsIgnoringCase(leaf, "door.sys")) {
    line = 10;
  } else if (!lines.empty()) {
    const std::string_view first = trimmed(lines[0]);
    if (first.size() == 1 && first[0] >= '0' && first[0] <= '9') line = 6;
    if (first.size() >= 4 && equalsIgnoringCase(first.substr(0, 3), "com") && first.back() == ':') line = 10;
  }
  if (line == 0) throw FormsFolderError("the drop file " + shown + " is neither a DOOR32.SYS nor a DOOR.SYS");
  if (lines.size() < line || trimmed(lines[line - 1]).empty())
    throw FormsFolderError("the drop file " + shown + " has no user's name on its line " +
                           std::to_string(line));
  return std::string(trimmed(lines[line - 1]));
}

}  // namespace korvel
