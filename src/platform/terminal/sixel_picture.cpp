/*
 * Fits a 4:3 picture into terminal cells and sends the changed parts of video memory as sixel
 * images. The constructor builds the maps between screen pixels, terminal pixels and cells once,
 * for its layout. encode() fills changed_ with a mask of screen pixels, widens it to whole cells
 * and gathers those into rectangles, and image() then reads the same mask to choose which pixels
 * to set. The frame is recorded as shown after its images are written, so the next comparison
 * starts from it.
 */
#include "platform/terminal/sixel_picture.h"

#include <algorithm>

#include "platform/terminal/colour_depth.h"

namespace korvel {

// For 80 x 25 cells of 8 x 16 pixels and a step of 6, the 640 x 400 area gives 533 x 399, then the
// step lowers the height to 396 and the width to 528. That covers 66 x 25 cells, partly filled
// ones counted, from column 8 of row 1.
PictureLayout fitPicture(int columns, int rows, int cellWidth, int cellHeight, int spareBottom,
                         int heightStep, int maxWidth, int maxHeight) {
  PictureLayout l;
  l.cellWidth = std::max(1, cellWidth);
  l.cellHeight = std::max(1, cellHeight);
  columns = std::max(1, columns);
  rows = std::max(1, rows);
  const long availW = static_cast<long>(columns) * l.cellWidth;
  const long availH = std::max(1L, static_cast<long>(rows) * l.cellHeight - std::max(0, spareBottom));
  long w = std::min(availW, availH * 4 / 3);
  if (maxWidth > 0) w = std::min<long>(w, maxWidth);
  if (maxHeight > 0) w = std::min<long>(w, maxHeight * 4L / 3);
  long h = w * 3 / 4;
  // Three steps of height are the least that cannot round down to 0. Rounding only shrinks the
  // picture, so the limits applied above still hold.
  if (heightStep > 1 && h >= 3L * heightStep) {
    // A multiple of the step and of 3, so the width stays 4:3 exactly.
    const long step = heightStep % 3 == 0 ? heightStep : 3L * heightStep;
    h = h / step * step;
    w = h * 4 / 3;
  }
  // A width of 1 gives a height of 0; both must be at least 1, as the constructor divides by them.
  if (w < 1 || h < 1) w = h = 1;
  l.pixelWidth = static_cast<int>(w);
  l.pixelHeight = static_cast<int>(h);
  l.columns = std::clamp(static_cast<int>((w + l.cellWidth - 1) / l.cellWidth), 1, columns);
  l.rows = std::clamp(static_cast<int>((h + l.cellHeight - 1) / l.cellHeight), 1, rows);
  l.originColumn = 1 + (columns - l.columns) / 2;
  l.originRow = 1 + (rows - l.rows) / 2;
  return l;
}

SixelPicture::SixelPicture(const PictureLayout& layout, bool opaque, bool wholeBands)
    : layout_(layout), opaque_(opaque), wholeBands_(wholeBands), slotOf_(256, -1) {
  const int w = layout_.pixelWidth;
  const int h = layout_.pixelHeight;
  sourceColumn_.resize(static_cast<size_t>(w));
  sourceRow_.resize(static_cast<size_t>(h));
  cellLeft_.assign(kScreenWidth, layout_.columns);
  cellRight_.assign(kScreenWidth, -1);
  cellTop_.assign(kScreenHeight, layout_.rows);
  cellBottom_.assign(kScreenHeight, -1);
  // One screen column can straddle two cells: at a width of 528 with cells 8 wide, terminal
  // columns 7 and 8 both show screen column 4, so its range is cells 0 to 1. When the picture is
  // narrower than the screen, some columns are never reached and keep the starting range, whose
  // left is past its right, so marking cells skips them.
  for (int x = 0; x < w; ++x) {
    const int sx = static_cast<int>(static_cast<long>(x) * kScreenWidth / w);
    sourceColumn_[static_cast<size_t>(x)] = sx;
    const int cell = x / layout_.cellWidth;
    cellLeft_[static_cast<size_t>(sx)] = std::min(cellLeft_[static_cast<size_t>(sx)], cell);
    cellRight_[static_cast<size_t>(sx)] = std::max(cellRight_[static_cast<size_t>(sx)], cell);
  }
  for (int y = 0; y < h; ++y) {
    const int sy = static_cast<int>(static_cast<long>(y) * kScreenHeight / h);
    sourceRow_[static_cast<size_t>(y)] = sy;
    const int cell = y / layout_.cellHeight;
    cellTop_[static_cast<size_t>(sy)] = std::min(cellTop_[static_cast<size_t>(sy)], cell);
    cellBottom_[static_cast<size_t>(sy)] = std::max(cellBottom_[static_cast<size_t>(sy)], cell);
  }
}

bool SixelPicture::encode(const uint8_t* video, const uint8_t* registers, std::string& out) {
  if (!shown_.compare(video, registers, changed_)) return false;
  // The cells showing a changed pixel.
  cells_.assign(static_cast<size_t>(layout_.columns) * layout_.rows, 0);
  for (int sy = 0; sy < kScreenHeight; ++sy) {
    const int top = cellTop_[static_cast<size_t>(sy)];
    const int bottom = cellBottom_[static_cast<size_t>(sy)];
    if (bottom < top) continue;  // a row no terminal pixel shows
    const uint8_t* row = changed_.data() + sy * kScreenWidth;
    for (int sx = 0; sx < kScreenWidth; ++sx) {
      if (!row[sx]) continue;
      for (int cy = top; cy <= bottom; ++cy)
        for (int cx = cellLeft_[static_cast<size_t>(sx)]; cx <= cellRight_[static_cast<size_t>(sx)]; ++cx)
          cells_[static_cast<size_t>(cy) * layout_.columns + cx] = 1;
    }
  }
  // In an opaque image bridged cells are sent with all their pixels, so only a gap of one cell is
  // worth joining.
  for (const GridRect& r : gatherRects(cells_, layout_.columns, layout_.rows, opaque_ ? 1 : kBridgeCells)) {
    const int x0 = r.left * layout_.cellWidth;
    int y0 = r.top * layout_.cellHeight;
    const int x1 = std::min(r.right * layout_.cellWidth, layout_.pixelWidth);
    int y1 = std::min(r.bottom * layout_.cellHeight, layout_.pixelHeight);
    int top = r.top;
    // With cells 16 high, cell row 1 alone is pixels 16 to 32, and is filled on to 34 for three
    // bands. In a picture 396 high, rows 23 and 24 start at 368 and leave 28 pixels to the bottom,
    // so the start moves up to row 21, at 336, for 60 pixels.
    if (opaque_ && wholeBands_) {
      // Konsole paints the rest of an image's last six-pixel band in
      // colour 0: every image is whole bands, filled on with the picture's
      // own pixels, or at the picture's bottom (the picture's height is
      // whole bands) started as many cells higher as that takes.
      y1 = std::min(y0 + (y1 - y0 + 5) / 6 * 6, layout_.pixelHeight);
      while (top > 0 && (y1 - top * layout_.cellHeight) % 6 != 0) --top;
      y0 = top * layout_.cellHeight;
    }
    if (x1 <= x0 || y1 <= y0) continue;
    out += "\x1b[";
    appendNumber(out, static_cast<unsigned>(layout_.originRow + top));
    out += ';';
    appendNumber(out, static_cast<unsigned>(layout_.originColumn + r.left));
    out += 'H';
    image(video, registers, x0, y0, x1, y1, out);
  }
  shown_.shown(video, registers);
  return true;
}

namespace {

void appendRun(std::string& out, int count, uint8_t sixel) {
  const char c = static_cast<char>(63 + sixel);
  // A repeat takes at least three bytes, so four is the shortest run it makes smaller.
  if (count >= 4) {
    out += '!';
    appendNumber(out, static_cast<unsigned>(count));
    out += c;
  } else {
    out.append(static_cast<size_t>(count), c);
  }
}

}  // namespace

void SixelPicture::image(const uint8_t* video, const uint8_t* registers, int x0, int y0, int x1, int y1,
                         std::string& out) {
  const int width = x1 - x0;
  // Pixel aspect 1:1 (raster attributes), unset pixels left as they are.
  out += "\x1bP0;1;0q\"1;1;";
  appendNumber(out, static_cast<unsigned>(width));
  out += ';';
  appendNumber(out, static_cast<unsigned>(y1 - y0));
  // Colour definitions are written once per image, where a colour is first used, and start afresh
  // with the next image.
  std::vector<bool> defined(256, false);
  std::vector<int> used;
  for (int band = y0; band < y1; band += 6) {
    used.clear();
    for (int k = 0; k < 6 && band + k < y1; ++k) {
      const int sourceRow = sourceRow_[static_cast<size_t>(band + k)];
      const uint8_t* src = video + sourceRow * kScreenWidth;
      const uint8_t* changed = changed_.data() + sourceRow * kScreenWidth;
      for (int x = x0; x < x1; ++x) {
        const int sx = sourceColumn_[static_cast<size_t>(x)];
        if (!opaque_ && !changed[sx]) continue;  // left as the terminal shows it
        const uint8_t colour = src[sx];
        int slot = slotOf_[colour];
        if (slot < 0) {
          slot = static_cast<int>(used.size());
          slotOf_[colour] = slot;
          used.push_back(colour);
          if (bits_.size() <= static_cast<size_t>(slot)) bits_.emplace_back();
          bits_[static_cast<size_t>(slot)].assign(static_cast<size_t>(width), 0);
        }
        // The band's top row is the lowest bit: a colour in rows 0 and 2 of a column gives 5,
        // which appendRun() sends as character 68, "D".
        bits_[static_cast<size_t>(slot)][static_cast<size_t>(x - x0)] |= static_cast<uint8_t>(1 << k);
      }
    }
    // The step to the next band is written even when this one set no pixels; otherwise the later
    // bands would land too high.
    if (band > y0) out += '-';
    for (size_t s = 0; s < used.size(); ++s) {
      const int colour = used[s];
      // Slots are numbered anew in each band, so every entry used must be back at -1 before the
      // next band looks its colours up.
      slotOf_[static_cast<size_t>(colour)] = -1;
      // Returns to the band's left edge, so that the next colour is laid over the same six rows.
      if (s > 0) out += '$';
      out += '#';
      appendNumber(out, static_cast<unsigned>(colour));
      if (!defined[static_cast<size_t>(colour)]) {
        defined[static_cast<size_t>(colour)] = true;
        const uint8_t* rgb = registers + colour * 3;
        out += ";2;";
        appendNumber(out, static_cast<unsigned>(percent(rgb[0])));
        out += ';';
        appendNumber(out, static_cast<unsigned>(percent(rgb[1])));
        out += ';';
        appendNumber(out, static_cast<unsigned>(percent(rgb[2])));
        // A definition does not select the register in every terminal.
        out += '#';
        appendNumber(out, static_cast<unsigned>(colour));
      }
      const std::vector<uint8_t>& bits = bits_[s];
      // Empty columns after the last set one need no bytes; those before it are sent as runs of
      // "?", since they move the position along.
      int end = width;
      while (end > 0 && bits[static_cast<size_t>(end - 1)] == 0) --end;
      for (int x = 0; x < end;) {
        int run = 1;
        while (x + run < end && bits[static_cast<size_t>(x + run)] == bits[static_cast<size_t>(x)]) ++run;
        appendRun(out, run, bits[static_cast<size_t>(x)]);
        x += run;
      }
    }
  }
  out += "\x1b\\";
}

}  // namespace korvel
