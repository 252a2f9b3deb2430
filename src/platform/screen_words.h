// What the program puts on screen, in words: the reports the program's
// layers give their host beside the pixels they draw.
//
// The pixels stay the program's one output; these calls only describe them,
// so a host that ignores them (the default of every call here) shows and
// behaves exactly as before. A host that listens can tell, at any yield,
// which window is open and with what title, the text at each of its cells,
// the menu's chosen item, the scroll indicators, the editor's cursor and
// the map's cursor with its position text: enough to show the screen as
// text, to a screen reader, or to a terminal without graphics.
//
// Texts are the program's own bytes, in the PC's character set (code page
// 437), as drawn; nothing is converted or checked on the way. Cells count
// from 1, as the window's text grid does.
#pragma once

#include <cstdint>
#include <string_view>

namespace korvel {

// The window as openWindow leaves it.
struct WindowWords {
  uint8_t rows = 0;     // the text grid, in cells
  uint8_t columns = 0;  // (as asked for, before the window's own limits)
  std::string_view title;
  // Its body in screen pixels, left and top included, right and bottom
  // not, and the pixel of cell (1, 1).
  int16_t bodyLeft = 0, bodyTop = 0, bodyRight = 0, bodyBottom = 0;
  uint16_t originX = 0, originY = 0;
};

// Where the map picture lies on the screen, in pixels, once it is drawn.
struct MapWords {
  int16_t left = 0, top = 0;
  uint16_t width = 0, height = 0;
};

class ScreenWords {
 public:
  virtual ~ScreenWords() = default;

  // A window has opened: empty, with its title on the tab. It replaces any
  // window before it.
  virtual void windowOpened(const WindowWords& window) { (void)window; }
  // The window has begun to close; its words are gone.
  virtual void windowClosed() {}
  // Text drawn at cell (col, row) of the window's grid, over what the
  // cells held. A text may run past the window's right edge.
  virtual void textDrawn(uint16_t col, uint16_t row, std::string_view text) {
    (void)col, (void)row, (void)text;
  }
  // Rows first..last of the grid are back to the empty window.
  virtual void textCleared(uint16_t firstRow, uint16_t lastRow) { (void)firstRow, (void)lastRow; }
  // The menu's selection bar lies on this row of the grid (0: none).
  virtual void itemSelected(uint16_t row) { (void)row; }
  // The three status indicators as they are now lit.
  virtual void indicatorsShown(bool moreBelow, bool moreAbove, bool fastRedraw) {
    (void)moreBelow, (void)moreAbove, (void)fastRedraw;
  }
  // The editor's cursor stands at cell (col, row) of the grid; (0, 0): the
  // editor shows no cursor.
  virtual void cursorAt(uint16_t col, uint16_t row) { (void)col, (void)row; }
  // The editor: the input field of the cursor's line begins at this
  // column; 0: the line has none. Told with each cursorAt().
  virtual void cursorField(uint16_t column) { (void)column; }
  // The map: a board's marker is drawn at map position (x, y); `name` is
  // the board's name from the nodelist.
  virtual void boardMarked(int16_t x, int16_t y, std::string_view name) { (void)x, (void)y, (void)name; }
  // The map picture is drawn, with its markers.
  virtual void mapShown(const MapWords& map) { (void)map; }
  // The map's coordinate cursor is at screen pixel (x, y), and the top left
  // corner of the screen shows `position`, e.g. "(3,2)".
  virtual void mapCursorAt(int16_t x, int16_t y, std::string_view position) {
    (void)x, (void)y, (void)position;
  }
};

// The reports of a host that takes none.
inline ScreenWords& noScreenWords() {
  static ScreenWords none;
  return none;
}

}  // namespace korvel
