// A machine for the fuzz harnesses: the shared PC of every host, with the
// files in memory and the keyboard fed from a byte string on a virtual
// clock. Nothing touches the disk, so a run costs only the program's own
// work.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "font/font.h"
#include "font/text.h"
#include "platform/machine.h"
#include "screen/screen.h"
#include "ui/window.h"

namespace korvel::fuzz {

using Bytes = std::string;

// Files by name in memory, with the host's name rules: a name that is not
// there as written is matched ignoring case; "\" is "/". Read-only contents
// are shared between runs; a create replaces its file on a clean close.
class MemoryFiles {
 public:
  void put(std::string name, std::shared_ptr<const Bytes> bytes);
  void put(std::string name, Bytes bytes);
  // Forgets every file and open handle.
  void clear();
  // The contents of a file, or null.
  const Bytes* find(std::string_view name) const;

  int open(std::string_view name, OpenMode mode, FileHandle& handle);
  int seek(FileHandle handle, uint32_t position);
  int read(FileHandle handle, void* buffer, uint32_t count, uint32_t& got);
  int write(FileHandle handle, const void* buffer, uint32_t count);
  int atEnd(FileHandle handle, bool& atEnd);
  int close(FileHandle handle);
  bool findFirst(std::string_view pattern, uint8_t attributes, std::string& name) const;

 private:
  struct Open {
    std::string name;
    std::shared_ptr<const Bytes> reading;
    Bytes writing;
    bool create = false;
    uint32_t position = 0;
  };
  std::string resolve(std::string_view name) const;

  std::map<std::string, std::shared_ptr<const Bytes>> files_;
  std::map<FileHandle, Open> open_;
  FileHandle next_ = 5;
};

class FuzzMachine : public Machine {
 public:
  FuzzMachine();

  MemoryFiles& memory() { return files_; }

  // The keys to come. Each byte waits `gapMs` of the clock after the one
  // before was read, as if typed; the second byte of an extended key (after
  // a 0) comes with it. When they are used up, the next key test or read
  // ends the run (HostStop).
  void setKeys(std::string_view keys, unsigned gapMs);
  uint64_t clockMs() const { return clock_; }

  bool keyPressed() override;
  uint8_t readKey() override;
  void sound(unsigned) override {}
  void noSound() override {}
  void delay(unsigned milliseconds) override { clock_ += milliseconds; }

  int fileOpen(std::string_view name, OpenMode mode, FileHandle& handle) override;
  int fileSeek(FileHandle handle, uint32_t position) override;
  int fileRead(FileHandle handle, void* buffer, uint32_t count, uint32_t& got) override;
  int fileWrite(FileHandle handle, const void* buffer, uint32_t count) override;
  int fileAtEnd(FileHandle handle, bool& atEnd) override;
  int fileClose(FileHandle handle) override;
  bool findFirst(std::string_view pattern, uint8_t attributes, std::string& name) override;

 private:
  MemoryFiles files_;
  std::string keys_;
  size_t nextKey_ = 0;
  uint64_t keyDue_ = 0;
  unsigned gapMs_ = 0;
  uint64_t clock_ = 0;
};

// A resource file built in memory: a gradient background, a map section of
// the given size (0 x 0: none) and a font of all 256 codes, 5 x 8.
Bytes syntheticResourceFile(uint16_t mapWidth, uint16_t mapHeight);
// The font section of that file.
Bytes syntheticFontSection();

// A file of the source tree (the demo network), read once; the run aborts
// when it is missing.
std::shared_ptr<const Bytes> sourceFile(const std::string& relativePath);

// What the drawing screens need, started as the program starts them: the
// palette, the font from KORVEL.VGA, the graphics mode, the background and
// the two work screens.
struct GfxRig {
  explicit GfxRig(Platform& platform);
  ScreenState screen;
  FontState font;
  Ui ui;
  Gfx& gfx = ui.gfx;
};

}  // namespace korvel::fuzz
