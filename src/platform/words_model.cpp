/*
 * Holds the screen as a grid of code page 437 rows, one byte to a cell, beside the selection,
 * cursors, map and indicators. Reports write this state and move revision_, which hosts compare to
 * see whether to redraw; most of the setters return early when the value is the one already held.
 * Opening or closing a window wipes what belonged to it, while the indicators last until they are
 * reported anew or reset() is called.
 */
#include "platform/words_model.h"

#include <algorithm>

#include "platform/cp437.h"

namespace korvel {

void WordsModel::clearGrid() {
  for (std::string& row : grid_) row.clear();
}

void WordsModel::windowOpened(const WindowWords& window) {
  open_ = true;
  window_ = window;
  window_.title = {};
  title_.assign(window.title);
  // Sizes are cut to what the grid can hold: 30 rows asked for become 25. window_ keeps the
  // numbers as they came.
  rows_ = std::min<int>(window.rows, kMaxRows);
  columns_ = std::min<int>(window.columns, kMaxColumns);
  clearGrid();
  selected_ = 0;
  cursorCol_ = cursorRow_ = 0;
  mapOpen_ = mapCursor_ = false;
  mapPosition_.clear();
  changed();
}

// A second close returns at once, so it doesn't move the revision.
void WordsModel::windowClosed() {
  if (!open_) return;
  open_ = false;
  title_.clear();
  window_ = {};
  rows_ = columns_ = 0;
  clearGrid();
  selected_ = 0;
  cursorCol_ = cursorRow_ = 0;
  mapOpen_ = mapCursor_ = false;
  mapPosition_.clear();
  changed();
}

// Closing leaves the indicators lit, so they are cleared separately here. revision_ and tones_ run
// on: starting them over could bring back a number a host has already seen.
void WordsModel::reset() {
  windowClosed();
  if (indicators_ != Indicators{}) {
    indicators_ = {};
    changed();
  }
}

// Leaves revision_ alone, since a sound changes nothing to redraw.
void WordsModel::tone() {
  ++tones_;
}

void WordsModel::textDrawn(uint16_t col, uint16_t row, std::string_view text) {
  if (!open_ || col < 1 || row < 1 || row > kMaxRows || col > kMaxColumns || text.empty()) return;
  std::string& cells = grid_[row];
  const std::size_t at = col - 1u;
  // Text running off the right edge is cut: five characters at column 63 keep two. The column
  // check above keeps this subtraction from wrapping.
  const std::size_t count = std::min<std::size_t>(text.size(), kMaxColumns - at);
  // Fills the gap up to the text with blanks: "ab" at column 5 of an empty row makes it six cells
  // long, the first four blank.
  if (cells.size() < at + count) cells.resize(at + count, ' ');
  if (cells.compare(at, count, text.substr(0, count)) == 0) return;
  cells.replace(at, count, text.substr(0, count));
  changed();
}

void WordsModel::textCleared(uint16_t firstRow, uint16_t lastRow) {
  bool any = false;
  // The range is clamped to rows 1 to 25, and nothing happens when the first row lies past the
  // last. Rows become empty rather than blank, so lineCount() no longer counts them as drawn on.
  for (int r = std::max<int>(firstRow, 1); r <= std::min<int>(lastRow, kMaxRows); ++r) {
    std::string& cells = grid_[static_cast<std::size_t>(r)];
    if (!cells.empty()) any = true;
    cells.clear();
  }
  // A row cleared and drawn again with the same text moves the revision
  // all the same: a host compares what it shows anyway.
  if (any) changed();
}

void WordsModel::itemSelected(uint16_t row) {
  if (selected_ == row) return;
  selected_ = row;
  changed();
}

void WordsModel::indicatorsShown(bool moreBelow, bool moreAbove, bool fastRedraw) {
  const Indicators now{moreBelow, moreAbove, fastRedraw};
  if (now == indicators_) return;
  indicators_ = now;
  changed();
}

void WordsModel::cursorAt(uint16_t col, uint16_t row) {
  if (cursorCol_ == col && cursorRow_ == row) return;
  cursorCol_ = col;
  cursorRow_ = row;
  changed();
}

// Unlike the cursor reports, this one isn't compared with the map already held, so each report for
// an open window moves the revision.
void WordsModel::mapShown(const MapWords& map) {
  if (!open_) return;
  mapOpen_ = true;
  map_ = map;
  changed();
}

void WordsModel::mapCursorAt(int16_t x, int16_t y, std::string_view position) {
  // mapCursor_ is part of the test because a first report at 0, 0 with no text would otherwise
  // equal the initial values and never show the cursor.
  if (mapCursor_ && mapX_ == x && mapY_ == y && mapPosition_ == position) return;
  mapCursor_ = true;
  mapX_ = x;
  mapY_ = y;
  mapPosition_.assign(position);
  changed();
}

// Searches upward from row 25 and stops at the window's own height: with 10 rows and text on row
// 12 the answer is 12, the empty row 11 included.
int WordsModel::lineCount() const {
  int last = rows_;
  for (int r = kMaxRows; r > last; --r)
    if (!grid_[static_cast<std::size_t>(r)].empty()) {
      last = r;
      break;
    }
  return last;
}

// The view points into the grid, so it must be used before the next report changes that row.
std::string_view WordsModel::line(int row) const {
  if (row < 1 || row > kMaxRows) return {};
  return grid_[static_cast<std::size_t>(row)];
}

int WordsModel::width() const {
  int w = columns_;
  for (const std::string& row : grid_) w = std::max(w, static_cast<int>(row.size()));
  return w;
}

std::string wordsUtf8(std::string_view cp437Text) {
  std::string out;
  out.reserve(cp437Text.size());
  // The cast keeps bytes from 128 up from turning negative where char is signed. One byte may
  // become several: 130, é, takes two in UTF-8.
  for (const char c : cp437Text) cp437::appendUtf8(out, cp437::toUnicode(static_cast<uint8_t>(c)));
  return out;
}

std::string WordsModel::text() const {
  if (!open_) return "no window\n";
  std::string out = "window \"" + wordsUtf8(title_) + "\", " + std::to_string(columns_) + " columns, " +
                    std::to_string(rows_) + " rows\n";
  const int w = width();
  // The map's window holds no text of its own: its rows are left out.
  bool anyText = false;
  for (const std::string& row : grid_) anyText = anyText || !row.empty();
  const int shownRows = mapOpen_ && !anyText ? 0 : lineCount();
  for (int r = 1; r <= shownRows; ++r) {
    std::string cells(line(r));
    // Padded before conversion, while a byte is still a cell; afterwards the length would no
    // longer tell the width and the right bars would not line up.
    cells.resize(static_cast<std::size_t>(w), ' ');
    out += "|" + wordsUtf8(cells) + "|";
    if (r == selected_) out += " <- selected";
    out += "\n";
  }
  if (cursorCol_ != 0 || cursorRow_ != 0)
    out += "cursor: column " + std::to_string(cursorCol_) + ", row " + std::to_string(cursorRow_) + "\n";
  if (mapOpen_)
    out += "map: " + std::to_string(map_.width) + " x " + std::to_string(map_.height) + " pixels at " +
           std::to_string(map_.left) + "," + std::to_string(map_.top) + "\n";
  if (mapCursor_)
    out += "map cursor: " + wordsUtf8(mapPosition_) + " at pixel " + std::to_string(mapX_) + "," +
           std::to_string(mapY_) + "\n";
  out += std::string("indicators: more below ") + (indicators_.moreBelow ? "lit" : "unlit") +
         ", more above " + (indicators_.moreAbove ? "lit" : "unlit") + ", fast redraw " +
         (indicators_.fastRedraw ? "on" : "off") + "\n";
  return out;
}

}  // namespace korvel
