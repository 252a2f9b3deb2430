// Video mode, the three off-screen buffers, the block copy and the
// background picture from the resource file.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "platform/platform.h"
#include "screen/palette.h"

namespace korvel {

// 64000 bytes, 200 rows of 320 pixels, top row first: the layout of video
// memory.
using ScreenBuffer = std::array<uint8_t, kScreenBytes>;

struct ScreenState {
  PaletteTable palette;
  std::unique_ptr<ScreenBuffer> backgroundImage;
  std::unique_ptr<ScreenBuffer> workScreen;
  std::unique_ptr<ScreenBuffer> scratchScreen;
  FileHandle resourceFile = -1;
  bool resourceOpen = false;
};

void setVideoMode(Platform& platform, uint8_t mode);

// The pixel (x, y) of a screen-layout buffer. Offsets run on past x = 319
// into the next row; a pixel outside the 64000 bytes has no address, reads
// as 0 and takes no write.
uint8_t* pixelAddress(uint8_t* buffer, int32_t x, int32_t y);
uint8_t readPixel(const uint8_t* buffer, int32_t x, int32_t y);
void writePixel(uint8_t* buffer, int32_t x, int32_t y, uint8_t value);

// Copies count * 4 bytes in ascending order, four bytes a step.
void copyBlock32(const uint8_t* source, uint8_t* destination, uint16_t count);

// A 64000-byte screen from the heap budget; running out is the run-time heap
// error, with no check beforehand.
std::unique_ptr<ScreenBuffer> allocateScreen(Platform& platform);
void freeScreen(Platform& platform, std::unique_ptr<ScreenBuffer>& screen);

void openResourceFile(Platform& platform, ScreenState& state);
// Background from byte 7 straight into video memory, then into a new
// backgroundImage.
void loadBackground(Platform& platform, ScreenState& state);
void closeResourceFile(Platform& platform, ScreenState& state);

// Reads exactly count bytes or stops with the read error.
void readExactly(Platform& platform, FileHandle file, void* buffer, uint32_t count);
// Stops with the run-time error when result is not 0.
inline void ioCheck(int result) {
  if (result != ioerr::kOk) runError(result);
}

}  // namespace korvel
