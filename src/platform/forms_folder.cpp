// The forms folders of a desk served to many members.
#include "platform/forms_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "platform/door_file.h"
#include "platform/forms_drive.h"
#include "platform/host.h"
#include "platform/host_core.h"

namespace korvel {

namespace fs = std::filesystem;

namespace {

// Opens, makes and removes the folder a run saves its forms in. An operator's folder is opened as
// it stands; a spool folder goes through FormsSpool, whose constructor settles the name and whose
// take() makes or finds the folder, locks it shared and returns a FormsFolder. That object's
// destructor removes the folder if it can get the lock exclusively and nothing but the member's
// name is left. giveFormsFolder lays a FormsDrive over the result and shares the folder's
// ownership with it.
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
  // The check is made on the open descriptor, not on the name, so the folder checked is the one
  // used afterwards.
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
  // Byte 40 gives 40 % 36 = 4, the letter e; twelve such characters after "session." make a name
  // of 20.
  for (uint8_t b : bytes) s.push_back(kChars[b % 36]);
  return s;
}

// The member's name in their folder, written beside and moved into place
// whole; left as it is when it already says the same. A folder that cannot
// take it still serves the member: only the sender's name is then unknown.
void keepMemberName(int fd, std::string_view member) {
  const std::string text = std::string(trimmed(member)) + "\n";
  if (memberNameIn(fd) + "\n" == text) return;
  const std::string temp = std::string(kMemberNameFile) + "." + std::to_string(::getpid()) + ".tmp";
  const int out = ::openat(fd, temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) return;
  // A short write counts as a failure, and the text is flushed before the rename, so the old name
  // file is replaced only by a whole one.
  const bool ok =
      ::write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(out) == 0;
  ::close(out);
  if (!ok || ::renameat(fd, temp.c_str(), fd, kMemberNameFile) != 0) ::unlinkat(fd, temp.c_str(), 0);
}

// True when the folder holds the member's name file and nothing else.
bool onlyTheMemberName(int folderFd) {
  // Opened anew, since closedir closes the descriptor it was given, and a duplicate would share
  // its read position with folderFd, which the caller still needs for its lock.
  const int fd = ::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return false;
  }
  bool name = false, other = false;
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view n = e->d_name;
    if (n == "." || n == "..") continue;
    if (n == kMemberNameFile)
      name = true;
    else
      other = true;
  }
  ::closedir(dir);
  return name && !other;
}

}  // namespace

std::string sha256Hex(std::string_view bytes, size_t digits) {
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  // Two digits come from each byte, so an odd count overshoots by one and is cut below: 5 builds
  // 6. Asking for more than 64 still gives 64.
  for (size_t i = 0; s.size() < digits && i < sizeof digest; ++i) {
    s.push_back(kHex[digest[i] >> 4]);
    s.push_back(kHex[digest[i] & 15]);
  }
  s.resize(std::min(digits, s.size()));
  return s;
}

// A run of dropped bytes only sets gap, and the dash is written when the next kept character
// arrives, so none leads or trails: " Big  Al!" becomes "big-al".
std::string safeNamePart(std::string_view name, size_t max) {
  std::string part;
  bool gap = false;
  for (const char ch : name) {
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
  // The cut can end on a dash, which the loop below takes off: "big-al" at 4 is "big-", then
  // "big".
  if (part.size() > max) part.resize(max);
  while (!part.empty() && part.back() == '-') part.pop_back();
  return part;
}

std::string memberNameIn(int folderFd) {
  // O_NONBLOCK keeps the open from waiting on a named pipe; the S_ISREG test below then passes
  // over anything but a regular file.
  const int fd = ::openat(folderFd, kMemberNameFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "";
  struct stat st;
  std::string text;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    char buf[512];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) text.assign(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  const size_t end = text.find_first_of("\r\n");
  if (end != std::string::npos) text.resize(end);
  return std::string(trimmed(text));
}

// Only a folder that came with a spool descriptor is removed; a moved-from object holds -1 in both
// and does nothing. flock here converts the shared lock that take() put on this same descriptor.
// The lock lasts until fd_ is closed at the end, so a run that has just opened the folder waits in
// take() until its removal is settled.
FormsFolder::~FormsFolder() {
  if (spoolFd_ >= 0) {
    // Alone with it (the other runs' shared locks would refuse this one):
    // an empty folder goes; a folder with anything in it is refused by
    // the system and stays.
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
      // The member's name alone is no content: it goes with the folder.
      if (onlyTheMemberName(fd_)) ::unlinkat(fd_, kMemberNameFile, 0);
      ::unlinkat(spoolFd_, madeName_.c_str(), AT_REMOVEDIR);
    }
    ::close(spoolFd_);
  }
  if (fd_ >= 0) ::close(fd_);
}

// Unlike in a spool, links are followed and the owner is not checked. No lock is taken and no
// spool descriptor given, so the destructor only closes the folder.
FormsFolder openFormsFolder(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw FormsFolderError("cannot open the forms folder " + dir.string() + ": " + why(errno));
  return FormsFolder(fd, shownPath(dir));
}

FormsSpool::FormsSpool(const fs::path& spool, std::string_view member) : spool_(spool) {
  // The name first: a name that names no folder opens nothing.
  if (!member.empty()) {
    memberName_ = memberFolderName(member);
    member_ = std::string(member);
  }
  fd_ = ::open(spool.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd_ < 0) {
    const int err = errno;
    struct stat st;
    if (::lstat(spool.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      throw FormsFolderError("the forms spool " + spool.string() +
                             " is a symbolic link; give the folder itself");
    throw FormsFolderError("cannot open the forms spool " + spool.string() + ": " + why(err));
  }
}

FormsSpool::~FormsSpool() {
  if (fd_ >= 0) ::close(fd_);
}

FormsFolder FormsSpool::take() {
  // A member's folder that another run of theirs removes, empty, between
  // this one's finding it and locking it is made again.
  for (int attempt = 0;; ++attempt) {
    std::string name = memberName_;
    // Marks a folder created by this pass, the only kind that a failure further down removes
    // again.
    bool made = false;
    if (name.empty()) {
      // A name no one has yet, made by this run: an existing entry is never
      // taken, whatever it is.
      for (int tries = 0;; ++tries) {
        name = randomName();
        if (::mkdirat(fd_, name.c_str(), 0700) == 0) break;
        if (errno != EEXIST || tries >= 100)
          throw FormsFolderError("cannot make a session folder in " + spool_.string() + ": " + why(errno));
      }
      made = true;
    } else if (::mkdirat(fd_, name.c_str(), 0700) == 0) {
      made = true;
    } else if (errno != EEXIST) {
      throw FormsFolderError("cannot make the member's folder in " + spool_.string() + ": " + why(errno));
    }
    const fs::path shown = fs::path(shownPath(spool_)) / name;
    int fd = -1;
    try {
      fd = openOwnFolder(fd_, name, shown);
    } catch (...) {
      if (made) ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR);
      throw;
    }
    struct stat st;
    // LOCK_SH waits while a departing run holds the folder exclusively. The link count is read
    // only after that, since the folder may be removed during the wait.
    if (::flock(fd, LOCK_SH) != 0 || ::fstat(fd, &st) != 0) {
      const int err = errno;
      ::close(fd);
      if (made) ::unlinkat(fd_, name.c_str(), AT_REMOVEDIR);
      throw FormsFolderError("cannot open the forms folder " + shown.string() + ": " + why(err));
    }
    // No links left means the folder was removed after it was opened, so the next pass makes it
    // again.
    if (st.st_nlink == 0 && attempt < 100) {
      ::close(fd);
      continue;
    }
    // Written under the shared lock, so a departing run cannot remove the folder meanwhile.
    if (!member_.empty()) keepMemberName(fd, member_);
    // A duplicate, since the returned folder may outlive this FormsSpool. Without one the folder
    // still serves the run but is not removed at the end.
    const int spoolFd = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (spoolFd < 0) return FormsFolder(fd, shown);
    return FormsFolder(fd, shown, spoolFd, name);
  }
}

FormsFolder openSpoolFolder(const fs::path& spool, std::string_view member) {
  return FormsSpool(spool, member).take();
}

std::shared_ptr<const FormsFolder> formsFolderFor(const HostOptions& options) {
  if (options.formsFolder) return options.formsFolder;
  // Each call takes from the spool afresh: without a member, a second call makes a second session
  // folder.
  if (options.formsSpoolPlace) return std::make_shared<FormsFolder>(options.formsSpoolPlace->take());
  return nullptr;
}

std::shared_ptr<Drive> giveFormsFolder(HostCore& host, const HostOptions& options) {
  std::shared_ptr<const FormsFolder> forms = formsFolderFor(options);
  if (!forms) return nullptr;
  // The last argument makes the drive a co-owner, so the folder stays open and is not removed from
  // the spool while the drive lives.
  auto drive = std::make_shared<FormsDrive>(host.drive(), forms->fd(), forms->shown(), forms);
  host.useDrive(*drive);
  return drive;
}

std::string memberFolderName(std::string_view name) {
  const std::string_view whole = trimmed(name);
  const std::string part = safeNamePart(whole, kMaxNamePart);
  if (part.empty())
    throw FormsFolderError("the member's name \"" + std::string(whole.substr(0, 60)) +
                           "\" has no letter or digit to name a folder by");
  // The digest covers the trimmed name with its case kept, so "Al" and "AL" both begin "al-" but
  // differ in the digits after it.
  return part + "-" + sha256Hex(whole, kHashDigits);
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
