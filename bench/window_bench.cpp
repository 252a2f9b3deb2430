// The window host's benchmark, run by scripts/bench-window.sh under Xvfb.
//
//   korvel-window-bench session DEMO_DIR   plays a fixed session of the demo
//     network from a second thread and reports the intro's and the menu's
//     durations, the CPU used while the menu, a page, the pulsing map and the
//     map's blinking cursor wait, the threads and libraries of the process,
//     the mean cost of a presented frame and the peak memory;
//   korvel-window-bench present WIDTH HEIGHT   times the host's way of
//     presenting at that window size, with the best way of scaling across
//     and the portable one: a whole frame (palette, scale, handing
//     the window's pixels to the X server) and a band of ten damaged rows,
//     and apart from that the time until the server has them on the screen,
//     which the program does not wait for.
#include <SDL.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "live_session.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/realtime.h"
#include "platform/sdl/scaler.h"
#include "platform/sdl/sdl_host.h"
#include "platform/sdl/window_target.h"

using namespace korvel;

namespace {

std::atomic<int64_t> gStart{0}, gDataOpened{0}, gFirstWait{0}, gWaitingSince{0};
std::atomic<int64_t> gMenuStepsMs{0}, gDelaySumMs{0};
std::atomic<int64_t> gFrames{0}, gFrameCost{0};

void onFrame(int64_t, int64_t cost) {
  gFrames++;
  gFrameCost += cost;
}

// Forwards everything to the host and notes the moments the report needs.
class Probe final : public Platform {
 public:
  explicit Probe(Machine& h) : h_(h) {}
  void setVideoMode(uint8_t m) override { h_.setVideoMode(m); }
  uint8_t videoMode() const override { return h_.videoMode(); }
  uint8_t* videoMemory() override { return h_.videoMemory(); }
  void setColourRegister(uint8_t i, uint8_t r, uint8_t g, uint8_t b) override {
    h_.setColourRegister(i, r, g, b);
  }
  const uint8_t* colourRegisters() const override { return h_.colourRegisters(); }
  uint8_t* textMemory() override { return h_.textMemory(); }
  void consoleSetColour(uint8_t f) override { h_.consoleSetColour(f); }
  void consoleSetBackground(uint8_t b) override { h_.consoleSetBackground(b); }
  void consoleClear() override { h_.consoleClear(); }
  void consoleGotoXY(int c, int r) override { h_.consoleGotoXY(c, r); }
  int consoleWrite(std::string_view t) override { return h_.consoleWrite(t); }
  bool keyPressed() override { return h_.keyPressed(); }
  uint8_t readKey() override {
    const int64_t now = monotonicMicros();
    if (gFirstWait == 0) {
      gFirstWait = now;
      gMenuStepsMs = gDelaySumMs.load();
    }
    gWaitingSince = now;
    const uint8_t k = h_.readKey();
    gWaitingSince = 0;
    return k;
  }
  void sound(unsigned hz) override { h_.sound(hz); }
  void noSound() override { h_.noSound(); }
  void delay(unsigned ms) override {
    if (gDataOpened != 0) gDelaySumMs += ms;
    h_.delay(ms);
  }
  int fileOpen(std::string_view n, OpenMode m, FileHandle& fh) override {
    if (gDataOpened == 0 && n == "KORVEL.DAT") gDataOpened = monotonicMicros();
    return h_.fileOpen(n, m, fh);
  }
  int fileSeek(FileHandle f, uint32_t p) override { return h_.fileSeek(f, p); }
  int fileRead(FileHandle f, void* b, uint32_t c, uint32_t& g) override { return h_.fileRead(f, b, c, g); }
  int fileWrite(FileHandle f, const void* b, uint32_t c) override { return h_.fileWrite(f, b, c); }
  int fileAtEnd(FileHandle f, bool& e) override { return h_.fileAtEnd(f, e); }
  int fileClose(FileHandle f) override { return h_.fileClose(f); }
  bool findFirst(std::string_view p, uint8_t a, std::string& n) override { return h_.findFirst(p, a, n); }
  uint32_t maxAvail() const override { return h_.maxAvail(); }
  bool allocate(uint32_t s) override { return h_.allocate(s); }
  void release(uint32_t s) override { h_.release(s); }

 private:
  Machine& h_;
};

using bench::cpuSeconds;
using bench::sendKey;
using bench::sleepMs;

// CPU per wall second over a few seconds, and the frames presented a second.
double gFramesPerSecond = 0;
double idleLoad(double seconds) {
  const double c0 = cpuSeconds();
  const int64_t f0 = gFrames;
  const int64_t t0 = monotonicMicros();
  sleepMs(static_cast<int>(seconds * 1000));
  const double wall = (monotonicMicros() - t0) / 1e6;
  gFramesPerSecond = (gFrames - f0) / wall;
  return (cpuSeconds() - c0) / wall;
}

std::vector<std::string> gReport;
void report(const char* format, double a, double b = 0, double c = 0);

// The CPU over five seconds and the frames presented meanwhile, measured
// before either is put into the line.
void idleReport(const char* format) {
  const double load = 100 * idleLoad(5);
  report(format, load, gFramesPerSecond);
}

void waitForKeyWait(int timeoutMs) {
  for (int i = 0; i < timeoutMs / 10 && gWaitingSince == 0; ++i) sleepMs(10);
}

std::string statusLine(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(field, 0) == 0) return line;
  return "";
}

std::string glLibraries() {
  std::ifstream f("/proc/self/maps");
  std::string line;
  std::vector<std::string> found;
  while (std::getline(f, line)) {
    for (const char* lib : {"libGL", "libEGL", "libLLVM", "dri/"}) {
      const auto at = line.find(lib);
      if (at == std::string::npos) continue;
      const std::string name = line.substr(line.rfind('/') + 1);
      if (std::find(found.begin(), found.end(), name) == found.end()) found.push_back(name);
    }
  }
  std::string all;
  for (auto& n : found) all += (all.empty() ? "" : ", ") + n;
  return all.empty() ? "none" : all;
}

void report(const char* format, double a, double b, double c) {
  char line[200];
  std::snprintf(line, sizeof line, format, a, b, c);
  gReport.emplace_back(line);
}

void session() {
  waitForKeyWait(30000);
  sleepMs(1000);
  const double intro = (gDataOpened - gStart) / 1000.0;
  report("intro, banner to data file open: %.1f ms, specified 5360 ms (%+.2f %%)", intro,
         (intro - 5360.0) / 53.6);
  const double menu = (gFirstWait - gDataOpened) / 1000.0;
  const double steps = static_cast<double>(gMenuStepsMs.load());
  report("menu opening: %.1f ms, its steps sum to %.0f ms (%+.2f %%)", menu, steps,
         steps > 0 ? (menu - steps) * 100.0 / steps : 0.0);
  idleReport("CPU while the menu waits: %.2f %% of a core (%.1f frames a second)");
  gReport.push_back("threads while the menu waits: " + statusLine("Threads:").substr(9));
  gReport.push_back("peak resident memory so far: " + statusLine("VmHWM:").substr(6));
  gReport.push_back("OpenGL libraries mapped: " + glLibraries());
  auto down = [](int times) {
    for (int i = 0; i < times; ++i) {
      waitForKeyWait(5000);
      sleepMs(300);
      sendKey("Down");
    }
    sleepMs(500);
  };
  down(5);
  sendKey("Enter");  // item 6: an information page
  sleepMs(3000);
  idleReport("CPU while a page waits: %.2f %% of a core (%.1f frames a second)");
  sendKey("Esc");
  waitForKeyWait(5000);
  sleepMs(1000);
  down(2);
  sendKey("Enter");  // item 8: the map, pulsing
  sleepMs(4000);
  idleReport("CPU while the pulsing map waits: %.2f %% of a core (%.1f frames a second)");
  sendKey("X");  // the map's cursor, blinking
  sleepMs(1000);
  idleReport("CPU while the map's cursor blinks: %.2f %% of a core (%.1f frames a second)");
  sendKey("Esc");
  sleepMs(1000);
  sendKey("Esc");
  sleepMs(1000);
  report("cost of one presented frame: %.3f ms (mean of %.0f)", gFrames ? gFrameCost / 1000.0 / gFrames : 0.0,
         static_cast<double>(gFrames.load()));
  sendKey("Q");
  sleepMs(5000);
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  SDL_PushEvent(&quit);  // in case the session went astray
}

int runSession(const char* demo) {
  HostOptions options;
  options.display = "sdl";
  setFrameObserver(&onFrame);
  std::unique_ptr<Machine> host = makeSdlHost(options, demo);
  gStart = monotonicMicros();  // the window is open: the banner is next
  std::thread driver(session);
  Probe probe(*host);
  int code = 0;
  try {
    code = runProgram(probe);
  } catch (const RunError& e) {
    code = e.code;
  } catch (const HostStop& s) {
    code = s.exitCode;
  }
  driver.join();
  host.reset();
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  report("peak resident memory: %.1f MB", u.ru_maxrss / 1024.0);
  report("exit code: %.0f", code);
  for (auto& s : gReport) std::printf("%s\n", s.c_str());
  return 0;
}

// The host's presenting, step by step: the frame through the palette, the
// scale into the window's surface, the surface to the X server.
int runPresent(int width, int height) {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("bench", 0, 0, width, height, 0);
  std::unique_ptr<WindowTarget> target = window ? makeWindowTarget(window) : nullptr;
  if (!target) return 1;
  std::vector<uint8_t> video(kScreenBytes);
  for (int i = 0; i < kScreenBytes; ++i)
    video[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + i / 320);
  uint8_t registers[768];
  for (int i = 0; i < 768; ++i) registers[i] = static_cast<uint8_t>(i % 64);
  uint32_t palette[256];
  std::vector<uint32_t> rgb(kScreenBytes);
  const PictureRect picture = pictureRect(target->width(), target->height(), false, 0);
  bool band[kScreenHeight] = {};
  for (int y = 100; y < 110; ++y) band[y] = true;
  const int rounds = 300;
  const bool paced = std::getenv("KORVEL_BENCH_PACED") != nullptr;
  // The host takes the best way of scaling across; the portable one is
  // timed too, for processors without AVX2.
  std::vector<ScaleKernel> kernels{bestScaleKernel()};
  if (kernels.front() != ScaleKernel::portable) kernels.push_back(ScaleKernel::portable);
  for (const ScaleKernel kernel : kernels) {
    const SharpScaler scaler(kScreenWidth, kScreenHeight, picture, target->width(), target->height(), kernel);
    for (const bool whole : {true, false}) {
      double scale = 0;
      double put = 0;
      double taken = 0;
      size_t rows = 0;
      for (int r = 0; r < rounds; ++r) {
        // KORVEL_BENCH_PACED: one frame a refresh, as the host presents
        // (the caches and the processor's clock then start cold); otherwise
        // back to back.
        if (paced) std::this_thread::sleep_for(std::chrono::microseconds(16667));
        video[static_cast<size_t>(105 * 320 + r % 320)] ^= 1;
        const int64_t t0 = monotonicMicros();
        auto* pixels = target->pixels();
        const int pitch = target->pitch();
        paletteColours(registers, palette);
        frameRowsToRgb(video.data(), palette, whole ? nullptr : band, rgb.data());
        if (whole) scaler.clearBorders(pixels, pitch);
        const auto bands = scaler.scale(rgb.data(), whole ? nullptr : band, pixels, pitch);
        const int64_t t1 = monotonicMicros();
        std::vector<SDL_Rect> rects;
        for (const RowBand& b : bands) rects.push_back({picture.x, b.top, picture.w, b.bottom - b.top});
        target->put(whole, rects);
        const int64_t t2 = monotonicMicros();
        // Until the X server has copied it (what the program does not wait for).
        target->settle();
        const int64_t t3 = monotonicMicros();
        scale += (t1 - t0) / 1000.0;
        put += (t2 - t1) / 1000.0;
        taken += (t3 - t0) / 1000.0;
        rows = 0;
        for (const RowBand& b : bands) rows += static_cast<size_t>(b.bottom - b.top);
      }
      std::printf(
          "%s at %d x %d (%zu window rows, %s, %s): %.3f ms (scale %.3f ms + handing to the X server %.3f "
          "ms); "
          "on the screen after %.3f ms; mean of %d%s\n",
          whole ? "whole frame" : "10 damaged rows", target->width(), target->height(), rows, target->name(),
          kernel == ScaleKernel::avx2 ? "avx2" : "portable", (scale + put) / rounds, scale / rounds,
          put / rounds, taken / rounds, rounds, paced ? ", one a refresh" : " back to back");
    }
  }
  target.reset();
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "session" && argc > 2) return runSession(argv[2]);
  if (mode == "present" && argc > 3) return runPresent(std::atoi(argv[2]), std::atoi(argv[3]));
  std::fprintf(stderr, "usage: korvel-window-bench session DEMO_DIR | present WIDTH HEIGHT\n");
  return 64;
}
