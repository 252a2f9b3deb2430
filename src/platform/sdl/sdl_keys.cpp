/*
 * Turns one SDL key press into the byte codes the program reads. Keys with a fixed meaning are
 * matched by scancode, so the keyboard layout does not matter for them; letters held with Ctrl are
 * matched by keycode, which follows the layout. The host's key-down handler queues the codes and
 * keeps the swallow character for the text event that follows. No state is held between calls.
 */
#include "platform/sdl/sdl_keys.h"

#include "platform/keys.h"

namespace korvel {
namespace {

// The 0 must come first, since it marks the next byte as a scan code and not a character.
SdlKeyResult extended(uint8_t scan, char swallow = 0) {
  return SdlKeyResult{{0, scan}, swallow};
}

}  // namespace

SdlKeyResult translateSdlKey(SDL_Scancode scancode, SDL_Keycode sym, uint16_t modifiers) {
  const bool numLock = (modifiers & KMOD_NUM) != 0;
  // The keypad's digits move the cursor whatever the NumLock state; with
  // NumLock on the same press also types the digit, which is dropped.
  auto pad = [&](uint8_t scan, char digit) { return extended(scan, numLock ? digit : 0); };
  // These cases return before Ctrl or Alt is looked at, so Ctrl+Left gives the same codes as Left.
  switch (scancode) {
    case SDL_SCANCODE_KP_8:
      return pad(kScanUp, '8');
    case SDL_SCANCODE_KP_2:
      return pad(kScanDown, '2');
    case SDL_SCANCODE_KP_4:
      return pad(kScanLeft, '4');
    case SDL_SCANCODE_KP_6:
      return pad(kScanRight, '6');
    case SDL_SCANCODE_KP_9:
      return pad(kScanPageUp, '9');
    case SDL_SCANCODE_KP_3:
      return pad(kScanPageDown, '3');
    case SDL_SCANCODE_KP_7:
      return pad(kScanHome, '7');
    case SDL_SCANCODE_KP_1:
      return pad(kScanEnd, '1');
    case SDL_SCANCODE_KP_0:
      // Unlike the digits above, with NumLock on this queues and swallows nothing, so the 0
      // arrives as text input.
      return numLock ? SdlKeyResult{} : extended(kScanInsert);
    case SDL_SCANCODE_KP_PERIOD:
      return numLock ? SdlKeyResult{} : extended(kScanDelete);
    case SDL_SCANCODE_KP_ENTER:
      return SdlKeyResult{{13}, 0};
    case SDL_SCANCODE_UP:
      return extended(kScanUp);
    case SDL_SCANCODE_DOWN:
      return extended(kScanDown);
    case SDL_SCANCODE_LEFT:
      return extended(kScanLeft);
    case SDL_SCANCODE_RIGHT:
      return extended(kScanRight);
    case SDL_SCANCODE_HOME:
      return extended(kScanHome);
    case SDL_SCANCODE_END:
      return extended(kScanEnd);
    case SDL_SCANCODE_PAGEUP:
      return extended(kScanPageUp);
    case SDL_SCANCODE_PAGEDOWN:
      return extended(kScanPageDown);
    case SDL_SCANCODE_INSERT:
      return extended(kScanInsert);
    case SDL_SCANCODE_DELETE:
      return extended(kScanDelete);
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
    // Relies on SDL numbering F1 to F10 without gaps: F3 gives 0, then kScanF1 + 2.
    return extended(static_cast<uint8_t>(kScanF1 + (scancode - SDL_SCANCODE_F1)));
  }
  // Ctrl with a letter gives the control codes 1..26, as on the PC; text
  // input leaves these out.
  if ((modifiers & KMOD_CTRL) && !(modifiers & KMOD_ALT) && sym >= SDLK_a && sym <= SDLK_z) {
    // Ctrl+C gives 99 - 97 + 1 = 3.
    return SdlKeyResult{{static_cast<uint8_t>(sym - SDLK_a + 1)}, 0};
  }
  return {};
}

}  // namespace korvel
