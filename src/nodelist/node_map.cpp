/*
 * Shows a map in a window, marks the boards of the nodelist on it and lets the user read off
 * positions with a cursor. showNodeMap runs the sequence: the window opens, the picture is blended
 * into the screen, labels follow, pixels already in the marker colour are recoloured, and only
 * then are the markers drawn. Fading and pulsing change one palette entry and draw no pixel again.
 * The placement, worked out once from the picture's size, ties map positions to screen pixels for
 * picture, labels, markers and cursor alike. Each step works on what the one before left in video
 * memory, so their order matters.
 */
#include "nodelist/node_map.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "common/convert.h"
#include "nodelist/board_list.h"
#include "platform/keys.h"
#include "screen/map_section.h"
#include "screen/palette.h"
#include "screen/resource_layout.h"
#include "screen/screen.h"

namespace korvel {

namespace {

constexpr uint8_t kWindowRows = 21;
constexpr uint8_t kWindowColumns = 40;
constexpr const char* kMapTitle = "North America";

constexpr uint8_t kBrightest = 63;
constexpr uint8_t kTransparent = resource::kMapTransparent;
constexpr uint8_t kBrightnessBits = 0x3F;
constexpr uint8_t kBankBits = 0xC0;

constexpr uint8_t kLabelColour = 175;
constexpr uint8_t kArrowColour = 166;
constexpr uint8_t kReplacementColour = 3;

constexpr int kLevelLow = 48;
constexpr int kLevelHigh = 63;
constexpr unsigned kFadeInDelay = 20;
constexpr unsigned kPulseDelay = 100;
constexpr unsigned kFadeOutDelay = 30;
constexpr unsigned kBlinkDelay = 10;

// Screen rows 0 to 9, where the cursor's position text is shown: the text
// is drawn from row 1, so its shadow reaches row 9.
constexpr std::size_t kPositionRowsBytes = 10 * kScreenWidth;

using MapPicture = resource::MapSize;

// Guards the direct writes to video memory: without the column test, x = -1 in row 5 would land on
// the last pixel of row 4.
bool onScreen(int32_t x, int32_t y) {
  return x >= 0 && x < kScreenWidth && y >= 0 && y < kScreenHeight;
}

void setMarkerLevel(Platform& platform, int level) {
  const auto l = static_cast<uint8_t>(level);
  setPaletteEntry(platform, kMarkerColour, l, l, 0);
}

void discardKeys(Platform& platform) {
  while (platform.keyPressed()) platform.readKey();
}

// The map picture to draw. A section whose size lies outside what the
// resource file, the buffer or the screen can hold is not drawn at all: the
// window then shows the background alone, placed as for an empty map, and
// the markers and the cursor still work.
MapPicture readMapPicture(Platform& platform, MapPixels& pixels) {
  const MapSection section = readMapSection(platform, pixels);
  return section.usable ? section.size : MapPicture{};
}

void blendMap(uint8_t* video, const MapPixels& pixels, const MapPicture& picture, const MapPlacement& at) {
  for (int32_t y = 0; y < picture.height; ++y)
    for (int32_t x = 0; x < picture.width; ++x) {
      // The values lie row after row with no padding, so the picture's own width is the stride.
      const uint8_t value = pixels[static_cast<std::size_t>(y * picture.width + x)];
      // Pixels without a screen address are skipped, which clips the picture at the edges.
      if (uint8_t* pixel = pixelAddress(video, at.left + x, at.top + y))
        *pixel = blendMapValue(*pixel, value);
    }
}

void drawLabels(Gfx& gfx, const MapPicture& picture, const MapPlacement& at) {
  const int32_t right = at.left + picture.width;
  drawCellText(gfx, static_cast<uint16_t>(right - 18), static_cast<uint16_t>(at.top - 2), "euro",
               kLabelColour, 1);
  const char line = static_cast<char>(resource::kGlyphArrowLine);
  const char arrow[4] = {line, line, line, static_cast<char>(resource::kGlyphArrowHead)};
  // The array has no terminating null, so its length goes with it.
  drawCellText(gfx, static_cast<uint16_t>(right - 21), static_cast<uint16_t>(at.top + 2), {arrow, 4},
               kArrowColour, 1);
}

// Colour register 2 belongs to the markers alone while the map is shown.
void freeMarkerColour(uint8_t* video) {
  std::replace(video, video + kScreenBytes, kMarkerColour, kReplacementColour);
}

void drawMarkers(Gfx& gfx, TextFile& dataFile, const MapPlacement& at) {
  dataFile.rewind();
  // The first line of the data file is the nodelist's path.
  const String255 path = dataFile.readLine();
  TextFile nodelist(gfx.platform);
  nodelist.openRead(path);
  String255 line;
  for (;;) {
    nodelist.readLine(line);
    if (nodelist.eof()) break;
    if (!isNodeLine(line)) continue;
    const CoordinateTail tail = coordinateTail(line);
    if (!tail.present) continue;
    // Each text has exactly three characters, so a value can lie outside the picture;
    // drawNodeMarker clips at the screen's edge, not at the picture's.
    const int16_t x = strToInt(tail.x), y = strToInt(tail.y);
    drawNodeMarker(gfx.video(), at.left + x, at.top + y);
    // Reports the position on the map, whereas mapCursorAt in runCursor gets screen coordinates.
    gfx.platform.screenWords().boardMarked(x, y, extractField(line.view(), kNodeNameField));
  }
  nodelist.close();
}

void blinkUntilKey(Platform& platform, int32_t x, int32_t y) {
  uint8_t* video = platform.videoMemory();
  const bool visible = onScreen(x, y);
  // Two inversions give the pixel its old value back, and the key is tested only between full
  // pairs, so the cursor leaves no trace. The key stays unread for the caller.
  while (!platform.keyPressed()) {
    if (visible) video[y * kScreenWidth + x] ^= 0xFF;
    platform.delay(kBlinkDelay);
    if (visible) video[y * kScreenWidth + x] ^= 0xFF;
    platform.delay(kBlinkDelay);
  }
}

void runCursor(Gfx& gfx, const MapPicture& picture, const MapPlacement& at) {
  Platform& platform = gfx.platform;
  int32_t cx = at.left;
  int32_t cy = at.top;
  // Nine cells hold the longest text of two three-digit numbers, such as "(319,199)". Covering all
  // of them first removes the tail of a longer text, as when "(10,5)" becomes "(9,5)".
  const std::string cover(9, static_cast<char>(resource::kGlyphBlock));
  for (;;) {
    drawCellText(gfx, 1, 1, cover, 0, 0);
    const std::string position = "(" + intToStr(static_cast<int16_t>(cx - at.left)) + "," +
                                 intToStr(static_cast<int16_t>(cy - at.top)) + ")";
    drawCellTextShadowed(gfx, 1, 1, position);
    platform.screenWords().mapCursorAt(static_cast<int16_t>(cx), static_cast<int16_t>(cy), position);
    blinkUntilKey(platform, cx, cy);
    const uint8_t key = platform.readKey();
    // An extended key arrives as two codes, and the second must be read here or it would pass for
    // an ordinary key on the next round.
    if (key == kKeyExtended) {
      switch (platform.readKey()) {
        case kScanRight:
          // The limit is inclusive, so positions run from 0 to the width itself; with an empty
          // picture the cursor cannot move.
          if (cx < at.left + picture.width) ++cx;
          break;
        case kScanLeft:
          if (cx > at.left) --cx;
          break;
        case kScanDown:
          if (cy < at.top + picture.height) ++cy;
          break;
        case kScanUp:
          if (cy > at.top) --cy;
          break;
        default:
          break;
      }
    } else if (key == kKeyEnter || key == kKeyLineFeed || key == kKeySpace || key == kKeyEscape) {
      return;
    }
  }
}

}  // namespace

// Centres the picture with a fixed offset. A height of 100 gives top = (194 - 100) / 2 + 6 = 53;
// an empty picture gives 103.
MapPlacement mapPlacement(uint16_t width, uint16_t height) {
  return MapPlacement{(kScreenWidth - int32_t{width}) / 2 + 2, (194 - int32_t{height}) / 2 + 6};
}

uint8_t blendMapValue(uint8_t pixel, uint8_t value) {
  if (value == kTransparent) return pixel;
  // Map values count darkness, so 0 becomes brightness 63 and 63 becomes 0. Pixel 0x4A has bank
  // 0x40 and brightness 10; the value 20 gives 43, which is greater, so the result is 0x40 + 43 =
  // 0x6B.
  const auto brightness = static_cast<uint8_t>(kBrightest - std::min(value, kBrightest));
  if (brightness <= (pixel & kBrightnessBits)) return pixel;
  return static_cast<uint8_t>((pixel & kBankBits) + brightness);
}

void drawNodeMarker(uint8_t* video, int32_t x, int32_t y) {
  // Row by row from the top, each row from the left: 0 black, 2 the marker.
  struct Dot {
    int8_t dx, dy;
    uint8_t colour;
  };
  // Five marker dots form a plus inside eight black ones. The 2 must stay equal to kMarkerColour,
  // or the markers would no longer follow the palette changes.
  static constexpr std::array<Dot, 13> kDots = {{
      {0, -2, 0},
      {-1, -1, 0},
      {0, -1, 2},
      {1, -1, 0},
      {-2, 0, 0},
      {-1, 0, 2},
      {0, 0, 2},
      {1, 0, 2},
      {2, 0, 0},
      {-1, 1, 0},
      {0, 1, 2},
      {1, 1, 0},
      {0, 2, 0},
  }};
  for (const Dot& dot : kDots) {
    const int32_t px = x + dot.dx;
    const int32_t py = y + dot.dy;
    if (onScreen(px, py)) video[py * kScreenWidth + px] = dot.colour;
  }
}

void showNodeMap(Ui& ui, TextFile& dataFile) {
  Gfx& gfx = ui.gfx;
  Platform& platform = gfx.platform;
  openWindow(ui, kWindowRows, kWindowColumns, kMapTitle);

  auto pixels = std::make_unique<MapPixels>();
  pixels->fill(0);
  const MapPicture picture = readMapPicture(platform, *pixels);
  const MapPlacement at = mapPlacement(picture.width, picture.height);
  for (uint8_t& value : *pixels) value = std::min(value, kBrightest);
  blendMap(gfx.video(), *pixels, picture, at);
  pixels.reset();

  // The labels and the cursor's text are placed in screen pixels, so this has to come before both.
  usePixelCoordinates(gfx);
  if (picture.width > 0) drawLabels(gfx, picture, at);
  // Has to run after the picture and labels and before the markers: earlier it would miss pixels
  // of colour 2, later it would recolour the markers too.
  freeMarkerColour(gfx.video());

  // Black from the start, so the markers stay dark until the fade-in.
  setPaletteEntry(platform, kMarkerColour, 0, 0, 0);
  int markerLevel = kLevelHigh;
  int step = -1;
  drawMarkers(gfx, dataFile, at);
  platform.screenWords().mapShown(
      MapWords{static_cast<int16_t>(at.left), static_cast<int16_t>(at.top), picture.width, picture.height});

  for (int level = 0; level <= kLevelHigh; ++level) {
    setMarkerLevel(platform, level);
    platform.delay(kFadeInDelay);
  }
  // Keys hit during the fade-in do not end the pulse.
  discardKeys(platform);
  while (!platform.keyPressed()) {
    // The direction turns after the step is taken: from 63 the level falls to 48, then goes on
    // with 49 up to 63, 30 steps a cycle.
    markerLevel += step;
    if (markerLevel <= kLevelLow) step = 1;
    if (markerLevel >= kLevelHigh) step = -1;
    setMarkerLevel(platform, markerLevel);
    platform.delay(kPulseDelay);
  }
  const uint8_t key = platform.readKey();
  if (key == 'X' || key == 'x') runCursor(gfx, picture, at);

  // An extended key that ended the pulse may still have its second code waiting.
  discardKeys(platform);
  // The cursor leaves the palette alone, so the fade starts at the level where the pulse stopped,
  // without a jump.
  for (int level = markerLevel; level >= 0; --level) {
    setMarkerLevel(platform, level);
    platform.delay(kFadeOutDelay);
  }
  setPaletteEntry(platform, kMarkerColour, 2, 0, 0);
  closeWindow(ui);
  usePixelCoordinates(gfx);
  // Takes the cursor's position text off the screen; without a background image these rows stay as
  // they are.
  if (gfx.screen.backgroundImage)
    std::memcpy(gfx.video(), gfx.screen.backgroundImage->data(), kPositionRowsBytes);
}

}  // namespace korvel
