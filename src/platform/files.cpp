// DOS-like files over POSIX.
#include "platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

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

// Names in a directory, sorted by their bytes; empty when it cannot be read.
bool listDirectory(const fs::path& dir, std::vector<std::string>& names) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) return false;
  while (const dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return true;
}

bool fsyncDirectory(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0 || errno == EINVAL;  // some file systems cannot sync a folder
  ::close(fd);
  return ok;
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
  bool failed = false;  // a write went wrong: the file must not replace the old one
  fs::path target;      // where a created file goes on close
  fs::path temp;        // the file being written
};

HostFiles::HostFiles(fs::path directory) : directory_(std::move(directory)) {}

HostFiles::~HostFiles() {
  for (auto& [handle, file] : open_) {
    if (file->fd >= 0) ::close(file->fd);
    if (file->create) ::unlink(file->temp.c_str());
    delete file;
  }
}

void HostFiles::failWriteOperation(int n) {
  failCountdown_ = n > 0 ? n : 0;
}

bool HostFiles::injectFailure() {
  if (failCountdown_ <= 0) return false;
  return --failCountdown_ == 0;
}

// The host path of a DOS name: relative names under the directory. When the
// name does not exist as written, the first entry of its folder (by bytes)
// that matches it ignoring case is taken instead.
fs::path HostFiles::resolve(std::string_view name, bool /*forCreate*/) const {
  fs::path p = hostName(name);
  if (p.is_relative()) p = directory_ / p;
  struct stat st;
  if (::lstat(p.c_str(), &st) == 0) return p;
  const std::string leaf = p.filename().string();
  if (leaf.empty()) return p;
  std::vector<std::string> names;
  if (!listDirectory(p.parent_path().empty() ? fs::path(".") : p.parent_path(), names)) return p;
  for (const std::string& n : names)
    if (sameIgnoringCase(n, leaf)) return p.parent_path() / n;
  return p;
}

int HostFiles::open(std::string_view name, OpenMode mode, FileHandle& handle) {
  if (open_.size() >= kMaxOpenFiles) return ioerr::kTooManyFiles;
  if (name.empty()) return ioerr::kFileNotFound;
  const fs::path path = resolve(name, mode == OpenMode::Create);
  auto* file = new OpenFile;
  if (mode == OpenMode::Read) {
    // Only a regular file is read. The open does not wait for a writer of a
    // named pipe, and what it opened is checked on the handle itself, so a
    // pipe or a device swapped in after a lookup is refused all the same:
    // neither can then block the program or feed it without end.
    file->fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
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
        if (!parent.empty() && ::stat(parent.c_str(), &dst) != 0) return ioerr::kPathNotFound;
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
    if (!parent.empty() && (::stat(parent.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode))) {
      delete file;
      return ioerr::kPathNotFound;
    }
    struct stat old;
    const bool hadOld = ::stat(path.c_str(), &old) == 0;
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
      file->fd = ::open(file->temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (file->fd < 0 && errno != EEXIST) break;
    }
    if (file->fd < 0) {
      const int err = errno;
      delete file;
      return openError(err == ENOENT ? ENOTDIR : err);
    }
    if (hadOld && ::fchmod(file->fd, old.st_mode & 07777) != 0) {
      ::close(file->fd);
      ::unlink(file->temp.c_str());
      delete file;
      return ioerr::kAccessDenied;
    }
    file->create = true;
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
    // Flush the data, move it into place, then flush the folder so the new
    // name itself survives a power loss. A failure up to the move keeps the
    // old file. A failed flush of the folder comes after the move: the new
    // file is in place, but its name may not survive a power loss, so the
    // close still reports the write error.
    bool ok = !file->failed && !injectFailure() && ::fsync(file->fd) == 0;
    ok = (::close(file->fd) == 0) && ok;
    ok = ok && ::rename(file->temp.c_str(), file->target.c_str()) == 0;
    if (!ok) {
      ::unlink(file->temp.c_str());
      result = ioerr::kDiskWrite;
    } else {
      const fs::path parent = file->target.parent_path();
      if (injectFailure() || !fsyncDirectory(parent.empty() ? fs::path(".") : parent))
        result = ioerr::kDiskWrite;
    }
  }
  delete file;
  return result;
}

bool HostFiles::findFirst(std::string_view pattern, uint8_t attributes, std::string& name,
                          std::string_view after) {
  fs::path p = hostName(pattern);
  if (p.is_relative()) p = directory_ / p;
  const std::string leafPattern = p.filename().string();
  const fs::path dir = p.parent_path().empty() ? fs::path(".") : p.parent_path();
  if (leafPattern.empty()) return false;
  std::vector<std::string> names;
  if (!listDirectory(dir, names)) return false;
  for (const std::string& n : names) {
    if (!after.empty() && std::string_view(n) <= after) continue;
    if (!wildcardMatch(leafPattern, n)) continue;
    struct stat st;
    if (::stat((dir / n).c_str(), &st) != 0 && ::lstat((dir / n).c_str(), &st) != 0) continue;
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
