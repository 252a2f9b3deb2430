// The live hosts' benchmark: runs the program on the window or the terminal
// host with the demo network, plays a fixed session from a second thread
// and reports the intro's and the menu's durations, the CPU used while the
// menu, an information page and the map wait for a key, the time from a key
// to its frame, the cost of a frame and the peak memory.
//
// It watches the program only from outside: the host's frame observer (each
// presented frame, and the screen as it was presented) and the demo
// folder's file opens. The same session then runs on the headless host,
// and the screens the live run measured must be the ones the headless run
// snapshots at the same steps, pixel for pixel. scripts/bench.sh builds and
// runs it.
#include <SDL.h>
#include <png.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/program.h"
#include "live_session.h"
#include "platform/headless/headless_host.h"
#include "platform/host.h"
#include "platform/machine.h"
#include "platform/realtime.h"
#include "platform/rgb_frame.h"
#include "platform/sdl/sdl_host.h"
#include "platform/terminal/terminal_host.h"

using namespace korvel;
namespace fs = std::filesystem;

namespace {

// The session: a key, how long the program is then given to settle, and
// the screen it has then reached, which is measured and snapshotted.
struct Step {
  const char* key;  // Down, Enter, Esc, or a character
  int settleMs;
  const char* screen;  // null: nothing measured here
};
constexpr int kDownSteps = 5;  // Down five times: the menu bar, key to frame
const Step kSession[] = {
    {"Enter", 3000, "viewer"},  // item 6: the page "Version and credits"
    {"Esc", 1500, nullptr},          {"Down", 500, nullptr},
    {"Down", 500, nullptr},          {"Enter", 4000, "map"},  // item 8: the node map, pulsing
    {"Esc", 3000, "menu-after-map"},
};
constexpr const char* kQuit = "Q";
// Before the first step: the menu after the intro, and the Down keys.
constexpr int kMenuSettleMs = 8000;
constexpr int kDownSettleMs = 300;

// The session as a key script for the headless host.
std::string sessionScript() {
  auto token = [](const char* key) {
    return std::strlen(key) == 1 ? std::string("\"") + key + "\"" : std::string(key);
  };
  std::string s = "wait:" + std::to_string(kMenuSettleMs) + " snap:menu\n";
  for (int k = 0; k < kDownSteps; ++k) s += "Down wait:" + std::to_string(kDownSettleMs) + "\n";
  s += "snap:menu-item-6\n";
  for (const Step& step : kSession) {
    s += token(step.key) + " wait:" + std::to_string(step.settleMs);
    if (step.screen) s += std::string(" snap:") + step.screen;
    s += "\n";
  }
  return s + token(kQuit) + " wait:3000\n";
}

// --- What the live run sees ------------------------------------------------

Machine* gHost = nullptr;
std::atomic<int64_t> gStart{0}, gDataOpened{0};
std::atomic<int64_t> gFrames{0}, gFrameCost{0}, gLastFrame{0};
std::string gDisplay;
std::string gTmux;
double gIntroMs = 0;  // start to the data file's open
double gMenuMs = 0;   // the data file's open to the menu's last frame

struct Screen {
  std::vector<uint8_t> vram, pal;
};
std::mutex gShownLock;
Screen gShown;  // the last frame presented in the graphics mode
std::map<std::string, Screen> gTaken;

void onFrame(int64_t at, int64_t cost) {
  gFrames++;
  gFrameCost += cost;
  gLastFrame = at;
  // Called where the frame went out, with the machine as it was presented.
  if (!gHost || gHost->videoMode() != kModeGraphics) return;
  std::lock_guard<std::mutex> lock(gShownLock);
  gShown.vram.assign(gHost->videoMemory(), gHost->videoMemory() + kScreenBytes);
  gShown.pal.assign(gHost->colourRegisters(), gHost->colourRegisters() + 768);
}

void takeScreen(const std::string& name) {
  std::lock_guard<std::mutex> lock(gShownLock);
  gTaken[name] = gShown;
}

// The moment the program opens its data file, from the folder's file opens.
void watchDataFileOpen(const fs::path& folder) {
  const int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0 || inotify_add_watch(fd, folder.c_str(), IN_OPEN) < 0) return;
  std::thread([fd] {
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n <= 0) break;
      const int64_t now = monotonicMicros();
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
        if (e->len > 0 && std::strcmp(e->name, "KORVEL.DAT") == 0) {
          gDataOpened = now;
          close(fd);
          return;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    close(fd);
  }).detach();
}

using bench::cpuSeconds;
using bench::sleepMs;

// A key as the host under test gets it: through tmux's send-keys for the
// terminal, into SDL's queue for the window.
void sendKey(const std::string& key) {
  if (gDisplay == "terminal") {
    const std::string name = key == "Esc" ? "Escape" : key;
    const std::string literal = key.size() == 1 ? "-l " : "";
    std::system(("tmux -L " + gTmux + " send-keys -t k " + literal + "'" + name + "'").c_str());
    return;
  }
  bench::sendKey(key);
}

// CPU per wall second over a few seconds.
double idleLoad(double seconds) {
  const double c0 = cpuSeconds();
  const int64_t t0 = monotonicMicros();
  sleepMs(static_cast<int>(seconds * 1000));
  return (cpuSeconds() - c0) / ((monotonicMicros() - t0) / 1e6);
}

// Waits until the data file is open and then no frame has gone out for
// `quietMs`: the program waits for a key. Gives the last frame's time.
int64_t waitUntilQuiet(int quietMs, int timeoutMs) {
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    const int64_t last = gLastFrame;
    if (gDataOpened != 0 && last > gDataOpened && monotonicMicros() - last > quietMs * 1000) return last;
    sleepMs(10);
  }
  return 0;
}

std::vector<std::string> gReport;
void report(const char* format, double a = 0, double b = 0, double c = 0) {
  char line[300];
  std::snprintf(line, sizeof line, format, a, b, c);
  gReport.emplace_back(line);
}

void session() {
  const int64_t menuShown = waitUntilQuiet(500, 30000);
  if (menuShown == 0) {
    report("error: the menu never came to rest");
    sendKey("Esc");
    return;
  }
  gIntroMs = (gDataOpened - gStart) / 1000.0;
  gMenuMs = (menuShown - gDataOpened) / 1000.0;
  takeScreen("menu");
  report("CPU while the menu waits: %.2f %% of a core", 100 * idleLoad(3));
  // Key to frame: Down moves the menu bar.
  double latency = 0;
  int samples = 0;
  for (int i = 0; i < kDownSteps; ++i) {
    const int64_t frames = gFrames;
    const int64_t sent = monotonicMicros();
    sendKey("Down");
    for (int w = 0; w < 200 && gFrames == frames; ++w) sleepMs(1);
    if (gFrames != frames) {
      latency += (gLastFrame - sent) / 1000.0;
      ++samples;
    }
    sleepMs(kDownSettleMs);
  }
  takeScreen("menu-item-6");
  report("key to first frame: %.1f ms (mean of %.0f)", samples ? latency / samples : -1.0, samples);
  for (const Step& step : kSession) {
    sendKey(step.key);
    sleepMs(step.settleMs);
    if (!step.screen) continue;
    takeScreen(step.screen);
    if (std::strcmp(step.screen, "viewer") == 0)
      report("CPU while the viewer waits: %.2f %% of a core", 100 * idleLoad(3));
    if (std::strcmp(step.screen, "map") == 0)
      report("CPU while the map waits (pulsing): %.2f %% of a core", 100 * idleLoad(3));
  }
  report("cost of one presented frame: %.3f ms (mean of %.0f)", gFrames ? gFrameCost / 1000.0 / gFrames : 0.0,
         static_cast<double>(gFrames.load()));
  sendKey(kQuit);
}

// --- The reference: the same session on the headless host ----------------

// Notes, on the virtual clock, when the data file opens and when the
// program first waits for a key.
class ReferenceHost final : public HeadlessHost {
 public:
  using HeadlessHost::HeadlessHost;
  int fileOpen(std::string_view name, OpenMode mode, FileHandle& handle) override {
    if (name == "KORVEL.DAT" && dataOpenedMs < 0) dataOpenedMs = static_cast<int64_t>(clockMs());
    return HeadlessHost::fileOpen(name, mode, handle);
  }
  // The program polls or waits for a key and none is there.
  void noKeyWaiting() override {
    if (firstWaitMs < 0) firstWaitMs = static_cast<int64_t>(clockMs());
    HeadlessHost::noKeyWaiting();
  }
  int64_t dataOpenedMs = -1;
  int64_t firstWaitMs = -1;
};

bool writePng(const fs::path& file, const Screen& s) {
  std::array<uint8_t, 768> colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) colours[i] = level8(s.pal[i]);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 320;
  image.height = 200;
  image.format = PNG_FORMAT_RGB_COLORMAP;
  image.colormap_entries = 256;
  const bool ok = png_image_write_to_file(&image, file.c_str(), 0, s.vram.data(), 0, colours.data()) != 0;
  png_image_free(&image);
  return ok;
}

// Runs the reference and checks every screen the live run measured.
void checkScreens(const fs::path& demo, const fs::path& shots, double intro, double menu) {
  std::ostringstream sink;
  HeadlessOptions options;
  options.directory = demo;
  options.keyScript = sessionScript();
  options.out = &sink;
  options.err = &sink;
  ReferenceHost reference(std::move(options));
  const int code = runOnHeadless(reference, runProgram, sink);
  const double steps = static_cast<double>(reference.firstWaitMs - reference.dataOpenedMs);
  std::vector<std::string> head;
  char line[300];
  std::snprintf(line, sizeof line,
                "intro, start to data file open: %.1f ms; the program's clock: %lld ms (%+.2f %%)", intro,
                static_cast<long long>(reference.dataOpenedMs),
                (intro - reference.dataOpenedMs) * 100.0 / reference.dataOpenedMs);
  head.emplace_back(line);
  std::snprintf(line, sizeof line,
                "menu opening, data file open to its last frame: %.1f ms; its steps take %.0f ms (%+.2f %%)",
                menu, steps, (menu - steps) * 100.0 / steps);
  head.emplace_back(line);
  gReport.insert(gReport.begin(), head.begin(), head.end());
  if (code != 0)
    gReport.push_back("error: the headless run of the session ended with " + std::to_string(code));
  fs::create_directories(shots);
  std::string checked;
  for (const auto& [name, live] : gTaken) {
    const Snapshot* expected = reference.snapshot(name);
    const bool same = expected && live.vram == expected->vram;
    if (!live.vram.empty()) writePng(shots / (gDisplay + "-" + name + ".png"), live);
    checked += " " + name + (same ? " ok" : " DIFFERS");
  }
  gReport.push_back("screens measured, against the headless run of the same keys:" + checked);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: korvel-bench sdl|terminal DEMO_DIR REPORT_FILE SHOTS_DIR [TMUX_SOCKET]\n");
    return 64;
  }
  gDisplay = argv[1];
  const fs::path demo = argv[2];
  if (argc > 5) gTmux = argv[5];
  HostOptions options;
  options.display = gDisplay;
  setFrameObserver(&onFrame);
  std::unique_ptr<Machine> host =
      gDisplay == "sdl" ? makeSdlHost(options, demo) : makeTerminalHost(options, demo);
  gHost = host.get();
  watchDataFileOpen(demo);
  std::thread driver(session);
  gStart = monotonicMicros();
  int code = 0;
  try {
    code = runProgram(*host);
  } catch (const RunError& e) {
    code = e.code;
  } catch (const HostStop& s) {
    code = s.exitCode;
  }
  driver.join();
  setFrameObserver(nullptr);
  host.reset();
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  const double peak = u.ru_maxrss / 1024.0;

  if (gMenuMs > 0) checkScreens(demo, argv[4], gIntroMs, gMenuMs);
  report("peak memory: %.1f MB (resident)", peak);
  gReport.push_back("exit code: " + std::to_string(code));
  FILE* out = std::fopen(argv[3], "w");
  for (auto& s : gReport) std::fprintf(out ? out : stderr, "%s\n", s.c_str());
  if (out) std::fclose(out);
  return 0;
}
