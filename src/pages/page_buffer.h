// The one page that the viewer shows, and its loader from the data file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/short_string.h"
#include "common/text_file.h"

namespace korvel {

inline constexpr int kPageLines = 150;
inline constexpr int kPageLineLength = 56;

using PageLine = ShortString<kPageLineLength>;

struct PageBuffer {
  String255 title;
  Array1<PageLine, kPageLines> lines;
  Array1<uint8_t, kPageLines> fieldStart;
  Array1<uint8_t, kPageLines> lineTag;
  uint8_t width = 0;
  uint16_t lineCount = 0;
  // Page line n, or an empty line for any n outside 1..150 (the viewer
  // shows the line after the last one).
  const PageLine& lineOrEmpty(int n) const;
};

inline constexpr const char* kVersionText = "1.02";
inline constexpr uint8_t kConfirmationKey = 0xAD;

void clearPage(PageBuffer& page);

// The placeholders of a body line: the first "~" becomes the version text
// and the first byte 0xAD the form file's name; every further one of each
// vanishes. A line grown past 255 characters is cut there.
void expandPlaceholders(std::string& line, std::string_view applicationFileName);

// Fills the page with the section of that key, or the not-found page.
void loadPageSection(PageBuffer& page, TextFile& dataFile, uint8_t key, std::string_view applicationFileName);

}  // namespace korvel
