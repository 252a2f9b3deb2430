#include "platform/web/web_host.h"

#include <emscripten.h>

#include <array>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

#include "platform/host_core.h"
#include "platform/key_script.h"
#include "platform/rgb_frame.h"
#include "platform/runner.h"
#include "platform/text_screen.h"
#include "platform/web/web_keys.h"
#include "platform/web/web_touch.h"
#include "platform/web/web_words.h"

// clang-format off
// --- The page's side (web/korvel.js provides Module.korvel) ------------------

// Mounts the browser's storage at `folder` and loads what it holds.
EM_ASYNC_JS(void, korvel_web_mount, (const char* folder),
            { await Module.korvel.mount(UTF8ToString(folder)); });

// Writes the folder back to the browser's storage; `savedForm` names the
// form file when the write was the form's save, else it is empty.
EM_ASYNC_JS(void, korvel_web_sync, (const char* savedForm),
            { await Module.korvel.sync(UTF8ToString(savedForm)); });

// Waits up to `ms` milliseconds, less when a key arrives.
EM_ASYNC_JS(void, korvel_web_wait, (double ms), { await Module.korvel.wait(ms); });

// The next key event: its DOM key value into `buffer`, and its modifiers;
// -1 when none is waiting. A tap has the modifier kWebTap and "x y".
EM_JS(int, korvel_web_next_key, (char* buffer, int size), { return Module.korvel.nextKey(buffer, size); });

// A frame of `width` x `height` RGBA pixels.
EM_JS(void, korvel_web_frame, (const uint8_t* rgba, int width, int height),
      { Module.korvel.frame(rgba, width, height); });

// The script's snapshot `name` of the frame shown now.
EM_JS(void, korvel_web_snapshot, (const char* name, int mode),
      { Module.korvel.snapshot(UTF8ToString(name), mode); });

EM_JS(void, korvel_web_tone, (int hertz), { Module.korvel.tone(hertz); });

// The screen in words (web_words.h), as JSON.
EM_JS(void, korvel_web_words, (const char* json), { Module.korvel.words(UTF8ToString(json)); });

EM_JS(void, korvel_web_ended, (int code, const char* report, int failed),
      { Module.korvel.ended(code, UTF8ToString(report), failed); });

EM_JS(double, korvel_web_now, (), { return performance.now(); });
// clang-format on

namespace korvel {
namespace {

namespace fs = std::filesystem;

// The program's folder, in the browser's storage, and the bundled network.
constexpr const char* kDeskFolder = "/desk";
constexpr const char* kBundleFolder = "/bundle";
constexpr const char* kKeyScriptFile = "/korvel-keys";

// The shortest time between frames: the usual display's refresh.
constexpr int64_t kFrameMicros = 16667;
constexpr int64_t kPollMicros = 1000;
// On the virtual clock the tab is given back at least this often (real time).
constexpr double kVirtualYieldMs = 20;

// A form file: the program writes these, so the visitor's copy is theirs.
bool isFormFile(const fs::path& name) {
  std::string ext = name.extension().string();
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return ext == ".APP";
}

// The page's clock; a sleep gives the tab back to the browser and ends early
// when a key arrives.
class PageClock final : public Clock {
 public:
  int64_t now() const override { return static_cast<int64_t>(korvel_web_now() * 1000.0); }
  void sleepUntil(int64_t deadline) override {
    const int64_t left = deadline - now();
    if (left > 0) korvel_web_wait(static_cast<double>(left) / 1000.0);
  }
};

class WebHost final : public HostCore {
 public:
  WebHost(fs::path directory, const std::string& keyScript, bool virtualClock)
      : HostCore(std::move(directory), kHeapBytes,
                 virtualClock ? std::unique_ptr<Clock>(std::make_unique<VirtualClock>())
                              : std::unique_ptr<Clock>(std::make_unique<PageClock>()),
                 HostPace{kFrameMicros, kPollMicros}),
        scripted_(virtualClock),
        webWords_(HostCore::screenWords()),
        startMicros_(clock().now()),
        lastYieldMs_(korvel_web_now()) {
    if (scripted_) {
      KeyScript script = parseKeyScript(keyScript);
      script_ = std::move(script.events);
      scriptEndMs_ = script.endMs;
    }
    takeEvents(clock().now());
  }

  ScreenWords& screenWords() override { return webWords_; }
  void setVideoMode(uint8_t mode) override {
    HostCore::setVideoMode(mode);
    webWords_.reset();
  }

  void sound(unsigned hertz) override { korvel_web_tone(static_cast<int>(hertz)); }
  void noSound() override { korvel_web_tone(0); }

  int fileOpen(std::string_view name, OpenMode mode, FileHandle& handle) override {
    // A form file written over one that is there is the form's save; the
    // first form file, made from the data file's empty form when the form
    // is opened, is not.
    std::string existing;
    const bool replaces =
        mode != OpenMode::Read && isFormFile(std::string(name)) && findFirst(name, 0, existing);
    const int result = Machine::fileOpen(name, mode, handle);
    if (result == ioerr::kOk && mode != OpenMode::Read)
      writing_[handle] = replaces ? existing : std::string();
    return result;
  }
  int fileClose(FileHandle handle) override {
    const int result = Machine::fileClose(handle);
    // A written file goes to the browser's storage at once.
    if (auto it = writing_.find(handle); it != writing_.end()) {
      const std::string savedForm = result == ioerr::kOk ? it->second : std::string();
      writing_.erase(it);
      if (result == ioerr::kOk) korvel_web_sync(savedForm.c_str());
    }
    return result;
  }

  // A failed run's report in the canvas, as the PC's console would have
  // printed it: below the text screen's cursor, or on a blank text screen
  // when the run stopped in the graphics mode.
  void showReport(const std::string& report) override {
    const std::array<uint8_t, kTextBytes> cells = reportScreen(report + "\r\n");
    std::vector<uint32_t> pixels(static_cast<size_t>(kTextPixelWidth) * kTextPixelHeight);
    renderTextScreen(cells.data(), TextFont::standard(), pixels.data());
    send(pixels, kTextPixelWidth, kTextPixelHeight);
  }

  // The end of the run: pending snapshots of the final state, the last frame.
  void finish() {
    if (scripted_) {
      takeEvents(clock().now());
      for (; next_ < script_.size(); ++next_)
        if (script_[next_].kind == ScriptEvent::Kind::Snapshot) snapshot(script_[next_].name);
    }
    presentNow();
  }

 protected:
  void takeEvents(int64_t now) override {
    sendWords();
    if (scripted_) {
      const auto ms = static_cast<uint64_t>((now - startMicros_) / 1000);
      playDueEvents(script_, next_, ms, keys(), [this](const std::string& name) { snapshot(name); });
      return;
    }
    char key[64];
    for (int modifiers; (modifiers = korvel_web_next_key(key, sizeof key)) >= 0;)
      if (held_.size() < kKeyQueueKeys) held_.push_back({key, static_cast<unsigned>(modifiers)});
    while (!held_.empty()) {
      const PageEvent& e = held_.front();
      std::string codes;
      if (e.modifiers & kWebTap) {
        // A tap is turned into keys against the screen as it stands once the
        // keys before it are done and the program waits for the next.
        if (!keys().empty() || !settled()) break;
        int x = 0, y = 0;
        if (std::sscanf(e.key.c_str(), "%d %d", &x, &y) == 2) codes = tapKeys(touchScreen(), x, y);
      } else {
        codes = translateWebKey(e.key, e.modifiers);
      }
      for (char b : codes) keys().push_back(static_cast<uint8_t>(b));
      held_.pop_front();
    }
  }

  void waitForEvents(int64_t, int64_t until) override {
    clockForWaits().sleepUntil(until);
    if (!scripted_) return;
    // Virtual time runs ahead, but the tab still gets its turn now and then.
    if (const double now = korvel_web_now(); now - lastYieldMs_ >= kVirtualYieldMs) {
      emscripten_sleep(0);
      lastYieldMs_ = korvel_web_now();
    }
  }

  int64_t eventDeadline() const override {
    if (!scripted_) return -1;
    if (next_ < script_.size()) return startMicros_ + static_cast<int64_t>(script_[next_].timeMs) * 1000;
    if (scriptMs() < scriptEndMs_) return startMicros_ + static_cast<int64_t>(scriptEndMs_) * 1000;
    return -1;
  }

  void noKeyWaiting() override {
    if (scripted_ && next_ >= script_.size() && scriptMs() >= scriptEndMs_)
      throw HostStop{kExitScriptEnded, "key script ended"};
  }

  bool present(const Damage&, int64_t) override {
    if (mode_ == kModeGraphics) {
      pixels_.resize(kScreenBytes);
      frameToRgb(video_.data(), registers_.data(), pixels_.data());
      send(pixels_, kScreenWidth, kScreenHeight);
    } else {
      pixels_.resize(static_cast<size_t>(kTextPixelWidth) * kTextPixelHeight);
      renderTextScreen(text_.data(), TextFont::standard(), pixels_.data());
      send(pixels_, kTextPixelWidth, kTextPixelHeight);
      sendJson(textScreenJson(text_.data()));
    }
    return true;
  }

 private:
  struct PageEvent {
    std::string key;
    unsigned modifiers;
  };

  // What the taps see of the screen.
  TouchScreen touchScreen() const { return touchScreenOf(words()); }

  // The words to the page when they have changed (graphics mode; the text
  // screen's go with its frames).
  void sendWords() {
    if (mode_ != kModeGraphics) return;
    if (words().revision() == wordsRevision_ && webWords_.revision() == extraRevision_) return;
    wordsRevision_ = words().revision();
    extraRevision_ = webWords_.revision();
    sendJson(screenJson(words(), webWords_));
  }
  void sendJson(std::string json) {
    if (json == lastJson_) return;
    lastJson_ = std::move(json);
    korvel_web_words(lastJson_.c_str());
  }
  // The screen stands still: the program waits for a key at its key loop,
  // or polls for one on a screen that changes only on keys.
  bool settled() const {
    const TouchScreen::Kind kind = touchScreen().kind;
    return waitingForKey() || kind == TouchScreen::Kind::Editor || kind == TouchScreen::Kind::Viewer ||
           kind == TouchScreen::Kind::Map;
  }

  uint64_t scriptMs() const { return static_cast<uint64_t>((clock().now() - startMicros_) / 1000); }

  void send(const std::vector<uint32_t>& pixels, int width, int height) {
    rgba_.resize(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
      rgba_[i * 4] = static_cast<uint8_t>(pixels[i] >> 16);
      rgba_[i * 4 + 1] = static_cast<uint8_t>(pixels[i] >> 8);
      rgba_[i * 4 + 2] = static_cast<uint8_t>(pixels[i]);
      rgba_[i * 4 + 3] = 255;
    }
    korvel_web_frame(rgba_.data(), width, height);
  }

  void snapshot(const std::string& name) {
    presentNow();
    korvel_web_snapshot(name.c_str(), mode_);
  }

  bool scripted_;
  WebWords webWords_;
  uint64_t wordsRevision_ = ~uint64_t{0};
  uint64_t extraRevision_ = ~uint64_t{0};
  std::string lastJson_;
  int64_t startMicros_;
  double lastYieldMs_;
  std::vector<ScriptEvent> script_;
  std::deque<PageEvent> held_;  // the page's keys and taps not yet in the keyboard queue
  uint64_t scriptEndMs_ = 0;
  size_t next_ = 0;
  std::map<FileHandle, std::string> writing_;  // the files open for writing: the form's name for its save
  std::vector<uint32_t> pixels_;
  std::vector<uint8_t> rgba_;
};

// The bundled network's files into the program's folder, replacing older
// copies, so a new site brings its new data. A bundled form file is copied
// only where the folder has none of that name: what the program wrote there
// stays.
void copyBundle() {
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(kBundleFolder, ec)) {
    if (!entry.is_regular_file()) continue;
    const fs::path target = fs::path(kDeskFolder) / entry.path().filename();
    const auto options =
        isFormFile(target) ? fs::copy_options::skip_existing : fs::copy_options::overwrite_existing;
    std::error_code copyError;
    fs::copy_file(entry.path(), target, options, copyError);
  }
}

std::string readKeyScript() {
  std::ifstream f(kKeyScriptFile, std::ios::binary);
  if (!f) return {};
  std::ostringstream text;
  text << f.rdbuf();
  return text.str();
}

}  // namespace

int runWebHost(ProgramEntry program) {
  korvel_web_mount(kDeskFolder);
  copyBundle();
  const std::string script = readKeyScript();
  RunEnd end;
  try {
    WebHost host(kDeskFolder, script, !script.empty());
    end = runGuarded(host, program);
    host.finish();
    if (end.failed) host.showReport(end.report);
  } catch (const KeyScriptError& e) {
    end = RunEnd{kExitUsage, std::string("korvel: ") + e.what(), true, {}};
  }
  korvel_web_ended(end.exitCode, end.report.c_str(), end.failed ? 1 : 0);
  return end.exitCode;
}

}  // namespace korvel
