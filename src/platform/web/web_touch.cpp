#include "platform/web/web_touch.h"

#include "platform/keys.h"

namespace korvel {
namespace {

constexpr int kCellWidth = 5;
constexpr int kCellHeight = 8;

std::string repeated(uint8_t scan, int times) {
  std::string keys;
  for (int i = 0; i < times; ++i) {
    keys += static_cast<char>(kKeyExtended);
    keys += static_cast<char>(scan);
  }
  return keys;
}

// `from` to `to` by the keys for less and more.
std::string steps(int from, int to, uint8_t less, uint8_t more) {
  return to < from ? repeated(less, from - to) : repeated(more, to - from);
}

// The cell of the window's grid under a pixel, from 1; 0 left of or above it.
int cellOf(int pixel, int origin, int size) {
  return pixel < origin ? 0 : (pixel - origin) / size + 1;
}

}  // namespace

std::string tapKeys(const TouchScreen& screen, int x, int y) {
  const int column = cellOf(x, screen.originX, kCellWidth);
  const int row = cellOf(y, screen.originY, kCellHeight);
  const bool inWindow = column >= 1 && column <= screen.columns && row >= 1 && row <= screen.rows;
  switch (screen.kind) {
    case TouchScreen::Kind::Menu: {
      // Item i is on row i + 2; the bar and the label both count.
      const int item = row - 2;
      if (!inWindow || item < 1 || item > screen.items || screen.selected < 1) return {};
      return steps(screen.selected, item, kScanUp, kScanDown) + static_cast<char>(kKeyEnter);
    }
    case TouchScreen::Kind::Editor:
      // Up or Down to the row (the editor scrolls where it keeps the cursor
      // from the window's bottom), then Left or Right to the column.
      if (!inWindow || screen.cursorRow < 1 || screen.cursorColumn < 1) return {};
      return steps(screen.cursorRow, row, kScanUp, kScanDown) +
             steps(screen.cursorColumn, column, kScanLeft, kScanRight);
    case TouchScreen::Kind::Map:
      // The map's own key for its coordinate cursor; once it is on, the
      // arrows move it.
      return screen.mapCursor ? std::string() : std::string("x");
    case TouchScreen::Kind::Viewer:
    case TouchScreen::Kind::Other:
      break;
  }
  return {};
}

}  // namespace korvel
