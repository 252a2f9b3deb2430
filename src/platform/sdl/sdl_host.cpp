#include "platform/sdl/sdl_host.h"

#include <SDL.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "platform/cp437.h"
#include "platform/png.h"
#include "platform/rgb_frame.h"
#include "platform/runner.h"
#include "platform/sdl/scaler.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/sdl/window_target.h"
#include "platform/text_screen.h"

namespace korvel {
namespace {

constexpr const char* kTitle = "Korvel Member Desk";
constexpr int kAudioRate = 44100;
// Keys are looked for at most this often while the program polls.
constexpr int64_t kPollMicros = 1000;
// How far past its deadline an idle short delay may sleep (see HostPace).
constexpr int64_t kIdleSlackMicros = 16000;
// The sound device is closed after this much silence, so its thread sleeps.
constexpr int64_t kAudioLingerMicros = 2000000;
// How long the title tells of a screenshot.
constexpr int64_t kTitleNoticeMicros = 2000000;
constexpr int kMinimumWidth = 320;
constexpr int kMinimumHeight = 240;

bool named(const char* variable) {
  const char* v = std::getenv(variable);
  return v && *v;
}

// SDL's own log lines and ALSA's are not for the user's terminal.
void quietLog(void*, int, SDL_LogPriority, const char*) {}
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsa() {
  // SDL links libasound; this finds the same library, so its errors go to
  // our handler from the first open on.
  void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) set(&quietAlsa);
}

// libwayland's client prints its own connection errors ("error:
// XDG_RUNTIME_DIR is invalid...") on stderr while SDL tries its drivers; a
// failed start says in its own words why no window opened.
void quietWayland(const char*, va_list) {}

void silenceWayland() {
  void* wayland = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
  if (!wayland) return;
  using Handler = void (*)(const char*, va_list);
  using SetHandler = void (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(wayland, "wl_log_set_handler_client")))
    set(&quietWayland);
}

// SDL's drivers that draw where nobody sees: SDL falls to them when the
// display cannot be reached, and the run would then wait for keys nobody
// can send. Taken only when SDL_VIDEODRIVER names them.
bool showsNothing(const char* driver) {
  if (!driver) return true;
  for (const char* blind : {"offscreen", "dummy", "evdev"})
    if (SDL_strcasecmp(driver, blind) == 0) return true;
  return false;
}

// Starts SDL's video for a window: "" when it started on a driver that
// shows, else why not (the video is then not started).
std::string startVideo(Uint32 subsystems) {
  SDL_LogSetOutputFunction(&quietLog, nullptr);
  silenceWayland();
  if (SDL_InitSubSystem(subsystems) != 0) return SDL_GetError();
  if (!named("SDL_VIDEODRIVER") && showsNothing(SDL_GetCurrentVideoDriver())) {
    SDL_QuitSubSystem(subsystems);
    std::string shown;
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY"})
      if (named(variable))
        shown += std::string(shown.empty() ? "" : " or ") + variable + "=" + std::getenv(variable);
    return "the display " + shown + " cannot be reached";
  }
  return "";
}

[[noreturn]] void noWindow(const std::string& why) {
  throw HostStop{kExitUsage, "korvel: no window can be opened: " + why +
                                 " (--display terminal runs in a terminal, --display headless anywhere)"};
}

// The first name "korvel-NNN.png" not yet taken in a directory.
std::filesystem::path nextScreenshotName(const std::filesystem::path& directory) {
  for (int n = 1;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "korvel-%03d.png", n);
    std::filesystem::path candidate = directory / name;
    std::error_code ec;
    if (!std::filesystem::exists(candidate, ec)) return candidate;
  }
}

class SdlHost final : public HostCore {
 public:
  SdlHost(const HostOptions& options, const std::filesystem::path& directory)
      : HostCore(directory, options.heapBytes, std::make_unique<MonotonicClock>(), HostPace{}),
        square_(options.aspect == "square"),
        scale_(options.scale),
        reportSeconds_(options.reportSeconds),
        exitSeconds_(options.exitSeconds) {
    std::error_code ec;
    shotFolder_ = std::filesystem::absolute(
        options.screenshotsDir.empty() ? directory : std::filesystem::path(options.screenshotsDir), ec);
    // The window's own surface, put on the screen by X11's shared memory:
    // no OpenGL library is loaded.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Stop signals are the host core's, as on every host.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (!named("DISPLAY") && !named("WAYLAND_DISPLAY") && !named("SDL_VIDEODRIVER"))
      noWindow("no display is set (DISPLAY, WAYLAND_DISPLAY)");
    if (const std::string why = startVideo(SDL_INIT_VIDEO | SDL_INIT_EVENTS); !why.empty()) noWindow(why);
    videoStarted_ = true;
    SDL_Rect usable{0, 0, 1280, 800};
    SDL_GetDisplayUsableBounds(0, &usable);
    int w = 0;
    int h = 0;
    initialSize(usable.w, usable.h, w, h);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!window_) noWindow(SDL_GetError());
    SDL_SetWindowMinimumSize(window_, kMinimumWidth, kMinimumHeight);
    target_ = makeWindowTarget(window_);
    if (!target_) noWindow(SDL_GetError());
    layOut();
    SDL_DisplayMode mode{};
    int refresh = 60;
    if (SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(window_)), &mode) == 0 &&
        mode.refresh_rate > 0) {
      refresh = mode.refresh_rate;
    }
    setPace({1000000 / refresh, kPollMicros, kIdleSlackMicros});
    SDL_StartTextInput();
    takeEvents(clock().now());
    presentNow();
  }

  ~SdlHost() override {
    if (audio_ != 0) SDL_CloseAudioDevice(audio_);
    target_.reset();  // before the window it draws on
    if (window_) SDL_DestroyWindow(window_);
    if (audioStarted_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    // The text the program left, for the terminal the window was started from.
    const std::string screen = finalTextScreen(isatty(1) != 0);
    std::fwrite(screen.data(), 1, screen.size(), stdout);
    std::fflush(stdout);
  }

  void sound(unsigned hertz) override {
    hertz_.store(hertz);
    if (hertz == 0) {
      quiet();
      return;
    }
    // The device opens at the first tone, not at the start: no thread runs
    // for a program that never sounds.
    if (audio_ == 0) openAudio();
    if (audio_ != 0) SDL_PauseAudioDevice(audio_, 0);
    silentSince_ = -1;
  }

  void noSound() override {
    hertz_.store(0);
    quiet();
  }

  // The report in the window, on the text screen, until a key, a click, a
  // close or the time runs out: the window's user has no terminal to read it on.
  void showReport(const std::string& report) override {
    if (reportSeconds_ <= 0 || closed_) return;
    const std::array<uint8_t, kTextBytes> cells =
        reportScreen(report + "\r\n\r\nPress a key to close the window.\r\n");
    hold(cells.data(), reportSeconds_);
  }

  // The exit screen stays in the window where the program ran, until a
  // key, a click, a close or `--exit-wait` seconds.
  void showExitScreen() override {
    if (exitSeconds_ <= 0 || closed_ || pendingStopSignal() != 0) return;
    if (!modeSwitched() || mode_ != kModeText) return;
    hold(nullptr, exitSeconds_);
  }

 protected:
  void echo(const std::string& utf8) override {
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
  }

  void takeEvents(int64_t now) override {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handleEvent(event);
    housekeeping(now);
  }

  int64_t eventDeadline() const override {
    int64_t due = -1;
    if (titleUntil_ >= 0) due = titleUntil_;
    if (audio_ != 0 && silentSince_ >= 0) {
      const int64_t close = silentSince_ + kAudioLingerMicros;
      due = due < 0 ? close : std::min(due, close);
    }
    return due;
  }

  void waitForEvents(int64_t now, int64_t until) override {
    const int64_t remaining = until - now;
    if (waitMayRunLate() && remaining > 0) {
      // An idle poll's stretched delay: one wait in the event queue, to
      // the next whole millisecond, and no exact sleep after it.
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, static_cast<int>((remaining + 999) / 1000))) handleEvent(event);
      return;
    }
    if (remaining > 2000) {
      // Sleep in the event wait for most of the interval, so a key or a
      // close is seen at once; the last stretch is an exact sleep.
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, static_cast<int>((remaining - 1000) / 1000))) handleEvent(event);
    } else {
      clockForWaits().sleepUntil(until);
    }
  }

  bool present(const Damage& damage, int64_t) override {
    if (surfaceStale_) {
      if (!target_->resize()) return false;
      surfaceStale_ = false;
      layOut();
    }
    const bool whole = damage.everything || layoutStale_;
    layoutStale_ = false;
    std::vector<RowBand> bands;
    uint32_t* pixels = target_->pixels();
    if (!pixels) return false;
    pitch_ = target_->pitch();
    if (whole) graphicsScaler_->clearBorders(pixels, pitch_);
    if (shownCells_ || damage.mode != kModeGraphics) {
      // The text screen: the rows that changed, 16 pixel rows each.
      const uint8_t* cells = shownCells_ ? shownCells_ : text_.data();
      renderTextScreen(cells, TextFont::standard(), textPixels_.data());
      std::array<bool, kTextPixelHeight> rows{};
      for (int r = 0; r < kTextRows; ++r) {
        const bool changed = whole || damage.textRows.test(static_cast<size_t>(r));
        std::fill_n(rows.begin() + r * kTextCellHeight, kTextCellHeight, changed);
      }
      bands = textScaler_->scale(textPixels_.data(), rows.data(), pixels, pitch_);
    } else {
      std::array<uint32_t, 256> palette{};
      paletteColours(registers_.data(), palette.data());
      const auto changed = damage.pictureRows(video_.data());
      std::array<bool, kScreenHeight> rows{};
      for (int y = 0; y < kScreenHeight; ++y)
        rows[static_cast<size_t>(y)] = changed.test(static_cast<size_t>(y));
      frameRowsToRgb(video_.data(), palette.data(), rows.data(), framePixels_.data());
      bands = graphicsScaler_->scale(framePixels_.data(), rows.data(), pixels, pitch_);
    }
    return putOnScreen(whole, bands);
  }

 private:
  void initialSize(int usableW, int usableH, int& w, int& h) const {
    if (scale_ > 0) {
      const PictureRect r = pictureRect(0, 0, square_, scale_);
      w = std::max(r.w, kMinimumWidth);
      h = std::max(r.h, kMinimumHeight);
      return;
    }
    // The largest whole scale that leaves room around the window.
    const int roomW = usableW * 9 / 10;
    const int roomH = usableH * 9 / 10;
    int best = 1;
    for (int s = 1; s <= 8; ++s) {
      const PictureRect r = pictureRect(0, 0, square_, s);
      if (r.w <= roomW && r.h <= roomH) best = s;
    }
    const PictureRect r = pictureRect(0, 0, square_, best);
    w = std::max(r.w, kMinimumWidth);
    h = std::max(r.h, kMinimumHeight);
  }

  // The picture's place in the window, anew after a change of size.
  void layOut() {
    layoutStale_ = true;
    const int w = target_->width();
    const int h = target_->height();
    const PictureRect picture = pictureRect(w, h, square_, scale_);
    graphicsScaler_.emplace(kScreenWidth, kScreenHeight, picture, w, h);
    textScaler_.emplace(kTextPixelWidth, kTextPixelHeight, picture, w, h);
  }

  bool putOnScreen(bool whole, const std::vector<RowBand>& bands) {
    if (!whole && bands.empty()) {
      target_->put(false, {});  // lets go of the pixels
      return false;
    }
    std::vector<SDL_Rect> rects;
    if (!whole) {
      const int w = target_->width();
      const PictureRect& p = graphicsScaler_->picture();
      const int left = std::clamp(p.x, 0, w);
      const int right = std::clamp(p.x + p.w, left, w);
      for (const RowBand& b : bands) rects.push_back({left, b.top, right - left, b.bottom - b.top});
    }
    return target_->put(whole, rects);
  }

  // Shows `cells` (null: the text screen) until a key, a click, a close,
  // a stop signal or `seconds` pass.
  void hold(const uint8_t* cells, int seconds) {
    shownCells_ = cells;
    presentNow();
    const int64_t until = clock().now() + int64_t{seconds} * 1000000;
    for (;;) {
      int64_t now = clock().now();
      SDL_Event event;
      bool got = false;
      while (!got && now < until && pendingStopSignal() == 0) {
        housekeeping(now);
        const int ms = static_cast<int>(std::clamp<int64_t>((until - now) / 1000, 1, 100));
        got = SDL_WaitEventTimeout(&event, ms) != 0;
        now = clock().now();
      }
      if (!got) break;
      bool ends = false;
      switch (event.type) {
        case SDL_QUIT:
        case SDL_MOUSEBUTTONDOWN:
          ends = true;
          break;
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) ends = true;
          if (resized(event.window.event)) presentNow();
          break;
        case SDL_KEYDOWN:
          if (event.key.keysym.scancode == SDL_SCANCODE_F5 && (event.key.keysym.mod & KMOD_CTRL)) {
            if (!event.key.repeat) screenshot();
          } else {
            ends = true;
          }
          break;
        default:
          break;
      }
      if (ends) break;
    }
    shownCells_ = nullptr;
  }

  bool resized(Uint8 windowEvent) {
    if (windowEvent == SDL_WINDOWEVENT_SIZE_CHANGED || windowEvent == SDL_WINDOWEVENT_RESIZED) {
      surfaceStale_ = true;
      return true;
    }
    return windowEvent == SDL_WINDOWEVENT_EXPOSED;
  }

  void housekeeping(int64_t now) {
    if (titleUntil_ >= 0 && now >= titleUntil_) {
      SDL_SetWindowTitle(window_, kTitle);
      titleUntil_ = -1;
    }
    if (audio_ != 0 && silentSince_ >= 0 && now - silentSince_ >= kAudioLingerMicros) {
      SDL_CloseAudioDevice(audio_);
      audio_ = 0;
      silentSince_ = -1;
    }
  }

  void quiet() {
    if (audio_ == 0 || silentSince_ >= 0) return;
    SDL_PauseAudioDevice(audio_, 1);
    silentSince_ = clock().now();
  }

  void openAudio() {
    if (audioFailed_) return;
    if (!audioStarted_) {
      silenceAlsa();
      if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        audioFailed_ = true;  // no sound device: the tones stay silent
        return;
      }
      audioStarted_ = true;
    }
    SDL_AudioSpec want{};
    want.freq = kAudioRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = &SdlHost::audioCallback;
    want.userdata = this;
    SDL_AudioSpec have{};
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (audio_ == 0) {
      audioFailed_ = true;
      return;
    }
    audioRate_ = have.freq;
  }

  static void audioCallback(void* userdata, Uint8* stream, int length) {
    auto* self = static_cast<SdlHost*>(userdata);
    auto* samples = reinterpret_cast<int16_t*>(stream);
    const int count = length / 2;
    const unsigned hertz = self->hertz_.load();
    if (hertz == 0 || hertz * 2 >= static_cast<unsigned>(self->audioRate_)) {
      std::memset(stream, 0, static_cast<size_t>(length));
      return;
    }
    // A square wave: the phase runs over one period in units of the rate.
    const double period = static_cast<double>(self->audioRate_) / hertz;
    for (int i = 0; i < count; ++i) {
      samples[i] = self->phase_ < period / 2 ? 4000 : -4000;
      self->phase_ += 1.0;
      if (self->phase_ >= period) self->phase_ -= period;
    }
  }

  void handleEvent(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        closed_ = true;
        throw HostStop{0, ""};
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
          closed_ = true;
          throw HostStop{0, ""};
        }
        if (resized(event.window.event)) repaint();
        break;
      case SDL_KEYDOWN:
        keyDown(event.key);
        break;
      case SDL_TEXTINPUT:
        textInput(event.text.text);
        break;
      default:
        break;
    }
  }

  void keyDown(const SDL_KeyboardEvent& key) {
    const uint16_t mods = key.keysym.mod;
    const SDL_Scancode sc = key.keysym.scancode;
    if ((sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER) && (mods & KMOD_ALT)) {
      if (!key.repeat) toggleFullscreen();
      return;
    }
    if (sc == SDL_SCANCODE_F5 && (mods & KMOD_CTRL)) {
      if (!key.repeat) screenshot();
      return;
    }
    const SdlKeyResult result = translateSdlKey(sc, key.keysym.sym, mods);
    swallowText_ = result.swallowText;
    keys().insert(keys().end(), result.codes.begin(), result.codes.end());
  }

  void textInput(const char* text) {
    std::string bytes = cp437::fromUtf8(text);
    if (swallowText_ != 0 && bytes.size() == 1 && bytes[0] == swallowText_) bytes.clear();
    swallowText_ = 0;
    for (char c : bytes) {
      const auto b = static_cast<uint8_t>(c);
      if (b >= 32) keys().push_back(b);
    }
  }

  void toggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    surfaceStale_ = true;
    repaint();
  }

  // The picture at its own size: the 320 x 200 frame through its colours,
  // or the text screen's 640 x 400, as the program has it now; its name in
  // the title for two seconds.
  void screenshot() {
    std::vector<uint32_t> pixels;
    int w = kScreenWidth;
    int h = kScreenHeight;
    if (shownCells_ || mode_ != kModeGraphics) {
      w = kTextPixelWidth;
      h = kTextPixelHeight;
      pixels.resize(static_cast<size_t>(w) * h);
      renderTextScreen(shownCells_ ? shownCells_ : text_.data(), TextFont::standard(), pixels.data());
    } else {
      pixels.resize(kScreenBytes);
      frameToRgb(video_.data(), registers_.data(), pixels.data());
    }
    std::vector<uint8_t> rgb(pixels.size() * 3);
    rgbBytes(pixels.data(), pixels.size(), rgb.data());
    std::error_code ec;
    std::filesystem::create_directories(shotFolder_, ec);
    const auto file = nextScreenshotName(shotFolder_);
    std::string error;
    std::string title;
    if (writePng(file, {w, h, PngColours::Rgb, rgb.data()}, kPngDefaultLevel, error)) {
      title = "screenshot saved: " + file.filename().string();
    } else {
      title = "screenshot failed: " + error;
      std::fprintf(stderr, "korvel: screenshot failed: %s\n", error.c_str());
    }
    SDL_SetWindowTitle(window_, title.c_str());
    titleUntil_ = clock().now() + kTitleNoticeMicros;
  }

  SDL_Window* window_ = nullptr;
  std::unique_ptr<WindowTarget> target_;
  bool videoStarted_ = false;
  bool surfaceStale_ = false;
  bool layoutStale_ = true;
  int pitch_ = 0;  // pixels a row of what the scale writes into
  std::optional<SharpScaler> graphicsScaler_;
  std::optional<SharpScaler> textScaler_;
  std::vector<uint32_t> framePixels_ = std::vector<uint32_t>(kScreenBytes);
  std::vector<uint32_t> textPixels_ =
      std::vector<uint32_t>(static_cast<size_t>(kTextPixelWidth) * kTextPixelHeight);
  const uint8_t* shownCells_ = nullptr;  // cells shown in place of the text screen (the report)

  SDL_AudioDeviceID audio_ = 0;
  bool audioStarted_ = false;
  bool audioFailed_ = false;
  int64_t silentSince_ = -1;  // the open device has been quiet since; -1: sounding or closed
  int audioRate_ = kAudioRate;
  std::atomic<unsigned> hertz_{0};
  double phase_ = 0;  // audio thread only

  bool square_;
  int scale_;
  int reportSeconds_;
  int exitSeconds_;
  std::filesystem::path shotFolder_;
  int64_t titleUntil_ = -1;
  bool closed_ = false;  // the user closed the window
  char swallowText_ = 0;
};

}  // namespace

bool sdlDisplayAvailable() {
  if (!named("DISPLAY") && !named("WAYLAND_DISPLAY")) return false;
  if (!startVideo(SDL_INIT_VIDEO).empty()) return false;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return true;
}

std::unique_ptr<HostCore> makeSdlHost(const HostOptions& options, const std::filesystem::path& directory) {
  return std::make_unique<SdlHost>(options, directory);
}

}  // namespace korvel
