// Decimal conversion and comma-field extraction.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

// The value in decimal, no leading zeros or blanks, "-" when negative.
std::string intToStr(int16_t value);

// The decimal value of a text: leading blanks skipped, a sign allowed; a text
// that is not a whole number in the 16-bit range, or is empty, gives 0.
int16_t strToInt(std::string_view text);

// Field n (from 0) of a comma-separated text, underscores made blanks; empty
// when the text has fewer than n + 1 fields.
std::string extractField(std::string_view text, uint8_t n);

// The characters "0" to "9" of the text, in their order.
std::string digitsOnly(std::string_view text);

}  // namespace korvel
