#include "platform/terminal/half_block.h"

namespace korvel {
namespace {

constexpr uint64_t kUnknown = ~uint64_t{0};

}  // namespace

void HalfBlockEncoder::setOrigin(int row, int column) {
  originRow_ = row;
  originColumn_ = column;
  invalidate();
}

void HalfBlockEncoder::setDepth(ColourDepth depth) {
  depth_ = depth;
  invalidate();
}

void HalfBlockEncoder::invalidate() {
  shown_.assign(static_cast<size_t>(kColumns) * kRows, kUnknown);
}

void HalfBlockEncoder::encode(const uint32_t* rgb, std::string& out) {
  encode(rgb, out, std::bitset<kRows>().set());
}

void HalfBlockEncoder::encode(const uint32_t* rgb, std::string& out, const std::bitset<kRows>& rows) {
  if (shown_.empty()) invalidate();
  int64_t fg = -1;
  int64_t bg = -1;
  int cursorRow = -1;
  int cursorColumn = -1;
  for (int row = 0; row < kRows; ++row) {
    if (!rows.test(static_cast<size_t>(row))) continue;
    const uint32_t* upper = rgb + row * 2 * kColumns;
    const uint32_t* lower = upper + kColumns;
    for (int col = 0; col < kColumns; ++col) {
      const uint64_t cell = (uint64_t{upper[col]} << 32) | lower[col];
      uint64_t& shown = shown_[static_cast<size_t>(row) * kColumns + col];
      if (shown == cell) continue;
      shown = cell;
      if (row != cursorRow || col != cursorColumn) {
        out += "\x1b[";
        appendNumber(out, static_cast<unsigned>(originRow_ + row));
        out += ';';
        appendNumber(out, static_cast<unsigned>(originColumn_ + col));
        out += 'H';
      }
      const int64_t lowerCode = colourCode(lower[col], depth_);
      const int64_t upperCode = colourCode(upper[col], depth_);
      if (bg != lowerCode) {
        appendSgrColour(out, true, lower[col], depth_);
        bg = lowerCode;
      }
      if (upperCode == lowerCode) {
        out += ' ';  // one colour: a blank needs no foreground
      } else {
        if (fg != upperCode) {
          appendSgrColour(out, false, upper[col], depth_);
          fg = upperCode;
        }
        out += "\xE2\x96\x80";  // U+2580 upper half block
      }
      cursorRow = row;
      // After the last column the cursor waits to wrap: place it again.
      cursorColumn = col + 1 < kColumns ? col + 1 : -1;
    }
  }
}

}  // namespace korvel
