// The screen in words for the web page: what its accessible text and its
// taps read, from the host's words (words_model.h) and two reports the
// page needs beyond them (the cursor line's field, the map's boards).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web/web_touch.h"
#include "platform/words_model.h"

namespace korvel {

struct BoardPosition {
  std::string name;  // code page 437, as the nodelist has it
  int x = 0;
  int y = 0;
};

// Hands every report on to the host's words, and keeps what the page
// needs beyond them.
class WebWords final : public ScreenWords {
 public:
  explicit WebWords(ScreenWords& words) : words_(words) {}

  void windowOpened(const WindowWords& window) override;
  void windowClosed() override;
  void textDrawn(uint16_t col, uint16_t row, std::string_view text) override {
    words_.textDrawn(col, row, text);
  }
  void textCleared(uint16_t firstRow, uint16_t lastRow) override { words_.textCleared(firstRow, lastRow); }
  void itemSelected(uint16_t row) override { words_.itemSelected(row); }
  void indicatorsShown(bool moreBelow, bool moreAbove, bool fastRedraw) override {
    words_.indicatorsShown(moreBelow, moreAbove, fastRedraw);
  }
  void cursorAt(uint16_t col, uint16_t row) override { words_.cursorAt(col, row); }
  void cursorField(uint16_t column) override;
  void boardMarked(int16_t x, int16_t y, std::string_view name) override;
  void mapShown(const MapWords& map) override { words_.mapShown(map); }
  void mapCursorAt(int16_t x, int16_t y, std::string_view position) override {
    words_.mapCursorAt(x, y, position);
  }

  // The field of the editor's cursor line (0: none), the boards on the map.
  int field() const { return field_; }
  const std::vector<BoardPosition>& boards() const { return boards_; }
  // Moves whenever the two above do.
  uint64_t revision() const { return revision_; }
  // Everything forgotten (a switch of modes).
  void reset();

 private:
  ScreenWords& words_;
  int field_ = 0;
  std::vector<BoardPosition> boards_;
  uint64_t revision_ = 0;
};

// What the screen is, as the page names it: "menu", "page", "editor",
// "map", or "none" (no window: the intro, the slides).
std::string_view screenKind(const WordsModel& words);

// The screen as one JSON object for the page: kind, title, lines (trailing
// blanks cut), the pixel of cell (1, 1), the menu's selected row, the editor's cursor and its line's
// field, the map's position text and boards; all text in UTF-8.
std::string screenJson(const WordsModel& words, const WebWords& extra);

// The text screen (25 rows of 80 cells) as the same object, kind "text".
std::string textScreenJson(const uint8_t* cells);

// What the taps need of the screen.
TouchScreen touchScreenOf(const WordsModel& words);

}  // namespace korvel
