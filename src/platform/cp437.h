// The PC character set (code page 437) against Unicode: the text console's
// characters shown on a host terminal, and typed text turned into the bytes
// the program reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvel::cp437 {

// The Unicode character a byte shows on the PC screen. Byte 0 shows as a
// blank; 1..31 and 127 as the PC's picture symbols.
char32_t toUnicode(uint8_t byte);

// The byte for a Unicode character, or nothing when the PC set lacks it.
// Control characters below 32 map to themselves.
std::optional<uint8_t> fromUnicode(char32_t c);

// Appends the UTF-8 form of a character.
void appendUtf8(std::string& out, char32_t c);

// Decodes UTF-8 text into PC bytes; characters the PC set lacks, and
// malformed sequences, are dropped.
std::string fromUtf8(std::string_view text);

}  // namespace korvel::cp437
