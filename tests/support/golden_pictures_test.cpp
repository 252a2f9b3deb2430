// The pictures beside the goldens: each PNG shows its .vram through its .pal
// and each .txt holds the rows of its .screen, so a look at them is a look
// at what the tests compare. KORVEL_UPDATE_GOLDEN=1 rewrites them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/golden.h"

namespace korvel::test {
namespace {

namespace fs = std::filesystem;

// One golden to check; the flag chooses between the .vram and .pal pair and the .screen file.
struct GoldenCase {
  std::string name;
  bool graphics;
  // GoogleTest finds this by argument-dependent lookup and prints the name in place of the
  // object's raw bytes.
  friend void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }
};

// An unreadable file comes back empty, which pictureOf and rowsOf turn into an empty result, so
// the test's assertions catch it.
std::vector<uint8_t> bytesOf(const fs::path& path) {
  const std::string s = readFile(path);
  return {s.begin(), s.end()};
}

fs::path goldenFile(const std::string& name, const char* ext) {
  return goldenDir() / (name + "." + ext);
}

// Runs while tests are being registered, outside any test body, so the error code keeps a missing
// folder from throwing and gives an empty list.
std::vector<GoldenCase> goldens() {
  std::vector<GoldenCase> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(goldenDir(), ec)) {
    const std::string ext = e.path().extension().string();
    // Picks one raw file per golden; taking .pal as well would list each graphics golden twice.
    if (ext == ".vram" || ext == ".screen") out.push_back({e.path().stem().string(), ext == ".vram"});
  }
  // Directory order is unspecified, so sorting keeps the order of the tests stable.
  std::sort(out.begin(), out.end(), [](const GoldenCase& a, const GoldenCase& b) { return a.name < b.name; });
  return out;
}

class GoldenPictures : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenPictures, ShowTheirRawGolden) {
  const GoldenCase& c = GetParam();
  if (c.graphics) {
    const std::vector<uint8_t> rgb =
        pictureOf(bytesOf(goldenFile(c.name, "vram")), bytesOf(goldenFile(c.name, "pal")));
    ASSERT_FALSE(rgb.empty()) << c.name << ".vram and .pal are not 64000 and 768 bytes";
    const fs::path png = goldenFile(c.name, "png");
    if (updatingGoldens()) {
      ASSERT_TRUE(writePng(png, rgb)) << png.string();
      return;
    }
    const std::vector<uint8_t> shown = readPng(png);
    ASSERT_FALSE(shown.empty()) << png.string() << " is missing or no 320 x 200 picture";
    // This form of mismatch needs the second range to be at least as long as the first. Both hold
    // 320 x 200 x 3 bytes here, since empty results were ruled out above.
    const auto diff = std::mismatch(rgb.begin(), rgb.end(), shown.begin());
    if (diff.first != rgb.end()) {
      // Three bytes make a pixel: byte 970 lies in pixel 323, reported as (3, 1).
      const auto pixel = (diff.first - rgb.begin()) / 3;
      ADD_FAILURE() << png.string() << " is stale: pixel (" << pixel % kScreenWidth << ", "
                    << pixel / kScreenWidth << ") differs from the raw golden";
    }
  } else {
    const std::string rows = rowsOf(bytesOf(goldenFile(c.name, "screen")));
    ASSERT_FALSE(rows.empty()) << c.name << ".screen is not 4000 bytes";
    const fs::path txt = goldenFile(c.name, "txt");
    if (updatingGoldens()) {
      writeFile(txt, rows);
      return;
    }
    EXPECT_EQ(readFile(txt), rows) << txt.string() << " is stale or missing";
  }
}

// GoogleTest allows only letters, digits and underscores in these names and wants them unique, so
// goldens named "a-b" and "a_b" cannot exist together.
INSTANTIATE_TEST_SUITE_P(Goldens, GoldenPictures, ::testing::ValuesIn(goldens()), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// No picture outlives its golden, and no golden lacks a part.
TEST(GoldenPictureFiles, EachBelongsToAWholeGolden) {
  for (const auto& e : fs::directory_iterator(goldenDir())) {
    const std::string name = e.path().stem().string();
    const std::string ext = e.path().extension().string();
    SCOPED_TRACE(e.path().filename().string());
    const std::string file = e.path().filename().string();
    const std::string words = ".words.txt";
    // Must come before the .txt branch: "x.words.txt" has the extension .txt and the stem
    // "x.words", which would demand a file x.words.screen.
    if (file.size() > words.size() && file.compare(file.size() - words.size(), words.size(), words) == 0) {
      // A snapshot's words: a golden of its own, with or without the
      // snapshot's pixels beside it.
    } else if (ext == ".png" || ext == ".vram" || ext == ".pal") {
      EXPECT_TRUE(fs::exists(goldenFile(name, "vram")) && fs::exists(goldenFile(name, "pal")));
      // While updating, the picture may not have been written yet, so its absence is accepted.
      EXPECT_TRUE(fs::exists(goldenFile(name, "png")) || updatingGoldens());
    } else if (ext == ".txt" || ext == ".screen") {
      EXPECT_TRUE(fs::exists(goldenFile(name, "screen")));
      EXPECT_TRUE(fs::exists(goldenFile(name, "txt")) || updatingGoldens());
    } else {
      ADD_FAILURE() << "a file the goldens do not know";
    }
  }
}

}  // namespace
}  // namespace korvel::test
