#include "platform/web/web_keys.h"

#include <vector>

#include "platform/cp437.h"
#include "platform/keys.h"
#include "platform/utf8.h"

namespace korvel {
namespace {

struct NamedWebKey {
  std::string_view name;
  bool extended;
  uint8_t code;
};

constexpr NamedWebKey kNamedKeys[] = {
    {"Escape", false, kKeyEscape},       {"Enter", false, kKeyEnter},
    {"Backspace", false, kKeyBackspace}, {"Tab", false, 9},
    {"Home", true, kScanHome},           {"ArrowUp", true, kScanUp},
    {"PageUp", true, kScanPageUp},       {"ArrowLeft", true, kScanLeft},
    {"ArrowRight", true, kScanRight},    {"End", true, kScanEnd},
    {"ArrowDown", true, kScanDown},      {"PageDown", true, kScanPageDown},
    {"Insert", true, kScanInsert},       {"Delete", true, kScanDelete},
};

std::string extended(uint8_t scan) {
  return std::string{static_cast<char>(kKeyExtended), static_cast<char>(scan)};
}

}  // namespace

std::string translateWebKey(std::string_view key, unsigned modifiers) {
  if (modifiers & kWebMeta) return {};
  for (const NamedWebKey& named : kNamedKeys) {
    if (key != named.name) continue;
    // Shift+Tab is the PC's extended back-tab.
    if (named.code == 9 && (modifiers & kWebShift)) return extended(15);
    return named.extended ? extended(named.code) : std::string(1, static_cast<char>(named.code));
  }
  // F1 to F10.
  if (key.size() >= 2 && key.size() <= 3 && key[0] == 'F') {
    int n = 0;
    for (char c : key.substr(1)) {
      if (c < '0' || c > '9') return {};
      n = n * 10 + (c - '0');
    }
    if (n >= 1 && n <= 10) return extended(static_cast<uint8_t>(kScanF1 + n - 1));
    return {};
  }
  // Ctrl with a letter gives the control codes 1..26, as on the PC.
  if ((modifiers & kWebCtrl) && !(modifiers & kWebAlt)) {
    if (key.size() == 1 && ((key[0] >= 'a' && key[0] <= 'z') || (key[0] >= 'A' && key[0] <= 'Z')))
      return std::string(1, static_cast<char>((key[0] | 0x20) - 'a' + 1));
    return {};
  }
  // Text: one character, as the phone's keyboard or an input method gives
  // it too. A character of the PC set is its byte; one the set lacks (or a
  // character of several code points, an emoji with its skin tone) is a key
  // the PC keyboard has but the editor refuses, so it sounds the refusal and
  // the cursor moves on, as for any refused key. Named keys of more than one
  // ASCII letter ("Shift", "CapsLock", "Dead") type nothing.
  std::vector<char32_t> characters;
  Utf8Decoder decoder;
  bool ascii = true;
  for (char b : key) {
    ascii = ascii && static_cast<uint8_t>(b) < 0x80;
    if (char32_t c = 0; decoder.feed(static_cast<uint8_t>(b), c)) characters.push_back(c);
  }
  if (characters.empty() || (ascii && characters.size() > 1)) return {};
  if (characters.size() == 1) {
    if (characters[0] < 32 || characters[0] == 127) return {};
    if (auto pc = cp437::fromUnicode(characters[0]); pc && *pc >= 32)
      return std::string(1, static_cast<char>(*pc));
  }
  return std::string(1, static_cast<char>(kKeyRefusedText));
}

}  // namespace korvel
