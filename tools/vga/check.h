// korvel-vga check: a network's folder read by the program's own loaders,
// every spot where the program would not show what the folder's author
// wrote reported as FILE:LINE: severity: what is wrong; what the program
// will do.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

namespace korvel::vga {

enum class Severity {
  Note,     // how it is; nothing to mend (a nodelist's CRC that matches)
  Warning,  // shown, but not as written: cut text, vanishing placeholders
  Error,    // does not work: a page not found, a form that takes no typing,
            // a file the program cannot read, the program stopping
};

struct Finding {
  std::string file;  // as the program names it: KORVEL.DAT, line 1's path
  int line = 0;      // from 1; 0 for the file as a whole
  Severity severity = Severity::Error;
  std::string text;  // "what is wrong; what the program will do"
};

struct FolderCheck {
  std::vector<Finding> findings;  // file by file, each in line order
  int count(Severity severity) const;
  // 0 clean (notes only), 1 warnings only, 2 errors.
  int exitCode() const;
};

inline constexpr int kCheckClean = 0;
inline constexpr int kCheckWarnings = 1;
inline constexpr int kCheckErrors = 2;

FolderCheck checkFolder(const std::filesystem::path& folder);

// One finding as a line of the report, the file's name put after prefix
// (a relative name; an absolute one stands alone).
std::string formatFinding(const Finding& finding, const std::string& prefix = {});

// The command: the report on out, one line per finding and a last line
// with the counts; returns the exit code.
int runCheck(const std::string& folder, std::ostream& out, std::ostream& err);

}  // namespace korvel::vga
