// The parts of `check`, one for each kind of file the program reads, and
// what they tell each other.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "vga/check.h"
#include "vga/folder_platform.h"
#include "vga/text_lines.h"

namespace korvel {
struct PageBuffer;
}

namespace korvel::vga::check {

class Report {
 public:
  void add(const std::string& file, int line, Severity severity, std::string text) {
    findings.push_back(Finding{file, line, severity, std::move(text)});
  }
  void error(const std::string& file, int line, std::string text) {
    add(file, line, Severity::Error, std::move(text));
  }
  void warning(const std::string& file, int line, std::string text) {
    add(file, line, Severity::Warning, std::move(text));
  }
  void note(const std::string& file, int line, std::string text) {
    add(file, line, Severity::Note, std::move(text));
  }
  std::vector<Finding> findings;
};

// The font and the map as the program loads them from KORVEL.VGA.
struct ResourceFacts {
  bool fontKnown = false;         // the font loaded (the program gets past its start)
  std::array<bool, 256> glyph{};  // the code has a glyph
  bool mapKnown = false;          // the node map reads and draws its section
  uint16_t mapWidth = 0;
  uint16_t mapHeight = 0;
};

// What the data file gives the other parts.
struct DataFacts {
  bool read = false;
  std::string name;  // as the folder holds it
  std::string bytes;
  TextLines lines;
  bool formItem = false;  // a menu item opens the form
  int formItemLine = 0;
  bool formTemplate = false;  // a "#!" section the program can copy
};

// The name of an entry the program opens by `name`, as the folder spells
// it; `name` itself when there is none.
std::string folderName(FolderPlatform& platform, std::string_view name);

// "the section \"#A\"" or "the section of byte 0xAD".
std::string sectionName(uint8_t key);
std::string hexByte(uint8_t value);

void checkResourceFile(FolderPlatform& platform, Report& report, ResourceFacts& facts);
// Reads KORVEL.DAT; false when it cannot be read at all.
bool readDataFile(FolderPlatform& platform, Report& report, DataFacts& data);
// The menu, the pages, the form's template and the confirmation page.
void checkDataFile(const std::filesystem::path& folder, Report& report, const ResourceFacts& resource,
                   DataFacts& data);
void checkNodelist(FolderPlatform& platform, Report& report, const DataFacts& data,
                   const ResourceFacts& resource);
// Each *.APP of the folder, and which form the program opens.
void checkFormFiles(const std::filesystem::path& folder, Report& report, const DataFacts& data);

// The form lines of a loaded form page, numbered in their file from
// firstLine (the file line of form line 1); what concerns the whole form is
// reported at wholeLine.
void checkFormPage(Report& report, const std::string& file, int firstLine, const TextLines& lines,
                   const PageBuffer& page, bool linesBeyondPage, bool isTemplate, int wholeLine);

}  // namespace korvel::vga::check
