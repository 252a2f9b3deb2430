// The toolkit's commands, callable from the command line and from tests.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

namespace korvel::vga {

struct BuildOptions {
  std::string background;
  std::string font;
  std::optional<std::string> map;
  std::string output;
};

// Each returns the exit code; messages go to the streams given.
int runBuild(const BuildOptions& options, std::ostream& out, std::ostream& err);
int runInspect(const std::string& path, std::ostream& out, std::ostream& err);
int runExtract(const std::string& path, const std::optional<std::string>& background,
               const std::optional<std::string>& map, std::ostream& out, std::ostream& err);

}  // namespace korvel::vga
