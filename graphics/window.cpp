// The window of a screen: an SDL window that shows the picture scaled to
// its size and waits for a key, found only when SDL reaches a display that
// shows a picture.
#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "screen_state.h"

namespace gfx::detail {

namespace {

// SDL's drivers that show nothing on a screen: offscreen, and dummy with
// its variant that reads keys from the input devices.
bool shows_a_picture(const char* driver) {
  return driver != nullptr && std::strcmp(driver, "offscreen") != 0 &&
         std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "evdev") != 0;
}

// The drivers SDL may try. Without a Wayland display SDL would still try
// its Wayland driver, and the Wayland client library would then complain
// about XDG_RUNTIME_DIR on standard error; so its other drivers are named
// instead. A choice of the user's in SDL_VIDEODRIVER is left as it is.
// False when no driver is left to try.
bool choose_video_drivers() {
  const char* chosen = std::getenv("SDL_VIDEODRIVER");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((chosen != nullptr && chosen[0] != '\0') || (wayland != nullptr && wayland[0] != '\0')) {
    return true;
  }
  std::string drivers;
  for (int k = 0; k < SDL_GetNumVideoDrivers(); ++k) {
    const char* name = SDL_GetVideoDriver(k);
    if (!shows_a_picture(name) || std::strcmp(name, "wayland") == 0) continue;
    if (!drivers.empty()) drivers += ',';
    drivers += name;
  }
  if (drivers.empty()) return false;
  SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
  return true;
}

}  // namespace

// A display counts only when SDL reaches a real one: with no display SDL
// may fall back to a driver that shows nothing, where nobody could press a
// key. Without a display the user learns once how to get the charts.
bool display_available(ScreenState& s) {
  if (!s.sdl_tried) {
    s.sdl_tried = true;
    // The interrupting signals are the program's: SDL would turn SIGINT and
    // SIGTERM into a quit event that nobody reads while a chart is drawn.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The window's picture goes to the display as an image (shared memory
    // where it can): left to itself, SDL would first open a hidden OpenGL
    // window to test the driver, and keep the GL library and its threads.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (choose_video_drivers() && SDL_Init(SDL_INIT_VIDEO) == 0) {
      s.sdl_usable = shows_a_picture(SDL_GetCurrentVideoDriver());
      if (!s.sdl_usable) SDL_Quit();
    }
    if (!s.sdl_usable) {
      std::fprintf(stderr,
                   "ZOLVA: no display found; ZOLVA_EXPORT=DIR or --export DIR writes the charts as "
                   "files into DIR\n");
    }
  }
  return s.sdl_usable;
}

namespace {

// The window size of a mode: the mode's own, or for a custom size one made
// smaller with its proportions kept when the display's usable area is
// smaller (the modes of the table are all smaller than any display).
void window_size(const ModeInfo& m, int& width, int& height) {
  width = m.width;
  height = m.height;
  SDL_Rect usable;
  if (m.mode != kCustomMode || SDL_GetDisplayUsableBounds(0, &usable) != 0) return;
  const double scale = std::min({1.0, static_cast<double>(usable.w) / m.width,
                                 static_cast<double>(usable.h) / m.height});
  width = std::max(1, static_cast<int>(m.width * scale));
  height = std::max(1, static_cast<int>(m.height * scale));
}

}  // namespace

bool open_window(ScreenState& s, const ModeInfo& m) {
  int width = 0, height = 0;
  window_size(m, width, height);
  if (s.window != nullptr) {
    SDL_SetWindowSize(s.window, width, height);
    return true;
  }
  if (s.window_failed) return false;
  s.window = SDL_CreateWindow("ZOLVA", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                              SDL_WINDOW_RESIZABLE);
  if (s.window == nullptr) {
    // Reported once, not for every mode tried after it.
    std::fprintf(stderr, "ZOLVA: cannot open a window: %s\n", SDL_GetError());
    s.window_failed = true;
    return false;
  }
  SDL_SetWindowMinimumSize(s.window, 160, 120);
  return true;
}

void close_window(ScreenState& s) {
  if (s.window != nullptr) SDL_DestroyWindow(s.window);
  s.window = nullptr;
  if (s.sdl_usable) SDL_Quit();
  s.sdl_tried = false;
  s.sdl_usable = false;
}

namespace {

void present(ScreenState& s, const Fit& fit) {
  SDL_Surface* target = SDL_GetWindowSurface(s.window);
  if (target == nullptr || s.record == nullptr) return;
  if (fit) fit(target->w, target->h);
  cairo_surface_t* image = render(s, target->w, target->h);
  if (SDL_LockSurface(target) == 0) {
    SDL_ConvertPixels(target->w, target->h, SDL_PIXELFORMAT_RGB888,
                      cairo_image_surface_get_data(image), cairo_image_surface_get_stride(image),
                      target->format->format, target->pixels, target->pitch);
    SDL_UnlockSurface(target);
  }
  cairo_surface_destroy(image);
  SDL_UpdateWindowSurface(s.window);
}

bool is_modifier(SDL_Keycode key) {
  switch (key) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL:
    case SDLK_LALT: case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI:
    case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK: case SDLK_MODE:
      return true;
    default:
      return false;
  }
}

}  // namespace

// SDL's events are taken as they come, with a pause of kEventPauseMs when
// none is there, and never through SDL's own wait for an event. While SDL
// waits, each event it queues wakes the wait by a message it sends to the
// window on a second connection to the display; after a close the window
// may be gone when
// the display comes to that message, the display answers with an error on
// that connection, and the default handler of such an error ends the
// program with status 1 as SDL shuts down (a close right after a mouse
// move and a change of focus met it about once in twenty starts). The
// pause also bounds how long a signal waits to be seen: its handler cannot
// wake a wait.
constexpr Uint32 kEventPauseMs = 10;

int wait_for_key(ScreenState& s, const Fit& fit) {
  present(s, fit);
  SDL_Event ev;
  for (;;) {
    if (interrupted()) return kWindowClosed;
    if (SDL_PollEvent(&ev) == 0) {
      SDL_Delay(kEventPauseMs);
      continue;
    }
    switch (ev.type) {
      case SDL_QUIT:
        return kWindowClosed;
      case SDL_KEYDOWN:
        if (!is_modifier(ev.key.keysym.sym)) return ev.key.keysym.sym;
        break;
      case SDL_WINDOWEVENT:
        if (ev.window.event == SDL_WINDOWEVENT_CLOSE) return kWindowClosed;
        if (ev.window.event == SDL_WINDOWEVENT_EXPOSED ||
            ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
            ev.window.event == SDL_WINDOWEVENT_RESTORED) {
          present(s, fit);
        }
        break;
      default:
        break;
    }
  }
}

}  // namespace gfx::detail
