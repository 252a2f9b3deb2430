// The headless host: the whole machine in memory, driven by a key script on
// a virtual clock, with snapshots of the screen at chosen moments. A run is
// reproducible to the byte; tests run it in-process, users through
// `korvel --display headless`.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/machine.h"

namespace korvel {

// One step of a key script, at its script time.
struct ScriptEvent {
  enum class Kind { Key, Snapshot };
  Kind kind = Kind::Key;
  uint64_t timeMs = 0;
  std::string bytes;  // Key: what enters the queue (extended keys: 0 and the scan code)
  std::string name;   // Snapshot: its name
  bool operator==(const ScriptEvent&) const = default;
};

struct KeyScriptError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct KeyScript {
  std::vector<ScriptEvent> events;
  uint64_t endMs = 0;  // the script time after its last token: it runs until then
};

// Parses a key script; throws KeyScriptError naming the line of a bad token.
KeyScript parseKeyScript(std::string_view text);

struct Snapshot {
  std::string name;
  uint64_t timeMs = 0;
  uint8_t mode = kModeText;
  std::vector<uint8_t> vram;    // graphics mode: 64000 bytes
  std::vector<uint8_t> pal;     // graphics mode: 768 bytes, 0..63
  std::vector<uint8_t> screen;  // text mode: 4000 bytes
  std::string text;             // text mode: the 25 rows as UTF-8, one line each
  bool graphics() const { return mode == kModeGraphics; }
};

struct TraceEvent {
  uint64_t timeMs = 0;
  std::string what;  // "tone 70", "tone off", "mode 0x13", "mode 0x3"
  bool operator==(const TraceEvent&) const = default;
};

struct HeadlessOptions {
  std::filesystem::path directory = ".";  // the program's current directory
  std::string keyScript;                  // the script's text
  std::filesystem::path snapshotDir;      // empty: snapshots kept in memory only
  bool realClock = false;                 // false: the virtual clock
  std::filesystem::path traceFile;        // empty: no trace file
  int failWrite = 0;                      // the n-th write-side file operation fails
  uint32_t heapBytes = kHeapBytes;
  std::ostream* out = nullptr;  // console echo; null: std::cout
  std::ostream* err = nullptr;  // host warnings; null: std::cerr
  bool ansi = false;            // echo the final text screen with ANSI colours (CP437 via iconv)
};

class HeadlessHost : public Machine {
 public:
  explicit HeadlessHost(HeadlessOptions options);
  ~HeadlessHost() override;

  void setVideoMode(uint8_t mode) override;
  bool keyPressed() override;
  uint8_t readKey() override;
  void sound(unsigned hertz) override;
  void noSound() override;
  void delay(unsigned milliseconds) override;

  // The end of the run, however it came: takes the snapshots still pending
  // (of the final state) and, in the text mode, echoes the text screen.
  // Called once; later calls do nothing.
  void finish();

  uint64_t clockMs() const { return clock_; }
  const std::vector<Snapshot>& snapshots() const { return snapshots_; }
  const Snapshot* snapshot(std::string_view name) const;
  const std::vector<TraceEvent>& trace() const { return trace_; }
  // Bytes in the keyboard queue, not yet read.
  size_t queuedKeys() const { return queue_.size(); }

  // The text screen's 25 rows as UTF-8, trailing blanks kept, "\n" after each.
  static std::string screenText(const uint8_t* text);

 protected:
  void onConsoleWrite(std::string_view text) override;

 private:
  void syncClock();  // real clock: read the wall time
  void advanceTo(uint64_t timeMs);
  void pump();  // everything due at the current clock
  void takeSnapshot(const std::string& name);
  bool scriptLeft() const { return next_ < script_.size() || clock_ < scriptEndMs_; }
  void addTrace(std::string what);
  [[noreturn]] void scriptEnded();

  HeadlessOptions options_;
  std::ostream& out_;
  std::ostream& err_;
  std::vector<ScriptEvent> script_;
  uint64_t scriptEndMs_ = 0;
  size_t next_ = 0;
  std::deque<uint8_t> queue_;
  uint64_t clock_ = 0;
  int64_t startMicros_ = 0;
  int64_t deadlineMicros_ = 0;
  bool modeSwitched_ = false;
  bool finished_ = false;
  std::vector<Snapshot> snapshots_;
  std::vector<TraceEvent> trace_;
  std::ofstream* traceOut_ = nullptr;
};

// Runs a program on a host to its end and gives the process exit code: the
// program's own, a run-time error's number (reported on `err`), or the
// host's stop code (its message on `err`). Calls host.finish() in every case.
int runOnHeadless(HeadlessHost& host, int (*program)(Platform&), std::ostream& err);

}  // namespace korvel
