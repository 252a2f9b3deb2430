#include "platform/terminal/frame_pacing.h"

#include <algorithm>

namespace korvel {

double FramePacer::budget() const {
  return rate_ > 0 ? std::min(kBudgetBytesPerSecond, rate_ / kLinkShare) : kBudgetBytesPerSecond;
}

int64_t FramePacer::micros(size_t bytes) const {
  return static_cast<int64_t>(1e6 * static_cast<double>(bytes) / budget());
}

int64_t FramePacer::holdUntil(bool whole, bool settled, int64_t now) {
  if (settled || sentAt_ < 0) return -1;
  if (dueSince_ < 0) dueSince_ = now;
  int64_t at = 0;
  if (!whole) {
    at = sentAt_ + std::min(micros(bytes_), kMaxHoldMicros);
    if (rate_ > 0 && rate_ < kSlowBytesPerSecond) at = std::max(at, dueSince_ + kMaxHoldMicros);
  } else {
    at = sentAt_ + micros(bytes_);
    if (wholeSentAt_ >= 0) at = std::max(at, wholeSentAt_ + std::max(kMinWholeMicros, micros(wholeBytes_)));
    if (!measured_ && shortestTrip_ > kFarTripMicros) at = std::max(at, sentAt_ + kUnmeasuredHoldMicros);
    at = std::min(at, dueSince_ + kMaxWholeHoldMicros);
  }
  return now >= at ? -1 : at;
}

void FramePacer::sent(bool whole, size_t bytes, int64_t now) {
  sentAt_ = now;
  dueSince_ = -1;
  bytes_ = bytes;
  tripFrom_ = now;
  tripBytes_ = bytes;
  if (!whole) return;
  wholeSentAt_ = now;
  wholeBytes_ = bytes;
}

void FramePacer::answered(int64_t now) {
  if (tripFrom_ < 0) return;
  // Bytes over their round trip: the delay counts against the rate, so a
  // small frame over a distant link reads slow and may only raise it; a
  // large one says what the link carries now.
  const int64_t trip = std::max<int64_t>(1, now - tripFrom_);
  const double seen = 1e6 * static_cast<double>(tripBytes_) / static_cast<double>(trip);
  rate_ = tripBytes_ >= kMeasuringBytes ? seen : std::max(rate_, seen);
  measured_ = measured_ || tripBytes_ >= kMeasuringBytes;
  shortestTrip_ = shortestTrip_ < 0 ? trip : std::min(shortestTrip_, trip);
  tripFrom_ = -1;
}

}  // namespace korvel
