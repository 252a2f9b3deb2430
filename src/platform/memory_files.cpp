// DOS-like files in memory, optionally over a folder read through.
#include "platform/memory_files.h"

#include <algorithm>
#include <system_error>

namespace korvel {

namespace fs = std::filesystem;

namespace {

// DOS keeps 20 handles per program, five of them taken by the standard ones.
constexpr size_t kMaxOpenFiles = 15;

// A file in memory grows no larger: past it a write fails as on a full disk.
constexpr uint64_t kMaxFileBytes = uint64_t{64} << 20;

std::string hostName(std::string_view name) {
  std::string s(name);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

std::string_view leafOf(std::string_view name) {
  const size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// The folder part of a name, with its last "/"; empty for the top folder.
std::string_view folderPart(std::string_view name) {
  const size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : name.substr(0, slash + 1);
}

bool namesAFolder(std::string_view leaf) {
  return leaf == "." || leaf == "..";
}

}  // namespace

void MemoryFiles::put(std::string name, std::shared_ptr<const Bytes> bytes) {
  files_[std::move(name)] = std::move(bytes);
}

void MemoryFiles::put(std::string name, Bytes bytes) {
  put(std::move(name), std::make_shared<const Bytes>(std::move(bytes)));
}

void MemoryFiles::clear() {
  for (const auto& [handle, file] : open_)
    if (file.inFolder >= 0) folder_->close(file.inFolder);
  files_.clear();
  open_.clear();
}

const MemoryFiles::Bytes* MemoryFiles::find(std::string_view name) const {
  auto it = files_.find(resolve(hostName(name)));
  return it == files_.end() ? nullptr : it->second.get();
}

// The name of a file kept in memory: as written, else the first (in byte
// order) of its folder whose last part matches it ignoring case; the name
// itself when none does.
std::string MemoryFiles::resolve(const std::string& name) const {
  if (files_.count(name) != 0) return name;
  const std::string_view folder = folderPart(name);
  const std::string_view leaf = leafOf(name);
  for (const auto& [stored, bytes] : files_)
    if (folderPart(stored) == folder && sameDosName(leafOf(stored), leaf)) return stored;
  return name;
}

bool MemoryFiles::folderExists(std::string_view folder) const {
  if (folder.empty()) return true;
  if (!folder_) return false;
  std::error_code ec;
  return fs::is_directory(folder_->directory() / std::string(folder), ec);
}

// The name a lookup settles on, by HostFiles' rule over the files kept and
// the folder's together: as written where either has it, else the first in
// byte order whose last part matches it ignoring case, else as written.
// `kept` says whether it is one kept in memory.
std::string MemoryFiles::settle(const std::string& name, bool& kept) const {
  kept = files_.count(name) != 0;
  if (kept) return name;
  std::error_code ec;
  if (folder_ && fs::exists(fs::symlink_status(folder_->directory() / name, ec))) return name;
  const std::string folded = resolve(name);
  kept = files_.count(folded) != 0;
  if (!folder_) return folded;
  const std::string_view leaf = leafOf(name);
  std::string listed;
  if (!leaf.empty() && leaf.find_first_of("*?") == std::string_view::npos &&
      folder_->findFirst(name, attr::kAnyFile, listed)) {
    const std::string inFolder = std::string(folderPart(name)) + listed;
    if (!kept || inFolder < folded) {
      kept = false;
      return inFolder;
    }
  }
  return folded;
}

// A create is refused where its folder is missing; it takes the name a
// lookup settles on, and hides what the folder has there, a folder too.
int MemoryFiles::createIn(Open& file, const std::string& name) const {
  if (readOnly_) return ioerr::kAccessDenied;
  if (!folderExists(folderPart(name))) return ioerr::kPathNotFound;
  if (namesAFolder(leafOf(name))) return ioerr::kAccessDenied;
  bool kept = false;
  file.name = settle(name, kept);
  file.create = true;
  return ioerr::kOk;
}

int MemoryFiles::open(std::string_view name, OpenMode mode, FileHandle& handle) {
  if (open_.size() >= kMaxOpenFiles) return ioerr::kTooManyFiles;
  if (name.empty()) return ioerr::kFileNotFound;
  const std::string wanted = hostName(name);
  Open file;
  if (mode == OpenMode::Read) {
    bool kept = false;
    file.name = settle(wanted, kept);
    if (kept) {
      file.reading = files_.at(file.name);
    } else if (folder_) {
      if (const int result = folder_->open(name, mode, file.inFolder); result != ioerr::kOk) return result;
    } else if (!folderExists(folderPart(wanted))) {
      return ioerr::kPathNotFound;
    } else {
      return namesAFolder(leafOf(wanted)) ? ioerr::kAccessDenied : ioerr::kFileNotFound;
    }
  } else if (const int result = createIn(file, wanted); result != ioerr::kOk) {
    return result;
  }
  handle = next_++;
  open_.emplace(handle, std::move(file));
  return ioerr::kOk;
}

int MemoryFiles::seek(FileHandle handle, uint32_t position) {
  auto it = open_.find(handle);
  if (it == open_.end()) return ioerr::kInvalidHandle;
  if (it->second.inFolder >= 0) return folder_->seek(it->second.inFolder, position);
  it->second.position = position;  // past the end too: a read there comes up short
  return ioerr::kOk;
}

int MemoryFiles::read(FileHandle handle, void* buffer, uint32_t count, uint32_t& got) {
  got = 0;
  auto it = open_.find(handle);
  if (it == open_.end()) return ioerr::kInvalidHandle;
  Open& file = it->second;
  if (file.inFolder >= 0) return folder_->read(file.inFolder, buffer, count, got);
  const Bytes& bytes = file.bytes();
  if (file.position < bytes.size()) {
    got = static_cast<uint32_t>(std::min<size_t>(count, bytes.size() - file.position));
    std::copy_n(bytes.data() + file.position, got, static_cast<char*>(buffer));
    file.position += got;
  }
  return ioerr::kOk;
}

int MemoryFiles::write(FileHandle handle, const void* buffer, uint32_t count) {
  auto it = open_.find(handle);
  if (it == open_.end()) return ioerr::kInvalidHandle;
  Open& file = it->second;
  if (file.inFolder >= 0) return folder_->write(file.inFolder, buffer, count);
  if (!file.create) return ioerr::kAccessDenied;
  const uint64_t end = uint64_t{file.position} + count;
  if (end > kMaxFileBytes) return ioerr::kDiskWrite;
  // As in a file: a write past the end leaves zeros in the gap.
  if (file.writing.size() < end) file.writing.resize(static_cast<size_t>(end), '\0');
  std::copy_n(static_cast<const char*>(buffer), count, file.writing.begin() + file.position);
  file.position = static_cast<uint32_t>(end);
  return ioerr::kOk;
}

int MemoryFiles::atEnd(FileHandle handle, bool& atEnd) {
  auto it = open_.find(handle);
  if (it == open_.end()) return ioerr::kInvalidHandle;
  const Open& file = it->second;
  if (file.inFolder >= 0) return folder_->atEnd(file.inFolder, atEnd);
  atEnd = file.position >= file.bytes().size();
  return ioerr::kOk;
}

int MemoryFiles::close(FileHandle handle) {
  auto it = open_.find(handle);
  if (it == open_.end()) return ioerr::kInvalidHandle;
  int result = ioerr::kOk;
  if (it->second.inFolder >= 0) {
    result = folder_->close(it->second.inFolder);
  } else if (it->second.create) {
    put(it->second.name, std::move(it->second.writing));
  }
  open_.erase(it);
  return result;
}

int MemoryFiles::tell(FileHandle handle, uint32_t& position) const {
  auto it = open_.find(handle);
  if (it == open_.end() || it->second.inFolder >= 0) return ioerr::kInvalidHandle;
  position = it->second.position;
  return ioerr::kOk;
}

bool MemoryFiles::findFirst(std::string_view pattern, uint8_t attributes, std::string& name,
                            std::string_view after) {
  const std::string p = hostName(pattern);
  const std::string_view folder = folderPart(p);
  const std::string_view leafPattern = leafOf(p);
  if (leafPattern.empty()) return false;
  std::string_view kept;
  bool inMemory = false;
  for (const auto& [stored, bytes] : files_) {  // in byte order, as the folder is listed
    const std::string_view leaf = leafOf(stored);
    if (folderPart(stored) != folder || leaf.empty() || (!after.empty() && leaf <= after)) continue;
    if (!matchesDosPattern(leafPattern, leaf)) continue;
    if (leaf[0] == '.' && (attributes & attr::kHidden) == 0) continue;
    kept = leaf;
    inMemory = true;
    break;
  }
  std::string listed;
  const bool inFolder = folder_ && folder_->findFirst(pattern, attributes, listed, after);
  if (!inMemory && !inFolder) return false;
  name = inFolder && (!inMemory || std::string_view(listed) < kept) ? listed : std::string(kept);
  return true;
}

// --- The machine ---------------------------------------------------------------

MemoryMachine::MemoryMachine() : Machine(kHeapBytes) {
  useDrive(memory_);
}

MemoryMachine::MemoryMachine(const std::filesystem::path& folder, uint32_t heapBytes)
    : Machine(folder, heapBytes), memory_(files()) {
  useDrive(memory_);
}

uint8_t MemoryMachine::readKey() {
  throw HostStop{1, "no keyboard here to read a key from"};
}

}  // namespace korvel
