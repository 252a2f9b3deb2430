/*
 * Compares the live display memory with a private copy of the last presented frame. collect()
 * changes nothing, so it keeps reporting the same damage until presented() takes a new copy. That
 * call must come before the display state changes again, or the change is recorded as shown
 * without being drawn. Only the current mode's buffers are compared and copied, which is enough
 * because a mode switch reports everything.
 */
#include "platform/change_tracker.h"

#include <cstring>

namespace korvel {

std::bitset<kScreenHeight> Damage::pictureRows(const uint8_t* videoMemory) const {
  std::bitset<kScreenHeight> rows;
  if (everything) return rows.set();
  for (const ScreenRect& r : video)
    for (int y = r.top; y < r.bottom; ++y) rows.set(static_cast<size_t>(y));
  // The pixel scan below is needed only when a colour changed, since byte changes are already
  // covered by the rectangles.
  if (registers.none()) return rows;
  std::array<bool, 256> used{};
  for (int i = 0; i < 256; ++i) used[i] = registers.test(static_cast<size_t>(i));
  for (int y = 0; y < kScreenHeight; ++y) {
    if (rows.test(static_cast<size_t>(y))) continue;
    const uint8_t* row = videoMemory + y * kScreenWidth;
    for (int x = 0; x < kScreenWidth; ++x) {
      if (used[row[x]]) {
        rows.set(static_cast<size_t>(y));
        break;
      }
    }
  }
  return rows;
}

ChangeTracker::ChangeTracker(const uint8_t* video, const uint8_t* registers, const uint8_t* text,
                             const uint8_t* mode)
    : video_(video), registers_(registers), text_(text), mode_(mode) {}

Damage ChangeTracker::collect() const {
  Damage d;
  d.mode = *mode_;
  if (!valid_ || d.mode != shownMode_) {
    d.everything = true;
    return d;
  }
  if (d.mode == kModeGraphics) {
    for (int y = 0; y < kScreenHeight; ++y) {
      const uint8_t* now = video_ + y * kScreenWidth;
      const uint8_t* shown = shownVideo_.data() + y * kScreenWidth;
      if (std::memcmp(now, shown, kScreenWidth) == 0) continue;
      // Neither scan needs a bounds check: memcmp found a difference, so both stop inside the row.
      int left = 0;
      while (now[left] == shown[left]) ++left;
      int right = kScreenWidth;
      while (now[right - 1] == shown[right - 1]) --right;
      // Rows are visited in ascending order, so only the last band can touch this one. Row 10
      // changed in columns 5 to 9 and row 11 in 20 to 29 give one band, rows [10, 12), columns [5,
      // 30).
      if (!d.video.empty() && d.video.back().bottom == y) {
        ScreenRect& band = d.video.back();
        band.bottom = y + 1;
        if (left < band.left) band.left = left;
        if (right > band.right) band.right = right;
      } else {
        d.video.push_back({y, y + 1, left, right});
      }
    }
    if (std::memcmp(registers_, shownRegisters_.data(), shownRegisters_.size()) != 0) {
      for (int i = 0; i < 256; ++i)
        if (std::memcmp(registers_ + i * 3, shownRegisters_.data() + i * 3, 3) != 0)
          d.registers.set(static_cast<size_t>(i));
    }
  } else {
    for (int r = 0; r < kTextRows; ++r) {
      const int at = r * kTextColumns * 2;
      if (std::memcmp(text_ + at, shownText_.data() + at, kTextColumns * 2) != 0)
        d.textRows.set(static_cast<size_t>(r));
    }
  }
  return d;
}

void ChangeTracker::presented() {
  shownMode_ = *mode_;
  valid_ = true;
  if (shownMode_ == kModeGraphics) {
    std::memcpy(shownVideo_.data(), video_, shownVideo_.size());
    std::memcpy(shownRegisters_.data(), registers_, shownRegisters_.size());
  } else {
    std::memcpy(shownText_.data(), text_, shownText_.size());
  }
}

}  // namespace korvel
