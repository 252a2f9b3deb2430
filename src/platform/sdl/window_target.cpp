#include "platform/sdl/window_target.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#if KORVEL_HAVE_XSHM
#include <SDL_syswm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
// clang-format on
#endif

namespace korvel {
namespace {

// SDL's window surface. Where it holds 0x00RRGGBB the scale writes into it;
// otherwise into pixels of our own, converted on the way out.
class SdlSurfaceTarget final : public WindowTarget {
 public:
  explicit SdlSurfaceTarget(SDL_Window* window) : window_(window) {}

  bool resize() override {
    surface_ = SDL_GetWindowSurface(window_);
    if (!surface_) return false;
    const Uint32 format = surface_->format->format;
    direct_ = format == SDL_PIXELFORMAT_RGB888 || format == SDL_PIXELFORMAT_ARGB8888;
    if (direct_) {
      pitch_ = surface_->pitch / 4;
      own_.clear();
    } else {
      pitch_ = surface_->w;
      own_.assign(static_cast<size_t>(surface_->w) * surface_->h, 0);
    }
    return true;
  }
  int width() const override { return surface_ ? surface_->w : 0; }
  int height() const override { return surface_ ? surface_->h : 0; }
  int pitch() const override { return pitch_; }
  const char* name() const override { return "sdl-surface"; }

  uint32_t* pixels() override {
    if (!direct_) return own_.data();
    if (SDL_MUSTLOCK(surface_) && SDL_LockSurface(surface_) != 0) return nullptr;
    locked_ = SDL_MUSTLOCK(surface_);
    return static_cast<uint32_t*>(surface_->pixels);
  }

  bool put(bool whole, const std::vector<SDL_Rect>& rects) override {
    if (locked_) SDL_UnlockSurface(surface_);
    locked_ = false;
    if (!whole && rects.empty()) return false;
    if (!direct_) {
      const SDL_Rect all{0, 0, surface_->w, surface_->h};
      for (const SDL_Rect& r : whole ? std::vector<SDL_Rect>{all} : rects) {
        auto* out = static_cast<uint8_t*>(surface_->pixels) + static_cast<ptrdiff_t>(r.y) * surface_->pitch +
                    r.x * surface_->format->BytesPerPixel;
        SDL_ConvertPixels(r.w, r.h, SDL_PIXELFORMAT_RGB888, own_.data() + r.y * pitch_ + r.x, pitch_ * 4,
                          surface_->format->format, out, surface_->pitch);
      }
    }
    if (whole) return SDL_UpdateWindowSurface(window_) == 0;
    return SDL_UpdateWindowSurfaceRects(window_, rects.data(), static_cast<int>(rects.size())) == 0;
  }

 private:
  SDL_Window* window_;
  SDL_Surface* surface_ = nullptr;
  bool direct_ = true;
  bool locked_ = false;
  int pitch_ = 0;
  std::vector<uint32_t> own_;
};

#if KORVEL_HAVE_XSHM

// Errors on our own connection (a shared memory segment the server cannot
// attach, a window already gone) are noted, not fatal; others go on to the
// handler that was there before.
Display* gOwnDisplay = nullptr;
bool gOwnError = false;
XErrorHandler gOtherHandler = nullptr;

int ownErrors(Display* display, XErrorEvent* event) {
  if (display == gOwnDisplay) {
    gOwnError = true;
    return 0;
  }
  return gOtherHandler ? gOtherHandler(display, event) : 0;
}

class X11ShmTarget final : public WindowTarget {
 public:
  ~X11ShmTarget() override {
    if (!display_) return;
    settle();
    release();
    if (gc_) XFreeGC(display_, gc_);
    XCloseDisplay(display_);
    // Back to the handler before ours, unless another has come since.
    const XErrorHandler current = XSetErrorHandler(gOtherHandler);
    if (current != &ownErrors) XSetErrorHandler(current);
    gOwnDisplay = nullptr;
  }

  // A connection of our own to the window's X server, so that the server's
  // answers come to us and not into SDL's events.
  bool open(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    if (gOwnDisplay) return false;  // one window at a time
    window_ = info.info.x11.window;
    display_ = XOpenDisplay(DisplayString(info.info.x11.display));
    if (!display_) return false;
    gOwnDisplay = display_;
    gOtherHandler = XSetErrorHandler(&ownErrors);
    if (!XShmQueryExtension(display_)) return false;
    completion_ = XShmGetEventBase(display_) + ShmCompletion;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, window_, &attributes)) return false;
    visual_ = attributes.visual;
    depth_ = attributes.depth;
    // SDL gives a DirectColor window a colour map of straight ramps, so
    // either kind takes 0x00RRGGBB as it is.
    if (!visual_ || (visual_->c_class != TrueColor && visual_->c_class != DirectColor) ||
        (depth_ != 24 && depth_ != 32) || visual_->red_mask != 0xFF0000 || visual_->green_mask != 0xFF00 ||
        visual_->blue_mask != 0xFF) {
      return false;
    }
    XGCValues values{};
    values.graphics_exposures = False;
    gc_ = XCreateGC(display_, window_, GCGraphicsExposures, &values);
    sdlWindow_ = window;
    return gc_ != nullptr;
  }

  bool resize() override {
    settle();
    release();
    int w = 0;
    int h = 0;
    SDL_GetWindowSizeInPixels(sdlWindow_, &w, &h);
    if (w <= 0 || h <= 0) return false;
    image_ = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, nullptr, &segment_,
                             static_cast<unsigned>(w), static_cast<unsigned>(h));
    if (!image_) return false;
    if (image_->bits_per_pixel != 32 || image_->byte_order != LSBFirst) {
      release();
      return false;
    }
    const size_t bytes = static_cast<size_t>(image_->bytes_per_line) * static_cast<size_t>(h);
    segment_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (segment_.shmid < 0) {
      release();
      return false;
    }
    segment_.shmaddr = static_cast<char*>(shmat(segment_.shmid, nullptr, 0));
    if (segment_.shmaddr == reinterpret_cast<char*>(-1)) {
      segment_.shmaddr = nullptr;
      shmctl(segment_.shmid, IPC_RMID, nullptr);
      release();
      return false;
    }
    image_->data = segment_.shmaddr;
    segment_.readOnly = False;
    gOwnError = false;
    XShmAttach(display_, &segment_);
    XSync(display_, False);
    // Gone from the system once both sides let go of it, however we end.
    shmctl(segment_.shmid, IPC_RMID, nullptr);
    attached_ = !gOwnError;
    if (!attached_) {
      release();  // e.g. a server on another machine
      return false;
    }
    width_ = w;
    height_ = h;
    return true;
  }

  int width() const override { return width_; }
  int height() const override { return height_; }
  int pitch() const override { return image_ ? image_->bytes_per_line / 4 : 0; }
  const char* name() const override { return "x11-shm"; }

  uint32_t* pixels() override {
    settle();
    return image_ ? reinterpret_cast<uint32_t*>(image_->data) : nullptr;
  }

  bool put(bool whole, const std::vector<SDL_Rect>& rects) override {
    if (!image_) return false;
    const std::vector<SDL_Rect> all{{0, 0, width_, height_}};
    const std::vector<SDL_Rect>& list = whole ? all : rects;
    if (list.empty()) return false;
    for (size_t i = 0; i < list.size(); ++i) {
      const SDL_Rect& r = list[i];
      // Only the last asks to be told when the server has done: it does
      // them in order.
      XShmPutImage(display_, window_, gc_, image_, r.x, r.y, r.x, r.y, static_cast<unsigned>(r.w),
                   static_cast<unsigned>(r.h), i + 1 == list.size() ? True : False);
    }
    XFlush(display_);
    inFlight_ = true;
    return !gOwnError;
  }

  void settle() override {
    // The server answers within a millisecond or so; a server that keeps
    // silent for a long time is asked with a round trip, after which it
    // has done everything asked before.
    constexpr int kPatienceMillis = 250;
    while (inFlight_) {
      while (inFlight_ && XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == completion_) inFlight_ = false;
      }
      if (!inFlight_) break;
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      if (poll(&fd, 1, kPatienceMillis) <= 0) {
        XSync(display_, False);
        inFlight_ = false;
      }
    }
  }

 private:
  void release() {
    if (attached_) {
      XShmDetach(display_, &segment_);
      XSync(display_, False);
      attached_ = false;
    }
    if (image_) {
      image_->data = nullptr;  // the segment's, not Xlib's to free
      XDestroyImage(image_);
      image_ = nullptr;
    }
    if (segment_.shmaddr) {
      shmdt(segment_.shmaddr);
      segment_.shmaddr = nullptr;
    }
    width_ = 0;
    height_ = 0;
  }

  Display* display_ = nullptr;
  Window window_ = 0;
  SDL_Window* sdlWindow_ = nullptr;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  GC gc_ = nullptr;
  int completion_ = 0;
  XShmSegmentInfo segment_{};
  XImage* image_ = nullptr;
  bool attached_ = false;
  bool inFlight_ = false;
  int width_ = 0;
  int height_ = 0;
};

#endif

const char* gLastTarget = "";

}  // namespace

std::unique_ptr<WindowTarget> makeWindowTarget(SDL_Window* window) {
#if KORVEL_HAVE_XSHM
  const char* choice = std::getenv("KORVEL_WINDOW_SURFACE");
  if (!choice || std::string(choice) != "sdl") {
    auto shm = std::make_unique<X11ShmTarget>();
    if (shm->open(window) && shm->resize()) {
      gLastTarget = shm->name();
      return shm;
    }
  }
#endif
  auto surface = std::make_unique<SdlSurfaceTarget>(window);
  if (!surface->resize()) return nullptr;
  gLastTarget = surface->name();
  return surface;
}

const char* lastWindowTargetName() {
  return gLastTarget;
}

}  // namespace korvel
