// The browser's keydown values as the PC keyboard's codes (the web host's
// key table, built natively so it is tested with the others).
#include "platform/web/web_keys.h"

#include <gtest/gtest.h>

#include <string>

namespace korvel {
namespace {

std::string ext(uint8_t scan) {
  return std::string{'\0', static_cast<char>(scan)};
}

struct WebKeyCase {
  const char* name;
  std::string key;
  unsigned modifiers;
  std::string codes;
  friend void PrintTo(const WebKeyCase& c, std::ostream* os) { *os << c.name; }
};

class WebKeyTable : public testing::TestWithParam<WebKeyCase> {};

TEST_P(WebKeyTable, GivesThePcCode) {
  EXPECT_EQ(translateWebKey(GetParam().key, GetParam().modifiers), GetParam().codes) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Keys, WebKeyTable,
    testing::Values(
        // The named keys: extended codes 0 and the scan code, or their byte.
        WebKeyCase{"Up", "ArrowUp", 0, ext(72)}, WebKeyCase{"Down", "ArrowDown", 0, ext(80)},
        WebKeyCase{"Left", "ArrowLeft", 0, ext(75)}, WebKeyCase{"Right", "ArrowRight", 0, ext(77)},
        WebKeyCase{"Home", "Home", 0, ext(71)}, WebKeyCase{"End", "End", 0, ext(79)},
        WebKeyCase{"PgUp", "PageUp", 0, ext(73)}, WebKeyCase{"PgDn", "PageDown", 0, ext(81)},
        WebKeyCase{"Ins", "Insert", 0, ext(82)}, WebKeyCase{"Del", "Delete", 0, ext(83)},
        WebKeyCase{"F1", "F1", 0, ext(59)}, WebKeyCase{"F10", "F10", 0, ext(68)},
        WebKeyCase{"Enter", "Enter", 0, "\r"}, WebKeyCase{"Esc", "Escape", 0, "\x1b"},
        WebKeyCase{"Backspace", "Backspace", 0, "\b"}, WebKeyCase{"Tab", "Tab", 0, "\t"},
        WebKeyCase{"ShiftTab", "Tab", kWebShift, ext(15)},
        // Text: digits, letters, the space, code page 437 beyond ASCII.
        WebKeyCase{"Digit", "7", 0, "7"}, WebKeyCase{"Letter", "x", 0, "x"},
        WebKeyCase{"Capital", "Q", kWebShift, "Q"}, WebKeyCase{"Space", " ", 0, " "},
        WebKeyCase{"EAcute", "\xc3\xa9", 0, "\x82"}, WebKeyCase{"Pound", "\xc2\xa3", 0, "\x9c"},
        WebKeyCase{"AltGrText", "@", kWebCtrl | kWebAlt, "@"},
        // A character the PC set lacks, one of several code points (a thumb
        // with its skin tone), and an "e" with a combining accent that the
        // page did not compose: the key the editor refuses, 127, once each.
        WebKeyCase{"Euro", "\xe2\x82\xac", 0, "\x7f"}, WebKeyCase{"Cjk", "\xe5\xad\x97", 0, "\x7f"},
        WebKeyCase{"ThumbWithTone", "\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd", 0, "\x7f"},
        WebKeyCase{"Combining", "e\xcc\x81", 0, "\x7f"},
        // Ctrl with a letter: the control codes.
        WebKeyCase{"CtrlA", "a", kWebCtrl, "\x01"},
        WebKeyCase{"CtrlShiftZ", "Z", kWebCtrl | kWebShift, "\x1a"},
        // Nothing: lone modifiers, other named keys, control characters,
        // F11 and beyond, shortcuts with Meta or Ctrl.
        WebKeyCase{"Shift", "Shift", kWebShift, ""}, WebKeyCase{"CapsLock", "CapsLock", 0, ""},
        WebKeyCase{"Dead", "Dead", 0, ""}, WebKeyCase{"Unidentified", "Unidentified", 0, ""},
        WebKeyCase{"Newline", "\n", 0, ""}, WebKeyCase{"Delete", "\x7f", 0, ""},
        WebKeyCase{"F11", "F11", 0, ""}, WebKeyCase{"F0", "F0", 0, ""}, WebKeyCase{"Fx", "Fx", 0, ""},
        WebKeyCase{"MetaC", "c", kWebMeta, ""}, WebKeyCase{"CtrlDigit", "1", kWebCtrl, ""},
        WebKeyCase{"Empty", "", 0, ""}),
    [](const testing::TestParamInfo<WebKeyCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace korvel
