// How many colours the terminal shows, and a colour in the SGR form for
// that many: 24-bit as it is, the xterm 256-colour cube and greys, the 16
// standard colours, those with only the 8 dark ones as backgrounds (the
// Linux console), or none at all (no colour codes).
#pragma once

#include <cstdint>
#include <string>

namespace korvel {

enum class ColourDepth { TrueColour, Palette256, Ansi16, Ansi16DarkBackgrounds, None };

// The colour (0xRRGGBB) of index 16 to 255 of the 256-colour palette: the
// 6 x 6 x 6 cube from 16, the grey ramp 8 + 10 k from 232 (an index outside
// is taken as the nearest of the two ends).
uint32_t xterm256Colour(int index);
// The nearest of the 240 fixed colours of the 256-colour palette (16-255;
// the first 16 are left out, since terminals' themes change them).
int xterm256Index(uint32_t rgb);
// The nearest of the PC's 16 text colours, as the PC numbers them.
int pcTextColourIndex(uint32_t rgb);

// A colour key that is equal for two colours exactly when the terminal is
// sent the same code for them.
int64_t colourCode(uint32_t rgb, ColourDepth depth);
// Appends "\x1b[38;...m" (foreground) or "\x1b[48;...m" (background);
// nothing for ColourDepth::None.
void appendSgrColour(std::string& out, bool background, uint32_t rgb, ColourDepth depth);

// Appends the decimal digits of n.
void appendNumber(std::string& out, unsigned n);

}  // namespace korvel
