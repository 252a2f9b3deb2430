// What changed on the display since the last presented frame.
//
// A host presents by damage: at a frame it asks the tracker what differs
// from what it showed last (rows and rectangles of video memory, colour
// registers, the mode, rows of the text screen), draws only that, and tells
// the tracker the frame is out. The comparison is the costly part, so a
// host collects at most once per frame it could present.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace korvel {

// A rectangle of video memory: rows [top, bottom), columns [left, right).
struct ScreenRect {
  int top = 0;
  int bottom = 0;
  int left = 0;
  int right = 0;
  bool operator==(const ScreenRect&) const = default;
};

struct Damage {
  uint8_t mode = kModeText;
  // Everything is to be drawn: the mode changed, or the host asked for a
  // whole frame (a new window size, a screenshot).
  bool everything = false;
  // Graphics mode: runs of neighbouring rows whose bytes changed, each with
  // the columns that changed in it.
  std::vector<ScreenRect> video;
  // Graphics mode: the colour registers whose value changed.
  std::bitset<256> registers;
  // Text mode: the rows of the text screen that changed.
  std::bitset<kTextRows> textRows;

  bool empty() const { return !everything && video.empty() && registers.none() && textRows.none(); }
  // The rows of the picture that look different now: changed bytes, and
  // pixels of a changed register (every row when everything changed).
  std::bitset<kScreenHeight> pictureRows(const uint8_t* videoMemory) const;
};

class ChangeTracker {
 public:
  // Watches the machine's display state; the pointers stay valid for the
  // tracker's life.
  ChangeTracker(const uint8_t* video, const uint8_t* registers, const uint8_t* text, const uint8_t* mode);

  // What differs from the last presented frame.
  Damage collect() const;
  // The current state is what the host now shows.
  void presented();
  // Forget what is shown: the next collect() reports everything.
  void invalidate() { valid_ = false; }

 private:
  const uint8_t* video_;
  const uint8_t* registers_;
  const uint8_t* text_;
  const uint8_t* mode_;
  bool valid_ = false;
  uint8_t shownMode_ = kModeText;
  std::array<uint8_t, kScreenBytes> shownVideo_{};
  std::array<uint8_t, 768> shownRegisters_{};
  std::array<uint8_t, kTextBytes> shownText_{};
};

}  // namespace korvel
