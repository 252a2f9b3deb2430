// A monotonic clock under the test's control: time moves only when the host
// sleeps (each sleep waking `lateMicros` after its deadline, as a busy
// machine's do) or when the test moves it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/clock.h"

namespace korvel::test {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(int64_t start = 1000000) : now_(start) {}
  int64_t now() const override { return now_; }
  void sleepUntil(int64_t deadline) override {
    ++sleeps;
    now_ = std::max(now_, deadline + lateMicros);
  }
  void advance(int64_t micros) { now_ += micros; }

  int64_t lateMicros = 0;
  int sleeps = 0;

 private:
  int64_t now_;
};

}  // namespace korvel::test
