// The keyboard's codes as hosts deliver them and the program reads them: ordinary keys as their
// byte, extended keys as 0 followed by the scan code.
#pragma once

#include <cstdint>

namespace korvel {

inline constexpr uint8_t kKeyExtended = 0;
inline constexpr uint8_t kKeyBackspace = 8;
inline constexpr uint8_t kKeyLineFeed = 10;
inline constexpr uint8_t kKeyEnter = 13;
inline constexpr uint8_t kKeyEscape = 27;
inline constexpr uint8_t kKeySpace = 32;

inline constexpr uint8_t kScanHome = 71;
inline constexpr uint8_t kScanUp = 72;
inline constexpr uint8_t kScanPageUp = 73;
inline constexpr uint8_t kScanLeft = 75;
inline constexpr uint8_t kScanRight = 77;
inline constexpr uint8_t kScanEnd = 79;
inline constexpr uint8_t kScanDown = 80;
inline constexpr uint8_t kScanPageDown = 81;
inline constexpr uint8_t kScanInsert = 82;
inline constexpr uint8_t kScanDelete = 83;
inline constexpr uint8_t kScanF1 = 59;  // F2 to F10 follow: 60 to 68

}  // namespace korvel
