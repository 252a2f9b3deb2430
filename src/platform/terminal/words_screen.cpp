/*
 * Draws the model's window or map into a grid of wanted cells and sends the terminal the
 * difference from the grid it already shows. due() tells whether a render is called for; render()
 * notes the model's revision, compose() fills target_ from blank, and emit() compares it with
 * shown_ and writes cursor moves, styles and glyphs for the cells that differ. Drawing goes
 * through put(), which clips and works out the colour codes cells are compared by. resize() and
 * invalidate() send nothing themselves: they set clear_, and the next emit() erases the terminal
 * and starts shown_ afresh.
 */
#include "platform/terminal/words_screen.h"

#include <algorithm>
#include <array>
#include <optional>

#include "platform/cp437.h"
#include "platform/rgb_frame.h"

namespace korvel {
namespace {

// Code page 437's box lines and blocks.
constexpr uint8_t kTopLeft = 0xDA, kTopRight = 0xBF, kBottomLeft = 0xC0, kBottomRight = 0xD9;
constexpr uint8_t kHorizontal = 0xC4, kVertical = 0xB3, kUpperHalf = 0xDF;

// The window in the PC's own text colours: light grey on blue, the frame in
// light cyan, the title in yellow.
constexpr uint32_t kBody = 0x0000AA;
constexpr uint32_t kText = 0xAAAAAA;
constexpr uint32_t kFrame = 0x55FFFF;
constexpr uint32_t kTitle = 0xFFFF55;
constexpr uint32_t kBright = 0xFFFFFF;

// A terminal cell is about twice as high as wide, a VGA pixel 1.2 times:
// a half block shows 1 x 1.2 of the screen's pixels at the same shape.
constexpr double kPixelAspect = 1.2;

}  // namespace

WordsCharset parseWordsCharset(const std::string& name) {
  return name == "cp437" ? WordsCharset::Cp437 : WordsCharset::Utf8;
}

// Decodes the UTF-8 by hand, one character at a time, so that each becomes a single byte and
// columns still line up. ASCII passes through unchanged, escape sequences included.
std::string inCharset(std::string_view utf8, WordsCharset charset) {
  if (charset == WordsCharset::Utf8) return std::string(utf8);
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<uint8_t>(utf8[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    const int extra = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : 0;
    char32_t c = b & (0x3F >> extra);
    // The size check keeps a sequence cut off at the end of the text from reading past it; the
    // step below then carries i beyond the end, which ends the outer loop.
    for (int k = 1; k <= extra && i + k < utf8.size(); ++k)
      c = (c << 6) | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    i += 1 + static_cast<size_t>(extra);
    const std::optional<uint8_t> pc = extra > 0 ? cp437::fromUnicode(c) : std::nullopt;
    out += static_cast<char>(pc && *pc >= 0x80 ? *pc : WordsScreen::kStandIn);
  }
  return out;
}

WordsScreen::WordsScreen(WordsStyle style) : style_(style) {
  resize(columns_, rows_);
}

void WordsScreen::resize(int columns, int rows) {
  // At least one cell each way, so the clamps to columns_ - 1 and rows_ - 1 stay at 0 or above.
  // shown_ keeps its old size here; emit() gives it the new one because clear_ is set.
  columns_ = std::max(1, columns);
  rows_ = std::max(1, rows);
  target_.assign(static_cast<size_t>(columns_ * rows_), Cell{});
  invalidate();
}

void WordsScreen::invalidate() {
  clear_ = true;
}

std::string WordsScreen::sizeNote() const {
  if (columns_ >= kLeastColumns && rows_ >= kLeastRows) return {};
  return "this terminal is " + std::to_string(columns_) + "x" + std::to_string(rows_) + "; the desk needs " +
         std::to_string(kLeastColumns) + "x" + std::to_string(kLeastRows) + " to show every screen whole.";
}

void WordsScreen::put(int x, int y, Cell cell) {
  // Callers may draw partly outside the terminal: a window too big for it is cut at the right and
  // bottom here and nowhere else.
  if (x < 0 || y < 0 || x >= columns_ || y >= rows_) return;
  if (!style_.colour) cell.flags |= kDefault;
  if (cell.flags & kDefault) {
    cell.fg = cell.bg = 0;
  } else {
    // Equality looks at these codes, not at fg and bg, so a colour change too small to alter the
    // code at this depth sends nothing.
    cell.fgCode = colourCode(cell.fg, style_.depth);
    cell.bgCode = colourCode(cell.bg, style_.depth);
  }
  target_[static_cast<size_t>(y * columns_ + x)] = cell;
}

// Each byte is one glyph and one cell, so the string must already be in code page 437. The glyph
// in the style passed in is overwritten.
void WordsScreen::text(int x, int y, const std::string& cp437, Cell style, int most) {
  for (int i = 0; i < static_cast<int>(cp437.size()) && i < most; ++i) {
    style.glyph = static_cast<uint8_t>(cp437[static_cast<size_t>(i)]);
    put(x + i, y, style);
  }
}

// Fills the inside as well as drawing the border, so the content has to be written after this
// call. Width and height include the border.
void WordsScreen::frame(int left, int top, int width, int height, const std::string& title,
                        const std::string& bottom) {
  const Cell line{kHorizontal, 0, kFrame, kBody};
  const int right = left + width - 1, lowest = top + height - 1;
  for (int x = left + 1; x < right; ++x) {
    put(x, top, line);
    put(x, lowest, line);
  }
  for (int y = top + 1; y < lowest; ++y) {
    put(left, y, Cell{kVertical, 0, kFrame, kBody});
    put(right, y, Cell{kVertical, 0, kFrame, kBody});
    for (int x = left + 1; x < right; ++x) put(x, y, Cell{' ', 0, kText, kBody});
  }
  put(left, top, Cell{kTopLeft, 0, kFrame, kBody});
  put(right, top, Cell{kTopRight, 0, kFrame, kBody});
  put(left, lowest, Cell{kBottomLeft, 0, kFrame, kBody});
  put(right, lowest, Cell{kBottomRight, 0, kFrame, kBody});
  // "┌─ Title ─┐", and the bottom's words at its right end.
  if (width > 6 && !title.empty())
    text(left + 2, top, " " + title + " ", Cell{' ', kBold, kTitle, kBody}, width - 4);
  if (!bottom.empty()) {
    // Words that do not fit are left out whole, while the title is cut. With width 40 and ten
    // characters, w is 12 and the words cover left + 26 to left + 37, leaving one piece of line
    // before the corner.
    const int w = static_cast<int>(bottom.size()) + 2;
    if (w <= width - 4) text(right - 1 - w, lowest, " " + bottom + " ", Cell{' ', 0, kBright, kBody}, w);
  }
}

namespace {

std::string indicatorWords(const Indicators& lit) {
  std::string s;
  // The separator's middle byte is the frame's own horizontal line, so the border seems to run on
  // between the words.
  auto add = [&s](const char* word) {
    if (!s.empty()) s += " \xC4 ";
    s += word;
  };
  if (lit.moreAbove) add("more above");
  if (lit.moreBelow) add("more below");
  if (lit.fastRedraw) add("fast redraw");
  return s;
}

}  // namespace

void WordsScreen::composeWindow(const WordsModel& words) {
  // Wide enough for the lines and for the whole title on the frame.
  const int inner = std::max(words.width() + 2, static_cast<int>(words.title().size()) + 4);
  const int lines = words.lineCount();
  const int width = inner + 2, height = lines + 2;
  // A window larger than the terminal starts at 0, which keeps its title and first lines in view.
  const int left = std::max(0, (columns_ - width) / 2);
  const int top = std::max(0, (rows_ - height) / 2);
  frame(left, top, width, height, words.title(), indicatorWords(words.indicators()));
  for (int r = 1; r <= lines; ++r) {
    const bool chosen = r == words.selectedRow();
    const Cell style{' ', static_cast<uint8_t>(chosen ? kReverse : 0), kText, kBody};
    std::string row(words.line(r));
    // Padding to the full inner width makes the reverse video of the chosen row a bar from border
    // to border.
    row.resize(static_cast<size_t>(inner - 2), ' ');
    text(left + 1, top + r, " " + row + " ", style, inner);
  }
  // Model positions count from 1: column 1 lies at left + 2, after the border and the blank. A
  // position of 0 leaves the cursor at -1, so it is hidden.
  if (words.cursorColumn() > 0 && words.cursorRow() > 0) {
    cursorX_ = std::min(left + 1 + words.cursorColumn(), columns_ - 1);
    cursorY_ = std::min(top + words.cursorRow(), rows_ - 1);
  }
}

namespace {

// Without colours, the map in shades: blank, light, medium, dark, full.
constexpr std::array<uint8_t, 5> kShades = {' ', 0xB0, 0xB1, 0xB2, 0xDB};

// Weights of 3, 6 and 1 tenths for red, green and blue keep the result within 0 to 255, given a
// colour of 24 bits.
int luminance(uint32_t rgb) {
  return static_cast<int>((rgb >> 16) * 3 + ((rgb >> 8) & 0xFF) * 6 + (rgb & 0xFF)) / 10;
}

}  // namespace

WordsScreen::Cell WordsScreen::shade(uint32_t upper, uint32_t lower) {
  // Splits 0 to 255 into five equal steps: a level of 128 gives 128 * 5 / 256 = 2, the medium
  // shade.
  const int level = (luminance(upper) + luminance(lower)) / 2;
  return Cell{kShades[static_cast<size_t>(std::min(4, level * 5 / 256))], kDefault, 0, 0};
}

void WordsScreen::composeMap(const WordsModel& words, const uint8_t* video, const uint8_t* registers) {
  const MapWords& m = words.map();
  // The cursor reaches one column and one row past the picture.
  const int sx = std::clamp<int>(m.left, 0, kScreenWidth), sy = std::clamp<int>(m.top, 0, kScreenHeight);
  const int sw = std::min<int>(m.width + 1, kScreenWidth - sx),
            sh = std::min<int>(m.height + 1, kScreenHeight - sy);
  // Four columns go to the border and a blank on each side. Of the four rows, three go to the
  // borders and the position text, and one stays spare.
  const int availW = std::max(1, columns_ - 4), availH = std::max(1, rows_ - 4);
  int tw = 0, th = 0, halves = 0;
  if (sw > 0 && sh > 0 && video && registers) {
    // Scale is columns per pixel, limited by whichever direction fills first. On 80 x 24 with sw
    // 304 and sh 100, the width allows 76 / 304 = 0.25 and the height 40 / 120 = 0.33, so tw is
    // 76, halves 30 and th 15.
    const double scale = std::min(static_cast<double>(availW) / sw, 2.0 * availH / (sh * kPixelAspect));
    tw = std::clamp(static_cast<int>(sw * scale), 1, availW);
    halves = std::clamp(static_cast<int>(sh * kPixelAspect * scale), 1, 2 * availH);
    th = (halves + 1) / 2;
  }
  const std::string& position = words.mapPosition();
  const int inner =
      std::max({tw, static_cast<int>(words.title().size()) + 4, static_cast<int>(position.size())});
  const int width = inner + 4, height = th + 3;
  const int left = std::max(0, (columns_ - width) / 2);
  const int top = std::max(0, (rows_ - height) / 2);
  frame(left, top, width, height, words.title(), "");
  const int mapX = left + 2 + (inner - tw) / 2, mapY = top + 1;
  if (tw > 0) {
    const std::array<uint32_t, 256> colours = registerColours(registers);
    // Each half block's colour: its pixels' mean, or the markers' colour
    // where a marker is among them, so they pulse however small the map.
    auto sample = [&](int i, int j) {
      // Neighbouring ranges share their bounds, so no pixel is skipped when shrinking: with sw 100
      // and tw 40, columns 1 and 2 take pixels 2 to 4 and 5 to 6. The max gives every range a
      // pixel when the map is enlarged.
      const int x0 = sx + i * sw / tw, x1 = std::max(x0 + 1, sx + (i + 1) * sw / tw);
      const int y0 = sy + j * sh / halves, y1 = std::max(y0 + 1, sy + (j + 1) * sh / halves);
      uint32_t r = 0, g = 0, b = 0, n = 0;
      for (int y = y0; y < y1 && y < kScreenHeight; ++y)
        for (int x = x0; x < x1 && x < kScreenWidth; ++x) {
          const uint8_t p = video[y * kScreenWidth + x];
          if (p == 2) return colours[2];
          const uint32_t c = colours[p];
          r += c >> 16;
          g += (c >> 8) & 0xFF;
          b += c & 0xFF;
          ++n;
        }
      if (n == 0) return uint32_t{0};
      return (r / n) << 16 | (g / n) << 8 | (b / n);
    };
    for (int cy = 0; cy < th; ++cy)
      for (int cx = 0; cx < tw; ++cx) {
        const uint32_t upper = sample(cx, 2 * cy);
        // With an odd number of halves the last row has no lower one, so the window's background
        // fills it.
        const uint32_t lower = 2 * cy + 1 < halves ? sample(cx, 2 * cy + 1) : kBody;
        Cell cell = shade(upper, lower);
        // Two halves with the same code need no block; a blank on that background looks the same.
        // Otherwise the foreground paints the upper half and the background the lower.
        if (style_.colour)
          cell = colourCode(upper, style_.depth) == colourCode(lower, style_.depth)
                     ? Cell{' ', 0, 0, upper}
                     : Cell{kUpperHalf, 0, upper, lower};
        put(mapX + cx, mapY + cy, cell);
      }
    if (words.mapCursorShown()) {
      const int cx = std::clamp((words.mapCursorX() - sx) * tw / sw, 0, tw - 1);
      // Scaled to half blocks first, then halved to cell rows: 50 pixels down with sh 100 and
      // halves 30 gives 15, then row 7. The clamp holds a cursor outside the picture at its edge.
      const int cy = std::clamp((words.mapCursorY() - sy) * halves / sh / 2, 0, th - 1);
      put(mapX + cx, mapY + cy, Cell{'+', kBold, kBright, sample(cx, 2 * cy)});
      cursorX_ = std::min(mapX + cx, columns_ - 1);
      cursorY_ = std::min(mapY + cy, rows_ - 1);
    }
  }
  if (!position.empty())
    text(left + 2 + (inner - static_cast<int>(position.size())) / 2, top + 1 + th, position,
         Cell{' ', kBold, kBright, kBody}, inner);
}

void WordsScreen::compose(const WordsModel& words, const uint8_t* video, const uint8_t* registers) {
  // Starting from blank every time means nothing drawn earlier has to be erased; emit() finds what
  // vanished. With no window open, this blank grid is the whole result.
  std::fill(target_.begin(), target_.end(), Cell{' ', kDefault, 0, 0});
  cursorX_ = cursorY_ = -1;
  if (words.windowOpen()) {
    if (words.mapOpen())
      composeMap(words, video, registers);
    else
      composeWindow(words);
  }
  // Written last so that it lies over whatever the window put in the bottom row.
  if (const std::string note = sizeNote(); !note.empty())
    text(0, rows_ - 1, "korvel: " + note, Cell{' ', kDefault | kReverse, 0, 0}, columns_);
}

void WordsScreen::appendGlyph(std::string& out, uint8_t glyph) const {
  if (style_.charset == WordsCharset::Cp437) {
    out += static_cast<char>(glyph < 32 || glyph == 127 ? kStandIn : glyph);
  } else {
    cp437::appendUtf8(out, cp437::toUnicode(glyph));
  }
}

void WordsScreen::appendCell(std::string& out, const Cell& cell) {
  Cell pen = cell;
  // The glyph is zeroed so that the comparison covers the style alone, and a run of cells in one
  // style carries a single sequence.
  pen.glyph = 0;
  if (!styleKnown_ || !(pen == pen_)) {
    const bool colours = !(cell.flags & kDefault);
    // The leading 0 resets everything, so bold or reverse from the cell before cannot linger and
    // each style is stated in full.
    out += "\x1b[0";
    if (cell.flags & kBold) out += ";1";
    if (cell.flags & kReverse) out += ";7";
    if (colours && style_.depth == ColourDepth::Ansi16) {
      // One sequence. For the terminals of code page 437 (ANSI.SYS and its
      // kin), which know no bright colour codes: bold makes the foreground
      // bright; a bright background goes as 100-107, which a BBS caller's
      // connection sends as BBS terminals take it (blink shown bright).
      static constexpr std::array<unsigned, 8> kAnsiOfPc = {0, 4, 2, 6, 1, 5, 3, 7};
      // For foreground index 11 and background 1, a code page 437 terminal gets 0;1;36;44 and a
      // UTF-8 one 0;96;44.
      const int fg = pcTextColourIndex(cell.fg), bg = pcTextColourIndex(cell.bg);
      const bool bbs = style_.charset == WordsCharset::Cp437;
      if (bbs && fg >= 8 && !(cell.flags & kBold)) out += ";1";
      out += ';';
      appendNumber(out, (fg >= 8 && !bbs ? 90 : 30) + kAnsiOfPc[static_cast<size_t>(fg & 7)]);
      out += ';';
      appendNumber(out, (bg >= 8 ? 100 : 40) + kAnsiOfPc[static_cast<size_t>(bg & 7)]);
    }
    out += 'm';
    // These colours follow as sequences of their own, after the reset above, which would otherwise
    // wipe them out.
    if (colours && style_.depth != ColourDepth::Ansi16) {
      appendSgrColour(out, false, cell.fg, style_.depth);
      appendSgrColour(out, true, cell.bg, style_.depth);
    }
    pen_ = pen;
    styleKnown_ = true;
  }
  appendGlyph(out, cell.glyph);
}

void WordsScreen::emit(std::string& out) {
  const size_t before = out.size();
  if (clear_) {
    out += "\x1b[0m\x1b[2J";
    // Matches what the erase leaves on the terminal, so blank cells in target_ cost nothing. The
    // -2 is a cursor position no compose() yields; it makes the code below send the hide sequence
    // even if the cursor was thought hidden.
    shown_.assign(target_.size(), Cell{' ', kDefault, 0, 0});
    styleKnown_ = false;
    pen_ = Cell{};
    clear_ = false;
    shownCursorX_ = shownCursorY_ = -2;
  }
  for (int y = 0; y < rows_; ++y) {
    int next = -1;  // the column the terminal's cursor stands at, on this row
    for (int x = 0; x < columns_; ++x) {
      const size_t at = static_cast<size_t>(y * columns_ + x);
      if (target_[at] == shown_[at]) continue;
      // Writing a glyph moves the cursor on by one, so changes in columns 5, 6 and 7 need one
      // move. Each row starts with a move of its own, and line wrap is never relied on.
      if (x != next) {
        out += "\x1b[";
        appendNumber(out, static_cast<unsigned>(y + 1));
        out += ';';
        appendNumber(out, static_cast<unsigned>(x + 1));
        out += 'H';
      }
      appendCell(out, target_[at]);
      shown_[at] = target_[at];
      next = x + 1;
    }
  }
  // Any output above may have left the cursor elsewhere, so a visible one is put back even when
  // its wanted place is unchanged.
  const bool moved = out.size() != before;
  if (cursorX_ >= 0) {
    if (!cursorShown_) out += "\x1b[?25h";
    if (moved || !cursorShown_ || cursorX_ != shownCursorX_ || cursorY_ != shownCursorY_) {
      out += "\x1b[";
      appendNumber(out, static_cast<unsigned>(cursorY_ + 1));
      out += ';';
      appendNumber(out, static_cast<unsigned>(cursorX_ + 1));
      out += 'H';
    }
    cursorShown_ = true;
  } else if (cursorShown_ || shownCursorX_ == -2) {
    out += "\x1b[?25l";
    cursorShown_ = false;
  }
  shownCursorX_ = cursorX_;
  shownCursorY_ = cursorY_;
}

bool WordsScreen::due(const WordsModel& words, bool pixelsChanged, int64_t now) {
  if (clear_) return true;
  // The same revision means the same words; only the map's picture can then differ.
  if (words.revision() == renderedRevision_) return pixelsChanged && words.mapOpen();
  if (words.windowOpen()) {
    gapEnds_ = -1;
    return true;
  }
  // The first call that sees the window gone starts the wait: at 1000000 it sets 1600000, and
  // calls before that return false. After true, render() must follow, since until it records the
  // revision another call would start a new wait.
  if (gapEnds_ < 0) gapEnds_ = now + kGapMicros;
  if (now < gapEnds_) return false;
  gapEnds_ = -1;
  return true;
}

void WordsScreen::render(const WordsModel& words, const uint8_t* video, const uint8_t* registers,
                         std::string& out) {
  renderedRevision_ = words.revision();
  compose(words, video, registers);
  emit(out);
}

std::string WordsScreen::shownText() const {
  std::string s;
  for (int y = 0; y < rows_; ++y) {
    std::string row;
    for (int x = 0; x < columns_; ++x) {
      const size_t at = static_cast<size_t>(y * columns_ + x);
      // shown_ is empty before the first emit() and may have an older size after resize(), so
      // cells beyond its end read as blanks.
      cp437::appendUtf8(row, cp437::toUnicode(at < shown_.size() ? shown_[at].glyph : ' '));
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    s += row + "\n";
  }
  return s;
}

}  // namespace korvel
