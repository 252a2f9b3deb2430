// Code page 437, the PC character set the program draws with: the Unicode
// character that each of the 256 codes shows.
#pragma once

#include <array>

namespace korvel::vga {

const std::array<char32_t, 256>& cp437ToUnicode();

}  // namespace korvel::vga
