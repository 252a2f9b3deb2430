// The system's monotonic clock, and a seam for measuring the live hosts.
#pragma once

#include <cstdint>

namespace korvel {

// Microseconds on the monotonic clock.
int64_t monotonicMicros();

// Sleeps until the given monotonic time (absolute, so waking late once does
// not push later deadlines back). A signal may end it early.
void sleepUntilMicros(int64_t deadline);

// When set, each presented frame is reported with the time it went out and
// what presenting it cost.
using FrameObserver = void (*)(int64_t presentedAtMicros, int64_t costMicros);
void setFrameObserver(FrameObserver observer);
void reportFrame(int64_t presentedAtMicros, int64_t costMicros);

}  // namespace korvel
