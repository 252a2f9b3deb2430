// The words of the screen now, kept from the program's reports
// (screen_words.h): any host can hold one, hand it to the program as its
// ScreenWords and read from it, at any yield, the open window's title, its
// text lines, the chosen menu item, the indicators, the editor's cursor and
// the map's cursor with its position text.
//
// The texts are the program's bytes (code page 437), nothing converted;
// text() gives the whole as UTF-8 lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/screen_words.h"

namespace korvel {

struct Indicators {
  bool moreBelow = false;
  bool moreAbove = false;
  bool fastRedraw = false;
  bool operator==(const Indicators&) const = default;
};

class WordsModel final : public ScreenWords {
 public:
  // The grid holds the cells the screen has room for: 64 columns of 5
  // pixels, 25 rows of 8. Text beyond them is not on the screen.
  static constexpr int kMaxColumns = 64;
  static constexpr int kMaxRows = 25;

  // --- The program's reports -------------------------------------------------
  void windowOpened(const WindowWords& window) override;
  void windowClosed() override;
  void textDrawn(uint16_t col, uint16_t row, std::string_view text) override;
  void textCleared(uint16_t firstRow, uint16_t lastRow) override;
  void itemSelected(uint16_t row) override;
  void indicatorsShown(bool moreBelow, bool moreAbove, bool fastRedraw) override;
  void cursorAt(uint16_t col, uint16_t row) override;
  void mapShown(const MapWords& map) override;
  void mapCursorAt(int16_t x, int16_t y, std::string_view position) override;

  // --- What the host adds ------------------------------------------------------
  // Everything forgotten: the display has switched modes.
  void reset();
  // The speaker sounded (a host's sound() hands it on): counted in tones().
  void tone();

  // --- The words now -------------------------------------------------------------
  bool windowOpen() const { return open_; }
  // The window's title as its tab shows it, and its grid as asked for.
  const std::string& title() const { return title_; }
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // The window's geometry on the screen (its title left empty: see title()).
  const WindowWords& window() const { return window_; }
  // The rows that hold text or belong to the grid: the larger of rows()
  // and the lowest row drawn on.
  int lineCount() const;
  // Row `row` (from 1) of the grid: its cells from column 1 to the last
  // drawn on, blanks where nothing was drawn; empty beyond lineCount().
  std::string_view line(int row) const;
  // The widest of columns() and every line: what a box round them needs.
  int width() const;
  // The row of the menu's selection bar; 0: none.
  int selectedRow() const { return selected_; }
  const Indicators& indicators() const { return indicators_; }
  // The editor's cursor cell; 0, 0: none.
  int cursorColumn() const { return cursorCol_; }
  int cursorRow() const { return cursorRow_; }
  // The map, once it is drawn; its cursor, once it is shown.
  bool mapOpen() const { return mapOpen_; }
  const MapWords& map() const { return map_; }
  bool mapCursorShown() const { return mapCursor_; }
  int mapCursorX() const { return mapX_; }
  int mapCursorY() const { return mapY_; }
  const std::string& mapPosition() const { return mapPosition_; }
  // Changes whenever any of the above does (a report that changes nothing
  // leaves it), so a host redraws only what is new.
  uint64_t revision() const { return revision_; }
  uint64_t tones() const { return tones_; }

  // The words as UTF-8 lines, each ending in "\n": a first line naming the
  // window and its size, its rows between bars, then the selection, the
  // cursor, the map and the indicators; "no window" when none is open.
  std::string text() const;

 private:
  void changed() { ++revision_; }
  void clearGrid();

  bool open_ = false;
  std::string title_;
  WindowWords window_;
  int rows_ = 0;
  int columns_ = 0;
  std::array<std::string, kMaxRows + 1> grid_{};  // 1-based
  int selected_ = 0;
  Indicators indicators_;
  int cursorCol_ = 0;
  int cursorRow_ = 0;
  bool mapOpen_ = false;
  MapWords map_;
  bool mapCursor_ = false;
  int mapX_ = 0;
  int mapY_ = 0;
  std::string mapPosition_;
  uint64_t revision_ = 0;
  uint64_t tones_ = 0;
};

// A code page 437 text as UTF-8, every byte shown as the PC shows it: byte
// 0 as a blank, 1 to 31 and 127 as the PC's picture symbols. The result
// holds no control character.
std::string wordsUtf8(std::string_view cp437Text);

}  // namespace korvel
