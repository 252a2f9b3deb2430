// The real clock of the window and terminal hosts.
//
// The program's delays are chained on a monotonic clock: each delay ends at
// the previous delay's deadline plus its own length, so a run of 1 ms waits
// keeps its total however late the sleeps wake. When the program has fallen
// well behind (it waited for a key, or the machine stalled) the chain starts
// again from now instead of rushing to catch up.
#pragma once

#include <cstdint>

namespace korvel {

// Microseconds on the monotonic clock.
int64_t monotonicMicros();

// Sleeps until the given monotonic time (absolute, so waking late once does
// not push later deadlines back). A signal may end it early.
void sleepUntilMicros(int64_t deadline);

class DelayChain {
 public:
  // How far behind the chain may fall before it restarts from now.
  static constexpr int64_t kMaxLagMicros = 50000;

  // The deadline of a delay of `milliseconds` starting now.
  int64_t next(unsigned milliseconds, int64_t now);
  // Forget the chain: the next delay counts from its own start.
  void reset() { active_ = false; }

 private:
  int64_t deadline_ = 0;
  bool active_ = false;
};

}  // namespace korvel

namespace korvel {

// A seam for measuring the live hosts: when set, each presented frame is
// reported with the time it went out and what presenting it cost.
using FrameObserver = void (*)(int64_t presentedAtMicros, int64_t costMicros);
void setFrameObserver(FrameObserver observer);
void reportFrame(int64_t presentedAtMicros, int64_t costMicros);

}  // namespace korvel
