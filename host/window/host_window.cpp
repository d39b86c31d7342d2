// The game window and everything tied to it: SDL video start, window size from the display's
// usable bounds, the icon beside the program, the SDL renderer, fullscreen modes.
#include "host_window.h"
#include "host_window_objects.h"

#include "gpu_backend.h"
#include "host_gl_present.h"
#include "host_vk_present.h"

#include <SDL3/SDL.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "host_boot.h"
#include "host_settings.h"

namespace fs = std::filesystem;

// Opens, sizes, switches and closes the game window, whose SDL handles sit in the one static
// record returned here. host_window_open takes the aspect and width from the settings, picks the
// OpenGL or Vulkan window flag, creates the window, gives it its icon and then enters the
// configured fullscreen mode. SDL video must be started through host_sdl_init_video before that,
// since display queries and window creation depend on it. Fullscreen switches keep the windowed
// geometry in host_settings().window_fullscreen, so that a return to mode 0 can put it back.
HostWindowObjects& host_window_objects() {
  static HostWindowObjects objects;
  return objects;
}

// Has to run before SDL's video subsystem starts, because the driver hint is read at that moment.
// A variable that is set but empty counts as unset.
void host_sdl_skip_unreachable_wayland() {
  const auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && v[0];
  };
  // WAYLAND_SOCKET hands over an already open connection, and an absolute WAYLAND_DISPLAY is a
  // full socket path; neither needs the runtime folder, so both leave SDL's own choice alone.
  if (set("WAYLAND_SOCKET")) return;
  const char* display = std::getenv("WAYLAND_DISPLAY");
  if (display && display[0] == '/') return;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  std::error_code ec;
  if (runtime && runtime[0] == '/' && fs::is_directory(runtime, ec)) return;
  // Without a runtime folder no Wayland compositor can be reached, and libwayland says so on
  // standard error at each attempt. X11 is the only other driver SDL tries by itself, so naming
  // it changes nothing but the noise; SDL_VIDEO_DRIVER in the environment still wins.
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
}

bool host_sdl_init_video(std::string& why) {
  // A repeated call succeeds without starting video again, so several front ends may call this in
  // any order.
  if (SDL_WasInit(SDL_INIT_VIDEO)) return true;
  host_sdl_skip_unreachable_wayland();
  if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) {
    why = SDL_GetError();
    if (why.empty()) why = "no video device";
    return false;
  }
  return true;
}

// Automatic width is a whole multiple of a 240-line picture. For 4:3 in 2560x1400 bounds the
// factor is 1400 / 360 = 3, so the width is 3 * 4 * 240 / 3 = 960 and the caller's height 720.
int host_window_width_for(int w, int num, int den, int bw, int bh) {
  if (num <= 0 || den <= 0) num = 4, den = 3;
  if (bw > 0 && bh > 0) {
    if (w <= 0) {
      const int factor = bh < 720 ? 2 : bh / 360;
      w = factor * num * 240 / den;
    }
    // The order of the limits matters: the 640 minimum comes first and the bounds may undercut it.
    // At 4:3 in 800x400, 640 would need 480 lines, so the width drops to 400 * 4 / 3 = 533.
    if (w < 640) w = 640;
    if (w > bw) w = bw;
    if (bh < den * w / num) w = bh * num / den;
    return w;
  }
  if (w <= 0) w = 2 * num * 240 / den;
  return w < 640 ? 640 : w;
}

std::string find_icon_png(const char* argv0) {
  std::error_code ec;
  fs::path base;
  const char* appimage = std::getenv("APPIMAGE");
  // APPIMAGE names the image file itself, so the icon is looked for beside it and not beside
  // argv0. A path that cannot be made absolute gives no icon, without trying the other folders.
  if (appimage && *appimage) {
    const fs::path abs = fs::absolute(appimage, ec);
    if (ec) return {};
    base = abs.parent_path();
  } else if (argv0 && *argv0) {
    base = fs::absolute(argv0, ec).parent_path();
    if (ec) base.clear();
  }
  if (base.empty()) {
    if (const char* sdl_base = SDL_GetBasePath()) base = sdl_base;
  }
  if (base.empty()) base = ".";
  const fs::path candidates[] = {base / "assets" / "zandrel.png", base / "zandrel.png",
                                 base / ".." / "assets" / "zandrel.png"};
  for (const fs::path& c : candidates) {
    std::error_code e;
    if (fs::is_regular_file(c, e)) return c.string();
  }
  return {};
}

extern "C" {

// Only the first call searches; later calls get the same answer whatever argv0 they pass, even
// when it is empty. The pointer stays valid because the cached string is not changed again.
const char* psx_window_icon_path(const char* argv0) {
  static std::string cached;
  static bool resolved = false;
  if (!resolved) {
    cached = find_icon_png(argv0);
    resolved = true;
  }
  return cached.c_str();
}

void psx_apply_window_icon(SDL_Window* window, const char* argv0) {
  if (!window) return;
  const std::string path = psx_window_icon_path(argv0);
  if (path.empty()) return;
  // The file is read here and decoded from memory because STBI_NO_STDIO leaves stb_image without
  // its file loaders.
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
  if (bytes.empty()) return;
  int w = 0, h = 0, channels = 0;
  unsigned char* px =
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!px) return;
  if (w > 0 && h > 0) {
    // The surface borrows px instead of copying it, so px may be freed only after the surface is
    // destroyed. SDL keeps its own copy of the icon. The row pitch is w * 4 because four channels
    // were requested.
    if (SDL_Surface* s = SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_ABGR8888, px, w * 4)) {
      SDL_SetWindowIcon(window, s);
      SDL_DestroySurface(s);
    }
  }
  stbi_image_free(px);
}

int psx_sdl_display_pixel_height(SDL_Window* window) {
  SDL_DisplayID id = window ? SDL_GetDisplayForWindow(window) : SDL_GetPrimaryDisplay();
  if (id == 0) return 0;
  const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(id);
  if (!mode || mode->h <= 0) return 0;
  const float density = mode->pixel_density > 0.0f ? mode->pixel_density : 1.0f;
  // Mode heights are in screen units, so the density turns them into pixels, rounded to nearest:
  // 1440 at density 1.5 gives 2160. Zero from this function means the display is unknown.
  return static_cast<int>(mode->h * density + 0.5f);
}

// Mode 0 is windowed, 1 is borderless fullscreen at the desktop's mode, 2 is fullscreen with a
// display mode of its own. Returns 0 on success or when the mode is already set, and -1 for a bad
// argument or a refused switch. The mode is recorded only after the switch has gone through.
int psx_window_fullscreen_set(SDL_Window* window, int mode) {
  PsxWindowFullscreen& fs_state = host_settings().window_fullscreen;
  if (!window || mode < 0 || mode > 2) return -1;
  if (mode == fs_state.mode) return 0;
  // Geometry is saved only when leaving windowed mode. A change from 1 to 2 must not overwrite it
  // with the size of a fullscreen window.
  if (fs_state.mode == 0) {
    const SDL_WindowFlags flags = SDL_GetWindowFlags(window);
    fs_state.maximized = (flags & SDL_WINDOW_MAXIMIZED) ? 1 : 0;
    fs_state.bordered = (flags & SDL_WINDOW_BORDERLESS) ? 0 : 1;
    fs_state.resizable = (flags & SDL_WINDOW_RESIZABLE) ? 1 : 0;
    // A maximized window is restored first, so that the position and size read below are those of
    // its normal state. The sync waits for the window system, which may apply the request later.
    if (fs_state.maximized) {
      SDL_RestoreWindow(window);
      SDL_SyncWindow(window);
    }
    SDL_GetWindowPosition(window, &fs_state.x, &fs_state.y);
    SDL_GetWindowSize(window, &fs_state.w, &fs_state.h);
    fs_state.cursor_visible = SDL_CursorVisible() ? 1 : 0;
  }
  const auto restore_geometry = [&]() {
    SDL_SetWindowBordered(window, fs_state.bordered != 0);
    SDL_SetWindowResizable(window, fs_state.resizable != 0);
    if (fs_state.w > 0 && fs_state.h > 0) SDL_SetWindowSize(window, fs_state.w, fs_state.h);
    SDL_SetWindowPosition(window, fs_state.x, fs_state.y);
  };
  if (mode == 1) {
    const SDL_DisplayID id = SDL_GetDisplayForWindow(window);
    SDL_Rect bounds;
    if (id == 0 || !SDL_GetDisplayBounds(id, &bounds)) return -1;
    // A null fullscreen mode selects borderless desktop fullscreen. Fullscreen is left first, so a
    // change from mode 2 goes through the windowed state.
    if (!SDL_SetWindowFullscreen(window, false) || !SDL_SetWindowFullscreenMode(window, nullptr))
      return -1;
    SDL_RestoreWindow(window);
    SDL_SyncWindow(window);
    if (!SDL_SetWindowFullscreen(window, true)) return -1;
    SDL_SyncWindow(window);
    fs_state.mode = 1;
    SDL_HideCursor();
    return 0;
  }
  if (mode == 2) {
    const SDL_DisplayID id = SDL_GetDisplayForWindow(window);
    const SDL_DisplayMode* desktop = id ? SDL_GetDesktopDisplayMode(id) : nullptr;
    SDL_DisplayMode closest;
    // Asks for the display mode nearest to the desktop's size and refresh rate, with high-density
    // modes allowed.
    if (!desktop || !SDL_GetClosestFullscreenDisplayMode(id, desktop->w, desktop->h,
                                                         desktop->refresh_rate, true, &closest))
      return -1;
    if (!SDL_SetWindowFullscreen(window, false) || !SDL_SetWindowFullscreenMode(window, &closest))
      return -1;
    SDL_RestoreWindow(window);
    SDL_SyncWindow(window);
    restore_geometry();
    if (!SDL_SetWindowFullscreen(window, true)) return -1;
    SDL_SyncWindow(window);
    fs_state.mode = 2;
    SDL_HideCursor();
    return 0;
  }
  if (!SDL_SetWindowFullscreen(window, false) || !SDL_SetWindowFullscreenMode(window, nullptr))
    return -1;
  SDL_RestoreWindow(window);
  SDL_SyncWindow(window);
  restore_geometry();
  // Maximizing comes after the geometry is restored, so that un-maximizing later returns to the
  // saved size and position.
  if (fs_state.maximized) SDL_MaximizeWindow(window);
  SDL_SyncWindow(window);
  fs_state.mode = 0;
  if (fs_state.cursor_visible)
    SDL_ShowCursor();
  else
    SDL_HideCursor();
  return 0;
}

}  // extern "C"

bool host_window_open(const char* title, const char* argv0, std::string& why) {
  int num = host_settings().video_aspect_num > 0 ? host_settings().video_aspect_num : 4;
  int den = host_settings().video_aspect_den > 0 ? host_settings().video_aspect_den : 3;
  SDL_Rect bounds{0, 0, 0, 0};
  const SDL_DisplayID primary = SDL_GetPrimaryDisplay();
  // Zero bounds mean "unknown" to host_window_width_for, which then applies only the 640 minimum.
  if (primary == 0 || !SDL_GetDisplayUsableBounds(primary, &bounds)) bounds = SDL_Rect{0, 0, 0, 0};
  const int w = host_window_width_for(host_settings().video_win_w, num, den, bounds.w, bounds.h);
  const int h = den * w / num;
  SDL_WindowFlags flags = SDL_WINDOW_RESIZABLE;
  if (host_gl_wanted()) {
    // OpenGL attributes have to be set before SDL_CreateWindow, since the window's pixel format is
    // fixed at creation.
    host_gl_window_attributes();
    flags |= SDL_WINDOW_OPENGL;
    const int lines = host_settings().video_internal_res_env != 0
                          ? host_settings().video_internal_res_env
                          : host_settings().video_internal_res;
    host_settings().video_hidpi_window =
        host_window_wants_hidpi(host_settings().video_scale_applies != 0,
                                host_settings().video_requested_scale, lines)
            ? 1
            : 0;
    if (host_settings().video_hidpi_window) flags |= SDL_WINDOW_HIGH_PIXEL_DENSITY;
  } else if (host_vk_wanted()) {
    flags |= SDL_WINDOW_VULKAN;
  }
  host_window_objects().window = SDL_CreateWindow(title, w, h, flags);
  if (!host_window_objects().window && (flags & SDL_WINDOW_VULKAN)) {
    // No Vulkan loader on this system: the window is made plain and software draws.
    std::printf("zandrel: vulkan: SDL_Vulkan_LoadLibrary failed (no Vulkan ICD?)\n");
    std::fprintf(
        stderr,
        "zandrel: the Vulkan renderer could not start on the window (%s); drawing with software\n",
        SDL_GetError());
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    // Without this the second attempt would ask for Vulkan again and fail the same way.
    flags &= ~static_cast<SDL_WindowFlags>(SDL_WINDOW_VULKAN);
    host_window_objects().window = SDL_CreateWindow(title, w, h, flags);
  }
  if (!host_window_objects().window) {
    why = std::string("SDL_CreateWindow failed: ") + SDL_GetError();
    return false;
  }
  psx_apply_window_icon(host_window_objects().window, argv0);
  // A new window starts out windowed. A mode left over from an earlier window would make the
  // setter below return early as already done.
  host_settings().window_fullscreen = PsxWindowFullscreen{};
  // A refused fullscreen mode is only reported; the window stays usable and the open still
  // succeeds.
  if (host_settings().fullscreen != 0 &&
      psx_window_fullscreen_set(host_window_objects().window, host_settings().fullscreen) != 0)
    std::fprintf(stderr, "Fullscreen setup failed: %s\n", SDL_GetError());
  return true;
}

// An internal_lines of -1 stands for "Match display" and counts even at scale 1; a scale of 1 with
// any other line count gives false.
bool host_window_wants_hidpi(bool scale_applies, int requested_scale, int internal_lines) {
  return scale_applies && (requested_scale >= 2 || internal_lines == -1);
}

void host_window_match_display_scale() {
  if (!host_window_objects().window) return;
  const int display = psx_sdl_display_pixel_height(host_window_objects().window);
  const int scale =
      host_scale_for_internal_resolution(-1, host_settings().video_ref_lines, display, 32);
  gr_set_scale(scale);
  host_settings().video_requested_scale = scale;
  std::printf("zandrel: internal resolution Match display: %d px -> %dx requested\n", display,
              scale);
}

void host_window_close() {
  // Destroyed in the reverse order of dependence: the texture belongs to the renderer, and the
  // renderer to the window. Clearing the pointers makes a second call harmless.
  if (host_window_objects().texture) SDL_DestroyTexture(host_window_objects().texture);
  if (host_window_objects().renderer) SDL_DestroyRenderer(host_window_objects().renderer);
  if (host_window_objects().window) SDL_DestroyWindow(host_window_objects().window);
  host_window_objects().texture = nullptr;
  host_window_objects().renderer = nullptr;
  host_window_objects().window = nullptr;
}
