// The desk in words on a character terminal: the open window as a box of
// the terminal's own characters, centred, its title on the top of the
// frame, its lines as the program wrote them, the chosen menu item in
// reverse video, the lit scroll indicators named on the bottom of the
// frame, the editor's cursor as the terminal's own cursor; the map as its
// picture in half blocks within the box, its markers pulsing, its cursor
// and position text.
//
// It is fed the host's WordsModel and the screen's pixels and registers,
// and writes to a string what turns the terminal's screen into the words
// now: only the cells that changed, in the terminal's own character set
// (UTF-8, or the PC's code page 437 for terminals of that set). Nothing of
// the program's text reaches the terminal as a control: in UTF-8 every byte
// is the glyph the PC shows, in code page 437 the bytes below 32 and 127
// are sent as a stand-in. It knows nothing of where the bytes go, so any
// connection (a local terminal, a telnet caller) can use it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal/colour_depth.h"
#include "platform/words_model.h"

namespace korvel {

enum class WordsCharset { Utf8, Cp437 };

// "utf-8" (or "utf8") and "cp437"; anything else is UTF-8.
WordsCharset parseWordsCharset(const std::string& name);

// Text the host writes as UTF-8 (the banner, the exit screen) in the
// terminal's character set: as it is in UTF-8; in code page 437 each
// character as the code page's byte, ASCII and the host's own sequences as
// they are, and a character the code page lacks, or has only among its
// control bytes, as the stand-in.
std::string inCharset(std::string_view utf8, WordsCharset charset);

struct WordsStyle {
  WordsCharset charset = WordsCharset::Utf8;
  ColourDepth depth = ColourDepth::Ansi16;
  bool colour = true;  // false (NO_COLOR): reverse video and bold only
};

class WordsScreen {
 public:
  // The smallest terminal that shows every screen whole.
  static constexpr int kLeastColumns = 80;
  static constexpr int kLeastRows = 24;
  // What stands in, in code page 437, for the bytes that would be controls.
  static constexpr uint8_t kStandIn = 0xFE;

  explicit WordsScreen(WordsStyle style = {});

  // The terminal's size in cells. The next render clears the screen and
  // sends it whole.
  void resize(int columns, int rows);
  // The next render clears the screen and sends it whole.
  void invalidate();

  // Appends to `out` what turns the terminal's screen into the words now.
  // `video` (64000 bytes) and `registers` (768) are the screen, for the
  // map; they may be null when no map is shown.
  void render(const WordsModel& words, const uint8_t* video, const uint8_t* registers, std::string& out);

  // Whether the terminal should be sent the words at `now` (microseconds
  // on any clock): they changed since the last render, or the map is shown
  // and its pixels changed. The screen with no window waits kGapMicros
  // first, so the moment between one window closing and the next opening
  // is not sent; deadline() says when to look again.
  bool due(const WordsModel& words, bool pixelsChanged, int64_t now);
  // When due() turns true by itself, or -1.
  int64_t deadline() const { return gapEnds_; }
  static constexpr int64_t kGapMicros = 600000;

  // Why a terminal below 80 x 24 may not show every screen whole (shown in
  // its last row); empty otherwise.
  std::string sizeNote() const;
  // What the terminal shows now, as UTF-8 rows without trailing blanks.
  std::string shownText() const;
  int columns() const { return columns_; }
  int rows() const { return rows_; }

 private:
  struct Cell {
    uint8_t glyph = ' ';  // code page 437
    uint8_t flags = 0;    // kDefault, kReverse, kBold
    uint32_t fg = 0;      // 0xRRGGBB
    uint32_t bg = 0;
    // The codes the terminal is sent for fg and bg (colourCode()): two
    // cells that look the same to the terminal are equal.
    int64_t fgCode = 0, bgCode = 0;
    bool operator==(const Cell& o) const {
      return glyph == o.glyph && flags == o.flags && fgCode == o.fgCode && bgCode == o.bgCode;
    }
  };
  static constexpr uint8_t kDefault = 1;  // the terminal's own colours
  static constexpr uint8_t kReverse = 2;
  static constexpr uint8_t kBold = 4;

  void compose(const WordsModel& words, const uint8_t* video, const uint8_t* registers);
  void composeWindow(const WordsModel& words);
  void composeMap(const WordsModel& words, const uint8_t* video, const uint8_t* registers);
  void frame(int left, int top, int width, int height, const std::string& title, const std::string& bottom);
  static Cell shade(uint32_t upper, uint32_t lower);
  void put(int x, int y, Cell cell);
  void text(int x, int y, const std::string& cp437, Cell style, int most);
  void emit(std::string& out);
  void appendCell(std::string& out, const Cell& cell);
  void appendGlyph(std::string& out, uint8_t glyph) const;

  WordsStyle style_;
  uint64_t renderedRevision_ = ~uint64_t{0};
  int64_t gapEnds_ = -1;
  int columns_ = 80;
  int rows_ = 24;
  std::vector<Cell> target_;
  std::vector<Cell> shown_;
  bool clear_ = true;
  // The terminal's state as last sent.
  bool styleKnown_ = false;
  Cell pen_;
  bool cursorShown_ = false;
  int cursorX_ = -1, cursorY_ = -1;  // wanted: 0-based cell, -1 none
  int shownCursorX_ = -1, shownCursorY_ = -1;
};

}  // namespace korvel
