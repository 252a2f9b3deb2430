#include "pages/page_buffer.h"

#include <string>

namespace korvel {

namespace {

constexpr char kVersionPlaceholder = '~';
constexpr char kFileNamePlaceholder = static_cast<char>(0xAD);
constexpr std::size_t kReadLineMax = 255;

// A header line of that key: "#" in column 1, the key in column 2; what
// follows is ignored and keys are compared byte for byte.
bool isHeaderOf(std::string_view line, uint8_t key) {
  return line.size() >= 2 && line[0] == '#' && static_cast<uint8_t>(line[1]) == key;
}

// The first placeholder becomes the text, every further one vanishes. The
// text is put in first and the line cut back to 255 characters, then the
// placeholders are taken out, so a text that falls off the end of a full line
// is lost as far as it does.
void replacePlaceholder(std::string& line, char placeholder, std::string_view text) {
  const std::size_t first = line.find(placeholder);
  if (first == std::string::npos) return;
  line.insert(first, text);
  if (line.size() > kReadLineMax) line.resize(kReadLineMax);
  std::erase(line, placeholder);
}

void buildNotFoundPage(PageBuffer& page) {
  page.title = "Menu Command";
  page.lines[1] = "";
  page.lines[2] = "Sorry - Text not found...";
  page.lines[3] = "";
  page.lineCount = 3;
  page.width = 26;
}

}  // namespace

const PageLine& PageBuffer::lineOrEmpty(int n) const {
  static const PageLine kEmpty;
  if (n < 1 || n > kPageLines) return kEmpty;
  return lines[static_cast<std::size_t>(n)];
}

void expandPlaceholders(std::string& line, std::string_view applicationFileName) {
  replacePlaceholder(line, kVersionPlaceholder, kVersionText);
  replacePlaceholder(line, kFileNamePlaceholder, applicationFileName);
}

void clearPage(PageBuffer& page) {
  for (int n = 1; n <= kPageLines; ++n) page.lines[static_cast<std::size_t>(n)] = "";
  page.lineCount = 1;
  page.width = 20;
}

void loadPageSection(PageBuffer& page, TextFile& dataFile, uint8_t key,
                     std::string_view applicationFileName) {
  clearPage(page);
  page.width = 0;
  page.lineCount = 0;

  dataFile.rewind();
  String255 line;
  do {
    line = dataFile.readLine();
  } while (!dataFile.eof() && !isHeaderOf(line, key));
  // A header that is the file's last line has nothing after it to show.
  if (dataFile.eof()) {
    buildNotFoundPage(page);
    return;
  }

  page.title = dataFile.readLine();
  line = dataFile.readLine();
  while (!dataFile.eof() && !beginsWithHash(line)) {
    // The buffer holds 150 lines; a longer section is cut there, and the
    // lines dropped do not count towards the width, so the window fits
    // what the page shows.
    if (page.lineCount >= kPageLines) break;
    std::string text = line.str();
    expandPlaceholders(text, applicationFileName);
    page.lineCount = static_cast<uint16_t>(page.lineCount + 1);
    page.lines[page.lineCount] = text;
    if (text.size() >= page.width) page.width = static_cast<uint8_t>(text.size());
    line = dataFile.readLine();
  }
}

}  // namespace korvel
