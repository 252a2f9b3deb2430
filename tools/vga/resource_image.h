// A resource file held in memory, served to the program's own loaders as
// the one file of a machine: KORVEL.VGA in the current directory, read only,
// with the program's heap. inspect and extract read through it, so they see
// the file as the program at its start will.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/memory_files.h"

namespace korvel::vga {

// The heap a host gives the program.
inline constexpr uint32_t kProgramHeapBytes = kHeapBytes;

class ResourceImage final : public MemoryMachine {
 public:
  explicit ResourceImage(const std::vector<uint8_t>& file);

  // Where the last read that came up short began, and how far the file
  // goes: a loader that stopped with the read error stopped there.
  uint32_t shortReadAt() const { return shortReadAt_; }

  int fileRead(FileHandle handle, void* buffer, uint32_t count, uint32_t& got) override;

 private:
  uint32_t shortReadAt_ = 0;
};

}  // namespace korvel::vga
