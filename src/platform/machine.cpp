// The shared PC: display memory, colour registers, the text console, files
// and the heap budget.
#include "platform/machine.h"

#include <algorithm>
#include <cstring>

namespace korvel {

Machine::Machine(std::filesystem::path directory, uint32_t heapBytes)
    : files_(std::move(directory)), heapBytes_(heapBytes) {
  // The program starts on the text screen the shell left: blank, light grey.
  for (int i = 0; i < kTextBytes; i += 2) {
    text_[i] = ' ';
    text_[i + 1] = 7;
  }
}

void Machine::setVideoMode(uint8_t mode) {
  if (mode == kModeGraphics) {
    video_.fill(0);
    registers_ = defaultVgaPalette();
  } else if (mode == kModeText) {
    for (int i = 0; i < kTextBytes; i += 2) {
      text_[i] = ' ';
      text_[i + 1] = 7;
    }
    cursorColumn_ = 1;
    cursorRow_ = 1;
  } else {
    return;  // a mode this machine does not have: nothing changes
  }
  mode_ = mode;
}

void Machine::setColourRegister(uint8_t index, uint8_t red, uint8_t green, uint8_t blue) {
  registers_[index * 3 + 0] = red & 63;
  registers_[index * 3 + 1] = green & 63;
  registers_[index * 3 + 2] = blue & 63;
}

void Machine::consoleSetColour(uint8_t foreground) {
  // Colours above 15 add blinking, as the console library of the time did.
  attribute_ =
      static_cast<uint8_t>((attribute_ & 0x70) | (foreground & 0x0F) | ((foreground & 0xF0) ? 0x80 : 0));
}

void Machine::consoleSetBackground(uint8_t background) {
  attribute_ = static_cast<uint8_t>((attribute_ & 0x8F) | ((background & 7) << 4));
}

void Machine::consoleClear() {
  for (int i = 0; i < kTextBytes; i += 2) {
    text_[i] = ' ';
    text_[i + 1] = attribute_;
  }
  cursorColumn_ = 1;
  cursorRow_ = 1;
}

void Machine::consoleGotoXY(int column, int row) {
  // A position off the screen is ignored, as the console library did.
  if (column < 1 || column > kTextColumns || row < 1 || row > kTextRows) return;
  cursorColumn_ = column;
  cursorRow_ = row;
}

void Machine::scrollUp() {
  std::memmove(text_.data(), text_.data() + kTextColumns * 2, (kTextRows - 1) * kTextColumns * 2);
  uint8_t* last = text_.data() + (kTextRows - 1) * kTextColumns * 2;
  for (int c = 0; c < kTextColumns; ++c) {
    last[c * 2] = ' ';
    last[c * 2 + 1] = attribute_;
  }
}

void Machine::putChar(uint8_t c) {
  auto lineFeed = [this] {
    if (cursorRow_ == kTextRows) {
      scrollUp();
    } else {
      ++cursorRow_;
    }
  };
  switch (c) {
    case '\r':
      cursorColumn_ = 1;
      return;
    case '\n':
      lineFeed();
      return;
    case 7:  // bell: the console beeps and writes nothing
      return;
    case 8:  // backspace: back one cell, within the row
      if (cursorColumn_ > 1) --cursorColumn_;
      return;
    default:
      break;
  }
  const int offset = ((cursorRow_ - 1) * kTextColumns + (cursorColumn_ - 1)) * 2;
  text_[offset] = c;
  text_[offset + 1] = attribute_;
  if (++cursorColumn_ > kTextColumns) {
    cursorColumn_ = 1;
    lineFeed();
  }
}

int Machine::consoleWrite(std::string_view text) {
  for (char c : text) putChar(static_cast<uint8_t>(c));
  onConsoleWrite(text);
  return ioerr::kOk;
}

int Machine::fileOpen(std::string_view name, OpenMode mode, FileHandle& handle) {
  return files_.open(name, mode, handle);
}
int Machine::fileSeek(FileHandle handle, uint32_t position) {
  return files_.seek(handle, position);
}
int Machine::fileRead(FileHandle handle, void* buffer, uint32_t count, uint32_t& got) {
  return files_.read(handle, buffer, count, got);
}
int Machine::fileWrite(FileHandle handle, const void* buffer, uint32_t count) {
  return files_.write(handle, buffer, count);
}
int Machine::fileAtEnd(FileHandle handle, bool& atEnd) {
  return files_.atEnd(handle, atEnd);
}
int Machine::fileClose(FileHandle handle) {
  return files_.close(handle);
}
bool Machine::findFirst(std::string_view pattern, uint8_t attributes, std::string& name) {
  return files_.findFirst(pattern, attributes, name);
}
bool Machine::findNext(std::string_view pattern, uint8_t attributes, std::string_view after,
                       std::string& name) {
  return files_.findFirst(pattern, attributes, name, after);
}

bool Machine::allocate(uint32_t size) {
  if (size > maxAvail()) return false;
  heapUsed_ += size;
  return true;
}

void Machine::release(uint32_t size) {
  heapUsed_ -= std::min(size, heapUsed_);
}

}  // namespace korvel
