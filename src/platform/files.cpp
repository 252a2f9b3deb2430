// DOS-like files over POSIX.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/form_guard.h"

namespace korvel {

namespace fs = std::filesystem;

namespace {

// DOS keeps 20 handles per program, five of them taken by the standard ones.
constexpr size_t kMaxOpenFiles = 15;

char lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// * matches any run of characters, ? any one; letters match either case.
// "*.*" matches every name, with or without an extension, as on DOS.
bool wildcardMatch(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") return true;
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || lower(pattern[p]) == lower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool sameDosName(std::string_view a, std::string_view b) {
  return sameIgnoringCase(a, b);
}

bool matchesDosPattern(std::string_view pattern, std::string_view name) {
  return wildcardMatch(pattern, name);
}

namespace {

// A DOS name may use backslashes between its parts.
std::string hostName(std::string_view name) {
  std::string s(name);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

int openError(int err) {
  switch (err) {
    case ENOENT:
      return ioerr::kFileNotFound;
    case ENOTDIR:
      return ioerr::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return ioerr::kTooManyFiles;
    default:
      return ioerr::kAccessDenied;
  }
}

// Names in a folder, sorted by their bytes; false when it cannot be read.
bool listDirectory(int dirfd, const fs::path& dir, std::vector<std::string>& names) {
  const int fd = ::openat(dirfd, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return false;
  }
  while (const dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return true;
}

bool fsyncDirectory(int dirfd, const fs::path& dir) {
  const int fd = ::openat(dirfd, dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync a folder
  ::close(fd);
  return ok;
}

fs::path folderPart(const fs::path& p) {
  return p.parent_path().empty() ? fs::path(".") : p.parent_path();
}

bool writeAll(int fd, const uint8_t* data, size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

struct HostFiles::OpenFile {
  int fd = -1;
  bool create = false;
  bool failed = false;   // a write went wrong: the file must not replace the old one
  int dirfd = AT_FDCWD;  // the folder of target and temp
  fs::path target;       // where a created file goes on close
  fs::path temp;         // the file being written
};

// A form this run holds: the open file that carries the lock, and which
// file that is.
struct HostFiles::Held {
  std::string key;  // the place it was held at
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
};

HostFiles::HostFiles(fs::path directory)
    : directory_(std::move(directory)), dirfd_(AT_FDCWD), shown_(directory_) {}

HostFiles::HostFiles(int folderFd, fs::path shown)
    : dirfd_(::fcntl(folderFd, F_DUPFD_CLOEXEC, 3)), shown_(std::move(shown)) {
  if (dirfd_ < 0) throw std::runtime_error("cannot keep the forms folder open");
}

HostFiles::~HostFiles() {
  for (auto& [handle, file] : open_) {
    if (file->fd >= 0) ::close(file->fd);
    if (file->create) ::unlinkat(file->dirfd, file->temp.c_str(), 0);
    delete file;
  }
  releaseAll();
  if (dirfd_ != AT_FDCWD) ::close(dirfd_);
}

fs::path HostFiles::folderOf(std::string_view, bool) const {
  return shown_;
}

void HostFiles::failWriteOperation(int n) {
  failCountdown_ = n > 0 ? n : 0;
}

bool HostFiles::injectFailure() {
  if (failCountdown_ <= 0) return false;
  if (--failCountdown_ != 0) return false;
  errno = 0;  // a failure of the test's making, not the system's
  return true;
}

// The host path of a DOS name: relative names under the drive's folder.
// When the name does not exist as written, the first entry of its folder
// (by bytes) that matches it ignoring case is taken instead.
HostFiles::Place HostFiles::resolve(std::string_view name) const {
  Place place{dirfd_, hostName(name)};
  if (place.path.is_relative() && !directory_.empty()) place.path = directory_ / place.path;
  const fs::path& p = place.path;
  struct stat st;
  if (::fstatat(place.dirfd, p.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return place;
  const std::string leaf = p.filename().string();
  if (leaf.empty()) return place;
  std::vector<std::string> names;
  if (!listDirectory(place.dirfd, folderPart(p), names)) return place;
  for (const std::string& n : names)
    if (sameIgnoringCase(n, leaf)) {
      place.path = p.parent_path() / n;
      break;
    }
  return place;
}

int HostFiles::open(std::string_view name, OpenMode mode, FileHandle& handle) {
  if (open_.size() >= kMaxOpenFiles) return ioerr::kTooManyFiles;
  if (name.empty()) return ioerr::kFileNotFound;
  const Place place = resolve(name);
  const fs::path& path = place.path;
  const int dirfd = place.dirfd;
  auto* file = new OpenFile;
  if (mode == OpenMode::Read) {
    // Only a regular file is read. The open does not wait for a writer of a
    // named pipe, and what it opened is checked on the handle itself, so a
    // pipe or a device swapped in after a lookup is refused all the same:
    // neither can then block the program or feed it without end.
    file->fd = ::openat(dirfd, path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (file->fd >= 0 && (::fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode))) {
      ::close(file->fd);
      file->fd = -1;
      errno = EACCES;
    }
    if (file->fd >= 0) {
      const int flags = ::fcntl(file->fd, F_GETFL);
      if (flags >= 0) ::fcntl(file->fd, F_SETFL, flags & ~O_NONBLOCK);
    }
    if (file->fd < 0) {
      const int err = errno;
      delete file;
      if (err == ENOENT) {
        struct stat dst;
        const fs::path parent = path.parent_path();
        if (!parent.empty() && ::fstatat(dirfd, parent.c_str(), &dst, 0) != 0) return ioerr::kPathNotFound;
      }
      return openError(err);
    }
  } else {
    if (injectFailure()) {
      delete file;
      return ioerr::kDiskWrite;
    }
    const fs::path parent = path.parent_path();
    struct stat dst;
    if (!parent.empty() && (::fstatat(dirfd, parent.c_str(), &dst, 0) != 0 || !S_ISDIR(dst.st_mode))) {
      delete file;
      return ioerr::kPathNotFound;
    }
    struct stat old;
    const bool hadOld = ::fstatat(dirfd, path.c_str(), &old, 0) == 0;
    if (hadOld && S_ISDIR(old.st_mode)) {
      delete file;
      return ioerr::kAccessDenied;
    }
    // The new contents go to a hidden file beside the old one, made by us
    // alone, and take the old name only on a clean close.
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100 && file->fd < 0; ++attempt) {
      file->temp = parent / ("." + path.filename().string() + "." + std::to_string(::getpid()) + "." +
                             std::to_string(++serial) + ".tmp");
      file->fd = ::openat(dirfd, file->temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (file->fd < 0 && errno != EEXIST) break;
    }
    if (file->fd < 0) {
      const int err = errno;
      delete file;
      return openError(err == ENOENT ? ENOTDIR : err);
    }
    if (hadOld && ::fchmod(file->fd, old.st_mode & 07777) != 0) {
      ::close(file->fd);
      ::unlinkat(dirfd, file->temp.c_str(), 0);
      delete file;
      return ioerr::kAccessDenied;
    }
    file->create = true;
    file->dirfd = dirfd;
    file->target = path;
  }
  handle = next_++;
  open_[handle] = file;
  return ioerr::kOk;
}

int HostFiles::seek(FileHandle handle, uint32_t position) {
  auto it = open_.find(handle);
  if (it == open_.end()) return ioerr::kInvalidHandle;
  if (::lseek(it->second->fd, static_cast<off_t>(position), SEEK_SET) < 0) return ioerr::kDiskRead;
  return ioerr::kOk;
}

int HostFiles::read(FileHandle handle, void* buffer, uint32_t count, uint32_t& got) {
  got = 0;
  auto it = open_.find(handle);
  if (it == open_.end()) return ioerr::kInvalidHandle;
  auto* out = static_cast<uint8_t*>(buffer);
  while (got < count) {
    const ssize_t n = ::read(it->second->fd, out + got, count - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ioerr::kDiskRead;
    }
    if (n == 0) break;
    got += static_cast<uint32_t>(n);
  }
  return ioerr::kOk;
}

int HostFiles::write(FileHandle handle, const void* buffer, uint32_t count) {
  auto it = open_.find(handle);
  if (it == open_.end()) return ioerr::kInvalidHandle;
  OpenFile& file = *it->second;
  if (!file.create) return ioerr::kAccessDenied;
  if (injectFailure() || !writeAll(file.fd, static_cast<const uint8_t*>(buffer), count)) {
    file.failed = true;
    return ioerr::kDiskWrite;
  }
  return ioerr::kOk;
}

int HostFiles::atEnd(FileHandle handle, bool& atEnd) {
  auto it = open_.find(handle);
  if (it == open_.end()) return ioerr::kInvalidHandle;
  const off_t pos = ::lseek(it->second->fd, 0, SEEK_CUR);
  struct stat st;
  if (pos < 0 || ::fstat(it->second->fd, &st) != 0) return ioerr::kDiskRead;
  atEnd = pos >= st.st_size;
  return ioerr::kOk;
}

int HostFiles::close(FileHandle handle) {
  auto it = open_.find(handle);
  if (it == open_.end()) return ioerr::kInvalidHandle;
  OpenFile* file = it->second;
  open_.erase(it);
  int result = ioerr::kOk;
  if (!file->create) {
    ::close(file->fd);
  } else {
    result = commit(*file);
  }
  delete file;
  return result;
}

HostFiles::Held* HostFiles::heldAt(dev_t dev, ino_t ino) {
  for (Held* h : held_)
    if (h->dev == dev && h->ino == ino) return h;
  return nullptr;
}

// Flush the data, move it into place, then flush the folder so the new name
// itself survives a power loss. A failure up to the move keeps the old file.
// A failed flush of the folder comes after the move: the new file is in
// place, but its name may not survive a power loss, so the close still
// reports the write error.
//
// The move never replaces a file another run holds: the old file is held
// for the moment of the move (or, when this run holds it, the new file is
// held before it takes the old one's place, so the hold goes on across the
// save). A file that appears at the name meanwhile is checked the same way.
int HostFiles::commit(OpenFile& file) {
  const int dirfd = file.dirfd;
  bool ok = !file.failed && !injectFailure() && ::fsync(file.fd) == 0;
  int heldFd = -1;  // the new file's descriptor that carries our hold on
  int result = ioerr::kOk;
  bool moved = false;
  for (int attempt = 0; ok && !moved && attempt < 5; ++attempt) {
    struct stat old;
    if (::fstatat(dirfd, file.target.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
      // Nothing there: the name is taken only if it is still free.
      if (renameNoReplace(dirfd, file.temp.c_str(), file.target.c_str()) == 0) {
        moved = true;
      } else if (errno == EINVAL || errno == ENOSYS) {  // a file system without it
        moved = ::renameat(dirfd, file.temp.c_str(), dirfd, file.target.c_str()) == 0;
        ok = moved;
      } else if (errno != EEXIST) {  // EEXIST: one came meanwhile; look at it
        ok = false;
      }
      continue;
    }
    // What the name leads to (a link is followed, a dangling one replaced).
    const bool regular = ::fstatat(dirfd, file.target.c_str(), &old, 0) == 0 && S_ISREG(old.st_mode);
    Held* ours = regular ? heldAt(old.st_dev, old.st_ino) : nullptr;
    if (ours) {
      if (heldFd < 0) heldFd = ::fcntl(file.fd, F_DUPFD_CLOEXEC, 3);
      if (heldFd >= 0 && tryLock(heldFd) != 1) {
        ::close(heldFd);
        heldFd = -1;
      }
      moved = ::renameat(dirfd, file.temp.c_str(), dirfd, file.target.c_str()) == 0;
      if (moved && heldFd >= 0) {
        struct stat now;
        ::close(ours->fd);
        ours->fd = heldFd;
        heldFd = -1;
        if (::fstat(ours->fd, &now) == 0) {
          ours->dev = now.st_dev;
          ours->ino = now.st_ino;
        }
      }
      break;
    }
    const int lockFd = regular ? lockForReplace(dirfd, file.target) : -1;
    if (lockFd == kHeldElsewhere) {
      ok = false;
      result = ioerr::kSharingViolation;
      break;
    }
    moved = ::renameat(dirfd, file.temp.c_str(), dirfd, file.target.c_str()) == 0;
    if (lockFd >= 0) ::close(lockFd);
    break;
  }
  if (heldFd >= 0) ::close(heldFd);
  ok = (::close(file.fd) == 0) && ok && moved;
  if (!ok) {
    ::unlinkat(dirfd, file.temp.c_str(), 0);
    return result != ioerr::kOk ? result : ioerr::kDiskWrite;
  }
  if (injectFailure() || !fsyncDirectory(dirfd, folderPart(file.target))) return ioerr::kDiskWrite;
  return ioerr::kOk;
}

int HostFiles::hold(std::string_view name) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    const Place place = resolve(name);
    const int fd = ::openat(place.dirfd, place.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return ioerr::kOk;  // nothing to hold: the open that follows tells why
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || heldAt(st.st_dev, st.st_ino)) {
      ::close(fd);
      return ioerr::kOk;
    }
    const int locked = tryLock(fd);
    if (locked <= 0) {
      ::close(fd);
      return locked == 0 ? ioerr::kSharingViolation : ioerr::kOk;
    }
    // The file held must still be the one at the name: a save of another
    // run may have put a new one there between the open and the lock.
    struct stat now;
    if (::fstatat(place.dirfd, place.path.c_str(), &now, 0) != 0 || now.st_dev != st.st_dev ||
        now.st_ino != st.st_ino) {
      ::close(fd);
      continue;
    }
    auto* h = new Held;
    h->key = std::to_string(place.dirfd) + ":" + place.path.string();
    h->fd = fd;
    h->dev = st.st_dev;
    h->ino = st.st_ino;
    held_.push_back(h);
    return ioerr::kOk;
  }
  return ioerr::kSharingViolation;
}

void HostFiles::releaseAll() {
  for (Held* h : held_) {
    ::close(h->fd);
    delete h;
  }
  held_.clear();
}

void HostFiles::release(std::string_view name) {
  const Place place = resolve(name);
  const std::string key = std::to_string(place.dirfd) + ":" + place.path.string();
  struct stat st;
  const bool there = ::fstatat(place.dirfd, place.path.c_str(), &st, 0) == 0;
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    Held* h = *it;
    if (h->key == key || (there && h->dev == st.st_dev && h->ino == st.st_ino)) {
      ::close(h->fd);
      delete h;
      held_.erase(it);
      return;
    }
  }
}

bool HostFiles::findFirst(std::string_view pattern, uint8_t attributes, std::string& name,
                          std::string_view after) {
  const int dirfd = dirfd_;
  fs::path p = hostName(pattern);
  if (p.is_relative() && !directory_.empty()) p = directory_ / p;
  const std::string leafPattern = p.filename().string();
  const fs::path dir = folderPart(p);
  if (leafPattern.empty()) return false;
  std::vector<std::string> names;
  if (!listDirectory(dirfd, dir, names)) return false;
  for (const std::string& n : names) {
    if (!after.empty() && std::string_view(n) <= after) continue;
    if (!wildcardMatch(leafPattern, n)) continue;
    struct stat st;
    const fs::path entry = dir / n;
    if (::fstatat(dirfd, entry.c_str(), &st, 0) != 0 &&
        ::fstatat(dirfd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
      continue;
    // An entry is found only when every special attribute it has is asked for.
    uint8_t special = 0;
    if (n[0] == '.') special |= attr::kHidden;
    if (S_ISDIR(st.st_mode)) {
      special |= attr::kDirectory;
    } else if (!S_ISREG(st.st_mode)) {
      special |= attr::kSystem;
    }
    if ((special & ~attributes) != 0) continue;
    name = n;
    return true;
  }
  return false;
}

}  // namespace korvel
