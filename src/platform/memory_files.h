// DOS-like files kept in memory, with the results and error numbers of
// HostFiles: names looked up as written, else their last part ignoring case
// (the first match in byte order); "\" is "/"; at most 15 files open; a
// create starts an empty file that can be written, sought in and read back,
// and takes its name only when it is closed; a read past the end comes up
// short without an error.
//
// Over a folder (read through a HostFiles), a name not kept in memory is
// opened there, for reading only, and the search lists both; what is created
// stays in memory under the folder's spelling of its name, over whatever the
// folder has there (a folder too), so the folder is never written. Without
// one, the store has a single folder, the top one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/machine.h"
#include "platform/platform.h"

namespace korvel {

class MemoryFiles final : public Drive {
 public:
  using Bytes = std::string;
  using Kept = std::map<std::string, std::shared_ptr<const Bytes>>;

  MemoryFiles() = default;
  // Reads through to `folder`, which must outlive the store.
  explicit MemoryFiles(HostFiles& folder) : folder_(&folder) {}
  MemoryFiles(const MemoryFiles&) = delete;
  MemoryFiles& operator=(const MemoryFiles&) = delete;

  // Contents are shared, never copied: a file put once serves many runs.
  void put(std::string name, std::shared_ptr<const Bytes> bytes);
  void put(std::string name, Bytes bytes);
  // Forgets every file kept and every open handle.
  void clear();
  // The contents of a file kept in memory, or null.
  const Bytes* find(std::string_view name) const;
  // The files kept in memory, by name: those put and those created.
  const Kept& kept() const { return files_; }
  // A store made read only refuses every create as access denied.
  void setReadOnly(bool readOnly) { readOnly_ = readOnly; }

  int open(std::string_view name, OpenMode mode, FileHandle& handle) override;
  int seek(FileHandle handle, uint32_t position) override;
  int read(FileHandle handle, void* buffer, uint32_t count, uint32_t& got) override;
  int write(FileHandle handle, const void* buffer, uint32_t count) override;
  int atEnd(FileHandle handle, bool& atEnd) override;
  int close(FileHandle handle) override;
  // Where the next read or write of a file in memory begins.
  int tell(FileHandle handle, uint32_t& position) const;
  // The first match in byte order of the names; with `after`, the first
  // whose name comes after it.
  bool findFirst(std::string_view pattern, uint8_t attributes, std::string& name,
                 std::string_view after = {}) override;
  // Reports name the folder read through, if any; a form is held there.
  std::filesystem::path folderOf(std::string_view name, bool forWrite) const override {
    return folder_ ? folder_->folderOf(name, forWrite) : std::filesystem::path();
  }
  int hold(std::string_view name) override { return folder_ ? folder_->hold(name) : ioerr::kOk; }
  void release(std::string_view name) override {
    if (folder_) folder_->release(name);
  }

 private:
  struct Open {
    std::string name;
    std::shared_ptr<const Bytes> reading;  // a file opened for reading
    Bytes writing;                         // a file being created
    bool create = false;
    FileHandle inFolder = -1;  // a file of the folder read through
    uint32_t position = 0;
    const Bytes& bytes() const { return create ? writing : *reading; }
  };
  std::string resolve(const std::string& name) const;
  std::string settle(const std::string& name, bool& kept) const;
  bool folderExists(std::string_view folder) const;
  int createIn(Open& file, const std::string& name) const;

  HostFiles* folder_ = nullptr;
  Kept files_;
  std::map<FileHandle, Open> open_;
  FileHandle next_ = 5;
  bool readOnly_ = false;
};

// The shared PC on a memory drive (MemoryFiles), over the folder when one is
// given; without a keyboard, speaker or clock unless a derived machine
// brings them: no key is ever waiting, reading one ends the run, and delays
// pass at once.
class MemoryMachine : public Machine {
 public:
  MemoryMachine();
  explicit MemoryMachine(const std::filesystem::path& folder, uint32_t heapBytes = kHeapBytes);

  MemoryFiles& memory() { return memory_; }

  bool keyPressed() override { return false; }
  uint8_t readKey() override;
  void sound(unsigned) override {}
  void noSound() override {}
  void delay(unsigned) override {}

 private:
  MemoryFiles memory_;
};

}  // namespace korvel
