// What the live-host benchmarks share: a key pushed into SDL's queue as the
// window would get it, and the process's CPU time.
#pragma once

#include <SDL.h>
#include <sys/resource.h>

#include <chrono>
#include <string>
#include <thread>

namespace korvel::bench {

// A one-character key as typed text; "Down", "Enter" or (anything else) Esc
// as a key press.
inline void sendKey(const std::string& key) {
  SDL_Event e{};
  if (key.size() == 1) {
    e.type = SDL_TEXTINPUT;
    e.text.text[0] = key[0];
  } else {
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = key == "Down"    ? SDL_SCANCODE_DOWN
                            : key == "Enter" ? SDL_SCANCODE_RETURN
                                             : SDL_SCANCODE_ESCAPE;
  }
  SDL_PushEvent(&e);
}

// User and system CPU seconds of the process so far.
inline double cpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

inline void sleepMs(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace korvel::bench
