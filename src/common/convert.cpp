/*
 * Converts numbers to text and back and filters or splits text, keeping no state; unusable input
 * gives 0 or an empty string, not an error.
 */
#include "common/convert.h"

namespace korvel {

std::string intToStr(int16_t value) {
  return std::to_string(value);
}

int16_t strToInt(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size()) return 0;
  long value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return 0;
    value = value * 10 + (c - '0');
    // Tested per digit, so long input cannot overflow. 32768 passes here because "-32768" is
    // valid; without the minus, the range check below rejects it.
    if (value > 32768) return 0;
  }
  if (negative) value = -value;
  if (value > 32767 || value < -32768) return 0;
  return static_cast<int16_t>(value);
}

// For "A_B,C", field 0 is "A B" and field 2 is empty.
std::string extractField(std::string_view text, uint8_t n) {
  std::string result;
  unsigned field = 0;
  for (char c : text) {
    if (c == ',') {
      if (field == n) break;
      ++field;
    } else if (field == n) {
      result.push_back(c == '_' ? ' ' : c);
    }
  }
  return result;
}

std::string digitsOnly(std::string_view text) {
  std::string result;
  for (char c : text)
    if (c >= '0' && c <= '9') result.push_back(c);
  return result;
}

}  // namespace korvel
