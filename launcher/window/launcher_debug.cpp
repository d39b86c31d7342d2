// The scripted driver for unattended launcher runs: LNG_SCRIPT holds commands separated by ";"
// (view:, player:, capbtn:, caphk:, size:, click:, rclick:, key: (with ctrl+, shift+, alt+),
// text:, wait:, shot:, quit), one run per
// frame after drawing and before presenting, so a screenshot shows the frame about to be shown. A
// launcher opened again in the same process goes on where the script left it.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "atomic_write.h"
#include "launcher_gl.h"
#include "launcher_window.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// The script is copied here and cut up in place, and launcher_debug_step then runs at most one
// command per call. Mouse, key and text commands only push SDL events, which the frame loop picks
// up at the start of its next pass and routes like real input; the other commands act on the model
// or window at once. The position and the wait count are kept in globals and so outlive one run of
// the launcher. launcher_debug_init has to run before the first step, and a step taken after the
// last command asks the launcher to quit.
char g_script[2048];
// These point into g_script, so refilling that buffer makes them stale; init resets the count
// before it does so.
const char* g_cmds[64];
int g_cmd_count;
int g_cmd_index;
int g_wait_frames;
bool g_active;
// An SDL text event carries only a pointer, so the string must live until the next frame handles
// the event. One command per step keeps a second text from overwriting it first. Longer text is
// cut to 255 bytes.
char g_text[256];

// Writes *rest only on a match, which lets key() pass the same variable as input and output.
bool starts(const char* cmd, const char* prefix, const char** rest) {
  const size_t n = std::strlen(prefix);
  if (std::strncmp(cmd, prefix, n) != 0) return false;
  *rest = cmd + n;
  return true;
}

// An unlisted name gives -1, and the step then leaves the view alone without a message.
int view_by_name(const char* name) {
  static const struct {
    const char* name;
    int view;
  } kViews[] = {{"dashboard", 0},    {"settings", 1}, {"controller", 2}, {"netplay", 3},
                {"assist_tools", 5}, {"credits", 6},  {"lobby", 7},      {"netplay_mode", 8}};
  for (const auto& v : kViews)
    if (std::strcmp(name, v.name) == 0) return v.view;
  return -1;
}

Uint32 window_id(const LauncherPlatform* p) {
  return (p && p->sdl_window) ? SDL_GetWindowID(p->sdl_window) : 0;
}

void click(LauncherPlatform* p, float x, float y, Uint8 button = SDL_BUTTON_LEFT) {
  // The real pointer is moved as well, because the frame loop may read the global mouse position
  // when window units are scaled and would otherwise pull ImGui's pointer away from the click.
  if (p && p->sdl_window) SDL_WarpMouseInWindow(p->sdl_window, x, y);
  SDL_Event e;
  SDL_zero(e);
  // Motion goes first, so the pointer is already over the target when the press arrives.
  e.motion.type = SDL_EVENT_MOUSE_MOTION;
  e.motion.windowID = window_id(p);
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
  for (SDL_EventType type : {SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_EVENT_MOUSE_BUTTON_UP}) {
    // The event is a union, so what the previous event left in it has to be cleared before another
    // kind is filled in.
    SDL_zero(e);
    e.button.type = type;
    e.button.windowID = window_id(p);
    e.button.button = button;
    e.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
  }
}

void key_event(LauncherPlatform* p, SDL_Keycode k, SDL_Keymod mod, bool down) {
  SDL_Event e;
  SDL_zero(e);
  e.key.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
  e.key.windowID = window_id(p);
  e.key.key = k;
  e.key.scancode = SDL_GetScancodeFromKey(k, nullptr);
  e.key.mod = mod;
  e.key.down = down;
  SDL_PushEvent(&e);
}

// "<key>" or "<modifier>+...+<key>" (ctrl, shift, alt): the modifiers are held around the key,
// as a player presses them.
void key(LauncherPlatform* p, const char* name) {
  static const struct {
    const char* prefix;
    SDL_Keycode key;
    SDL_Keymod mod;
  } kModifiers[] = {{"ctrl+", SDLK_LCTRL, SDL_KMOD_LCTRL},
                    {"shift+", SDLK_LSHIFT, SDL_KMOD_LSHIFT},
                    {"alt+", SDLK_LALT, SDL_KMOD_LALT}};
  struct Held {
    SDL_Keycode key;
    SDL_Keymod mod;
  };
  std::vector<Held> held;
  SDL_Keymod mod = SDL_KMOD_NONE;
  // Passes repeat until none strips a prefix, so modifiers may come in any order. For
  // "shift+ctrl+a" the first pass takes shift, the second ctrl, and the third finds nothing and
  // leaves "a".
  for (bool more = true; more;) {
    more = false;
    for (const auto& m : kModifiers)
      if (starts(name, m.prefix, &name)) {
        held.push_back({m.key, m.mod});
        mod = static_cast<SDL_Keymod>(mod | m.mod);
        more = true;
      }
  }
  const SDL_Keycode k = std::strcmp(name, "escape") == 0 ? SDLK_ESCAPE : SDL_GetKeyFromName(name);
  // Tested before anything is sent, so a misspelt key cannot leave a modifier held down.
  if (k == SDLK_UNKNOWN) {
    std::fprintf(stderr, "[dbg] unknown key: %s\n", name);
    return;
  }
  // Each event carries the modifiers in force at that point. "ctrl+shift+a" sends ctrl down, shift
  // down, a down, a up, shift up with ctrl still set, and ctrl up with none.
  SDL_Keymod down = SDL_KMOD_NONE;
  for (const Held& h : held)
    key_event(p, h.key, down = static_cast<SDL_Keymod>(down | h.mod), true);
  key_event(p, k, mod, true);
  key_event(p, k, mod, false);
  for (size_t i = held.size(); i-- > 0;)
    key_event(p, held[i].key, down = static_cast<SDL_Keymod>(down & ~held[i].mod), false);
}

void text(LauncherPlatform* p, const char* s) {
  std::snprintf(g_text, sizeof g_text, "%s", s);
  SDL_Event e;
  SDL_zero(e);
  e.text.type = SDL_EVENT_TEXT_INPUT;
  e.text.windowID = window_id(p);
  e.text.text = g_text;
  SDL_PushEvent(&e);
}

// Appends, so the picture comes out whole even if the encoder delivers it in several pieces.
void png_sink(void* context, void* data, int size) {
  static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                             static_cast<size_t>(size));
}

}  // namespace

void launcher_debug_init(void) {
  const char* script = std::getenv("LNG_SCRIPT");
  // A launcher shown again in the same run (after a start that failed) goes on with the rest of
  // its script; a finished or another script starts from its first command.
  static std::string s_started;
  // Going on leaves the position and any unfinished wait untouched, so this test must come before
  // the reset below.
  if (g_active && script && s_started == script && g_cmd_index < g_cmd_count) {
    std::fprintf(stderr, "[dbg] script: going on at command %d\n", g_cmd_index + 1);
    return;
  }
  g_active = false;
  g_cmd_count = g_cmd_index = g_wait_frames = 0;
  // The uncut text is kept for that comparison, since strtok_r replaces the separators in g_script
  // with terminators.
  s_started = script ? script : "";
  if (!script || !script[0]) return;
  std::snprintf(g_script, sizeof g_script, "%s", script);
  char* save = nullptr;
  // Empty pieces are dropped, as are commands past the 64th. Leading blanks are trimmed, but
  // trailing ones stay part of the argument.
  for (char* tok = strtok_r(g_script, ";", &save); tok && g_cmd_count < 64;
       tok = strtok_r(nullptr, ";", &save)) {
    while (*tok == ' ' || *tok == '\t') ++tok;
    if (*tok) g_cmds[g_cmd_count++] = tok;
  }
  g_active = g_cmd_count > 0;
  if (g_active) std::fprintf(stderr, "[dbg] script: %d commands\n", g_cmd_count);
}

int launcher_debug_active(void) { return g_active ? 1 : 0; }

void launcher_debug_step(LauncherPlatform* p, LauncherModel* m) {
  // Once an action is chosen no command is consumed, so the next one is still waiting if the
  // launcher opens again.
  if (!g_active || !m || m->action) return;
  // "wait:3" skips the next three steps, and the following command runs on the fourth. Zero or a
  // negative count waits for nothing.
  if (g_wait_frames > 0) {
    --g_wait_frames;
    return;
  }
  if (g_cmd_index >= g_cmd_count) {
    // Running off the end quits, so a script without "quit" still finishes.
    m->action = LAUNCHER_ACTION_QUIT;
    return;
  }
  // The index moves on before the command runs, so a command that leads to the launcher closing is
  // not repeated when the script resumes.
  const char* cmd = g_cmds[g_cmd_index++];
  const char* arg = nullptr;
  if (starts(cmd, "view:", &arg)) {
    const int v = view_by_name(arg);
    if (v >= 0) launcher_model_set_view(m, v);
  } else if (starts(cmd, "player:", &arg)) {
    const int n = std::atoi(arg);
    // Kept within 0 to 7; text that is not a number reads as 0.
    m->edited_player = n < 0 ? 0 : (n > 7 ? 7 : n);
  } else if (starts(cmd, "capbtn:", &arg)) {
    launcher_model_begin_capture(m, std::atoi(arg));
  } else if (starts(cmd, "caphk:", &arg)) {
    launcher_model_begin_hk_capture(m, std::atoi(arg));
  } else if (starts(cmd, "size:", &arg)) {
    int w = 0, h = 0;
    if (std::sscanf(arg, "%dx%d", &w, &h) == 2 && w >= 1 && h >= 1 && p && p->sdl_window) {
      SDL_SetWindowSize(p->sdl_window, w, h);
      // Waits for the resize, so that the metrics read next, and a later shot that takes its size
      // from them, match the new window.
      SDL_SyncWindow(p->sdl_window);
      launcher_platform_refresh_metrics(p);
    }
  } else if (starts(cmd, "click:", &arg)) {
    float x = 0, y = 0;
    if (std::sscanf(arg, "%f,%f", &x, &y) == 2) click(p, x, y);
  } else if (starts(cmd, "rclick:", &arg)) {  // a right click, for context menus
    float x = 0, y = 0;
    if (std::sscanf(arg, "%f,%f", &x, &y) == 2) click(p, x, y, SDL_BUTTON_RIGHT);
  } else if (starts(cmd, "key:", &arg)) {
    key(p, arg);
  } else if (starts(cmd, "text:", &arg)) {
    text(p, arg);
  } else if (starts(cmd, "wait:", &arg)) {
    g_wait_frames = std::atoi(arg);
  } else if (starts(cmd, "shot:", &arg)) {
    launcher_capture_png(arg, p ? p->pixel_width : 0, p ? p->pixel_height : 0);
  } else if (std::strcmp(cmd, "quit") == 0) {
    m->action = LAUNCHER_ACTION_QUIT;
  } else {
    std::fprintf(stderr, "[dbg] unknown command: %s\n", cmd);
  }
}

// Returns 1 once the file is written and 0 otherwise. A size below 1 is turned away before the
// conversion to size_t, where a negative value would become huge.
int launcher_capture_png(const char* path, int width, int height) {
  if (width < 1 || height < 1) return 0;
  const LauncherGl* gl = launcher_gl();
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  std::vector<unsigned char> rgba, rgb;
  std::string png;
  bool ok = gl && path && path[0];
  if (ok) {
    try {
      rgba.resize(w * h * 4);
      rgb.resize(w * h * 3);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  if (ok) {
    gl->PixelStorei(GL_PACK_ALIGNMENT, 1);
    // Reads the frame just rendered, so the caller must come here before presenting; after a swap
    // the back buffer's contents are undefined.
    gl->ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // Bottom-up RGBA to top-down RGB.
    for (size_t y = 0; y < h; ++y)
      for (size_t x = 0; x < w; ++x) {
        // OpenGL's first row is the bottom one, so with h = 720 output row 0 is read from row 719.
        // The alpha byte is dropped.
        const unsigned char* s = &rgba[((h - 1 - y) * w + x) * 4];
        unsigned char* d = &rgb[(y * w + x) * 3];
        d[0] = s[0], d[1] = s[1], d[2] = s[2];
      }
    ok = stbi_write_png_to_func(png_sink, &png, width, height, 3, rgb.data(), width * 3) != 0 &&
         !png.empty();
  }
  // The writer may leave an allocated message here, which is freed below; with none, a general
  // text is printed instead.
  char* err = nullptr;
  if (ok && zandrel_write_file_atomic(path, png.data(), png.size(), &err) != 0) {
    std::fprintf(stderr, "[dbg] %s\n", err ? err : "the screenshot could not be written");
    std::free(err);
    ok = false;
  }
  if (!ok) {
    std::fprintf(stderr, "[dbg] shot FAILED -> %s\n", path ? path : "");
    return 0;
  }
  std::fprintf(stderr, "[dbg] shot -> %s (%dx%d)\n", path, width, height);
  return 1;
}
