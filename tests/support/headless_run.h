// Whole-program runs in-process on the headless host: a folder and a key
// script in; the exit code, what went to stdout and stderr, the snapshots,
// the trace and the host itself (its memory, files, clock) out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/headless/headless_host.h"

namespace korvel::test {

struct RunOptions {
  int failWrite = 0;                    // the n-th write-side file operation fails
  uint32_t heapBytes = kHeapBytes;      // the heap budget
  std::filesystem::path snapshotDir;    // also write the snapshot files there
  std::filesystem::path traceFile;      // also write the trace file
  int (*program)(Platform&) = nullptr;  // null: korvel::runProgram
};

struct HeadlessRun {
  int exitCode = 0;
  std::string out;  // the console echo
  std::string err;  // run-time error report or host stop message
  std::unique_ptr<HeadlessHost> host;

  // The snapshot of that name (the last one, when a name came twice); a
  // test failure and null when the run did not take it.
  const Snapshot* snapshot(std::string_view name) const;
  const std::vector<Snapshot>& snapshots() const { return host->snapshots(); }
  const std::vector<TraceEvent>& trace() const { return host->trace(); }
};

// Runs the program with KORVEL.* files in `dir` and the key script `keys`.
HeadlessRun runHeadless(const std::filesystem::path& dir, std::string_view keys,
                        const RunOptions& options = {});

}  // namespace korvel::test
