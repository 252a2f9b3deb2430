// The live hosts' benchmark: runs the program on the window or the terminal
// host with the demo network, plays a fixed session from a second thread
// and reports the intro's and the menu's durations, the CPU used while the
// program waits, the time from a key to its frame, the cost of a frame and
// the peak memory. scripts/bench.sh builds and runs it.
#include <SDL.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/realtime.h"
#include "platform/sdl/sdl_host.h"
#include "platform/terminal/terminal_host.h"

using namespace korvel;

namespace {

std::atomic<int64_t> gStart{0}, gDataOpened{0}, gFirstWait{0}, gWaitingSince{0};
std::atomic<int64_t> gMenuStepsMs{0}, gDelaySumMs{0};
std::atomic<int64_t> gFrames{0}, gFrameCost{0}, gLastFrame{0};
std::atomic<bool> gDone{false};
std::string gDisplay;
std::string gTmux;

void onFrame(int64_t at, int64_t cost) {
  gFrames++;
  gFrameCost += cost;
  gLastFrame = at;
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

void sendKey(const std::string& key) {
  if (gDisplay == "terminal") {
    const std::string name = key == "Down" ? "Down" : key == "Esc" ? "Escape" : key;
    std::system(("tmux -L " + gTmux + " send-keys -t k " + (key.size() == 1 ? "-l " : "") + "'" + name + "'")
                    .c_str());
    return;
  }
  SDL_Event e{};
  if (key.size() == 1) {
    e.type = SDL_TEXTINPUT;
    e.text.text[0] = key[0];
  } else {
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = key == "Down" ? SDL_SCANCODE_DOWN : SDL_SCANCODE_ESCAPE;
  }
  SDL_PushEvent(&e);
}

double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void sleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// CPU per wall second over a few seconds.
double idleLoad(double seconds) {
  const double c0 = cpuSeconds();
  const int64_t t0 = monotonicMicros();
  sleepMs(static_cast<int>(seconds * 1000));
  return (cpuSeconds() - c0) / ((monotonicMicros() - t0) / 1e6);
}

bool waitForKeyWait(int timeoutMs) {
  for (int i = 0; i < timeoutMs / 10; ++i) {
    if (gWaitingSince != 0) return true;
    sleepMs(10);
  }
  return false;
}

std::vector<std::string> gReport;
void report(const std::string& s) {
  gReport.push_back(s);
}

void session() {
  if (!waitForKeyWait(30000)) {
    report("error: the menu never waited for a key");
    return;
  }
  sleepMs(1000);
  char line[200];
  const double intro = (gDataOpened - gStart) / 1000.0;
  std::snprintf(line, sizeof line, "intro (banner + fade): %.1f ms, specified 5360 ms (%+.2f %%)", intro,
                (intro - 5360.0) / 53.6);
  report(line);
  const double menu = (gFirstWait - gDataOpened) / 1000.0;
  std::snprintf(line, sizeof line, "menu opening: %.1f ms, its steps sum to %lld ms (%+.2f %%)", menu,
                static_cast<long long>(gMenuStepsMs.load()),
                gMenuStepsMs > 0 ? (menu - gMenuStepsMs) * 100.0 / gMenuStepsMs : 0.0);
  report(line);
  std::snprintf(line, sizeof line, "CPU while the menu waits: %.2f %% of a core", 100 * idleLoad(3));
  report(line);
  // Key to frame: Down moves the menu bar.
  double latency = 0;
  int samples = 0;
  for (int i = 0; i < 5; ++i) {
    waitForKeyWait(5000);
    sleepMs(300);
    const int64_t frames = gFrames;
    const int64_t sent = monotonicMicros();
    sendKey("Down");
    for (int w = 0; w < 200 && gFrames == frames; ++w) sleepMs(1);
    if (gFrames != frames) {
      latency += (gLastFrame - sent) / 1000.0;
      ++samples;
    }
  }
  std::snprintf(line, sizeof line, "key to first frame: %.1f ms (mean of %d)",
                samples ? latency / samples : -1.0, samples);
  report(line);
  sendKey("A");  // an information page
  sleepMs(2000);
  std::snprintf(line, sizeof line, "CPU while the viewer waits: %.2f %% of a core", 100 * idleLoad(3));
  report(line);
  sendKey("Esc");
  waitForKeyWait(5000);
  sleepMs(1000);
  sendKey("&");  // the map, pulsing
  sleepMs(3000);
  std::snprintf(line, sizeof line, "CPU while the map waits: %.2f %% of a core", 100 * idleLoad(3));
  report(line);
  sendKey("Esc");
  waitForKeyWait(5000);
  sleepMs(1000);
  std::snprintf(line, sizeof line, "cost of one presented frame: %.3f ms (mean of %lld)",
                gFrames ? gFrameCost / 1000.0 / gFrames : 0.0, static_cast<long long>(gFrames.load()));
  report(line);
  sendKey("Q");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: korvel-bench sdl|terminal DEMO_DIR REPORT_FILE [TMUX_SOCKET]\n");
    return 64;
  }
  gDisplay = argv[1];
  if (argc > 4) gTmux = argv[4];
  HostOptions options;
  options.display = gDisplay;
  setFrameObserver(&onFrame);
  std::unique_ptr<Machine> host =
      gDisplay == "sdl" ? makeSdlHost(options, argv[2]) : makeTerminalHost(options, argv[2]);
  std::thread driver(session);
  Probe probe(*host);
  gStart = monotonicMicros();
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
  char line[100];
  std::snprintf(line, sizeof line, "peak memory: %.1f MB (resident)", u.ru_maxrss / 1024.0);
  report(line);
  report("exit code: " + std::to_string(code));
  FILE* out = std::fopen(argv[3], "w");
  for (auto& s : gReport) std::fprintf(out ? out : stderr, "%s\n", s.c_str());
  if (out) std::fclose(out);
  return 0;
}
