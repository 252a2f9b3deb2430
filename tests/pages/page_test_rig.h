// A small machine for the page tests: one in-memory data file, a scripted
// keyboard, a virtual clock with a log of speaker events, and the screens and
// a synthetic font that the viewer draws with. Every time the program starts
// waiting for a key, the screen is recorded, so a test can see what the user
// saw before each keystroke.
#pragma once

#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "font/font.h"
#include "font/text.h"
#include "pages/page_buffer.h"
#include "platform/platform.h"
#include "screen/screen.h"
#include "ui/window.h"

namespace korvel::test {

using Frame = std::array<uint8_t, kScreenBytes>;

class RigPlatform : public Platform {
 public:
  // --- display ---
  void setVideoMode(uint8_t mode) override { mode_ = mode; }
  uint8_t videoMode() const override { return mode_; }
  uint8_t* videoMemory() override { return video.data(); }
  void setColourRegister(uint8_t, uint8_t, uint8_t, uint8_t) override {}
  const uint8_t* colourRegisters() const override { return registers_.data(); }
  uint8_t* textMemory() override { return text_.data(); }
  void consoleSetColour(uint8_t) override {}
  void consoleSetBackground(uint8_t) override {}
  void consoleClear() override {}
  void consoleGotoXY(int, int) override {}
  int consoleWrite(std::string_view) override { return 0; }

  // --- keyboard: the script; running out of it ends the run ---
  bool keyPressed() override {
    if (armed_) {
      frames.push_back(video);
      armed_ = false;
    }
    return !keys.empty() && clock >= keysFrom;
  }
  uint8_t readKey() override {
    if (keys.empty()) throw HostStop{3, "key script ran out"};
    const uint8_t k = keys.front();
    keys.pop_front();
    if (!extendedPending_) armed_ = true;
    extendedPending_ = (k == 0) && !extendedPending_;
    return k;
  }

  // --- speaker and clock ---
  void sound(unsigned hertz) override { tones.emplace_back(clock, static_cast<int>(hertz)); }
  void noSound() override { tones.emplace_back(clock, 0); }
  void delay(unsigned ms) override {
    clock += ms;
    if (snapshotTimes.count(clock)) snapshots[clock] = video;
    if (probe >= 0) probed.push_back(video[static_cast<std::size_t>(probe)]);
    idle += ms;
    if (keys.empty() && idle > 20000) throw HostStop{3, "waiting with no keys left"};
    if (!keys.empty()) idle = 0;
  }

  // --- files: one or more in-memory files, read only ---
  int fileOpen(std::string_view name, OpenMode mode, FileHandle& handle) override {
    auto it = files.find(std::string(name));
    if (mode != OpenMode::Read || it == files.end()) return ioerr::kFileNotFound;
    handle = next_++;
    open_[handle] = {&it->second, 0};
    return 0;
  }
  int fileSeek(FileHandle h, uint32_t position) override {
    open_.at(h).second = position;
    return 0;
  }
  int fileRead(FileHandle h, void* buffer, uint32_t count, uint32_t& got) override {
    auto& [data, pos] = open_.at(h);
    const std::size_t left = pos < data->size() ? data->size() - pos : 0;
    got = static_cast<uint32_t>(std::min<std::size_t>(count, left));
    if (got > 0) std::memcpy(buffer, data->data() + pos, got);
    pos += got;
    return 0;
  }
  int fileWrite(FileHandle, const void*, uint32_t) override { return ioerr::kAccessDenied; }
  int fileAtEnd(FileHandle h, bool& atEnd) override {
    auto& [data, pos] = open_.at(h);
    atEnd = pos >= data->size();
    return 0;
  }
  int fileClose(FileHandle h) override {
    open_.erase(h);
    return 0;
  }
  bool findFirst(std::string_view pattern, uint8_t, std::string& name) override {
    if (!files.count(std::string(pattern))) return false;
    name = pattern;
    return true;
  }
  uint32_t maxAvail() const override { return 200000; }
  bool allocate(uint32_t) override { return true; }
  void release(uint32_t) override {}

  void script(std::initializer_list<int> ks) {
    for (int k : ks) keys.push_back(static_cast<uint8_t>(k));
  }

  Frame video{};
  std::map<std::string, std::string> files;
  std::deque<uint8_t> keys;
  std::vector<Frame> frames;                // the screen at each wait for a key
  std::vector<std::pair<long, int>> tones;  // (time, hertz); 0 is the tone's end
  long clock = 0;
  long idle = 0;
  long keysFrom = 0;             // the script's keys wait until this time
  std::set<long> snapshotTimes;  // the screen is kept at these times
  std::map<long, Frame> snapshots;
  long probe = -1;              // this pixel is recorded at every delay
  std::vector<uint8_t> probed;  // its value, one entry per delay

 private:
  uint8_t mode_ = kModeGraphics;
  std::array<uint8_t, 768> registers_{};
  std::array<uint8_t, kTextBytes> text_{};
  std::map<FileHandle, std::pair<std::string*, std::size_t>> open_;
  FileHandle next_ = 5;
  bool armed_ = true;
  bool extendedPending_ = false;
};

// Glyphs of 8 x 8 with ink in their left four columns. Every character has
// its own pattern in rows 0 to 6 and a lit pixel at (0, 0); "_" and "g" also
// have ink in their bottom row, so their shadow reaches one row below the
// cell; the blank has no ink at all.
inline void buildRigFont(FontState& font) {
  clearFont(font);
  font.font.header.bytes = {0, 0, 0, 0, 0, 1, 8};
  for (int c = 1; c < 256; ++c) {
    GlyphEntry& g = font.font.glyphs[static_cast<std::size_t>(c)];
    g.present = true;
    g.advance = 5;
    g.bitmap.assign(8, 0);
    if (c == ' ') continue;
    for (int r = 0; r < 7; ++r)
      g.bitmap[static_cast<std::size_t>(r)] = static_cast<uint8_t>(((c * (r + 3)) >> 1) & 0x0F);
    g.bitmap[0] |= 0x01;
    if (c == '_' || c == 'g') g.bitmap[7] = 0x0F;
  }
}

// Everything showPage needs, with a background in bank 0 whose intensities
// stay below 40, so no window tint can produce the cursor colour 242.
struct Rig {
  Rig() {
    screen.backgroundImage = std::make_unique<ScreenBuffer>();
    screen.workScreen = std::make_unique<ScreenBuffer>();
    screen.scratchScreen = std::make_unique<ScreenBuffer>();
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x)
        (*screen.backgroundImage)[static_cast<std::size_t>(y * kScreenWidth + x)] =
            static_cast<uint8_t>((x * 7 + y * 3) % 40);
    platform.video = *screen.backgroundImage;
    buildRigFont(font);
  }

  RigPlatform platform;
  ScreenState screen;
  FontState font;
  Ui ui{platform, screen, font};
  Gfx& gfx = ui.gfx;
};

}  // namespace korvel::test
