/*
 * Shares numbered parts of one job between sleeping helper threads and the caller, and uses that
 * to cut a large scale into horizontal slices. One mutex guards the job, its counters and the stop
 * flag; it is let go while a part runs. There is room for one job at a time, so run() calls must
 * not overlap.
 */
#include "platform/sdl/scale_workers.h"

#include <algorithm>

namespace korvel {

ScaleWorkers::ScaleWorkers(int helpers) {
  for (int i = 0; i < helpers; ++i) threads_.emplace_back([this] { work(); });
}

ScaleWorkers::~ScaleWorkers() {
  {
    // Set under the lock, so a helper cannot test the flag, miss the wake-up and then sleep for
    // good.
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

int ScaleWorkers::helpersForThisMachine() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : static_cast<int>(std::min(cores - 1, 3u));
}

void ScaleWorkers::run(int parts, const std::function<void(int)>& job) {
  std::unique_lock lock(mutex_);
  job_ = &job;
  parts_ = parts;
  next_ = 0;
  finished_ = 0;
  lock.unlock();
  wake_.notify_all();
  lock.lock();
  while (next_ < parts_) {
    const int part = next_++;
    lock.unlock();
    job(part);
    lock.lock();
    ++finished_;
  }
  // Helpers may still be busy after the last part is handed out, and job_ points at the caller's
  // function, so it must outlive them.
  done_.wait(lock, [this] { return finished_ == parts_; });
  job_ = nullptr;
}

void ScaleWorkers::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || next_ < parts_; });
    if (stop_) return;
    const int part = next_++;
    const std::function<void(int)>* job = job_;
    lock.unlock();
    (*job)(part);
    lock.lock();
    if (++finished_ == parts_) done_.notify_all();
  }
}

std::vector<RowBand> scaleShared(const SharpScaler& scaler, ScaleWorkers* workers, const uint32_t* source,
                                 const bool* damaged, uint32_t* window, int pitch) {
  const int top = scaler.firstRow();
  const int height = scaler.endRow() - top;
  int rows = height;
  if (damaged && workers && workers->helpers() > 0) {
    // Roughly: the window rows per source row times the changed source rows.
    int changed = 0;
    for (int y = 0; y < scaler.sourceHeight(); ++y) changed += damaged[y] ? 1 : 0;
    // With 800 window rows, 200 source rows and 50 of them changed this gives 200, below the
    // threshold, so the caller scales alone.
    rows = height * changed / std::max(scaler.sourceHeight(), 1);
  }
  if (!workers || workers->helpers() == 0 || rows < kSharedScaleRows)
    return scaler.scale(source, damaged, window, pitch);
  // Twice as many slices as threads, so that one held up holds up less.
  const int parts = 2 * (workers->helpers() + 1);
  std::vector<std::vector<RowBand>> slices(static_cast<size_t>(parts));
  workers->run(parts, [&](int part) {
    slices[static_cast<size_t>(part)] = scaler.scaleSlice(
        source, damaged, window, pitch, top + height * part / parts, top + height * (part + 1) / parts);
  });
  std::vector<RowBand> bands;
  for (const auto& slice : slices) {
    for (const RowBand& b : slice) {
      // Joins bands that meet at a slice's edge.
      if (!bands.empty() && bands.back().bottom == b.top) {
        bands.back().bottom = b.bottom;
      } else {
        bands.push_back(b);
      }
    }
  }
  return bands;
}

}  // namespace korvel
