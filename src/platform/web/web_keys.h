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
};

// What a keydown event with the given `key` value (the DOM's KeyboardEvent.key:
// "ArrowUp", "Enter", "a", "é"...) puts in the keyboard queue: an ordinary
// key as its byte, an extended key as 0 and its scan code, text as code page
// 437. Empty for a key the PC has no code for (a lone Shift, a character
// outside the PC set, a browser shortcut with Meta).
std::string translateWebKey(std::string_view key, unsigned modifiers);

}  // namespace korvel
