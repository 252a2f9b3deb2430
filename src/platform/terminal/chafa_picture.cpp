/*
 * Turns 320 x 200 frames into cursor moves, colour codes and characters, with libchafa choosing
 * the symbol and two colours of each cell. The constructor fits the picture into the terminal and
 * prepares one configuration. Each encode() compares the frame with the last, draws the changed
 * rectangles on short-lived canvases and appends the cells that came out different. Cells count as
 * shown once appended, so the output has to reach the terminal, or invalidate() has to come before
 * the next frame.
 */
#include "platform/terminal/chafa_picture.h"

#include <chafa.h>

#include <algorithm>

#include "platform/cp437.h"
#include "platform/terminal/picture_damage.h"

namespace korvel {
namespace {

ChafaCanvasConfig* cfg(void* p) {
  return static_cast<ChafaCanvasConfig*>(p);
}

}  // namespace

ChafaPicture::ChafaPicture(int columns, int rows, int cellWidth, int cellHeight, ColourDepth depth)
    : depth_(depth), rgba_(static_cast<size_t>(320) * 200 * 4, 0xFF) {
  columns = std::max(1, columns);
  rows = std::max(1, rows);
  cellWidth = std::max(1, cellWidth);
  cellHeight = std::max(1, cellHeight);
  // The largest 4:3 area in the terminal, in cells.
  const double pxW = static_cast<double>(columns) * cellWidth;
  const double pxH = static_cast<double>(rows) * cellHeight;
  // The tighter direction sets the scale. 100 x 30 cells of 8 x 16 pixels are 800 x 480, so it is
  // min(2.5, 2) = 2 and the picture takes 80 x 30 cells, starting at column 11.
  const double scale = std::min(pxW / 320.0, pxH / 240.0);
  // At least one cell each way, since encode() divides by both.
  width_ = std::clamp(static_cast<int>(320.0 * scale / cellWidth), 1, columns);
  height_ = std::clamp(static_cast<int>(240.0 * scale / cellHeight), 1, rows);
  originColumn_ = 1 + (columns - width_) / 2;
  originRow_ = 1 + (rows - height_) / 2;

  // Small canvases, drawn in this thread: no workers to wake for each.
  chafa_set_n_threads(1);
  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, width_, height_);
  chafa_canvas_config_set_cell_geometry(config, cellWidth, cellHeight);
  ChafaCanvasMode mode = CHAFA_CANVAS_MODE_INDEXED_16;
  switch (depth) {
    case ColourDepth::TrueColour:
      mode = CHAFA_CANVAS_MODE_TRUECOLOR;
      break;
    case ColourDepth::Palette256:
      mode = CHAFA_CANVAS_MODE_INDEXED_240;
      break;
    case ColourDepth::Ansi16:
      break;
    case ColourDepth::Ansi16DarkBackgrounds:
      mode = CHAFA_CANVAS_MODE_INDEXED_16_8;
      break;
    case ColourDepth::None:
      mode = CHAFA_CANVAS_MODE_FGBG;
      break;
  }
  chafa_canvas_config_set_canvas_mode(config, mode);
  chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
  ChafaSymbolMap* symbols = chafa_symbol_map_new();
  // Without colours, the shapes of ASCII alone (such a terminal may show
  // nothing else).
  chafa_symbol_map_add_by_tags(
      symbols, depth == ColourDepth::None
                   ? static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_ASCII)
                   : static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
  chafa_canvas_config_set_symbol_map(config, symbols);
  chafa_symbol_map_unref(symbols);
  config_ = config;
  // Sizes shown_, so width_ and height_ must be final by now.
  invalidate();
}

ChafaPicture::~ChafaPicture() {
  if (config_) chafa_canvas_config_unref(cfg(config_));
}

// A default Cell has colours of -1, which colourCode() does not return, so it equals no drawn
// cell; the empty shownRgb_ makes encode() take the whole picture.
void ChafaPicture::invalidate() {
  shown_.assign(static_cast<size_t>(width_) * height_, Cell{});
  shownRgb_.clear();
}

void ChafaPicture::encode(const uint32_t* rgb, std::string& out) {
  // The screen pixels under cell column x are [x * 320 / width, (x + 1) * 320 / width).
  auto left = [&](int x) { return x * 320 / width_; };
  // At least one pixel, even with more columns than pixels: at 640 columns, column 0 would
  // otherwise run from 0 to 0.
  auto right = [&](int x) { return std::max(left(x) + 1, std::min(320, (x + 1) * 320 / width_)); };
  auto top = [&](int y) { return y * 200 / height_; };
  auto bottom = [&](int y) { return std::max(top(y) + 1, std::min(200, (y + 1) * 200 / height_)); };
  std::vector<GridRect> rects;
  if (shownRgb_.empty()) {
    rects.push_back({0, 0, width_, height_});
  } else {
    dirty_.assign(static_cast<size_t>(width_) * height_, 0);
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        bool changed = false;
        for (int sy = top(y); sy < bottom(y) && !changed; ++sy)
          for (int sx = left(x); sx < right(x) && !changed; ++sx)
            changed = rgb[sy * 320 + sx] != shownRgb_[static_cast<size_t>(sy * 320 + sx)];
        dirty_[static_cast<size_t>(y) * width_ + x] = changed;
      }
    }
    rects = gatherRects(dirty_, width_, height_, 2);
  }
  // Only after the comparison above, which needs the previous frame.
  shownRgb_.assign(rgb, rgb + 320 * 200);
  // The fourth byte keeps the 0xFF from the constructor, so each pixel stays opaque.
  for (int i = 0; i < 320 * 200; ++i) {
    rgba_[i * 4] = static_cast<uint8_t>(rgb[i] >> 16);
    rgba_[i * 4 + 1] = static_cast<uint8_t>(rgb[i] >> 8);
    rgba_[i * 4 + 2] = static_cast<uint8_t>(rgb[i]);
  }
  // -1 matches no cell, so the first one sent in a call brings its own position and colours.
  int64_t fgNow = -1;
  int64_t bgNow = -1;
  int cursorRow = -1;
  int cursorColumn = -1;
  for (const GridRect& r : rects) {
    // The rectangle's own pixels drawn into its own cells.
    const int sx0 = left(r.left);
    const int sy0 = top(r.top);
    const int sx1 = right(r.right - 1);
    const int sy1 = bottom(r.bottom - 1);
    // The canvas copies the configuration when it is made, so the next rectangle can set another
    // size in the same one.
    chafa_canvas_config_set_geometry(cfg(config_), r.right - r.left, r.bottom - r.top);
    ChafaCanvas* canvas = chafa_canvas_new(cfg(config_));
    // The row stride stays that of the full screen, so the rectangle is read in place.
    chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba_.data() + (sy0 * 320 + sx0) * 4,
                                 sx1 - sx0, sy1 - sy0, 320 * 4);
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        Cell cell;
        cell.ch = chafa_canvas_get_char_at(canvas, x - r.left, y - r.top);
        int fg = 0;
        int bg = 0;
        chafa_canvas_get_colors_at(canvas, x - r.left, y - r.top, &fg, &bg);
        // Cells are compared by colour code, so a shade that maps to the code already shown causes
        // no output.
        cell.fg = colourCode(static_cast<uint32_t>(fg) & 0xFFFFFF, depth_);
        cell.bg = colourCode(static_cast<uint32_t>(bg) & 0xFFFFFF, depth_);
        Cell& shown = shown_[static_cast<size_t>(y) * width_ + x];
        if (shown == cell) continue;
        shown = cell;
        // Writing a character moves the cursor one column on, so a run of changed cells needs one
        // position only.
        if (y != cursorRow || x != cursorColumn) {
          out += "\x1b[" + std::to_string(originRow_ + y) + ";" + std::to_string(originColumn_ + x) + "H";
        }
        if (cell.fg != fgNow) appendSgrColour(out, false, static_cast<uint32_t>(fg) & 0xFFFFFF, depth_);
        if (cell.bg != bgNow) appendSgrColour(out, true, static_cast<uint32_t>(bg) & 0xFFFFFF, depth_);
        fgNow = cell.fg;
        bgNow = cell.bg;
        cp437::appendUtf8(out, cell.ch);
        cursorRow = y;
        cursorColumn = x + 1;
      }
    }
    chafa_canvas_unref(canvas);
  }
}

}  // namespace korvel
