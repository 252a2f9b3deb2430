/*
 * Serves the given bytes as the resource file and remembers where the latest short read began.
 */
#include "vga/resource_image.h"

#include "screen/resource_layout.h"

namespace korvel::vga {

ResourceImage::ResourceImage(const std::vector<uint8_t>& file) {
  memory().put(resource::kFileName,
               MemoryFiles::Bytes(reinterpret_cast<const char*>(file.data()), file.size()));
  memory().setReadOnly(true);
}

int ResourceImage::fileRead(FileHandle handle, void* buffer, uint32_t count, uint32_t& got) {
  // The position is taken before the read moves it; a failing read leaves the earlier value in
  // place.
  uint32_t at = 0;
  const bool known = memory().tell(handle, at) == ioerr::kOk;
  const int result = MemoryMachine::fileRead(handle, buffer, count, got);
  if (known && result == ioerr::kOk && got < count) shortReadAt_ = at;
  return result;
}

}  // namespace korvel::vga
