/*
 * Replays a byte stream into a grid of cells, so that a test can ask which character and colours
 * ended up where. feed() splits the stream: colour sequences go to sgr(), which sets the current
 * pair of colours, and characters to put(), which stamps that pair into the cell at the cursor.
 * Cursor and colours carry over from one feed() to the next, but a sequence cut off at the end
 * does not, so each must arrive whole.
 */
#include "terminal_screen.h"

#include <cstdlib>

namespace korvel::test {

TerminalScreen::TerminalScreen(int columns, int rows)
    : columns_(columns), rows_(rows), cells_(static_cast<size_t>(columns) * rows) {}

void TerminalScreen::put(char32_t c) {
  // Nothing wraps or scrolls: a character outside the grid is dropped, though the column still
  // advances.
  if (x_ < columns_ && y_ < rows_) {
    TerminalCell& cell = cells_[static_cast<size_t>(y_) * columns_ + x_];
    cell.ch = c;
    cell.fg = fg_;
    cell.bg = bg_;
  }
  ++x_;
}

void TerminalScreen::sgr(const std::string& params) {
  std::vector<long> p;
  size_t i = 0;
  // `<=` so that an empty string gives one 0, a reset, and "1;" gives 1 and 0.
  while (i <= params.size()) {
    const size_t end = params.find_first_of(";:", i);
    const std::string part = params.substr(i, end == std::string::npos ? std::string::npos : end - i);
    p.push_back(part.empty() ? 0 : std::strtol(part.c_str(), nullptr, 10));
    if (end == std::string::npos) break;
    i = end + 1;
  }
  for (size_t k = 0; k < p.size(); ++k) {
    if (p[k] == 0) {
      fg_ = bg_ = -1;
    } else if ((p[k] == 38 || p[k] == 48) && k + 4 < p.size() + 0 && p[k + 1] == 2) {
      // 38;2;255;128;0 makes the foreground 0xFF8000.
      const int64_t rgb = (p[k + 2] << 16) | (p[k + 3] << 8) | p[k + 4];
      (p[k] == 38 ? fg_ : bg_) = rgb;
      // Without this skip a component of 0 would be read as a reset.
      k += 4;
    } else if (p[k] == 39) {
      fg_ = -1;
    } else if (p[k] == 49) {
      bg_ = -1;
    }
  }
}

void TerminalScreen::feed(std::string_view bytes, bool lineFeedIsNewRow) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    if (b == 0x1b && i + 1 < bytes.size() && bytes[i + 1] == '[') {
      size_t j = i + 2;
      while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7E)) ++j;
      if (j >= bytes.size()) return;
      const std::string params(bytes.substr(i + 2, j - i - 2));
      const char final = bytes[j];
      if (final == 'H') {
        const long row = std::strtol(params.c_str(), nullptr, 10);
        const size_t semi = params.find(';');
        const long col = semi == std::string::npos ? 1 : std::strtol(params.c_str() + semi + 1, nullptr, 10);
        // Positions count from 1 and a missing or zero one means 1: "5;10" gives y_ 4, x_ 9.
        y_ = static_cast<int>((row > 0 ? row : 1) - 1);
        x_ = static_cast<int>((col > 0 ? col : 1) - 1);
      } else if (final == 'C') {
        const long n = std::strtol(params.c_str(), nullptr, 10);
        x_ += static_cast<int>(n > 0 ? n : 1);
      } else if (final == 'm') {
        sgr(params);
      }
      i = j + 1;
    } else if (b == 0x1b) {
      i += 2;
    } else if (b == '\n') {
      ++y_;
      if (lineFeedIsNewRow) x_ = 0;
      ++i;
    } else if (b == '\r') {
      x_ = 0;
      ++i;
    } else if (b < 0x80) {
      if (b >= 0x20) put(b);
      ++i;
    } else {
      int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : 3;
      // Keeps the lead byte's payload: E2 96 80 starts as 2 and ends as U+2580.
      char32_t c = b & (0x3F >> extra);
      for (int k = 1; k <= extra && i + k < bytes.size(); ++k) c = (c << 6) | (bytes[i + k] & 0x3F);
      put(c);
      i += 1 + extra;
    }
  }
}

// On false the outputs mean nothing, though `lower` may have been written.
bool TerminalScreen::halfBlockPixels(int column, int row, uint32_t& upper, uint32_t& lower) const {
  const TerminalCell& cell = at(column, row);
  if (cell.bg < 0) return false;
  lower = static_cast<uint32_t>(cell.bg);
  if (cell.ch == U' ') {
    upper = lower;
    return true;
  }
  if (cell.fg < 0) return false;
  if (cell.ch == U'\u2580') {
    upper = static_cast<uint32_t>(cell.fg);
  } else if (cell.ch == U'\u2584') {
    // Must come first, while `lower` still holds the background.
    upper = lower;
    lower = static_cast<uint32_t>(cell.fg);
  } else if (cell.ch == U'\u2588') {
    upper = lower = static_cast<uint32_t>(cell.fg);
  } else {
    return false;
  }
  return true;
}

}  // namespace korvel::test
