// The terminal's pictures read back: sixel and kitty output decoded to
// pixels and compared with the headless snapshot, a palette step re-sending
// only the cells that hold the changed register, kitty's chunks each a
// whole command, and the choice of drawing and colours from the
// environment and the terminal's answers.
#include "terminal_graphics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/rgb_frame.h"
#include "platform/terminal/chafa_picture.h"
#include "platform/terminal/colour_depth.h"
#include "platform/terminal/kitty_picture.h"
#include "platform/terminal/sixel_picture.h"
#include "platform/terminal/terminal_choice.h"
#include "platform/terminal/terminfo_colours.h"
#include "support/headless_run.h"
#include "support/stand_in.h"

namespace korvel {
namespace {

// vram holds one register index per pixel, 320 to a row; pal holds three bytes per register, each
// 0 to 63, so register 2 occupies bytes 6 to 8.
struct Card {
  std::vector<uint8_t> vram;
  std::vector<uint8_t> pal;
};

Card testCard() {
  const auto run = test::runStandInHeadless("wait:30 snap:card Esc");
  const Snapshot* snap = run.snapshot("card");
  if (!snap || !snap->graphics()) return {};
  return {snap->vram, snap->pal};
}

// Scales the palette's 0 to 63 to sixel's 0 to 100 with rounding, packed as SixelScreen packs it:
// 63 becomes 100, and 40 becomes 63.49 and so 63. Truncating instead would be off by one for many
// levels.
int64_t percentColour(const std::vector<uint8_t>& pal, uint8_t index) {
  auto p = [&](int c) { return static_cast<int64_t>(std::lround(pal[index * 3 + c] * 100.0 / 63.0)); };
  return (p(0) << 16) | (p(1) << 8) | p(2);
}

// The screen pixel a terminal pixel of the picture shows (nearest).
uint8_t sourceOf(const Card& card, const PictureLayout& l, int x, int y) {
  // Integer division picks the source pixel: in a picture 640 pixels wide, x = 5 gives 5 * 320 /
  // 640 = 2. The tests need the encoder to scale by this same rule, or edges between colours count
  // as wrong.
  return card.vram[static_cast<size_t>((y * 200 / l.pixelHeight) * 320 + x * 320 / l.pixelWidth)];
}

// The picture on the decoded screen, against the card; the count of wrong pixels.
int wrongPixels(const test::SixelScreen& screen, const Card& card, const PictureLayout& l) {
  // Origins are cells counted from 1, as in cursor positioning: column 3 with cells 9 pixels wide
  // starts at pixel 18.
  const int x0 = (l.originColumn - 1) * l.cellWidth;
  const int y0 = (l.originRow - 1) * l.cellHeight;
  int wrong = 0;
  for (int y = 0; y < l.pixelHeight; ++y)
    for (int x = 0; x < l.pixelWidth; ++x)
      if (screen.at(x0 + x, y0 + y) != percentColour(card.pal, sourceOf(card, l, x, y))) ++wrong;
  return wrong;
}

// One encoder and one decoded screen live through the whole test, so each step is judged on top of
// what the earlier ones drew. The order matters: full picture, no change, palette change, then a
// change of video memory.
TEST(SixelPicture, DecodesToTheSnapshotAndResendsOnlyTheCellsOfAChangedRegister) {
  Card card = testCard();
  ASSERT_EQ(card.vram.size(), 64000u);
  // A terminal of 100 x 40 cells of 9 x 18 pixels; the picture keeps off the last row.
  const TerminalChoice choice = chooseTerminalDrawing(
      {"xterm", "", false, false, false}, {100, 40, 9, 18, "62;4;22", false, ""}, Graphics::Auto, "");
  // The environment says nothing about graphics here; the 4 among the answered device attributes
  // is what announces sixel.
  ASSERT_EQ(choice.drawing, Drawing::Sixel);
  const PictureLayout& l = choice.layout;
  // With one row fewer than the terminal has, any pixel in row 40 falls outside the buffer and
  // sets malformed().
  test::SixelScreen screen(100, 39, 9, 18);  // what a picture reaching row 40 would overflow
  SixelPicture sixel(l);
  std::string out;
  ASSERT_TRUE(sixel.encode(card.vram.data(), card.pal.data(), out));
  screen.feed(out);
  EXPECT_FALSE(screen.malformed());
  EXPECT_EQ(wrongPixels(screen, card, l), 0);

  // Konsole's cells (99 x 36 of 10 x 21): the picture, rounded up to whole
  // six-pixel bands as konsole sizes it, still ends above the last row.
  const PictureLayout k =
      chooseTerminalDrawing({"xterm", "", false, false, false},
                            {99, 36, 10, 21, "62;1;4", false, "Konsole 22.12.3"}, Graphics::Sixel, "")
          .layout;
  // Adding 5 before dividing by 6 rounds up to whole bands: 700 pixels become 702. From origin row
  // 2 that would end at 21 + 702 = 723, within the 735 pixels of the first 35 rows.
  EXPECT_LE((k.originRow - 1) * 21 + (k.pixelHeight + 5) / 6 * 6, 35 * 21);

  out.clear();
  // The encoder remembers what it last sent, so the same input returns false and must append
  // nothing. The next step relies on this, as it encodes into out without clearing it.
  EXPECT_FALSE(sixel.encode(card.vram.data(), card.pal.data(), out)) << "nothing changed";
  EXPECT_TRUE(out.empty());

  // One step of a pulse: register 2 alone changes.
  card.pal[2 * 3] = 63;
  card.pal[2 * 3 + 1] = 0;
  card.pal[2 * 3 + 2] = 40;
  // Forgets which pixels were set but keeps their colours, so the checks below see the writes of
  // this step alone while wrongPixels still covers the whole picture.
  screen.clearWritten();
  ASSERT_TRUE(sixel.encode(card.vram.data(), card.pal.data(), out));
  screen.feed(out);
  EXPECT_EQ(wrongPixels(screen, card, l), 0);
  // Only the pixels of register 2 are set again; the rest of their cells
  // stays as the terminal shows it.
  int wrongWrites = 0;
  int rewritten = 0;
  const int x0 = (l.originColumn - 1) * l.cellWidth;
  const int y0 = (l.originRow - 1) * l.cellHeight;
  for (int y = 0; y < l.pixelHeight; ++y) {
    for (int x = 0; x < l.pixelWidth; ++x) {
      const bool written = screen.written(x0 + x, y0 + y);
      rewritten += written;
      // Counts errors both ways: a pixel set although it doesn't show register 2, and a pixel of
      // register 2 that was left out.
      wrongWrites += written != (sourceOf(card, l, x, y) == 2);
    }
  }
  // Without this the check below would also pass when nothing was sent and the card had no pixel
  // of register 2.
  EXPECT_GT(rewritten, 0);
  EXPECT_EQ(wrongWrites, 0);

  // A small change of video memory: only its cells.
  for (int y = 150; y < 154; ++y)
    for (int x = 10; x < 14; ++x) card.vram[static_cast<size_t>(y * 320 + x)] = 200;
  screen.clearWritten();
  out.clear();
  ASSERT_TRUE(sixel.encode(card.vram.data(), card.pal.data(), out));
  // images() counts from the screen's creation, so the number for this step is a difference.
  const int imagesBefore = screen.images();
  screen.feed(out);
  EXPECT_EQ(wrongPixels(screen, card, l), 0);
  // Four source rows are at most about 14 terminal pixels here (4 * 702 / 200), less than one
  // 18-pixel cell, so the change can touch no more than two rows of cells.
  EXPECT_LE(screen.images() - imagesBefore, 2);
  EXPECT_LT(out.size(), 2000u);
}

// Konsole paints whatever an image leaves unset, up to the end of its last
// six-pixel band, in colour 0: there every image is set whole, in whole
// bands, within the picture, and the picture stays right through a pulse
// and a small change.
TEST(SixelPicture, ForKonsoleEveryImageIsOpaqueWholeBandsWithinThePicture) {
  Card card = testCard();
  ASSERT_EQ(card.vram.size(), 64000u);
  const TerminalChoice choice =
      chooseTerminalDrawing({"xterm", "", false, false, false},
                            {99, 36, 10, 21, "62;1;4", false, "Konsole 22.12.3"}, Graphics::Sixel, "");
  ASSERT_TRUE(choice.sixelOpaque);
  const PictureLayout& l = choice.layout;
  EXPECT_EQ(l.pixelHeight % 6, 0);
  test::SixelScreen screen(99, 35, 10, 21);
  SixelPicture sixel(l, true);
  // Reads the raw text as well as the decoded pixels, because SixelScreen skips the raster
  // attributes where an image states its size. A failed ASSERT in here leaves only the lambda, and
  // the test goes on after the call.
  auto check = [&](const std::string& out) {
    // Each image: "ESC [ row ; col H" then "ESC P ... q \"1;1;W;H".
    int images = 0;
    // The middle 1 of "0;1;0" tells a sixel terminal to leave unset pixels as they are. The search
    // covers the start of the raster attributes too, so the text after a match begins with the
    // width.
    const std::string start = "\x1bP0;1;0q\"1;1;";
    for (size_t at = 0; (at = out.find(start, at)) != std::string::npos; ++at) {
      // Searching backwards from the image finds the nearest control sequence before it, the
      // cursor move that places it; atoi then reads the row up to the semicolon.
      const size_t csi = out.rfind("\x1b[", at);
      ASSERT_NE(csi, std::string::npos);
      const int row = std::atoi(out.c_str() + csi + 2);
      const char* raster = out.c_str() + at + start.size();
      const int width = std::atoi(raster);
      const int height = std::atoi(std::strchr(raster, ';') + 1);
      EXPECT_GT(width, 0);
      EXPECT_EQ(height % 6, 0) << "an image of " << height << " rows";
      // The row is taken relative to the picture's first row: an image one row below the origin
      // starts 21 pixels down, and its height must fit in what remains.
      EXPECT_LE((row - l.originRow) * l.cellHeight + height, l.pixelHeight) << "past the picture";
      ++images;
    }
    EXPECT_GT(images, 0);
    // The screen is fed after the text has been checked and is shared by all calls, so calls must
    // follow the order in which the encoder produced its output.
    screen.clearWritten();
    screen.feed(out);
    EXPECT_FALSE(screen.malformed());
    EXPECT_EQ(wrongPixels(screen, card, l), 0);
  };
  std::string out;
  ASSERT_TRUE(sixel.encode(card.vram.data(), card.pal.data(), out));
  check(out);
  card.pal[2 * 3] = 63;
  card.pal[2 * 3 + 1] = 0;
  card.pal[2 * 3 + 2] = 40;
  out.clear();
  ASSERT_TRUE(sixel.encode(card.vram.data(), card.pal.data(), out));
  check(out);
  // Opaque: the cells of the changed register are set whole.
  int written = 0;
  for (int y = 0; y < l.pixelHeight; ++y)
    for (int x = 0; x < l.pixelWidth; ++x) written += screen.written(x, y);
  EXPECT_GT(written, 10 * 263);
  // The block lies in the last ten source rows, so the image sent for it comes close to the
  // picture's bottom edge, where rounding up to whole bands could run past the end.
  for (int y = 190; y < 200; ++y)
    for (int x = 300; x < 306; ++x) card.vram[static_cast<size_t>(y * 320 + x)] = 200;
  out.clear();
  ASSERT_TRUE(sixel.encode(card.vram.data(), card.pal.data(), out));
  check(out);
}

// Two decoders are used: one sees all the unwrapped output and must end with the right image, the
// other sees only the second update, so that its commands can be counted by themselves.
TEST(KittyPicture, OneImageInWholeChunksReplacedUnderItsIdAndPlacement) {
  Card card = testCard();
  ASSERT_EQ(card.vram.size(), 64000u);
  const TerminalChoice choice =
      chooseTerminalDrawing({"xterm-kitty", "truecolor", false, false, false},
                            {120, 40, 10, 20, "62;22", true, "kitty(0.26.5)"}, Graphics::Auto, "");
  ASSERT_EQ(choice.drawing, Drawing::Kitty);
  // Origin plus rows minus 1 is the last row the picture covers, which must be at most 39 in a
  // terminal of 40.
  EXPECT_LE(choice.layout.originRow + choice.layout.rows - 1, 39) << "the last row is kept free";
  KittyPicture kitty(choice.layout, false);
  std::string out;
  ASSERT_TRUE(kitty.encode(card.vram.data(), card.pal.data(), out));
  test::KittyScreen screen;
  screen.feed(out);
  EXPECT_EQ(screen.problem(), "") << out.substr(0, 120);
  const auto colours = registerColours(card.pal.data());
  // Captures by reference, so the later calls compare with the changed video memory. The colours
  // are computed just once, which holds because this test never changes the palette.
  auto wrong = [&] {
    int n = 0;
    for (int i = 0; i < 64000; ++i)
      n += screen.image()[static_cast<size_t>(i)] != colours[card.vram[static_cast<size_t>(i)]];
    return n;
  };
  EXPECT_EQ(wrong(), 0);
  // The "c" and "r" keys give the size in cells over which the terminal stretches the 320 x 200
  // image, so they must agree with the layout.
  EXPECT_EQ(screen.placementColumns, choice.layout.columns);
  EXPECT_EQ(screen.placementRows, choice.layout.rows);
  for (const auto& c : screen.commands()) {
    // Kitty's protocol allows at most 4096 bytes of base64 in a chunk. The payload is joined by
    // now, so the decoder's record of the largest chunk is what shows it.
    EXPECT_LE(c.largestChunk, 4096u);
    EXPECT_EQ(test::kittyKey(c.keys, "i"), 1) << c.keys;
  }
  EXPECT_EQ(out.find("a=d"), std::string::npos) << "no image is deleted";
  EXPECT_LT(out.size(), 2900000u / 4) << "compressed";

  // A small change, in kitty itself too: the same image and placement
  // replaced whole, never edited in place (kitty 0.26 blows an edited
  // rectangle up over the placement).
  for (int y = 50; y < 60; ++y)
    for (int x = 100; x < 120; ++x) card.vram[static_cast<size_t>(y * 320 + x)] = 7;
  out.clear();
  ASSERT_TRUE(kitty.encode(card.vram.data(), card.pal.data(), out));
  test::KittyScreen again;
  again.feed(out);
  EXPECT_EQ(again.problem(), "");
  // Chunks count as one command, so this holds however many pieces the image was split into.
  ASSERT_EQ(again.commands().size(), 1u);
  EXPECT_EQ(test::kittyKey(again.commands()[0].keys, "a"), 'T');
  EXPECT_EQ(test::kittyKey(again.commands()[0].keys, "p"), 1);
  // The same bytes go to the first decoder too, whose image still holds the earlier picture; it
  // must now match in full.
  screen.feed(out);
  EXPECT_EQ(wrong(), 0);
  out.clear();
  EXPECT_FALSE(kitty.encode(card.vram.data(), card.pal.data(), out)) << "nothing changed";

  // Through tmux every command is wrapped whole.
  KittyPicture wrapped(choice.layout, true);
  out.clear();
  wrapped.encode(card.vram.data(), card.pal.data(), out);
  // Inside tmux's passthrough each ESC is doubled, so the start of a wrapped command has another
  // ESC right before it. One at the very beginning of the output, or after any other byte, is
  // bare.
  size_t bare = 0;
  for (size_t at = out.find("\x1b_G"); at != std::string::npos; at = out.find("\x1b_G", at + 1))
    if (at == 0 || out[at - 1] != '\x1b') ++bare;
  EXPECT_EQ(bare, 0u);
  EXPECT_NE(out.find("\x1bPtmux;\x1b\x1b_G"), std::string::npos);
}

// Mlterm (secondary attributes 24) keeps a sixel picture by cells: each
// image takes over every cell it touches. There every image is opaque and
// whole cells: it starts at a cell's top, ends at a cell's bottom (or the
// picture's), and sets every pixel of its rectangle.
TEST(SixelPicture, ForMltermEveryImageIsOpaqueWholeCells) {
  Card card = testCard();
  // The list leaves out the secondary attributes, which are then set by name. They are what tells
  // this terminal apart, since its other answers only say that it has sixel.
  TerminalAnswers answers{100, 32, 10, 19, "63;1;2;3;4;6;7;15;18;22;29", false, ""};
  answers.secondaryAttributes = "24;279;0";
  const TerminalChoice choice =
      chooseTerminalDrawing({"xterm", "", false, false, false}, answers, Graphics::Auto, "");
  ASSERT_EQ(choice.drawing, Drawing::Sixel);
  ASSERT_TRUE(choice.sixelCells);
  ASSERT_TRUE(choice.sixelOpaque);
  const PictureLayout& l = choice.layout;
  SixelPicture sixel(l, true, false);
  test::SixelScreen screen(100, 31, 10, 19);
  std::string out;
  ASSERT_TRUE(sixel.encode(card.vram.data(), card.pal.data(), out));
  screen.feed(out);
  // A block of 10 x 10 source pixels needn't line up with cells in the terminal, so the encoder
  // has to widen the area it sends to cell borders.
  for (int y = 120; y < 130; ++y)
    for (int x = 40; x < 50; ++x) card.vram[static_cast<size_t>(y * 320 + x)] = 200;
  out.clear();
  ASSERT_TRUE(sixel.encode(card.vram.data(), card.pal.data(), out));
  // Must come between the two feeds: the first drawing set the pixels of the picture, and with
  // those marks left the check of unset pixels below could not fail.
  screen.clearWritten();
  screen.feed(out);
  EXPECT_FALSE(screen.malformed());
  EXPECT_EQ(wrongPixels(screen, card, l), 0);
  const std::string start = "\x1bP0;1;0q\"1;1;";
  int images = 0;
  for (size_t at = 0; (at = out.find(start, at)) != std::string::npos; ++at) {
    const size_t csi = out.rfind("\x1b[", at);
    const int row = std::atoi(out.c_str() + csi + 2);
    // The column follows the first semicolon after the cursor move's start, and the image's own
    // parameters come later in the text.
    const int column = std::atoi(std::strchr(out.c_str() + csi, ';') + 1);
    const char* raster = out.c_str() + at + start.size();
    const int width = std::atoi(raster);
    const int height = std::atoi(std::strchr(raster, ';') + 1);
    // Rows count from 1: row 3 with 19-pixel cells starts at pixel 38.
    const int top = (row - 1) * l.cellHeight;  // in the terminal's pixels
    const int left = (column - 1) * l.cellWidth;
    // With 19-pixel cells a height of 38 passes anywhere, while 40 passes only if the image ends
    // exactly at the picture's bottom.
    EXPECT_TRUE(height % l.cellHeight == 0 || (row - l.originRow) * l.cellHeight + height == l.pixelHeight)
        << "an image of " << height << " rows";
    for (int y = top; y < top + height; ++y)
      for (int x = left; x < left + width; ++x)
        ASSERT_TRUE(screen.written(x, y)) << x << "," << y << " unset";
    ++images;
  }
  EXPECT_GT(images, 0);
}

// One row of the table: what the terminal says about itself, the graphics and colours asked for as
// text, and the choice expected. note tells whether a message about the size must come with it.
struct ChoiceCase {
  const char* name;
  TerminalEnvironment env;
  TerminalAnswers answers;
  const char* graphics;
  const char* colours;
  Drawing drawing;
  ColourDepth depth;
  bool note;
};

// GoogleTest finds this overload by the argument's type and prints the case's name in a failure
// instead of the bytes of the struct.
void PrintTo(const ChoiceCase& c, std::ostream* os) {
  *os << c.name;
}

class TerminalChoiceTable : public testing::TestWithParam<ChoiceCase> {};

// Runs the chooser on one case with the graphics setting parsed from text, so a word that
// parseGraphics reads wrongly fails here as well.
TEST_P(TerminalChoiceTable, DrawsAndColoursAsTheTerminalAllows) {
  const ChoiceCase& c = GetParam();
  const TerminalChoice choice = chooseTerminalDrawing(c.env, c.answers, parseGraphics(c.graphics), c.colours);
  EXPECT_EQ(choice.drawing, c.drawing);
  EXPECT_EQ(choice.depth, c.depth);
  EXPECT_EQ(!choice.sizeNote.empty(), c.note) << choice.sizeNote;
  if (c.note) {
    // The size to name is that of half blocks: one column per source pixel, and two source rows in
    // each character row, so 200 / 2 = 100 rows.
    EXPECT_NE(choice.sizeNote.find("320x100"), std::string::npos) << choice.sizeNote;
    EXPECT_LT(choice.pictureRows, c.answers.rows) << "the note's row stays free";
  }
}

// The environments above kVt100 leave out the last member, the number of colours, and so keep its
// default.
const TerminalEnvironment kXterm{"xterm", "", false, false, false};
const TerminalEnvironment kXterm256{"xterm-256color", "", false, false, false};
const TerminalEnvironment kTruecolour{"xterm-256color", "truecolor", false, false, false};
const TerminalEnvironment kTmux{"tmux-256color", "", false, true, true};
// As TerminalEnvironment::fromProcess finds them in Debian's terminfo.
const TerminalEnvironment kVt100{"vt100", "", false, false, false, 0};
// The 8 is the number of colours and agrees with what terminfoColours("linux") is expected to
// return further down.
const TerminalEnvironment kLinux{"linux", "", false, false, false, 8};

// Several cases differ in one input to pin down a rule. At 80 x 24 "auto" falls back to words
// without a note, while "symbols" and "halfblocks" both give symbols with one. A colour setting
// wins over what the environment suggests, even for a vt100. Cell sizes of 0 appear where the
// terminal gives no pixel size.
INSTANTIATE_TEST_SUITE_P(Terminals, TerminalChoiceTable,
                         testing::Values(ChoiceCase{"SixelAnswered",
                                                    kXterm,
                                                    {100, 40, 9, 18, "62;4;22", false, ""},
                                                    "auto",
                                                    "",
                                                    Drawing::Sixel,
                                                    ColourDepth::Ansi16,
                                                    false},
                                         ChoiceCase{"KittyAnswered",
                                                    kTruecolour,
                                                    {100, 40, 9, 18, "62;4", true, ""},
                                                    "auto",
                                                    "",
                                                    Drawing::Kitty,
                                                    ColourDepth::TrueColour,
                                                    false},
                                         ChoiceCase{"BigEnoughForHalfBlocks",
                                                    kTruecolour,
                                                    {330, 110, 0, 0, "62", false, ""},
                                                    "auto",
                                                    "",
                                                    Drawing::HalfBlocks,
                                                    ColourDepth::TrueColour,
                                                    false},
                                         ChoiceCase{"SmallGetsWordsInSixteenColours",
                                                    kXterm256,
                                                    {80, 24, 0, 0, "62", false, ""},
                                                    "auto",
                                                    "",
                                                    Drawing::Words,
                                                    ColourDepth::Ansi16,
                                                    false},
                                         ChoiceCase{"WordsWithTheColoursAsked",
                                                    kTruecolour,
                                                    {200, 60, 0, 0, "62;4", false, ""},
                                                    "words",
                                                    "truecolor",
                                                    Drawing::Words,
                                                    ColourDepth::TrueColour,
                                                    false},
                                         ChoiceCase{"SymbolsAskedInASmallOne",
                                                    kXterm256,
                                                    {80, 24, 0, 0, "62", false, ""},
                                                    "symbols",
                                                    "",
                                                    Drawing::Symbols,
                                                    ColourDepth::Palette256,
                                                    true},
                                         ChoiceCase{"HalfBlocksAskedInASmallOne",
                                                    kXterm256,
                                                    {80, 24, 0, 0, "62;4", false, ""},
                                                    "halfblocks",
                                                    "",
                                                    Drawing::Symbols,
                                                    ColourDepth::Palette256,
                                                    true},
                                         ChoiceCase{"SymbolsAskedOverSixel",
                                                    kXterm,
                                                    {330, 110, 0, 0, "62;4", false, ""},
                                                    "symbols",
                                                    "16",
                                                    Drawing::Symbols,
                                                    ColourDepth::Ansi16,
                                                    false},
                                         ChoiceCase{"ColoursAsked",
                                                    kTruecolour,
                                                    {330, 110, 0, 0, "62", false, ""},
                                                    "auto",
                                                    "256",
                                                    Drawing::HalfBlocks,
                                                    ColourDepth::Palette256,
                                                    false},
                                         ChoiceCase{"KittyByName",
                                                    {"xterm-kitty", "", false, false, false},
                                                    {330, 110, 0, 0, "62", false, ""},
                                                    "auto",
                                                    "",
                                                    Drawing::HalfBlocks,
                                                    ColourDepth::TrueColour,
                                                    false},
                                         ChoiceCase{"Vt100GetsNoColoursAndNoHalfBlocks",
                                                    kVt100,
                                                    {330, 110, 0, 0, "62", false, ""},
                                                    "auto",
                                                    "",
                                                    Drawing::Words,
                                                    ColourDepth::None,
                                                    false},
                                         ChoiceCase{"Vt100AskedForColoursGetsThem",
                                                    kVt100,
                                                    {80, 24, 0, 0, "62", false, ""},
                                                    "auto",
                                                    "16",
                                                    Drawing::Words,
                                                    ColourDepth::Ansi16,
                                                    false},
                                         ChoiceCase{"LinuxConsoleGetsDarkBackgrounds",
                                                    kLinux,
                                                    {80, 24, 0, 0, "6", false, ""},
                                                    "auto",
                                                    "",
                                                    Drawing::Words,
                                                    ColourDepth::Ansi16DarkBackgrounds,
                                                    false},
                                         ChoiceCase{"KittyAskedInTmux",
                                                    kTmux,
                                                    {330, 110, 0, 0, "62", false, "tmux 3.3a"},
                                                    "kitty",
                                                    "",
                                                    Drawing::Kitty,
                                                    ColourDepth::TrueColour,
                                                    false}),
                         [](const testing::TestParamInfo<ChoiceCase>& info) {
                           // GoogleTest uses this as the test's suffix, so each name must be
                           // unique and made of letters, digits or underscores.
                           return std::string(info.param.name);
                         });

// refuseTerminal returns the reason as text, and an empty string means the terminal is accepted.
// An empty TERM is refused just like "dumb".
TEST(TerminalChoice, DumbTerminalsAreRefusedAndTmuxGetsPassthrough) {
  EXPECT_NE(refuseTerminal({"dumb", "", false, false, false}).find("TERM=dumb"), std::string::npos);
  EXPECT_FALSE(refuseTerminal({"", "", false, false, false}).empty());
  EXPECT_TRUE(refuseTerminal(kXterm).empty());
  const TerminalChoice inTmux =
      chooseTerminalDrawing(kTmux, {330, 110, 0, 0, "62", false, ""}, Graphics::Kitty, "");
  EXPECT_TRUE(inTmux.passthrough);
}

// xterm's 256 colours: the cube of the levels 0, 95, 135, 175, 215, 255
// from 16, then the 24 greys 8, 18, ..., 238 from 232.
TEST(ColourDepth, ThePaletteOf256Colours) {
  // The cube index is 16 + 36r + 6g + b with levels 0 to 5: 59 is 16 + 36 + 6 + 1, so each part is
  // 95 (5F). Among the greys, 243 is 8 + 10 * 11 = 118 (76).
  const std::pair<int, uint32_t> colours[] = {
      {16, 0x000000},  {17, 0x00005F},  {59, 0x5F5F5F},  {196, 0xFF0000}, {231, 0xFFFFFF},
      {232, 0x080808}, {233, 0x121212}, {243, 0x767676}, {244, 0x808080}, {255, 0xEEEEEE},
  };
  for (const auto& [index, rgb] : colours) EXPECT_EQ(xterm256Colour(index), rgb) << index;
}

TEST(ColourDepth, QuantisesToTheFixedColours) {
  EXPECT_EQ(xterm256Index(0xFF0000), 196);
  EXPECT_EQ(xterm256Index(0x808080), 244);
  // Black is in the cube exactly, so it maps to 16 and not to the nearest grey, 232. The first 16
  // colours are no choice, as users often redefine them in their terminal.
  EXPECT_EQ(xterm256Index(0x000000), 16);
  // These are PC text numbers, where blue is 1 and red 4, the reverse of the SGR order. That is
  // why 0xAA0000 has to come out as 31 below and not as 34.
  EXPECT_EQ(pcTextColourIndex(0x0000AA), 1);
  EXPECT_EQ(pcTextColourIndex(0xFFFF55), 14);
  std::string out;
  // The flag is true for a background. The codes are appended in order, so one comparison checks
  // them all: 107 is bright white behind the text, and 0x102030 is spelled out as 16;32;48.
  appendSgrColour(out, true, 0xFFFFFF, ColourDepth::Ansi16);
  appendSgrColour(out, false, 0xAA0000, ColourDepth::Ansi16);
  appendSgrColour(out, false, 0xFF0000, ColourDepth::Palette256);
  appendSgrColour(out, true, 0x102030, ColourDepth::TrueColour);
  EXPECT_EQ(out, "\x1b[107m\x1b[31m\x1b[38;5;196m\x1b[48;2;16;32;48m");
}

// TERM decides what colour codes may go out: none where its description
// gives no colours, no bright backgrounds (SGR 100-107) on the Linux console.
TEST(ColourDepth, TermWithoutColoursGetsNoCodesAndTheConsoleNoBrightBackgrounds) {
  // These read the terminal descriptions installed on the machine, so the three known entries must
  // be present there. 0 means a description without colours, -1 that there is no description.
  EXPECT_EQ(terminfoColours("vt100"), 0);
  EXPECT_EQ(terminfoColours("linux"), 8);
  EXPECT_EQ(terminfoColours("xterm-256color"), 256);
  EXPECT_EQ(terminfoColours("no-such-terminal"), -1);
  std::string out;
  // The bar separates the results. Bright yellow is expected as 47 and not 43: by squared distance
  // light grey AAAAAA is nearer to FFFF55 (21675) than the PC's brown AA5500 (43350).
  for (uint32_t rgb : {0xFFFFFFu, 0x55FF55u, 0xFFFF55u, 0x5555FFu}) {
    appendSgrColour(out, true, rgb, ColourDepth::Ansi16DarkBackgrounds);
    out += '|';
  }
  EXPECT_EQ(out, "\x1b[47m|\x1b[42m|\x1b[47m|\x1b[44m|");
  out.clear();
  appendSgrColour(out, false, 0xFFFFFF, ColourDepth::Ansi16DarkBackgrounds);
  EXPECT_EQ(out, "\x1b[97m") << "bright foregrounds stay";
  out.clear();
  // With no colours nothing at all is appended, not even a reset, so the caller needs no special
  // case for such terminals.
  appendSgrColour(out, true, 0xFFFFFF, ColourDepth::None);
  appendSgrColour(out, false, 0xFF0000, ColourDepth::None);
  EXPECT_EQ(out, "");

  // Character art of the card in both: no code of a colour at all, and no
  // bright background.
  Card card = testCard();
  // The character art takes finished 0xRRGGBB pixels, so the card's register indexes are first
  // looked up in its palette.
  std::vector<uint32_t> rgb(64000);
  const auto colours = registerColours(card.pal.data());
  for (int i = 0; i < 64000; ++i) rgb[static_cast<size_t>(i)] = colours[card.vram[static_cast<size_t>(i)]];
  ChafaPicture plain(80, 23, 10, 20, ColourDepth::None);
  out.clear();
  plain.encode(rgb.data(), out);
  // The first character after the digits and semicolons is the sequence's final byte. Cursor
  // moves, which end in another letter, may appear, but 'm' would be a colour or style.
  for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1))
    EXPECT_NE(out[out.find_first_not_of("0123456789;", at + 2)], 'm') << "an SGR";
  // The cast is needed where char is signed: a byte of 0x80 or more would be negative there and
  // pass the comparison.
  for (char ch : out) EXPECT_LT(static_cast<uint8_t>(ch), 0x80) << "not ASCII";
  ChafaPicture console(80, 23, 10, 20, ColourDepth::Ansi16DarkBackgrounds);
  out.clear();
  console.encode(rgb.data(), out);
  int backgrounds = 0;
  for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
    const size_t end = out.find_first_not_of("0123456789;", at + 2);
    // Cursor moves also carry numbers, and a row or column of 40 must not be counted as a
    // background.
    if (out[end] != 'm') continue;
    const int code = std::stoi(out.substr(at + 2, end - at - 2));
    backgrounds += code >= 40 && code <= 47;
    EXPECT_FALSE(code >= 100 && code <= 107) << "a bright background";
  }
  // Shows that the console does get backgrounds; otherwise the absence of bright ones would prove
  // nothing.
  EXPECT_GT(backgrounds, 0);
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// Character art draws again only around what changed.
TEST(CharacterArt, SendsOnlyTheCellsAroundAChange) {
  Card card = testCard();
  ASSERT_EQ(card.vram.size(), 64000u);
  std::vector<uint32_t> rgb(64000);
  const auto colours = registerColours(card.pal.data());
  for (int i = 0; i < 64000; ++i) rgb[static_cast<size_t>(i)] = colours[card.vram[static_cast<size_t>(i)]];
  ChafaPicture art(80, 23, 10, 20, ColourDepth::Palette256);
  std::string out;
  art.encode(rgb.data(), out);
  EXPECT_EQ(out.find("38;2;"), std::string::npos) << "24-bit colour in a 256-colour terminal";
  EXPECT_NE(out.find("38;5;"), std::string::npos);
  out.clear();
  // The art keeps what it drew last, so the first call sends the whole picture and this one must
  // leave out empty. The block's output is then appended to an empty string and holds that change
  // alone.
  art.encode(rgb.data(), out);
  EXPECT_TRUE(out.empty()) << "nothing changed";
  // A block of 8 x 8 white pixels at (200, 120).
  for (int y = 120; y < 128; ++y)
    for (int x = 200; x < 208; ++x) rgb[static_cast<size_t>(y * 320 + x)] = 0xFFFFFF;
  art.encode(rgb.data(), out);
  ASSERT_FALSE(out.empty());
  // The picture is centred in 80 x 23 cells, counted from 1. If it were 64 columns by 20 rows, the
  // block would be expected at column 8 + 1 + 40 = 49 and row 1 + 1 + 12 = 14.
  const int columnAt = (80 - art.pictureColumns()) / 2 + 1 + 200 * art.pictureColumns() / 320;
  const int rowAt = (23 - art.pictureRows()) / 2 + 1 + 120 * art.pictureRows() / 200;
  for (size_t at = out.find("\x1b["); at != std::string::npos; at = out.find("\x1b[", at + 1)) {
    // Whichever of 'H' and 'm' comes first ends the sequence, so colour codes are passed over and
    // only cursor moves are measured.
    const size_t end = out.find_first_of("Hm", at);
    if (end == std::string::npos || out[end] != 'H') continue;
    const int row = std::stoi(out.substr(at + 2));
    const int column = std::stoi(out.substr(out.find(';', at) + 1));
    // The margin leaves room for cells next to the block that are drawn again with it, but a
    // redraw of the whole picture would start far outside it.
    EXPECT_LE(std::abs(row - rowAt), 2) << row;
    EXPECT_LE(std::abs(column - columnAt), 4) << column;
  }
}

}  // namespace
}  // namespace korvel
