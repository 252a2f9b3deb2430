// The change tracker: what a host has to draw since its last frame.
#include "platform/change_tracker.h"

#include <gtest/gtest.h>

#include <array>

namespace korvel {
namespace {

struct Display {
  std::array<uint8_t, kScreenBytes> video{};
  std::array<uint8_t, 768> registers{};
  std::array<uint8_t, kTextBytes> text{};
  uint8_t mode = kModeGraphics;
  ChangeTracker tracker{video.data(), registers.data(), text.data(), &mode};
};

TEST(ChangeTracker, RowsAndRectanglesOfChangedVideoMemory) {
  Display d;
  EXPECT_TRUE(d.tracker.collect().everything) << "nothing shown yet";
  d.tracker.presented();
  EXPECT_TRUE(d.tracker.collect().empty());

  d.video[10 * 320 + 5] = 1;  // three neighbouring rows: one rectangle
  d.video[11 * 320 + 20] = 1;
  d.video[12 * 320 + 7] = 1;
  d.video[50 * 320 + 0] = 2;     // a row apart: a rectangle of its own
  d.video[199 * 320 + 319] = 3;  // the last pixel
  const Damage damage = d.tracker.collect();
  const std::vector<ScreenRect> want = {{10, 13, 5, 21}, {50, 51, 0, 1}, {199, 200, 319, 320}};
  EXPECT_EQ(damage.video, want);
  EXPECT_TRUE(damage.registers.none());
  const auto rows = damage.pictureRows(d.video.data());
  EXPECT_EQ(rows.count(), 5u);
  EXPECT_TRUE(rows.test(11) && rows.test(50) && rows.test(199));

  d.tracker.presented();
  EXPECT_TRUE(d.tracker.collect().empty());
}

TEST(ChangeTracker, ChangedRegistersAndThePixelsThatShowThem) {
  Display d;
  d.video[3 * 320 + 100] = 7;
  d.video[120 * 320 + 0] = 7;
  d.video[121 * 320 + 0] = 8;
  d.tracker.presented();
  d.registers[7 * 3 + 1] = 40;    // register 7, green
  d.registers[255 * 3 + 2] = 63;  // register 255, which no pixel uses
  const Damage damage = d.tracker.collect();
  EXPECT_TRUE(damage.video.empty());
  EXPECT_EQ(damage.registers.count(), 2u);
  EXPECT_TRUE(damage.registers.test(7) && damage.registers.test(255));
  const auto rows = damage.pictureRows(d.video.data());
  EXPECT_EQ(rows.count(), 2u);
  EXPECT_TRUE(rows.test(3) && rows.test(120));
}

TEST(ChangeTracker, ModeSwitchesRepaintsAndTextRows) {
  Display d;
  d.tracker.presented();
  d.mode = kModeText;
  EXPECT_TRUE(d.tracker.collect().everything);
  d.tracker.presented();
  d.text[2 * 160 + 6] = 'x';
  d.text[24 * 160 + 159] = 0x1E;  // the last cell's attribute
  const Damage damage = d.tracker.collect();
  EXPECT_FALSE(damage.everything);
  EXPECT_EQ(damage.textRows.count(), 2u);
  EXPECT_TRUE(damage.textRows.test(2) && damage.textRows.test(24));
  d.tracker.presented();
  d.tracker.invalidate();  // a new window size
  EXPECT_TRUE(d.tracker.collect().everything);
}

}  // namespace
}  // namespace korvel
