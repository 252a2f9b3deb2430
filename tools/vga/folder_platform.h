// A network's folder as the program finds it, for `check`: the program's
// own file services over the real folder (names looked up as the program
// looks them up), read only. A file the program would create is kept in
// memory and read back from there, so a loader that writes (the form's
// template copied to KORVEL.APP) runs as it does in the program and the
// folder stays untouched.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace korvel::vga {

class FolderPlatform final : public Machine {
 public:
  explicit FolderPlatform(const std::filesystem::path& folder);

  // No keyboard, speaker or clock: nothing the check runs waits or reads keys.
  bool keyPressed() override { return false; }
  uint8_t readKey() override;
  void sound(unsigned) override {}
  void noSound() override {}
  void delay(unsigned) override {}

  int fileOpen(std::string_view name, OpenMode mode, FileHandle& handle) override;
  int fileSeek(FileHandle handle, uint32_t position) override;
  int fileRead(FileHandle handle, void* buffer, uint32_t count, uint32_t& got) override;
  int fileWrite(FileHandle handle, const void* buffer, uint32_t count) override;
  int fileAtEnd(FileHandle handle, bool& atEnd) override;
  int fileClose(FileHandle handle) override;
  // A file kept in memory is found by its exact name (any case); every
  // other search is the folder's.
  bool findFirst(std::string_view pattern, uint8_t attributes, std::string& name) override;

  // The whole of a file as the program would open it by that name, or the
  // run-time error number its opening or reading gives.
  int readWhole(std::string_view name, std::vector<uint8_t>& bytes);

  // The files the program would have written, by name.
  const std::map<std::string, std::vector<uint8_t>>& written() const { return written_; }

 private:
  // Handles of files in memory lie above the host's.
  static constexpr FileHandle kFirstMemoryHandle = 1 << 20;
  struct MemoryFile {
    std::string name;
    bool writing = false;
    uint32_t position = 0;
    std::vector<uint8_t> bytes;
  };
  const std::string* writtenName(std::string_view name) const;

  std::map<std::string, std::vector<uint8_t>> written_;
  std::map<FileHandle, MemoryFile> memory_;
  FileHandle nextMemory_ = kFirstMemoryHandle;
};

}  // namespace korvel::vga
