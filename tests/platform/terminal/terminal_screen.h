// Enough of a terminal to read back what the terminal host sends: cursor
// positioning, 24-bit SGR colours and UTF-8 characters, into a grid of
// cells. Used to check the host's output and tmux's copy of the screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::test {

struct TerminalCell {
  char32_t ch = U' ';
  int64_t fg = -1;  // 0xRRGGBB, -1 the default
  int64_t bg = -1;
};

class TerminalScreen {
 public:
  TerminalScreen(int columns, int rows);
  // Interprets bytes at the cursor. `lineFeedIsNewRow`: "\n" also returns
  // the cursor to column 1 (for tmux's captures).
  void feed(std::string_view bytes, bool lineFeedIsNewRow = false);
  const TerminalCell& at(int column, int row) const {
    return cells_[static_cast<size_t>(row) * columns_ + column];
  }
  int columns() const { return columns_; }
  int rows() const { return rows_; }
  // The colour of the upper and the lower pixel a half-block cell shows.
  bool halfBlockPixels(int column, int row, uint32_t& upper, uint32_t& lower) const;

 private:
  void sgr(const std::string& params);
  void put(char32_t c);
  int columns_;
  int rows_;
  std::vector<TerminalCell> cells_;
  int x_ = 0;
  int y_ = 0;
  int64_t fg_ = -1;
  int64_t bg_ = -1;
};

}  // namespace korvel::test
