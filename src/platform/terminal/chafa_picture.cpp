#include "platform/terminal/chafa_picture.h"

#include <chafa.h>

#include <algorithm>

#include "platform/cp437.h"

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
  const double scale = std::min(pxW / 320.0, pxH / 240.0);
  width_ = std::clamp(static_cast<int>(320.0 * scale / cellWidth), 1, columns);
  height_ = std::clamp(static_cast<int>(240.0 * scale / cellHeight), 1, rows);
  originColumn_ = 1 + (columns - width_) / 2;
  originRow_ = 1 + (rows - height_) / 2;

  ChafaCanvasConfig* config = chafa_canvas_config_new();
  chafa_canvas_config_set_geometry(config, width_, height_);
  chafa_canvas_config_set_cell_geometry(config, cellWidth, cellHeight);
  chafa_canvas_config_set_canvas_mode(config, depth == ColourDepth::TrueColour ? CHAFA_CANVAS_MODE_TRUECOLOR
                                              : depth == ColourDepth::Palette256
                                                  ? CHAFA_CANVAS_MODE_INDEXED_240
                                                  : CHAFA_CANVAS_MODE_INDEXED_16);
  chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
  ChafaSymbolMap* symbols = chafa_symbol_map_new();
  chafa_symbol_map_add_by_tags(symbols,
                               static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE));
  chafa_canvas_config_set_symbol_map(config, symbols);
  chafa_symbol_map_unref(symbols);
  config_ = config;
  invalidate();
}

ChafaPicture::~ChafaPicture() {
  if (config_) chafa_canvas_config_unref(cfg(config_));
}

void ChafaPicture::invalidate() {
  shown_.assign(static_cast<size_t>(width_) * height_, Cell{});
}

void ChafaPicture::encode(const uint32_t* rgb, std::string& out) {
  for (int i = 0; i < 320 * 200; ++i) {
    rgba_[i * 4] = static_cast<uint8_t>(rgb[i] >> 16);
    rgba_[i * 4 + 1] = static_cast<uint8_t>(rgb[i] >> 8);
    rgba_[i * 4 + 2] = static_cast<uint8_t>(rgb[i]);
  }
  ChafaCanvas* canvas = chafa_canvas_new(cfg(config_));
  chafa_canvas_draw_all_pixels(canvas, CHAFA_PIXEL_RGBA8_UNASSOCIATED, rgba_.data(), 320, 200, 320 * 4);
  {
    int64_t fgNow = -1;
    int64_t bgNow = -1;
    int cursorRow = -1;
    int cursorColumn = -1;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        Cell cell;
        cell.ch = chafa_canvas_get_char_at(canvas, x, y);
        int fg = 0;
        int bg = 0;
        chafa_canvas_get_colors_at(canvas, x, y, &fg, &bg);
        cell.fg = colourCode(static_cast<uint32_t>(fg) & 0xFFFFFF, depth_);
        cell.bg = colourCode(static_cast<uint32_t>(bg) & 0xFFFFFF, depth_);
        Cell& shown = shown_[static_cast<size_t>(y) * width_ + x];
        if (shown == cell) continue;
        shown = cell;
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
  }
  chafa_canvas_unref(canvas);
}

}  // namespace korvel
