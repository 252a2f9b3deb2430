// The layout of the resource file KORVEL.VGA: three sections at fixed byte
// positions. This header is the one place that knows them; the program and
// the korvel-vga tool both read it from here.
#pragma once

#include <cstdint>

namespace korvel::resource {

inline constexpr const char* kFileName = "KORVEL.VGA";
inline constexpr uint32_t kBackgroundOffset = 7;  // bytes 0..6 are never read
inline constexpr uint32_t kBackgroundBytes = 64000;
inline constexpr uint32_t kMapOffset = 64007;  // width, height (LE 16-bit), values
inline constexpr uint32_t kMapHeaderBytes = 4;
inline constexpr uint32_t kFontOffset = 100391;                         // 0x18827, to the end of the file
inline constexpr uint32_t kMapSectionLimit = kFontOffset - kMapOffset;  // 36384
inline constexpr uint32_t kFontHeaderBytes = 7;

}  // namespace korvel::resource
