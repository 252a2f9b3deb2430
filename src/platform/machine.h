// The parts of a PC that every host shares: video memory, the colour
// registers, text video memory with the console, the DOS-like files and the
// heap budget, all in memory. The hosts derive from HostCore (host_core.h),
// which adds the keyboard queue, the clock and the presenting of the screen.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/platform.h"
#include "platform/text_screen.h"

namespace korvel {

inline constexpr uint32_t kHeapBytes = 200000;

class Machine : public Platform {
 public:
  // On the folder drive of `directory` (files()).
  explicit Machine(std::filesystem::path directory, uint32_t heapBytes = kHeapBytes);

  // Display.
  void setVideoMode(uint8_t mode) override;
  uint8_t videoMode() const override { return mode_; }
  uint8_t* videoMemory() override { return video_.data(); }
  void setColourRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) override;
  const uint8_t* colourRegisters() const override { return registers_.data(); }
  uint8_t* textMemory() override { return text_.data(); }

  // Console.
  void consoleSetColour(uint8_t foreground) override { console_.setColour(foreground); }
  void consoleSetBackground(uint8_t background) override { console_.setBackground(background); }
  void consoleClear() override { console_.clear(); }
  void consoleGotoXY(int column, int row) override { console_.gotoXY(column, row); }
  int consoleWrite(std::string_view text) override;
  int cursorColumn() const { return console_.column(); }  // from 1
  int cursorRow() const { return console_.row(); }        // from 1
  uint8_t consoleAttribute() const { return console_.attribute(); }

  // Files.
  int fileOpen(std::string_view name, OpenMode mode, FileHandle& handle) override;
  int fileSeek(FileHandle handle, uint32_t position) override;
  int fileRead(FileHandle handle, void* buffer, uint32_t count, uint32_t& got) override;
  int fileWrite(FileHandle handle, const void* buffer, uint32_t count) override;
  int fileAtEnd(FileHandle handle, bool& atEnd) override;
  int fileClose(FileHandle handle) override;
  bool findFirst(std::string_view pattern, uint8_t attributes, std::string& name) override;
  bool findNext(std::string_view pattern, uint8_t attributes, std::string_view after,
                std::string& name) override;
  int holdFile(std::string_view name) override { return drive_->hold(name); }
  void releaseFile(std::string_view name) override { drive_->release(name); }

  // What the last file operation was doing, when it failed with `code`:
  // "KORVEL.VGA in /srv/desk" for a file that could not be opened, "writing
  // KORVEL.APP in /srv/desk: No space left on device" for a failed write.
  // Empty when the last operation succeeded or failed otherwise. Without
  // `withFolder`, the file by its own name alone ("writing KORVEL.APP: No
  // space left on device"), for a member who is not to see the server's folders.
  std::string fileFailure(int code, bool withFolder = true) const;

  // Memory budget.
  uint32_t maxAvail() const override { return heapBytes_ - heapUsed_; }
  uint32_t heapUsed() const { return heapUsed_; }
  bool allocate(uint32_t size) override;
  void release(uint32_t size) override;

  // The folder drive: the run's folder on the host's file system. A machine
  // made without a folder has none.
  HostFiles& files() { return *files_; }
  // The drive the file calls reach: the folder drive, or one laid over it.
  Drive& drive() { return *drive_; }
  // The drive the file calls reach from now on; it must outlive the machine.
  void useDrive(Drive& drive) { drive_ = &drive; }

 protected:
  // A machine without a folder: its drive comes from useDrive().
  explicit Machine(uint32_t heapBytes);

  // Called with every text the program writes to its console, after it has
  // landed in text video memory.
  virtual void onConsoleWrite(std::string_view) {}

  std::array<uint8_t, kScreenBytes> video_{};
  std::array<uint8_t, 768> registers_{};
  std::array<uint8_t, kTextBytes> text_{};
  uint8_t mode_ = kModeText;

 private:
  int note(int result, const char* action, std::string_view name, int error);
  std::string_view nameOf(FileHandle handle);

  // The last failure noted: what the operation did ("opening", "creating",
  // "reading", "writing", "closing"...), the name the program gave, its
  // result and the system's error number (0 when it was not the system's).
  // Any success noted clears it, so it names the failure that stopped a run.
  struct Failure {
    std::string action;
    std::string name;
    int result = ioerr::kOk;
    int error = 0;
  };

  TextConsole console_{text_.data()};
  std::optional<HostFiles> files_;
  Drive* drive_ = nullptr;
  Failure lastFailure_;
  std::map<FileHandle, std::string> names_;  // the open files, by the names the program gave
  std::map<FileHandle, bool> writing_;       // and whether each was opened for writing
  bool failedWriting_ = false;               // the failure noted came from a file for writing
  uint32_t heapBytes_;
  uint32_t heapUsed_ = 0;
};

// The adapter's palette after the switch to mode 0x13, 768 bytes.
std::array<uint8_t, 768> defaultVgaPalette();

}  // namespace korvel
