#include "platform/terminal/text_screen.h"

#include <algorithm>

#include "platform/cp437.h"
#include "platform/platform.h"

namespace korvel {
namespace {

// The adapter's colour numbers (blue is bit 0, red bit 2) in the order of
// the terminal's colour numbers (red is bit 0, blue bit 2).
constexpr int kAnsiOrder[8] = {0, 4, 2, 6, 1, 5, 3, 7};

bool blankCell(uint8_t ch, uint8_t attribute) {
  return (ch == ' ' || ch == 0 || ch == 255) && (attribute & 0x70) == 0;
}

void appendSgr(std::string& out, uint8_t attribute) {
  const int fg = attribute & 0x0F;
  const int bg = (attribute >> 4) & 0x07;
  out += "\x1b[0;";
  out += std::to_string((fg >= 8 ? 90 : 30) + kAnsiOrder[fg & 7]);
  // Background 0 is left to the terminal's own, so the screen sits on the
  // operator's terminal like the rest of the session.
  if (bg != 0) out += ";" + std::to_string(40 + kAnsiOrder[bg]);
  out += 'm';
}

}  // namespace

std::string textScreenAsTerminalText(const uint8_t* textMemory, int rows, bool colour) {
  std::string out;
  rows = std::clamp(rows, 0, kTextRows);
  for (int row = 0; row < rows; ++row) {
    const uint8_t* cells = textMemory + row * kTextColumns * 2;
    int used = kTextColumns;
    while (used > 0 && blankCell(cells[(used - 1) * 2], cells[(used - 1) * 2 + 1])) --used;
    int current = -1;
    for (int col = 0; col < used; ++col) {
      const uint8_t ch = cells[col * 2];
      const uint8_t attribute = cells[col * 2 + 1] & 0x7F;
      if (colour && attribute != current) {
        appendSgr(out, attribute);
        current = attribute;
      }
      cp437::appendUtf8(out, cp437::toUnicode(ch));
    }
    if (colour && current != -1) out += "\x1b[0m";
    out += '\n';
  }
  return out;
}

int textScreenUsedRows(const uint8_t* textMemory, int cursorRow) {
  int last = 0;
  for (int row = 0; row < kTextRows; ++row) {
    const uint8_t* cells = textMemory + row * kTextColumns * 2;
    for (int col = 0; col < kTextColumns; ++col) {
      if (!blankCell(cells[col * 2], cells[col * 2 + 1])) {
        last = row + 1;
        break;
      }
    }
  }
  return std::clamp(std::max(last, cursorRow - 1), 0, kTextRows);
}

std::string consoleTextAsUtf8(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte == '\r') continue;
    if (byte == '\n' || byte == '\t' || byte == 7) {
      out += c;
    } else {
      cp437::appendUtf8(out, cp437::toUnicode(byte));
    }
  }
  return out;
}

}  // namespace korvel
