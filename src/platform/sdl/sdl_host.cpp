#include "platform/sdl/sdl_host.h"

#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "platform/cp437.h"
#include "platform/png.h"
#include "platform/rgb_frame.h"
#include "platform/runner.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/text_screen.h"

namespace korvel {
namespace {

constexpr const char* kTitle = "Korvel Member Desk";
constexpr int kAudioRate = 44100;
// Keys are looked for at most this often while the program polls.
constexpr int64_t kPollMicros = 1000;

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
        reportSeconds_(options.reportSeconds) {
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Stop signals are the host core's, as on every host.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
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
    // rate is kept to the display's refresh by the host core's pace.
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
    setPace({1000000 / refresh, kPollMicros});
    SDL_StartTextInput();
    openAudio();
    takeEvents(clock().now());
    presentNow();
  }

  ~SdlHost() override {
    if (audio_ != 0) SDL_CloseAudioDevice(audio_);
    if (reportTexture_) SDL_DestroyTexture(reportTexture_);
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_AUDIO);
    // The text the program left, for the terminal the window was started from.
    const std::string screen = finalTextScreen(isatty(1) != 0);
    std::fwrite(screen.data(), 1, screen.size(), stdout);
    std::fflush(stdout);
  }

  void sound(unsigned hertz) override {
    hertz_.store(hertz);
    if (audio_ != 0) SDL_PauseAudioDevice(audio_, hertz == 0 ? 1 : 0);
  }

  void noSound() override {
    hertz_.store(0);
    if (audio_ != 0) SDL_PauseAudioDevice(audio_, 1);
  }

  // The report in the window, on the text screen, until a key, a close or
  // the time runs out: the window's user has no terminal to read it on.
  void showReport(const std::string& report) override {
    if (reportSeconds_ <= 0) return;
    std::array<uint8_t, kTextBytes> cells{};
    TextConsole console(cells.data());
    if (mode_ == kModeText) {
      cells = text_;
      console.gotoXY(cursorColumn(), cursorRow());
    } else {
      console.fill(7);
    }
    console.write(report + "\r\n\r\nPress a key to close the window.\r\n");
    std::vector<uint32_t> pixels(static_cast<size_t>(kTextPixelWidth) * kTextPixelHeight);
    renderTextScreen(cells.data(), TextFont::standard(), pixels.data());
    for (auto& p : pixels) p |= 0xFF000000u;
    if (!reportTexture_) {
      reportTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                         kTextPixelWidth, kTextPixelHeight);
      if (!reportTexture_) return;
      SDL_SetTextureScaleMode(reportTexture_, SDL_ScaleModeNearest);
    }
    SDL_UpdateTexture(reportTexture_, nullptr, pixels.data(), kTextPixelWidth * 4);
    const int64_t until = clock().now() + int64_t{reportSeconds_} * 1000000;
    bool shot = false;
    for (;;) {
      draw(reportTexture_, shot);
      shot = false;
      int64_t now = clock().now();
      SDL_Event event;
      bool ends = false;
      while (!ends && now < until && pendingStopSignal() == 0) {
        const int ms = static_cast<int>(std::clamp<int64_t>((until - now) / 1000, 1, 100));
        if (SDL_WaitEventTimeout(&event, ms)) break;
        now = clock().now();
      }
      if (now >= until || pendingStopSignal() != 0) return;
      switch (event.type) {
        case SDL_QUIT:
          return;
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_CLOSE) return;
          break;
        case SDL_KEYDOWN:
          if (event.key.keysym.scancode == SDL_SCANCODE_F5 && (event.key.keysym.mod & KMOD_CTRL)) {
            shot = true;
            break;
          }
          return;
        default:
          break;
      }
    }
  }

 protected:
  void echo(const std::string& utf8) override {
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
  }

  void takeEvents(int64_t) override {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handleEvent(event);
  }

  void waitForEvents(int64_t now, int64_t until) override {
    const int64_t remaining = until - now;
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
    const bool graphics = damage.mode == kModeGraphics;
    // In the text mode the window is black; the text itself goes to the
    // terminal the program was started from.
    if (!graphics && !damage.everything) return false;
    if (graphics) {
      const auto colours = registerColours(registers_.data());
      const auto rows = damage.pictureRows(video_.data());
      for (int top = 0; top < kScreenHeight;) {
        if (!rows.test(static_cast<size_t>(top))) {
          ++top;
          continue;
        }
        int bottom = top;
        for (; bottom < kScreenHeight && rows.test(static_cast<size_t>(bottom)); ++bottom) {
          uint32_t* out = frame_.data() + bottom * kScreenWidth;
          const uint8_t* src = video_.data() + bottom * kScreenWidth;
          for (int x = 0; x < kScreenWidth; ++x) out[x] = 0xFF000000u | colours[src[x]];
        }
        const SDL_Rect band{0, top, kScreenWidth, bottom - top};
        SDL_UpdateTexture(texture_, &band, frame_.data() + top * kScreenWidth, kScreenWidth * 4);
        top = bottom;
      }
    } else {
      frame_.fill(0xFF000000u);
      SDL_UpdateTexture(texture_, nullptr, frame_.data(), kScreenWidth * 4);
    }
    draw(texture_, screenshotRequested_);
    screenshotRequested_ = false;
    return true;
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

  // The picture centred in the window, black around it; with `screenshot`
  // also into a PNG file.
  void draw(SDL_Texture* picture, bool screenshot) {
    int w = 0;
    int h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    const SDL_Rect dst = pictureRect(w, h, square_, scale_);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, picture, nullptr, &dst);
    if (screenshot) writeScreenshot(dst, w, h);
    SDL_RenderPresent(renderer_);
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

  void handleEvent(const SDL_Event& event) {
    switch (event.type) {
      case SDL_QUIT:
        throw HostStop{0, ""};
      case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) throw HostStop{0, ""};
        if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_RESIZED ||
            event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
          repaint();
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
      presentNow();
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
    repaint();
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
    std::vector<uint8_t> rgb(pixels.size() * 3);
    rgbBytes(pixels.data(), pixels.size(), rgb.data());
    std::error_code ec;
    const auto file = nextScreenshotName(std::filesystem::current_path(ec));
    std::string error;
    if (writePng(file, {area.w, area.h, PngColours::Rgb, rgb.data()}, kPngDefaultLevel, error)) {
      std::fprintf(stderr, "korvel: screenshot %s\n", file.filename().c_str());
    } else {
      std::fprintf(stderr, "korvel: screenshot failed: %s\n", error.c_str());
    }
  }

  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  SDL_Texture* reportTexture_ = nullptr;
  SDL_AudioDeviceID audio_ = 0;
  int audioRate_ = kAudioRate;
  std::atomic<unsigned> hertz_{0};
  double phase_ = 0;  // audio thread only

  bool square_;
  int scale_;
  int reportSeconds_;
  char swallowText_ = 0;
  bool screenshotRequested_ = false;
  std::array<uint32_t, kScreenBytes> frame_{};  // what the texture holds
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

std::unique_ptr<HostCore> makeSdlHost(const HostOptions& options, const std::filesystem::path& directory) {
  return std::make_unique<SdlHost>(options, directory);
}

}  // namespace korvel
