/*
 * Checks a network's folder and turns what it finds into a sorted report and an exit code.
 * checkFolder runs the checks in a fixed order: the facts learnt from the resource file, its
 * glyphs and its map, go into the checks of the data file and the nodelist, and the data file's
 * facts go into the check of the form files. The checks add their findings to one shared Report,
 * which is sorted by file and line at the end. runCheck prints that result through formatFinding,
 * followed by the counts.
 */
#include "vga/check.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <ostream>

#include "font/font.h"
#include "screen/map_section.h"
#include "screen/resource_layout.h"
#include "vga/check_parts.h"
#include "vga/container.h"
#include "vga/glyph_fit.h"
#include "vga/resource_image.h"

namespace korvel::vga {

namespace res = korvel::resource;

namespace check {

std::string hexByte(uint8_t value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "0x%02X", value);
  return buffer;
}

std::string sectionName(uint8_t key) {
  if (key > 32 && key < 127) return std::string("the section \"#") + static_cast<char>(key) + "\"";
  return "the section of byte " + hexByte(key);
}

// Gives the name as the folder spells it: the path of the name asked for, with "/" for "\", and
// the entry that was found. If "NET\LIST.TXT" finds "list.txt", the result is "NET/list.txt"; a
// name that finds nothing comes back unchanged.
std::string folderName(FolderPlatform& platform, std::string_view name) {
  std::string found;
  if (!platform.findFirst(name, attr::kAnyFile, found)) return std::string(name);
  std::string path(name);
  std::replace(path.begin(), path.end(), '\\', '/');
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? found : path.substr(0, slash + 1) + found;
}

namespace {

// The codes the program draws by number, and what shows without them.
struct DrawnGlyph {
  uint8_t code;
  const char* what;
  const char* without;
};
constexpr DrawnGlyph kDrawnGlyphs[] = {
    {res::kGlyphMoreBelow, "the arrow for more below", "the scroll indicator for more below shows nothing"},
    {res::kGlyphMoreAbove, "the arrow for more above", "the scroll indicator for more above shows nothing"},
    {res::kGlyphFastRedraw, "the fast-redraw sign", "the menu's fast-redraw indicator shows nothing"},
    {0xCD, "the double line", "the board list's separator lines show nothing"},
    {res::kGlyphArrowLine, "the single line",
     "the board list's separators lose their last character and the map's arrow its shaft"},
    {res::kGlyphArrowHead, "the arrowhead", "the map's arrow has no head"},
    {res::kGlyphBlock, "the full block",
     "the map cursor's position is written over the last one without wiping it"},
};

bool hasInk(const GlyphEntry& glyph) {
  return std::any_of(glyph.bitmap.begin(), glyph.bitmap.end(), [](uint8_t b) { return b != 0; });
}

}  // namespace

// A file that is missing or cannot be read ends the check early and leaves the facts as the caller
// made them. Problems of the container do not end it: the font and the map are still tried, since
// the other checks need to know what is in them.
void checkResourceFile(FolderPlatform& platform, Report& report, ResourceFacts& facts) {
  std::string found;
  const std::string name = folderName(platform, res::kFileName);
  if (!platform.findFirst(res::kFileName, attr::kArchive, found)) {
    const bool entry = platform.findFirst(res::kFileName, attr::kAnyFile, found);
    report.error(name, 0,
                 entry ? "not an ordinary file; the program stops at start with a run-time error"
                       : "the file is not there; the program stops at start with run-time error 2");
    return;
  }
  std::vector<uint8_t> file;
  if (const int result = platform.readWhole(res::kFileName, file); result != ioerr::kOk) {
    report.error(name, 0,
                 "cannot be read; the program stops at start with run-time error " + std::to_string(result));
    return;
  }
  const Inspection inspection = inspectContainer(file);
  for (const std::string& problem : inspection.problemList) report.error(name, 0, problem);

  // The font and the map once more, for what the other files need of them.
  ResourceImage image(file);
  auto font = std::make_unique<FontState>();
  clearFont(*font);
  // A loader that gives up adds no finding here; it only clears fontKnown, which also switches off
  // the search for missing glyphs in the data file's texts.
  try {
    loadFont(image, *font, res::kFileName, static_cast<int32_t>(res::kFontOffset));
    facts.fontKnown = font->font.header.glyphByteCount() > 0;
  } catch (const RunError&) {
    facts.fontKnown = false;
  }
  if (facts.fontKnown) {
    GlyphFit fit;
    for (int c = 0; c < 256; ++c) {
      const GlyphEntry& glyph = font->font.glyphs[static_cast<std::size_t>(c)];
      facts.glyph[static_cast<std::size_t>(c)] = glyph.present;
      if (glyph.present)
        fit.add(font->font.header.bytesPerRow(), font->font.header.glyphRows(), glyph.advance, glyph.bitmap);
    }
    if (!fit.fits()) report.warning(name, 0, fit.finding());
    for (const DrawnGlyph& drawn : kDrawnGlyphs) {
      const GlyphEntry& glyph = font->font.glyphs[drawn.code];
      if (glyph.present && hasInk(glyph)) continue;
      report.warning(name, 0,
                     "code " + hexByte(drawn.code) + " (" + drawn.what + ") " +
                         (glyph.present ? "has a glyph without ink" : "has no glyph") + "; " + drawn.without);
    }
  }
  auto pixels = std::make_unique<MapPixels>();
  try {
    // A map outside the limits is not drawn; that finding stands for the
    // markers placed about a map of nothing.
    const MapSection section = readMapSection(image, *pixels);
    facts.mapKnown = section.usable;
    facts.mapWidth = section.size.width;
    facts.mapHeight = section.size.height;
  } catch (const RunError&) {
    facts.mapKnown = false;
  }
}

}  // namespace check

int FolderCheck::count(Severity severity) const {
  return static_cast<int>(std::count_if(findings.begin(), findings.end(),
                                        [&](const Finding& f) { return f.severity == severity; }));
}

// The worst severity decides: one error among many warnings gives 2, and a folder with notes alone
// gives 0.
int FolderCheck::exitCode() const {
  if (count(Severity::Error) > 0) return kCheckErrors;
  if (count(Severity::Warning) > 0) return kCheckWarnings;
  return kCheckClean;
}

FolderCheck checkFolder(const std::filesystem::path& folder) {
  check::Report report;
  check::ResourceFacts resource;
  check::DataFacts data;
  {
    FolderPlatform platform(folder);
    check::checkResourceFile(platform, report, resource);
  }
  bool dataRead = false;
  {
    FolderPlatform platform(folder);
    dataRead = check::readDataFile(platform, report, data);
  }
  if (dataRead) {
    check::checkDataFile(folder, report, resource, data);
    FolderPlatform platform(folder);
    check::checkNodelist(platform, report, data, resource);
  }
  check::checkFormFiles(folder, report, data);

  // File by file in the order the program reads them, each in line order;
  // what concerns a file as a whole comes first.
  std::vector<std::string> files;
  // Files in the order in which the checks first named them. The list must be taken before the
  // sort, which uses it to order files of equal rank while the findings move about.
  for (const Finding& f : report.findings)
    if (std::find(files.begin(), files.end(), f.file) == files.end()) files.push_back(f.file);
  const std::string resourceName = [&] {
    FolderPlatform platform(folder);
    return check::folderName(platform, res::kFileName);
  }();
  // The data file comes first, then other files such as the nodelist, then the resource file, then
  // the .APP files of the folder itself. The last four characters are compared in capitals, so
  // "form.app" ranks as 3 and "SUB/form.app" as 1.
  const auto rank = [&](const Finding& f) {
    if (f.file == data.name) return 0;
    if (f.file == resourceName) return 2;
    std::string tail = f.file.substr(f.file.size() - std::min<std::size_t>(f.file.size(), 4));
    for (char& c : tail)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (tail == ".APP" && f.file.find('/') == std::string::npos) return 3;
    return 1;
  };
  std::stable_sort(report.findings.begin(), report.findings.end(), [&](const Finding& a, const Finding& b) {
    const int ra = rank(a), rb = rank(b);
    if (ra != rb) return ra < rb;
    if (a.file != b.file) {
      return std::find(files.begin(), files.end(), a.file) < std::find(files.begin(), files.end(), b.file);
    }
    return a.line < b.line;
  });
  FolderCheck result;
  result.findings = std::move(report.findings);
  return result;
}

std::string formatFinding(const Finding& finding, const std::string& prefix) {
  std::string line = finding.file.starts_with('/') ? finding.file : prefix + finding.file;
  if (finding.line > 0) line += ":" + std::to_string(finding.line);
  line += finding.severity == Severity::Error     ? ": error: "
          : finding.severity == Severity::Warning ? ": warning: "
                                                  : ": note: ";
  // Bytes of the folder's own text that a terminal would garble are shown
  // by their number.
  for (const char c : finding.text) {
    // Through uint8_t, bytes above 127 compare as 128 to 255 even where char is signed. A line
    // break in the text becomes "<0x0A>", which keeps the finding on one line.
    const auto b = static_cast<uint8_t>(c);
    if (b < 32 || b > 126)
      line += "<" + check::hexByte(b) + ">";
    else
      line += c;
  }
  return line;
}

int runCheck(const std::string& folder, std::ostream& out, std::ostream& err) {
  // The error code keeps the test from throwing: a path that cannot be examined counts as no
  // folder and gives exit code 2.
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) {
    err << "korvel-vga: " << folder << ": not a folder\n";
    return kCheckErrors;
  }
  const FolderCheck result = checkFolder(folder);
  std::string prefix;
  // "net" and "net/" both give the prefix "net/", and the current folder gives none.
  if (folder != "." && folder != "./") prefix = folder.ends_with('/') ? folder : folder + "/";
  for (const Finding& f : result.findings) out << formatFinding(f, prefix) << "\n";
  const int errors = result.count(Severity::Error);
  const int warnings = result.count(Severity::Warning);
  out << (prefix.empty() ? std::string(".") : folder) << ": " << errors
      << (errors == 1 ? " error, " : " errors, ") << warnings << (warnings == 1 ? " warning" : " warnings")
      << "\n";
  return result.exitCode();
}

}  // namespace korvel::vga
