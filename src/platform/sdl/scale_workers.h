// Threads that share out the rows of a whole-frame scale (a fade in a big
// window) with the thread that asks. Between frames they sleep.
//
// Putting pixels in memory that the display server has just read is slow
// for one thread (every cache line is fetched back from the server's
// side); a few threads wait for those lines side by side.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sdl/scaler.h"

namespace korvel {

class ScaleWorkers {
 public:
  // `helpers` threads besides the caller's (0: the caller does it all).
  explicit ScaleWorkers(int helpers);
  ~ScaleWorkers();
  ScaleWorkers(const ScaleWorkers&) = delete;
  ScaleWorkers& operator=(const ScaleWorkers&) = delete;

  int helpers() const { return static_cast<int>(threads_.size()); }
  // Runs job(0) to job(parts - 1) on the helpers and the calling thread;
  // returns when all have run.
  void run(int parts, const std::function<void(int)>& job);

  // One fewer than this machine's cores, at most three.
  static int helpersForThisMachine();

 private:
  void work();

  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  const std::function<void(int)>* job_ = nullptr;
  int parts_ = 0;
  int next_ = 0;
  int finished_ = 0;
  bool stop_ = false;
};

// Below this many window rows a scale is not shared out: waking the
// helpers would cost more than it saves.
inline constexpr int kSharedScaleRows = 256;

// scaler.scale(), shared out among `workers` when it writes many rows; the
// pixels and bands are the same.
std::vector<RowBand> scaleShared(const SharpScaler& scaler, ScaleWorkers* workers, const uint32_t* source,
                                 const bool* damaged, uint32_t* window, int pitch);

}  // namespace korvel
