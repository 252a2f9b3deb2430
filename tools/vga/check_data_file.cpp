// KORVEL.DAT: the nodelist's line, the menu, the pages, the form's template
// and the confirmation page, as the menu reader, the page loader and the
// form's template copy read them.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "common/text_file.h"
#include "forms/application_form.h"
#include "pages/page_buffer.h"
#include "platform/cp437.h"
#include "platform/utf8.h"
#include "vga/check_parts.h"

namespace korvel::vga::check {

namespace {

constexpr const char* kDataFileName = "KORVEL.DAT";
// The limits of the program's screens. The messages below spell these numbers out in their own
// text ("its first 58", "at most 55 columns"), so a limit changed here must be changed there too.
constexpr std::size_t kMaxItems = 15;
constexpr std::size_t kMenuHeadingShown = 58;
constexpr std::size_t kMenuItemShown = 48;
constexpr std::size_t kTitleShown = 40;
constexpr std::size_t kWindowColumns = 55;
constexpr uint8_t kFormKey = '!';
constexpr const char* kNotFoundText = "\"Sorry - Text not found...\"";

bool beginsWithHash(std::string_view line) {
  return !line.empty() && line[0] == '#';
}

// A section's header as the operator writes it.
std::string quotedHeader(uint8_t key) {
  if (key > 32 && key < 127) return std::string("\"#") + static_cast<char>(key) + "\"";
  return "\"#\" and byte " + hexByte(key);
}

std::string quotedKey(uint8_t key) {
  if (key > 32 && key < 127) return std::string("\"") + static_cast<char>(key) + "\"";
  return "byte " + hexByte(key);
}

// Code page 437's shades, box lines and blocks, 0xB0 to 0xDF. Two of them
// can make a valid UTF-8 sequence ("\xC4\xBF", a line and a corner, reads
// as U+013F), so a sequence of such bytes alone says nothing of the file.
bool boxDrawing(uint8_t b) {
  return b >= 0xB0 && b <= 0xDF;
}

// A UTF-8 sequence of a line, and the character it gives.
struct Utf8Sample {
  std::string_view bytes;
  char32_t character = 0;
};

// The first sequence beyond box drawing's reach of a line that is valid
// UTF-8 throughout; nothing when some byte above 127 is no part of a
// sequence, or when every sequence is made of box-drawing bytes.
std::optional<Utf8Sample> utf8Reading(std::string_view text) {
  Utf8Decoder decoder;
  std::optional<Utf8Sample> first;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<uint8_t>(text[i]);
    const bool continuation = (b & 0xC0) == 0x80;
    if (decoder.midSequence() != continuation) return std::nullopt;  // cut short, or a stray byte
    if (!continuation) start = i;
    char32_t c = 0;
    if (decoder.feed(b, c)) {
      const std::string_view sequence = text.substr(start, i + 1 - start);
      // A plain ASCII byte also completes a sequence, so b >= 0x80 keeps it from becoming the
      // sample. The bytes 0xC3 0xA4 read as U+00E4 and are taken, because 0xA4 lies outside box
      // drawing; 0xC3 0xBC lies wholly inside and is passed over. The scan goes on after a find,
      // since one bad byte later on still turns the whole line down.
      if (b >= 0x80 && !first && !std::all_of(sequence.begin(), sequence.end(), [](char x) {
            return boxDrawing(static_cast<uint8_t>(x));
          }))
        first = Utf8Sample{sequence, c};
    } else if (!decoder.midSequence()) {
      return std::nullopt;  // a byte that starts no sequence, or one of a value UTF-8 does not have
    }
  }
  if (decoder.midSequence()) return std::nullopt;
  return first;
}

std::string unicodeName(char32_t c) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "U+%04X", static_cast<unsigned>(c));
  return buffer;
}

// A text the program shows, at its line of the data file.
struct Shown {
  int line;
  // Cut to what fits the screen, with a page's placeholders already filled in.
  std::string text;
};

// Holds what the stages of run() hand to each other. Its arguments are kept as references, so the
// folder, the report and the facts must live as long as the object, and data_ is also written:
// menu() and sections() note there whether the form has an item and a template.
class DataFileCheck {
 public:
  DataFileCheck(const std::filesystem::path& folder, Report& report, const ResourceFacts& resource,
                DataFacts& data)
      : folder_(folder), report_(report), resource_(resource), data_(data), lines_(data.lines) {}

  void run();

 private:
  std::string_view read(int n) const { return lines_.read(n); }
  bool hashLine(int n) const { return beginsWithHash(read(n)); }
  int last() const { return lines_.count(); }
  void warning(int line, std::string text) { report_.warning(data_.name, line, std::move(text)); }
  void error(int line, std::string text) { report_.error(data_.name, line, std::move(text)); }

  void wholeFile();
  void nodelistLine();
  void heading();
  void menu();
  void sections();
  void page(uint8_t key, int header, bool confirmation);
  void formTemplate(int header);
  void shownBytes();

  const std::filesystem::path& folder_;
  Report& report_;
  const ResourceFacts& resource_;
  DataFacts& data_;
  const TextLines& lines_;

  struct Item {
    int line;
    uint8_t key;
  };
  // The items the menu shows, 15 at most, in file order; items with the same key are all kept.
  std::vector<Item> items_;
  int menuEnd_ = 0;  // the line beginning with "#" that ends the menu
  // Empty when the preparation of the form fails; the pages are then expanded without a name.
  std::string formName_;
  // Filled in the order of the checks, not of the lines, so shownBytes() sorts it first.
  std::vector<Shown> shown_;
};

// The order matters: page() needs the form's name, sections() needs the items and the end of the
// menu, and shownBytes() needs the texts that the others collect. Without an end of the menu no
// section is looked at.
void DataFileCheck::run() {
  // The name the program gives the form file, for the pages' 0xAD: the
  // form preparation run as the program runs it.
  {
    FolderPlatform platform(folder_);
    TextFile dataFile(platform);
    auto page = std::make_unique<PageBuffer>();
    FormState form;
    try {
      dataFile.openRead(kDataFileName);
      prepareApplicationForm(platform, form, *page, dataFile);
      formName_ = form.applicationFileName.str();
    } catch (const RunError&) {
      formName_.clear();
    }
  }
  wholeFile();
  nodelistLine();
  heading();
  menu();
  if (menuEnd_ != 0) sections();
  shownBytes();
}

void DataFileCheck::wholeFile() {
  for (int n = 1; n <= last(); ++n) {
    const std::size_t length = lines_.whole(n).size();
    if (length > 255)
      warning(n, "line of " + std::to_string(length) + " characters; the program reads its first 255");
  }
  if (const std::size_t after = lines_.bytesAfterCtrlZ(data_.bytes); after > 0)
    warning(std::max(last(), 1),
            "a Ctrl-Z ends the file here; the " + std::to_string(after) + " bytes after it are never read");
  for (int n = 1; n <= last(); ++n) {
    if (const std::optional<Utf8Sample> sample = utf8Reading(lines_.whole(n))) {
      // Shows one sequence both ways: 0xC3 0xA4 is U+00E4 as UTF-8, but U+251C and U+00F1 as two
      // characters of code page 437.
      std::string bytes, asRead;
      for (const char b : sample->bytes) {
        bytes += (bytes.empty() ? "" : " ") + hexByte(static_cast<uint8_t>(b));
        asRead += (asRead.empty() ? "" : " ") + unicodeName(cp437::toUnicode(static_cast<uint8_t>(b)));
      }
      warning(n, "the text looks like UTF-8 (the bytes " + bytes + " read as UTF-8 are " +
                     unicodeName(sample->character) +
                     "); the program shows each byte as a character of code page 437, here " + asRead +
                     " (iconv -f UTF-8 -t CP437 converts the file)");
      break;
    }
  }
}

void DataFileCheck::nodelistLine() {
  if (read(1).empty())
    error(1,
          "no nodelist path on line 1; the board list shows \"ERROR!  Nodelist  not found...\" and opening "
          "the map stops the program with run-time error 2");
}

void DataFileCheck::heading() {
  const std::string_view text = read(2);
  // Headings of 59 characters or more are cut in both places; 57 or 58 fit the menu and are cut in
  // the board list only.
  if (text.size() > kMenuHeadingShown)
    warning(2, "heading of " + std::to_string(text.size()) +
                   " characters; the menu shows its first 58 and the board list its first 56");
  else if (text.size() > std::size_t{kPageLineLength})
    warning(2,
            "heading of " + std::to_string(text.size()) + " characters; the board list shows its first 56");
  shown_.push_back({2, std::string(text.substr(0, std::min(text.size(), kMenuHeadingShown)))});
}

void DataFileCheck::menu() {
  std::vector<int> unshown;
  for (int n = 3;; ++n) {
    const std::string_view line = read(n);
    // Tested before the check for the last line, so a "#" line that is also the file's last still
    // ends the menu.
    if (beginsWithHash(line)) {
      menuEnd_ = n;
      break;
    }
    // The file's last line is never an item.
    if (n >= last()) break;
    if (line.empty()) {
      warning(n, "empty menu line; the menu passes over it");
      continue;
    }
    // Items past the fifteenth are only counted: they take no part in the comparison of keys, and
    // sections() does not look for their pages.
    if (items_.size() == kMaxItems) {
      unshown.push_back(n);
      continue;
    }
    const auto key = static_cast<uint8_t>(line[0]);
    // Looks only at earlier items, as this one is added afterwards. The item stays in the list,
    // and one warning names the first line with the same key.
    for (const Item& item : items_) {
      if (item.key == key) {
        warning(n, "the key " + quotedKey(key) + " is also the key of the item on line " +
                       std::to_string(item.line) +
                       "; both open the same, and back in the menu the bar stands on the first");
        break;
      }
    }
    items_.push_back({n, key});
    if (line.size() > kMenuItemShown)
      warning(n, "menu line of " + std::to_string(line.size()) + " characters; the menu shows its first 48");
    else if (line.size() < 3)
      warning(n, "a menu item without a label; the menu shows an empty line that opens " + quotedKey(key));
    // The label starts at the third character, after the key and the one that follows it, and both
    // count towards the limit: a line of 60 characters is cut to 48, which leaves a label of 46.
    const std::string_view label = line.substr(0, std::min(line.size(), kMenuItemShown));
    if (label.size() > 2) shown_.push_back({n, std::string(label.substr(2))});
    // Errors about the form are put on the first item that opens it.
    if (key == kFormKey && !data_.formItem) {
      data_.formItem = true;
      data_.formItemLine = n;
    }
  }
  if (menuEnd_ == 0) {
    error(
        3,
        "no line beginning with \"#\" ends the menu; the menu takes the lines to the end of the file as its "
        "items and no page can be found");
    return;
  }
  if (items_.empty())
    error(menuEnd_,
          "the menu has no items: this line beginning with \"#\" follows its heading; the menu shows the "
          "heading "
          "alone, and only Esc and Q work");
  // Counts shown and unshown items but no empty lines: 15 items and 2 more are reported as 17, at
  // the line of the sixteenth.
  if (!unshown.empty())
    error(unshown.front(),
          "the menu has " + std::to_string(items_.size() + unshown.size()) +
              " items; it shows the first 15, and the items from this line on cannot be chosen");
  const std::string_view lastLine = read(last());
  if (last() > menuEnd_ && !lastLine.empty() && !beginsWithHash(lastLine))
    warning(last(), "the file's last line is never read; end the file with a line that begins with \"#\"");
}

void DataFileCheck::sections() {
  // The program looks a key up from line 1 on: the first header wins.
  std::map<uint8_t, int> first;
  std::vector<int> later;
  for (int n = 1; n <= last(); ++n) {
    const std::string_view line = read(n);
    if (line.size() < 2 || line[0] != '#') continue;
    const auto key = static_cast<uint8_t>(line[1]);
    // emplace leaves the earlier entry alone when the key is known already, so the first header
    // stands and this line is a repeat.
    if (first.emplace(key, n).second) continue;
    later.push_back(n);
  }
  // Gives 0 for a key without a header, which no real line has, since lines count from 1.
  const auto headerOf = [&](uint8_t key) {
    const auto it = first.find(key);
    return it == first.end() ? 0 : it->second;
  };

  std::set<uint8_t> used;
  for (const Item& item : items_) {
    // These keys open no page: Q quits, @ and & open the board list and the map, and the form's
    // key is dealt with below. Q, @ and & stay out of used, so a section with such a key is
    // reported.
    if (item.key == 'Q' || item.key == '@' || item.key == '&' || item.key == kFormKey) continue;
    if (!used.insert(item.key).second) continue;
    const int header = headerOf(item.key);
    if (header == 0) {
      error(item.line,
            "no section " + quotedHeader(item.key) + " for this item; choosing it shows " + kNotFoundText);
    } else if (header == last()) {
      error(item.line, "the header of its section, on line " + std::to_string(header) +
                           ", is the file's last line, which is never read; choosing it shows " +
                           kNotFoundText);
    } else {
      page(item.key, header, false);
    }
  }
  // Both keys go into used even when their header is the file's last line, so the loop below does
  // not report the same section a second time.
  if (data_.formItem) {
    used.insert(kFormKey);
    // A menu item of key 0xAD has had its page looked at already.
    const bool confirmationSeen = !used.insert(kConfirmationKey).second;
    const int header = headerOf(kFormKey);
    if (header == 0 || header == last()) {
      error(data_.formItemLine,
            std::string(header == 0
                            ? "no section \"#!\" holds the form's template"
                            : "the template's header \"#!\" is the file's last line, which is never read") +
                "; without a form file in the folder the form shows \"ERROR!  Creation error of the "
                "application file...\" and nothing is saved");
    } else {
      data_.formTemplate = true;
      formTemplate(header);
    }
    const int confirmation = headerOf(kConfirmationKey);
    if (confirmation == 0 || confirmation == last()) {
      error(data_.formItemLine,
            std::string(confirmation == 0 ? "no confirmation page (the section of byte 0xAD)"
                                          : "the confirmation page's header is the file's last line") +
                "; after saving the form the member sees " + kNotFoundText +
                " (the form is saved all the same)");
    } else if (!confirmationSeen) {
      page(kConfirmationKey, confirmation, true);
    }
  }

  // Sections nobody opens, and text in no section.
  for (const auto& [key, header] : first) {
    // A line beginning with "##" is stored under the key "#", but it ends a section and starts
    // none.
    if (used.count(key) || key == '#') continue;
    if (header < menuEnd_) continue;  // a header among the menu's own lines is the menu's to report
    std::string why;
    if (key == kFormKey)
      why = "the form's template is never used: no menu item has the key \"!\"";
    else if (key == kConfirmationKey)
      why = "the confirmation page is never shown: no menu item opens the form (key \"!\")";
    else if (key == 'Q')
      why = "never shown: the menu key \"Q\" quits";
    else if (key == '@')
      why = "never shown: the menu key \"@\" opens the board list";
    else if (key == '&')
      why = "never shown: the menu key \"&\" opens the map";
    else
      why = "no menu item has the key " + quotedKey(key) + "; this page is never shown";
    warning(header, why);
  }
  for (const int n : later) {
    const auto key = static_cast<uint8_t>(read(n)[1]);
    if (key == '#') continue;
    warning(n, "a second section for the key " + quotedKey(key) + "; the program uses the first, on line " +
                   std::to_string(headerOf(key)) + ", and never shows this one");
  }
  // After an end line ("#" alone or "##..."), lines up to the next header
  // belong to no section.
  bool inEnd = false;
  // Starts at the end of the menu, so that line itself decides whether text after it belongs to a
  // section, and stops before the last line, which menu() has reported on.
  for (int n = menuEnd_; n < last(); ++n) {
    const std::string_view line = read(n);
    if (beginsWithHash(line)) {
      inEnd = line.size() < 2 || line[1] == '#';
      continue;
    }
    if (inEnd && !line.empty()) {
      warning(n, "text after an end line, in no section; it is never shown");
      inEnd = false;  // once for each run of such lines
    }
  }
}

// The header is followed by the title and then by the text, up to the next "#" line or to the line
// before the file's last. The callers make sure that the header is not the last line, so a line
// follows it.
void DataFileCheck::page(uint8_t key, int header, bool confirmation) {
  const std::string_view title = read(header + 1);
  if (title.size() > kTitleShown)
    warning(header + 1, "title of " + std::to_string(title.size()) +
                            " characters; the window's title shows its first 40");
  shown_.push_back({header + 1, std::string(title.substr(0, std::min(title.size(), kTitleShown)))});

  int count = 0;
  for (int n = header + 2; n < last() && !hashLine(n); ++n) {
    if (++count > kPageLines) {
      warning(n,
              "the section has more than 150 lines; the page holds 150, and none from this line on is shown");
      break;
    }
    const std::string_view line = read(n);
    const auto tildes = std::count(line.begin(), line.end(), '~');
    const auto names = std::count(line.begin(), line.end(), static_cast<char>(kConfirmationKey));
    if (tildes > 1)
      warning(n, std::to_string(tildes) + " \"~\" on this line; the first becomes " + kVersionText +
                     " and the others vanish");
    if (names > 0 && !confirmation)
      warning(n, std::string(
                     "byte 0xAD shows the form file's name only once the member has opened the form in this "
                     "run; until then it vanishes") +
                     (names > 1 ? ", and the bytes 0xAD after the first always vanish" : ""));
    else if (names > 1)
      warning(n,
              std::to_string(names) +
                  " bytes 0xAD on this line; the first becomes the form file's name and the others vanish");
    // The length is judged after the expansion, because the version or the form file's name can
    // push a line past the limit. Since the limits are 56 and 55, the second branch is reached
    // with exactly 56 characters.
    std::string text(line);
    expandPlaceholders(text, formName_);
    const std::string with = names > 0 ? " with the form file's name" : tildes > 0 ? " with the version" : "";
    if (text.size() > std::size_t{kPageLineLength})
      warning(n, "line of " + std::to_string(text.size()) + " characters" + with +
                     "; the page shows its first 56 and cuts the rest");
    else if (text.size() > kWindowColumns)
      warning(
          n,
          "line of 56 characters" + with +
              "; the window is at most 55 columns wide, so its last character lands in the window's margin");
    shown_.push_back({n, text.substr(0, std::min<std::size_t>(text.size(), kPageLineLength))});
  }

  // The page as the program's loader builds it.
  FolderPlatform platform(folder_);
  TextFile dataFile(platform);
  auto loaded = std::make_unique<PageBuffer>();
  try {
    dataFile.openRead(kDataFileName);
    loadPageSection(*loaded, dataFile, key, formName_);
  } catch (const RunError&) {
    return;
  }
  if (loaded->width == 0)
    warning(header, sectionName(key) + " has no text; its page opens as a window of one column");
}

void DataFileCheck::formTemplate(int header) {
  // The template as the program copies it to KORVEL.APP, and the form the
  // program then loads from that copy (kept in memory).
  FolderPlatform platform(folder_);
  TextFile dataFile(platform);
  auto page = std::make_unique<PageBuffer>();
  FormState form;
  form.fileName = kNewFormFileName;
  // Both calls need the same platform, since the form is loaded from the copy that the extraction
  // has just made there.
  try {
    dataFile.openRead(kDataFileName);
    extractFormTemplate(platform, dataFile);
    loadApplicationForm(platform, form, *page);
  } catch (const RunError& e) {
    error(header,
          "the template cannot be copied; the program stops with run-time error " + std::to_string(e.code));
    return;
  }
  checkFormPage(report_, data_.name, header + 2, lines_, *page, form.linesBeyondPage, true, header);
  for (int n = 1; n <= std::min<int>(page->lineCount, kPageLines); ++n)
    shown_.push_back({header + 1 + n, page->lines[static_cast<std::size_t>(n)].str()});
}

void DataFileCheck::shownBytes() {
  // Puts the texts in line order, so that the first use found of a missing code is its lowest line
  // and lastControlLine has to remember one line only.
  std::sort(shown_.begin(), shown_.end(), [](const Shown& a, const Shown& b) { return a.line < b.line; });
  struct Use {
    // 0 means not met yet; more counts further lines, not further bytes.
    int first = 0;
    int more = 0;
  };
  std::map<uint8_t, Use> missing;
  int lastControlLine = 0;
  for (const Shown& s : shown_) {
    std::set<uint8_t> seenHere;
    for (const char c : s.text) {
      const auto b = static_cast<uint8_t>(c);
      if (b < 32 && s.line != lastControlLine) {
        lastControlLine = s.line;
        warning(s.line, b == 9 ? "a tab (byte 0x09) is drawn as the font's glyph of code 0x09, not as blanks"
                               : "control byte " + hexByte(b) + " is drawn as the font's glyph of that code");
      }
      if (resource_.fontKnown && !resource_.glyph[b] && seenHere.insert(b).second) {
        Use& use = missing[b];
        if (use.first == 0)
          use.first = s.line;
        else
          ++use.more;
      }
    }
  }
  for (const auto& [code, use] : missing) {
    std::string text =
        "code " + hexByte(code) + " has no glyph in KORVEL.VGA; it shows as nothing and takes no room";
    if (use.more > 0) text += " (" + std::to_string(use.more) + " more lines use it)";
    warning(use.first, text);
  }
}

}  // namespace

// The name is set before anything can fail, because the findings and the sorting in checkFolder
// use it even when the file is not there. On failure the lines stay as they were, and false tells
// the caller to leave out the checks that need them.
bool readDataFile(FolderPlatform& platform, Report& report, DataFacts& data) {
  data.name = folderName(platform, kDataFileName);
  std::string found;
  if (!platform.findFirst(kDataFileName, attr::kArchive, found)) {
    const bool entry = platform.findFirst(kDataFileName, attr::kAnyFile, found);
    report.error(data.name, 0,
                 entry ? "not an ordinary file; the program stops after its intro with a run-time error"
                       : "the file is not there; the program stops after its intro with run-time error 2");
    return false;
  }
  std::vector<uint8_t> bytes;
  if (const int result = platform.readWhole(kDataFileName, bytes); result != ioerr::kOk) {
    report.error(
        data.name, 0,
        "cannot be read; the program stops after its intro with run-time error " + std::to_string(result));
    return false;
  }
  data.bytes.assign(bytes.begin(), bytes.end());
  data.lines = splitLines(data.bytes);
  data.read = true;
  return true;
}

void checkDataFile(const std::filesystem::path& folder, Report& report, const ResourceFacts& resource,
                   DataFacts& data) {
  DataFileCheck(folder, report, resource, data).run();
}

}  // namespace korvel::vga::check
