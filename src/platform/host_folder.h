// Folders of the host for the toolkit's mail commands (korvel-vga send and
// unpack): files written whole (beside their name, flushed, moved into
// place, the folder flushed), files made only where none is, read with a
// limit, never through a link; a lock file waited for; a file read piece by
// piece.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

// A failed operation on the host's files; what() names it, the file and the
// system's reason.
struct HostFileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Called before each write step with what it is about to do ("writing
// /x/y"); a test makes it throw to fail that step.
using WriteStep = std::function<void(const std::string&)>;

class HostFolder {
 public:
  // Throws HostFileError ("cannot open the WHAT PATH: reason").
  HostFolder(const std::filesystem::path& path, const std::string& what);
  ~HostFolder();
  HostFolder(HostFolder&& other) noexcept;
  HostFolder(const HostFolder&) = delete;
  HostFolder& operator=(const HostFolder&) = delete;

  // A folder in this one, by its name, never through a link; nothing when
  // there is none.
  std::optional<HostFolder> child(const std::string& name) const;
  // The names of the real folders in this one (no links, no names that
  // begin with "."), sorted.
  std::vector<std::string> childFolders() const;

  const std::filesystem::path& path() const { return path_; }
  int fd() const { return fd_; }

  // The whole of a regular file, at most `limit` bytes (more throws);
  // nothing when there is no such file.
  std::optional<std::string> read(const std::string& name, size_t limit) const;
  // `bytes` as `name`: a new file beside it, flushed, moved over the name,
  // then the folder flushed. `moved` is set once the file has its name. A
  // failure before the move leaves the old file as it was.
  void writeWhole(const std::string& name, std::string_view bytes, const WriteStep& step,
                  bool* moved = nullptr) const;
  // A new file of that name with `bytes`, only where there is none: false
  // when the name is taken.
  bool createNew(const std::string& name, std::string_view bytes) const;
  // `bytes` as a new file under the first name `nameFor(n)`, n = 1, 2, ...,
  // that is free, never replacing one; a name holding the same bytes ends
  // the search (`already`). The name given, or "" with `why`.
  std::string addNew(const std::function<std::string(int)>& nameFor, const std::string& bytes, bool& already,
                     std::string& why) const;
  void remove(const std::string& name) const;

 private:
  HostFolder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  std::filesystem::path path_;
};

// Makes a folder where none is.
void makeFolder(const std::filesystem::path& path);
bool isFolder(const std::filesystem::path& path);

// An exclusive lock on a lock file in a folder (made when missing), held
// until the object goes. take() waits up to `seconds`; false when another
// holder kept it that long.
class FolderLock {
 public:
  FolderLock(const HostFolder& folder, const std::string& name);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  bool take(int seconds);

 private:
  int fd_;
};

// This process's number, as the mailer's busy flags hold it.
int currentProcessId();

// The local time now, its offset from UTC, and the seconds since 1970.
struct LocalTime {
  std::tm tm;
  long utcOffsetSeconds;
  uint32_t seconds;
};
LocalTime localNow();

// Waits up to `seconds` for `attempt` to succeed, trying every 50 ms.
bool tryFor(int seconds, const std::function<bool()>& attempt);

// A regular file read piece by piece.
class HostFileReader {
 public:
  // Throws HostFileError when it cannot be opened or is no regular file.
  explicit HostFileReader(const std::filesystem::path& path);
  ~HostFileReader();
  HostFileReader(const HostFileReader&) = delete;
  HostFileReader& operator=(const HostFileReader&) = delete;
  // Bytes read, 0 at the end, -1 on an error.
  long read(char* buffer, size_t count);

 private:
  int fd_;
};

}  // namespace korvel
