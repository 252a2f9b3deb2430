/*
 * Gives tests throwaway folders and builds the data files they put there. The resource file is put
 * together in memory from a background, an optional map and a font section, each at its offset
 * from resource_layout.h, and then written in one go. The glyphs and the background follow simple
 * formulas, so a test can work out the expected pixels itself.
 */
#include "support/fixtures.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "screen/resource_layout.h"

namespace korvel::test {

namespace fs = std::filesystem;

TempDir::TempDir() {
  static std::atomic<unsigned> serial{0};
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const fs::path p = base / ("korvel-test-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    std::error_code ec;
    // create_directory gives false for a folder that already exists, so one left by another
    // process is passed over and the next serial tried.
    if (fs::create_directory(p, ec)) {
      path_ = p;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

void TempDir::write(std::string_view name, std::string_view bytes) const {
  const fs::path path = path_ / name;
  // The name may hold subfolders, which are made here.
  fs::create_directories(path.parent_path());
  writeFile(path, bytes);
}

void TempDir::write(std::string_view name, const Bytes& bytes) const {
  write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string TempDir::read(std::string_view name) const {
  return readFile(path_ / name);
}

bool TempDir::exists(std::string_view name) const {
  std::error_code ec;
  // symlink_status does not follow links, so a link whose target is gone still counts as existing.
  return fs::exists(fs::symlink_status(path_ / name, ec));
}

std::vector<std::string> TempDir::names() const {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
  // The directory iterator promises no order, so sorting lets tests compare the whole list.
  std::sort(out.begin(), out.end());
  return out;
}

std::string readFile(const fs::path& path) {
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + path.string());
}

uint8_t testGlyphRow(uint8_t code, int row) {
  if (code == ' ') return 0;
  // Bit `row` of the code picks a wide or a narrow row, so eight rows spell out the code: 'A' (65)
  // is 0x0F in rows 0 and 6 and 0x01 in the others. Only the space is blank.
  return ((code >> row) & 1) ? 0x0F : 0x01;
}

Bytes fontSection(uint8_t bytesPerRow, uint8_t glyphRows, const std::vector<GlyphRecord>& records) {
  // The bitmaps go in as given, so each must already hold bytesPerRow * glyphRows bytes.
  Bytes out = {'K', 'F', 'N', 'T', 0, bytesPerRow, glyphRows};
  for (const GlyphRecord& r : records) {
    out.push_back(r.code);
    out.push_back(r.advance);
    out.insert(out.end(), r.bitmap.begin(), r.bitmap.end());
  }
  return out;
}

Bytes testFontSection() {
  std::vector<GlyphRecord> records;
  for (int c = 0; c < 256; ++c) {
    GlyphRecord r{static_cast<uint8_t>(c), kTestGlyphAdvance, {}};
    for (int row = 0; row < 8; ++row) r.bitmap.push_back(testGlyphRow(static_cast<uint8_t>(c), row));
    records.push_back(std::move(r));
  }
  return fontSection(1, 8, records);
}

Bytes buildVgaFile(const Bytes& background, const std::optional<MapSection>& map, const Bytes& font) {
  // The font comes last and sets the file's size. Whatever is not filled stays 0, so without a map
  // its width and height read as 0.
  Bytes out(resource::kFontOffset + font.size(), 0);
  std::copy_n(background.begin(), std::min<size_t>(background.size(), resource::kBackgroundBytes),
              out.begin() + resource::kBackgroundOffset);
  if (map) {
    uint8_t* m = out.data() + resource::kMapOffset;
    // Sizes are stored low byte first: a width of 320 becomes 0x40, 0x01.
    m[0] = static_cast<uint8_t>(map->width & 0xFF);
    m[1] = static_cast<uint8_t>(map->width >> 8);
    m[2] = static_cast<uint8_t>(map->height & 0xFF);
    m[3] = static_cast<uint8_t>(map->height >> 8);
    const size_t room = resource::kMapSectionLimit - resource::kMapHeaderBytes;
    // Values past the section's limit are cut off, and a short list leaves zeros after it.
    std::copy_n(map->values.begin(), std::min(map->values.size(), room), m + resource::kMapHeaderBytes);
  }
  std::copy(font.begin(), font.end(), out.begin() + resource::kFontOffset);
  return out;
}

Bytes gradientBackground() {
  Bytes bg(resource::kBackgroundBytes);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) bg[y * 320 + x] = static_cast<uint8_t>((x + y) % 64);
  return bg;
}

void writeVgaFile(const fs::path& dir, const Bytes& background, const std::optional<MapSection>& map,
                  const Bytes& font) {
  const Bytes file = buildVgaFile(background, map, font);
  writeFile(dir / resource::kFileName,
            std::string_view(reinterpret_cast<const char*>(file.data()), file.size()));
}

std::string crlfLines(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

void writeDatFile(const fs::path& dir, const std::vector<std::string>& lines) {
  writeFile(dir / "KORVEL.DAT", crlfLines(lines));
}

}  // namespace korvel::test
