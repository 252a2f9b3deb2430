// What a yield costs when there is nothing to show: the program's idle
// loops (a bare keyPressed() poll, and the viewer's keyPressed() and
// delay(1)) on the window host (when a display is set) and the terminal
// host (when stdin and stdout are a terminal), in graphics mode with a
// still picture. Prints nanoseconds per keyPressed() and the CPU share of
// the viewer's loop. Built by `cmake --build build --target korvel-idle-poll`;
// it uses only the platform interface, so the same file measures any
// version of the hosts.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "platform/host.h"
#include "platform/sdl/sdl_host.h"
#include "platform/terminal/terminal_host.h"

using namespace korvel;

namespace {

double seconds(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void measure(const char* name, Platform& host, FILE* out) {
  host.setVideoMode(kModeGraphics);
  for (int i = 0; i < kScreenBytes; ++i) host.videoMemory()[i] = static_cast<uint8_t>(i * 7);
  host.delay(100);  // the picture is out

  constexpr int kPolls = 2000000;
  double t0 = seconds(CLOCK_MONOTONIC);
  int pressed = 0;
  for (int i = 0; i < kPolls; ++i) pressed += host.keyPressed() ? 1 : 0;
  const double pollNs = (seconds(CLOCK_MONOTONIC) - t0) * 1e9 / kPolls;

  constexpr double kLoopSeconds = 3.0;
  t0 = seconds(CLOCK_MONOTONIC);
  const double c0 = seconds(CLOCK_PROCESS_CPUTIME_ID);
  long loops = 0;
  while (seconds(CLOCK_MONOTONIC) - t0 < kLoopSeconds) {
    pressed += host.keyPressed() ? 1 : 0;
    host.delay(1);
    ++loops;
  }
  const double wall = seconds(CLOCK_MONOTONIC) - t0;
  const double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - c0;
  std::fprintf(out,
               "%s: idle keyPressed() %.0f ns; viewer loop (keyPressed + delay(1)) %.2f %% of a core, %.0f "
               "loops/s%s\n",
               name, pollNs, 100.0 * cpu / wall, static_cast<double>(loops) / wall,
               pressed ? " (keys were pressed)" : "");
}

}  // namespace

int main(int argc, char** argv) {
  // An optional file for the figures: the terminal host owns stdout.
  FILE* out = argc > 1 ? std::fopen(argv[1], "a") : stdout;
  if (!out) return 1;
  HostOptions options;
  if (std::getenv("DISPLAY")) {
    auto host = makeSdlHost(options, ".");
    measure("window", *host, out);
  }
  if (isatty(0) && isatty(1)) {
    auto host = makeTerminalHost(options, ".");
    measure("terminal", *host, out);
  }
  if (out != stdout) std::fclose(out);
  return 0;
}
