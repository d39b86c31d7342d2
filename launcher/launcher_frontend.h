// What the launcher entry needs from a window front end: open a window, run the screens' frame
// loop until the user chooses, close it. The game program registers the launcher window's
// (launcher/window) when it is asked to show the launcher; a run without one has no launcher
// window, and the entry answers "no window".
#pragma once

#include "launcher_model.h"
#include "ui/launcher_theme.h"

struct SDL_Window;
struct SDL_GLContextState;

// The launcher window record: the window and its OpenGL context, its size in logical UI units
// (what the GUI lays out in, and what launcher-window.ini keeps) and in pixels, the display's
// content scale and SDL window units per logical unit. close_requested ends the frame loop.
struct LauncherPlatform {
  SDL_Window* sdl_window;
  SDL_GLContextState* gl_context;
  int logical_width;
  int logical_height;
  int pixel_width;
  int pixel_height;
  float display_scale;
  float window_unit_scale;
  bool close_requested;
};

struct LauncherFrontEnd {
  // Opens the window at the logical size; false when it cannot.
  bool (*open)(LauncherPlatform* platform, const char* title, int width, int height);
  void (*set_icon)(LauncherPlatform* platform, const char* path);  // may be null
  // The frame loop: returns the model's action (a LauncherAction other than NONE).
  int (*run)(LauncherPlatform* platform, LauncherModel* model, LauncherTheme* theme);
  // Closes the window; quit_sdl tells whether the window system may be shut down too.
  void (*close)(LauncherPlatform* platform, bool quit_sdl);
};

// Registers the front end (null removes it). Kept for the process's life.
void launcher_set_front_end(const LauncherFrontEnd* front_end);
bool launcher_has_front_end(void);
// What tells the frame loop that the whole program was asked to stop (a termination signal):
// the loop then ends as if the window were closed. Null (the default) means nothing asks.
void launcher_set_stop_query(int (*query)(void));
bool launcher_stop_requested(void);
// Why the last Play did not start the game, when the host opened the launcher again after a
// start-up failure; "" when it did not or the player has dismissed it.
const char* launcher_start_failure(void);
void launcher_dismiss_start_failure(void);
// Whether closing the window may shut SDL down (false once the host asked to preserve SDL).
bool launcher_quit_sdl_on_close(void);
