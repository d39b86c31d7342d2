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

// The clock the OSD compares expiry times on (SDL ticks by default); tests replace it.
void host_osd_set_clock(uint32_t (*now_ms)(void));
// Back to the start-of-process state (no toast, no status, volume 100, images dirty).
void host_osd_reset();
// The text the toast or status image was drawn from (tests).
const char* host_osd_toast_text();
