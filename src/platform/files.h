// DOS-like files on the host's file system, relative to one directory.
//
// Names are looked up as DOS would: when a name does not exist as written,
// its last part is matched ignoring the case of letters. A file opened with
// OpenMode::Create is written beside its final name and moved into place
// only when it is closed without error, so a failed or interrupted write
// never leaves a half-written file where the old one was. Only a regular
// file is opened for reading: a folder, a named pipe or a device is refused
// as access denied, so no read blocks or runs on without end.
//
// A drive is made on a folder's path (the run's folder), or on an open
// folder (a forms folder, forms_drive.h), whose names are then relative to
// that descriptor alone.
//
// A run holds the form it edits (hold/release): an exclusive advisory lock
// (flock) on the file itself, which the kernel drops when the holder's
// process ends however it ends. While another run holds a form, hold()
// answers a sharing violation, and a create never replaces it on its close.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/drive.h"
#include "platform/platform.h"

namespace korvel {

// The name rules of the lookup and the directory search, for file layers
// that keep their files elsewhere: letters match either case; in a pattern
// * matches any run of characters and ? any one, and "*.*" every name.
bool sameDosName(std::string_view a, std::string_view b);
bool matchesDosPattern(std::string_view pattern, std::string_view name);

class HostFiles final : public Drive {
 public:
  explicit HostFiles(std::filesystem::path directory);
  // On an open folder: the descriptor is duplicated, so the caller keeps its
  // own; `shown` is the path reports show for it.
  HostFiles(int folderFd, std::filesystem::path shown);
  ~HostFiles() override;
  HostFiles(const HostFiles&) = delete;
  HostFiles& operator=(const HostFiles&) = delete;

  int open(std::string_view name, OpenMode mode, FileHandle& handle) override;
  int seek(FileHandle handle, uint32_t position) override;
  int read(FileHandle handle, void* buffer, uint32_t count, uint32_t& got) override;
  int write(FileHandle handle, const void* buffer, uint32_t count) override;
  int atEnd(FileHandle handle, bool& atEnd) override;
  int close(FileHandle handle) override;
  bool findFirst(std::string_view pattern, uint8_t attributes, std::string& name,
                 std::string_view after = {}) override;

  // Test seam: the n-th write-side operation from now on fails with the disk
  // write error; counted from 1, 0 turns it off. The operations: a create,
  // each write, and two steps of the close that commits a created file: the
  // flush of the file (before it takes the old one's place) and the flush of
  // the folder (after).
  void failWriteOperation(int n) override;

  const std::filesystem::path& directory() const { return directory_; }

  // The folder as reports show it, whatever the name.
  std::filesystem::path folderOf(std::string_view name, bool forWrite) const override;

  // Holds the form file of that name for this run: ioerr::kOk when it is
  // held now (or already was, or there is no file to hold, or the file
  // system keeps no locks), ioerr::kSharingViolation while another run
  // holds it. A form stays held across this run's own saves of it.
  int hold(std::string_view name) override;
  void release(std::string_view name) override;
  void releaseAll() override;

 private:
  struct OpenFile;
  struct Held;
  // A host path: a folder descriptor (AT_FDCWD for a drive on a path) and a
  // path under it, for the *at calls.
  struct Place {
    int dirfd;
    std::filesystem::path path;
  };
  Place resolve(std::string_view name) const;
  bool injectFailure();
  int commit(OpenFile& file);
  Held* heldAt(dev_t dev, ino_t ino);

  std::filesystem::path directory_;
  std::map<FileHandle, OpenFile*> open_;
  FileHandle next_ = 5;
  int dirfd_;  // AT_FDCWD, or the open folder this drive owns
  std::filesystem::path shown_;
  std::vector<Held*> held_;
  int failCountdown_ = 0;
};

}  // namespace korvel
