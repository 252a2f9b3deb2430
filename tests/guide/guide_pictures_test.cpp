// The operator's guide's pictures against what the program draws now. Every
// key script of docs/guide/ is played headless on a fresh copy of the demo
// network, and each snapshot it takes must equal docs/pictures/NAME.png pixel
// for pixel. The pictures are compared decoded, so a different PNG encoder or
// compression level changes nothing; only what the screen shows counts.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/headless_run.h"

namespace korvel {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRegenerate =
    "scripts/make-guide-pictures.sh redraws the pictures; review and commit them";

fs::path sourceDir() {
  return fs::path(KORVEL_SOURCE_DIR);
}

struct Picture {
  unsigned width = 0;
  unsigned height = 0;
  std::vector<uint8_t> rgb;  // 3 bytes a pixel, row by row from the top
};

// The picture's pixels as 8-bit RGB; nothing when the file is no readable PNG.
std::optional<Picture> decodePng(const fs::path& path, std::string& why) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    why = image.message;
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGB;
  Picture picture;
  picture.width = image.width;
  picture.height = image.height;
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
    why = image.message;
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

std::vector<fs::path> filesEndingIn(const fs::path& dir, const std::string& extension) {
  std::vector<fs::path> found;
  if (fs::is_directory(dir))
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
      if (e.is_regular_file() && e.path().extension() == extension) found.push_back(e.path());
  std::sort(found.begin(), found.end());
  return found;
}

// Compares a picture the program drew with the committed one.
void expectSamePicture(const fs::path& committed, const fs::path& drawn, const std::string& script) {
  std::string why;
  const std::optional<Picture> want = decodePng(committed, why);
  if (!want) {
    ADD_FAILURE() << script << ": no picture " << committed.string() << " (" << why << "); " << kRegenerate;
    return;
  }
  const std::optional<Picture> got = decodePng(drawn, why);
  ASSERT_TRUE(got) << drawn.string() << ": " << why;
  if (want->width != got->width || want->height != got->height) {
    ADD_FAILURE() << committed.string() << " is " << want->width << " x " << want->height
                  << ", the program draws " << got->width << " x " << got->height << "; " << kRegenerate;
    return;
  }
  const auto diff = std::mismatch(want->rgb.begin(), want->rgb.end(), got->rgb.begin());
  if (diff.first == want->rgb.end()) return;
  const size_t pixel = static_cast<size_t>(diff.first - want->rgb.begin()) / 3;
  size_t differing = 0;
  for (size_t i = 0; i < want->rgb.size(); i += 3)
    if (!std::equal(&want->rgb[i], &want->rgb[i] + 3, &got->rgb[i])) ++differing;
  ADD_FAILURE() << committed.string() << " (from " << script
                << ") differs from what the program draws now in " << differing << " pixels, first at ("
                << pixel % want->width << ", " << pixel / want->width << "); " << kRegenerate;
}

TEST(GuidePictures, MatchWhatTheProgramDrawsNow) {
  const fs::path pictures = sourceDir() / "docs" / "pictures";
  const std::vector<fs::path> scripts = filesEndingIn(sourceDir() / "docs" / "guide", ".keys");
  ASSERT_FALSE(scripts.empty()) << "no key scripts in docs/guide";

  std::map<std::string, std::string> takenBy;  // snapshot name -> its script
  for (const fs::path& script : scripts) {
    SCOPED_TRACE(script.filename().string());
    test::TempDir dir;
    fs::create_directory(dir / "network");
    for (const fs::directory_entry& e : fs::directory_iterator(KORVEL_DEMO_DIR))
      if (e.is_regular_file()) fs::copy_file(e.path(), dir / "network" / e.path().filename());
    test::RunOptions options;
    options.snapshotDir = dir / "snapshots";
    const test::HeadlessRun run = test::runHeadless(dir / "network", test::readFile(script), options);
    // Each script ends by quitting the program; one that runs out of keys
    // has lost its way, and its pictures would show the wrong screens.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(run.snapshots().empty()) << "the script takes no snapshot";
    for (const Snapshot& shot : run.snapshots()) {
      const auto [it, fresh] = takenBy.emplace(shot.name, script.filename().string());
      EXPECT_TRUE(fresh) << "the snapshot name " << shot.name << " is taken by " << it->second << " too";
      if (!shot.graphics()) {
        ADD_FAILURE() << shot.name << " is a text-mode snapshot; the guide's pictures are graphics";
        continue;
      }
      expectSamePicture(pictures / (shot.name + ".png"), options.snapshotDir / (shot.name + ".png"),
                        script.filename().string());
    }
  }
  // A picture that no script takes is left over from an older guide.
  for (const fs::path& png : filesEndingIn(pictures, ".png"))
    EXPECT_TRUE(takenBy.count(png.stem().string()))
        << png.string() << " is taken by no key script in docs/guide; " << kRegenerate;
}

// Every picture the guide shows exists, and every picture is shown.
TEST(GuidePictures, TheGuideShowsEachPictureOnce) {
  const std::string guide = test::readFile(sourceDir() / "docs" / "operators.md");
  ASSERT_FALSE(guide.empty()) << "docs/operators.md is missing";
  const std::regex reference(R"re((?:src="|\]\()pictures/([A-Za-z0-9_.-]+\.png))re");
  std::multiset<std::string> shown;
  for (auto m = std::sregex_iterator(guide.begin(), guide.end(), reference); m != std::sregex_iterator(); ++m)
    shown.insert((*m)[1].str());
  for (const std::string& name : shown) {
    EXPECT_TRUE(fs::exists(sourceDir() / "docs" / "pictures" / name)) << "the guide shows a missing " << name;
    EXPECT_EQ(shown.count(name), 1u) << name << " is shown more than once";
  }
  for (const fs::path& png : filesEndingIn(sourceDir() / "docs" / "pictures", ".png"))
    EXPECT_TRUE(shown.count(png.filename().string())) << "the guide never shows " << png.filename().string();
}

}  // namespace
}  // namespace korvel
