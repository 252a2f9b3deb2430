// A host's time, and the rule its delays keep.
//
// Every host reads time through a Clock: the live hosts and the headless
// host's --clock real run on the monotonic clock, the headless host's
// default on a virtual clock that moves only when the program waits. The
// delay rule is the same on both: each delay ends at the previous delay's
// deadline plus its own length, so a run of 1 ms waits keeps its total
// however late the sleeps wake. When the program has fallen well behind
// (it waited for a key, or the machine stalled) the chain starts again from
// now instead of rushing to catch up.
#pragma once

#include <cstdint>

namespace korvel {

class Clock {
 public:
  virtual ~Clock() = default;
  // Microseconds since some fixed start.
  virtual int64_t now() const = 0;
  // Until the given time. May return early (a signal); callers look again.
  virtual void sleepUntil(int64_t deadline) = 0;
};

// The system's monotonic clock.
class MonotonicClock final : public Clock {
 public:
  int64_t now() const override;
  void sleepUntil(int64_t deadline) override;
};

// Time that moves only when somebody sleeps: a sleep jumps to its deadline.
class VirtualClock final : public Clock {
 public:
  int64_t now() const override { return now_; }
  void sleepUntil(int64_t deadline) override {
    if (deadline > now_) now_ = deadline;
  }

 private:
  int64_t now_ = 0;
};

class DelayChain {
 public:
  // How far behind the chain may fall before it restarts from now.
  static constexpr int64_t kMaxLagMicros = 50000;

  // The deadline of a delay of `milliseconds` starting now.
  int64_t next(unsigned milliseconds, int64_t now);
  // Forget the chain: the next delay counts from its own start.
  void reset() { active_ = false; }
  // The deadline of the last delay; meaningful only while active().
  int64_t deadline() const { return deadline_; }
  bool active() const { return active_; }

 private:
  int64_t deadline_ = 0;
  bool active_ = false;
};

}  // namespace korvel
