/*
 * Maps a small 0xRRGGBB picture into a rectangle of a window. The constructor works out both axes
 * once and plans the visible columns for one of two kernels; scale() only reads those plans and
 * keeps its working lines local, so calls share no changing state. For each window row it fetches
 * one or two source rows scaled across, mixes them if the row lies on a block's edge, and streams
 * the result out. It leaves the borders alone, so they need clearBorders(). Indexed frames must go
 * through the palette first, as scaleFrame() does.
 */
#include "platform/sdl/scaler.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define KORVEL_SCALE_AVX2 1
#include <immintrin.h>
#define KORVEL_TARGET_AVX2 __attribute__((target("avx2")))
#endif

#include "platform/platform.h"
#include "platform/rgb_frame.h"

namespace korvel {
namespace {

// a and b (0xRRGGBB) mixed, b weighing w/256: red with blue in one
// multiplication, green in another.
inline uint32_t mix(uint32_t a, uint32_t b, uint32_t w) {
  // A channel's sum is at most 255 * 256 + 128 = 65408, below 65536, so blue cannot carry into red
  // and red stays within 32 bits. The 128 rounds to nearest: 0 and 255 with w = 64 give (16320 +
  // 128) >> 8 = 64.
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
  // The sums can pass 32767, hence the logical shift. Both weight arrays must be 16-byte aligned
  // for the loads. mix() drops the top byte while this mixes it too, so the two agree on pixels
  // whose top byte is zero.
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

#if defined(KORVEL_SCALE_AVX2)
// Channels widened to 16 bits, a*(256-w) + b*w + 128 in 256ths: the sum
// fits 16 bits, so the result is mix()'s to the bit, as in mixFour.
KORVEL_TARGET_AVX2 inline __m256i mixWidened(__m256i a16, __m256i b16, __m256i weight) {
  const __m256i rest = _mm256_sub_epi16(_mm256_set1_epi16(kWeightOne), weight);
  const __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(a16, rest), _mm256_mullo_epi16(b16, weight));
  return _mm256_srli_epi16(_mm256_add_epi16(sum, _mm256_set1_epi16(128)), 8);
}

// Eight pixels of a mixed with eight of b, each pair by its weight (in
// the order GroupOfEight keeps it).
KORVEL_TARGET_AVX2 inline __m256i mixEight(__m256i a, __m256i b, __m256i weightLow, __m256i weightHigh) {
  const __m256i zero = _mm256_setzero_si256();
  // Unpacking and packing both work within each 128-bit lane, so the pack undoes the split and the
  // pixels come out in their first order. Only the weights have to be laid out to suit.
  const __m256i low = mixWidened(_mm256_unpacklo_epi8(a, zero), _mm256_unpacklo_epi8(b, zero), weightLow);
  const __m256i high = mixWidened(_mm256_unpackhi_epi8(a, zero), _mm256_unpackhi_epi8(b, zero), weightHigh);
  return _mm256_packus_epi16(low, high);
}

// One source row across, the groups whose columns fit.
KORVEL_TARGET_AVX2 void acrossEight(const uint32_t* src, const SharpScaler::GroupOfEight* groups,
                                    size_t count, bool mixes, uint32_t* out) {
  for (size_t i = 0; i < count; ++i) {
    const SharpScaler::GroupOfEight& g = groups[i];
    // Left for acrossOneByOne(), which scale() runs after this.
    if (!g.fits) continue;
    // Eight pixels are read whatever the group uses; planGroupsOfEight() keeps base at least eight
    // from the row's end, so the load stays inside the source row.
    const __m256i near = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + g.base));
    __m256i pixels =
        _mm256_permutevar8x32_epi32(near, _mm256_load_si256(reinterpret_cast<const __m256i*>(g.first)));
    if (mixes) {
      const __m256i second =
          _mm256_permutevar8x32_epi32(near, _mm256_load_si256(reinterpret_cast<const __m256i*>(g.second)));
      pixels = mixEight(pixels, second, _mm256_load_si256(reinterpret_cast<const __m256i*>(g.weight)),
                        _mm256_load_si256(reinterpret_cast<const __m256i*>(g.weight + 16)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + g.column), pixels);
  }
}

// Two scaled rows mixed into a window row, the lower weighing w/256.
KORVEL_TARGET_AVX2 void mixRowsEight(const uint32_t* upper, const uint32_t* lower, uint32_t w, int width,
                                     uint32_t* out) {
  const __m256i weight = _mm256_set1_epi16(static_cast<int16_t>(w));
  int x = 0;
  for (; x + 8 <= width; x += 8) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(upper + x));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lower + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), mixEight(a, b, weight, weight));
  }
  for (; x < width; ++x) out[x] = mix(upper[x], lower[x], w);
}

// The AVX2 functions are compiled for that target whatever the build's own flags, so the processor
// must be asked at run time before any of them is called; on one without AVX2 they would stop on
// an illegal instruction. The answer is kept after the first call.
bool cpuHasAvx2() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return has;
}
#endif

// Two scaled rows mixed into a window row, portably.
void mixRows(const uint32_t* upper, const uint32_t* lower, uint32_t w, int width, uint32_t* out) {
  int x = 0;
#if defined(__SSE2__)
  alignas(16) uint16_t weight[16];
  alignas(16) uint16_t rest[16];
  std::fill(std::begin(weight), std::end(weight), static_cast<uint16_t>(w));
  std::fill(std::begin(rest), std::end(rest), static_cast<uint16_t>(kWeightOne - w));
  for (; x + 4 <= width; x += 4) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(upper + x));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lower + x));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), mixFour(a, b, weight, rest));
  }
#endif
  for (; x < width; ++x) out[x] = mix(upper[x], lower[x], w);
}

// `count` pixels from `from` to `to`: whole cache lines by streaming
// stores, the part lines at either end by plain ones.
void streamRow(const uint32_t* from, int count, uint32_t* to) {
  auto* out = reinterpret_cast<unsigned char*>(to);
  const auto* in = reinterpret_cast<const unsigned char*>(from);
  size_t left = static_cast<size_t>(count) * sizeof(uint32_t);
#if defined(__SSE2__)
  // Streaming stores need an aligned address, so plain bytes go first up to the next 64-byte line:
  // an address 40 past a line gives 24 bytes, one on a line gives 0. A row shorter than that is
  // copied here whole.
  const size_t head = std::min(left, (64 - reinterpret_cast<uintptr_t>(out) % 64) % 64);
  std::memcpy(out, in, head);
  out += head;
  in += head;
  left -= head;
  for (; left >= 64; left -= 64, out += 64, in += 64) {
    auto* line = reinterpret_cast<__m128i*>(out);
    const auto* part = reinterpret_cast<const __m128i*>(in);
    _mm_stream_si128(line, _mm_loadu_si128(part));
    _mm_stream_si128(line + 1, _mm_loadu_si128(part + 1));
    _mm_stream_si128(line + 2, _mm_loadu_si128(part + 2));
    _mm_stream_si128(line + 3, _mm_loadu_si128(part + 3));
  }
#endif
  // The last part line, or the whole row where there is no SSE2.
  std::memcpy(out, in, left);
}

void fillRow(uint32_t* row, int count) {
  if (count > 0) std::memset(row, 0, static_cast<size_t>(count) * sizeof(uint32_t));
}

}  // namespace

// The side that runs out first sets the size and the other follows, rounded to nearest. A 1920 x
// 1080 window at 4:3 has 5760 >= 4320, so h = 1080, w = 8643 / 6 = 1440 and x = 240. A fixed scale
// ignores the window: scale 3 at 4:3 is 800 x 600, which in a window 640 wide gives x = -80, and
// SharpScaler cuts off the overhang. Width and height are at least 1 even for an empty window.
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

// Traced for 2 source pixels on 5 window pixels: k = 2 and m = 4, so the enlarged picture is A A B
// B. Pixels 0 and 1 fall within A, pixel 2 has at = 15, so p = 1 and w = 1285 / 10 = 128, half A
// and half B, and pixels 3 and 4 fall within B. Source indices are kept in 16 bits, which limits
// the length of the source.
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
    // Centres at or before the first enlarged pixel's centre have nothing to their left to mix
    // with, so they keep p = 0 and w = 0.
    if (at > 0) {
      p = at / (2 * d);
      w = ((at % (2 * d)) * kWeightOne + d) / (2 * d);
      // A weight that rounds up to 256 is the next pixel outright. Moving on keeps every stored
      // weight within 0 to 255.
      if (w >= kWeightOne) {
        ++p;
        w = 0;
      }
    }
    p = std::min(p, m - 1);
    // Past the last enlarged pixel there is no neighbour, so the last one pairs with itself.
    const int64_t q = std::min(p + 1, m - 1);
    const auto a = static_cast<uint16_t>(p / k);
    const auto b = static_cast<uint16_t>(q / k);
    axis.first[static_cast<size_t>(i)] = a;
    axis.second[static_cast<size_t>(i)] = a == b ? a : b;
    // Two taps in the same block need no mixing. The planners and scale() rely on this: a weight
    // other than 0 means two different source pixels, and a weight of 0 means the first alone
    // gives the colour.
    axis.weight[static_cast<size_t>(i)] = a == b ? 0 : static_cast<uint16_t>(w);
  }
  return axis;
}

bool scaleKernelAvailable(ScaleKernel kernel) {
  switch (kernel) {
    case ScaleKernel::portable:
      return true;
    case ScaleKernel::avx2:
#if defined(KORVEL_SCALE_AVX2)
      return cpuHasAvx2();
#else
      return false;
#endif
  }
  return false;
}

ScaleKernel bestScaleKernel() {
  return scaleKernelAvailable(ScaleKernel::avx2) ? ScaleKernel::avx2 : ScaleKernel::portable;
}

SharpScaler::SharpScaler(int sourceWidth, int sourceHeight, PictureRect picture, int windowWidth,
                         int windowHeight, ScaleKernel kernel)
    : sourceWidth_(sourceWidth),
      sourceHeight_(sourceHeight),
      picture_(picture),
      windowWidth_(std::max(windowWidth, 0)),
      windowHeight_(std::max(windowHeight, 0)),
      columns_(sharpBilinearAxis(sourceWidth, picture.w)),
      rows_(sharpBilinearAxis(sourceHeight, picture.h)) {
  // The axes cover the whole picture, while the plans and lines start at its visible part. With
  // picture.x = -80 and left_ = 0, the first visible column has axis index 80.
  left_ = std::clamp(picture.x, 0, windowWidth_);
  right_ = std::clamp(picture.x + picture.w, left_, windowWidth_);
  top_ = std::clamp(picture.y, 0, windowHeight_);
  bottom_ = std::clamp(picture.y + picture.h, top_, windowHeight_);
  const int width = right_ - left_;
  const auto visible = columns_.weight.begin() + (left_ - picture.x);
  anyMixedColumn_ = std::any_of(visible, visible + width, [](uint16_t w) { return w != 0; });
  // A group is always eight columns wide and loads eight source pixels, so anything narrower takes
  // the portable way even when AVX2 was asked for; kernel() tells which one was taken.
  if (kernel == ScaleKernel::avx2 && scaleKernelAvailable(kernel) && width >= 8 && sourceWidth_ >= 8) {
    kernel_ = kernel;
    planGroupsOfEight();
  } else {
    kernel_ = ScaleKernel::portable;
    planPortable();
  }
}

// The portable way: the visible columns as runs of one source pixel and
// mixed columns in fours.
void SharpScaler::planPortable() {
  // For 2 source pixels on 5 columns, the runs are source 0 from column 0 and source 1 from column
  // 3, both 2 long, and column 2 goes to the mixed ones. Each visible column lands in exactly one
  // of the two lists, which acrossPortable() needs to fill the whole row.
  int mixedCount = 0;
  for (int x = left_; x < right_; ++x) {
    const auto i = static_cast<size_t>(x - picture_.x);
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
  // acrossPortable() handles four columns without counting, so the spare places must hold valid
  // indices. Repeating the last column just writes the same colour to the same place again.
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

// The AVX2 way: the visible columns in groups of eight.
void SharpScaler::planGroupsOfEight() {
  const int width = right_ - left_;
  const int offset = left_ - picture_.x;  // the axis index of the first visible column
  for (int start = 0; start < width; start += 8) {
    GroupOfEight& g = groups_.emplace_back();
    // The last group moves left rather than running past the edge: a width of 20 gives groups at
    // 0, 8 and 12, and columns 12 to 15 are made twice with the same result.
    const int column = std::min(start, width - 8);
    g.column = static_cast<uint16_t>(column);
    int lowest = sourceWidth_;
    int highest = 0;
    for (int k = 0; k < 8; ++k) {
      const auto i = static_cast<size_t>(offset + column + k);
      lowest = std::min<int>(lowest, columns_.first[i]);
      highest = std::max<int>(highest, columns_.second[i]);
    }
    // Moved back near the right edge so that eight pixels can be loaded: with 320 source pixels
    // and a lowest of 317, base is 312 and the indices start at 5.
    g.base = std::min(lowest, sourceWidth_ - 8);
    g.fits = highest - g.base < 8;
    looseGroups_ = looseGroups_ || !g.fits;
    for (int k = 0; k < 8; ++k) {
      const auto i = static_cast<size_t>(offset + column + k);
      g.first[k] = g.fits ? columns_.first[i] - g.base : 0;
      g.second[k] = g.fits ? columns_.second[i] - g.base : 0;
      // Columns 0, 1, 4, 5 widen from the lower halves of the register's
      // two lanes, 2, 3, 6, 7 from the upper.
      const int at = (k / 2 % 2) * 16 + (k / 4) * 8 + (k % 2) * 4;
      // Column 5 starts at 0 + 8 + 4 = 12 and column 2 at 16.
      for (int c = 0; c < 4; ++c) g.weight[at + c] = columns_.weight[i];
    }
  }
}

// The flags are per source row, so the window row is first turned into a picture row. The second
// source row counts only if it has weight; otherwise a change there would redraw a row that does
// not show it.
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
  auto across = [&](int row, uint32_t* out) {
    const uint32_t* src = source + static_cast<ptrdiff_t>(row) * sourceWidth_;
#if defined(KORVEL_SCALE_AVX2)
    if (kernel_ == ScaleKernel::avx2) {
      acrossEight(src, groups_.data(), groups_.size(), anyMixedColumn_, out);
      // These groups were passed over above, so their columns in the line still hold old pixels
      // until this fills them.
      if (looseGroups_) {
        for (const GroupOfEight& g : groups_)
          if (!g.fits) acrossOneByOne(src, g.column, g.column + 8, out);
      }
      return;
    }
#endif
    acrossPortable(src, out);
  };
  // Each window row is made in a line of our own, which stays in the
  // cache: the rows of one source row scaled across, a row that mixes two
  // source rows from the two. Lines go to the window by streaming stores,
  // which need not first read what the X server has just read.
  std::vector<uint32_t> upperLine(static_cast<size_t>(width));
  std::vector<uint32_t> lowerLine(static_cast<size_t>(width));
  std::vector<uint32_t> mixedLine(static_cast<size_t>(width));
  // Which source row each line holds, -1 for none yet. With 2 source rows on 5 window rows, row 0
  // is scaled once for window rows 0 and 1, row 1 joins it for the mixed row 2, and rows 3 and 4
  // reuse the lower line: two passes across for five rows. Skipped rows do not upset this, as the
  // numbers always tell what the lines hold.
  int upperRow = -1;
  int lowerRow = -1;
  for (int y = top_; y < bottom_; ++y) {
    if (!rowShows(y, damaged)) continue;
    const auto r = static_cast<size_t>(y - picture_.y);
    const int a = rows_.first[r];
    const int b = rows_.second[r];
    const uint32_t w = rows_.weight[r];
    const uint32_t* line = nullptr;
    if (w == 0) {
      if (upperRow == a) {
        line = upperLine.data();
      } else if (lowerRow == a) {
        line = lowerLine.data();
      } else {
        across(a, upperLine.data());
        upperRow = a;
        line = upperLine.data();
      }
    } else {
      if (upperRow != a) {
        if (lowerRow == a) {
          // Going down the picture, the lower row of one mix is often the upper row of the next.
          // Swapping the vectors exchanges their buffers without copying pixels, and the row
          // numbers must be swapped with them.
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
#if defined(KORVEL_SCALE_AVX2)
      if (kernel_ == ScaleKernel::avx2) {
        mixRowsEight(upperLine.data(), lowerLine.data(), w, width, mixedLine.data());
      } else {
        mixRows(upperLine.data(), lowerLine.data(), w, width, mixedLine.data());
      }
#else
      mixRows(upperLine.data(), lowerLine.data(), w, width, mixedLine.data());
#endif
      line = mixedLine.data();
    }
    streamRow(line, width, window + static_cast<ptrdiff_t>(y) * pitch + left_);
    // A row that follows straight on lengthens the last band; after a skipped row a new one
    // begins.
    if (!bands.empty() && bands.back().bottom == y) {
      bands.back().bottom = y + 1;
    } else {
      bands.push_back({y, y + 1});
    }
  }
#if defined(__SSE2__)
  _mm_sfence();  // the streamed rows are in memory before anyone is told of them
#endif
  return bands;
}

// One source row scaled across into `out`: the runs of one pixel (four at
// a time where the row has room: a later run writes over what spills),
// then the mixed columns.
void SharpScaler::acrossPortable(const uint32_t* src, uint32_t* out) const {
  const int width = right_ - left_;
  for (const Run& run : runs_) {
    const uint32_t v = src[run.source];
    uint32_t* o = out + run.start;
    // Writing four pixels without a loop may spill up to three columns to the right. The runs go
    // left to right and the mixed columns come last, so whatever was spilled on is written again
    // with its own colour. Near the line's end there is no room to spill, and the exact loop takes
    // over. Mixing before the runs would lose mixed columns.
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
    // Mixed columns need not be neighbours, so each pixel is stored by itself.
    out[m.column[0]] = static_cast<uint32_t>(_mm_cvtsi128_si32(mixed));
    out[m.column[1]] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(mixed, 4)));
    out[m.column[2]] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(mixed, 8)));
    out[m.column[3]] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(mixed, 12)));
#else
    for (int k = 0; k < 4; ++k) out[m.column[k]] = mix(src[m.first[k]], src[m.second[k]], m.weight[4 * k]);
#endif
  }
}

// Visible columns [from, to) of one source row, each by its own taps.
void SharpScaler::acrossOneByOne(const uint32_t* src, int from, int to, uint32_t* out) const {
  // Here c counts from the visible left edge, as `out` does, and the axis from the picture's own.
  // Columns of weight 0 need no special case: (a * 256 + 128) >> 8 gives a back.
  const int offset = left_ - picture_.x;
  for (int c = from; c < to; ++c) {
    const auto i = static_cast<size_t>(offset + c);
    out[c] = mix(src[columns_.first[i]], src[columns_.second[i]], columns_.weight[i]);
  }
}

void SharpScaler::clearBorders(uint32_t* window, int pitch) const {
  for (int y = 0; y < windowHeight_; ++y) {
    uint32_t* row = window + static_cast<ptrdiff_t>(y) * pitch;
    // If no column of the picture is visible, its rows are cleared whole too. Otherwise only the
    // parts left and right of it are written, so the order of this and scale() does not matter.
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
    // Rows not marked keep what `rgb` held, so a caller that passes flags must keep the same
    // buffer from frame to frame.
    if (rows && !rows[y]) continue;
    const uint8_t* src = video + y * kScreenWidth;
    uint32_t* out = rgb + y * kScreenWidth;
    for (int x = 0; x < kScreenWidth; ++x) out[x] = palette[src[x]];
  }
}

void scaleFrame(const uint8_t* video, const uint32_t* palette, PictureRect picture, uint32_t* window,
                int width, int height) {
  // One element per byte of video memory, since each byte is one pixel. The scaler is planned
  // afresh on each call, and `width` serves as the pitch, so the window's rows must follow each
  // other without padding.
  std::vector<uint32_t> rgb(kScreenBytes);
  frameRowsToRgb(video, palette, nullptr, rgb.data());
  const SharpScaler scaler(kScreenWidth, kScreenHeight, picture, width, height);
  scaler.clearBorders(window, width);
  scaler.scale(rgb.data(), nullptr, window, width);
}

}  // namespace korvel
