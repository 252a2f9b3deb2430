#include "vga/resource_image.h"

#include <algorithm>
#include <cstring>

#include "screen/resource_layout.h"

namespace korvel::vga {

namespace {

bool sameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
           return upper(x) == upper(y);
         });
}

}  // namespace

ResourceImage::ResourceImage(const std::vector<uint8_t>& file) : file_(file) {}

void ResourceImage::setColourRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  registers_[index * 3u] = red & 63;
  registers_[index * 3u + 1] = green & 63;
  registers_[index * 3u + 2] = blue & 63;
}

uint8_t ResourceImage::readKey() {
  throw HostStop{1, "the resource file's check reads no keys"};
}

ResourceImage::Open* ResourceImage::handle(FileHandle h) {
  if (h < 0 || h >= kHandles || !handles_[static_cast<std::size_t>(h)].open) return nullptr;
  return &handles_[static_cast<std::size_t>(h)];
}

int ResourceImage::fileOpen(std::string_view name, OpenMode mode, FileHandle& handle) {
  if (!sameName(name, resource::kFileName)) return ioerr::kFileNotFound;
  if (mode != OpenMode::Read) return ioerr::kAccessDenied;
  for (int h = 0; h < kHandles; ++h) {
    Open& slot = handles_[static_cast<std::size_t>(h)];
    if (!slot.open) {
      slot = Open{true, 0};
      handle = h;
      return ioerr::kOk;
    }
  }
  return ioerr::kTooManyFiles;
}

int ResourceImage::fileSeek(FileHandle h, uint32_t position) {
  Open* open = handle(h);
  if (!open) return ioerr::kFileNotOpen;
  open->position = position;  // past the end too: the next read comes up short
  return ioerr::kOk;
}

int ResourceImage::fileRead(FileHandle h, void* buffer, uint32_t count, uint32_t& got) {
  got = 0;
  Open* open = handle(h);
  if (!open) return ioerr::kFileNotOpen;
  const uint64_t size = file_.size();
  const uint64_t available = open->position < size ? size - open->position : 0;
  got = static_cast<uint32_t>(std::min<uint64_t>(count, available));
  if (got > 0) std::memcpy(buffer, file_.data() + open->position, got);
  if (got < count) shortReadAt_ = open->position;
  open->position += got;
  return ioerr::kOk;
}

int ResourceImage::fileWrite(FileHandle h, const void*, uint32_t) {
  return handle(h) ? ioerr::kAccessDenied : ioerr::kFileNotOpen;
}

int ResourceImage::fileAtEnd(FileHandle h, bool& atEnd) {
  Open* open = handle(h);
  if (!open) return ioerr::kFileNotOpen;
  atEnd = open->position >= file_.size();
  return ioerr::kOk;
}

int ResourceImage::fileClose(FileHandle h) {
  Open* open = handle(h);
  if (!open) return ioerr::kFileNotOpen;
  open->open = false;
  return ioerr::kOk;
}

bool ResourceImage::findFirst(std::string_view pattern, uint8_t, std::string& name) {
  if (!sameName(pattern, resource::kFileName)) return false;
  name = resource::kFileName;
  return true;
}

bool ResourceImage::allocate(uint32_t size) {
  if (size > maxAvail()) return false;
  heapUsed_ += size;
  return true;
}

void ResourceImage::release(uint32_t size) {
  heapUsed_ -= std::min(size, heapUsed_);
}

}  // namespace korvel::vga
