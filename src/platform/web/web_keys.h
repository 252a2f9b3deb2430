// The browser's key events as the PC keyboard's codes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvel {

// The modifier keys held with a key event.
enum WebModifier : unsigned {
  kWebShift = 1,
  kWebCtrl = 2,
  kWebAlt = 4,
  kWebMeta = 8,
  // Not a key: a tap on the picture, its pixel as "x y" in place of the key.
  kWebTap = 256,
};

// What a character without a byte in the PC set types: the PC keyboard's
// Ctrl+Backspace, 127, which no screen takes and the form editor refuses
// with its tone.
inline constexpr uint8_t kKeyRefusedText = 127;

// What a keydown event with the given `key` value (the DOM's KeyboardEvent.key:
// "ArrowUp", "Enter", "a", "é"...) puts in the keyboard queue: an ordinary
// key as its byte, an extended key as 0 and its scan code, text as code page
// 437, a character the code page lacks as kKeyRefusedText. The page hands
// typed text (the phone's keyboard, an input method) here one character at
// a time too. Empty for a key the PC has no code for (a lone Shift, a
// browser shortcut with Meta).
std::string translateWebKey(std::string_view key, unsigned modifiers);

}  // namespace korvel
