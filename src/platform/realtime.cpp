#include "platform/realtime.h"

#include <ctime>

namespace korvel {

int64_t monotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void sleepUntilMicros(int64_t deadline) {
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(deadline / 1000000);
  ts.tv_nsec = static_cast<long>((deadline % 1000000) * 1000);
  // A signal cuts the sleep short; the caller looks at the clock again.
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

int64_t DelayChain::next(unsigned milliseconds, int64_t now) {
  if (!active_ || now - deadline_ > kMaxLagMicros) deadline_ = now;
  active_ = true;
  deadline_ += static_cast<int64_t>(milliseconds) * 1000;
  return deadline_;
}

}  // namespace korvel

namespace korvel {
namespace {
FrameObserver gFrameObserver = nullptr;
}

void setFrameObserver(FrameObserver observer) {
  gFrameObserver = observer;
}

void reportFrame(int64_t presentedAtMicros, int64_t costMicros) {
  if (gFrameObserver) gFrameObserver(presentedAtMicros, costMicros);
}

}  // namespace korvel
