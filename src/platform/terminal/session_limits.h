// A board's rules for a caller's session: the time the board has left the
// caller (the drop file's minutes left) and the time a session may go
// without a key. Pure arithmetic on the host's clock.
#pragma once

#include <cstdint>
#include <string>

namespace korvel {

class SessionLimits {
 public:
  // No limits.
  SessionLimits() = default;
  // From `start`: `minutesLeft` of the board's time (negative: none) and
  // `idleMinutes` without a key (0 or less: none).
  SessionLimits(int64_t start, int minutesLeft, int idleMinutes);

  // A key came at `now`.
  void keyTyped(int64_t now) { lastKey_ = now; }
  // When the session ends unless a key comes, or -1.
  int64_t deadline() const;
  // What ended the session by `now`, as the note for the caller; empty
  // while it goes on.
  std::string over(int64_t now) const;

 private:
  int64_t end_ = -1;        // the board's time runs out
  int64_t idleMicros_ = 0;  // 0: no idle limit
  int64_t lastKey_ = 0;
  int idleMinutes_ = 0;
};

}  // namespace korvel
