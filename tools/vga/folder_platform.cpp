/*
 * Loads a whole file through the machine's own open, read and close calls in 64 KiB chunks. If a
 * read fails, the handle is still closed and the read's error is what the caller gets.
 */
#include "vga/folder_platform.h"

namespace korvel::vga {

int FolderPlatform::readWhole(std::string_view name, std::vector<uint8_t>& bytes) {
  bytes.clear();
  FileHandle handle = -1;
  if (const int result = fileOpen(name, OpenMode::Read, handle); result != ioerr::kOk) return result;
  std::vector<uint8_t> chunk(1 << 16);
  for (;;) {
    uint32_t got = 0;
    if (const int result = fileRead(handle, chunk.data(), static_cast<uint32_t>(chunk.size()), got);
        result != ioerr::kOk) {
      fileClose(handle);
      return result;
    }
    if (got == 0) break;
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + got);
  }
  return fileClose(handle);
}

}  // namespace korvel::vga
