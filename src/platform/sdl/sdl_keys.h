// SDL key presses as the PC keyboard's codes.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

namespace korvel {

// What one key-down event gives the program, before text input: the bytes
// to queue (an extended key is 0 and its scan code) and, for keypad digits,
// the text character the same press will also deliver and that is to be
// dropped. Printable keys give nothing here; they come as text input.
struct SdlKeyResult {
  std::vector<uint8_t> codes;
  char swallowText = 0;
};

SdlKeyResult translateSdlKey(SDL_Scancode scancode, SDL_Keycode sym, uint16_t modifiers);

}  // namespace korvel
