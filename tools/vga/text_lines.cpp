/*
 * Splits a text into lines with their offsets, stopping at the first Ctrl-Z, and computes a CRC
 * over raw bytes. The line numbers passed to the accessors start at 1.
 */
#include "vga/text_lines.h"

#include <algorithm>

namespace korvel::vga {

namespace {
constexpr char kCtrlZ = 26;
constexpr std::size_t kReadLineMax = 255;
}  // namespace

// The view points into the stored line, so it must not outlive this object.
std::string_view TextLines::read(int n) const {
  if (n < 1 || n > count()) return {};
  const std::string& text = lines[static_cast<std::size_t>(n - 1)].text;
  return std::string_view(text).substr(0, std::min(text.size(), kReadLineMax));
}

const std::string& TextLines::whole(int n) const {
  static const std::string kEmpty;
  if (n < 1 || n > count()) return kEmpty;
  return lines[static_cast<std::size_t>(n - 1)].text;
}

std::size_t TextLines::bytesAfterCtrlZ(std::string_view file) const {
  if (ctrlZ == std::string::npos) return 0;
  return static_cast<std::size_t>(std::count_if(file.begin() + static_cast<std::ptrdiff_t>(ctrlZ) + 1,
                                                file.end(), [](char c) { return c != '\r' && c != '\n'; }));
}

TextLines splitLines(std::string_view file) {
  TextLines result;
  result.size = file.size();
  // Without a Ctrl-Z find gives npos, which min turns into the file size.
  const std::size_t end = std::min(file.find(kCtrlZ), file.size());
  if (end < file.size()) result.ctrlZ = end;
  std::size_t at = 0;
  while (at < end) {
    TextLines::Line line;
    line.start = at;
    std::size_t stop = at;
    while (stop < end && file[stop] != '\r' && file[stop] != '\n') ++stop;
    line.text.assign(file.substr(at, stop - at));
    at = stop;
    if (at < end) {
      // CR LF is skipped as one line end. "a", CR, LF gives one line, with no empty line after it.
      if (file[at] == '\r' && at + 1 < end && file[at + 1] == '\n') ++at;
      ++at;
    }
    result.lines.push_back(std::move(line));
  }
  return result;
}

// Bits enter highest first; the single byte 1 gives 0x1021, and empty input gives 0.
uint16_t crc16Xmodem(std::string_view bytes) {
  uint16_t crc = 0;
  for (const char c : bytes) {
    crc = static_cast<uint16_t>(crc ^ (static_cast<uint8_t>(c) << 8));
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

}  // namespace korvel::vga
