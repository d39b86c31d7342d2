// The game window: SDL initialisation (one place, which the gamepad and audio front ends extend
// with their subsystems), the window with its title and icon, the SDL renderer with its logical
// presentation, fullscreen modes and display metrics. Main thread only.
#pragma once

#include <stdint.h>

#include <string>

struct SDL_Window;

// SDL subsystems the windowed run initialises together with video (gamepad and audio front ends
// add theirs here). Returns false, with the reason in `why`, when no video device is usable.
// Names SDL's X11 video driver when no Wayland compositor can be reached (no WAYLAND_SOCKET, no
// absolute WAYLAND_DISPLAY, no XDG_RUNTIME_DIR folder), so SDL does not try Wayland and print
// libwayland's complaint; an SDL_VIDEO_DRIVER set by the user still decides.
void host_sdl_skip_unreachable_wayland();
bool host_sdl_init_video(std::string& why);
// The window, its icon and the SDL renderer for `title`; false with `why` when any of them cannot
// be had (everything made so far is torn down again).
bool host_window_open(const char* title, const char* argv0, std::string& why);
// Destroys the texture, renderer and window (any of them may be missing).
void host_window_close();

// Window width for a configured width (0: automatic), the aspect and the usable display bounds
// (0 x 0: unknown). The height is den x width / num.
int host_window_width_for(int configured, int num, int den, int bounds_w, int bounds_h);
// Whether an OpenGL window asks for the display's full pixel density: only when the internal
// resolution applies and wants more than native pixels (a scale of 2 or more, or "Match
// display", which measures the window's display in pixels).
bool host_window_wants_hidpi(bool scale_applies, int requested_scale, int internal_lines);
// "Match display" for the open window: the scale its own display's pixel height asks for
// (at most 32), given to the rasteriser with its line. Nothing without a window.
void host_window_match_display_scale();

extern "C" {
int psx_window_fullscreen_set(SDL_Window* window, int mode);
int psx_sdl_display_pixel_height(SDL_Window* window);
const char* psx_window_icon_path(const char* argv0);
void psx_apply_window_icon(SDL_Window* window, const char* argv0);
}
// The icon candidates' first existing file for argv0 (APPIMAGE's folder wins), or empty.
std::string find_icon_png(const char* argv0);
