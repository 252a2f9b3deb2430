// The one UTF-8 decoder: typed text from the window's text input and from
// the terminal's byte stream, one byte at a time.
#pragma once

#include <cstdint>

namespace korvel {

class Utf8Decoder {
 public:
  // Takes one byte; true when it completes a character, then in `c`. An
  // ASCII byte is a character of its own and drops any sequence it breaks.
  // Stray continuation bytes, bad lead bytes, overlong forms, surrogates
  // and values past U+10FFFF give nothing.
  bool feed(uint8_t byte, char32_t& c);
  // Inside a sequence: more continuation bytes are expected.
  bool midSequence() const { return left_ > 0; }
  void reset() { left_ = 0; }

 private:
  char32_t value_ = 0;
  char32_t least_ = 0;  // the smallest value the sequence's length may carry
  int left_ = 0;
};

}  // namespace korvel
