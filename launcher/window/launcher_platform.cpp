// The launcher's SDL3 window with an OpenGL 3.3 core context: opened at a size that fits the
// display, its sizes and scale refreshed for the GUI, closed before the game's window exists,
// quitting SDL only when the game program does not keep using it.
#include <SDL3/SDL.h>
#define SDL_MAIN_HANDLED
#include <SDL3/SDL_main.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "launcher_window.h"

namespace {

// Opens, measures, presents and closes one SDL window whose handles live in the caller's
// LauncherPlatform. launcher_platform_open shrinks the size with pre_fit, creates window and
// context, measures them with launcher_platform_refresh_metrics, and lets post_fit set the final
// size and place from that scale. Sizes come in window units, pixels and logical units, and
// window_unit_scale converts logical to window units. This flag decides whether a failed window or
// context, and launcher_platform_close, end in SDL_Quit, so it must be set before those calls.
bool s_quit_sdl = true;

// LNG_FORCE_USABLE_BOUNDS "WxH" with both sides above 0.
bool forced_bounds(int* w, int* h) {
  const char* v = std::getenv("LNG_FORCE_USABLE_BOUNDS");
  int a = 0, b = 0;
  // Both numbers must be read: "1280x720" passes, while "1280" and "0x720" are refused and leave
  // the outputs unwritten.
  if (!v || !v[0] || std::sscanf(v, "%dx%d", &a, &b) != 2 || a <= 0 || b <= 0) return false;
  *w = a;
  *h = b;
  return true;
}

// The creation size: the wanted size shrunk to the usable area less a margin, keeping 820 x 600
// where the area allows.
void pre_fit(int* width, int* height) {
  const int want_w = *width, want_h = *height;
  int W = 0, H = 0;
  if (!forced_bounds(&W, &H)) {
    SDL_Rect r;
    const SDL_DisplayID d = SDL_GetPrimaryDisplay();
    // Without usable bounds the wanted size stays as it is.
    if (!d || !SDL_GetDisplayUsableBounds(d, &r) || r.w <= 0 || r.h <= 0) return;
    W = r.w;
    H = r.h;
  }
  const int aw = W - 64, ah = H - 64;
  if (aw <= 0 || ah <= 0 || (want_w <= aw && want_h <= ah)) return;
  // One factor for both sides keeps the proportions until the minimums apply. A usable 1024 x 768
  // leaves 960 x 704; a wanted 1600 x 900 scales by 0.6 to about 960 x 540, and the height is then
  // raised to 600.
  const float s = std::min(static_cast<float>(aw) / static_cast<float>(want_w),
                           static_cast<float>(ah) / static_cast<float>(want_h));
  if (!(s > 0.0f && s < 1.0f)) return;
  const int sw = static_cast<int>(static_cast<float>(want_w) * s);
  const int sh = static_cast<int>(static_cast<float>(want_h) * s);
  *height = (ah >= 600 && sh < 600) ? 600 : std::min(ah, sh);
  *width = (sw < 820 && aw >= 820) ? 820 : std::min(aw, sw);
}

// The final placement: the wanted logical size in window units, fitted inside the usable area
// of the window's display (then maximised) and centred.
void post_fit(LauncherPlatform* p, int width, int height) {
  SDL_Window* win = p->sdl_window;
  // r is window units per logical unit. Where window units are pixels on a display scaled by 1.5,
  // a logical width of 1280 asks for about 1920 units.
  const float r = p->window_unit_scale > 0.0f ? p->window_unit_scale : 1.0f;
  const int want_w = static_cast<int>(static_cast<float>(width) * r);
  const int want_h = static_cast<int>(static_cast<float>(height) * r);
  int X = 0, Y = 0, W = 0, H = 0;
  if (!forced_bounds(&W, &H)) {
    SDL_Rect b;
    const SDL_DisplayID d = SDL_GetDisplayForWindow(win);
    if (!d || !SDL_GetDisplayUsableBounds(d, &b)) {
      // With no bounds there is nothing to fit into, but a scale other than 1 still has to be
      // applied to the size; at 1 the window stays as created.
      if (r != 1.0f) {
        SDL_SetWindowSize(win, want_w, want_h);
        SDL_SetWindowPosition(win, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        launcher_platform_refresh_metrics(p);
      }
      return;
    }
    X = b.x, Y = b.y, W = b.w, H = b.h;
  }
  int top = 0, left = 0, bottom = 0, right = 0;
  SDL_GetWindowBordersSize(win, &top, &left, &bottom, &right);
  // The margin is 16 logical units on each side: 32 window units in total at r = 1, 48 at 1.5.
  const int m = 2 * static_cast<int>(16.0f * r);
  const int avail_w = W - left - right - m, avail_h = H - top - bottom - m;
  int size_w = want_w, size_h = want_h;
  bool maximise = false;
  // Each side is limited on its own here, unlike the common factor in pre_fit. If borders and
  // margin use up the whole area, the wanted size is kept.
  if (avail_w > 0 && avail_h > 0 && (want_w > avail_w || want_h > avail_h)) {
    size_w = std::min(want_w, avail_w);
    size_h = std::min(want_h, avail_h);
    maximise = true;
  }
  SDL_SetWindowSize(win, size_w, size_h);
  // SDL positions the client area, so the left border is added back. With W 1920, borders of 8 and
  // a width of 1280, x is (1920 - 1296) / 2 + 8 = 320. The max keeps the left and top borders
  // inside the area when the window is larger than it.
  const int x = std::max(X + left + (W - (size_w + left + right)) / 2, X + left);
  const int y = std::max(Y + top + (H - (size_h + top + bottom)) / 2, Y + top);
  SDL_SetWindowPosition(win, x, y);
  if (maximise) SDL_MaximizeWindow(win);
  // The placement lands asynchronously on some window systems; the size read back is the
  // fitted one, which the launcher keeps only when the player changes it.
  SDL_SyncWindow(win);
  launcher_platform_refresh_metrics(p);
}

}  // namespace

void launcher_platform_set_quit_sdl(int quit) { s_quit_sdl = quit != 0; }

int launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height) {
  // The struct is cleared without closing anything, so a platform that is still open must be
  // closed first or its handles are lost.
  if (!p) return 0;
  *p = LauncherPlatform{};
  launcher_boot_timing_mark("rui:platform_open:begin");
  // The program keeps its own main instead of SDL's wrapper, and SDL has to be told so before
  // SDL_Init.
  SDL_SetMainReady();
  // Set before SDL_Init, so the joystick drivers see the hint when they start.
  SDL_SetHint("SDL_JOYSTICK_HIDAPI_PS5", "1");
  if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD | SDL_INIT_SENSOR)) {
    std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
    return 0;
  }
  // SDL packs the version as major * 1000000 + minor * 1000 + micro, hence the divisions below.
  const int v = SDL_GetVersion();
  std::fprintf(stderr, "[launcher] SDL runtime %d.%d.%d (%s)\n", v / 1000000, (v / 1000) % 1000,
               v % 1000, SDL_GetRevision());
  // These attributes affect only windows and contexts created afterwards, so they come before
  // SDL_CreateWindow.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_WindowFlags flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY;
  if (std::getenv("LNG_SCRIPT") && std::getenv("LNG_TEST_HIDDEN")) flags |= SDL_WINDOW_HIDDEN;
  int create_w = width, create_h = height;
  // A width or height of 0 or less skips both fits and goes to SDL unchanged.
  if (width > 0 && height > 0) pre_fit(&create_w, &create_h);
  p->sdl_window = SDL_CreateWindow(title ? title : "Launcher", create_w, create_h, flags);
  if (!p->sdl_window) {
    std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
    if (s_quit_sdl) SDL_Quit();
    return 0;
  }
  p->gl_context = SDL_GL_CreateContext(p->sdl_window);
  if (!p->gl_context) {
    std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
    SDL_DestroyWindow(p->sdl_window);
    p->sdl_window = nullptr;
    if (s_quit_sdl) SDL_Quit();
    return 0;
  }
  SDL_GL_MakeCurrent(p->sdl_window, p->gl_context);
  // The swap interval belongs to the current context, so this follows SDL_GL_MakeCurrent.
  SDL_GL_SetSwapInterval(1);
  // post_fit reads window_unit_scale, which is still 0 from the cleared struct until this call.
  launcher_platform_refresh_metrics(p);
  if (width > 0 && height > 0) post_fit(p, width, height);
  launcher_boot_timing_mark("rui:platform_open:window+gl_ready");
  return 1;
}

void launcher_platform_set_icon(LauncherPlatform* p, const char* path) {
  if (!p || !p->sdl_window || !path || !path[0]) return;
  int w = 0, h = 0;
  unsigned char* px = launcher_image_load_rgba(path, &w, &h);
  if (!px) return;
  // The surface uses px directly instead of copying it, so the pixels are freed only after the
  // surface is destroyed. The pitch is w * 4 bytes.
  if (SDL_Surface* s = SDL_CreateSurfaceFrom(w, h, SDL_PIXELFORMAT_RGBA32, px, w * 4)) {
    SDL_SetWindowIcon(p->sdl_window, s);
    SDL_DestroySurface(s);
  }
  launcher_image_free(px);
}

void launcher_platform_refresh_metrics(LauncherPlatform* p) {
  if (!p || !p->sdl_window) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(p->sdl_window, &w, &h);
  SDL_GetWindowSizeInPixels(p->sdl_window, &p->pixel_width, &p->pixel_height);
  float s = SDL_GetWindowDisplayScale(p->sdl_window);
  if (!(s > 0.0f)) s = 1.0f;
  if (const char* f = std::getenv("LNG_FORCE_SCALE"); f && f[0]) {
    const float forced = std::strtof(f, nullptr);
    // Only values above 1 and up to 4 take effect; "1", "5" or plain text leave the display's own
    // scale in place.
    if (forced > 1.0f && forced <= 4.0f) s = forced;
  }
  p->display_scale = s;
  p->window_unit_scale = 1.0f;
  p->logical_width = w;
  p->logical_height = h;
  // Equal window and pixel widths at a scale above 1 mean that window units are pixels here, so
  // the logical size is derived: 1920 pixels at 1.5 give 1280 logical units and a
  // window_unit_scale of 1.5. Where the widths differ, the window size already serves as the
  // logical size.
  if (s > 1.0f && w > 0 && w == p->pixel_width) {
    p->logical_width = static_cast<int>(static_cast<float>(p->pixel_width) / s);
    p->logical_height = static_cast<int>(static_cast<float>(p->pixel_height) / s);
    if (p->logical_width > 0)
      p->window_unit_scale = static_cast<float>(w) / static_cast<float>(p->logical_width);
  }
}

void launcher_platform_present(LauncherPlatform* p) {
  if (p && p->sdl_window) SDL_GL_SwapWindow(p->sdl_window);
}

void launcher_platform_close(LauncherPlatform* p) {
  if (!p) return;
  // The context goes before the window it was made for, and SDL_Quit comes after both.
  if (p->gl_context) {
    SDL_GL_DestroyContext(p->gl_context);
    p->gl_context = nullptr;
  }
  if (p->sdl_window) {
    SDL_DestroyWindow(p->sdl_window);
    p->sdl_window = nullptr;
  }
  if (s_quit_sdl) SDL_Quit();
}
