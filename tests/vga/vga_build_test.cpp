// The resource toolkit: pictures, font and map into KORVEL.VGA at the
// positions the program reads them from, and the checks that refuse what the
// program could not use.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <string>

#include "platform/cp437.h"
#include "screen/resource_layout.h"
#include "vga/commands.h"
#include "vga/container.h"
#include "vga/font_import.h"
#include "vga/png_io.h"
#include "vga/vga_error.h"
#include "vga_test_support.h"

namespace korvel::vga {
namespace {

namespace res = korvel::resource;
using testing::BdfGlyph;
using testing::TempDir;

std::array<uint8_t, 8> glyphRowsOf(const std::vector<uint8_t>& file, uint8_t code, uint8_t* advance) {
  size_t at = res::kFontOffset + res::kFontHeaderBytes;
  std::array<uint8_t, 8> rows{};
  bool found = false;
  while (at + 10 <= file.size()) {
    if (file[at] == code) {
      *advance = file[at + 1];
      for (int r = 0; r < 8; ++r) rows[r] = file[at + 2 + r];
      found = true;
    }
    at += 10;
  }
  EXPECT_TRUE(found) << "no record for code " << int{code};
  return rows;
}

class BuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Background: an RGB picture, so that the luminance weights show.
    std::vector<uint8_t> rgb(320 * 200 * 3, 0);
    auto put = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
      uint8_t* p = &rgb[(y * 320 + x) * 3];
      p[0] = r, p[1] = g, p[2] = b;
    };
    put(0, 0, 255, 255, 255);
    put(319, 0, 255, 0, 0);    // luminance 76 -> level 19
    put(0, 199, 0, 255, 0);    // 150 -> 37
    put(319, 199, 0, 0, 255);  // 29 -> 7
    testing::writeTestPng(dir.file("bg.png"), 320, 200, PNG_FORMAT_RGB, rgb);
    // Map 3 x 2: transparent, white, black / grey 128, level 62, 50% alpha.
    std::vector<uint8_t> ga = {0, 0, 255, 255, 0, 255, 128, 255, levelToGrey(62), 255, 255, 127};
    testing::writeTestPng(dir.file("map.png"), 3, 2, PNG_FORMAT_GA, ga);
    testing::writeBdf(dir.file("font.bdf"), testing::sampleGlyphs());
  }

  std::vector<uint8_t> build(bool withMap = true) {
    BuildOptions options{dir.file("bg.png"), dir.file("font.bdf"), std::nullopt, dir.file("KORVEL.VGA")};
    if (withMap) options.map = dir.file("map.png");
    std::ostringstream out, err;
    EXPECT_EQ(runBuild(options, out, err), 0) << err.str();
    return readWholeFile(dir.file("KORVEL.VGA"));
  }

  TempDir dir;
};

TEST_F(BuildTest, SectionsSitWhereTheProgramReadsThem) {
  const std::vector<uint8_t> file = build();
  // Background: 64 grey levels from byte 7, row by row.
  EXPECT_EQ(file[7 + 0], 63);
  EXPECT_EQ(file[7 + 319], 19);
  EXPECT_EQ(file[7 + 199 * 320], 37);
  EXPECT_EQ(file[7 + 199 * 320 + 319], 7);
  EXPECT_EQ(file[7 + 1], 0);
  // Map section at 64007: width and height little-endian, then the values.
  ASSERT_GE(file.size(), 64017u);
  EXPECT_EQ(file[64007], 3);
  EXPECT_EQ(file[64008], 0);
  EXPECT_EQ(file[64009], 2);
  EXPECT_EQ(file[64010], 0);
  const std::vector<uint8_t> values(file.begin() + 64011, file.begin() + 64017);
  const uint8_t grey128 = static_cast<uint8_t>(63 - greyToLevel(128));
  EXPECT_EQ(values, (std::vector<uint8_t>{1, 0, 63, grey128, 1, 1}));
  // Nothing between the map and the font section.
  EXPECT_EQ(file[64017], 0);
  EXPECT_EQ(file[100390], 0);
  // Font section at 100391: our mark, one byte a row, eight rows.
  EXPECT_EQ(std::string(file.begin() + 100391, file.begin() + 100396), "KVFNT");
  EXPECT_EQ(file[100396], 1);
  EXPECT_EQ(file[100397], 8);
  EXPECT_EQ((file.size() - 100398) % 10, 0u);
}

TEST_F(BuildTest, GlyphBitsRunFromBitZeroAtTheLeft) {
  const std::vector<uint8_t> file = build();
  uint8_t advance = 0;
  // "A": rows 20 50 88 F8 in the font (leftmost pixel the high bit) become
  // 04 0A 11 1F with the leftmost pixel in bit 0.
  EXPECT_EQ(glyphRowsOf(file, 'A', &advance),
            (std::array<uint8_t, 8>{0x04, 0x0A, 0x11, 0x1F, 0x11, 0x11, 0x00, 0x00}));
  EXPECT_EQ(advance, 5);
  // Code 1 is the smiling face: a one-pixel glyph placed by its offsets,
  // column 4 of row 0 (ascent 7 - top 7).
  EXPECT_EQ(glyphRowsOf(file, 0x01, &advance), (std::array<uint8_t, 8>{0x10, 0, 0, 0, 0, 0, 0, 0}));
  // Code 0xC4 is the box-drawing line.
  EXPECT_EQ(glyphRowsOf(file, 0xC4, &advance)[3], 0x1F);
}

TEST_F(BuildTest, IndicatorShapesAreOurOwnAndTheArrowheadMeetsTheLine) {
  const std::vector<uint8_t> file = build();
  uint8_t advance = 0;
  const auto down = glyphRowsOf(file, 0xAB, &advance);
  const auto up = glyphRowsOf(file, 0xAE, &advance);
  const auto fast = glyphRowsOf(file, 0xAF, &advance);
  const auto head = glyphRowsOf(file, 0xAC, &advance);
  // More-below points down (widest row low), more-above up (widest high).
  EXPECT_EQ(down[4], 0x1F);
  EXPECT_EQ(down[6], 0x04);
  EXPECT_EQ(up[2], 0x1F);
  EXPECT_EQ(up[0], 0x04);
  EXPECT_NE(fast, down);
  EXPECT_NE(fast, up);
  // The head is widest on the row of the line (row 3) and narrows to one
  // pixel at the left, two rows above and below.
  EXPECT_EQ(head[3], 0x1F);
  EXPECT_EQ(head[1], 0x01);
  EXPECT_EQ(head[5], 0x01);
  EXPECT_EQ(head[0], 0x00);
  EXPECT_EQ(advance, 5);
}

TEST_F(BuildTest, WithoutAMapTheSectionHoldsOneTransparentPixel) {
  const std::vector<uint8_t> file = build(false);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 64007, file.begin() + 64012),
            (std::vector<uint8_t>{1, 0, 1, 0, 1}));
}

TEST_F(BuildTest, CodesTheFontLacksStayEmptyAndAreReported) {
  BuildOptions options{dir.file("bg.png"), dir.file("font.bdf"), std::nullopt, dir.file("KORVEL.VGA")};
  std::ostringstream out, err;
  ASSERT_EQ(runBuild(options, out, err), 0);
  EXPECT_NE(err.str().find(" 42 (U+0042)"), std::string::npos) << err.str();
  const Inspection inspection = inspectContainer(readWholeFile(dir.file("KORVEL.VGA")));
  EXPECT_FALSE(inspection.problems) << inspection.text;
  // A, the line, the face, code 0 (blank) and the four indicators.
  EXPECT_NE(inspection.text.find("glyphs: 8 records, 8 codes"), std::string::npos) << inspection.text;
}

TEST_F(BuildTest, AGlyphOutsideTheBoxIsAnErrorNotACut) {
  const std::vector<BdfGlyph> cases = {
      {0x42, 10, 8, 0, -1, {"FFC0", "0000", "0000", "0000", "0000", "0000", "0000", "0000"}},  // too wide
      {0x42, 5, 10, 0, -1, {"F8", "00", "00", "00", "00", "00", "00", "00", "00", "F8"}},      // too high
      {0x42, 2, 2, -2, 0, {"C0", "C0"}},                                                       // left of it
  };
  for (const BdfGlyph& glyph : cases) {
    std::vector<BdfGlyph> glyphs = testing::sampleGlyphs();
    glyphs.push_back(glyph);
    testing::writeBdf(dir.file("big.bdf"), glyphs);
    BuildOptions options{dir.file("bg.png"), dir.file("big.bdf"), std::nullopt, dir.file("OUT.VGA")};
    std::ostringstream out, err;
    EXPECT_NE(runBuild(options, out, err), 0);
    EXPECT_NE(err.str().find("U+0042 (code 0x42)"), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("outside the glyph box of 8 x 8"), std::string::npos) << err.str();
    EXPECT_FALSE(std::filesystem::exists(dir.file("OUT.VGA")));
  }
}

TEST_F(BuildTest, BadInputsGiveAMessageAndAFailure) {
  testing::writeTestPng(dir.file("small.png"), 32, 20, PNG_FORMAT_GRAY, std::vector<uint8_t>(640, 0));
  {
    std::ofstream junk(dir.file("junk.png"));
    junk << "not a picture";
  }
  struct Case {
    std::string background, font, expect;
  };
  const std::vector<Case> cases = {
      {"small.png", "font.bdf", "must be 320 x 200 pixels, this one is 32 x 20"},
      {"junk.png", "font.bdf", "not a readable PNG"},
      {"bg.png", "junk.png", "not a font"},
  };
  for (const Case& c : cases) {
    BuildOptions options{dir.file(c.background), dir.file(c.font), std::nullopt, dir.file("OUT.VGA")};
    std::ostringstream out, err;
    EXPECT_EQ(runBuild(options, out, err), 1);
    EXPECT_NE(err.str().find(c.expect), std::string::npos) << err.str();
  }
}

TEST(MapLimits, TheMapMustEndBeforeTheFontAndFitTheScreen) {
  struct Case {
    uint32_t width, height;
    bool fits;
  };
  const std::vector<Case> cases = {
      {1, 1, true},      {214, 170, true},  // 36380 values: the section's last byte is 100390
      {215, 170, false},                    // one row of values too many
      {317, 114, true},  {318, 1, false},  {1, 194, true},    {1, 195, false},
      {0, 10, false},    {10, 0, false},   {317, 194, false},
  };
  for (const Case& c : cases) {
    bool fits = true;
    try {
      checkMapFits(c.width, c.height);
    } catch (const VgaError&) {
      fits = false;
    }
    EXPECT_EQ(fits, c.fits) << c.width << " x " << c.height;
  }
  EXPECT_EQ(uint64_t{res::kMapOffset} + res::kMapHeaderBytes + 214 * 170, uint64_t{res::kFontOffset});
}

TEST(PictureConventions, GreyLevelsAndMapValuesRoundTrip) {
  for (int level = 0; level < 64; ++level) {
    EXPECT_EQ(greyToLevel(levelToGrey(static_cast<uint8_t>(level))), level);
  }
  MapPicture map{64, 4, {}};
  for (int v = 0; v < 256; ++v) map.values.push_back(static_cast<uint8_t>(v));
  const MapPicture back = mapFromPicture(pictureFromMap(map));
  for (int v = 0; v < 256; ++v) {
    // Values above 63 read as 63, as the program reads them; the rest come
    // back unchanged, 1 through transparency.
    EXPECT_EQ(back.values[v], std::min(v, 63)) << v;
  }
}

TEST(PictureConventions, LuminanceOfAnyColourType) {
  TempDir dir;
  const uint8_t rgba[] = {255, 0, 0, 255, 0, 255, 0, 0};
  testing::writeTestPng(dir.file("c.png"), 2, 1, PNG_FORMAT_RGBA, std::vector<uint8_t>(rgba, rgba + 8));
  const GreyPicture picture = readPng(dir.file("c.png"));
  EXPECT_EQ(picture.grey[0], 76);
  EXPECT_EQ(picture.alpha[0], 255);
  EXPECT_EQ(picture.alpha[1], 0);
}

TEST(Cp437, TableHoldsThePcCharacters) {
  auto table = [](int code) { return cp437::toUnicode(static_cast<uint8_t>(code)); };
  EXPECT_EQ(table(0x01), U'\u263A');
  EXPECT_EQ(table(0x41), U'A');
  EXPECT_EQ(table(0x7F), U'\u2302');
  EXPECT_EQ(table(0xAD), U'\u00A1');
  EXPECT_EQ(table(0xC4), U'\u2500');
  EXPECT_EQ(table(0xCD), U'\u2550');
  EXPECT_EQ(table(0xDB), U'\u2588');
  EXPECT_EQ(table(0xE1), U'\u00DF');
  EXPECT_EQ(table(0xFF), U'\u00A0');
}

}  // namespace
}  // namespace korvel::vga

#ifdef KORVEL_VGA_BINARY
namespace korvel::vga {
namespace {

int runTool(const std::string& arguments) {
  const int status =
      std::system((std::string(KORVEL_VGA_BINARY) + " " + arguments + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CommandLine, ExitCodesTellSuccessFromFailure) {
  testing::TempDir dir;
  testing::writeTestPng(dir.file("bg.png"), 320, 200, PNG_FORMAT_GRAY, std::vector<uint8_t>(64000, 128));
  testing::writeBdf(dir.file("font.bdf"), testing::sampleGlyphs());
  const std::string out = dir.file("KORVEL.VGA");
  EXPECT_EQ(
      runTool("build --background " + dir.file("bg.png") + " --font " + dir.file("font.bdf") + " -o " + out),
      0);
  EXPECT_EQ(runTool("inspect " + out), 0);
  EXPECT_NE(runTool("build --background " + dir.file("bg.png") + " -o " + out), 0);  // no font
  EXPECT_NE(runTool("inspect " + dir.file("missing.vga")), 0);
  EXPECT_NE(runTool("extract " + out), 0);  // nothing asked for
}

}  // namespace
}  // namespace korvel::vga
#endif
