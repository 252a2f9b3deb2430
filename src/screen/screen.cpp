/*
 * Addresses pixels in screen-sized byte buffers and brings the background picture from the
 * resource file into video memory, keeping a copy in ScreenState. Pixel reads and writes share one
 * offset calculation and bounds check. openResourceFile must run before loadBackground, which
 * seeks and reads through the handle it stored.
 */
#include "screen/screen.h"

#include <cstring>

#include "screen/resource_layout.h"

namespace korvel {

void setVideoMode(Platform& platform, uint8_t mode) {
  platform.setVideoMode(mode);
}

namespace {

bool insideScreen(int64_t offset) {
  return offset >= 0 && offset < kScreenBytes;
}

// Callers check only the combined offset, so x can spill into a neighbouring row: x = -1, y = 1
// gives the last pixel of row 0.
int64_t pixelOffset(int32_t x, int32_t y) {
  return int64_t{y} * kScreenWidth + x;
}

}  // namespace

uint8_t* pixelAddress(uint8_t* buffer, int32_t x, int32_t y) {
  const int64_t offset = pixelOffset(x, y);
  return insideScreen(offset) ? buffer + offset : nullptr;
}

uint8_t readPixel(const uint8_t* buffer, int32_t x, int32_t y) {
  const int64_t offset = pixelOffset(x, y);
  return insideScreen(offset) ? buffer[offset] : 0;
}

void writePixel(uint8_t* buffer, int32_t x, int32_t y, uint8_t value) {
  if (uint8_t* pixel = pixelAddress(buffer, x, y)) *pixel = value;
}

// The count is in 4-byte units: 16000 moves 64000 bytes.
void copyBlock32(const uint8_t* source, uint8_t* destination, uint16_t count) {
  for (uint32_t i = 0; i < count; ++i) std::memcpy(destination + 4 * i, source + 4 * i, 4);
}

std::unique_ptr<ScreenBuffer> allocateScreen(Platform& platform) {
  // The storage itself comes from make_unique, so freeScreen hands the same byte count back to the
  // platform.
  if (!platform.allocate(kScreenBytes)) runError(ioerr::kHeapOverflow);
  return std::make_unique<ScreenBuffer>();
}

void freeScreen(Platform& platform, std::unique_ptr<ScreenBuffer>& screen) {
  if (!screen) return;
  screen.reset();
  platform.release(kScreenBytes);
}

void readExactly(Platform& platform, FileHandle file, void* buffer, uint32_t count) {
  uint32_t got = 0;
  ioCheck(platform.fileRead(file, buffer, count, got));
  if (got != count) runError(ioerr::kDiskRead);
}

void openResourceFile(Platform& platform, ScreenState& state) {
  ioCheck(platform.fileOpen(resource::kFileName, OpenMode::Read, state.resourceFile));
  state.resourceOpen = true;
}

void loadBackground(Platform& platform, ScreenState& state) {
  ioCheck(platform.fileSeek(state.resourceFile, resource::kBackgroundOffset));
  readExactly(platform, state.resourceFile, platform.videoMemory(), resource::kBackgroundBytes);
  state.backgroundImage = allocateScreen(platform);
  std::memcpy(state.backgroundImage->data(), platform.videoMemory(), kScreenBytes);
}

void closeResourceFile(Platform& platform, ScreenState& state) {
  // Cleared first, so the flag is already false if the close fails.
  state.resourceOpen = false;
  ioCheck(platform.fileClose(state.resourceFile));
}

}  // namespace korvel
