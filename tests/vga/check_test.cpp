// korvel-vga check: the demo network checks clean, and each broken folder,
// the demo with one fault, gives exactly the one finding for it.
#include "vga/check.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include "common/text_file.h"
#include "screen/resource_layout.h"
#include "support/fixtures.h"
#include "vga/commands.h"
#include "vga/folder_platform.h"
#include "vga/text_lines.h"

namespace korvel::vga {
namespace {

namespace res = korvel::resource;
using korvel::test::readFile;
using korvel::test::TempDir;

// The demo network's three files, as built.
struct Folder {
  // The three texts are whole files as raw bytes. A fault edits them here, and nothing reaches the
  // disk until lay() writes them.
  std::string dat;
  std::string nodelist;
  std::string vga;
  std::map<std::string, std::string> extra;  // more files by name
  std::vector<std::string> folders;          // subfolders by name
  // When false, lay() leaves KORVEL.VGA out, whatever `vga` holds. This tells a file that is not
  // there from one that is empty.
  bool withVga = true;
};

// Each call reads the files anew and returns its own copy, so a fault put into one test's folder
// cannot reach another test. The two empty braces are `extra` and `folders`; withVga keeps its
// default, true.
Folder demo() {
  const std::filesystem::path dir = KORVEL_DEMO_DIR;
  return Folder{
      readFile(dir / "KORVEL.DAT"), readFile(dir / "NODELIST.KVN"), readFile(dir / "KORVEL.VGA"), {}, {}};
}

// Turns the edited copy into a real folder. It has to run after the last edit, because later
// changes to `folder` are not written. The names in `extra` and `folders` are used exactly as
// spelled, upper or lower case.
void lay(const Folder& folder, const TempDir& dir) {
  dir.write("KORVEL.DAT", folder.dat);
  dir.write("NODELIST.KVN", folder.nodelist);
  if (folder.withVga) dir.write("KORVEL.VGA", folder.vga);
  for (const auto& [name, bytes] : folder.extra) dir.write(name, bytes);
  for (const std::string& name : folder.folders) std::filesystem::create_directories(dir / name);
}

// The findings other than notes, as report lines.
std::vector<std::string> reported(const FolderCheck& check) {
  // Notes are left out because even the clean demo gives one, on its nodelist's CRC. With them in,
  // no test could expect an empty list or a single finding.
  std::vector<std::string> lines;
  for (const Finding& f : check.findings)
    if (f.severity != Severity::Note) lines.push_back(formatFinding(f));
  return lines;
}

// Splits at CR LF only; a lone CR or LF stays inside its line. A CR LF at the very end opens no
// further line: "a\r\nb\r\n" and "a\r\nb" both give two lines, and an empty text gives none.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\r\n", at);
    // Without a further CR LF, `end` is npos and the length is huge; substr then cuts it to what
    // is left, so an unended last line is kept whole.
    out.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 2;
  }
  return out;
}

// Ends every line with CR LF, the last one too. An edit through linesOf() and joinLines()
// therefore gives a final line its line end even if it had none before.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// The number (from 1) of the first line that begins with `start`.
int lineOf(const std::string& text, const std::string& start) {
  const std::vector<std::string> lines = linesOf(text);
  // The first match wins and a prefix is enough: "##" finds the first line that begins so,
  // whatever follows it. The result is counted from 1, as in the findings, so index 0 gives 1.
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].starts_with(start)) return static_cast<int>(i + 1);
  ADD_FAILURE() << "no line begins with " << start;
  return 0;
}

// Puts lines in before line n (from 1).
void insertBefore(std::string& text, int n, const std::vector<std::string>& more) {
  // n may run from 1 to one past the last line, where the new lines go at the end. The old line n
  // moves down by more.size(), so line numbers found earlier hold only for the lines above n.
  std::vector<std::string> lines = linesOf(text);
  lines.insert(lines.begin() + (n - 1), more.begin(), more.end());
  text = joinLines(lines);
}

// Keeps the number of lines, so line numbers taken before the call still hold. n must be a line
// that exists, from 1.
void replaceLine(std::string& text, int n, const std::string& line) {
  std::vector<std::string> lines = linesOf(text);
  lines[static_cast<std::size_t>(n - 1)] = line;
  text = joinLines(lines);
}

void eraseLines(std::string& text, int n, int count) {
  std::vector<std::string> lines = linesOf(text);
  lines.erase(lines.begin() + (n - 1), lines.begin() + (n - 1 + count));
  text = joinLines(lines);
}

std::string repeat(char c, std::size_t n) {
  return std::string(n, c);
}

// A board line of the nodelist's layout, without a coordinate tail.
std::string board(int number, const std::string& name) {
  // The line starts with a comma, so its first field, the keyword, is empty. With a number of
  // three digits the line has 52 characters plus the name; tests that expect a line length count
  // on this.
  return "," + std::to_string(number) + "," + name + ",Regina_SK,Lorna_Peltier,1-306-555-0183,2400,XA";
}

// Nodelist faults leave the first line without its CRC, so that the CRC
// (a note then) does not change with them.
void dropCrc(Folder& f) {
  // The new line still begins with ";", so it stays a comment and no board or line number changes.
  replaceLine(f.nodelist, 1, ";A Korvel Net nodelist");
}

// Where the glyph record of a code lies in the resource file: the demo's
// font section holds one record per code.
std::size_t glyphRecord(const std::string& vga, uint8_t code) {
  // The record size comes from the font header, not from a constant, because it depends on the
  // bytes per row and the rows. The casts matter where char is signed: a code such as 0xAB would
  // otherwise be negative and never equal `code`.
  const auto bytesPerRow = static_cast<uint8_t>(vga[res::kFontOffset + res::kFontBytesPerRowAt]);
  const auto rows = static_cast<uint8_t>(vga[res::kFontOffset + res::kFontGlyphRowsAt]);
  const std::size_t size = res::glyphRecordBytes(bytesPerRow, rows);
  // Steps from record to record behind the font header. The bound needs a whole record to fit, so
  // a cut one at the end of the file is not looked at.
  for (std::size_t at = res::kFontOffset + res::kFontHeaderBytes; at + size <= vga.size(); at += size)
    if (static_cast<uint8_t>(vga[at]) == code) return at;
  ADD_FAILURE() << "no glyph record for " << int{code};
  return 0;
}

// The record of that code given to code 0 (a blank cell nobody draws):
// the code is left without a glyph.
void dropGlyph(Folder& f, uint8_t code) {
  // Only the record's first byte, its code, is overwritten. The file keeps its length and the
  // other records their places, so the lost glyph is the only fault.
  f.vga[glyphRecord(f.vga, code)] = 0;
}

// The demo's template and form lines.
constexpr const char* kFormHeader = "#!";
// The section's key is the byte 0xAD. The same byte within a page's text stands for the form
// file's name, so its meaning depends on where it is.
const std::string kConfirmationHeader = "#\xAD";

// Builds a form file from the folder's own template: a first line, the template's lines, and a
// closing "#" line. Without that last line the check would not take the file for a form.
std::string savedForm(const Folder& f) {
  const std::vector<std::string> lines = linesOf(f.dat);
  std::string out = "Application Form\r\n";
  for (std::size_t i = static_cast<std::size_t>(lineOf(f.dat, kFormHeader)) + 1;
       i < lines.size() && !lines[i].starts_with("#"); ++i)
    out += lines[i] + "\r\n";
  return out + "##EOF\r\n";
}

TEST(Check, TheDemoNetworkIsClean) {
  TempDir dir;
  lay(demo(), dir);
  const FolderCheck check = checkFolder(dir.path());
  EXPECT_TRUE(reported(check).empty()) << ::testing::PrintToString(reported(check));
  EXPECT_EQ(check.exitCode(), 0);
  // reported() hides notes, so the full list is counted here: exactly one finding, the note on the
  // CRC, and it leaves the exit code at 0.
  ASSERT_EQ(check.findings.size(), 1u);
  EXPECT_EQ(formatFinding(check.findings[0]),
            "NODELIST.KVN:1: note: the CRC on the first line, 3882, matches the file's");
}

TEST(Check, LeavesTheFolderAsItWas) {
  // The template is copied as the program copies it, to a KORVEL.APP kept
  // in memory; the folder gets no file, not even for a moment.
  TempDir dir;
  lay(demo(), dir);
  // An .app file with no "#" line is no form. The check reads it and reports it, and must still
  // leave its bytes alone.
  dir.write("notes.app", "just notes\r\n");
  // Taken after the last write and before the check, so a file the check added or removed would
  // show as a difference in the names.
  const std::vector<std::string> before = dir.names();
  const std::string data = dir.read("KORVEL.DAT");
  checkFolder(dir.path());
  EXPECT_EQ(dir.names(), before);
  EXPECT_EQ(dir.read("KORVEL.DAT"), data);
  EXPECT_EQ(dir.read("notes.app"), "just notes\r\n");
}

// One row of the table below. The edit and its expected finding sit in one function so that the
// line numbers in the finding can be worked out from the very text that was edited.
struct BrokenFolder {
  const char* name;
  // Puts one fault into the demo; returns the one finding it must give.
  std::function<std::string(Folder&)> fault;
};

// GoogleTest finds this by the argument's type and prints the case's name on a failure, where it
// would otherwise dump the bytes of the struct.
void PrintTo(const BrokenFolder& c, std::ostream* os) {
  *os << c.name;
}

// Needs no members: each case brings its own folder, and the class only ties the test body to its
// parameter type.
class CheckBrokenFolder : public ::testing::TestWithParam<BrokenFolder> {};

TEST_P(CheckBrokenFolder, GivesExactlyItsFinding) {
  Folder folder = demo();
  // The fault must run before lay(), since it changes `folder` and hands back the finding in one
  // step.
  const std::string expected = GetParam().fault(folder);
  TempDir dir;
  lay(folder, dir);
  const FolderCheck check = checkFolder(dir.path());
  // Compares the whole list, so a second finding set off by the same fault fails the case as
  // surely as a wrong text does.
  EXPECT_EQ(reported(check), std::vector<std::string>{expected});
  // The expected line itself tells the exit code: 2 for an error, 1 for a warning. The search
  // includes the colons and is in lower case, so a quoted "ERROR!" in a warning's text does not
  // count.
  EXPECT_EQ(check.exitCode(), expected.find(": error: ") != std::string::npos ? 2 : 1);
}

// A row must set off one finding and no more, so several faults also add or keep lines that
// prevent a second one. The names become parts of test names: letters and digits only, each used
// once.
const BrokenFolder kBrokenFolders[] = {
    // --- KORVEL.DAT: line 1 and the menu -------------------------------------
    {"NoNodelistLine",
     [](Folder& f) {
       replaceLine(f.dat, 1, "");
       return "KORVEL.DAT:1: error: no nodelist path on line 1; the board list shows \"ERROR!  Nodelist  not "
              "found...\" and opening the map stops the program with run-time error 2";
     }},
    {"NodelistMissing",
     [](Folder& f) {
       replaceLine(f.dat, 1, "NODES.TXT");
       return "KORVEL.DAT:1: error: the nodelist NODES.TXT is not there; the board list shows \"ERROR!  "
              "Nodelist "
              "NODES.TXT not found...\" and opening the map stops the program with run-time error 2";
     }},
    {"NodelistIsAFolder",
     [](Folder& f) {
       replaceLine(f.dat, 1, "NODES");
       // The folder has to exist under that name; without it this would be the case of a nodelist
       // that is not there, with run-time error 2 instead of 5.
       f.folders.push_back("NODES");
       return "KORVEL.DAT:1: error: the nodelist's path NODES names a folder; the board list shows \"ERROR!  "
              "Nodelist NODES not found...\" and opening the map stops the program with a run-time error 5";
     }},
    {"MenuWithoutHashLine",
     [](Folder& f) {
       f.dat = "NODELIST.KVN\r\nKorvel Net\r\nA About\r\nQ Quit\r\n";
       return "KORVEL.DAT:3: error: no line beginning with \"#\" ends the menu; the menu takes the lines to "
              "the end "
              "of the file as its items and no page can be found";
     }},
    {"MoreThan15Items",
     [](Folder& f) {
       const int end = lineOf(f.dat, "#A");
       insertBefore(f.dat, end, {"K Kappa", "L Lambda", "M Mu", "N Nu", "O Omicron", "P Pi"});
       // K to O can be chosen and need sections, or each would be reported as an item without one.
       // P cannot be chosen and gets none. The sections go in below the menu, so `end` still
       // holds.
       for (const char* key : {"K", "L", "M", "N", "O"})
         insertBefore(f.dat, lineOf(f.dat, "##"), {std::string("#") + key, key, "Text."});
       return "KORVEL.DAT:" + std::to_string(end + 5) +
              ": error: the menu has 16 items; it shows the first 15, and the items from this line on cannot "
              "be "
              "chosen";
     }},
    {"EmptyItemLine",
     [](Folder& f) {
       // Goes between the first and the second item, so the menu carries on after it and every key
       // keeps its section.
       insertBefore(f.dat, 4, {""});
       return "KORVEL.DAT:4: warning: empty menu line; the menu passes over it";
     }},
    {"HeadingOver58",
     [](Folder& f) {
       replaceLine(f.dat, 2, repeat('H', 60));
       return "KORVEL.DAT:2: warning: heading of 60 characters; the menu shows its first 58 and the board "
              "list its "
              "first 56";
     }},
    {"ItemOver48",
     [](Folder& f) {
       // The line keeps the key "A"; with another key the section "#A" would lose its item and a
       // second finding would come. 2 + 48 characters give the 50 in the text.
       replaceLine(f.dat, 3, "A " + repeat('a', 48));
       return "KORVEL.DAT:3: warning: menu line of 50 characters; the menu shows its first 48";
     }},
    {"ItemWithoutSection",
     [](Folder& f) {
       insertBefore(f.dat, 4, {"Z Zebra crossings"});
       return "KORVEL.DAT:4: error: no section \"#Z\" for this item; choosing it shows \"Sorry - Text not "
              "found...\"";
     }},
    // --- KORVEL.DAT: the pages -------------------------------------------------
    {"SectionOver150Lines",
     [](Folder& f) {
       // A section is a header, a title and then its text, so the text starts two lines below the
       // header. The 150 new lines go in front of it, which pushes the old first text line to
       // place 151, on line body + 150.
       const int body = lineOf(f.dat, "#A") + 2;
       insertBefore(f.dat, body, std::vector<std::string>(150, "More."));
       return "KORVEL.DAT:" + std::to_string(body + 150) +
              ": warning: the section has more than 150 lines; the page holds 150, and none from this line "
              "on is "
              "shown";
     }},
    {"LineOver56",
     [](Folder& f) {
       // Header + 3 is the second line of the page's text. The cases that put odd text into a page
       // use this place, as the header, the title and the line count stay as they were.
       const int n = lineOf(f.dat, "#A") + 3;
       replaceLine(f.dat, n, repeat('x', 60));
       return "KORVEL.DAT:" + std::to_string(n) +
              ": warning: line of 60 characters; the page shows its first 56 and cuts the rest";
     }},
    {"LineOf56",
     [](Folder& f) {
       // The border between two rules: 56 characters are not yet cut, so the finding differs from
       // the one for 60, but they are one more than the window's 55 columns.
       const int n = lineOf(f.dat, "#A") + 3;
       replaceLine(f.dat, n, repeat('x', 56));
       return "KORVEL.DAT:" + std::to_string(n) +
              ": warning: line of 56 characters; the window is at most 55 columns wide, so its last "
              "character "
              "lands in the window's margin";
     }},
    {"SecondTilde",
     [](Folder& f) {
       const int n = lineOf(f.dat, "Korvel Member Desk, version ~");
       // The first "~" is the demo's own and is replaced by the version. The second has nothing to
       // stand for, so the count in the finding is 2.
       replaceLine(f.dat, n, "Korvel Member Desk, version ~ (~)");
       return "KORVEL.DAT:" + std::to_string(n) +
              ": warning: 2 \"~\" on this line; the first becomes 1.02 and the others vanish";
     }},
    {"FileNameInAnInformationPage",
     [](Folder& f) {
       const int n = lineOf(f.dat, "#A") + 3;
       replaceLine(f.dat, n, "Your form: \xAD");
       return "KORVEL.DAT:" + std::to_string(n) +
              ": warning: byte 0xAD shows the form file's name only once the member has opened the form in "
              "this "
              "run; until then it vanishes";
     }},
    {"SectionWithoutText",
     [](Folder& f) {
       const int header = lineOf(f.dat, "#V");
       eraseLines(f.dat, header + 2, lineOf(f.dat, kFormHeader) - header - 2);
       return "KORVEL.DAT:" + std::to_string(header) +
              ": warning: the section \"#V\" has no text; its page opens as a window of one column";
     }},
    {"SecondSectionOfAKey",
     [](Folder& f) {
       const int n = lineOf(f.dat, "##");
       insertBefore(f.dat, n, {"#A Again", "About, again", "Text."});
       return "KORVEL.DAT:" + std::to_string(n) +
              ": warning: a second section for the key \"A\"; the program uses "
              "the first, on line 13, and never shows this one";
     }},
    {"SectionNoItemOpens",
     [](Folder& f) {
       const int n = lineOf(f.dat, "##");
       insertBefore(f.dat, n, {"#W Weather", "Weather", "Sunny."});
       return "KORVEL.DAT:" + std::to_string(n) +
              ": warning: no menu item has the key \"W\"; this page is never shown";
     }},
    {"TextAfterAnEndLine",
     [](Folder& f) {
       const int n = lineOf(f.dat, "#J");
       // An end line in the middle does not stop the search for sections: "#J" and those after it
       // are still found, or their items would be reported as well. The stray text is on the line
       // after "##", so n + 1.
       insertBefore(f.dat, n, {"##", "Notes for myself."});
       return "KORVEL.DAT:" + std::to_string(n + 1) +
              ": warning: text after an end line, in no section; it is never shown";
     }},
    {"NoEndLine",
     [](Folder& f) {
       // The end line must go before the next lineOf() call. What was the line above it is then
       // the file's last line, the one the finding names.
       eraseLines(f.dat, lineOf(f.dat, "##"), 1);
       return "KORVEL.DAT:" + std::to_string(lineOf(f.dat, "main menu to change it")) +
              ": warning: the file's last line is never read; end the file with a line that begins with "
              "\"#\"";
     }},
    {"TabInAPage",
     [](Folder& f) {
       const int n = lineOf(f.dat, "#A") + 3;
       replaceLine(f.dat, n, "Korvel\tNet");
       return "KORVEL.DAT:" + std::to_string(n) +
              ": warning: a tab (byte 0x09) is drawn as the font's glyph of code 0x09, not as blanks";
     }},
    {"Utf8Text",
     [](Folder& f) {
       const int n = lineOf(f.dat, "#A") + 3;
       // The blank after \xA9 ends the escape; a hex digit there would be taken into it. As UTF-8
       // the two bytes give 3 * 64 + 0x29 = 233, which is U+00E9.
       replaceLine(f.dat, n, "Caf\xC3\xA9 of the network");
       return "KORVEL.DAT:" + std::to_string(n) +
              ": warning: the text looks like UTF-8 (the bytes 0xC3 0xA9 read as UTF-8 are U+00E9); the "
              "program shows each byte as a character of code page 437, here U+251C U+2310 (iconv -f UTF-8 "
              "-t CP437 converts the file)";
     }},
    {"Utf8BoxLine",
     [](Folder& f) {
       const int n = lineOf(f.dat, "#A") + 3;
       // Three box characters of three bytes each; the finding explains only the first. 0xE2 0x94
       // 0x8C gives 0x2000 + 0x14 * 64 + 0x0C = 0x250C.
       replaceLine(f.dat, n, "\xE2\x94\x8C\xE2\x94\x80\xE2\x94\x90");
       return "KORVEL.DAT:" + std::to_string(n) +
              ": warning: the text looks like UTF-8 (the bytes 0xE2 0x94 0x8C read as UTF-8 are U+250C); "
              "the program shows each byte as a character of code page 437, here U+0393 U+00F6 U+00EE "
              "(iconv -f UTF-8 -t CP437 converts the file)";
     }},
    {"TextAfterCtrlZ",
     [](Folder& f) {
       const int last = lineOf(f.dat, "##");
       // The count of 9 in the finding is that of "Left over"; the CR LF behind it is not counted.
       f.dat += "\x1aLeft over\r\n";
       return "KORVEL.DAT:" + std::to_string(last) +
              ": warning: a Ctrl-Z ends the file here; the 9 bytes after it are never read";
     }},
    // --- KORVEL.DAT: the form and the confirmation page -------------------------
    {"NoTemplate",
     [](Folder& f) {
       const int header = lineOf(f.dat, kFormHeader);
       eraseLines(f.dat, header, lineOf(f.dat, kConfirmationHeader) - header);
       return "KORVEL.DAT:11: error: no section \"#!\" holds the form's template; without a form file in the "
              "folder "
              "the form shows \"ERROR!  Creation error of the application file...\" and nothing is saved";
     }},
    {"TemplateOf19Lines",
     [](Folder& f) {
       const int header = lineOf(f.dat, kFormHeader);
       eraseLines(f.dat, header + 2 + 19, lineOf(f.dat, kConfirmationHeader) - header - 2 - 19);
       return "KORVEL.DAT:" + std::to_string(header) +
              ": error: the form's template has 19 lines; the editor needs 20, so the form is shown "
              "read-only and "
              "nothing can be typed into it";
     }},
    {"TemplateWithoutFields",
     [](Folder& f) {
       const int header = lineOf(f.dat, kFormHeader);
       // Counted before the erasing, which moves the confirmation header up and would make the
       // difference useless.
       const int count = lineOf(f.dat, kConfirmationHeader) - header - 2;
       eraseLines(f.dat, header + 2, count);
       // 25 lines are more than the 20 the editor needs, so the finding is about the fields and
       // not about a short template.
       insertBefore(f.dat, header + 2, std::vector<std::string>(25, "00 Read me."));
       return "KORVEL.DAT:" + std::to_string(header) +
              ": error: the form's template has no line with a field; nothing can be typed into it";
     }},
    {"TemplateLineOver56",
     [](Folder& f) {
       const int n = lineOf(f.dat, kFormHeader) + 2;
       // The first three characters are the field number and the tag and are not part of the text;
       // so 57 signs are reported as 57, though the line has 60.
       replaceLine(f.dat, n, "00 " + repeat('=', 57));
       return "KORVEL.DAT:" + std::to_string(n) +
              ": warning: text of 57 characters from column 4; the form shows its first 56, and the rest is "
              "lost "
              "when the form is saved";
     }},
    {"FieldBeyondItsLine",
     [](Folder& f) {
       const int n = lineOf(f.dat, "21BBoard name");
       // The number counts from the start of the line with its three leading characters, so the
       // column in the text is 3 less: 70 - 3 = 67, past column 47.
       replaceLine(f.dat, n, "70BBoard name     : ");
       return "KORVEL.DAT:" + std::to_string(n) +
              ": error: the field starts at column 67 of the text, beyond column 47, the last the cursor "
              "reaches; "
              "nothing can be typed into it";
     }},
    {"FieldInsideItsLabel",
     [](Folder& f) {
       const int n = lineOf(f.dat, "21LCity");
       // 10 - 3 = 7, and the label "City, region   :" fills columns 1 to 16, so the field begins
       // inside it. Column 7 is within the cursor's reach, which makes this a warning and not an
       // error.
       replaceLine(f.dat, n, "10LCity, region   :");
       return "KORVEL.DAT:" + std::to_string(n) +
              ": warning: the field starts at column 7 of the text, inside its label \"City, region   :\", "
              "which runs to column 16; what the member types there overwrites the label";
     }},
    {"FieldNumberMissing",
     [](Folder& f) {
       const int n = lineOf(f.dat, "21BBoard name");
       // With the "21B" gone, "Bo" stands where the number should be and is no number; "Boa" is
       // what the form would swallow.
       replaceLine(f.dat, n, "Board name     : ");
       return "KORVEL.DAT:" + std::to_string(n) +
              ": warning: columns 1 and 2 are not a field number; the line has no field, and its first three "
              "characters are taken for the number and the tag, not shown";
     }},
    {"TemplateBeyond150Lines",
     [](Folder& f) {
       const int header = lineOf(f.dat, kFormHeader);
       const int end = lineOf(f.dat, kConfirmationHeader);
       insertBefore(f.dat, end, std::vector<std::string>(150 - (end - header - 2) + 1, "00"));
       return "KORVEL.DAT:" + std::to_string(header + 2 + 150) +
              ": warning: the form's template has more than 150 lines; the page holds 150, so this line and "
              "the "
              "ones after are not shown and their fields cannot be filled in (saving writes them back "
              "unchanged)";
     }},
    {"NoConfirmationPage",
     [](Folder& f) {
       const int header = lineOf(f.dat, kConfirmationHeader);
       eraseLines(f.dat, header, lineOf(f.dat, "##") - header);
       return "KORVEL.DAT:11: error: no confirmation page (the section of byte 0xAD); after saving the form "
              "the "
              "member sees \"Sorry - Text not found...\" (the form is saved all the same)";
     }},
    // --- The nodelist ------------------------------------------------------------
    {"CrcDoesNotMatch",
     [](Folder& f) {
       // Only the first line changes and the file's CRC is still 3882, as the first line is not
       // part of what the CRC covers.
       replaceLine(f.nodelist, 1,
                   ";A Korvel Net nodelist for Friday, 28 July 1995 -- Day number 209 : 27514");
       return "NODELIST.KVN:1: warning: the first line gives the CRC 27514, but the file's is 3882; the "
              "program does "
              "not check it, but FidoNet tools take the nodelist for damaged";
     }},
    {"BoardOnTheLastLine",
     [](Folder& f) {
       dropCrc(f);
       const int last = static_cast<int>(linesOf(f.nodelist).size());
       // Takes away the last two lines of the nodelist, which leaves a board as the new last line,
       // number last - 2.
       eraseLines(f.nodelist, last - 1, 2);
       return "NODELIST.KVN:" + std::to_string(last - 2) +
              ": error: the last line is a board line, and a file's last line is never read: this board is "
              "neither "
              "listed nor marked on the map; end the nodelist with a comment line";
     }},
    {"MoreThan48Boards",
     [](Folder& f) {
       dropCrc(f);
       std::vector<std::string> more;
       // The demo's 35 boards and these 14 make 49, one more than the list shows. The finding is
       // about the file as a whole, so it has no line number.
       for (int k = 0; k < 14; ++k) more.push_back(board(700 + k, "Extra_Board_" + std::to_string(k)));
       insertBefore(f.nodelist, lineOf(f.nodelist, ";E"), more);
       return std::string(
           "NODELIST.KVN: warning: 49 boards; the board list shows the first 48 in its order and ends "
           "with \"Total: 49 nodes (48 shown)\"");
     }},
    {"MarkerOffTheMap",
     [](Folder& f) {
       dropCrc(f);
       const int n = lineOf(f.nodelist, ";E");
       // 250 is past the map's width of 212, but the marker is still wholly on the screen. The
       // next two cases go further right: 262 is partly off it and 999 wholly. The board goes in
       // before ";E", so it is never the file's last line, which would be another finding.
       insertBefore(f.nodelist, n, {board(700, "Far_East") + ",250,010"});
       return "NODELIST.KVN:" + std::to_string(n) +
              ": warning: map position (250,10) lies off the map of 212 x 170; the marker is drawn beside "
              "it, on "
              "the background";
     }},
    {"MarkerPartlyOffTheScreen",
     [](Folder& f) {
       dropCrc(f);
       const int n = lineOf(f.nodelist, ";E");
       insertBefore(f.nodelist, n, {board(700, "Edge") + ",262,010"});
       return "NODELIST.KVN:" + std::to_string(n) +
              ": warning: the marker at map position (262,10) lies partly off the screen; the program leaves "
              "out "
              "the pixels off it";
     }},
    {"MarkerOffTheScreen",
     [](Folder& f) {
       dropCrc(f);
       const int n = lineOf(f.nodelist, ";E");
       insertBefore(f.nodelist, n, {board(700, "Nowhere") + ",999,999"});
       return "NODELIST.KVN:" + std::to_string(n) +
              ": warning: the marker at map position (999,999) lies wholly off the screen; the board is "
              "listed but "
              "not marked";
     }},
    {"TailNotANumber",
     [](Folder& f) {
       dropCrc(f);
       const int n = lineOf(f.nodelist, ";E");
       // Only the first part is no number and counts as 0; the second is read as usual, so the
       // marker is on the left edge and not in the corner.
       insertBefore(f.nodelist, n, {board(700, "Flags") + ",IBN,045"});
       return "NODELIST.KVN:" + std::to_string(n) +
              ": warning: the coordinate tail \"IBN,045\" is not two numbers; the marker lands on the map's "
              "left "
              "edge (x 0)";
     }},
    {"TailOnAShortLine",
     [](Folder& f) {
       dropCrc(f);
       const int n = lineOf(f.nodelist, ";E");
       // The tail itself is well formed, so the length alone decides: 10 characters up to "D" and
       // 4 for each part of the tail make 18, under the 21 needed.
       insertBefore(f.nodelist, n, {",1,A,B,C,D,045,120"});
       return "NODELIST.KVN:" + std::to_string(n) +
              ": warning: a line of 18 characters; a coordinate tail is read only from lines of 21 or more, "
              "so the "
              "board gets no marker";
     }},
    {"TailOfTwoDigits",
     [](Folder& f) {
       dropCrc(f);
       const int n = lineOf(f.nodelist, ";E");
       insertBefore(f.nodelist, n, {board(700, "Short_Tail") + ",98,74"});
       return "NODELIST.KVN:" + std::to_string(n) +
              ": warning: the last two fields look like a map position but are not three digits each; the "
              "board "
              "gets no marker (write them as ,059,071)";
     }},
    {"BoardLineOfThreeFields",
     [](Folder& f) {
       dropCrc(f);
       const int n = lineOf(f.nodelist, ";E");
       // The empty field before the first comma counts, so the three fields are the keyword, the
       // number and the name.
       insertBefore(f.nodelist, n, {",1,Lonely_Board"});
       return "NODELIST.KVN:" + std::to_string(n) +
              ": warning: a board line of 3 fields; the board list shows the board without its location, "
              "sysop, "
              "phone number";
     }},
    {"BlanksBeforeTheComma",
     [](Folder& f) {
       dropCrc(f);
       const int n = lineOf(f.nodelist, ";E");
       insertBefore(f.nodelist, n, {"  " + board(700, "Indented")});
       return "NODELIST.KVN:" + std::to_string(n) +
              ": warning: blanks before the first comma; the program takes the line for one with a keyword "
              "and does "
              "not list the board";
     }},
    {"BoardLineOver255",
     [](Folder& f) {
       dropCrc(f);
       const int n = lineOf(f.nodelist, ";E");
       // board() gives 56 characters here, the comma is one and the flags are 200: 257, two over
       // the limit.
       insertBefore(f.nodelist, n, {board(700, "Long") + "," + repeat('F', 200)});
       return "NODELIST.KVN:" + std::to_string(n) +
              ": warning: board line of 257 characters; the program reads its first 255, and what follows, a "
              "coordinate tail too, is lost";
     }},
    {"BoardNameCutInTheList",
     [](Folder& f) {
       dropCrc(f);
       const int n = lineOf(f.nodelist, ";E");
       // 45 characters of name and 13 of "Lorna_Peltier" make 58; the list's own layout adds the
       // other 4 of the 62.
       insertBefore(f.nodelist, n, {board(700, repeat('N', 45))});
       return "NODELIST.KVN:" + std::to_string(n) +
              ": warning: the board's first line in the list (name and sysop) has 62 characters; the list "
              "shows "
              "its first 54";
     }},
    // --- KORVEL.VGA ------------------------------------------------------------------
    {"ResourceFileMissing",
     [](Folder& f) {
       f.withVga = false;
       return "KORVEL.VGA: error: the file is not there; the program stops at start with run-time error 2";
     }},
    {"ResourceFileCutInTheFontHeader",
     [](Folder& f) {
       // Everything before the font section stays whole, so the finding is about the font header,
       // of which three bytes are left.
       f.vga.resize(res::kFontOffset + 3);
       return "KORVEL.VGA: error: the file ends before the font header at byte 100391 (the program stops "
              "there at "
              "start)";
     }},
    {"MapIntoTheFont",
     [](Folder& f) {
       f.vga[res::kMapOffset] = 0x2C;  // 300 x 150: 45000 values
       // Width and height are two bytes each, low byte first: 0x2C + 0x01 * 256 = 300, and 150 + 0
       // * 256 = 150. The map's values follow these four bytes; the file's length does not change,
       // so 45000 of them reach into the font.
       f.vga[res::kMapOffset + 1] = 0x01;
       f.vga[res::kMapOffset + 2] = static_cast<char>(150);
       f.vga[res::kMapOffset + 3] = 0;
       return "KORVEL.VGA: error: the map's values run into the font section; the map window shows the "
              "background "
              "without the map, and the markers";
     }},
    {"NoGlyphForTheMoreBelowArrow",
     [](Folder& f) {
       dropGlyph(f, res::kGlyphMoreBelow);
       return "KORVEL.VGA: warning: code 0xAB (the arrow for more below) has no glyph; the scroll indicator "
              "for "
              "more below shows nothing";
     }},
    {"NoGlyphForTheBlock",
     [](Folder& f) {
       dropGlyph(f, res::kGlyphBlock);
       return "KORVEL.VGA: warning: code 0xDB (the full block) has no glyph; the map cursor's position is "
              "written "
              "over the last one without wiping it";
     }},
    {"NoGlyphForALetterOfThePages",
     [](Folder& f) {
       // The finding is placed at the text that needs the glyph, in KORVEL.DAT, and not at the
       // resource file, as it is for the arrows and the block.
       dropGlyph(f, 'z');
       const std::vector<std::string> lines = linesOf(f.dat);
       int first = 0, more = 0;
       for (std::size_t i = 1; i + 1 < lines.size(); ++i) {
         if (lines[i].find('z') == std::string::npos) continue;
         if (first == 0)
           first = static_cast<int>(i + 1);
         else
           ++more;
       }
       return "KORVEL.DAT:" + std::to_string(first) +
              ": warning: code 0x7A has no glyph in KORVEL.VGA; it shows as nothing and takes no room (" +
              std::to_string(more) + " more lines use it)";
     }},
    {"GlyphWiderThanItsCell",
     [](Folder& f) {
       // The byte after the code is the glyph's advance in pixels. One glyph of 6 in a font of 5
       // is enough for the finding, hence "1 of 256".
       f.vga[glyphRecord(f.vga, 'A') + 1] = 6;  // its advance
       return "KORVEL.VGA: warning: the font's glyphs are up to 6 x 8 pixels (1 of 256 larger than the 5 x 8 "
              "cells the screens lay text out in); lines run on past the windows' edges and the form's typed "
              "characters land on their neighbours";
     }},
    // --- *.APP ------------------------------------------------------------------------
    {"AppFileThatIsNoForm",
     [](Folder& f) {
       // The report keeps the small letters of the name. Any .APP file other than KORVEL.APP that
       // is no form is simply passed over, so this is a warning.
       f.extra["notes.app"] = "Things to do\r\nmail the coordinator\r\n";
       return "notes.app: warning: not a form file: after its first line no line begins with \"#\"; the "
              "program "
              "passes over it and never writes it";
     }},
    {"FormLeftInTheFolder",
     [](Folder& f) {
       // Made from this same folder's template, so the file is a sound form, and the one finding
       // is that it is there at all.
       f.extra["KORVEL.APP"] = savedForm(f);
       return "KORVEL.APP: warning: a form of 33 lines with 15 fields; the program opens it, with its "
              "answers, "
              "instead of a new form from the template (leave .APP files out of a folder you hand out)";
     }},
    {"KorvelAppThatIsAFolder",
     [](Folder& f) {
       f.folders.push_back("KORVEL.APP");
       return "KORVEL.APP: error: not an ordinary file, and it stands where the program would make the form "
              "from "
              "its template; the form shows \"ERROR!  Creation error of the application file...\" and "
              "nothing is "
              "saved";
     }},
    {"KorvelAppThatIsNoForm",
     [](Folder& f) {
       // Much the same content as in notes.app above, but under the name the program wants for the
       // new form, and so an error: no form can be made.
       f.extra["KORVEL.APP"] = "A letter\r\n";
       return "KORVEL.APP: error: no form file, and it stands where the program would make the form from its "
              "template; the form shows \"ERROR!  Creation error of the application file...\" and nothing is "
              "saved";
     }},
};

// Names each test by its case, as in Folders/CheckBrokenFolder.GivesExactlyItsFinding/NoEndLine,
// so that one case can be run by a filter.
INSTANTIATE_TEST_SUITE_P(Folders, CheckBrokenFolder, ::testing::ValuesIn(kBrokenFolders),
                         [](const ::testing::TestParamInfo<BrokenFolder>& info) { return info.param.name; });

// Code page 437's box lines and accented letters are what a data file
// holds; a pair of box-drawing bytes that happens to be valid UTF-8
// (0xC4 0xBF, 0xCD 0xBB) is no sign of UTF-8 either.
TEST(Check, Cp437TextIsNotTakenForUtf8) {
  // The last text, 0xC3 0xB3, is valid UTF-8 for U+00F3 and still gives no finding, as both bytes
  // are box lines in code page 437. In the Utf8Text case above 0xC3 is followed by 0xA9, which is
  // no box line, and that pair is reported.
  for (const char* text :
       {"\xDA\xC4\xBF", "\xC4\xBF", "\xC0\xC4\xD9", "\xC9\xCD\xBB", "\xB3 Caf\x82 \xBA", "\xC3\xB3"}) {
    Folder folder = demo();
    replaceLine(folder.dat, lineOf(folder.dat, "#A") + 3, text);
    TempDir dir;
    lay(folder, dir);
    const FolderCheck check = checkFolder(dir.path());
    EXPECT_TRUE(reported(check).empty())
        << ::testing::PrintToString(text) << ::testing::PrintToString(reported(check));
    EXPECT_EQ(check.exitCode(), 0) << ::testing::PrintToString(text);
  }
}

// Debian's 6 x 13 font: build warns, and check names the glyphs' size.
TEST(Check, AFontLargerThanTheCellsIsReportedWithItsSize) {
  const std::string font = "/usr/share/fonts/X11/misc/6x13.pcf.gz";
  // The font is the system's and not the demo's, so a machine without it skips the test instead of
  // failing it.
  if (!std::filesystem::exists(font)) GTEST_SKIP() << font << " is not installed (xfonts-base)";
  TempDir dir;
  lay(demo(), dir);
  const std::filesystem::path art = std::filesystem::path(KORVEL_SOURCE_DIR) / "demo" / "art";
  // The last field is the output path: the build writes over the KORVEL.VGA that lay() has just
  // put there, and the other demo files stay.
  const BuildOptions options{(art / "background.png").string(), font, (art / "map.png").string(),
                             dir.file("KORVEL.VGA")};
  std::ostringstream out, err;
  // A font that is too large is only warned about: the build still returns 0 and writes the file
  // that is checked below.
  ASSERT_EQ(runBuild(options, out, err), 0) << err.str();
  // Build and check must word the size alike, so both expectations share this piece. All 256
  // glyphs are too large because 13 rows exceed 8; the height also brings the closing words on
  // overlapping lines, which the 6 x 8 case above does not have.
  const std::string size =
      "the font's glyphs are up to 6 x 13 pixels (256 of 256 larger than the 5 x 8 cells";
  EXPECT_NE(err.str().find("korvel-vga: warning: " + size), std::string::npos) << err.str();
  const std::string finding = "KORVEL.VGA: warning: " + size +
                              " the screens lay text out in); lines run on past the windows' edges and the "
                              "form's typed characters land on their neighbours, and each line of text "
                              "overlaps the one below";
  EXPECT_EQ(reported(checkFolder(dir.path())), std::vector<std::string>{finding});
}

TEST(Check, SeveralFaultsAreReportedFileByFileInLineOrder) {
  Folder folder = demo();
  replaceLine(folder.dat, 3, "A " + repeat('a', 48));
  replaceLine(folder.dat, 2, repeat('H', 60));
  folder.extra["notes.app"] = "not a form\r\n";
  dropGlyph(folder, res::kGlyphMoreAbove);
  replaceLine(folder.nodelist, 1, ";A nodelist : 1");
  TempDir dir;
  lay(folder, dir);
  std::ostringstream out, err;
  // Five warnings and no error give 1. runCheck() writes the report as a user sees it, with the
  // folder in front of each file name and a closing line of counts; formatFinding() alone gives
  // neither.
  EXPECT_EQ(runCheck(dir.path().string(), out, err), 1);
  const std::string prefix = dir.path().string() + "/";
  EXPECT_EQ(out.str(),
            prefix +
                "KORVEL.DAT:2: warning: heading of 60 characters; the menu shows its first 58 and "
                "the board list its first 56\n" +
                prefix + "KORVEL.DAT:3: warning: menu line of 50 characters; the menu shows its first 48\n" +
                prefix +
                "NODELIST.KVN:1: warning: the first line gives the CRC 1, but the file's is 3882; "
                "the program does not check it, but FidoNet tools take the nodelist for damaged\n" +
                prefix +
                "KORVEL.VGA: warning: code 0xAE (the arrow for more above) has no glyph; the scroll "
                "indicator for more above shows nothing\n" +
                prefix +
                "notes.app: warning: not a form file: after its first line no line begins with "
                "\"#\"; the program passes over it and never writes it\n" +
                dir.path().string() + ": 0 errors, 5 warnings\n");
}

TEST(Check, NamesFilesAsTheFolderSpellsThem) {
  // The program finds korvel.dat for KORVEL.DAT; the report names the file
  // an editor can open.
  Folder folder = demo();
  replaceLine(folder.dat, 3, "A " + repeat('a', 48));
  TempDir dir;
  lay(folder, dir);
  // On a file system that tells case apart only the lower-case name is left, so the check has to
  // find the file by a case-blind search.
  std::filesystem::rename(dir / "KORVEL.DAT", dir / "korvel.dat");
  EXPECT_EQ(reported(checkFolder(dir.path())),
            std::vector<std::string>{
                "korvel.dat:3: warning: menu line of 50 characters; the menu shows its first 48"});
}

TEST(Check, AMissingDataFileIsAnError) {
  TempDir dir;
  dir.write("KORVEL.VGA", demo().vga);
  const FolderCheck check = checkFolder(dir.path());
  EXPECT_EQ(reported(check),
            std::vector<std::string>{"KORVEL.DAT: error: the file is not there; the program stops "
                                     "after its intro with run-time error 2"});
  EXPECT_EQ(check.exitCode(), 2);
}

TEST(CheckText, LinesSplitAsTheProgramReadsThem) {
  // The check's line numbers are the program's: the same lines, in the
  // same number, as the program's reader delivers them.
  const std::vector<std::string> files = {
      "",
      "one",
      "one\r\n",
      "one\r\ntwo\r\n\r\n",
      "one\rtwo\nthree\r\n",
      "one\r\r\ntwo",
      "one\r\n\x1a",
      "one\r\ntwo\x1athree\r\n",
      "one\r\x1a\n",
      std::string(300, 'x') + "\r\nshort\r\n",
  };
  // The files cover an empty file, a last line without its end, lone CR and LF, a doubled CR, a
  // Ctrl-Z in several places, and a line over the 255 characters that the program reads.
  for (const std::string& file : files) {
    TempDir dir;
    dir.write("T.TXT", file);
    FolderPlatform platform(dir.path());
    TextFile reader(platform);
    reader.openRead("T.TXT");
    const TextLines lines = splitLines(file);
    int n = 0;
    // Reads before it asks for the end, as even an empty file yields one, empty, line. For the
    // same reason the count below is compared with at least 1.
    do {
      ++n;
      EXPECT_EQ(reader.readLine().view(), lines.read(n)) << ::testing::PrintToString(file) << " line " << n;
    } while (!reader.eof());
    EXPECT_EQ(n, std::max(lines.count(), 1)) << ::testing::PrintToString(file);
  }
}

// 0x31C3 is the published check value of this CRC for the digits 1 to 9. The empty text gives 0,
// the start value, which tells it from the related kind that starts at 0xFFFF.
TEST(CheckText, CrcIsTheXmodemKind) {
  EXPECT_EQ(crc16Xmodem("123456789"), 0x31C3);
  EXPECT_EQ(crc16Xmodem(""), 0);
}

TEST(Check, CommandLine) {
  TempDir dir;
  lay(demo(), dir);
  const std::string binary = KORVEL_VGA_BINARY;
  // Run inside the folder and without a folder argument, so the report names "." and puts no path
  // in front of the file names. The shell makes out.txt before the check starts, and the check
  // must not mind it. The quotes allow for blanks in the paths.
  const std::string run = "cd '" + dir.path().string() + "' && '" + binary + "' check > out.txt 2>&1";
  // std::system() returns a wait status and not the exit code itself; WEXITSTATUS takes the code
  // out of it.
  EXPECT_EQ(WEXITSTATUS(std::system(run.c_str())), 0);
  EXPECT_EQ(dir.read("out.txt"),
            "NODELIST.KVN:1: note: the CRC on the first line, 3882, matches the file's\n"
            ".: 0 errors, 0 warnings\n");
  const std::string missing = "'" + binary + "' check '" + dir.file("nothing-here") + "' > /dev/null 2>&1";
  // 64 is set apart from 0, 1 and 2, which tell what was found in a folder, so a script can tell a
  // wrong call from a faulty folder.
  EXPECT_EQ(WEXITSTATUS(std::system(missing.c_str())), 64);  // a wrong command line
}

// The real fsxNet nodelist, when the shared data is beside the source tree:
// what check finds in it is what is there.
TEST(Check, RealFsxNetNodelist) {
  // shared/ lies beside the source tree, or beside the folder of work trees.
  std::filesystem::path nodelist;
  // The loop does not stop at the first hit: if the file is in both places, the one found from
  // "../.." is used.
  for (const char* up : {"..", "../.."}) {
    const std::filesystem::path candidate =
        std::filesystem::path(KORVEL_SOURCE_DIR) / up / "shared" / "data" / "nodelists" / "FSXNET.220";
    if (std::filesystem::exists(candidate)) nodelist = candidate;
  }
  if (nodelist.empty()) GTEST_SKIP() << "no shared/data/nodelists/FSXNET.220 beside the source tree";
  Folder folder = demo();
  replaceLine(folder.dat, 1, "FSXNET.220");
  folder.extra["FSXNET.220"] = readFile(nodelist);
  TempDir dir;
  lay(folder, dir);
  std::vector<std::string> lines;
  // Takes all findings and not just reported(), because the note that the CRC matches is part of
  // what is expected. The finding on the whole file comes first, then the rest by line.
  for (const Finding& f : checkFolder(dir.path()).findings) lines.push_back(formatFinding(f));
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "FSXNET.220: warning: 265 boards; the board list shows the first 48 in its order and ends "
                "with \"Total: 265 nodes (48 shown)\"",
                "FSXNET.220:1: note: the CRC on the first line, 16569, matches the file's",
                "FSXNET.220:376: warning: the coordinate tail \"ITN,IVM\" is not two numbers; the marker "
                "lands at the map's top left corner",
                "FSXNET.220:377: warning: the coordinate tail \"ITN,IVM\" is not two numbers; the marker "
                "lands at the map's top left corner",
            }));
}

}  // namespace
}  // namespace korvel::vga

namespace korvel::vga {
namespace {

// Garbage in every file the program reads: check names what it finds and
// never stops, overreads or hangs. The bytes come from fixed seeds.
TEST(Check, GarbageFilesAreReportedNotCrashedOn) {
  // The standard fixes the numbers mt19937 gives for a seed, and they are used with % and no
  // library distribution, so a failing round comes back the same anywhere. All rounds draw from
  // the one generator: a draw added or removed changes everything after it.
  std::mt19937 random(20250808);
  const auto bytes = [&](std::size_t size, const std::string& alphabet) {
    std::string out(size, ' ');
    for (char& c : out) c = alphabet[random() % alphabet.size()];
    return out;
  };
  std::string any;
  // An int, as an 8-bit counter could never reach 256 and the loop would not end.
  for (int c = 0; c < 256; ++c) any.push_back(static_cast<char>(c));
  // Mostly characters that mean something to the readers, so that random text often comes near to
  // real headers, tails and line ends. The blank after \x1a keeps the digits out of the escape,
  // and the zero byte is added apart because a literal would end at it.
  const std::string texty = "#!,~\xAD\r\n\x1a 0123456789ABab_:" + std::string(1, '\0');
  for (int round = 0; round < 24; ++round) {
    Folder folder = demo();
    const std::string& alphabet = round % 2 ? any : texty;
    folder.dat = (round % 3 ? "NODELIST.KVN\r\n" : "") + bytes(random() % 3000, alphabet);
    folder.nodelist = bytes(random() % 3000, alphabet);
    // The + 1 lets the length be anything from 0 to the full size, so the cut can fall in any
    // section or nowhere.
    folder.vga.resize(random() % (folder.vga.size() + 1));
    // The four bytes of the map's width and height are overwritten only if the cut file still
    // holds them; otherwise the writes would run past its end.
    if (folder.vga.size() > res::kMapOffset + 4)
      for (int k = 0; k < 4; ++k) folder.vga[res::kMapOffset + k] = static_cast<char>(random());
    folder.extra["X.APP"] = bytes(random() % 2000, alphabet);
    TempDir dir;
    lay(folder, dir);
    const FolderCheck check = checkFolder(dir.path());
    // What is found differs from round to round, so only this much is asked: garbage never passes
    // without a warning or an error, and each finding has a text.
    EXPECT_NE(check.exitCode(), 0) << "round " << round;
    for (const Finding& f : check.findings) EXPECT_FALSE(f.text.empty()) << "round " << round;
  }
}

}  // namespace
}  // namespace korvel::vga
