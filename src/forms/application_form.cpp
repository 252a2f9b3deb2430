#include "forms/application_form.h"

#include <algorithm>

#include "common/convert.h"

namespace korvel {

namespace {

// A form line: columns 1-2 the field number, column 3 the tag, the rest the
// page line.
constexpr std::size_t kTextColumn = 4;
// Form lines are read up to 255 characters, so the width fits its byte.
constexpr int kWidthMargin = 4;

bool isTemplateHeader(std::string_view line) {
  return line.size() >= 2 && line[0] == '#' && line[1] == '!';
}

void fillErrorPage(PageBuffer& page) {
  page.title = kFormTitle;
  page.lines[1] = "";
  page.lines[2] = kFormErrorText;
  page.lines[3] = "";
  page.width = static_cast<uint8_t>(page.lines[2].length());
  page.lineCount = 3;
}

// Another run is editing the form: nothing is loaded, nothing will be saved.
void fillInUsePage(PageBuffer& page) {
  page.title = kFormTitle;
  page.lines[1] = "";
  page.lines[2] = kFormInUseText;
  page.lines[3] = kFormInUseHint;
  page.lines[4] = "";
  page.width = static_cast<uint8_t>(std::max(page.lines[2].length(), page.lines[3].length()));
  page.lineCount = 4;
}

// The field start of a line from its field number: from 3 on, the field
// begins at that column of the form line, which is three columns left on
// the page line; 0 to 2 are taken as they are. A negative number is not a
// column at all and gives no field.
uint8_t fieldStartOf(int n) {
  if (n >= 3) return static_cast<uint8_t>(n - 3);
  if (n >= 0) return static_cast<uint8_t>(n);
  return 0;
}

// After the title of an open form file, skips its first `skip` form lines
// and writes the ones after them to `out`, unchanged, up to the end line.
void copyFormLinesAfter(TextFile& form, int skip, TextFile& out) {
  form.readLine();  // the title line
  int seen = 0;
  for (;;) {
    const String255 line = form.readLine();
    if (form.eof() || beginsWithHash(line)) return;
    if (seen < skip) {
      ++seen;
      continue;
    }
    out.writeLine(line);
  }
}

// The first file matching the pattern that reads as a form, in the order
// of the directory search.
bool findFormFile(Platform& platform, std::string& name) {
  bool found = platform.findFirst(kFormFilePattern, attr::kArchive, name);
  while (found && !readsAsForm(platform, name)) {
    const std::string passed = name;
    found = platform.findNext(kFormFilePattern, attr::kArchive, passed, name);
  }
  return found;
}

}  // namespace

// After its title, a form file's form lines end at a line that begins with
// "#", as in every file the saver and the template copy write. Any other
// file that matches the pattern is someone else's and is neither loaded nor
// written.
bool readsAsForm(Platform& platform, std::string_view name) {
  TextFile file(platform);
  file.openRead(name);
  file.readLine();  // the title line, whatever it holds
  String255 line;
  do {
    line = file.readLine();
  } while (!file.eof() && !beginsWithHash(line));
  file.close();
  return beginsWithHash(line);
}

int readFieldNumber(std::string_view columns) {
  return strToInt(columns);
}

std::string twoDigits(int n) {
  n = std::clamp(n, 0, 99);
  return std::string{static_cast<char>('0' + n / 10), static_cast<char>('0' + n % 10)};
}

void extractFormTemplate(Platform& platform, TextFile& dataFile) {
  dataFile.rewind();
  String255 line;
  do {
    line = dataFile.readLine();
  } while (!dataFile.eof() && !isTemplateHeader(line));
  // No header, or a header that is the file's last line: no template.
  if (dataFile.eof()) return;

  TextFile out(platform);
  out.create(kNewFormFileName);
  line = dataFile.readLine();  // the template's title line comes first
  while (!dataFile.eof() && !beginsWithHash(line)) {
    out.writeLine(line);
    line = dataFile.readLine();
  }
  out.writeLine(kFormEndLine);
  out.close();
}

void loadApplicationForm(Platform& platform, FormState& form, PageBuffer& page) {
  clearPage(page);
  // Lines past the form keep no field or tag of an earlier page.
  page.fieldStart.fill(0);
  page.lineTag.fill(' ');
  form.linesBeyondPage = false;

  TextFile file(platform);
  file.openRead(form.fileName);
  page.title = file.readLine();
  page.title = kFormTitle;
  int width = 0;
  page.lineCount = 0;
  String255 line = file.readLine();
  while (!file.eof() && !beginsWithHash(line)) {
    // The page holds 150 lines. The ones after stay in the file, unseen,
    // and the saver carries them over, so no typing of anyone is lost.
    if (page.lineCount >= kPageLines) {
      form.linesBeyondPage = true;
      break;
    }
    page.lineCount = static_cast<uint16_t>(page.lineCount + 1);
    const std::size_t n = page.lineCount;
    const std::string_view text = line.view();
    page.fieldStart[n] = fieldStartOf(readFieldNumber(text.substr(0, 2)));
    // A line too short for a tag gets a blank one, which is what a saved
    // line then carries in that column.
    page.lineTag[n] = text.size() >= 3 ? static_cast<uint8_t>(text[2]) : ' ';
    page.lines[n] = text.size() >= kTextColumn ? text.substr(kTextColumn - 1) : std::string_view{};
    width = std::max(width, static_cast<int>(text.size()));
    line = file.readLine();
  }
  // width + 1 is then the longest text; a form of lines shorter than four
  // characters has width 0, not a wrapped-around byte.
  page.width = static_cast<uint8_t>(std::max(width - kWidthMargin, 0));
  file.close();
}

void prepareApplicationForm(Platform& platform, FormState& form, PageBuffer& page, TextFile& dataFile) {
  std::string name;
  bool found = findFormFile(platform, name);
  if (!found) {
    // An entry of the new form's name that is no form (a file of other
    // contents, a folder, a device) is not this program's to replace.
    std::string existing;
    if (!platform.findFirst(kNewFormFileName, attr::kAnyFile, existing)) {
      extractFormTemplate(platform, dataFile);
      // By its name: another match may stand before it and is no form.
      found = platform.findFirst(kNewFormFileName, attr::kArchive, name);
    }
  }
  if (found && platform.holdFile(name) != ioerr::kOk) {
    form.errorPage = true;
    form.linesBeyondPage = false;
    fillInUsePage(page);
    return;
  }
  if (found) {
    form.applicationFileName = name;
    form.fileName = name;
    form.errorPage = false;
    loadApplicationForm(platform, form, page);
    return;
  }
  form.errorPage = true;
  form.linesBeyondPage = false;
  fillErrorPage(page);
}

void writeApplicationForm(Platform& platform, const FormState& form, const PageBuffer& page) {
  // The form lines after the page's 150 are read from the file as it stands;
  // it stays whole until the new contents replace it on the close below.
  TextFile previous(platform);
  std::string found;
  const bool copyTail = form.linesBeyondPage && platform.findFirst(form.fileName, attr::kArchive, found);
  if (copyTail) previous.openRead(form.fileName);

  TextFile out(platform);
  out.create(form.fileName);
  out.writeLine(kFormTitle);
  const int count = std::min<int>(page.lineCount, kPageLines);
  std::string text;
  for (int i = 1; i <= count; ++i) {
    const auto n = static_cast<std::size_t>(i);
    text = twoDigits(page.fieldStart[n] + 3);
    text.push_back(static_cast<char>(page.lineTag[n]));
    text += page.lines[n].view();
    out.writeLine(text);
  }
  if (copyTail) copyFormLinesAfter(previous, kPageLines, out);
  out.writeLine(kFormEndLine);
  out.close();
  if (copyTail) previous.close();
}

bool saveApplicationForm(Platform& platform, const FormState& form, const PageBuffer& page) {
  // After the error page there is no form to write: the page on screen is
  // the error message, and it must not take the place of anyone's form.
  // Nothing was saved, so no confirmation follows either.
  if (form.errorPage || form.fileName.empty()) return false;
  writeApplicationForm(platform, form, page);
  platform.releaseFile(form.fileName);
  return true;
}

}  // namespace korvel
