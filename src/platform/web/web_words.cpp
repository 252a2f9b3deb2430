/*
 * Turns the words of the screen into one JSON object for the page and into the state that taps are
 * worked out from. WebWords sits in front of another ScreenWords, passing reports through while it
 * keeps the cursor line's field and the map's boards, with a revision that covers just those two.
 * screenKind classifies the model, and both screenJson and touchScreenOf branch on its answer, so
 * the text and the taps agree on what is shown. Program text stays code page 437 until appendPc
 * converts it.
 */
#include "platform/web/web_words.h"

#include <cstdio>

#include "platform/platform.h"

namespace korvel {
namespace {

// A JSON string of UTF-8 text (wordsUtf8 gives no control character; the
// escapes cover any that come).
void appendString(std::string& out, std::string_view utf8) {
  out += '"';
  for (char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<uint8_t>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<uint8_t>(c)));
      out += escape;
    } else {
      out += c;
    }
  }
  out += '"';
}

void appendPc(std::string& out, std::string_view cp437) {
  appendString(out, wordsUtf8(cp437));
}

// Works on code page 437 bytes, before conversion turns byte 0 into a blank. The result points
// into the caller's text, which must outlive it.
std::string_view trimmed(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\0')) line.remove_suffix(1);
  return line;
}

// Writes its comma first, so a member must already stand before it; the name goes in unescaped.
void appendNumber(std::string& out, const char* name, long value) {
  out += ",\"";
  out += name;
  out += "\":";
  out += std::to_string(value);
}

}  // namespace

void WebWords::windowOpened(const WindowWords& window) {
  boards_.clear();
  field_ = 0;
  ++revision_;
  words_.windowOpened(window);
}

void WebWords::windowClosed() {
  boards_.clear();
  field_ = 0;
  ++revision_;
  words_.windowClosed();
}

// A repeated report of the same column leaves the revision alone, so the page isn't sent the same
// field as news.
void WebWords::cursorField(uint16_t column) {
  if (field_ == column) return;
  field_ = column;
  ++revision_;
}

void WebWords::boardMarked(int16_t x, int16_t y, std::string_view name) {
  boards_.push_back({std::string(name), x, y});
  ++revision_;
}

void WebWords::reset() {
  boards_.clear();
  field_ = 0;
  ++revision_;
}

// The order decides: an open map wins over a cursor, and a cursor over a selection bar.
std::string_view screenKind(const WordsModel& words) {
  if (!words.windowOpen()) return "none";
  if (words.mapOpen()) return "map";
  if (words.cursorColumn() > 0) return "editor";
  if (words.selectedRow() > 0) return "menu";
  return "page";
}

std::string screenJson(const WordsModel& words, const WebWords& extra) {
  std::string out = "{\"kind\":";
  const std::string_view kind = screenKind(words);
  appendString(out, kind);
  out += ",\"title\":";
  appendPc(out, words.title());
  out += ",\"lines\":[";
  // The map's grid holds nothing but the picture.
  const int lines = kind == "map" || kind == "none" ? 0 : words.lineCount();
  for (int row = 1; row <= lines; ++row) {
    if (row > 1) out += ',';
    appendPc(out, trimmed(words.line(row)));
  }
  out += ']';
  appendNumber(out, "originX", words.window().originX);
  appendNumber(out, "originY", words.window().originY);
  appendNumber(out, "selectedRow", words.selectedRow());
  appendNumber(out, "cursorColumn", words.cursorColumn());
  appendNumber(out, "cursorRow", words.cursorRow());
  // The field counts only while the kind is "editor"; on other screens the page gets 0.
  appendNumber(out, "field", kind == "editor" ? extra.field() : 0);
  out += ",\"moreBelow\":";
  out += words.indicators().moreBelow ? "true" : "false";
  out += ",\"moreAbove\":";
  out += words.indicators().moreAbove ? "true" : "false";
  out += ",\"position\":";
  appendPc(out, words.mapCursorShown() ? std::string_view(words.mapPosition()) : std::string_view());
  out += ",\"boards\":[";
  bool first = true;
  if (kind == "map")
    for (const BoardPosition& board : extra.boards()) {
      if (!first) out += ',';
      first = false;
      out += "{\"name\":";
      appendPc(out, board.name);
      appendNumber(out, "x", board.x);
      appendNumber(out, "y", board.y);
      out += '}';
    }
  out += "]}";
  return out;
}

std::string textScreenJson(const uint8_t* cells) {
  std::string out = "{\"kind\":\"text\",\"title\":\"\",\"lines\":[";
  for (int row = 0; row < kTextRows; ++row) {
    std::string line;
    for (int col = 0; col < kTextColumns; ++col)
      line += static_cast<char>(cells[(row * kTextColumns + col) * 2]);
    if (row > 0) out += ',';
    appendPc(out, trimmed(line));
  }
  out +=
      "],\"selectedRow\":0,\"cursorColumn\":0,\"cursorRow\":0,\"field\":0,\"moreBelow\":false,"
      "\"moreAbove\":false,\"position\":\"\",\"boards\":[]}";
  return out;
}

TouchScreen touchScreenOf(const WordsModel& words) {
  TouchScreen s;
  const std::string_view kind = screenKind(words);
  s.kind = kind == "menu"     ? TouchScreen::Kind::Menu
           : kind == "editor" ? TouchScreen::Kind::Editor
           : kind == "map"    ? TouchScreen::Kind::Map
           : kind == "page"   ? TouchScreen::Kind::Viewer
                              : TouchScreen::Kind::Other;
  s.originX = words.window().originX;
  s.originY = words.window().originY;
  s.rows = words.rows();
  s.columns = words.columns();
  // The menu's window has a row above and below its items, and the heading.
  s.items = words.rows() - 3;
  // From window row to item number, the inverse of the row - 2 in tapKeys: a bar on row 5 is item
  // 3. With no bar it is 0, and tapKeys then gives no keys for a menu.
  s.selected = words.selectedRow() > 0 ? words.selectedRow() - 2 : 0;
  s.cursorColumn = words.cursorColumn();
  s.cursorRow = words.cursorRow();
  s.mapCursor = words.mapCursorShown();
  return s;
}

}  // namespace korvel
