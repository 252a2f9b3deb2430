/*
 * Compares snapshots with golden files byte for byte and reports each difference as a non-fatal
 * test failure, so checking goes on after the first. A graphics snapshot is compared as pixels and
 * then palette, a text one as its screen bytes; pictures are derived from these and not compared
 * here. A match removes leftover actual files, while a mismatch writes the full set to the
 * golden-actual folder. In update mode the same writer is pointed at the golden folder and the
 * comparison is skipped.
 */
#include "support/golden.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/rgb_frame.h"
#include "platform/text_screen.h"
#include "support/fixtures.h"

namespace korvel::test {

namespace fs = std::filesystem;

fs::path goldenDir() {
  return fs::path(KORVEL_SOURCE_DIR) / "tests" / "golden";
}

// Takes the parent by path text alone, so a demo folder of build/demo gives build/golden-actual; a
// trailing slash would make the parent the demo folder itself.
fs::path goldenActualDir() {
  // The demo folder lies in the build folder.
  return fs::path(KORVEL_DEMO_DIR).parent_path() / "golden-actual";
}

// Only the exact value "1" switches to writing; unset, empty, "0" or "true" all leave the tests
// comparing.
bool updatingGoldens() {
  const char* v = std::getenv("KORVEL_UPDATE_GOLDEN");
  return v && std::string(v) == "1";
}

// Wrong input sizes give an empty result, which writePng then refuses. A pixel's byte is a
// register number and three times it is the offset of its red: pixel 255 reads palette bytes 765
// to 767, the last of 768.
std::vector<uint8_t> pictureOf(const std::vector<uint8_t>& vram, const std::vector<uint8_t>& pal) {
  std::vector<uint8_t> rgb;
  if (vram.size() != kScreenBytes || pal.size() != 768) return rgb;
  rgb.resize(kScreenBytes * 3);
  for (int i = 0; i < kScreenBytes; ++i)
    for (int ch = 0; ch < 3; ++ch) rgb[i * 3 + ch] = level8(pal[vram[i] * 3 + ch]);
  return rgb;
}

bool writePng(const fs::path& path, const std::vector<uint8_t>& rgb) {
  // libpng gets a bare pointer with no length, so a short buffer has to be stopped here.
  if (rgb.size() != kScreenBytes * 3) return false;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = kScreenWidth;
  image.height = kScreenHeight;
  image.format = PNG_FORMAT_RGB;
  const bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

std::vector<uint8_t> readPng(const fs::path& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  std::vector<uint8_t> rgb;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return rgb;
  // Only the header has been read so far. Leaving at this point must free the image, because
  // png_image_finish_read, which would otherwise release it, is not reached.
  if (image.width != kScreenWidth || image.height != kScreenHeight) {
    png_image_free(&image);
    return rgb;
  }
  // The format must be set between the two read calls: PNG_IMAGE_SIZE depends on it, and the
  // second call converts the pixels to it.
  image.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) rgb.clear();
  png_image_free(&image);
  return rgb;
}

std::string rowsOf(const std::vector<uint8_t>& screen) {
  if (screen.size() != kTextBytes) return {};
  return textScreenAsUtf8(screen.data());
}

namespace {

// The view borrows the vector's storage, so the vector must outlive it.
std::string_view asText(const std::vector<uint8_t>& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// Appends the extension instead of replacing one, so a name with a dot in it stays whole and
// "words.txt" works as an extension.
fs::path named(const fs::path& dir, std::string_view name, std::string_view ext) {
  return dir / (std::string(name) + "." + std::string(ext));
}

// The raw files of a snapshot and its picture, written into a folder.
void writeSnapshotFiles(const fs::path& dir, std::string_view name, const Snapshot& snapshot) {
  fs::create_directories(dir);
  if (snapshot.graphics()) {
    writeFile(named(dir, name, "vram"), asText(snapshot.vram));
    writeFile(named(dir, name, "pal"), asText(snapshot.pal));
    if (!writePng(named(dir, name, "png"), pictureOf(snapshot.vram, snapshot.pal)))
      ADD_FAILURE() << "cannot write " << named(dir, name, "png").string();
  } else {
    writeFile(named(dir, name, "screen"), asText(snapshot.screen));
    writeFile(named(dir, name, "txt"), rowsOf(snapshot.screen));
  }
}

void removeSnapshotFiles(const fs::path& dir, std::string_view name) {
  // Tries the files of both kinds, so none stay behind if a snapshot changes between graphics and
  // text. The words file is left alone.
  std::error_code ec;
  for (const char* ext : {"vram", "pal", "png", "screen", "txt"}) fs::remove(named(dir, name, ext), ec);
}

// Compares one part; `where` describes the first differing byte.
bool comparePart(std::string_view name, std::string_view ext, const std::vector<uint8_t>& actual,
                 std::string (*where)(size_t)) {
  const fs::path golden = named(goldenDir(), name, ext);
  if (!fs::exists(golden)) {
    ADD_FAILURE() << "no golden file " << golden.string();
    return false;
  }
  const std::string expected = readFile(golden);
  const std::string_view got = asText(actual);
  if (expected == got) return true;
  size_t i = 0;
  while (i < expected.size() && i < got.size() && expected[i] == got[i]) ++i;
  // Reaching the end of either side means one is a prefix of the other, so there is no differing
  // pair to show and the lengths are reported.
  if (i >= expected.size() || i >= got.size()) {
    ADD_FAILURE() << golden.string() << ": " << got.size() << " bytes, the golden has " << expected.size();
  } else {
    ADD_FAILURE() << golden.string() << " differs first at " << where(i) << ": golden "
                  << int(static_cast<uint8_t>(expected[i])) << ", actual "
                  << int(static_cast<uint8_t>(got[i]));
  }
  return false;
}

}  // namespace

void expectSnapshotMatchesGolden(std::string_view name, const Snapshot& snapshot) {
  if (updatingGoldens()) {
    writeSnapshotFiles(goldenDir(), name, snapshot);
    removeSnapshotFiles(goldenActualDir(), name);
    return;
  }
  bool same = true;
  if (snapshot.graphics()) {
    // Byte 6410 is reported as pixel (10, 20): 20 rows of 320, then 10 more.
    same = comparePart(name, "vram", snapshot.vram, [](size_t i) {
      return "pixel (" + std::to_string(i % 320) + ", " + std::to_string(i / 320) + ")";
    });
    // The call stands before "&& same" so that the palette is still compared when the pixels
    // already differ. Byte 50 is named register 16 blue.
    same = comparePart(name, "pal", snapshot.pal,
                       [](size_t i) {
                         static const char* channel[] = {"red", "green", "blue"};
                         return "register " + std::to_string(i / 3) + " " + channel[i % 3];
                       }) &&
           same;
  } else {
    // A cell is two bytes and a row 160: byte 325 is odd, so it is the attribute of column 3, row
    // 3, both counted from 1.
    same = comparePart(name, "screen", snapshot.screen, [](size_t i) {
      return std::string(i % 2 ? "attribute" : "character") + " of cell (column " +
             std::to_string(i / 2 % 80 + 1) + ", row " + std::to_string(i / 160 + 1) + ")";
    });
  }
  if (same) {
    removeSnapshotFiles(goldenActualDir(), name);
    return;
  }
  writeSnapshotFiles(goldenActualDir(), name, snapshot);
  ADD_FAILURE() << "the actual snapshot " << name << " is in " << goldenActualDir().string() << " (" << name
                << (snapshot.graphics() ? ".png" : ".txt")
                << " to look at); KORVEL_UPDATE_GOLDEN=1 accepts it";
}

void expectSnapshotMatchesGolden(std::string_view name, const Snapshot* snapshot) {
  if (snapshot) expectSnapshotMatchesGolden(name, *snapshot);
}

void expectWordsMatchGolden(std::string_view name, const Snapshot* snapshot) {
  if (!snapshot) return;
  const fs::path golden = named(goldenDir(), name, "words.txt");
  const fs::path actual = named(goldenActualDir(), name, "words.txt");
  if (updatingGoldens()) {
    writeFile(golden, snapshot->words);
    return;
  }
  std::error_code ec;
  if (!fs::exists(golden)) {
    ADD_FAILURE() << "no golden words " << golden.string();
  } else if (readFile(golden) == snapshot->words) {
    fs::remove(actual, ec);
    return;
  } else {
    // EXPECT_EQ does not leave the function, so a mismatch, like a missing golden, goes on to
    // write the actual words below.
    EXPECT_EQ(readFile(golden), snapshot->words) << name;
  }
  fs::create_directories(goldenActualDir(), ec);
  writeFile(actual, snapshot->words);
  ADD_FAILURE() << "the actual words of " << name << " are in " << actual.string()
                << "; KORVEL_UPDATE_GOLDEN=1 accepts them";
}

}  // namespace korvel::test
