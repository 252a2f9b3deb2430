#include "fuzz_machine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/files.h"
#include "screen/palette.h"
#include "screen/resource_layout.h"

namespace korvel::fuzz {

namespace {

// DOS keeps 20 handles per program, five of them taken by the standard ones.
constexpr size_t kMaxOpenFiles = 15;

std::string hostName(std::string_view name) {
  std::string s(name);
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

std::string_view leafOf(std::string_view name) {
  const size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

std::string_view folderOf(std::string_view name) {
  const size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : name.substr(0, slash + 1);
}

}  // namespace

// --- Files -------------------------------------------------------------------

void MemoryFiles::put(std::string name, std::shared_ptr<const Bytes> bytes) {
  files_[std::move(name)] = std::move(bytes);
}

void MemoryFiles::put(std::string name, Bytes bytes) {
  put(std::move(name), std::make_shared<const Bytes>(std::move(bytes)));
}

void MemoryFiles::clear() {
  files_.clear();
  open_.clear();
}

const Bytes* MemoryFiles::find(std::string_view name) const {
  auto it = files_.find(resolve(name));
  return it == files_.end() ? nullptr : it->second.get();
}

std::string MemoryFiles::resolve(std::string_view name) const {
  std::string n = hostName(name);
  if (files_.count(n) != 0) return n;
  const std::string_view folder = folderOf(n);
  const std::string_view leaf = leafOf(n);
  for (const auto& [stored, bytes] : files_)
    if (folderOf(stored) == folder && sameDosName(leafOf(stored), leaf)) return stored;
  return n;
}

int MemoryFiles::open(std::string_view name, OpenMode mode, FileHandle& handle) {
  if (open_.size() >= kMaxOpenFiles) return ioerr::kTooManyFiles;
  if (name.empty()) return ioerr::kFileNotFound;
  Open file;
  file.name = resolve(name);
  if (file.name.empty() || file.name.back() == '/') return ioerr::kAccessDenied;
  if (mode == OpenMode::Read) {
    auto it = files_.find(file.name);
    if (it == files_.end()) return ioerr::kFileNotFound;
    file.reading = it->second;
  } else {
    file.create = true;
  }
  handle = next_++;
  open_[handle] = std::move(file);
  return ioerr::kOk;
}

int MemoryFiles::seek(FileHandle handle, uint32_t position) {
  auto it = open_.find(handle);
  if (it == open_.end()) return ioerr::kInvalidHandle;
  it->second.position = position;
  return ioerr::kOk;
}

int MemoryFiles::read(FileHandle handle, void* buffer, uint32_t count, uint32_t& got) {
  got = 0;
  auto it = open_.find(handle);
  if (it == open_.end()) return ioerr::kInvalidHandle;
  Open& file = it->second;
  if (file.create) return ioerr::kAccessDenied;
  const Bytes& bytes = *file.reading;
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
  if (!file.create) return ioerr::kAccessDenied;
  file.writing.append(static_cast<const char*>(buffer), count);
  return ioerr::kOk;
}

int MemoryFiles::atEnd(FileHandle handle, bool& atEnd) {
  auto it = open_.find(handle);
  if (it == open_.end()) return ioerr::kInvalidHandle;
  const Open& file = it->second;
  atEnd = file.position >= (file.create ? file.writing.size() : file.reading->size());
  return ioerr::kOk;
}

int MemoryFiles::close(FileHandle handle) {
  auto it = open_.find(handle);
  if (it == open_.end()) return ioerr::kInvalidHandle;
  if (it->second.create) put(it->second.name, std::move(it->second.writing));
  open_.erase(it);
  return ioerr::kOk;
}

bool MemoryFiles::findFirst(std::string_view pattern, uint8_t attributes, std::string& name) const {
  const std::string p = hostName(pattern);
  const std::string_view folder = folderOf(p);
  const std::string_view leafPattern = leafOf(p);
  if (leafPattern.empty()) return false;
  for (const auto& [stored, bytes] : files_) {  // in byte order, as the host lists them
    const std::string_view leaf = leafOf(stored);
    if (folderOf(stored) != folder || !matchesDosPattern(leafPattern, leaf)) continue;
    if (leaf[0] == '.' && (attributes & attr::kHidden) == 0) continue;
    name = std::string(leaf);
    return true;
  }
  return false;
}

// --- The machine ---------------------------------------------------------------

FuzzMachine::FuzzMachine() : Machine("/nonexistent/korvel-fuzz") {}

void FuzzMachine::setKeys(std::string_view keys, unsigned gapMs) {
  keys_ = std::string(keys);
  nextKey_ = 0;
  gapMs_ = gapMs;
  keyDue_ = clock_ + gapMs;
}

bool FuzzMachine::keyPressed() {
  if (nextKey_ >= keys_.size()) throw HostStop{3, "keys ended"};
  return clock_ >= keyDue_;
}

uint8_t FuzzMachine::readKey() {
  if (nextKey_ >= keys_.size()) throw HostStop{3, "keys ended"};
  clock_ = std::max(clock_, keyDue_);
  const auto key = static_cast<uint8_t>(keys_[nextKey_++]);
  keyDue_ = key == 0 ? clock_ : clock_ + gapMs_;
  return key;
}

int FuzzMachine::fileOpen(std::string_view name, OpenMode mode, FileHandle& handle) {
  return files_.open(name, mode, handle);
}
int FuzzMachine::fileSeek(FileHandle handle, uint32_t position) {
  return files_.seek(handle, position);
}
int FuzzMachine::fileRead(FileHandle handle, void* buffer, uint32_t count, uint32_t& got) {
  return files_.read(handle, buffer, count, got);
}
int FuzzMachine::fileWrite(FileHandle handle, const void* buffer, uint32_t count) {
  return files_.write(handle, buffer, count);
}
int FuzzMachine::fileAtEnd(FileHandle handle, bool& atEnd) {
  return files_.atEnd(handle, atEnd);
}
int FuzzMachine::fileClose(FileHandle handle) {
  return files_.close(handle);
}
bool FuzzMachine::findFirst(std::string_view pattern, uint8_t attributes, std::string& name) {
  return files_.findFirst(pattern, attributes, name);
}

// --- Fixed inputs ----------------------------------------------------------------

Bytes syntheticFontSection() {
  Bytes out = {'K', 'F', 'N', 'T', 0, 1, 8};
  for (int c = 0; c < 256; ++c) {
    out.push_back(static_cast<char>(c));
    out.push_back(5);
    // Every code draws differently: row r has four pixels of ink when bit r
    // of the code is set, else one.
    for (int row = 0; row < 8; ++row) out.push_back(c == ' ' ? 0 : ((c >> row) & 1) ? 0x0F : 0x01);
  }
  return out;
}

Bytes syntheticResourceFile(uint16_t mapWidth, uint16_t mapHeight) {
  Bytes out(resource::kFontOffset, '\0');
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      out[resource::kBackgroundOffset + y * kScreenWidth + x] = static_cast<char>((x + y) % 64);
  char* map = out.data() + resource::kMapOffset;
  map[0] = static_cast<char>(mapWidth & 0xFF);
  map[1] = static_cast<char>(mapWidth >> 8);
  map[2] = static_cast<char>(mapHeight & 0xFF);
  map[3] = static_cast<char>(mapHeight >> 8);
  const uint32_t values = std::min<uint32_t>(uint32_t{mapWidth} * mapHeight,
                                             resource::kMapSectionLimit - resource::kMapHeaderBytes);
  for (uint32_t i = 0; i < values; ++i) map[resource::kMapHeaderBytes + i] = static_cast<char>((i * 7) % 70);
  out += syntheticFontSection();
  return out;
}

std::shared_ptr<const Bytes> sourceFile(const std::string& relativePath) {
  static std::map<std::string, std::shared_ptr<const Bytes>> cache;
  auto it = cache.find(relativePath);
  if (it != cache.end()) return it->second;
  const std::string path = std::string(KORVEL_FUZZ_SOURCE_DIR) + "/" + relativePath;
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    std::fprintf(stderr, "korvel fuzz: cannot read %s\n", path.c_str());
    std::abort();
  }
  std::ostringstream s;
  s << f.rdbuf();
  auto bytes = std::make_shared<const Bytes>(s.str());
  cache[relativePath] = bytes;
  return bytes;
}

GfxRig::GfxRig(Platform& platform) : ui{platform, screen, font} {
  clearFont(font);
  buildDefaultPalette(screen.palette);
  loadFont(platform, font, resource::kFileName, static_cast<int32_t>(resource::kFontOffset));
  setVideoMode(platform, kModeGraphics);
  openResourceFile(platform, screen);
  loadBackground(platform, screen);
  closeResourceFile(platform, screen);
  loadWindowBanks(platform, screen.palette);
  screen.workScreen = allocateScreen(platform);
  screen.scratchScreen = allocateScreen(platform);
}

}  // namespace korvel::fuzz
