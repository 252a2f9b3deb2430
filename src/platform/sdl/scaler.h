// The window's picture: where it goes in the window, and the sharp-bilinear
// scale that puts a small picture (the 320 x 200 frame, the 640 x 400 text
// screen) into it.
//
// The rule, per axis, from n source pixels to d window pixels: the source is
// first enlarged by the largest whole factor k that fits (k = d / n, at
// least 1) with nearest pixels, then linearly to d. A window pixel i is
// centred at (i + 0.5) * n*k / d - 0.5 in the enlarged picture; it takes the
// two enlarged pixels either side of that point, weighted by how near each
// is. Inside a block of k pixels both are the same source pixel, so only the
// pixels at a block's edge mix two colours: every source column and row
// shows, each d/n pixels wide within one, and where d is a whole multiple of
// n the scale is exactly nearest-pixel. Both axes follow it alone, so the
// 4:3 shape stretches rows by 1.2 the same way.
//
// Pure functions of their inputs, without SDL, so the tests can hold them
// against a computation of their own.
#pragma once

#include <cstdint>
#include <vector>

namespace korvel {

struct PictureRect {
  int x = 0;
  int y = 0;
  int w = 0;
  int h = 0;
  bool operator==(const PictureRect&) const = default;
};

// The 320 x 200 picture's place in a window of width x height, centred.
// `square`: square pixels (16:10), otherwise the 4:3 of a VGA monitor.
// `scale` > 0: a fixed size, 320 x 200 x scale square or 200 x scale rows
// at 4:3 (which may overhang a small window); 0: the largest picture of
// the shape that fits.
PictureRect pictureRect(int width, int height, bool square, int scale);

// Weights are in 256ths.
inline constexpr int kWeightOne = 256;

// One axis of the scale: for window pixel i (from the picture's edge) the
// source pixels first[i] and second[i] and the weight of the second.
struct ScaleAxis {
  std::vector<uint16_t> first;
  std::vector<uint16_t> second;
  std::vector<uint16_t> weight;
};
ScaleAxis sharpBilinearAxis(int source, int destination);

// Rows [top, bottom) of the window.
struct RowBand {
  int top = 0;
  int bottom = 0;
  bool operator==(const RowBand&) const = default;
};

// How a row is scaled across: `portable` in C++ (with SSE2 where there is
// SSE2), `avx2` eight window pixels at a time where the processor has AVX2.
// Both give the same pixels to the bit.
enum class ScaleKernel { portable, avx2 };
bool scaleKernelAvailable(ScaleKernel kernel);
ScaleKernel bestScaleKernel();

// A source of width x height (0xRRGGBB, row after row) into `picture` in a
// window of windowWidth x windowHeight pixels (0xRRGGBB, `pitch` pixels a
// row); what falls outside the window is left out.
class SharpScaler {
 public:
  SharpScaler(int sourceWidth, int sourceHeight, PictureRect picture, int windowWidth, int windowHeight,
              ScaleKernel kernel = bestScaleKernel());

  // Writes the window rows that show a source row marked in `damaged`
  // (sourceHeight flags; null: all) and gives them as bands, top down.
  std::vector<RowBand> scale(const uint32_t* source, const bool* damaged, uint32_t* window, int pitch) const;
  // Paints black what lies around the picture.
  void clearBorders(uint32_t* window, int pitch) const;

  const PictureRect& picture() const { return picture_; }
  ScaleKernel kernel() const { return kernel_; }

  // Eight window columns from at most eight neighbouring source pixels,
  // loaded at once from `base` and picked by index. Groups whose columns
  // reach further (a picture smaller than its source) are mixed one
  // column at a time. The last group ends at the visible part's right
  // edge and may overlap the one before it.
  struct GroupOfEight {
    alignas(32) int32_t first[8];  // from base
    alignas(32) int32_t second[8];
    // Each column's weight in all four channels, in the order the halves
    // of a 256-bit register widen to 16 bits: columns 0, 1, 4, 5 then 2, 3, 6, 7.
    alignas(32) uint16_t weight[32];
    int32_t base;
    uint16_t column;
    bool fits;
  };

 private:
  void planPortable();
  void planGroupsOfEight();
  bool rowShows(int y, const bool* damaged) const;
  void acrossPortable(const uint32_t* src, uint32_t* out) const;
  void acrossOneByOne(const uint32_t* src, int from, int to, uint32_t* out) const;

  int sourceWidth_;
  int sourceHeight_;
  PictureRect picture_;
  int windowWidth_;
  int windowHeight_;
  // The visible part of the picture, in window pixels: columns [left_, right_), rows [top_, bottom_).
  int left_ = 0;
  int right_ = 0;
  int top_ = 0;
  int bottom_ = 0;
  ScaleAxis columns_;
  ScaleAxis rows_;
  // The visible columns as runs of one source pixel each, and the columns
  // that mix two, both from the visible part's left edge.
  struct Run {
    uint16_t source;
    uint16_t start;
    uint16_t length;
  };
  // Mixed columns four at a time; each one's weight and its complement in
  // all four channels of a pixel. The last group repeats its last column.
  struct MixedFour {
    uint16_t column[4];
    uint16_t first[4];
    uint16_t second[4];
    alignas(16) uint16_t weight[16];
    alignas(16) uint16_t rest[16];
  };
  std::vector<Run> runs_;
  std::vector<MixedFour> mixed_;
  ScaleKernel kernel_;
  std::vector<GroupOfEight> groups_;
  bool anyMixedColumn_ = false;
  bool looseGroups_ = false;  // some group's columns reach beyond its eight source pixels
};

// The 256 colour registers (6 bits a channel, 768 bytes) as 0xRRGGBB.
void paletteColours(const uint8_t* registers, uint32_t* colours);

// Source rows marked in `rows` (200 flags; null: all) of the 320 x 200 frame
// through the palette into `rgb` (320 x 200).
void frameRowsToRgb(const uint8_t* video, const uint32_t* palette, const bool* rows, uint32_t* rgb);

// The whole frame (video memory and 256 colours) into the window as the
// host shows it: black borders, the picture scaled by the rule above.
void scaleFrame(const uint8_t* video, const uint32_t* palette, PictureRect picture, uint32_t* window,
                int width, int height);

}  // namespace korvel
