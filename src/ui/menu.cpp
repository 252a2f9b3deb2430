/*
 * Builds the main menu from the data file's first lines, opens a window sized to them and handles
 * keys until an item or quit is chosen. The highlight bar is a change of bits in pixels already in
 * video memory, so moving it means rebuilding the rows it leaves from backgroundImage and marking
 * the rows it enters. The window has to be open before text or bar is drawn, because openWindow
 * sets the grid origin both are placed from.
 */
#include "ui/menu.h"

#include <array>
#include <string>

#include "platform/keys.h"
#include "screen/palette.h"
#include "screen/screen.h"

namespace korvel {

namespace {

constexpr int kMaxItems = 15;
constexpr std::size_t kMaxHeading = kWindowMaxColumns;        // 58 columns
constexpr std::size_t kMaxItemLine = kWindowMaxColumns - 10;  // label from column 11
constexpr const char* kMenuTitle = "Korvel: Main menu";

// Slot 0 of each array stays unused, so an item number is its index and a selection of 0 can mean
// no item.
struct MenuItems {
  std::array<uint8_t, kMaxItems + 1> hotkeys{};  // 1-based
  std::array<std::string, kMaxItems + 1> labels{};
  std::array<std::size_t, kMaxItems + 1> lineLengths{};
  int count = 0;
};

// Reads the item lines after the heading. The items end at the first line
// that begins with "#". Beyond the format: the end of the file also ends
// them (and, by the text rules, its last line is not an item), empty lines
// are passed over, items past the fifteenth are not shown, and lines are cut
// to what the widest window holds.
void readItems(TextFile& dataFile, MenuItems& items) {
  for (;;) {
    String255 line = dataFile.readLine();
    if (beginsWithHash(line)) return;
    if (dataFile.eof()) return;
    // Lines past the limit are still read, so reading stops at the same place in the file however
    // many items there are.
    if (line.empty() || items.count == kMaxItems) continue;
    ++items.count;
    std::string_view text = line.view().substr(0, std::min(line.length(), kMaxItemLine));
    items.hotkeys[items.count] = static_cast<uint8_t>(text[0]);
    items.lineLengths[items.count] = text.size();
    // The label drops the hotkey and whatever character follows it; a one-character line gets an
    // empty label. "A Alpha page" has a line length of 12 and a label of 10.
    items.labels[items.count] = std::string(text.substr(std::min<std::size_t>(2, text.size())));
  }
}

// Item n is in text row n + 2, at 8 pixels a row: with the origin at y = 74, item 1 starts at 90.
int barTop(const Gfx& gfx, int item) {
  return gfx.origin.y + 8 * (item + 1);
}

void markBarPixel(uint8_t* video, int32_t x, int32_t y) {
  uint8_t* pixel = pixelAddress(video, x, y);
  if (!pixel) return;
  setPixelBit(5, 1, *pixel);
  setPixelBit(6, 0, *pixel);
}

// Starts from the background picture because setting bit 5 for the bar lost the picture's own
// value of it. Bits 6 and 7 both go back on, since the bar lies where the tab and body tints
// overlap.
void restoreStripePixel(const Gfx& gfx, uint8_t* video, int32_t x, int32_t y) {
  uint8_t pixel = readPixel(gfx.screen.backgroundImage->data(), x, y);
  setPixelBit(6, 1, pixel);
  setPixelBit(7, 1, pixel);
  writePixel(video, x, y, pixel);
}

// The keyboard is polled at every step, so a key pressed during a slide shortens the rest of it.
void stepWait(Platform& platform) {
  platform.delay(platform.keyPressed() ? 2 : 15);
}

// Eight steps move the seven-row bar by one item, each freeing its top row and adding one below.
// From item 1 at row 90, rows 90 to 97 are restored and 97 to 104 marked.
void slideDown(Gfx& gfx, int selected) {
  uint8_t* video = gfx.video();
  const int32_t left = gfx.origin.x, right = gfx.origin.x + 45;
  const int32_t y0 = barTop(gfx, selected);
  for (int32_t y = y0; y <= y0 + 7; ++y) {
    for (int32_t x = left; x <= right; ++x) {
      restoreStripePixel(gfx, video, x, y);
      markBarPixel(video, x, y + 7);
    }
    stepWait(gfx.platform);
  }
}

// Takes the item being moved to, where slideDown takes the one being left; the caller therefore
// changes selected before this call but after slideDown.
void slideUp(Gfx& gfx, int newSelected) {
  uint8_t* video = gfx.video();
  const int32_t left = gfx.origin.x, right = gfx.origin.x + 45;
  const int32_t y0 = barTop(gfx, newSelected);
  for (int32_t y = y0 + 7; y >= y0; --y) {
    for (int32_t x = left; x <= right; ++x) {
      restoreStripePixel(gfx, video, x, y + 7);
      markBarPixel(video, x, y);
    }
    stepWait(gfx.platform);
  }
}

void drawBar(Gfx& gfx, int item) {
  uint8_t* video = gfx.video();
  const int32_t y0 = barTop(gfx, item);
  for (int32_t y = y0; y <= y0 + 6; ++y)
    for (int32_t x = gfx.origin.x; x <= gfx.origin.x + 45; ++x) markBarPixel(video, x, y);
}

}  // namespace

uint8_t runMainMenu(Ui& ui, TextFile& dataFile, uint8_t previous) {
  Gfx& gfx = ui.gfx;
  Platform& platform = gfx.platform;

  dataFile.rewind();
  dataFile.readLine();
  String255 heading = dataFile.readLine();
  heading = heading.view().substr(0, std::min(heading.length(), kMaxHeading));
  MenuItems items;
  readItems(dataFile, items);

  std::size_t columns = heading.length();
  // The label starts in column 11, so a 12-character line, with its label in columns 11 to 20,
  // asks for 22 columns.
  for (int i = 1; i <= items.count; ++i) columns = std::max(columns, items.lineLengths[i] + 10);
  // Heading in row 1, a gap, items from row 3 and one spare row below them.
  const int rows = items.count + 3;
  openWindow(ui, static_cast<uint8_t>(rows), static_cast<uint8_t>(std::min<std::size_t>(columns, 255)),
             kMenuTitle);

  drawCellTextShadowed(gfx, 1, 1, heading);
  for (int i = 1; i <= items.count; ++i)
    drawCellTextShadowed(gfx, 11, static_cast<uint16_t>(i + 2), items.labels[i]);

  // The first item with the previous choice's hotkey; item 1 when none has
  // it (or on the first call).
  int selected = items.count > 0 ? 1 : 0;
  // Without this test, 0 would match an item whose hotkey byte is 0.
  if (previous != 0)
    for (int i = 1; i <= items.count; ++i)
      if (items.hotkeys[i] == previous) {
        selected = i;
        break;
      }

  uint8_t result = 0;
  if (selected > 0) drawBar(gfx, selected);
  ScreenWords& words = platform.screenWords();
  // Reports the text row, not the item number; 0 stands for no selection.
  words.itemSelected(selected > 0 ? static_cast<uint16_t>(selected + 2) : 0);

  while (result == 0) {
    // Redrawn before every key, which also brings a change of fastRedraw to the screen.
    if (selected == 0)
      drawScrollIndicators(gfx, 0, 0);
    else if (selected == 1)
      drawScrollIndicators(gfx, 1, 0);
    else if (selected == items.count)
      drawScrollIndicators(gfx, 0, 1);
    else
      drawScrollIndicators(gfx, 1, 1);

    const uint8_t key = platform.readKey();
    if (key == 0) {
      // The second byte must be read here even if it is not used: Page Down sends 0 and then 81,
      // which the next pass would take for "Q".
      const uint8_t scan = platform.readKey();
      if (scan == kScanDown && selected != 0 && selected != items.count) {
        slideDown(gfx, selected);
        ++selected;
        words.itemSelected(static_cast<uint16_t>(selected + 2));
      } else if (scan == kScanUp && selected > 1) {
        --selected;
        slideUp(gfx, selected);
        words.itemSelected(static_cast<uint16_t>(selected + 2));
      }
    } else if (key == kKeyEscape || key == 'q' || key == 'Q') {
      result = 'Q';
    } else if (key == kKeyEnter || key == kKeyLineFeed || key == kKeySpace) {
      // An item whose hotkey byte is 0 cannot be chosen: 0 means "no choice".
      if (selected > 0) result = items.hotkeys[selected];
    } else if (key == 'F' || key == 'f') {
      gfx.fastRedraw = !gfx.fastRedraw;
    } else if (key >= '1' && key <= '9') {
      // Changes the table first, then loads the window banks from it, so the open window changes
      // colour without being redrawn.
      applyColourScheme(gfx.screen.palette, key - '0');
      loadWindowBanks(platform, gfx.screen.palette);
    }
  }
  closeWindow(ui);
  return result;
}

}  // namespace korvel
