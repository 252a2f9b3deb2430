// The screen drawn by libchafa as character art, for a terminal without
// pixel graphics and too small for the half blocks. Only the rectangles of
// cells whose pixels changed are drawn again, and only the cells whose
// character or colours changed are sent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/terminal/colour_depth.h"

namespace korvel {

class ChafaPicture {
 public:
  // `columns` x `rows` cells of `cellWidth` x `cellHeight` pixels each; the
  // picture keeps the 4:3 shape of the screen and is centred in them.
  ChafaPicture(int columns, int rows, int cellWidth, int cellHeight, ColourDepth depth);
  ~ChafaPicture();
  ChafaPicture(const ChafaPicture&) = delete;
  ChafaPicture& operator=(const ChafaPicture&) = delete;

  void invalidate();
  // Appends what shows the frame (320 x 200 pixels, 0xRRGGBB).
  void encode(const uint32_t* rgb, std::string& out);

  int pictureColumns() const { return width_; }
  int pictureRows() const { return height_; }

 private:
  ColourDepth depth_;
  int width_ = 1;
  int height_ = 1;
  int originRow_ = 1;
  int originColumn_ = 1;
  void* config_ = nullptr;
  std::vector<uint8_t> rgba_;
  struct Cell {
    uint32_t ch = 0;
    int64_t fg = -1;
    int64_t bg = -1;
    bool operator==(const Cell&) const = default;
  };
  std::vector<Cell> shown_;
  std::vector<uint32_t> shownRgb_;  // empty: nothing known
  std::vector<uint8_t> dirty_;
};

}  // namespace korvel
