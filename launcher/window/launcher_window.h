// The launcher's window platform: the SDL3 window with its OpenGL 3.3 core context, the gamepads
// the launcher opens while it shows, images and textures, the scripted driver with its
// screenshots, and the Dear ImGui frame loop that the launcher entry runs as its front end.
#pragma once

#include <cstddef>
#include <cstdint>

#include "binds/launcher_binds.h"
#include "launcher_frontend.h"

// Window platform.
void launcher_platform_set_quit_sdl(int quit);
int launcher_platform_open(LauncherPlatform* platform, const char* title, int width, int height);
void launcher_platform_set_icon(LauncherPlatform* platform, const char* path);
void launcher_platform_refresh_metrics(LauncherPlatform* platform);
void launcher_platform_present(LauncherPlatform* platform);
void launcher_platform_close(LauncherPlatform* platform);

// Gamepads: the poll fills up to min(capacity, 8) records and keeps those pads open; a pad
// that leaves is closed on the next poll.
int launcher_input_poll(LauncherGamepadInfo* pads, int capacity, int want_gyro);
int launcher_input_gamepad_at_rest(int instance_id);
uint32_t launcher_input_gamepad_button_mask(int instance_id);
void launcher_input_shutdown(void);

// Images: 8-bit RGBA pixels, rows top to bottom; textures need the launcher's context current.
struct LauncherTexture {
  uint32_t texture_id;  // 0: none
  int width;
  int height;
};
unsigned char* launcher_image_load_rgba(const char* path, int* width, int* height);
void launcher_image_free(unsigned char* pixels);
// Makes every pixel within tolerance of the first pixel's colour transparent (tolerance < 0: 0).
void launcher_image_apply_colorkey(unsigned char* rgba, int width, int height, int tolerance);
LauncherTexture launcher_texture_load(const char* path);
LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance);
void launcher_texture_free(LauncherTexture* texture);

// Scripted driver (LNG_SCRIPT): one command a frame, after drawing and before presenting.
void launcher_debug_init(void);
int launcher_debug_active(void);
void launcher_debug_step(LauncherPlatform* platform, LauncherModel* model);
int launcher_capture_png(const char* path, int width, int height);

// The frame loop and the front end that the program registers with launcher_set_front_end.
// Dear ImGui's error reports: begin after the context is made (errors recover, are logged and
// not copied to standard output); report after each frame writes the new ones to standard error
// as "[launcher] [imgui-error] ..." lines and returns how many.
void launcher_imgui_errors_begin(void);
int launcher_imgui_errors_report(void);
int launcher_backend_run(LauncherPlatform* platform, LauncherModel* model, LauncherTheme* theme);
const LauncherFrontEnd* launcher_window_front_end(void);
