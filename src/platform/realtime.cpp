#include "platform/realtime.h"

#include <ctime>

namespace korvel {

int64_t monotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

void sleepUntilMicros(int64_t deadline) {
  // An absolute sleep on the same clock; a signal cuts it short and the
  // caller looks at the clock again.
  timespec ts{};
  ts.tv_sec = static_cast<time_t>(deadline / 1000000);
  ts.tv_nsec = static_cast<long>((deadline % 1000000) * 1000);
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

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
