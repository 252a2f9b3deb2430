// The headless host: the whole machine in memory, driven by a key script on
// a virtual clock, with snapshots of the screen at chosen moments. A run is
// reproducible to the byte; tests run it in-process, users through
// `korvel --display headless`.
//
// On the host core it is the host whose events are the script's: keys
// enter the queue and snapshots are taken when the clock reaches their
// time. The virtual clock jumps to the end of each wait; --clock real runs
// the same script on the monotonic clock. With a recording, the host
// presents like a display (25 frames a second of the run's clock) and each
// frame, and each snapshot, goes into the GIF.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/headless/gif_recorder.h"
#include "platform/host.h"
#include "platform/host_core.h"
#include "platform/key_script.h"

namespace korvel {

struct Snapshot {
  std::string name;
  uint64_t timeMs = 0;
  uint8_t mode = kModeText;
  std::vector<uint8_t> vram;    // graphics mode: 64000 bytes
  std::vector<uint8_t> pal;     // graphics mode: 768 bytes, 0..63
  std::vector<uint8_t> screen;  // text mode: 4000 bytes
  std::string text;             // text mode: the 25 rows as UTF-8, one line each
  std::string words;            // graphics mode: the screen in words (WordsModel::text())
  bool graphics() const { return mode == kModeGraphics; }
};

struct TraceEvent {
  uint64_t timeMs = 0;
  std::string what;  // "tone 70", "tone off", "mode 0x13", "mode 0x3"
  bool operator==(const TraceEvent&) const = default;
};

// A recording's frames: 25 a second at most, 40 ms apart.
inline constexpr int kRecordFps = 25;

struct HeadlessOptions {
  std::filesystem::path directory = ".";  // the program's current directory
  std::string keyScript;                  // the script's text
  std::filesystem::path snapshotDir;      // empty: snapshots kept in memory only
  bool realClock = false;                 // false: the virtual clock
  std::unique_ptr<Clock> clock;           // a clock of the caller's (tests); overrides realClock
  std::filesystem::path traceFile;        // empty: no trace file
  int failWrite = 0;                      // the n-th write-side file operation fails
  uint32_t heapBytes = kHeapBytes;
  std::ostream* out = nullptr;  // console echo; null: std::cout
  std::ostream* err = nullptr;  // host warnings; null: std::cerr
  bool ansi = false;            // echo the final text screen with ANSI colours

  // Empty: no recording; else the animated GIF of the run to write.
  std::filesystem::path recordFile;
  // The recording's frames per second of the run, at most.
  int recordFps = kRecordFps;
};

class HeadlessHost : public HostCore {
 public:
  explicit HeadlessHost(HeadlessOptions options);
  ~HeadlessHost() override;

  void setVideoMode(uint8_t mode) override;
  void sound(unsigned hertz) override;
  void noSound() override;

  // The end of the run, however it came: takes the snapshots still pending
  // (of the final state) and, in the text mode, echoes the text screen.
  // Called once; later calls do nothing.
  void finish();

  uint64_t clockMs() const;
  const std::vector<Snapshot>& snapshots() const { return snapshots_; }
  const Snapshot* snapshot(std::string_view name) const;
  const std::vector<TraceEvent>& trace() const { return trace_; }
  // Bytes in the keyboard queue, not yet read.
  size_t queuedKeys() { return keys().size(); }
  // Why the recording could not be written (after finish()); empty when it
  // was, or when there is none.
  const std::string& recordingError() const { return recordingError_; }

 protected:
  void takeEvents(int64_t now) override;
  void waitForEvents(int64_t now, int64_t until) override;
  int64_t eventDeadline() const override;
  void noKeyWaiting() override;
  void echo(const std::string& utf8) override;
  bool present(const Damage& damage, int64_t now) override;

 private:
  void record(bool pin);
  void takeSnapshot(const std::string& name);
  bool scriptLeft() const;
  void addTrace(std::string what);

  HeadlessOptions options_;
  std::ostream& out_;
  std::ostream& err_;
  std::vector<ScriptEvent> script_;
  uint64_t scriptEndMs_ = 0;
  size_t next_ = 0;
  int64_t startMicros_ = 0;
  bool finished_ = false;
  std::vector<Snapshot> snapshots_;
  std::vector<TraceEvent> trace_;
  std::unique_ptr<std::ofstream> traceOut_;
  std::unique_ptr<GifRecorder> recorder_;
  std::string recordingError_;
};

// Runs a program on a host to its end and gives the process exit code: the
// program's own, a run-time error's number, an internal error's 70, or the
// host's stop code; the report goes to `err`. Calls host.finish() in every
// case, before the report. A recording that cannot be written is reported
// after it, and turns a good end's 0 into kExitRecordingFailed. On a run of
// the served desk (`served`: err is stderr), the report goes as
// reportForStderr says, the member's on stdout.
int runOnHeadless(HeadlessHost& host, int (*program)(Platform&), std::ostream& err, bool served = false);

// Opens the headless host the options describe, runs the program on it and
// gives the process exit code (--display headless).
int runHeadlessHost(const HostOptions& options, ProgramEntry program);

}  // namespace korvel
