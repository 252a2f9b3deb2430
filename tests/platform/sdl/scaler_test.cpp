// The window's scale, against a computation of its own: each window pixel
// is centred at (i + 0.5) * n*k / d - 0.5 in the source enlarged k times
// (k = d / n at least 1) by nearest pixels, and mixes the two enlarged
// pixels either side of that point.
#include "platform/sdl/scaler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace korvel {

void PrintTo(ScaleKernel kernel, std::ostream* out) {
  *out << (kernel == ScaleKernel::avx2 ? "avx2" : "portable");
}

namespace {

struct Tap {
  int first;
  int second;
  double weight;  // of the second, 0..1
};

// The rule in floating point, one window pixel at a time.
Tap referenceTap(int n, int d, int i) {
  const int k = std::max(1, d / n);
  const int m = n * k;
  const double u = (i + 0.5) * m / d - 0.5;
  double p = std::floor(u);
  double f = u - p;
  if (u < 0) {
    p = 0;
    f = 0;
  }
  const int p0 = std::min(static_cast<int>(p), m - 1);
  const int p1 = std::min(p0 + 1, m - 1);
  const int a = p0 / k;
  const int b = p1 / k;
  return a == b ? Tap{a, a, 0.0} : Tap{a, b, f};
}

uint32_t referenceMix(uint32_t a, uint32_t b, double w) {
  uint32_t out = 0;
  for (int shift : {16, 8, 0}) {
    const double ca = (a >> shift) & 0xFF;
    const double cb = (b >> shift) & 0xFF;
    out |= static_cast<uint32_t>(std::lround(ca * (1 - w) + cb * w)) << shift;
  }
  return out;
}

// A source whose neighbouring pixels all differ, in every channel.
std::vector<uint32_t> testSource(int w, int h) {
  std::vector<uint32_t> s(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      s[static_cast<size_t>(y * w + x)] = (uint32_t((x * 37 + y * 11) & 255) << 16) |
                                          (uint32_t((x * 5 + y * 71) & 255) << 8) |
                                          uint32_t((x ^ y) * 13 & 255);
  return s;
}

int channelDistance(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int shift : {16, 8, 0})
    worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
  return worst;
}

// Window sizes of the issue: a picture smaller than the frame's 4:3 at
// scale 1, the default 4:3 window, whole multiples, the text screen down.
constexpr std::pair<int, int> kAxes[] = {{320, 400}, {320, 1067}, {320, 267},  {200, 300}, {200, 240},
                                         {200, 800}, {320, 960},  {640, 1067}, {640, 320}, {400, 240}};

TEST(SharpBilinearAxis, FollowsTheRuleAtEverySize) {
  for (auto [n, d] : kAxes) {
    const ScaleAxis axis = sharpBilinearAxis(n, d);
    ASSERT_EQ(axis.first.size(), static_cast<size_t>(d));
    for (int i = 0; i < d; ++i) {
      const Tap want = referenceTap(n, d, i);
      const auto at = static_cast<size_t>(i);
      const double weight = axis.weight[at] / 256.0;
      // A weight that rounds to 0 or 1 may name either neighbour.
      const bool same = axis.first[at] == want.first && std::abs(weight - want.weight) <= 1.0 / 256;
      const bool roundedUp = want.weight > 1 - 1.0 / 256 && axis.first[at] == want.second && weight == 0;
      EXPECT_TRUE(same || roundedUp) << n << " -> " << d << " at " << i << ": " << axis.first[at] << "/"
                                     << axis.second[at] << " " << weight << ", want " << want.first << "/"
                                     << want.second << " " << want.weight;
      if (axis.weight[at] != 0) {
        EXPECT_EQ(axis.second[at], axis.first[at] + 1);
      }
    }
  }
}

TEST(SharpBilinearAxis, WholeMultiplesAreNearestPixels) {
  for (auto [n, k] : {std::pair{320, 1}, {320, 2}, {320, 3}, {200, 4}, {200, 5}, {640, 2}}) {
    const ScaleAxis axis = sharpBilinearAxis(n, n * k);
    for (int i = 0; i < n * k; ++i) {
      EXPECT_EQ(axis.first[static_cast<size_t>(i)], i / k) << n << " x " << k << " at " << i;
      EXPECT_EQ(axis.weight[static_cast<size_t>(i)], 0) << n << " x " << k << " at " << i;
    }
  }
}

// Nearest-pixel scaling to 1067 makes columns 3 or 4 wide and to 267
// drops columns; here every source pixel shows, as the main colour of
// d/n window pixels rounded one way or the other.
TEST(SharpBilinearAxis, NoSourcePixelIsDroppedOrDoubledUnevenly) {
  for (auto [n, d] : kAxes) {
    if (d < n) continue;
    const ScaleAxis axis = sharpBilinearAxis(n, d);
    std::vector<int> share(static_cast<size_t>(n));
    for (int i = 0; i < d; ++i) {
      const auto at = static_cast<size_t>(i);
      ++share[axis.weight[at] > 128 ? axis.second[at] : axis.first[at]];
    }
    const int k = d / n;
    for (int s = 0; s < n; ++s) {
      EXPECT_GE(share[static_cast<size_t>(s)], k - 1) << n << " -> " << d << " source " << s;
      EXPECT_LE(share[static_cast<size_t>(s)], (d + n - 1) / n + 1) << n << " -> " << d << " source " << s;
    }
  }
}

TEST(PictureRect, CentredAtTheShapeOfTheScreen) {
  struct Case {
    int w, h;
    bool square;
    int scale;
    PictureRect want;
  };
  const Case cases[] = {
      {1067, 800, false, 0, {0, 0, 1067, 800}},    // the default window
      {400, 700, false, 0, {0, 200, 400, 300}},    // narrow: the width rules
      {900, 300, false, 0, {250, 0, 400, 300}},    // wide: the height rules
      {1024, 768, false, 0, {0, 0, 1024, 768}},    // 4:3 exactly
      {321, 400, false, 0, {0, 79, 321, 241}},     // 3/4 of 321 is 240.75: 241 rows
      {500, 251, false, 0, {82, 0, 335, 251}},     // 4/3 of 251 is 334.67: 335 columns
      {700, 400, true, 0, {30, 0, 640, 400}},      // square pixels, 16:10
      {320, 240, true, 0, {0, 20, 320, 200}},      // the smallest window
      {320, 240, false, 1, {26, 20, 267, 200}},    // scale 1 at 4:3: 200 rows, 267 columns
      {320, 240, true, 2, {-160, -80, 640, 400}},  // a fixed scale may overhang the window
      {1280, 800, true, 4, {0, 0, 1280, 800}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pictureRect(c.w, c.h, c.square, c.scale), c.want)
        << c.w << " x " << c.h << (c.square ? " square" : " vga") << " scale " << c.scale;
}

// Every way of scaling across this processor has.
std::vector<ScaleKernel> kernels() {
  std::vector<ScaleKernel> all;
  for (ScaleKernel k : {ScaleKernel::portable, ScaleKernel::avx2})
    if (scaleKernelAvailable(k)) all.push_back(k);
  return all;
}

class SharpScaler : public ::testing::TestWithParam<ScaleKernel> {};
INSTANTIATE_TEST_SUITE_P(Kernels, SharpScaler, ::testing::ValuesIn(kernels()), [](const auto& info) {
  return info.param == ScaleKernel::avx2 ? "Avx2" : "Portable";
});

TEST_P(SharpScaler, MatchesTheRuleInTwoDimensionsWithBlackBorders) {
  const auto source = testSource(320, 200);
  for (auto [w, h] : {std::pair{400, 700}, {900, 300}, {1067, 800}, {333, 241}, {2133, 1600}}) {
    const PictureRect p = pictureRect(w, h, false, 0);
    std::vector<uint32_t> window(static_cast<size_t>(w) * h, 0xABCDEFu);
    const korvel::SharpScaler scaler(320, 200, p, w, h, GetParam());
    ASSERT_EQ(scaler.kernel(), GetParam());
    scaler.clearBorders(window.data(), w);
    scaler.scale(source.data(), nullptr, window.data(), w);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        const uint32_t got = window[static_cast<size_t>(y * w + x)];
        if (x < p.x || x >= p.x + p.w || y < p.y || y >= p.y + p.h) {
          ASSERT_EQ(got, 0u) << "border at (" << x << ", " << y << ") in " << w << " x " << h;
          continue;
        }
        const Tap tx = referenceTap(320, p.w, x - p.x);
        const Tap ty = referenceTap(200, p.h, y - p.y);
        auto at = [&](int sx, int sy) { return source[static_cast<size_t>(sy * 320 + sx)]; };
        const uint32_t top = referenceMix(at(tx.first, ty.first), at(tx.second, ty.first), tx.weight);
        const uint32_t bottom = referenceMix(at(tx.first, ty.second), at(tx.second, ty.second), tx.weight);
        const uint32_t want = referenceMix(top, bottom, ty.weight);
        ASSERT_LE(channelDistance(got, want), 2) << std::hex << got << " want " << want << std::dec << " at ("
                                                 << x << ", " << y << ") in " << w << " x " << h;
      }
    }
  }
}

// Damage: only the window rows that show a changed source row are
// written, and the result is what a whole scale of the new source gives.
TEST_P(SharpScaler, DamagedRowsRedrawExactlyTheirWindowRows) {
  auto source = testSource(320, 200);
  const int w = 1067;
  const int h = 800;
  for (const PictureRect p : {pictureRect(w, h, false, 0), pictureRect(w, h, false, 3)}) {
    const korvel::SharpScaler scaler(320, 200, p, w, h, GetParam());
    std::vector<uint32_t> window(static_cast<size_t>(w) * h, 0);
    scaler.scale(source.data(), nullptr, window.data(), w);
    for (int row : {0, 57, 199}) {
      for (int x = 0; x < 320; ++x) source[static_cast<size_t>(row * 320 + x)] ^= 0x804020u;
      std::vector<uint32_t> updated = window;
      bool damaged[200] = {};
      damaged[row] = true;
      const auto bands = scaler.scale(source.data(), damaged, updated.data(), w);
      std::vector<uint32_t> whole(window.size(), 0);
      scaler.scale(source.data(), nullptr, whole.data(), w);
      ASSERT_EQ(updated, whole) << "row " << row;
      // The bands are the window rows whose taps include the row.
      const ScaleAxis rows = sharpBilinearAxis(200, p.h);
      std::vector<RowBand> want;
      for (int y = std::max(p.y, 0); y < std::min(p.y + p.h, h); ++y) {
        const auto r = static_cast<size_t>(y - p.y);
        if (rows.first[r] != row && (rows.weight[r] == 0 || rows.second[r] != row)) continue;
        if (!want.empty() && want.back().bottom == y) {
          ++want.back().bottom;
        } else {
          want.push_back({y, y + 1});
        }
      }
      EXPECT_EQ(bands, want) << "row " << row;
      window = whole;
    }
  }
}

TEST_P(SharpScaler, APictureLargerThanTheWindowIsCutAtItsEdges) {
  const auto source = testSource(320, 200);
  const int w = 320;
  const int h = 240;
  const PictureRect p = pictureRect(w, h, true, 2);  // 640 x 400 centred: 160 and 80 off each side
  // Guard rows around the window's pixels catch a write outside it.
  std::vector<uint32_t> buffer(static_cast<size_t>(w) * (h + 2), 0x123456u);
  uint32_t* window = buffer.data() + w;
  const korvel::SharpScaler scaler(320, 200, p, w, h, GetParam());
  scaler.clearBorders(window, w);
  scaler.scale(source.data(), nullptr, window, w);
  for (int x = 0; x < w; ++x) {
    EXPECT_EQ(buffer[static_cast<size_t>(x)], 0x123456u);
    EXPECT_EQ(buffer[static_cast<size_t>((h + 1) * w + x)], 0x123456u);
  }
  // Window pixel (x, y) is picture pixel (x + 160, y + 80): source (x/2 + 80, y/2 + 40).
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ASSERT_EQ(window[y * w + x], source[static_cast<size_t>((y / 2 + 40) * 320 + x / 2 + 80)])
          << x << ", " << y;
}

// The kernels agree to the bit, the text screen's 640 x 400 included (down
// to a small window, where eight window columns reach more than eight
// source pixels), with rows that start at every alignment, and none writes
// past the picture's part of a row.
TEST(SharpScalerKernels, GiveTheSamePixelsAndKeepToTheirRows) {
  if (!scaleKernelAvailable(ScaleKernel::avx2)) GTEST_SKIP() << "no AVX2 here";
  struct Case {
    int sourceW, sourceH, w, h;
    bool square;
    int scale;
  };
  const Case cases[] = {
      {320, 200, 1067, 800, false, 0}, {320, 200, 1280, 960, false, 0}, {320, 200, 333, 241, false, 0},
      {320, 200, 320, 240, true, 3},   {640, 400, 320, 240, false, 0},  {640, 400, 1067, 800, false, 0},
      {640, 400, 700, 333, true, 0},   {320, 200, 7, 5, false, 0},      {320, 200, 2133, 1600, false, 0},
  };
  constexpr uint32_t kGuard = 0x5A5A5Au;
  for (const Case& c : cases) {
    const auto source = testSource(c.sourceW, c.sourceH);
    const PictureRect p = pictureRect(c.w, c.h, c.square, c.scale);
    const int pitch = c.w + 3;  // rows start 12 bytes further on each time
    std::vector<std::vector<uint32_t>> results;
    for (ScaleKernel k : {ScaleKernel::portable, ScaleKernel::avx2}) {
      std::vector<uint32_t> window(static_cast<size_t>(pitch) * c.h, kGuard);
      const korvel::SharpScaler scaler(c.sourceW, c.sourceH, p, c.w, c.h, k);
      scaler.scale(source.data(), nullptr, window.data(), pitch);
      for (int y = 0; y < c.h; ++y) {
        for (int x = 0; x < pitch; ++x) {
          if (x >= c.w || x < p.x || x >= p.x + p.w || y < p.y || y >= p.y + p.h) {
            ASSERT_EQ(window[static_cast<size_t>(y * pitch + x)], kGuard)
                << "outside the picture at (" << x << ", " << y << ") in " << c.w << " x " << c.h;
          }
        }
      }
      results.push_back(std::move(window));
    }
    ASSERT_EQ(results[0], results[1]) << c.sourceW << " x " << c.sourceH << " into " << c.w << " x " << c.h;
  }
}

TEST(ScaleFrame, EachPixelThroughItsRegisterAtSixBitsSpreadToEight) {
  std::vector<uint8_t> video(64000);
  for (size_t i = 0; i < video.size(); ++i) video[i] = static_cast<uint8_t>(i % 251);
  uint8_t registers[768];
  for (int i = 0; i < 768; ++i) registers[i] = static_cast<uint8_t>((i * 7) & 63);
  registers[0] = 63;
  registers[1] = 0;
  registers[2] = 32;
  uint32_t palette[256];
  paletteColours(registers, palette);
  EXPECT_EQ(palette[0], 0xFF0082u);  // 63 is 255, 0 is 0, 32 is 130
  std::vector<uint32_t> window(320 * 240, 0xFFFFFFu);
  scaleFrame(video.data(), palette, pictureRect(320, 240, true, 1), window.data(), 320, 240);
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint32_t want =
          (y < 20 || y >= 220) ? 0u : palette[video[static_cast<size_t>((y - 20) * 320 + x)]];
      ASSERT_EQ(window[static_cast<size_t>(y * 320 + x)], want) << x << ", " << y;
    }
  }
}

}  // namespace
}  // namespace korvel
