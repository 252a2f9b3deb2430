// inspect reads a resource file the way the program does and names every
// spot where the program would stumble; extract gives the pictures back.
#include <gtest/gtest.h>

#include <sstream>

#include "screen/resource_layout.h"
#include "vga/commands.h"
#include "vga/container.h"
#include "vga/font_import.h"
#include "vga_test_support.h"

namespace korvel::vga {
namespace {

namespace res = korvel::resource;

// The base for the damage cases below. The font header ends at byte 100398 and a record takes 2 +
// 8 bytes, so 'A' starts at 100398, 'B' at 100408, and the file is 100418 bytes long. The map
// values cover the special cases: 1 is transparent and 70 lies above the highest level, 63.
std::vector<uint8_t> goodFile() {
  ImportedFont font;
  font.glyphs.push_back({'A', 5, std::vector<uint8_t>(8, 0x1F)});
  font.glyphs.push_back({'B', 4, std::vector<uint8_t>(8, 0x01)});
  MapPicture map{2, 2, {0, 1, 70, 63}};
  return buildContainer(std::vector<uint8_t>(res::kBackgroundBytes, 5), &map, font);
}

TEST(Inspect, ASoundFileHasNoProblems) {
  const Inspection inspection = inspectContainer(goodFile());
  EXPECT_FALSE(inspection.problems) << inspection.text;
  // The end is exclusive: 64007 plus 4 bytes of size gives 64011, and four values fill 64011 to
  // 64014.
  EXPECT_NE(inspection.text.find("map: 2 x 2 at byte 64007, values end at byte 64015"), std::string::npos)
      << inspection.text;
  EXPECT_NE(inspection.text.find("map values: 1 transparent (1), 1 above 63"), std::string::npos);
  EXPECT_NE(inspection.text.find("font: header \"KVFNT\", bytesPerRow 1, glyphRows 8"), std::string::npos);
  EXPECT_NE(inspection.text.find("glyphs: 2 records, 2 codes, advance 4 to 5"), std::string::npos);
}

// A case looks for its text anywhere in the report, so further findings caused by the same damage
// don't fail it.
TEST(Inspect, DamagedFilesAreNamedNotCrashedOn) {
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    const char* expect;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}, "inside the background"});
  {
    std::vector<uint8_t> f = goodFile();
    f.resize(30000);
    cases.push_back({"cut in the background", f, "the file ends at byte 30000, inside the background"});
  }
  {
    std::vector<uint8_t> f = goodFile();
    // Leaves the map's width but cuts off its height.
    f.resize(res::kMapOffset + 2);
    cases.push_back({"cut in the map size", f, "ends before the map section"});
  }
  {
    std::vector<uint8_t> f = goodFile();
    f.resize(res::kFontOffset + 3);
    cases.push_back({"cut in the font header", f, "ends before the font header at byte 100391"});
  }
  {
    std::vector<uint8_t> f = goodFile();
    // The record of 'B' loses the last of its eight bitmap bytes, while its code is still there to
    // be named in the message.
    f.pop_back();
    cases.push_back({"last glyph cut", f,
                     "code 0x42 at byte 100408) is cut short by the end of the file; "
                     "the program stops at start with run-time error 100"});
  }
  {
    // 256 glyphs of 4 x 8 bytes: 8192 bytes of bitmaps, and the three
    // screens of 64000 no longer fit the heap of 200,000.
    ImportedFont font;
    // Three screens take 192,000 bytes, and 192,000 + 8192 = 200,192 is just 192 over the heap.
    // The glyphs alone would fit, so the failure falls on the screens and not on the font loader.
    font.bytesPerRow = 4;
    for (int c = 0; c < 256; ++c) font.glyphs.push_back({uint8_t(c), 5, std::vector<uint8_t>(32, 1)});
    cases.push_back({"glyphs crowd out the screens",
                     buildContainer(std::vector<uint8_t>(res::kBackgroundBytes, 5), nullptr, font),
                     "no room for the three screens: the program stops at start with run-time error 203"});
  }
  {
    // Glyphs of 255 x 255 bytes: three fit the heap, the fourth does not.
    ImportedFont font;
    font.bytesPerRow = 255;
    font.glyphRows = 255;
    // One bitmap is 255 * 255 = 65,025 bytes. Three take 195,075, which leaves less than 5000 for
    // the fourth.
    for (uint8_t c : {'A', 'B', 'C', 'D'}) font.glyphs.push_back({c, 5, std::vector<uint8_t>(65025, 0)});
    const std::vector<uint8_t> f =
        buildContainer(std::vector<uint8_t>(res::kBackgroundBytes, 5), nullptr, font);
    cases.push_back({"glyphs beyond the heap", f, "the font loader stops early"});
    const Inspection inspection = inspectContainer(f);
    // The fourth record is counted as a record, but its code isn't, because its bitmap found no
    // room.
    EXPECT_NE(inspection.text.find("glyphs: 4 records, 3 codes"), std::string::npos) << inspection.text;
  }
  {
    std::vector<uint8_t> f = goodFile();
    // The size is little-endian: 0x2C and 0x01 make 0x012C = 300. The height's high byte is
    // already 0 from the 2 x 2 map. The 60,000 values would run from 64011 to 124011, far past the
    // font at 100391.
    f[res::kMapOffset] = 0x2C;  // 300 x 200
    f[res::kMapOffset + 1] = 0x01;
    f[res::kMapOffset + 2] = 200;
    cases.push_back({"map too big", f, "the map's values run into the font section"});
  }
  {
    std::vector<uint8_t> f = goodFile();
    f[res::kMapOffset] = 0;
    f[res::kMapOffset + 1] = 0;
    cases.push_back({"map width 0", f, "a width or height of 0"});
  }
  {
    std::vector<uint8_t> f = goodFile();
    // The byte after the five-letter mark is bytesPerRow; with 0 there a glyph has no bitmap bytes
    // at all.
    f[res::kFontOffset + 5] = 0;
    cases.push_back({"glyph box 0", f, "glyph box of size 0"});
  }
  {
    std::vector<uint8_t> f = goodFile();
    f.resize(res::kFontOffset + res::kFontHeaderBytes);
    cases.push_back({"no glyphs", f, "holds no glyph records"});
  }
  for (const Case& c : cases) {
    const Inspection inspection = inspectContainer(c.file);
    // The flag is checked apart from the text because the exit code of the command depends on
    // whether there are problems.
    EXPECT_TRUE(inspection.problems) << c.what;
    EXPECT_NE(inspection.text.find(c.expect), std::string::npos) << c.what << "\n" << inspection.text;
  }
}

TEST(Inspect, CommandExitCodeFollowsTheFindings) {
  testing::TempDir dir;
  writeWholeFile(dir.file("good.vga"), goodFile());
  std::vector<uint8_t> shortFile = goodFile();
  // A length of 100 ends inside the background, which starts at byte 7.
  shortFile.resize(100);
  writeWholeFile(dir.file("short.vga"), shortFile);
  std::ostringstream out, err;
  EXPECT_EQ(runInspect(dir.file("good.vga"), out, err), 0);
  EXPECT_EQ(runInspect(dir.file("short.vga"), out, err), 1);
  EXPECT_EQ(runInspect(dir.file("missing.vga"), out, err), 1);
  // err gathers the output of all three runs, so the search covers the lot; the file name in the
  // text ties the message to the last one.
  EXPECT_NE(err.str().find("missing.vga: cannot open the file"), std::string::npos);
}

TEST(Extract, PicturesComeBackAsTheyWereBuilt) {
  testing::TempDir dir;
  std::vector<uint8_t> file = goodFile();
  // Runs through all 64 levels, so a level that changed on its way to grey and back would show up
  // in the comparison.
  for (uint32_t i = 0; i < res::kBackgroundBytes; ++i) file[res::kBackgroundOffset + i] = i % 64;
  writeWholeFile(dir.file("KORVEL.VGA"), file);
  std::ostringstream out, err;
  ASSERT_EQ(runExtract(dir.file("KORVEL.VGA"), dir.file("bg.png"), dir.file("map.png"), out, err), 0)
      << err.str();
  const std::vector<uint8_t> background = backgroundFromPicture(readPng(dir.file("bg.png")));
  EXPECT_TRUE(std::equal(background.begin(), background.end(), file.begin() + res::kBackgroundOffset));
  const MapPicture map = mapFromPicture(readPng(dir.file("map.png")));
  EXPECT_EQ(map.width, 2);
  EXPECT_EQ(map.height, 2);
  // The 70 comes back as 63, since values above 63 are read as 63. The 1 survives because it
  // travels as a transparent pixel.
  EXPECT_EQ(map.values, (std::vector<uint8_t>{0, 1, 63, 63}));
}

}  // namespace
}  // namespace korvel::vga
