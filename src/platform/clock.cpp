/*
 * Implements the monotonic clock and the chaining of delay deadlines.
 */
#include "platform/clock.h"

#include "platform/realtime.h"

namespace korvel {

int64_t MonotonicClock::now() const {
  return monotonicMicros();
}

void MonotonicClock::sleepUntil(int64_t deadline) {
  sleepUntilMicros(deadline);
}

int64_t DelayChain::next(unsigned milliseconds, int64_t now) {
  // With the deadline at 1000 and now at 1300, 1 ms gives 2000, not 2300.
  if (!active_ || now - deadline_ > kMaxLagMicros) deadline_ = now;
  active_ = true;
  deadline_ += static_cast<int64_t>(milliseconds) * 1000;
  return deadline_;
}

}  // namespace korvel
