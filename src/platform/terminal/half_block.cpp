#include "platform/terminal/half_block.h"

namespace korvel {
namespace {

constexpr uint64_t kUnknown = ~uint64_t{0};

void appendNumber(std::string& out, unsigned n) {
  char digits[12];
  int len = 0;
  do {
    digits[len++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (len > 0) out += digits[--len];
}

void appendColour(std::string& out, char layer, uint32_t rgb) {
  out += "\x1b[";
  out += layer;
  out += "8;2;";
  appendNumber(out, (rgb >> 16) & 0xFF);
  out += ';';
  appendNumber(out, (rgb >> 8) & 0xFF);
  out += ';';
  appendNumber(out, rgb & 0xFF);
  out += 'm';
}

}  // namespace

void HalfBlockEncoder::setOrigin(int row, int column) {
  originRow_ = row;
  originColumn_ = column;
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
      if (bg != lower[col]) {
        appendColour(out, '4', lower[col]);
        bg = lower[col];
      }
      if (upper[col] == lower[col]) {
        out += ' ';  // one colour: a blank needs no foreground
      } else {
        if (fg != upper[col]) {
          appendColour(out, '3', upper[col]);
          fg = upper[col];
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
