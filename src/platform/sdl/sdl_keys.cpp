#include "platform/sdl/sdl_keys.h"

namespace korvel {
namespace {

constexpr uint8_t kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75, kRight = 77, kEnd = 79, kDown = 80,
                  kPgDn = 81, kIns = 82, kDel = 83, kF1 = 59;

SdlKeyResult extended(uint8_t scan, char swallow = 0) {
  return SdlKeyResult{{0, scan}, swallow};
}

}  // namespace

SdlKeyResult translateSdlKey(SDL_Scancode scancode, SDL_Keycode sym, uint16_t modifiers) {
  const bool numLock = (modifiers & KMOD_NUM) != 0;
  // The keypad's digits move the cursor whatever the NumLock state; with
  // NumLock on the same press also types the digit, which is dropped.
  auto pad = [&](uint8_t scan, char digit) { return extended(scan, numLock ? digit : 0); };
  switch (scancode) {
    case SDL_SCANCODE_KP_8:
      return pad(kUp, '8');
    case SDL_SCANCODE_KP_2:
      return pad(kDown, '2');
    case SDL_SCANCODE_KP_4:
      return pad(kLeft, '4');
    case SDL_SCANCODE_KP_6:
      return pad(kRight, '6');
    case SDL_SCANCODE_KP_9:
      return pad(kPgUp, '9');
    case SDL_SCANCODE_KP_3:
      return pad(kPgDn, '3');
    case SDL_SCANCODE_KP_7:
      return pad(kHome, '7');
    case SDL_SCANCODE_KP_1:
      return pad(kEnd, '1');
    case SDL_SCANCODE_KP_0:
      return numLock ? SdlKeyResult{} : extended(kIns);
    case SDL_SCANCODE_KP_PERIOD:
      return numLock ? SdlKeyResult{} : extended(kDel);
    case SDL_SCANCODE_KP_ENTER:
      return SdlKeyResult{{13}, 0};
    case SDL_SCANCODE_UP:
      return extended(kUp);
    case SDL_SCANCODE_DOWN:
      return extended(kDown);
    case SDL_SCANCODE_LEFT:
      return extended(kLeft);
    case SDL_SCANCODE_RIGHT:
      return extended(kRight);
    case SDL_SCANCODE_HOME:
      return extended(kHome);
    case SDL_SCANCODE_END:
      return extended(kEnd);
    case SDL_SCANCODE_PAGEUP:
      return extended(kPgUp);
    case SDL_SCANCODE_PAGEDOWN:
      return extended(kPgDn);
    case SDL_SCANCODE_INSERT:
      return extended(kIns);
    case SDL_SCANCODE_DELETE:
      return extended(kDel);
    case SDL_SCANCODE_ESCAPE:
      return SdlKeyResult{{27}, 0};
    case SDL_SCANCODE_RETURN:
      return SdlKeyResult{{13}, 0};
    case SDL_SCANCODE_BACKSPACE:
      return SdlKeyResult{{8}, 0};
    case SDL_SCANCODE_TAB:
      // Shift+Tab is the PC's extended back-tab.
      return (modifiers & KMOD_SHIFT) ? extended(15) : SdlKeyResult{{9}, 0};
    default:
      break;
  }
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10) {
    return extended(static_cast<uint8_t>(kF1 + (scancode - SDL_SCANCODE_F1)));
  }
  // Ctrl with a letter gives the control codes 1..26, as on the PC; text
  // input leaves these out.
  if ((modifiers & KMOD_CTRL) && !(modifiers & KMOD_ALT) && sym >= SDLK_a && sym <= SDLK_z) {
    return SdlKeyResult{{static_cast<uint8_t>(sym - SDLK_a + 1)}, 0};
  }
  return {};
}

}  // namespace korvel
