/*
 * Turns the allowed minutes into absolute microsecond times, so that deadline() and over() only
 * compare; both use the same sums, so over() has its note from the very moment deadline() gives.
 */
#include "platform/terminal/session_limits.h"

#include <algorithm>

namespace korvel {
namespace {
constexpr int64_t kMinute = 60 * int64_t{1000000};
}

// Zero minutes left is a limit already reached at `start`, while zero idle minutes means no idle
// limit.
SessionLimits::SessionLimits(int64_t start, int minutesLeft, int idleMinutes)
    : end_(minutesLeft >= 0 ? start + minutesLeft * kMinute : -1),
      idleMicros_(idleMinutes > 0 ? idleMinutes * kMinute : 0),
      lastKey_(start),
      idleMinutes_(std::max(0, idleMinutes)) {}

int64_t SessionLimits::deadline() const {
  const int64_t idle = idleMicros_ > 0 ? lastKey_ + idleMicros_ : -1;
  if (end_ < 0) return idle;
  if (idle < 0) return end_;
  return std::min(end_, idle);
}

std::string SessionLimits::over(int64_t now) const {
  if (end_ >= 0 && now >= end_) return "Your time on the board is up. Goodbye!";
  if (idleMicros_ > 0 && now >= lastKey_ + idleMicros_)
    return "No key for " + std::to_string(idleMinutes_) + (idleMinutes_ == 1 ? " minute" : " minutes") +
           ": the session ends. Goodbye!";
  return {};
}

}  // namespace korvel
