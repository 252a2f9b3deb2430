#include "platform/sdl/scaler.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/platform.h"
#include "platform/rgb_frame.h"

namespace korvel {
namespace {

// a and b (0xRRGGBB) mixed, b weighing w/256: red with blue in one
// multiplication, green in another.
inline uint32_t mix(uint32_t a, uint32_t b, uint32_t w) {
  const uint32_t v = kWeightOne - w;
  const uint32_t rb = (((a & 0xFF00FFu) * v + (b & 0xFF00FFu) * w + 0x800080u) >> 8) & 0xFF00FFu;
  const uint32_t g = (((a & 0x00FF00u) * v + (b & 0x00FF00u) * w + 0x008000u) >> 8) & 0x00FF00u;
  return rb | g;
}

#if defined(__SSE2__)
// Four pixels of a mixed with four of b, each pair by its own weight: the
// sum a*(256-w) + b*w + 128 of each channel fits 16 bits, so the result is
// mix()'s to the bit.
inline __m128i mixFour(__m128i a, __m128i b, const uint16_t* weight, const uint16_t* rest) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i half = _mm_set1_epi16(128);
  auto halfMix = [&](__m128i a16, __m128i b16, const uint16_t* w, const uint16_t* v) {
    const __m128i sum = _mm_add_epi16(
        _mm_add_epi16(_mm_mullo_epi16(a16, _mm_load_si128(reinterpret_cast<const __m128i*>(v))),
                      _mm_mullo_epi16(b16, _mm_load_si128(reinterpret_cast<const __m128i*>(w)))),
        half);
    return _mm_srli_epi16(sum, 8);
  };
  const __m128i low = halfMix(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), weight, rest);
  const __m128i high = halfMix(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), weight + 8, rest + 8);
  return _mm_packus_epi16(low, high);
}
#endif

void fillRow(uint32_t* row, int count) {
  if (count > 0) std::memset(row, 0, static_cast<size_t>(count) * sizeof(uint32_t));
}

}  // namespace

PictureRect pictureRect(int width, int height, bool square, int scale) {
  int w = 0;
  int h = 0;
  if (scale > 0) {
    h = 200 * scale;
    w = square ? 320 * scale : (8 * h + 3) / 6;  // 4h/3, rounded
  } else if (square) {
    if (width * 10 >= height * 16) {
      h = height;
      w = (16 * h + 5) / 10;
    } else {
      w = width;
      h = (10 * w + 8) / 16;
    }
  } else if (width * 3 >= height * 4) {
    h = height;
    w = (8 * h + 3) / 6;
  } else {
    w = width;
    h = (6 * w + 4) / 8;
  }
  return PictureRect{(width - w) / 2, (height - h) / 2, std::max(w, 1), std::max(h, 1)};
}

ScaleAxis sharpBilinearAxis(int source, int destination) {
  ScaleAxis axis;
  const int n = std::max(source, 1);
  const int d = std::max(destination, 1);
  const int64_t k = std::max(d / n, 1);
  const int64_t m = n * k;  // the enlarged picture's pixels
  axis.first.resize(static_cast<size_t>(d));
  axis.second.resize(static_cast<size_t>(d));
  axis.weight.resize(static_cast<size_t>(d));
  for (int i = 0; i < d; ++i) {
    // The centre of window pixel i in enlarged pixels, in units of 1/(2d).
    const int64_t at = (2 * int64_t{i} + 1) * m - d;
    int64_t p = 0;
    int64_t w = 0;
    if (at > 0) {
      p = at / (2 * d);
      w = ((at % (2 * d)) * kWeightOne + d) / (2 * d);
      if (w >= kWeightOne) {
        ++p;
        w = 0;
      }
    }
    p = std::min(p, m - 1);
    const int64_t q = std::min(p + 1, m - 1);
    const auto a = static_cast<uint16_t>(p / k);
    const auto b = static_cast<uint16_t>(q / k);
    axis.first[static_cast<size_t>(i)] = a;
    axis.second[static_cast<size_t>(i)] = a == b ? a : b;
    axis.weight[static_cast<size_t>(i)] = a == b ? 0 : static_cast<uint16_t>(w);
  }
  return axis;
}

SharpScaler::SharpScaler(int sourceWidth, int sourceHeight, PictureRect picture, int windowWidth,
                         int windowHeight)
    : sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      picture_(picture),
      windowWidth_(std::max(windowWidth, 0)),
      windowHeight_(std::max(windowHeight, 0)),
      columns_(sharpBilinearAxis(sourceWidth, picture.w)),
      rows_(sharpBilinearAxis(sourceHeight, picture.h)) {
  left_ = std::clamp(picture.x, 0, windowWidth_);
  right_ = std::clamp(picture.x + picture.w, left_, windowWidth_);
  top_ = std::clamp(picture.y, 0, windowHeight_);
  bottom_ = std::clamp(picture.y + picture.h, top_, windowHeight_);
  int mixedCount = 0;
  for (int x = left_; x < right_; ++x) {
    const auto i = static_cast<size_t>(x - picture.x);
    const auto column = static_cast<uint16_t>(x - left_);
    if (const uint16_t weight = columns_.weight[i]; weight != 0) {
      if (mixed_.empty() || mixedCount % 4 == 0) mixed_.emplace_back();
      MixedFour& four = mixed_.back();
      const int k = mixedCount++ % 4;
      four.column[k] = column;
      four.first[k] = columns_.first[i];
      four.second[k] = columns_.second[i];
      for (int c = 0; c < 4; ++c) {
        four.weight[4 * k + c] = weight;
        four.rest[4 * k + c] = static_cast<uint16_t>(kWeightOne - weight);
      }
    } else if (!runs_.empty() && runs_.back().source == columns_.first[i] &&
               runs_.back().start + runs_.back().length == column) {
      ++runs_.back().length;
    } else {
      runs_.push_back({columns_.first[i], column, 1});
    }
  }
  if (mixedCount % 4 != 0) {
    MixedFour& four = mixed_.back();
    for (int k = mixedCount % 4; k < 4; ++k) {
      const int last = k - 1;
      four.column[k] = four.column[last];
      four.first[k] = four.first[last];
      four.second[k] = four.second[last];
      for (int c = 0; c < 4; ++c) {
        four.weight[4 * k + c] = four.weight[4 * last + c];
        four.rest[4 * k + c] = four.rest[4 * last + c];
      }
    }
  }
}

bool SharpScaler::rowShows(int y, const bool* damaged) const {
  if (!damaged) return true;
  const auto r = static_cast<size_t>(y - picture_.y);
  return damaged[rows_.first[r]] || (rows_.weight[r] != 0 && damaged[rows_.second[r]]);
}

std::vector<RowBand> SharpScaler::scale(const uint32_t* source, const bool* damaged, uint32_t* window,
                                        int pitch) const {
  std::vector<RowBand> bands;
  const int width = right_ - left_;
  if (width <= 0 || bottom_ <= top_) return bands;
  const size_t rowBytes = static_cast<size_t>(width) * sizeof(uint32_t);
  // One source row scaled across into `out`: the runs of one pixel (four
  // at a time where the row has room: a later run writes over what spills),
  // then the mixed columns.
  auto across = [&](int row, uint32_t* out) {
    const uint32_t* src = source + static_cast<ptrdiff_t>(row) * sourceWidth_;
    for (const Run& run : runs_) {
      const uint32_t v = src[run.source];
      uint32_t* o = out + run.start;
      if (run.length <= 4 && run.start + 4 <= width) {
        o[0] = v;
        o[1] = v;
        o[2] = v;
        o[3] = v;
      } else {
        for (int k = 0; k < run.length; ++k) o[k] = v;
      }
    }
    for (const MixedFour& m : mixed_) {
#if defined(__SSE2__)
      auto pixel = [&](const uint16_t* at, int k) { return static_cast<int>(src[at[k]]); };
      const __m128i a =
          _mm_setr_epi32(pixel(m.first, 0), pixel(m.first, 1), pixel(m.first, 2), pixel(m.first, 3));
      const __m128i b =
          _mm_setr_epi32(pixel(m.second, 0), pixel(m.second, 1), pixel(m.second, 2), pixel(m.second, 3));
      const __m128i mixed = mixFour(a, b, m.weight, m.rest);
      out[m.column[0]] = static_cast<uint32_t>(_mm_cvtsi128_si32(mixed));
      out[m.column[1]] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(mixed, 4)));
      out[m.column[2]] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(mixed, 8)));
      out[m.column[3]] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(mixed, 12)));
#else
      for (int k = 0; k < 4; ++k) out[m.column[k]] = mix(src[m.first[k]], src[m.second[k]], m.weight[4 * k]);
#endif
    }
  };
  // Window rows of one source row are copies of the first of them; rows
  // that mix two source rows are mixed from the two rows scaled across.
  std::vector<uint32_t> upperLine(static_cast<size_t>(width));
  std::vector<uint32_t> lowerLine(static_cast<size_t>(width));
  int upperRow = -1;
  int lowerRow = -1;
  const uint32_t* lastPlain = nullptr;  // the window row last written for source row lastPlainRow
  int lastPlainRow = -1;
  for (int y = top_; y < bottom_; ++y) {
    if (!rowShows(y, damaged)) continue;
    const auto r = static_cast<size_t>(y - picture_.y);
    const int a = rows_.first[r];
    const int b = rows_.second[r];
    const uint32_t w = rows_.weight[r];
    uint32_t* out = window + static_cast<ptrdiff_t>(y) * pitch + left_;
    if (w == 0) {
      if (lastPlainRow == a) {
        std::memcpy(out, lastPlain, rowBytes);
      } else if (upperRow == a) {
        std::memcpy(out, upperLine.data(), rowBytes);
      } else {
        across(a, out);
      }
      lastPlain = out;
      lastPlainRow = a;
    } else {
      if (upperRow != a) {
        if (lowerRow == a) {
          std::swap(upperLine, lowerLine);
          std::swap(upperRow, lowerRow);
        } else {
          across(a, upperLine.data());
          upperRow = a;
        }
      }
      if (lowerRow != b) {
        across(b, lowerLine.data());
        lowerRow = b;
      }
      const uint32_t* upper = upperLine.data();
      const uint32_t* lower = lowerLine.data();
      for (int x = 0; x < width; ++x) out[x] = mix(upper[x], lower[x], w);
    }
    if (!bands.empty() && bands.back().bottom == y) {
      bands.back().bottom = y + 1;
    } else {
      bands.push_back({y, y + 1});
    }
  }
  return bands;
}

void SharpScaler::clearBorders(uint32_t* window, int pitch) const {
  for (int y = 0; y < windowHeight_; ++y) {
    uint32_t* row = window + static_cast<ptrdiff_t>(y) * pitch;
    if (y < top_ || y >= bottom_ || right_ <= left_) {
      fillRow(row, windowWidth_);
    } else {
      fillRow(row, left_);
      fillRow(row + right_, windowWidth_ - right_);
    }
  }
}

void paletteColours(const uint8_t* registers, uint32_t* colours) {
  const auto all = registerColours(registers);
  std::copy(all.begin(), all.end(), colours);
}

void frameRowsToRgb(const uint8_t* video, const uint32_t* palette, const bool* rows, uint32_t* rgb) {
  for (int y = 0; y < kScreenHeight; ++y) {
    if (rows && !rows[y]) continue;
    const uint8_t* src = video + y * kScreenWidth;
    uint32_t* out = rgb + y * kScreenWidth;
    for (int x = 0; x < kScreenWidth; ++x) out[x] = palette[src[x]];
  }
}

void scaleFrame(const uint8_t* video, const uint32_t* palette, PictureRect picture, uint32_t* window,
                int width, int height) {
  std::vector<uint32_t> rgb(kScreenBytes);
  frameRowsToRgb(video, palette, nullptr, rgb.data());
  const SharpScaler scaler(kScreenWidth, kScreenHeight, picture, width, height);
  scaler.clearBorders(window, width);
  scaler.scale(rgb.data(), nullptr, window, width);
}

}  // namespace korvel
