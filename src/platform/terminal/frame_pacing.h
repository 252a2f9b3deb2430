// The pace of a terminal's pictures by what they cost. A sixel or kitty
// frame costs bytes by what it redraws: a fade changes the whole picture
// through the colour registers at every step, and kitty takes every frame
// as a whole picture. Frames keep to a budget of bytes a second (less on a
// link seen to carry less): after a frame of B bytes the next waits B over
// the budget, at most a short while unless it is a whole-picture frame,
// which waits its full share and never comes sooner than a few a second.
// Once the program stands at its key loop the picture goes at once, so what
// stays is exact. Pure arithmetic on the host's clock (microseconds).
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvel {

class FramePacer {
 public:
  // The bytes a second pictures may take on a fast link.
  static constexpr double kBudgetBytesPerSecond = 80000;
  // On a link seen to carry less, 1 / kLinkShare of what it carries.
  static constexpr double kLinkShare = 4;
  // Whole-picture frames no closer than this.
  static constexpr int64_t kMinWholeMicros = 250000;
  // Other frames (a key's change, a window sliding) wait at most this; on
  // a link that carries less than kSlowBytesPerSecond, this long after
  // they came due, for the program to settle, so a key's change goes as
  // one frame.
  static constexpr int64_t kMaxHoldMicros = 200000;
  static constexpr double kSlowBytesPerSecond = 400000;
  // Before a large frame has measured the link, a link whose round trip is
  // longer than this may be slow: whole-picture frames wait for the
  // program to settle, at most kUnmeasuredHoldMicros after the last frame.
  // (Settled: it waits for a key, or pauses long enough to be seen.)
  static constexpr int64_t kFarTripMicros = 100000;
  static constexpr int64_t kUnmeasuredHoldMicros = 3000000;
  // No change waits longer than this after it came due.
  static constexpr int64_t kMaxWholeHoldMicros = 3000000;
  // A frame changes the whole picture when at least this share (in
  // percent) of its rows look different.
  static constexpr int kWholeRowsPercent = 50;
  // A frame this large measures the link; smaller ones mostly its delay.
  static constexpr size_t kMeasuringBytes = 16384;

  static bool wholePicture(size_t changedRows, size_t rows) {
    return changedRows * 100 >= rows * kWholeRowsPercent;
  }

  // The frame that is due at `now`: -1 to send it, or the time it is held
  // until. `settled`: the program waits for a key, so nothing more is
  // coming.
  int64_t holdUntil(bool whole, bool settled, int64_t now);

  // A frame of `bytes` went out at `now`.
  void sent(bool whole, size_t bytes, int64_t now);
  // The terminal answered for the last frame sent, at `now`.
  void answered(int64_t now);

  // The bytes a second pictures may take now.
  double budget() const;
  // What the link has been seen to carry, in bytes a second (0: not yet).
  double bytesPerSecond() const { return rate_; }

 private:
  int64_t micros(size_t bytes) const;

  int64_t sentAt_ = -1;
  size_t bytes_ = 0;
  int64_t wholeSentAt_ = -1;
  size_t wholeBytes_ = 0;
  int64_t tripFrom_ = -1;
  size_t tripBytes_ = 0;
  double rate_ = 0;
  bool measured_ = false;  // a large frame's trip has set rate_
  int64_t shortestTrip_ = -1;
  int64_t dueSince_ = -1;  // a frame is due and held since
};

}  // namespace korvel
