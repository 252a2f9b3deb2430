// Text files by the program's rules: single bytes never converted, lines
// ending in CR LF (a CR ends a line and one LF right after it is skipped; a
// lone LF also ends a line, so files edited on Unix read the same), Ctrl-Z
// ends the file, at most 255 characters of a line are kept, and the end of
// the file is tested after a line has been read. Every failed operation is
// the run-time error stop.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/short_string.h"
#include "platform/platform.h"

namespace korvel {

class TextFile {
 public:
  explicit TextFile(Platform& platform) : platform_(platform) {}
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();

  void openRead(std::string_view name);
  void create(std::string_view name);
  void rewind();
  // Reads the next line; an empty line when the file is at its end.
  String255 readLine();
  // The same into a string the caller keeps, so that a loop over a long
  // file reuses one line's storage.
  void readLine(String255& line);
  // True when nothing but an optional Ctrl-Z follows what was read.
  bool eof();
  void writeLine(std::string_view text);
  void write(std::string_view text);
  void close();
  bool isOpen() const { return open_; }

 private:
  int peek();  // next byte, or -1 at the end of the data
  void fill();
  // The bytes of the next line, without its end, at most 255 of them.
  std::string_view scanLine();
  void check(int result);

  Platform& platform_;
  FileHandle handle_ = -1;
  bool open_ = false;
  bool writing_ = false;
  // Read ahead in blocks; allocated at the first open for reading.
  static constexpr uint32_t kBufferBytes = 32768;
  std::unique_ptr<uint8_t[]> buffer_;
  std::array<char, 255> line_{};
  uint32_t bufferFill_ = 0;
  uint32_t bufferPos_ = 0;
  bool dataEnded_ = false;  // the file delivered no more bytes
  bool ctrlZ_ = false;      // a Ctrl-Z was met: the file ends there
};

// True when the text is a line that begins with "#".
inline bool beginsWithHash(std::string_view line) {
  return !line.empty() && line[0] == '#';
}

}  // namespace korvel
