#include "nodelist/node_map.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "screen/resource_layout.h"
#include "support/fixtures.h"
#include "support/test_machine.h"

namespace korvel {
namespace {

using test::Frame;
using test::TestMachine;
using Kind = test::MachineEvent::Kind;

constexpr uint8_t kBackground = 0x45;  // bank 1, brightness 5
constexpr uint8_t kEsc = 27;
constexpr uint8_t kExt = 0;
constexpr uint8_t kRight = 77, kLeft = 75, kUp = 72, kDown = 80;
// Writes to register 2 once the fade-in is over: the black one and 64 steps.
constexpr int kFadeInWrites = 65;

std::string crlf(const std::vector<std::string>& lines) {
  return test::crlfLines(lines);
}

// A key there once the marker's register 2 has been written `markerWrites`
// times and `afterMs` after the key before it was read.
test::TestKey key(uint8_t code, int markerWrites, uint64_t afterMs) {
  return test::TestKey{code, 0, afterMs, 2, markerWrites};
}

int offsetOf(int x, int y) {
  return y * kScreenWidth + x;
}

// A font whose every glyph is one row of eight pixels holding the glyph's
// own code, so that a drawn text can be read back from the screen; 0xDB is
// the full block.
void makeReadableFont(FontState& font) {
  font.font.header.bytes = {'T', 'E', 'S', 'T', '!', 1, 1};
  for (char c : std::string("()-,0123456789")) {
    GlyphEntry& g = font.font.glyphs[static_cast<uint8_t>(c)];
    g = GlyphEntry{8, true, {static_cast<uint8_t>(c)}};
  }
  font.font.glyphs[0xDB] = GlyphEntry{8, true, {0xFF}};
}

// The text of colour 63 drawn with the readable font from (x, y).
std::string readText(const Frame& video, int x, int y) {
  std::string text;
  for (int k = 0;; ++k) {
    uint8_t code = 0;
    for (int i = 0; i < 8; ++i)
      if (video[static_cast<std::size_t>(offsetOf(x + 8 * k + i, y))] == 63) code |= uint8_t(1u << i);
    if (code == 0) return text;
    text.push_back(static_cast<char>(code));
  }
}

class NodeMap : public ::testing::Test {
 protected:
  NodeMap() {
    makeReadableFont(font);
    test::giveScreens(screen);
    screen.backgroundImage->fill(kBackground);
    map(10, 8, [](int, int) { return 1; });
    nodelist({});
    platform.setVideoMode(kModeGraphics);
  }

  // The map section, values from a function of the map position.
  void map(uint16_t width, uint16_t height, const std::function<int(int, int)>& value,
           std::size_t valuesWritten = SIZE_MAX) {
    std::string file(resource::kMapOffset, static_cast<char>(kBackground));
    file += static_cast<char>(width & 0xFF);
    file += static_cast<char>(width >> 8);
    file += static_cast<char>(height & 0xFF);
    file += static_cast<char>(height >> 8);
    std::size_t written = 0;
    for (int y = 0; y < height && written < valuesWritten; ++y)
      for (int x = 0; x < width && written < valuesWritten; ++x, ++written)
        file += static_cast<char>(value(x, y));
    platform.addFile(resource::kFileName, file);
    width_ = width;
    height_ = height;
  }
  void nodelist(const std::vector<std::string>& lines, bool closing = true) {
    std::vector<std::string> all = lines;
    if (closing) all.push_back(";end");
    platform.addFile("NODES.TXT", crlf(all));
    platform.addFile("KORVEL.DAT", crlf({"NODES.TXT", "Heading", "##EOF"}));
  }
  // Runs the map; `keys` come once the fade-in is over.
  void run(std::initializer_list<uint8_t> keys) {
    for (uint8_t k : keys) platform.keys.push_back(key(k, kFadeInWrites + 1, 0));
    runAsQueued();
  }
  void runAsQueued() {
    platform.clearRecord();
    platform.showScreen(*screen.backgroundImage);
    data.openRead("KORVEL.DAT");
    showNodeMap(ui, data);
  }
  Frame videoNow() { return platform.screen(); }
  // The screen when the program first waited for a key, after the fade-in,
  // with the map and the markers shown.
  const Frame& shown() { return platform.frames.at(0); }
  int left() { return mapPlacement(width_, height_).left; }
  int top() { return mapPlacement(width_, height_).top; }

  // Pixels that differ between the shown screen of this run and another.
  std::map<int, uint8_t> differences(const Frame& reference) {
    std::map<int, uint8_t> diff;
    for (int i = 0; i < kScreenBytes; ++i)
      if (shown()[static_cast<std::size_t>(i)] != reference[static_cast<std::size_t>(i)])
        diff[i] = shown()[static_cast<std::size_t>(i)];
    return diff;
  }
  // The shown screen of the same map with a nodelist without boards.
  Frame shownWithoutMarkers() {
    TestMachine other;
    std::filesystem::copy(
        platform.folder().path(), other.folder().path(),
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    other.addFile("NODES.TXT", crlf({";none", ";end"}));
    other.setVideoMode(kModeGraphics);
    other.keys.push_back(key(kEsc, kFadeInWrites + 1, 0));
    ScreenState otherScreen;
    test::giveScreens(otherScreen);
    *otherScreen.backgroundImage = *screen.backgroundImage;
    other.showScreen(*screen.backgroundImage);
    Ui otherUi{other, otherScreen, font};
    TextFile otherData(other);
    otherData.openRead("KORVEL.DAT");
    showNodeMap(otherUi, otherData);
    return other.frames.at(0);
  }

  // The marker's 13 pixels around screen pixel (x, y), those on the screen.
  static std::map<int, uint8_t> marker(int x, int y) {
    const int rows[5][5] = {
        {-1, -1, 0, -1, -1}, {-1, 0, 2, 0, -1}, {0, 2, 2, 2, 0}, {-1, 0, 2, 0, -1}, {-1, -1, 0, -1, -1}};
    std::map<int, uint8_t> m;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        const int c = rows[dy + 2][dx + 2];
        const int px = x + dx, py = y + dy;
        if (c >= 0 && px >= 0 && px < kScreenWidth && py >= 0 && py < kScreenHeight)
          m[offsetOf(px, py)] = uint8_t(c);
      }
    return m;
  }

  TestMachine platform;
  ScreenState screen;
  FontState font;
  Ui ui{platform, screen, font};
  Gfx& gfx = ui.gfx;
  TextFile data{platform};
  uint16_t width_ = 0, height_ = 0;
};

TEST(MapRules, BlendKeepsTheBankAndTakesTheGreaterBrightness) {
  struct Case {
    uint8_t pixel, value, result;
  };
  const Case cases[] = {
      {0x85, 50, 0x8D},  // brightness 5 under 13
      {0x94, 50, 0x94},  // brightness 20 stays
      {0x05, 0, 0x3F},  {0xC5, 0, 0xFF},   {0x7E, 0, 0x7F},
      {0x3F, 0, 0x3F},  {0x00, 1, 0x00},  // transparent, although its brightness would be 62
      {0xC0, 1, 0xC0},  {0x00, 2, 0x3D},   {0x40, 63, 0x40},
      {0x40, 64, 0x40}, {0x80, 255, 0x80}, {0x00, 62, 0x01},
  };
  for (const Case& c : cases)
    EXPECT_EQ(blendMapValue(c.pixel, c.value), c.result)
        << std::hex << +c.pixel << " under " << std::dec << +c.value;
}

TEST(MapRules, PlacementAndUsableSizes) {
  EXPECT_EQ(mapPlacement(200, 150).left, 62);
  EXPECT_EQ(mapPlacement(200, 150).top, 28);
  EXPECT_EQ(mapPlacement(201, 150).left, 61);
  EXPECT_EQ(mapPlacement(201, 151).top, 27);
  EXPECT_EQ(mapPlacement(317, 194).left, 3);
  EXPECT_EQ(mapPlacement(317, 194).top, 6);
  struct Case {
    uint16_t width, height;
    bool usable;
  };
  const Case cases[] = {{1, 1, true},      {0, 10, false},       {10, 0, false},    {318, 10, false},
                        {10, 195, false},  {317, 114, true},     {317, 115, false}, {187, 194, true},
                        {188, 194, false}, {65535, 65535, false}};
  for (const Case& c : cases)
    EXPECT_EQ(mapSizeUsable(c.width, c.height), c.usable) << c.width << "x" << c.height;
}

TEST_F(NodeMap, MapIsBlendedAtItsPlace) {
  for (uint16_t width : {200, 201}) {
    SCOPED_TRACE(width);
    map(width, 150, [](int, int) { return 1; });
    run({kEsc});
    const Frame reference = shown();
    // Brightest everywhere, except one transparent pixel and one of value 200.
    map(width, 150, [](int x, int y) { return x == 5 && y == 5 ? 1 : x == 6 && y == 5 ? 200 : 0; });
    run({kEsc});
    const int l = width == 200 ? 62 : 61, t = 28;
    for (int y = 0; y < kScreenHeight; ++y)
      for (int x = 0; x < kScreenWidth; ++x) {
        const auto i = static_cast<std::size_t>(offsetOf(x, y));
        const bool inside = x >= l && x < l + width && y >= t && y < t + 150;
        const bool unchanged = !inside || (y == t + 5 && (x == l + 5 || x == l + 6));
        if (unchanged) {
          ASSERT_EQ(shown()[i], reference[i]) << x << "," << y;
        } else {
          ASSERT_EQ(shown()[i], (reference[i] & 0xC0) | 63) << x << "," << y;
        }
      }
  }
}

TEST_F(NodeMap, UnusableSectionShowsNoMapButTheMarkers) {
  struct Case {
    uint16_t width, height;
  };
  const Case cases[] = {{0, 10}, {10, 0}, {318, 10}, {10, 195}, {317, 115}, {65535, 65535}};
  nodelist({",1,Board_With_A_Tail,L,S,555,000,000"});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    // Only the header is there: nothing of the values may be read.
    map(
        c.width, c.height, [](int, int) { return 0; }, 0);
    run({kEsc});
    int bright = 0;
    for (uint8_t p : shown()) bright += (p & 63) == 63;
    EXPECT_EQ(bright, 0);
    // Placed as a map of no size: (162, 103).
    EXPECT_EQ(shown()[offsetOf(162, 103)], 2);
    EXPECT_EQ(shown()[offsetOf(162, 101)], 0);
  }
}

TEST_F(NodeMap, ShortResourceFileIsTheReadError) {
  map(
      10, 8, [](int, int) { return 0; }, 79);
  platform.keys.push_back(key(kEsc, kFadeInWrites + 1, 0));
  try {
    runAsQueued();
    FAIL() << "no error";
  } catch (const RunError& e) {
    EXPECT_EQ(e.code, ioerr::kDiskRead);
  }
}

TEST_F(NodeMap, MarkersFromTheCoordinateTails) {
  map(200, 150, [](int, int) { return 1; });
  const auto reference = shownWithoutMarkers();
  const int l = 62, t = 28;
  struct Case {
    std::vector<std::string> lines;
    bool closing;
    std::map<int, uint8_t> expected;
  };
  auto join = [](std::vector<std::map<int, uint8_t>> parts) {
    std::map<int, uint8_t> all;
    for (auto& p : parts)
      for (auto [k, v] : p) all[k] = v;
    return all;
  };
  const std::vector<Case> cases = {
      {{",1,Board,Loc,Sysop,1-555,9600,XA,045,120   "}, true, marker(l + 45, t + 120)},
      {{",1,Board,Loc,Sysop,1-555,9600,XA,045,120"}, true, marker(l + 45, t + 120)},
      // 20 characters: too short; 21: long enough.
      {{",1,Bbb,5,9,X,045,120"}, true, {}},
      {{",1,Bbbb,5,9,X,045,120"}, true, marker(l + 45, t + 120)},
      {{"," + std::string(20, ' ')}, true, {}},
      // Not a node line, or the nodelist's last line.
      {{"Hub,1,Bbbbbbbbbbbbbbbbbbbbb,010,010"}, true, {}},
      {{",1,Bbbbbbbbbbbbbbbbbbbbb,010,010"}, false, {}},
      // Commas missing at either place.
      {{",1,Bbbbbbbbbbbbbbbbbbbbb,010;010"}, true, {}},
      {{",1,Bbbbbbbbbbbbbbbbbbbbb;010,010"}, true, {}},
      // A field that is no number gives 0; a sign is allowed.
      {{",1,Bbbbbbbbbbbbbbbbbbbbb,abc,010"}, true, marker(l, t + 10)},
      {{",1,Bbbbbbbbbbbbbbbbbbbbb,-05,-03"}, true, marker(l - 5, t - 3)},
      {{",1,Bbbbbbbbbbbbbbbbbbbbb,  7, +9"}, true, marker(l + 7, t + 9)},
      // Overlapping markers: the later wins pixel by pixel.
      {{",1,Bbbbbbbbbbbbbbbbbbbbb,010,010", ",2,Bbbbbbbbbbbbbbbbbbbbb,011,010"},
       true,
       join({marker(l + 10, t + 10), marker(l + 11, t + 10)})},
      // Near and beyond the screen's edges nothing wraps to another row.
      {{",1,Bbbbbbbbbbbbbbbbbbbbb,-62,-28"}, true, marker(0, 0)},
      {{",1,Bbbbbbbbbbbbbbbbbbbbb,257,171"}, true, marker(319, 199)},
      {{",1,Bbbbbbbbbbbbbbbbbbbbb,259,000"}, true, marker(321, 28)},
      {{",1,Bbbbbbbbbbbbbbbbbbbbb,999,999"}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines.front());
    nodelist(c.lines, c.closing);
    run({kEsc});
    EXPECT_EQ(differences(reference), c.expected);
  }
}

// The two labels right of the map's top edge, drawn over the blended map
// with their shadows; every glyph here is one pixel at its cell's top left.
TEST_F(NodeMap, EuroLabelAndArrowSitByTheMapsTopRightCorner) {
  for (uint8_t c : {uint8_t('e'), uint8_t('u'), uint8_t('r'), uint8_t('o'), uint8_t(0xC4), uint8_t(0xAC)})
    font.font.glyphs[c] = GlyphEntry{6, true, {0x01}};
  map(200, 150, [](int, int) { return 0; });
  run({kEsc});
  const int right = 62 + 200, t = 28;
  struct Case {
    int x, y;
    uint8_t colour;
  };
  const Case cases[] = {{right - 18, t - 2, 175}, {right - 21, t + 2, 166}};
  for (const Case& c : cases)
    for (int k = 0; k < 4; ++k) {
      SCOPED_TRACE(std::to_string(c.colour) + " glyph " + std::to_string(k));
      EXPECT_EQ(shown()[offsetOf(c.x + 6 * k, c.y)], c.colour);
      EXPECT_EQ(shown()[offsetOf(c.x + 6 * k + 1, c.y + 1)], 0);
      EXPECT_NE(shown()[offsetOf(c.x + 6 * k - 1, c.y)], c.colour);
    }
}

TEST_F(NodeMap, ColourTwoIsTheMarkersAlone) {
  for (int p : {offsetOf(5, 3), offsetOf(5, 100), offsetOf(314, 150)}) (*screen.backgroundImage)[p] = 2;
  run({kEsc});
  EXPECT_EQ(shown()[offsetOf(5, 3)], 3);
  EXPECT_EQ(shown()[offsetOf(5, 100)], 3);
  EXPECT_EQ(shown()[offsetOf(314, 150)], 3);
  const auto after = videoNow();
  // Rows 0 to 8 come back from the background; elsewhere 3 stays.
  EXPECT_EQ(after[offsetOf(5, 3)], 2);
  EXPECT_EQ(after[offsetOf(5, 100)], 3);
  EXPECT_EQ(after[offsetOf(314, 150)], 3);
}

// The palette story of register 2: black, 64 fade-in steps of 20 ms, the
// pulse in steps of 100 ms, the key, the fade-out in steps of 30 ms from the
// level the pulse had reached, and red 2 at the end.
TEST_F(NodeMap, FadeInPulseAndFadeOut) {
  struct Case {
    int pulseSteps;
    int levelAtKey;
  };
  const Case cases[] = {{17, 50}, {40, 53}, {1, 62}, {30, 63}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pulseSteps);
    platform.keys.push_back(key(kEsc, kFadeInWrites + c.pulseSteps, 0));
    runAsQueued();
    std::ostringstream got;
    for (const auto& e : platform.log) {
      if (e.kind == Kind::Colour && e.value == 2)
        got << "P" << +e.red << "," << +e.green << "," << +e.blue << " ";
      else if (e.kind == Kind::Delay && e.value >= 10)
        got << "D" << e.value << " ";
      else if (e.kind == Kind::KeyRead)
        got << "K" << e.value << " ";
    }
    std::ostringstream want;
    want << "P0,0,0 ";
    for (int level = 0; level <= 63; ++level) want << "P" << level << "," << level << ",0 D20 ";
    int level = 63, step = -1;
    for (int k = 0; k < c.pulseSteps; ++k) {
      level += step;
      if (level <= 48) step = 1;
      if (level >= 63) step = -1;
      EXPECT_GE(level, 48);
      want << "P" << level << "," << level << ",0 D100 ";
    }
    ASSERT_EQ(level, c.levelAtKey);
    want << "K27 ";
    for (int l = level; l >= 0; --l) want << "P" << l << "," << l << ",0 D30 ";
    want << "P2,0,0 ";
    EXPECT_EQ(got.str(), want.str());
    EXPECT_EQ(platform.colourRegisters()[6], 2);
    EXPECT_EQ(platform.colourRegisters()[7], 0);
    EXPECT_EQ(platform.colourRegisters()[8], 0);
  }
}

// The position text at (1, 1) shows on some screen read at a key exactly when
// the cursor ran.
bool cursorRan(const TestMachine& platform) {
  for (const auto& snapshot : platform.frames)
    if (!readText(snapshot, 1, 1).empty()) return true;
  return false;
}

TEST_F(NodeMap, KeysBeforeThePulseAreDropped) {
  platform.keys.push_back(key('X', 0, 0));
  platform.keys.push_back(key(kExt, 0, 0));
  platform.keys.push_back(key(kEsc, kFadeInWrites + 1, 0));
  runAsQueued();
  EXPECT_TRUE(platform.keys.empty());
  EXPECT_FALSE(cursorRan(platform));
}

TEST_F(NodeMap, OnlyXEntersTheCursor) {
  struct Case {
    std::vector<uint8_t> keys;
    bool cursor;
  };
  const Case cases[] = {{{'X', kEsc}, true}, {{'x', kEsc}, true},      {{kEsc, 'X'}, false},
                        {{13, 'X'}, false},  {{' ', 'X'}, false},      {{'a', 'X'}, false},
                        {{'Y', 'X'}, false}, {{kExt, 45, 'X'}, false}, {{kExt, kRight, 'X'}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(+c.keys[0]);
    for (uint8_t k : c.keys) platform.keys.push_back(key(k, kFadeInWrites + 1, 0));
    runAsQueued();
    EXPECT_TRUE(platform.keys.empty());
    EXPECT_EQ(cursorRan(platform), c.cursor);
    if (c.cursor) {
      EXPECT_EQ(readText(platform.frames[1], 1, 1), "(0,0)");
    }
  }
}

TEST_F(NodeMap, CursorMovesWithinTheMapAndOneBeyond) {
  map(10, 8, [](int, int) { return 1; });
  struct Case {
    std::vector<uint8_t> moves;  // scan codes
    int repeat;
    std::vector<uint8_t> then;  // more scan codes
    const char* text;
  };
  const Case cases[] = {
      {{kLeft, kUp}, 1, {}, "(0,0)"},
      {{kRight}, 15, {}, "(10,0)"},
      {{kDown}, 12, {}, "(0,8)"},
      {{kRight, kDown}, 12, {kLeft}, "(9,8)"},  // a shorter text covers the longer one
      {{kRight, kRight, kRight, kDown, kDown}, 1, {kUp, 71, 73, 79}, "(3,1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<uint8_t> keys = {'X'};
    for (int r = 0; r < c.repeat; ++r)
      for (uint8_t m : c.moves) keys.insert(keys.end(), {kExt, m});
    for (uint8_t m : c.then) keys.insert(keys.end(), {kExt, m});
    keys.insert(keys.end(), {'q', 'X', 9, kEsc});  // ignored keys, then leave
    for (uint8_t k : keys) platform.keys.push_back(key(k, kFadeInWrites + 1, 0));
    runAsQueued();
    EXPECT_EQ(readText(platform.frames.back(), 1, 1), c.text);
  }
  // Every leaving key leaves.
  for (uint8_t leave : {13, 10, 32, 27}) {
    for (uint8_t k : {uint8_t('x'), leave, uint8_t('x')})
      platform.keys.push_back(key(k, kFadeInWrites + 1, 0));
    runAsQueued();
    // The second x is dropped on the way out.
    EXPECT_TRUE(platform.keys.empty());
    EXPECT_EQ(readText(platform.frames.back(), 1, 1), "(0,0)") << +leave;
  }
}

TEST_F(NodeMap, CursorPixelBlinksAndIsRestoredBeforeTheKey) {
  map(10, 8, [](int, int) { return 0; });
  platform.probe = offsetOf(left(), top());
  platform.keys.push_back(key('X', kFadeInWrites + 1, 0));
  platform.keys.push_back(key(kEsc, 0, 55));
  runAsQueued();
  const uint8_t original = platform.frames[0][static_cast<std::size_t>(platform.probe)];
  std::vector<uint8_t> blinks;
  for (auto [ms, value] : platform.probed)
    if (ms == 10) blinks.push_back(value);
  const uint8_t inverted = original ^ 0xFF;
  EXPECT_EQ(blinks, (std::vector<uint8_t>{inverted, original, inverted, original, inverted, original}));
  // The wait after the escape key: the screen as that key left it.
  ASSERT_EQ(platform.frames.size(), 3u);
  EXPECT_EQ(platform.frames[2][static_cast<std::size_t>(platform.probe)], original);
}

TEST_F(NodeMap, CursorBeyondTheScreenWritesNothing) {
  struct Case {
    uint16_t width, height;
    uint8_t scan;
    int presses;
    const char* text;
    int probe;  // the pixel an unclipped cursor would hit
  };
  const Case cases[] = {{317, 114, kRight, 320, "(317,0)", offsetOf(0, 47)},
                        {187, 194, kDown, 197, "(0,194)", offsetOf(68, 199)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    map(c.width, c.height, [](int, int) { return 1; });
    platform.probe = c.probe;
    platform.keys.push_back(key('X', kFadeInWrites + 1, 0));
    for (int k = 0; k < c.presses; ++k) {
      platform.keys.push_back(key(kExt, 0, 0));
      platform.keys.push_back(key(c.scan, 0, 0));
    }
    platform.keys.push_back(key(kEsc, 0, 25));
    runAsQueued();
    EXPECT_EQ(readText(platform.frames.back(), 1, 1), c.text);
    const uint8_t before = platform.frames.back()[static_cast<std::size_t>(c.probe)];
    for (auto [ms, value] : platform.probed)
      if (ms == 10) {
        EXPECT_EQ(value, before);
      }
  }
}

TEST_F(NodeMap, LeavesItsStateBehind) {
  map(10, 8, [](int, int) { return 0; });
  nodelist({",1,Bbbbbbbbbbbbbbbbbbbbb,003,003"});
  useCellGrid(gfx, {77, 30});
  run({'X', kExt, kRight, kEsc});
  EXPECT_EQ(gfx.coordinates, TextCoordinates::Pixels);
  const uint8_t* reg = platform.colourRegisters();
  EXPECT_EQ(reg[6], 2);  // register 2: red 2, green 0, blue 0
  EXPECT_EQ(reg[7], 0);
  EXPECT_EQ(reg[8], 0);
  EXPECT_EQ(readText(platform.frames.back(), 1, 1), "(1,0)");
  // The data file is left after its first line; only it is still open.
  EXPECT_EQ(data.readLine().str(), "Heading");
  EXPECT_EQ(platform.openFiles(), 1);
  // The position text is wiped and the map with its marker is gone.
  const auto after = videoNow();
  const int mapEnd = offsetOf(left() + 10, top() + 8);
  for (int i = 0; i < kScreenBytes; ++i)
    if (i < offsetOf(0, 9) || (i >= offsetOf(0, top()) && i <= mapEnd)) {
      ASSERT_EQ(after[static_cast<std::size_t>(i)], (*screen.backgroundImage)[static_cast<std::size_t>(i)])
          << "at " << i % kScreenWidth << "," << i / kScreenWidth;
    }
}

}  // namespace
}  // namespace korvel
