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

void HalfBlockEncoder::setColours(std::string& out, int64_t& fg, int64_t& bg, int64_t fgCode, int64_t bgCode,
                                  uint32_t fgRgb, uint32_t bgRgb) const {
  const size_t start = out.size();
  if (fgCode >= 0 && fg != fgCode) {
    appendSgrColour(out, false, fgRgb, depth_);
    fg = fgCode;
  }
  if (bg != bgCode) {
    const size_t second = out.size();
    appendSgrColour(out, true, bgRgb, depth_);
    bg = bgCode;
    if (second > start) {
      // One sequence for both: "...m\x1b[48..." becomes "...;48...".
      out[second - 1] = ';';
      out.erase(second, 2);
    }
  }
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
      if (row == cursorRow && cursorColumn >= 0 && col > cursorColumn) {
        out += "\x1b[";  // forward along the row: shorter than a position
        if (col - cursorColumn > 1) appendNumber(out, static_cast<unsigned>(col - cursorColumn));
        out += 'C';
      } else if (row != cursorRow || col != cursorColumn) {
        out += "\x1b[";
        appendNumber(out, static_cast<unsigned>(originRow_ + row));
        out += ';';
        appendNumber(out, static_cast<unsigned>(originColumn_ + col));
        out += 'H';
      }
      const int64_t lowerCode = colourCode(lower[col], depth_);
      const int64_t upperCode = colourCode(upper[col], depth_);
      if (upperCode == lowerCode) {
        // One colour: a blank in the background, or a full block in the
        // foreground, whichever is already set.
        if (bg != lowerCode && fg == lowerCode) {
          out += "\xE2\x96\x88";  // U+2588 full block
        } else {
          setColours(out, fg, bg, -1, lowerCode, 0, lower[col]);
          out += ' ';
        }
      } else {
        // The upper half block in (upper, lower), or the lower one in
        // (lower, upper): whichever needs fewer colours changed.
        const int upperCost = (fg != upperCode) + (bg != lowerCode);
        const int lowerCost = (fg != lowerCode) + (bg != upperCode);
        if (lowerCost < upperCost) {
          setColours(out, fg, bg, lowerCode, upperCode, lower[col], upper[col]);
          out += "\xE2\x96\x84";  // U+2584 lower half block
        } else {
          setColours(out, fg, bg, upperCode, lowerCode, upper[col], lower[col]);
          out += "\xE2\x96\x80";  // U+2580 upper half block
        }
      }
      cursorRow = row;
      // After the last column the cursor waits to wrap: place it again.
      cursorColumn = col + 1 < kColumns ? col + 1 : -1;
    }
  }
}

}  // namespace korvel
