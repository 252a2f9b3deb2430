#include "platform/terminal/terminal_choice.h"

#include <algorithm>
#include <cstdlib>

#include "platform/terminal/half_block.h"
#include "platform/terminal/terminfo_colours.h"

namespace korvel {
namespace {

bool contains(const std::string& s, const char* part) {
  return s.find(part) != std::string::npos;
}

bool startsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

constexpr int kSixelDefaultLimit = 1000;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

}  // namespace

Graphics parseGraphics(const std::string& name) {
  if (name == "kitty") return Graphics::Kitty;
  if (name == "sixel") return Graphics::Sixel;
  if (name == "halfblocks") return Graphics::HalfBlocks;
  if (name == "symbols") return Graphics::Symbols;
  if (name == "words") return Graphics::Words;
  return Graphics::Auto;
}

TerminalEnvironment TerminalEnvironment::fromProcess() {
  TerminalEnvironment e;
  e.term = env("TERM");
  e.colorTerm = env("COLORTERM");
  e.noColour = !env("NO_COLOR").empty();
  e.tmux = !env("TMUX").empty() || startsWith(e.term, "tmux");
  e.multiplexer = e.tmux || !env("STY").empty() || startsWith(e.term, "screen");
  e.terminfoColours = korvel::terminfoColours(e.term);
  return e;
}

std::string refuseTerminal(const TerminalEnvironment& e) {
  if (!e.term.empty() && e.term != "dumb") return {};
  return std::string("korvel: this terminal (TERM=") + (e.term.empty() ? "" : e.term) +
         ") cannot place the cursor or show colours, so it cannot show the screen; "
         "run it in a terminal such as xterm, or with --display headless";
}

bool hasSixel(const std::string& da) {
  for (size_t start = 0; start <= da.size();) {
    const size_t end = std::min(da.find(';', start), da.size());
    if (da.compare(start, end - start, "4") == 0) return true;
    start = end + 1;
  }
  return false;
}

ColourDepth chooseDepth(const TerminalEnvironment& e, const TerminalAnswers& a, const std::string& colours) {
  if (colours == "truecolor") return ColourDepth::TrueColour;
  if (colours == "256") return ColourDepth::Palette256;
  if (colours == "16") return ColourDepth::Ansi16;
  // A terminal whose description gives no colours (vt100, vt220) gets no
  // colour codes; the Linux console shows no bright backgrounds.
  if (e.terminfoColours == 0) return ColourDepth::None;
  if (startsWith(e.term, "linux") && !contains(e.term, "16color")) return ColourDepth::Ansi16DarkBackgrounds;
  if (e.colorTerm == "truecolor" || e.colorTerm == "24bit") return ColourDepth::TrueColour;
  if (contains(e.term, "direct") || contains(e.term, "kitty") || contains(e.term, "truecolor"))
    return ColourDepth::TrueColour;
  // Terminals that name themselves and show 24-bit colour; tmux turns it
  // into what the terminal outside shows.
  for (const char* name :
       {"kitty", "WezTerm", "foot", "ghostty", "konsole", "Konsole", "iTerm2", "tmux", "contour"})
    if (startsWith(a.version, name)) return ColourDepth::TrueColour;
  if (contains(e.term, "256")) return ColourDepth::Palette256;
  return ColourDepth::Ansi16;
}

TerminalChoice chooseTerminalDrawing(const TerminalEnvironment& e, const TerminalAnswers& a,
                                     Graphics requested, const std::string& colours) {
  TerminalChoice c;
  c.depth = chooseDepth(e, a, colours);
  const int columns = std::max(1, a.columns);
  const int rows = std::max(1, a.rows);
  const int cellW = a.cellWidth > 0 ? a.cellWidth : 10;
  const int cellH = a.cellHeight > 0 ? a.cellHeight : 20;
  // The last row stays free: a picture touching it would make some
  // terminals scroll, and the size note goes there.
  c.pictureRows = rows > 1 ? rows - 1 : 1;
  const bool sixel = hasSixel(a.deviceAttributes);
  const bool kitty = a.kittyGraphics;
  const bool bigEnough = columns >= HalfBlockEncoder::kColumns && rows >= HalfBlockEncoder::kRows;
  // Half blocks are nothing without colours.
  const bool halfBlocksFit = bigEnough && c.depth != ColourDepth::None;
  switch (requested) {
    case Graphics::Kitty:
      c.drawing = Drawing::Kitty;
      break;
    case Graphics::Sixel:
      c.drawing = Drawing::Sixel;
      break;
    case Graphics::HalfBlocks:
      c.drawing = halfBlocksFit ? Drawing::HalfBlocks : Drawing::Symbols;
      break;
    case Graphics::Symbols:
      c.drawing = Drawing::Symbols;
      break;
    case Graphics::Words:
      c.drawing = Drawing::Words;
      break;
    case Graphics::Auto:
      // Without graphics, and too small for the exact half blocks: the
      // screen in words, not a picture that cannot be read.
      c.drawing = kitty           ? Drawing::Kitty
                  : sixel         ? Drawing::Sixel
                  : halfBlocksFit ? Drawing::HalfBlocks
                                  : Drawing::Words;
      break;
  }
  // Words come in the 16 colours every terminal has, unless asked for more
  // (or the terminal has fewer: none, or no bright backgrounds).
  if (c.drawing == Drawing::Words && colours.empty() &&
      (c.depth == ColourDepth::TrueColour || c.depth == ColourDepth::Palette256))
    c.depth = ColourDepth::Ansi16;
  // Sixel: konsole sizes an image by whole six-pixel bands, up to 5 pixel
  // rows past its raster height, and scrolls if that reaches the last row;
  // other terminals may do the same. Konsole also paints what an image
  // leaves unset in colour 0 instead of leaving it as shown: it gets opaque
  // images of whole bands, in a picture of whole bands.
  // Mlterm (3.9, known by its secondary attributes, 24) keeps a sixel
  // picture by cells: an image takes over every cell it touches, its unset
  // pixels and the rest of a cell it does not fill in the background
  // colour. It gets opaque images of whole cells.
  c.sixelCells = c.drawing == Drawing::Sixel && startsWith(a.secondaryAttributes, "24;");
  c.sixelOpaque = c.drawing == Drawing::Sixel && (startsWith(a.version, "Konsole") || c.sixelCells);
  // A sixel picture within what the terminal says it shows, its last
  // six-pixel band included; within xterm's default, 1000 x 1000, where it
  // does not say (xterm 379 does not answer XTSMGRAPHICS).
  const bool sixelDrawn = c.drawing == Drawing::Sixel;
  const int sixelMaxWidth = a.sixelMaxWidth > 0 ? a.sixelMaxWidth : kSixelDefaultLimit;
  const int sixelMaxHeight = a.sixelMaxHeight > 0 ? a.sixelMaxHeight : kSixelDefaultLimit;
  c.layout = fitPicture(columns, c.pictureRows, cellW, cellH, sixelDrawn ? 5 : 0,
                        c.sixelOpaque && !c.sixelCells ? 6 : 1, sixelDrawn ? sixelMaxWidth : 0,
                        sixelDrawn ? sixelMaxHeight / 6 * 6 : 0);
  if (c.drawing == Drawing::Kitty) {
    c.passthrough = e.tmux;
    // The terminal scales the image into whole cells.
    c.layout.columns = std::max(1, static_cast<int>((c.layout.pixelWidth + cellW / 2) / cellW));
    c.layout.rows = std::max(1, static_cast<int>((c.layout.pixelHeight + cellH / 2) / cellH));
    c.layout.columns = std::min(c.layout.columns, columns);
    c.layout.rows = std::min(c.layout.rows, c.pictureRows);
    c.layout.originColumn = 1 + (columns - c.layout.columns) / 2;
    c.layout.originRow = 1 + (c.pictureRows - c.layout.rows) / 2;
  }
  c.layout.cellWidth = cellW;
  c.layout.cellHeight = cellH;
  if (c.drawing == Drawing::Symbols && !bigEnough) {
    // Short enough for the last row of 80 columns.
    c.sizeNote = std::to_string(columns) + "x" + std::to_string(rows) + ": character art. Exact at " +
                 std::to_string(HalfBlockEncoder::kColumns) + "x" + std::to_string(HalfBlockEncoder::kRows) +
                 " cells, or ";
    if (kitty || sixel) {
      c.sizeNote += std::string("--graphics ") + (kitty ? "kitty" : "sixel") + " (works here).";
    } else {
      c.sizeNote += "with sixel/kitty graphics.";
    }
  }
  return c;
}

}  // namespace korvel
