// The form: the lines of a form page as the editor will treat them, and the
// *.APP files of the folder as the form's preparation finds them.
#include <algorithm>
#include <memory>

#include "common/text_file.h"
#include "forms/application_form.h"
#include "pages/page_buffer.h"
#include "vga/check_parts.h"

namespace korvel::vga::check {

namespace {

constexpr int kEditorRows = 20;
constexpr int kEditorColumns = 55;
constexpr std::size_t kTextColumn = 4;

// Columns 1 and 2 as the form's author means a field number: two digits, a
// blank and a digit, or a sign and a digit (a single character on a line
// that short).
bool looksLikeFieldNumber(std::string_view columns) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // The argument must hold one or two characters, as an empty one would be indexed below; the
  // caller skips empty lines and passes at most two.
  if (columns.size() == 1) return digit(columns[0]);
  // "12", " 5" and "-3" pass, while "5 " fails because the digit has to stand in the second
  // column.
  return digit(columns[1]) &&
         (digit(columns[0]) || columns[0] == ' ' || columns[0] == '+' || columns[0] == '-');
}

bool endsWithApp(std::string_view name) {
  if (name.size() < 4) return false;
  std::string tail(name.substr(name.size() - 4));
  for (char& c : tail)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return tail == ".APP";
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal takes its length from a alone and would read
  // past a shorter b. Only a to z are folded, so other characters must match byte for byte.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
           return upper(x) == upper(y);
         });
}

}  // namespace

void checkFormPage(Report& report, const std::string& file, int firstLine, const TextLines& lines,
                   const PageBuffer& page, bool linesBeyondPage, bool isTemplate, int wholeLine) {
  const int count = std::min<int>(page.lineCount, kPageLines);
  const std::string what = isTemplate ? "the form's template" : "the form";
  const bool editable = count >= kEditorRows;
  if (!editable)
    report.error(
        file, wholeLine,
        what + " has " + std::to_string(count) +
            " lines; the editor needs 20, so the form is shown read-only and nothing can be typed into it");
  bool anyField = false;
  for (int n = 1; n <= count; ++n) anyField = anyField || page.fieldStart[static_cast<std::size_t>(n)] != 0;
  if (editable && !anyField)
    report.error(file, wholeLine, what + " has no line with a field; nothing can be typed into it");

  // The editor's cursor reaches the columns 1 to width + 1, within the 56
  // characters of a line.
  const int editWidth = std::min<int>(page.width, kEditorColumns);
  // A width of 40 gives 41; a width of 55 or more gives 56.
  const int reach = editWidth + 1;
  for (int n = 1; n <= count; ++n) {
    const int at = firstLine + n - 1;
    const std::string_view line = lines.read(at);
    if (!line.empty() && !looksLikeFieldNumber(line.substr(0, 2)))
      report.warning(file, at,
                     "columns 1 and 2 are not a field number; the line has no field, and its first three "
                     "characters are taken for the number and the tag, not shown");
    // A line of 60 characters has 57 from column 4, one too many. A line of three or fewer has
    // none, and the test keeps the unsigned subtraction from wrapping.
    const std::size_t text = line.size() >= kTextColumn ? line.size() - (kTextColumn - 1) : 0;
    if (text > kPageLineLength)
      report.warning(
          file, at,
          "text of " + std::to_string(text) +
              " characters from column 4; the form shows its first 56, and the rest is lost when the "
              "form is saved");
    const int field = page.fieldStart[static_cast<std::size_t>(n)];
    if (editable && field > reach)
      report.error(file, at,
                   "the field starts at column " + std::to_string(field) + " of the text, beyond column " +
                       std::to_string(reach) + ", the last the cursor reaches; nothing can be typed into it");
    // In the template the text of a field line is its label; a field that
    // starts before the label's end is typed over it. (A form file's
    // fields hold the member's answers.)
    const std::string_view label = page.lines[static_cast<std::size_t>(n)].view();
    // For a blank line the search returns npos, and adding 1 wraps it to 0, so no field can lie
    // within the label.
    const std::size_t labelEnd = label.find_last_not_of(' ') + 1;  // 0 for a blank line
    // With the label "Name:" a field at column 5 is reported and one at column 6 is not.
    if (isTemplate && editable && field >= 1 && field <= reach &&
        static_cast<std::size_t>(field) <= labelEnd) {
      // This cannot be npos: the field is at least 1 and not beyond labelEnd, so the label has a
      // character that is not blank.
      const std::size_t labelStart = label.find_first_not_of(' ');
      report.warning(
          file, at,
          "the field starts at column " + std::to_string(field) + " of the text, inside its label \"" +
              std::string(label.substr(labelStart, labelEnd - labelStart)) + "\", which runs to column " +
              std::to_string(labelEnd) + "; what the member types there overwrites the label");
    }
  }
  if (linesBeyondPage)
    report.warning(
        file, firstLine + kPageLines,
        what +
            " has more than 150 lines; the page holds 150, so this line and the ones after are not "
            "shown and their fields cannot be filled in (saving writes them back unchanged)");
}

// Works in three steps: it runs the program's own preparation to learn whether a new form could be
// made, then judges the names in the order the search returns them, and last looks at the entry
// that blocks a new form. The order matters, because the first name that reads as a form is the
// one reported as opened, and the last step applies only when no name did.
void checkFormFiles(const std::filesystem::path& folder, Report& report, const DataFacts& data) {
  FolderPlatform platform(folder);
  // Which form the program opens: its own preparation, run over the folder.
  FormState taken;
  bool prepared = false;
  bool templateCopied = false;
  if (data.read && data.formItem) {
    // A platform of its own, so that run.written() tells what the preparation wrote and nothing
    // else.
    FolderPlatform run(folder);
    TextFile dataFile(run);
    auto page = std::make_unique<PageBuffer>();
    try {
      dataFile.openRead("KORVEL.DAT");
      prepareApplicationForm(run, taken, *page, dataFile);
      prepared = true;
      templateCopied = !run.written().empty();
    } catch (const RunError&) {
      prepared = false;
    }
  }

  std::vector<std::string> names;
  std::string name;
  for (bool found = platform.findFirst(kFormFilePattern, attr::kArchive, name); found;
       found = platform.findNext(kFormFilePattern, attr::kArchive, std::string(name), name)) {
    if (endsWithApp(name)) names.push_back(name);
  }
  // An entry of the new form's name that is no form keeps the program from
  // making the form, when no other form file is there.
  const bool blocking = prepared && taken.errorPage && data.formTemplate && !templateCopied;
  std::string firstForm;
  for (const std::string& file : names) {
    bool form = false;
    try {
      form = readsAsForm(platform, file);
    } catch (const RunError& e) {
      report.error(
          file, 0,
          "cannot be read; opening the form stops the program with run-time error " + std::to_string(e.code));
      continue;
    }
    if (!form) {
      if (blocking && sameIgnoringCase(file, kNewFormFileName)) continue;  // reported below
      report.warning(
          file, 0,
          "not a form file: after its first line no line begins with \"#\"; the program passes over it "
          "and never writes it");
      continue;
    }
    // Decided before the bytes are read, so a form that fails to load below still counts as the
    // one opened first.
    const bool opened = firstForm.empty();
    if (opened) firstForm = file;
    std::vector<uint8_t> bytes;
    if (platform.readWhole(file, bytes) != ioerr::kOk) continue;
    const TextLines lines =
        splitLines(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // The loader is given no file name apart from state.fileName, so that must be set before the
    // call. A fresh state and page keep one form's lines out of the next.
    FormState state;
    state.fileName = file;
    auto page = std::make_unique<PageBuffer>();
    try {
      loadApplicationForm(platform, state, *page);
    } catch (const RunError&) {
      continue;
    }
    int fields = 0;
    for (int n = 1; n <= std::min<int>(page->lineCount, kPageLines); ++n)
      fields += page->fieldStart[static_cast<std::size_t>(n)] != 0 ? 1 : 0;
    const std::string shape = "a form of " + std::to_string(page->lineCount) + " lines with " +
                              std::to_string(fields) + (fields == 1 ? " field" : " fields");
    if (opened)
      report.warning(file, 0,
                     shape +
                         "; the program opens it, with its answers, instead of a new form from the template "
                         "(leave .APP files out of a folder you hand out)");
    else
      report.note(file, 0, shape + "; the program opens " + firstForm + " first, never this one");
    checkFormPage(report, file, 2, lines, *page, state.linesBeyondPage, false, 0);
  }

  if (blocking && firstForm.empty()) {
    std::string entry;
    // The names came from a search with kArchive; this one uses kAnyFile, so an entry found here
    // but absent from names is called not an ordinary file.
    if (platform.findFirst(kNewFormFileName, attr::kAnyFile, entry)) {
      const bool ordinary = std::any_of(names.begin(), names.end(),
                                        [&](const std::string& n) { return sameIgnoringCase(n, entry); });
      report.error(
          entry, 0,
          std::string(ordinary ? "no form file" : "not an ordinary file") +
              ", and it stands where the program would make the form from its template; the form shows "
              "\"ERROR!  Creation error of the application file...\" and nothing is saved");
    }
  }
}

}  // namespace korvel::vga::check
