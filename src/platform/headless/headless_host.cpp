// The headless host.
#include "platform/headless/headless_host.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "platform/png.h"
#include "platform/rgb_frame.h"
#include "platform/runner.h"

namespace korvel {

namespace fs = std::filesystem;

namespace {

// A clock the caller supplies wins over realClock. It is moved out, so the options the host keeps
// afterwards hold a null clock.
std::unique_ptr<Clock> chooseClock(HeadlessOptions& options) {
  if (options.clock) return std::move(options.clock);
  if (options.realClock) return std::make_unique<MonotonicClock>();
  return std::make_unique<VirtualClock>();
}

bool writeBytes(const fs::path& path, const void* data, size_t size) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(f);
}

// The screen as an indexed PNG: the 256 colour registers and one byte a
// pixel, a third of what an RGB picture gives zlib, at zlib's fastest level.
bool writeScreenPng(const fs::path& path, const uint8_t* video, const uint8_t* registers) {
  std::array<uint8_t, 768> palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = level8(registers[i]);
  std::string error;
  return writePng(path, {kScreenWidth, kScreenHeight, PngColours::Indexed, video, palette.data()},
                  kPngFastLevel, error);
}

}  // namespace

// The base class is built first, so directory, heapBytes and the clock are taken from the
// parameter before it is moved into options_. From then on only options_ may be read, as out_ and
// err_ do. startMicros_ is the zero of the run's time: script times, trace times and the recording
// all count from it.
HeadlessHost::HeadlessHost(HeadlessOptions options)
    : HostCore(options.directory, options.heapBytes, chooseClock(options), HostPace{}),
      options_(std::move(options)),
      out_(options_.out ? *options_.out : std::cout),
      err_(options_.err ? *options_.err : std::cerr),
      startMicros_(clock().now()) {
  KeyScript script = parseKeyScript(options_.keyScript);
  script_ = std::move(script.events);
  scriptEndMs_ = script.endMs;
  drive().failWriteOperation(options_.failWrite);
  if (!options_.traceFile.empty()) {
    traceOut_ = std::make_unique<std::ofstream>(options_.traceFile, std::ios::trunc);
    if (!*traceOut_) throw std::runtime_error("cannot write the trace file " + options_.traceFile.string());
  }
  if (!options_.snapshotDir.empty()) {
    std::error_code ec;
    fs::create_directories(options_.snapshotDir, ec);
    if (ec) throw std::runtime_error("cannot make the snapshot folder " + options_.snapshotDir.string());
  }
  if (!options_.recordFile.empty()) {
    recorder_ = std::make_unique<GifRecorder>(options_.recordFile);
    // The display is looked at as often as the recording takes frames:
    // changes in between join the next frame.
    const int fps =
        std::clamp(options_.recordFps, 1, 1000000 / static_cast<int>(GifRecorder::kMinFrameMicros));
    // The clamp runs from 1 to 1000000 / 20000 = 50 frames a second, which also rules out a
    // division by zero. The default of 25 gives 40000 microseconds between frames; a request for
    // 100 is cut to 50 and gives 20000, the recorder's own minimum.
    setPace(HostPace{1000000 / fps, 0});
  }
  takeEvents(clock().now());  // keys typed ahead, and snapshots of the screen before the program starts
}

HeadlessHost::~HeadlessHost() = default;

uint64_t HeadlessHost::clockMs() const {
  return static_cast<uint64_t>((clock().now() - startMicros_) / 1000);
}

// The script can end later than its last event, so with all events played the run still has time
// left until scriptEndMs_.
bool HeadlessHost::scriptLeft() const {
  return next_ < script_.size() || clockMs() < scriptEndMs_;
}

void HeadlessHost::takeEvents(int64_t now) {
  const auto ms = static_cast<uint64_t>((now - startMicros_) / 1000);
  playDueEvents(script_, next_, ms, keys(), [this](const std::string& name) { takeSnapshot(name); });
}

// Input comes from the script alone, so nothing can cut the wait short and it sleeps the whole way
// to `until`.
void HeadlessHost::waitForEvents(int64_t, int64_t until) {
  clockForWaits().sleepUntil(until);
}

// Gives an absolute time on the host's clock, not one relative to the start. With startMicros_ at
// 2000000, an event at 1500 ms is due at 3500000, which takeEvents turns back into exactly 1500.
// After the last event the script's end is the deadline, and -1 means neither is left.
int64_t HeadlessHost::eventDeadline() const {
  if (next_ < script_.size()) return startMicros_ + static_cast<int64_t>(script_[next_].timeMs) * 1000;
  if (clockMs() < scriptEndMs_) return startMicros_ + static_cast<int64_t>(scriptEndMs_) * 1000;
  return -1;
}

// A program waiting for a key that the script can no longer supply would wait for ever, so the run
// is stopped by throwing. While events or script time remain, this returns normally.
void HeadlessHost::noKeyWaiting() {
  if (!scriptLeft()) throw HostStop{kExitScriptEnded, "key script ended"};
}

void HeadlessHost::setVideoMode(uint8_t mode) {
  HostCore::setVideoMode(mode);
  // Other mode values still reach the base class but leave no trace event.
  if (mode != kModeGraphics && mode != kModeText) return;
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%x", mode);
  addTrace(std::string("mode ") + hex);
}

void HeadlessHost::sound(unsigned hertz) {
  addTrace("tone " + std::to_string(hertz));
}

void HeadlessHost::noSound() {
  addTrace("tone off");
}

void HeadlessHost::addTrace(std::string what) {
  // The event is kept in memory whether or not there is a trace file.
  trace_.push_back({clockMs(), std::move(what)});
  if (traceOut_) {
    *traceOut_ << "t=" << trace_.back().timeMs << ' ' << trace_.back().what << '\n';
    // Flushed line by line, so the file holds every event so far even if the process dies in the
    // middle of the run.
    traceOut_->flush();
  }
}

void HeadlessHost::echo(const std::string& utf8) {
  out_ << utf8;
  out_.flush();
}

// Copies the screen into memory first and writes files only when a snapshot folder is set. A
// failed write costs a warning, not the run: the snapshot is still stored and still pinned in the
// recording.
void HeadlessHost::takeSnapshot(const std::string& name) {
  Snapshot snap;
  snap.name = name;
  snap.timeMs = clockMs();
  snap.mode = videoMode();
  bool ok = true;
  const fs::path base = options_.snapshotDir / name;
  if (snap.graphics()) {
    snap.vram.assign(video_.begin(), video_.end());
    snap.pal.assign(registers_.begin(), registers_.end());
    snap.words = words().text();
    if (!options_.snapshotDir.empty()) {
      // concat changes the path it is called on, so each file starts from a fresh copy of base. It
      // appends rather than replacing an extension: a snapshot "a.b" becomes "a.b.vram". The first
      // failure skips the files after it.
      ok = writeBytes(fs::path(base).concat(".vram"), snap.vram.data(), snap.vram.size()) &&
           writeBytes(fs::path(base).concat(".pal"), snap.pal.data(), snap.pal.size()) &&
           writeScreenPng(fs::path(base).concat(".png"), video_.data(), registers_.data()) &&
           writeBytes(fs::path(base).concat(".words.txt"), snap.words.data(), snap.words.size());
    }
  } else {
    snap.screen.assign(text_.begin(), text_.end());
    snap.text = textScreenAsUtf8(text_.data());
    if (!options_.snapshotDir.empty()) {
      ok = writeBytes(fs::path(base).concat(".screen"), snap.screen.data(), snap.screen.size()) &&
           writeBytes(fs::path(base).concat(".txt"), snap.text.data(), snap.text.size());
    }
  }
  if (!ok) err_ << "korvel: cannot write snapshot " << base.string() << "\n";
  snapshots_.push_back(std::move(snap));
  // The recording shows at this moment what the snapshot holds.
  record(true);
}

bool HeadlessHost::present(const Damage&, int64_t) {
  record(false);
  // A recording is no display: the frame observers (the live hosts'
  // measurements) hear nothing of it.
  return false;
}

void HeadlessHost::record(bool pin) {
  if (!recorder_) return;
  recorder_->capture(clock().now() - startMicros_, videoMode() == kModeGraphics, video_.data(),
                     registers_.data(), text_.data(), pin);
}

const Snapshot* HeadlessHost::snapshot(std::string_view name) const {
  // Names may repeat, and the search from the back finds the latest. The pointer leads into
  // snapshots_, so taking another snapshot can invalidate it.
  for (auto it = snapshots_.rbegin(); it != snapshots_.rend(); ++it)
    if (it->name == name) return &*it;
  return nullptr;
}

void HeadlessHost::finish() {
  if (finished_) return;
  finished_ = true;
  takeEvents(clock().now());
  // Snapshots whose time never came are taken now, stamped with the present clock: one scripted
  // for 5000 ms in a run that ended at 3000 gets timeMs 3000. Keys still left are passed over.
  for (; next_ < script_.size(); ++next_)
    if (script_[next_].kind == ScriptEvent::Kind::Snapshot) takeSnapshot(script_[next_].name);
  if (recorder_) {
    // The display as the run left it, shown or not.
    record(false);
    // This has to follow the snapshots above, since the recorder ignores captures once finished.
    // The result can be dropped because a failure leaves its reason in recordingError_.
    recorder_->finish(clock().now() - startMicros_, recordingError_);
  }
  const std::string screen = finalTextScreen(options_.ansi);
  if (!screen.empty()) {
    out_ << screen;
    out_.flush();
  }
}

int runOnHeadless(HeadlessHost& host, int (*program)(Platform&), std::ostream& err, bool served) {
  StopSignals signals;
  const RunEnd end = runGuarded(host, program);
  // Finishing before the report puts the echoed text screen ahead of it, and settles
  // recordingError() for the test below.
  host.finish();
  if (served) {
    std::string toStdout;
    err << reportForStderr(end, true, toStdout);
    std::cout << toStdout << std::flush;
  } else if (!end.report.empty()) {
    err << end.report << "\n";
  }
  if (!host.recordingError().empty()) {
    err << "korvel: " << host.recordingError() << "\n";
    if (end.exitCode == 0) return kExitRecordingFailed;
  }
  return end.exitCode;
}

}  // namespace korvel
