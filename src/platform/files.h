// DOS-like files on the host's file system, relative to one directory.
//
// Names are looked up as DOS would: when a name does not exist as written,
// its last part is matched ignoring the case of letters. A file opened with
// OpenMode::Create is written beside its final name and moved into place
// only when it is closed without error, so a failed or interrupted write
// never leaves a half-written file where the old one was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace korvel {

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
  bool findFirst(std::string_view pattern, uint8_t attributes, std::string& name);

  // Test seam: the n-th write-side operation from now on (a create, a write
  // or the close that commits a created file; counted from 1) fails with the
  // disk write error. 0 turns it off.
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
