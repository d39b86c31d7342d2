// launcher_warning: how start-up shows a problem the user must see. The line on standard error
// is always written (logs and headless runs keep it); the box only when a display may exist.
#include "host_launcher_warning.h"

#include <SDL3/SDL.h>

#include <cstdio>

#include "host_settings.h"

void launcher_warning(const char* title, const char* text) {
  if (!title) title = "";
  if (!text) text = "";
  std::fprintf(stderr, "%s: %s\n", title, text);
  std::fflush(stderr);
  if (host_settings().headless) return;
  // Without a video driver SDL reports the failure; the line above already carries the text.
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, title, text, nullptr);
}

void launcher_failure_box(const char* title, const char* text) {
  if (host_settings().headless) return;
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, title ? title : "", text ? text : "", nullptr);
}
