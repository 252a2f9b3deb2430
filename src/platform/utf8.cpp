#include "platform/utf8.h"

namespace korvel {

bool Utf8Decoder::feed(uint8_t b, char32_t& c) {
  if (b < 0x80) {
    left_ = 0;
    c = b;
    return true;
  }
  if ((b & 0xC0) == 0x80) {
    if (left_ == 0) return false;  // a stray continuation byte
    value_ = (value_ << 6) | (b & 0x3F);
    if (--left_ > 0) return false;
    if (value_ < least_ || value_ > 0x10FFFF || (value_ >= 0xD800 && value_ <= 0xDFFF)) return false;
    c = value_;
    return true;
  }
  // A lead byte: it starts a new sequence, dropping one left unfinished.
  if ((b & 0xE0) == 0xC0) {
    value_ = b & 0x1F;
    left_ = 1;
    least_ = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    value_ = b & 0x0F;
    left_ = 2;
    least_ = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    value_ = b & 0x07;
    left_ = 3;
    least_ = 0x10000;
  } else {
    left_ = 0;
  }
  return false;
}

}  // namespace korvel
