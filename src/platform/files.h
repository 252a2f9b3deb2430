// DOS-like files on the host's file system, relative to one directory.
//
// Names are looked up as DOS would: when a name does not exist as written,
// its last part is matched ignoring the case of letters. A file opened with
// OpenMode::Create is written beside its final name and moved into place
// only when it is closed without error, so a failed or interrupted write
// never leaves a half-written file where the old one was. Only a regular
// file is opened for reading: a folder, a named pipe or a device is refused
// as access denied, so no read blocks or runs on without end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace korvel {

// The name rules of the lookup and the directory search, for file layers
// that keep their files elsewhere: letters match either case; in a pattern
// * matches any run of characters and ? any one, and "*.*" every name.
bool sameDosName(std::string_view a, std::string_view b);
bool matchesDosPattern(std::string_view pattern, std::string_view name);

class HostFiles {
 public:
  explicit HostFiles(std::filesystem::path directory);
  ~HostFiles();
  HostFiles(const HostFiles&) = delete;
  HostFiles& operator=(const HostFiles&) = delete;

  int open(std::string_view name, OpenMode mode, FileHandle& handle);
  int seek(FileHandle handle, uint32_t position);
  int read(FileHandle handle, void* buffer, uint32_t count, uint32_t& got);
  int write(FileHandle handle, const void* buffer, uint32_t count);
  int atEnd(FileHandle handle, bool& atEnd);
  int close(FileHandle handle);
  // The first match in byte order of the names; with `after`, the first
  // whose name comes after it.
  bool findFirst(std::string_view pattern, uint8_t attributes, std::string& name,
                 std::string_view after = {});

  // Test seam: the n-th write-side operation from now on fails with the disk
  // write error; counted from 1, 0 turns it off. The operations: a create,
  // each write, and two steps of the close that commits a created file: the
  // flush of the file (before it takes the old one's place) and the flush of
  // the folder (after).
  void failWriteOperation(int n);

  const std::filesystem::path& directory() const { return directory_; }

  // The last failure noted: what the operation did ("opening", "creating",
  // "reading", "writing", "closing"...), the name the program gave, its
  // result and the system's error number (0 when it was not the system's).
  // Any success noted clears it, so it names the failure that stopped a run.
  struct Failure {
    std::string action;
    std::string name;
    int result = ioerr::kOk;
    int error = 0;
  };
  int noteResult(int result, const char* action, std::string_view name, int error) {
    lastFailure_ = result == ioerr::kOk ? Failure{} : Failure{action, std::string(name), result, error};
    return result;
  }
  const Failure& lastFailure() const { return lastFailure_; }

 private:
  struct OpenFile;
  std::filesystem::path resolve(std::string_view name, bool forCreate) const;
  bool injectFailure();

  std::filesystem::path directory_;
  std::map<FileHandle, OpenFile*> open_;
  FileHandle next_ = 5;
  int failCountdown_ = 0;
  Failure lastFailure_;
};

}  // namespace korvel
