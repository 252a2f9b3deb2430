// The one interface between the program and its host.
//
// Everything the program needs from the machine it runs on goes through
// `Platform`: the display (mode switch, video memory, colour registers, text
// video memory and the console), the keyboard, the speaker, the millisecond
// delay, DOS-like files and the heap budget. Nothing above src/platform/
// includes a host header; a host is swapped without touching the program.
//
// The program yields only inside delay(), keyPressed() and readKey(): that is
// where a host presents the screen and reads its events.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/screen_words.h"

namespace korvel {

inline constexpr int kScreenWidth = 320;
inline constexpr int kScreenHeight = 200;
inline constexpr int kScreenBytes = kScreenWidth * kScreenHeight;  // 64000
inline constexpr int kTextColumns = 80;
inline constexpr int kTextRows = 25;
inline constexpr int kTextBytes = kTextColumns * kTextRows * 2;  // 4000

inline constexpr uint8_t kModeGraphics = 0x13;
inline constexpr uint8_t kModeText = 0x03;

// Run-time error numbers, as DOS and the run-time report them.
namespace ioerr {
inline constexpr int kOk = 0;
inline constexpr int kFileNotFound = 2;
inline constexpr int kPathNotFound = 3;
inline constexpr int kTooManyFiles = 4;
inline constexpr int kAccessDenied = 5;
inline constexpr int kInvalidHandle = 6;
inline constexpr int kSharingViolation = 32;  // another run holds the file
inline constexpr int kDiskRead = 100;
inline constexpr int kDiskWrite = 101;
inline constexpr int kFileNotOpen = 103;
inline constexpr int kRangeCheck = 201;
inline constexpr int kHeapOverflow = 203;
}  // namespace ioerr

// The run-time error stop. Thrown from anywhere in the program, caught only
// by the host's entry point, which reports it on stderr and exits with the
// number. Nothing in the program is cleaned up on the way out.
struct RunError {
  int code;
};

[[noreturn]] inline void runError(int code) {
  throw RunError{code};
}

// A host ending the run from outside the program: the key script ran out,
// the window was closed, the terminal hung up.
struct HostStop {
  int exitCode;
  std::string message;
};

// DOS attribute bits used by the directory search.
namespace attr {
inline constexpr uint8_t kReadOnly = 0x01;
inline constexpr uint8_t kHidden = 0x02;
inline constexpr uint8_t kSystem = 0x04;
inline constexpr uint8_t kDirectory = 0x10;
inline constexpr uint8_t kArchive = 0x20;
inline constexpr uint8_t kAnyFile = 0x3F;
}  // namespace attr

enum class OpenMode {
  Read,    // existing file, read only
  Create,  // create or replace; the new contents take the old file's place
           // only when the handle is closed without error
};

using FileHandle = int;

class Platform {
 public:
  virtual ~Platform() = default;

  // --- Display -----------------------------------------------------------
  // Mode 0x13 clears video memory and loads the adapter's default palette;
  // mode 3 clears the text screen (blanks in attribute 7) and homes the
  // cursor. Any other mode number is ignored.
  virtual void setVideoMode(uint8_t mode) = 0;
  virtual uint8_t videoMode() const = 0;
  // 64000 bytes in the screen layout; writes show at the next yield.
  virtual uint8_t* videoMemory() = 0;
  // One colour register; each channel keeps its low six bits.
  virtual void setColourRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) = 0;
  // The 768 bytes the registers hold (red, green, blue of 0..255, 0..63).
  virtual const uint8_t* colourRegisters() const = 0;
  // 4000 bytes: 25 rows of 80 cells, character then attribute.
  virtual uint8_t* textMemory() = 0;

  // --- Console (text mode) -----------------------------------------------
  virtual void consoleSetColour(uint8_t foreground) = 0;
  virtual void consoleSetBackground(uint8_t background) = 0;
  virtual void consoleClear() = 0;
  // Column and row counted from 1.
  virtual void consoleGotoXY(int column, int row) = 0;
  // Writes at the cursor in the current colours; CR and LF move the cursor.
  // Returns an I/O result, 0 for success.
  virtual int consoleWrite(std::string_view text) = 0;

  // --- What is on screen, in words ---------------------------------------
  // Where the program reports what it draws (screen_words.h). A host that
  // keeps no words leaves it at the default, which takes every report and
  // does nothing.
  virtual ScreenWords& screenWords() { return noScreenWords(); }

  // --- Keyboard ------------------------------------------------------------
  virtual bool keyPressed() = 0;
  // Blocks until a key is there. An extended key reads as 0, then its scan
  // code on the next call.
  virtual uint8_t readKey() = 0;

  // --- Speaker and clock -----------------------------------------------------
  virtual void sound(unsigned hertz) = 0;
  virtual void noSound() = 0;
  virtual void delay(unsigned milliseconds) = 0;

  // --- Files ---------------------------------------------------------------
  // Every call returns an I/O result: 0 for success or a DOS error number.
  virtual int fileOpen(std::string_view name, OpenMode mode, FileHandle& handle) = 0;
  virtual int fileSeek(FileHandle handle, uint32_t position) = 0;
  // Reads up to count bytes; `got` tells how many came.
  virtual int fileRead(FileHandle handle, void* buffer, uint32_t count, uint32_t& got) = 0;
  virtual int fileWrite(FileHandle handle, const void* buffer, uint32_t count) = 0;
  virtual int fileAtEnd(FileHandle handle, bool& atEnd) = 0;
  virtual int fileClose(FileHandle handle) = 0;
  // The first entry matching a name or pattern (with * and ?) whose
  // attributes the search admits: hidden, system and directory entries only
  // when their bit is in `attributes`. Returns true and the entry's name
  // (without directory) when one is found.
  virtual bool findFirst(std::string_view pattern, uint8_t attributes, std::string& name) = 0;
  // The entry that follows `after` (a name findFirst or findNext gave for
  // the same pattern and attributes) in findFirst's order, by the same
  // rules. A host that can tell only the first match finds no further one.
  virtual bool findNext(std::string_view pattern, uint8_t attributes, std::string_view after,
                        std::string& name) {
    (void)pattern, (void)attributes, (void)after, (void)name;
    return false;
  }

  // Holding a file for editing. While one run holds a file, another run's
  // holdFile() of it gives ioerr::kSharingViolation and no create replaces
  // it. 0 when the file is held now, was already, or the host keeps no
  // holds (a host with a single user needs none). releaseFile() ends this
  // run's hold; the end of the run ends every hold.
  virtual int holdFile(std::string_view name) {
    (void)name;
    return ioerr::kOk;
  }
  virtual void releaseFile(std::string_view name) { (void)name; }

  // --- Memory budget ---------------------------------------------------------
  // The program's heap of 200,000 bytes. The storage itself is ordinary
  // memory; the budget makes running out behave as on the original machine.
  virtual uint32_t maxAvail() const = 0;
  // Reserves a block; false when no free block is that large.
  virtual bool allocate(uint32_t size) = 0;
  virtual void release(uint32_t size) = 0;
};

}  // namespace korvel
