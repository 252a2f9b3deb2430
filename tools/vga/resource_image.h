// A resource file held in memory, served to the program's own loaders as
// the one file of a machine: KORVEL.VGA in the current directory, read only,
// with the program's heap of 200,000 bytes. inspect and extract read
// through it, so they see the file as the program at its start will.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace korvel::vga {

// The heap a host gives the program.
inline constexpr uint32_t kProgramHeapBytes = 200000;

class ResourceImage final : public Platform {
 public:
  explicit ResourceImage(const std::vector<uint8_t>& file);

  // Where the last read that came up short began, and how far the file
  // goes: a loader that stopped with the read error stopped there.
  uint32_t shortReadAt() const { return shortReadAt_; }
  uint32_t heapUsed() const { return heapUsed_; }

  void setVideoMode(uint8_t mode) override { mode_ = mode; }
  uint8_t videoMode() const override { return mode_; }
  uint8_t* videoMemory() override { return video_.data(); }
  void setColourRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) override;
  const uint8_t* colourRegisters() const override { return registers_.data(); }
  uint8_t* textMemory() override { return text_.data(); }

  void consoleSetColour(uint8_t) override {}
  void consoleSetBackground(uint8_t) override {}
  void consoleClear() override {}
  void consoleGotoXY(int, int) override {}
  int consoleWrite(std::string_view) override { return ioerr::kOk; }

  // No keyboard: nothing is ever waiting, and a read ends the run.
  bool keyPressed() override { return false; }
  uint8_t readKey() override;
  void sound(unsigned) override {}
  void noSound() override {}
  void delay(unsigned) override {}

  int fileOpen(std::string_view name, OpenMode mode, FileHandle& handle) override;
  int fileSeek(FileHandle handle, uint32_t position) override;
  int fileRead(FileHandle handle, void* buffer, uint32_t count, uint32_t& got) override;
  int fileWrite(FileHandle handle, const void* buffer, uint32_t count) override;
  int fileAtEnd(FileHandle handle, bool& atEnd) override;
  int fileClose(FileHandle handle) override;
  bool findFirst(std::string_view pattern, uint8_t attributes, std::string& name) override;

  uint32_t maxAvail() const override { return kProgramHeapBytes - heapUsed_; }
  bool allocate(uint32_t size) override;
  void release(uint32_t size) override;

 private:
  static constexpr int kHandles = 4;
  struct Open {
    bool open = false;
    uint32_t position = 0;
  };
  Open* handle(FileHandle h);

  const std::vector<uint8_t>& file_;
  std::array<Open, kHandles> handles_{};
  std::array<uint8_t, kScreenBytes> video_{};
  std::array<uint8_t, 768> registers_{};
  std::array<uint8_t, kTextBytes> text_{};
  uint8_t mode_ = kModeText;
  uint32_t heapUsed_ = 0;
  uint32_t shortReadAt_ = 0;
};

}  // namespace korvel::vga
