// A text file's lines as the program's reader splits them, with what that
// reader does not keep: each line's whole length and where it starts, and
// where a Ctrl-Z ends the file. Line n here is the n-th line the program
// reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::vga {

struct TextLines {
  struct Line {
    std::string text;       // whole, however long
    std::size_t start = 0;  // byte offset of its first character
  };
  std::vector<Line> lines;  // lines[0] is line 1
  // The byte offset of the Ctrl-Z that ends the file, or npos.
  std::size_t ctrlZ = std::string::npos;
  std::size_t size = 0;  // bytes in the file

  // Number of lines. The last one is never content: the reader's end test
  // comes true right after it has been read.
  int count() const { return static_cast<int>(lines.size()); }
  // Line n (from 1) as the reader delivers it, cut to 255 characters; empty
  // past the end.
  std::string_view read(int n) const;
  // The whole line n; empty past the end.
  const std::string& whole(int n) const;
  // Bytes after the Ctrl-Z other than line ends; the reader never sees them.
  std::size_t bytesAfterCtrlZ(std::string_view file) const;
};

// Lines end at CR, CR LF or LF; a Ctrl-Z ends the file.
TextLines splitLines(std::string_view file);

// The CRC-16 of the XMODEM kind (polynomial 0x1021, start 0, no final
// xor), as FidoNet nodelists carry it on their first line.
uint16_t crc16Xmodem(std::string_view bytes);

}  // namespace korvel::vga
