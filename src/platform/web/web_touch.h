// Taps on the web page's picture as the keys the program takes.
//
// A tap names a place; the program knows only keys. So a tap becomes the
// key presses that would take the user there from where the screen is now,
// and the program's own rules decide what they do: on the menu the arrows
// to the tapped item and Enter; in the form the arrows to the tapped cell
// (the editor scrolls and stops the cursor as it does for the keys); on the
// map the key that starts its cursor.
#pragma once

#include <string>

namespace korvel {

// What the taps need to know of the screen shown now.
struct TouchScreen {
  enum class Kind { Other, Menu, Viewer, Editor, Map };
  Kind kind = Kind::Other;
  // The window's cell grid: the pixel of cell (1, 1), cells of 5 x 8.
  int originX = 0;
  int originY = 0;
  int rows = 0;
  int columns = 0;
  // Menu: the items on rows 3 on, the one selected (from 1).
  int items = 0;
  int selected = 0;
  // Editor: the cursor's cell (column and row from 1).
  int cursorColumn = 0;
  int cursorRow = 0;
  // Map: its coordinate cursor is on (the position text shows).
  bool mapCursor = false;
};

// The keys (as the keyboard queue holds them) for a tap at pixel (x, y) of
// the 320 x 200 picture; empty where the tap means nothing.
std::string tapKeys(const TouchScreen& screen, int x, int y);

}  // namespace korvel
