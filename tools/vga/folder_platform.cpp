#include "vga/folder_platform.h"

#include <algorithm>
#include <cstring>

namespace korvel::vga {

namespace {

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
           return upper(x) == upper(y);
         });
}

}  // namespace

FolderPlatform::FolderPlatform(const std::filesystem::path& folder) : Machine(folder) {}

uint8_t FolderPlatform::readKey() {
  throw HostStop{1, "the folder's check reads no keys"};
}

const std::string* FolderPlatform::writtenName(std::string_view name) const {
  for (const auto& [written, bytes] : written_)
    if (sameIgnoringCase(written, name)) return &written;
  return nullptr;
}

int FolderPlatform::fileOpen(std::string_view name, OpenMode mode, FileHandle& handle) {
  if (mode == OpenMode::Create) {
    const std::string* known = writtenName(name);
    MemoryFile file{known ? *known : std::string(name), true, 0, {}};
    handle = nextMemory_++;
    memory_.emplace(handle, std::move(file));
    return ioerr::kOk;
  }
  if (const std::string* known = writtenName(name)) {
    handle = nextMemory_++;
    memory_.emplace(handle, MemoryFile{*known, false, 0, written_.at(*known)});
    return ioerr::kOk;
  }
  return Machine::fileOpen(name, mode, handle);
}

int FolderPlatform::fileSeek(FileHandle handle, uint32_t position) {
  const auto it = memory_.find(handle);
  if (it == memory_.end()) return Machine::fileSeek(handle, position);
  it->second.position = position;
  return ioerr::kOk;
}

int FolderPlatform::fileRead(FileHandle handle, void* buffer, uint32_t count, uint32_t& got) {
  const auto it = memory_.find(handle);
  if (it == memory_.end()) return Machine::fileRead(handle, buffer, count, got);
  MemoryFile& file = it->second;
  got = 0;
  if (file.writing) return ioerr::kAccessDenied;
  const std::size_t size = file.bytes.size();
  const std::size_t available = file.position < size ? size - file.position : 0;
  got = static_cast<uint32_t>(std::min<std::size_t>(count, available));
  if (got > 0) std::memcpy(buffer, file.bytes.data() + file.position, got);
  file.position += got;
  return ioerr::kOk;
}

int FolderPlatform::fileWrite(FileHandle handle, const void* buffer, uint32_t count) {
  const auto it = memory_.find(handle);
  // A file of the folder is only ever opened for reading here.
  if (it == memory_.end()) return Machine::fileWrite(handle, buffer, count);
  MemoryFile& file = it->second;
  if (!file.writing) return ioerr::kAccessDenied;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  file.bytes.insert(file.bytes.end(), bytes, bytes + count);
  return ioerr::kOk;
}

int FolderPlatform::fileAtEnd(FileHandle handle, bool& atEnd) {
  const auto it = memory_.find(handle);
  if (it == memory_.end()) return Machine::fileAtEnd(handle, atEnd);
  atEnd = it->second.position >= it->second.bytes.size();
  return ioerr::kOk;
}

int FolderPlatform::fileClose(FileHandle handle) {
  const auto it = memory_.find(handle);
  if (it == memory_.end()) return Machine::fileClose(handle);
  // As on the host: a created file takes its name when it is closed.
  if (it->second.writing) written_[it->second.name] = std::move(it->second.bytes);
  memory_.erase(it);
  return ioerr::kOk;
}

bool FolderPlatform::findFirst(std::string_view pattern, uint8_t attributes, std::string& name) {
  if (const std::string* known = writtenName(pattern)) {
    name = *known;
    return true;
  }
  return Machine::findFirst(pattern, attributes, name);
}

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
