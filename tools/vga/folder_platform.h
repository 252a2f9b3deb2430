// A network's folder as the program finds it, for `check`: the program's
// own file services over the real folder (names looked up as the program
// looks them up), read only. A file the program would create is kept in
// memory and read back from there, so a loader that writes (the form's
// template copied to KORVEL.APP) runs as it does in the program and the
// folder stays untouched. No keyboard, speaker or clock: nothing the check
// runs waits or reads keys.
#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "platform/memory_files.h"

namespace korvel::vga {

class FolderPlatform final : public MemoryMachine {
 public:
  explicit FolderPlatform(const std::filesystem::path& folder) : MemoryMachine(folder) {}

  // The whole of a file as the program would open it by that name, or the
  // run-time error number its opening or reading gives.
  int readWhole(std::string_view name, std::vector<uint8_t>& bytes);

  // The files the program would have written, by name.
  const MemoryFiles::Kept& written() { return memory().kept(); }
};

}  // namespace korvel::vga
