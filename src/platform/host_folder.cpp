// Host folders for the toolkit's mail commands, over POSIX.
#include "platform/host_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

namespace korvel {

namespace fs = std::filesystem;

namespace {

// An err of 0 has no system message to look up, so it gets a fixed text instead.
std::string why(int err) {
  return err == 0 ? "a write failed (test)" : std::strerror(err);
}

// write() may take fewer bytes than asked, so the part taken is cut off the front and the rest
// tried again: of 10000 bytes with 4096 taken, 5904 remain. An interrupted call took nothing and
// is repeated.
void writeAll(int fd, std::string_view data, const std::string& what) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw HostFileError(what + ": " + why(errno));
    }
    data.remove_prefix(static_cast<size_t>(n));
  }
}

// The process number keeps two processes apart and the serial two files of one process: for
// "a.txt" in process 812, the third call gives ".a.txt.812.3.korvel-tmp".
std::string tempName(const std::string& name) {
  static unsigned serial = 0;
  return "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(++serial) + ".korvel-tmp";
}

// A new file made by us alone, holding `bytes`, flushed; its name.
std::string writeTemp(int dirfd, const fs::path& folder, const std::string& name, std::string_view bytes,
                      const WriteStep& step) {
  const std::string shown = (folder / name).string();
  const std::string temp = tempName(name);
  // Called before the file exists, so a throw here leaves nothing to remove.
  step("creating " + shown);
  const int fd = ::openat(dirfd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) throw HostFileError("creating " + (folder / temp).string() + ": " + why(errno));
  try {
    step("writing " + shown);
    writeAll(fd, bytes, "writing " + shown);
    step("flushing " + shown);
    // The contents must reach the disk before the caller gives the file its final name, or a crash
    // could leave that name on an incomplete file.
    if (::fsync(fd) != 0) throw HostFileError("flushing " + shown + ": " + why(errno));
  } catch (...) {
    ::close(fd);
    ::unlinkat(dirfd, temp.c_str(), 0);
    throw;
  }
  // close() can still report a failed write. errno is saved first because unlinkat() may change
  // it.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlinkat(dirfd, temp.c_str(), 0);
    throw HostFileError("writing " + shown + ": " + why(err));
  }
  return temp;
}

}  // namespace

HostFolder::HostFolder(const fs::path& path, const std::string& what)
    : fd_(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), path_(path) {
  if (fd_ < 0) throw HostFileError("cannot open the " + what + " " + path.string() + ": " + why(errno));
}

HostFolder::~HostFolder() {
  if (fd_ >= 0) ::close(fd_);
}

// The -1 tells the other object's destructor to leave the descriptor alone; otherwise it would be
// closed twice.
HostFolder::HostFolder(HostFolder&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

std::optional<HostFolder> HostFolder::child(const std::string& name) const {
  const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // Every failure counts as no folder: a missing name, a link, a plain file or a refused
  // permission.
  if (fd < 0) return std::nullopt;
  return HostFolder(fd, path_ / name);
}

std::vector<std::string> HostFolder::childFolders() const {
  std::vector<std::string> names;
  // closedir() closes the descriptor it was given, so the listing gets one of its own and fd_
  // stays open for later calls.
  const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw HostFileError("reading the folder " + path_.string() + ": " + why(errno));
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    throw HostFileError("reading the folder " + path_.string() + ": " + why(errno));
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n.empty() || n[0] == '.') continue;
    struct stat st;
    if (::fstatat(fd_, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) names.push_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> HostFolder::read(const std::string& name, size_t limit) const {
  const std::string shown = (path_ / name).string();
  // O_NONBLOCK keeps the open from hanging on a named pipe without a writer; the check on the open
  // descriptor below then refuses it.
  const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw HostFileError("reading " + shown + ": " + why(errno));
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw HostFileError(shown + " is not a regular file");
  }
  std::string bytes;
  char buf[1 << 15];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      throw HostFileError("reading " + shown + ": " + why(err));
    }
    if (n == 0) break;
    bytes.append(buf, static_cast<size_t>(n));
    // Counting what was really read also catches a file that grows meanwhile. With a limit of 100,
    // a file of 100 bytes passes and one of 101 throws; at most one buffer beyond the limit is
    // ever held.
    if (bytes.size() > limit) {
      ::close(fd);
      throw HostFileError(shown + " is larger than " + std::to_string(limit) + " bytes");
    }
  }
  ::close(fd);
  return bytes;
}

void HostFolder::writeWhole(const std::string& name, std::string_view bytes, const WriteStep& step,
                            bool* moved) const {
  const std::string shown = (path_ / name).string();
  const std::string temp = writeTemp(fd_, path_, name, bytes, step);
  try {
    step("moving into place " + shown);
  } catch (...) {
    ::unlinkat(fd_, temp.c_str(), 0);
    throw;
  }
  // Both names are in one folder, so the rename replaces the old file in one step: a reader finds
  // the old contents or the new, never a mixture.
  if (::renameat(fd_, temp.c_str(), fd_, name.c_str()) != 0) {
    const int err = errno;
    ::unlinkat(fd_, temp.c_str(), 0);
    throw HostFileError("moving " + shown + " into place: " + why(err));
  }
  // Set before the folder is flushed, so when a later step throws the caller can still tell that
  // the new file is in place.
  if (moved) *moved = true;
  step("flushing the folder " + path_.string());
  // EINVAL means the file system cannot flush a folder, which is no failure of the write.
  if (::fsync(fd_) != 0 && errno != EINVAL)
    throw HostFileError("flushing the folder " + path_.string() + ": " + why(errno));
}

// O_EXCL tests for the name and takes it in one step, so of two processes only one gets true. A
// failed write removes the file and frees the name again.
bool HostFolder::createNew(const std::string& name, std::string_view bytes) const {
  const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    throw HostFileError("creating " + (path_ / name).string() + ": " + why(errno));
  }
  try {
    writeAll(fd, bytes, "writing " + (path_ / name).string());
  } catch (...) {
    ::close(fd);
    ::unlinkat(fd_, name.c_str(), 0);
    throw;
  }
  ::close(fd);
  return true;
}

// The bytes are first written whole under a temporary name, then linked, because a link refuses a
// taken name where a rename would replace it. If n = 1 holds other bytes and n = 2 is free, the
// second name is returned. whyNot should be empty on entry, since the message for a full set of
// names is set only then.
std::string HostFolder::addNew(const std::function<std::string(int)>& nameFor, const std::string& bytes,
                               bool& already, std::string& whyNot) const {
  already = false;
  std::string temp;
  try {
    temp = writeTemp(fd_, path_, "unpacked", bytes, [](const std::string&) {});
  } catch (const HostFileError& e) {
    whyNot = e.what();
    return "";
  }
  std::string result;
  for (int n = 1; n <= 100 && result.empty(); ++n) {
    const std::string name = nameFor(n);
    // A link to the whole file: the name is taken only if it is free.
    if (::linkat(fd_, temp.c_str(), fd_, name.c_str(), 0) == 0) {
      result = name;
    } else if (errno == EEXIST) {
      std::optional<std::string> there;
      try {
        there = read(name, bytes.size());
      } catch (const HostFileError&) {
        there.reset();  // larger, or no regular file: not the same
      }
      if (there && *there == bytes) {
        already = true;
        result = name;
      }
    } else {
      // An error other than a taken name ends the search at once.
      whyNot = "cannot name it " + name + ": " + why(errno);
      break;
    }
  }
  ::unlinkat(fd_, temp.c_str(), 0);
  if (result.empty() && whyNot.empty()) whyNot = "a hundred files of its name are there already";
  if (!result.empty() && !already) ::fsync(fd_);
  return result;
}

void HostFolder::remove(const std::string& name) const {
  ::unlinkat(fd_, name.c_str(), 0);
}

void makeFolder(const fs::path& path) {
  // An existing name is accepted whatever it is, and missing parent folders are not made.
  if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
    throw HostFileError("making the folder " + path.string() + ": " + why(errno));
}

// stat() follows links, so a link to a folder counts here, unlike in childFolders().
bool isFolder(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

FolderLock::FolderLock(const HostFolder& folder, const std::string& name)
    : fd_(::openat(folder.fd(), name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)) {
  if (fd_ < 0)
    throw HostFileError("cannot make the lock file " + (folder.path() / name).string() + ": " + why(errno));
}

FolderLock::~FolderLock() {
  // Closing the descriptor gives up the lock. The lock file stays, so that later holders lock the
  // same file.
  if (fd_ >= 0) ::close(fd_);
}

bool FolderLock::take(int seconds) {
  // LOCK_NB makes each attempt return at once; a blocking flock() would ignore the time limit.
  return tryFor(seconds, [this] { return ::flock(fd_, LOCK_EX | LOCK_NB) == 0; });
}

int currentProcessId() {
  return static_cast<int>(::getpid());
}

LocalTime localNow() {
  const std::time_t now = std::time(nullptr);
  LocalTime t{};
  ::localtime_r(&now, &t.tm);
  t.utcOffsetSeconds = t.tm.tm_gmtoff;
  t.seconds = static_cast<uint32_t>(now);
  return t;
}

// The attempt comes before the look at the clock, so 0 seconds still gives one try. The steady
// clock keeps the wait unaffected by changes of the system time.
bool tryFor(int seconds, const std::function<bool()>& attempt) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (attempt()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

HostFileReader::HostFileReader(const fs::path& path)
    : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
  // The message holds the reason alone, without the path.
  if (fd_ < 0) throw HostFileError(std::strerror(errno));
  struct stat st;
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd_);
    // The destructor does not run when a constructor throws, so the descriptor is closed here.
    fd_ = -1;
    throw HostFileError("not a regular file");
  }
}

HostFileReader::~HostFileReader() {
  if (fd_ >= 0) ::close(fd_);
}

// A result shorter than count does not mean the end; only 0 does.
long HostFileReader::read(char* buffer, size_t count) {
  for (;;) {
    const ssize_t n = ::read(fd_, buffer, count);
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

}  // namespace korvel
