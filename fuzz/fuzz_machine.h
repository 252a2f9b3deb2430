// A machine for the fuzz harnesses: the shared PC of every host, with the
// files in memory and the keyboard fed from a byte string on a virtual
// clock. Nothing touches the disk, so a run costs only the program's own
// work.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "font/font.h"
#include "font/text.h"
#include "platform/memory_files.h"
#include "screen/screen.h"
#include "ui/window.h"

namespace korvel::fuzz {

using Bytes = std::string;

// The files are the memory's (memory()), put there by each harness.
class FuzzMachine : public MemoryMachine {
 public:
  // The keys to come. Each byte waits `gapMs` of the clock after the one
  // before was read, as if typed; the second byte of an extended key (after
  // a 0) comes with it. When they are used up, the next key test or read
  // ends the run (HostStop).
  void setKeys(std::string_view keys, unsigned gapMs);
  uint64_t clockMs() const { return clock_; }

  bool keyPressed() override;
  uint8_t readKey() override;
  void delay(unsigned milliseconds) override { clock_ += milliseconds; }

 private:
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
