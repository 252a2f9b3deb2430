/*
 * Checks the 256-entry palette and the pixel helpers against fixed values. The palette is read as
 * four banks of 64, entry 64 * bank + k, with channels from 0 to 63: bank 0 is a grey ramp, and
 * banks 1 to 3 are that ramp with channels lifted. The palette tests call buildDefaultPalette
 * first and apply any scheme on top. The copy and screen tests also watch bytes that must stay
 * untouched.
 */
#include "screen/palette.h"

#include <gtest/gtest.h>

#include <vector>

#include "screen/screen.h"

namespace korvel {
namespace {

TEST(PaletteTable, DefaultHoldsGreyRampAndSchemeFive) {
  PaletteTable t;
  buildDefaultPalette(t);
  struct Case {
    int index;
    Rgb colour;
  };
  // Entry 117 is bank 1 with k 53, where green is 53 + 10 = 63. Entry 200 is bank 3 with k 8, so
  // green and blue are 18.
  const Case cases[] = {
      {0, {0, 0, 0}},      {10, {10, 10, 10}},  {63, {63, 63, 63}},  {64, {0, 10, 0}},
      {117, {53, 63, 53}}, {127, {63, 63, 63}}, {128, {0, 0, 10}},   {191, {63, 63, 63}},
      {192, {0, 10, 10}},  {200, {8, 18, 18}},  {255, {63, 63, 63}},
  };
  for (const Case& c : cases) EXPECT_EQ(t.entries[c.index], c.colour) << "entry " << c.index;
}

TEST(PaletteTable, EverySchemeKeepsGreysAndEndsBanksWhite) {
  for (int scheme = 1; scheme <= 9; ++scheme) {
    PaletteTable t;
    buildDefaultPalette(t);
    applyColourScheme(t, scheme);
    for (int k = 0; k < 64; ++k) {
      const auto v = static_cast<uint8_t>(k);
      ASSERT_EQ(t.entries[k], (Rgb{v, v, v})) << "scheme " << scheme;
    }
    for (int bank = 1; bank <= 3; ++bank) {
      EXPECT_EQ(t.entries[bank * 64 + 63], (Rgb{63, 63, 63})) << "scheme " << scheme;
      // Every channel is k or k plus a lift of 5, 10, 15 or 20, capped.
      for (int k = 0; k < 64; ++k) {
        const Rgb c = t.entries[bank * 64 + k];
        for (int ch : {c.red, c.green, c.blue}) {
          const int lift = ch - k;
          // A capped channel shows less than its full lift: k 50 lifted by 20 gives 63, a
          // difference of 13, which only the test for 63 lets through.
          EXPECT_TRUE(lift == 0 || ch == 63 || lift == 5 || lift == 10 || lift == 15 || lift == 20)
              << "scheme " << scheme << " bank " << bank << " k " << k;
        }
      }
    }
  }
}

// Schemes 1 to 7 entry by entry: each bank's lift of red, green and blue
// written out, channel c of entry 64 * bank + k being min(k + lift, 63).
TEST(PaletteTable, SchemesOneToSevenLiftTheirChannels) {
  struct Case {
    int scheme;
    int lift[3][3];  // banks 1, 2, 3: red, green, blue
  };
  const Case cases[] = {
      {1, {{10, 0, 0}, {0, 0, 10}, {10, 0, 10}}},   {2, {{20, 0, 0}, {10, 0, 0}, {15, 0, 0}}},
      {3, {{0, 0, 20}, {0, 0, 10}, {0, 0, 15}}},    {4, {{0, 20, 0}, {0, 10, 0}, {0, 15, 0}}},
      {5, {{0, 10, 0}, {0, 0, 10}, {0, 10, 10}}},   {6, {{10, 10, 0}, {10, 0, 0}, {5, 5, 0}}},
      {7, {{10, 10, 0}, {0, 0, 10}, {10, 10, 10}}},
  };
  for (const Case& c : cases) {
    PaletteTable t;
    buildDefaultPalette(t);
    applyColourScheme(t, 9);  // another scheme first: every entry must be rewritten
    applyColourScheme(t, c.scheme);
    for (int bank = 1; bank <= 3; ++bank)
      for (int k = 0; k < 64; ++k) {
        const int* n = c.lift[bank - 1];
        // Scheme 6 in bank 3 at k 60 gives 63, 63, 60: red and green stop at the cap, blue has no
        // lift.
        const auto at = [k](int lift) { return static_cast<uint8_t>(k + lift > 63 ? 63 : k + lift); };
        ASSERT_EQ(t.entries[bank * 64 + k], (Rgb{at(n[0]), at(n[1]), at(n[2])}))
            << "scheme " << c.scheme << " bank " << bank << " k " << k;
      }
  }
}

TEST(PaletteTable, LiftSaturatesExactlyAtItsLevel) {
  PaletteTable t;
  buildDefaultPalette(t);
  applyColourScheme(t, 2);  // bank 1 red is k + 20
  // 42 + 20 is 62, the last value under the cap, and 43 + 20 is exactly 63.
  EXPECT_EQ(t.entries[64 + 42].red, 62);
  EXPECT_EQ(t.entries[64 + 43].red, 63);
  EXPECT_EQ(t.entries[64 + 42].green, 42);
}

TEST(PaletteTable, SchemesEightAndNineChangeTheBanks) {
  PaletteTable five, other;
  buildDefaultPalette(five);
  for (int scheme : {8, 9}) {
    // Starts again from the default, so scheme 9 is not judged on what scheme 8 left.
    other = five;
    applyColourScheme(other, scheme);
    EXPECT_NE(other.entries[100], five.entries[100]) << scheme;
  }
}

TEST(SetPixelBit, SetsAndClearsOneBit) {
  struct Case {
    uint8_t bit, value, before, after;
  };
  // Bit 6 is worth 64, so 37 becomes 101 and back. A value of 2 clears the bit as 0 does (200 -
  // 128 = 72), and setting bit 5 of 42, already set, changes nothing.
  const Case cases[] = {{6, 1, 37, 101}, {6, 0, 101, 37}, {7, 2, 200, 72}, {5, 1, 42, 42}, {0, 1, 0, 1}};
  for (const Case& c : cases) {
    uint8_t pixel = c.before;
    setPixelBit(c.bit, c.value, pixel);
    EXPECT_EQ(pixel, c.after) << int(c.bit) << "," << int(c.value) << "," << int(c.before);
  }
}

TEST(CopyBlock32, CopiesFourBytesPerUnit) {
  std::array<uint8_t, 16> src{}, dst{};
  for (int i = 0; i < 16; ++i) src[i] = static_cast<uint8_t>(i + 1);
  copyBlock32(src.data(), dst.data(), 2);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(dst[i], i < 8 ? i + 1 : 0);
  // A count of 0 must copy nothing: a single unit would put 1 in dst[8].
  copyBlock32(src.data(), dst.data() + 8, 0);
  EXPECT_EQ(dst[8], 0);
}

// Offsets 0 to 63999 are the screen; 64000, the first past it, is not,
// whether reached as (0, 200) or as (320, 199). The byte after the buffer
// is a guard that must keep its value.
TEST(ScreenPixels, TheLastOffsetIs63999) {
  std::vector<uint8_t> buffer(64000 + 1, 5);
  struct Case {
    int32_t x, y;
    bool inside;
  };
  for (const Case c : {Case{319, 199, true}, Case{0, 200, false}, Case{320, 199, false}, Case{0, 0, true},
                       Case{-1, 0, false}}) {
    EXPECT_EQ(pixelAddress(buffer.data(), c.x, c.y) != nullptr, c.inside) << c.x << "," << c.y;
    EXPECT_EQ(readPixel(buffer.data(), c.x, c.y), c.inside ? 5 : 0) << c.x << "," << c.y;
    // The outside cases write too, and those writes must be dropped. No inside pixel comes up
    // twice, so each read before its write still finds the 5.
    writePixel(buffer.data(), c.x, c.y, 9);
  }
  EXPECT_EQ(buffer[63999], 9);
  EXPECT_EQ(buffer[0], 9);
  EXPECT_EQ(buffer[64000], 5) << "a write past the screen";
}

}  // namespace
}  // namespace korvel
