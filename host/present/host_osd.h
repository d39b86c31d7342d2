// The on-screen display: a short-lived toast, a persistent status line and the volume bar, drawn
// as small opaque ARGB images with a built-in 8x8 font, and the host output volume (0..100) that
// the audio pump applies. Main (emulation) thread only.
#pragma once

#include <stdint.h>

struct SDL_Renderer;

extern "C" {
void host_osd_push(const char* text, int duration_ms);
int host_osd_set_status(const char* text);
void host_osd_show_volume(int percent, int duration_ms);
int host_volume_get(void);
void host_volume_set(int volume);
int host_volume_adjust(int delta);
int host_osd_needs_present(void);
int host_osd_image(const uint32_t** pixels, int* width, int* height);
int host_osd_volume_image(const uint32_t** pixels, int* width, int* height);
int host_osd_present_done(void);
void host_osd_draw_sdl(SDL_Renderer* renderer);
}

// Where the shown images go in a w x h output (the SDL renderer's logical area, or the window's
// pixels on the OpenGL road), in drawing order: toast or status line at the top left, the volume
// bar at the right edge, the rewind strip sliding up from the bottom, the save-state menu over
// everything. Scale k and margin follow the output's rows.
struct HostOsdScale {
  int k, margin;
};
HostOsdScale host_osd_scale(int rows);
constexpr int kHostOsdKinds = 4;  // text, volume bar, rewind strip, save-state menu
struct HostOsdPlaced {
  int kind;
  const uint32_t* pixels;
  int w, h;          // image size
  int x, y, dw, dh;  // target rectangle, y from the top
};
// Fills `out` with the shown images (at most kHostOsdKinds) and returns how many; a w or h of 0
// or less counts as 640 by 480. Once nothing of the OSD itself is shown, the pending erase is done.
int host_osd_place(int w, int h, HostOsdPlaced out[kHostOsdKinds]);
// Draws the OSD over the OpenGL back buffer of a ww x wh window (the renderer's context current).
void host_osd_draw_gl(int ww, int wh);

// The clock the OSD compares expiry times on (SDL ticks by default); tests replace it.
void host_osd_set_clock(uint32_t (*now_ms)(void));
// Back to the start-of-process state (no toast, no status, volume 100, images dirty).
void host_osd_reset();
// The text the toast or status image was drawn from (tests).
const char* host_osd_toast_text();
