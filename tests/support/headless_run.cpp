/*
 * Copies a folder, a key script and the options into the host's settings, runs the program on that
 * host while two string streams collect its output, and returns the texts, exit code and host
 * together.
 */
#include "support/headless_run.h"

#include <gtest/gtest.h>

#include <sstream>

#include "app/program.h"

namespace korvel::test {

const Snapshot* HeadlessRun::snapshot(std::string_view name) const {
  // A HeadlessRun that was not filled by a run has a null host, which counts here as a missing
  // snapshot.
  const Snapshot* s = host ? host->snapshot(name) : nullptr;
  if (!s) ADD_FAILURE() << "the run took no snapshot named " << name;
  return s;
}

HeadlessRun runHeadless(const std::filesystem::path& dir, std::string_view keys, const RunOptions& options) {
  std::ostringstream out;
  std::ostringstream err;
  HeadlessOptions h;
  h.directory = dir;
  h.keyScript = std::string(keys);
  h.snapshotDir = options.snapshotDir;
  h.traceFile = options.traceFile;
  h.failWrite = options.failWrite;
  h.heapBytes = options.heapBytes;
  h.out = &out;
  h.err = &err;
  HeadlessRun run;
  run.host = std::make_unique<HeadlessHost>(std::move(h));
  run.exitCode = runOnHeadless(*run.host, options.program ? options.program : &runProgram, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

}  // namespace korvel::test
