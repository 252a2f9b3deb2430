#include "platform/sdl/sdl_host.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <stdexcept>
#include <vector>

#include "platform/cp437.h"
#include "platform/realtime.h"
#include "platform/rgb_frame.h"
#include "platform/sdl/png_file.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/terminal/text_screen.h"

namespace korvel {
namespace {

constexpr const char* kTitle = "Korvel Member Desk";
constexpr int kAudioRate = 44100;

// The picture's place in a window of the given size.
SDL_Rect pictureRect(int width, int height, bool square, int forcedScale) {
  int w = 0;
  int h = 0;
  if (square) {
    const int s = forcedScale > 0 ? forcedScale : std::max(1, std::min(width / 320, height / 200));
    w = 320 * s;
    h = 200 * s;
  } else {
    // A VGA monitor shows the 320 x 200 mode at 4:3, pixels 5 wide to 6
    // high: v window rows per screen row, 5v/6 window columns per column.
    const int v = forcedScale > 0 ? forcedScale : std::max(1, std::min(height / 200, width * 6 / 1600));
    h = 200 * v;
    w = (1600 * v + 3) / 6;
  }
  return SDL_Rect{(width - w) / 2, (height - h) / 2, w, h};
}

class SdlHost final : public Machine {
 public:
  SdlHost(const HostOptions& options, const std::filesystem::path& directory)
      : Machine(directory, options.heapBytes),
        square_(options.aspect == "square"),
        scale_(options.scale),
        echo_(true) {
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      throw std::runtime_error(std::string("cannot start SDL video: ") + SDL_GetError());
    }
    SDL_Rect usable{0, 0, 1280, 800};
    SDL_GetDisplayUsableBounds(0, &usable);
    int w = 0;
    int h = 0;
    initialSize(usable.w, usable.h, w, h);
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    window_ = SDL_CreateWindow(kTitle, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!window_) throw std::runtime_error(std::string("cannot open the window: ") + SDL_GetError());
    SDL_SetWindowMinimumSize(window_, 320, 200);
    // No vsync: a present must never hold the program's clock back; the
    // rate is kept to the display's refresh by time instead.
    renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) throw std::runtime_error(std::string("cannot draw in the window: ") + SDL_GetError());
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, 320, 200);
    if (!texture_) throw std::runtime_error(std::string("cannot make the screen texture: ") + SDL_GetError());
    SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
    SDL_DisplayMode mode{};
    int refresh = 60;
    if (SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(window_)), &mode) == 0 &&
        mode.refresh_rate > 0) {
      refresh = mode.refresh_rate;
    }
    frameMicros_ = 1000000 / refresh;
    SDL_StartTextInput();
    openAudio();
    shownVideo_.fill(0);
    shownRegisters_.fill(0);
    forceRepaint_ = true;
    pumpEvents();
    present(monotonicMicros());
  }

  ~SdlHost() override {
    if (audio_ != 0) SDL_CloseAudioDevice(audio_);
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_AUDIO);
    if (backToText_ && mode_ == kModeText) {
      const std::string screen = textScreenAsTerminalText(
          text_.data(), textScreenUsedRows(text_.data(), cursorRow()), isatty(1) != 0);
      std::fwrite(screen.data(), 1, screen.size(), stdout);
      std::fflush(stdout);
    }
  }

  void setVideoMode(uint8_t mode) override {
    const uint8_t before = mode_;
    Machine::setVideoMode(mode);
    if (before == kModeGraphics && mode_ == kModeText) backToText_ = true;
    if (mode_ == kModeGraphics) echo_ = false;
    forceRepaint_ = true;
  }

  bool keyPressed() override {
    pumpEvents();
    maybePresent(monotonicMicros());
    return !keys_.empty();
  }

  uint8_t readKey() override {
    for (;;) {
      pumpEvents();
      if (!keys_.empty()) {
        const uint8_t key = keys_.front();
        keys_.pop_front();
        return key;
      }
      const int64_t now = monotonicMicros();
      maybePresent(now);
      int timeoutMs = 1000;
      if (pending_) timeoutMs = static_cast<int>(std::max<int64_t>(1, (nextPresent_ - now + 999) / 1000));
      SDL_Event event;
      if (SDL_WaitEventTimeout(&event, timeoutMs)) handleEvent(event);
    }
  }

  void sound(unsigned hertz) override {
    hertz_.store(hertz);
    if (audio_ != 0) SDL_PauseAudioDevice(audio_, hertz == 0 ? 1 : 0);
  }

  void noSound() override {
    hertz_.store(0);
    if (audio_ != 0) SDL_PauseAudioDevice(audio_, 1);
  }

  void delay(unsigned milliseconds) override {
    int64_t now = monotonicMicros();
    const int64_t deadline = chain_.next(milliseconds, now);
    pumpEvents();
    maybePresent(now);
    for (;;) {
      now = monotonicMicros();
      if (now >= deadline) break;
      const int64_t wake = pending_ ? std::min(deadline, std::max(now, nextPresent_)) : deadline;
      const int64_t remaining = wake - now;
      if (remaining > 2000) {
        // Sleep in the event wait for most of the interval, so a key or a
        // close is seen at once; the last stretch is an exact sleep.
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, static_cast<int>((remaining - 1000) / 1000))) handleEvent(event);
        pumpEvents();
      } else if (remaining > 0) {
        sleepUntilMicros(wake);
      }
      if (pending_) maybePresent(monotonicMicros());
    }
  }

 protected:
  void onConsoleWrite(std::string_view text) override {
    if (!echo_) return;
    const std::string utf8 = consoleTextAsUtf8(text);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
  }

 private:
  void initialSize(int usableW, int usableH, int& w, int& h) const {
    if (scale_ > 0) {
      const SDL_Rect r = pictureRect(0, 0, square_, scale_);
      w = r.w;
      h = r.h;
      return;
    }
    // The largest whole scale that leaves room around the window.
    const int roomW = usableW * 9 / 10;
    const int roomH = usableH * 9 / 10;
    int best = 1;
    for (int s = 1; s <= 8; ++s) {
      const SDL_Rect r = pictureRect(0, 0, square_, s);
      if (r.w <= roomW && r.h <= roomH) best = s;
    }
    const SDL_Rect r = pictureRect(0, 0, square_, best);
    w = r.w;
    h = r.h;
  }

  void openAudio() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;  // no sound device: the tone stays silent
    SDL_AudioSpec want{};
    want.freq = kAudioRate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = &SdlHost::audioCallback;
    want.userdata = this;
    SDL_AudioSpec have{};
    audio_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (audio_ != 0) audioRate_ = have.freq;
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

  void pumpEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handleEvent(event);
  }

  void handleEvent(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        throw HostStop{0, ""};
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) throw HostStop{0, ""};
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_RESIZED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          forceRepaint_ = true;
        }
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
      if (!key.repeat) screenshotRequested_ = true;
      forceRepaint_ = true;
      present(monotonicMicros());
      return;
    }
    const SdlKeyResult result = translateSdlKey(sc, key.keysym.sym, mods);
    swallowText_ = result.swallowText;
    keys_.insert(keys_.end(), result.codes.begin(), result.codes.end());
  }

  void textInput(const char* text) {
    std::string bytes = cp437::fromUtf8(text);
    if (swallowText_ != 0 && bytes.size() == 1 && bytes[0] == swallowText_) bytes.clear();
    swallowText_ = 0;
    for (char c : bytes) {
      const auto b = static_cast<uint8_t>(c);
      if (b >= 32) keys_.push_back(b);
    }
  }

  void toggleFullscreen() {
    const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
    SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    forceRepaint_ = true;
  }

  bool changed() const {
    if (forceRepaint_ || screenshotRequested_) return true;
    if (mode_ != kModeGraphics) return false;
    return std::memcmp(shownVideo_.data(), video_.data(), video_.size()) != 0 ||
           std::memcmp(shownRegisters_.data(), registers_.data(), registers_.size()) != 0;
  }

  // At a yield: present now if something changed and a refresh has passed
  // since the last present; otherwise remember that one is due.
  void maybePresent(int64_t now) {
    if (!changed()) {
      pending_ = false;
      return;
    }
    if (now >= nextPresent_) {
      present(now);
    } else {
      pending_ = true;
    }
  }

  void present(int64_t now) {
    pending_ = false;
    forceRepaint_ = false;
    nextPresent_ = now + frameMicros_;
    // In the text mode the window is black; the text itself goes to the
    // terminal the program was started from.
    const bool graphics = mode_ == kModeGraphics;
    if (graphics) {
      shownVideo_ = video_;
      shownRegisters_ = registers_;
    }
    void* pixels = nullptr;
    int pitch = 0;
    if ((graphics || textureUsed_) && SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
      const auto colours = registerColours(registers_.data());
      for (int y = 0; y < 200; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
        const uint8_t* src = video_.data() + y * 320;
        for (int x = 0; x < 320; ++x) row[x] = graphics ? 0xFF000000u | colours[src[x]] : 0xFF000000u;
      }
      SDL_UnlockTexture(texture_);
      textureUsed_ = graphics;
    }
    int w = 0;
    int h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    const SDL_Rect dst = pictureRect(w, h, square_, scale_);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &dst);
    if (screenshotRequested_) {
      screenshotRequested_ = false;
      writeScreenshot(dst, w, h);
    }
    SDL_RenderPresent(renderer_);
    const int64_t done = monotonicMicros();
    reportFrame(done, done - now);
  }

  // The picture as the window shows it, read back from the renderer.
  void writeScreenshot(const SDL_Rect& dst, int w, int h) {
    SDL_Rect area{};
    const SDL_Rect whole{0, 0, w, h};
    if (!SDL_IntersectRect(&dst, &whole, &area)) return;
    std::vector<uint32_t> pixels(static_cast<size_t>(area.w) * area.h);
    if (SDL_RenderReadPixels(renderer_, &area, SDL_PIXELFORMAT_ARGB8888, pixels.data(), area.w * 4) != 0) {
      std::fprintf(stderr, "korvel: screenshot failed: %s\n", SDL_GetError());
      return;
    }
    for (auto& p : pixels) p &= 0xFFFFFF;
    std::error_code ec;
    const auto file = nextScreenshotName(std::filesystem::current_path(ec));
    std::string error;
    if (writeRgbPng(file, pixels.data(), area.w, area.h, error)) {
      std::fprintf(stderr, "korvel: screenshot %s\n", file.filename().c_str());
    } else {
      std::fprintf(stderr, "korvel: screenshot failed: %s\n", error.c_str());
    }
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_AudioDeviceID audio_ = 0;
  int audioRate_ = kAudioRate;
  std::atomic<unsigned> hertz_{0};
  double phase_ = 0;  // audio thread only

  bool square_;
  int scale_;
  bool echo_;
  bool backToText_ = false;
  std::deque<uint8_t> keys_;
  char swallowText_ = 0;

  DelayChain chain_;
  int64_t frameMicros_ = 16666;
  int64_t nextPresent_ = 0;
  bool pending_ = false;
  bool forceRepaint_ = false;
  bool screenshotRequested_ = false;
  bool textureUsed_ = true;  // black it once at the start
  std::array<uint8_t, kScreenBytes> shownVideo_{};
  std::array<uint8_t, 768> shownRegisters_{};
};

}  // namespace

bool sdlDisplayAvailable() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x || !*x) && (!wayland || !*wayland)) return false;
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return true;
}

std::unique_ptr<Machine> makeSdlHost(const HostOptions& options, const std::filesystem::path& directory) {
  return std::make_unique<SdlHost>(options, directory);
}

}  // namespace korvel
