// How the terminal host draws, from what the environment says (TERM,
// COLORTERM, NO_COLOR, tmux or screen), what the terminal answered (its
// size, cell size, device attributes, kitty graphics, version) and what the
// user asked for (--graphics, --colours). Pure decisions, no terminal.
#pragma once

#include <string>

#include "platform/terminal/colour_depth.h"
#include "platform/terminal/picture_layout.h"

namespace korvel {

enum class Graphics { Auto, Kitty, Sixel, HalfBlocks, Symbols, Words };
enum class Drawing { HalfBlocks, Sixel, Kitty, Symbols, Words };

// "auto", "kitty", "sixel", "halfblocks", "symbols", "words"; anything else
// is auto.
Graphics parseGraphics(const std::string& name);

struct TerminalEnvironment {
  std::string term;          // TERM; empty when unset
  std::string colorTerm;     // COLORTERM
  bool noColour = false;     // NO_COLOR set and not empty
  bool multiplexer = false;  // inside tmux or screen
  bool tmux = false;
  int terminfoColours = -1;  // what TERM's terminfo entry gives: 0 none, -1 no entry
  static TerminalEnvironment fromProcess();
};

// Why the program cannot run on this terminal (TERM unset or dumb), or empty.
std::string refuseTerminal(const TerminalEnvironment& env);

struct TerminalAnswers {
  int columns = 80;
  int rows = 24;
  int cellWidth = 0;  // 0: not known
  int cellHeight = 0;
  std::string deviceAttributes;  // e.g. "62;4;22"
  bool kittyGraphics = false;
  std::string version;    // e.g. "kitty(0.31.0)"
  int sixelMaxWidth = 0;  // the largest sixel image it shows (XTSMGRAPHICS); 0: not said
  int sixelMaxHeight = 0;
  std::string secondaryAttributes{};  // e.g. "24;279;0" (mlterm, which names no version)
};

struct TerminalChoice {
  Drawing drawing = Drawing::HalfBlocks;
  ColourDepth depth = ColourDepth::TrueColour;
  PictureLayout layout;      // sixel and kitty: where the picture goes
  int pictureRows = 24;      // the rows the picture may use (the last is kept for the note)
  bool sixelOpaque = false;  // the terminal paints unset sixel pixels: update images set them all
  bool sixelCells = false;   // ... and keeps a picture by cells: opaque images of whole cells, not bands
  bool passthrough = false;  // kitty through tmux
  std::string sizeNote;      // shown in the last row; empty: none
};

bool hasSixel(const std::string& deviceAttributes);
ColourDepth chooseDepth(const TerminalEnvironment& env, const TerminalAnswers& answers,
                        const std::string& colours);
TerminalChoice chooseTerminalDrawing(const TerminalEnvironment& env, const TerminalAnswers& answers,
                                     Graphics requested, const std::string& colours);

}  // namespace korvel
