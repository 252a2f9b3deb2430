// Where the window's pixels are written, and how they reach the screen.
//
// On X11 the window has shared memory of its own with the X server: the
// scale writes into it and a put asks the server to copy the changed rows,
// without waiting for it to finish. At most one frame is in flight: the
// pixels are handed out again only once the server has said it has taken
// the last one, which at one frame a display refresh it always has. Where
// that cannot be had (another window system, a remote X server, a visual
// that is not 24-bit RGB, or KORVEL_WINDOW_SURFACE=sdl), SDL's own window
// surface is used, whose updates wait for the server.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace korvel {

class WindowTarget {
 public:
  virtual ~WindowTarget() = default;

  // Takes the window's size anew; false when no pixels can be had.
  virtual bool resize() = 0;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // The pixels as 0x00RRGGBB, pitch() pixels a row; ready to be written.
  virtual uint32_t* pixels() = 0;
  virtual int pitch() const = 0;
  // Puts the rectangles on the screen (`whole`: the whole window).
  virtual bool put(bool whole, const std::vector<SDL_Rect>& rects) = 0;
  // Waits until the screen has taken everything put so far.
  virtual void settle() {}
  // "x11-shm" or "sdl-surface", for the benchmark's report.
  virtual const char* name() const = 0;
};

// The window's target: X11 shared memory where it works, SDL's surface
// otherwise. Null when neither can be had.
std::unique_ptr<WindowTarget> makeWindowTarget(SDL_Window* window);

// The name() of the target made last ("" before the first): which way the
// window's pixels went.
const char* lastWindowTargetName();

}  // namespace korvel
