// The software present path: the staging buffer (only grows), the SDL renderer with one
// streaming texture (only grows), staging of the guest picture on the CPU, the SDL present with
// letterboxing and the OSD, the blank picture of a disabled display, and the hold redraw of the
// modal loops. Emulation thread only.
#pragma once

#include <stdint.h>

#include <string>

#include "gpu_state.h"

extern "C" {
extern uint32_t* sdl_pixel_buf;
// 24-bit pictures still staged black after a movie starts (the frame step sets it, the 24-bit
// staging counts it down).
extern int s_d24_cutover_blank;
int ensure_sdl_pixel_buf_capacity(uint64_t pixels);
int ensure_sdl_present_texture(int width, int height);
int ensure_sw_sdl_present(void);
void depth24_stage_scanout(const GpuDisplayInfo* info, uint32_t* buf, int width);
}

// Start-up: the SDL renderer (a second try without vsync), its logical presentation, the staging
// buffer and the texture. False with `why` naming what failed.
bool host_present_setup(std::string& why);
// The present of one shown frame (the host frame's present step); returns whether a picture was
// handed to the window.
bool host_present_frame();
// Re-shows the last picture (hold presents of the modal loops); false when there is none.
bool host_present_hold_redraw();
// Resets the present bookkeeping of a run (blank shown, force flag, hold rectangle).
void host_present_reset();
// Forces the next present (also of a disabled display), e.g. after a state load.
void host_present_force_next();

// Destination of a picture in logical coordinates for the SDL present: logical width lw, scale
// k (logical height k x 480), the force-4:3 flag and the display's rows.
struct HostPresentRect {
  int x, y, w, h;
};
HostPresentRect host_present_dest(int lw, int k, bool force43, int rows);
// Where the software road puts the picture of `rows` display rows in a window of ww x wh pixels:
// its logical area (display aspect, scale k, letterboxed into the window as SDL's logical
// presentation does) and, inside it, the rows scaled by whole lines when the picture is 4:3. The
// hardware renderers draw there too, so that their screenshots match the software road's.
HostPresentRect host_present_window_rect(int ww, int wh, int k, bool force43, int rows);
