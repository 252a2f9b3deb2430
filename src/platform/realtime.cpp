#include "platform/realtime.h"

#include <chrono>
#include <thread>
#if defined(__linux__)
#include <ctime>
#endif

namespace korvel {

// The steady clock is the monotonic one on every host.
int64_t monotonicMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void sleepUntilMicros(int64_t deadline) {
#if defined(__linux__)
  // An absolute sleep on the same clock; a signal cuts it short and the
  // caller looks at the clock again.
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(deadline / 1000000);
  ts.tv_nsec = static_cast<long>((deadline % 1000000) * 1000);
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
#else
  std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::microseconds(deadline)));
#endif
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
