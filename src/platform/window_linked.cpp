// The window host linked into the executable (the tests, the benchmarks).
#include "platform/window_host.h"

#if KORVEL_HAVE_SDL
#include "platform/sdl/sdl_host.h"
#endif

namespace korvel {

const WindowHost* findWindowHost([[maybe_unused]] std::string& why) {
#if KORVEL_HAVE_SDL
  static const WindowHost host{&sdlDisplayAvailable, &makeSdlHost};
  return &host;
#else
  why = "the window host is not part of this build";
  return nullptr;
#endif
}

}  // namespace korvel
