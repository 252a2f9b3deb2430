// A drive: the files the machine's file calls reach (Machine::useDrive). The
// folder drive keeps them on the host's file system (HostFiles, files.h),
// the memory drive in memory (MemoryFiles, memory_files.h); each gives the
// same results and error numbers for the same calls. The forms drive
// (FormsDrive, forms_drive.h) lays a forms folder over another drive.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace korvel {

class Drive {
 public:
  virtual ~Drive() = default;

  virtual int open(std::string_view name, OpenMode mode, FileHandle& handle) = 0;
  virtual int seek(FileHandle handle, uint32_t position) = 0;
  virtual int read(FileHandle handle, void* buffer, uint32_t count, uint32_t& got) = 0;
  virtual int write(FileHandle handle, const void* buffer, uint32_t count) = 0;
  virtual int atEnd(FileHandle handle, bool& atEnd) = 0;
  virtual int close(FileHandle handle) = 0;
  // The first match in byte order of the names; with `after` not empty,
  // the first whose name comes after it.
  virtual bool findFirst(std::string_view pattern, uint8_t attributes, std::string& name,
                         std::string_view after) = 0;

  // Holds a form for this run (files.h): ioerr::kOk, or
  // ioerr::kSharingViolation while another run holds it.
  virtual int hold(std::string_view /*name*/) { return ioerr::kOk; }
  virtual void release(std::string_view /*name*/) {}
  // Every form this run holds, free again (the run is over).
  virtual void releaseAll() {}
  // Test seam (HostFiles::failWriteOperation); a drive without one ignores it.
  virtual void failWriteOperation(int /*n*/) {}
  // The folder a name is looked up in, as reports show it; empty: none.
  virtual std::filesystem::path folderOf(std::string_view /*name*/, bool /*forWrite*/) const { return {}; }
};

}  // namespace korvel
