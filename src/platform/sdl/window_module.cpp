// The window host's module (korvel-window.so, the package korvel-window):
// the korvel command loads it for --display sdl, and for auto where a
// display is named. Everything else it uses is the command's own.
#include <cstring>

#include "platform/sdl/sdl_host.h"
#include "platform/window_host.h"

#ifndef KORVEL_VERSION
#define KORVEL_VERSION "unknown"
#endif

extern "C" __attribute__((visibility("default"))) const korvel::WindowHost* korvel_window_host(
    const char* version) {
  static const korvel::WindowHost host{&korvel::sdlDisplayAvailable, &korvel::makeSdlHost};
  return std::strcmp(version, KORVEL_VERSION) == 0 ? &host : nullptr;
}
