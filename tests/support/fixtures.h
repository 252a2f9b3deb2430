// Test fixtures: a temporary folder, and the program's files written into it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::test {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }
  // A file's path in the folder, as a string.
  std::string file(std::string_view name) const { return (path_ / name).string(); }
  // Writes (replacing) a file in the folder, making the folders on its path.
  void write(std::string_view name, std::string_view bytes) const;
  void write(std::string_view name, const Bytes& bytes) const;
  // The file's bytes; empty when it cannot be read.
  std::string read(std::string_view name) const;
  bool exists(std::string_view name) const;
  // The names in the folder, sorted.
  std::vector<std::string> names() const;

 private:
  std::filesystem::path path_;
};

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::string_view bytes);

// --- KORVEL.VGA ------------------------------------------------------------

struct MapSection {
  uint16_t width = 0;
  uint16_t height = 0;
  Bytes values;  // width * height bytes, row by row
};

// The synthetic test font: 5 x 8 cells, bytesPerRow 1, glyphRows 8, all 256
// codes present with advance 5. Row r of code c has ink in pixels 0..3 when
// bit r of c is set, else in pixel 0 alone, so every code draws differently
// and every glyph has ink in its bottom row. Code 32 (blank) is empty ink.
inline constexpr int kTestGlyphAdvance = 5;
uint8_t testGlyphRow(uint8_t code, int row);
// Header (7 bytes) and the 256 glyph records, as the font section holds them.
Bytes testFontSection();
// A font section from a header's box and explicit records (code, advance, bitmap).
struct GlyphRecord {
  uint8_t code;
  uint8_t advance;
  Bytes bitmap;
};
Bytes fontSection(uint8_t bytesPerRow, uint8_t glyphRows, const std::vector<GlyphRecord>& records);

// The whole resource file: 7 unread bytes, the 64000-byte background, the
// map section (zeros when none) padded to the font position, the font.
Bytes buildVgaFile(const Bytes& background, const std::optional<MapSection>& map, const Bytes& font);
// A background where pixel (x, y) is (x + y) % 64: every grey level shows.
Bytes gradientBackground();
// Writes KORVEL.VGA into a folder; by default the gradient, no map, the test font.
void writeVgaFile(const std::filesystem::path& dir, const Bytes& background = gradientBackground(),
                  const std::optional<MapSection>& map = std::nullopt, const Bytes& font = testFontSection());

// --- Text files ------------------------------------------------------------

// The lines joined, each followed by CR LF. The reader never takes a file's
// last line as content, so a data file ends with a line such as "##EOF".
std::string crlfLines(const std::vector<std::string>& lines);
void writeDatFile(const std::filesystem::path& dir, const std::vector<std::string>& lines);

}  // namespace korvel::test
