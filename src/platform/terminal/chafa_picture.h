// The screen drawn by libchafa: as a sixel or kitty picture, or as
// character art fitted to a terminal too small for the half blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvel {

enum class ChafaKind { Sixel, Kitty, Symbols };

class ChafaPicture {
 public:
  // `columns` x `rows` cells of `cellWidth` x `cellHeight` pixels each; the
  // picture keeps the 4:3 shape of the screen and is centred in them.
  ChafaPicture(ChafaKind kind, int columns, int rows, int cellWidth, int cellHeight);
  ~ChafaPicture();
  ChafaPicture(const ChafaPicture&) = delete;
  ChafaPicture& operator=(const ChafaPicture&) = delete;

  void invalidate();
  // Appends what shows the frame (320 x 200 pixels, 0xRRGGBB). Pictures
  // are sent whole; character art only where cells changed.
  void encode(const uint32_t* rgb, std::string& out);

  int pictureColumns() const { return width_; }
  int pictureRows() const { return height_; }

 private:
  ChafaKind kind_;
  int width_ = 1;
  int height_ = 1;
  int originRow_ = 1;
  int originColumn_ = 1;
  void* config_ = nullptr;
  void* termInfo_ = nullptr;
  std::vector<uint8_t> rgba_;
  struct Cell {
    uint32_t ch = 0;
    int fg = -1;
    int bg = -1;
    bool operator==(const Cell&) const = default;
  };
  std::vector<Cell> shown_;
  bool pictureShown_ = false;
};

}  // namespace korvel
