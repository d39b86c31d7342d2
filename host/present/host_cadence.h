// Present cadence and pacing policy: who paces the frames (the wall-clock pacer or the driver's
// vertical sync) and at what period, re-decided when the video standard or the display changes;
// the slow-present fallback, the hold-last-picture presents of the modal loops, and the
// fast-forward latch and multiplier. Emulation thread only.
#pragma once

#include <stdint.h>

extern "C" {
extern int g_host_refresh_display_idx;
extern uint64_t g_host_refresh_last_probe_ms;
extern int g_present_vsync_disabled;
extern uint32_t g_present_slow_count;
extern int g_manual_turbo_latched;

int psx_present_vsync_owns_cadence(void);
}

// Re-reads the refresh of the window's display and sets frame_period_ms (force: bit 0 of the
// first argument; bypass: skip the one-second probe interval). Nothing without a window.
void refresh_host_display_cadence(int force, int bypass);
// The decision of one probe with the display already read: display id (negative: none) and its
// refresh rate (not positive: unknown), at tick now_ms. Logs and applies as the probe does.
void host_cadence_probe(int display_id, double refresh_hz, bool force, bool bypass,
                        uint64_t now_ms);

bool present_vsync_owns_cadence();
bool host_driver_vsync_unreliable();
// Forgets the cached driver-vsync decision (tests).
void host_driver_vsync_forget();
int present_effective_swap_interval();
void apply_present_cadence();

// Slow-present rule after an SDL present that took `elapsed_ms`: from the third present slower
// than 250 ms on, vsync is switched off for good (set_vsync returns whether that worked).
void host_cadence_note_present_time(double elapsed_ms, bool (*set_vsync_off)(void));

void netplay_hold_last_present_tick();
void rewind_pause_present();
void netplay_note_present();
void netplay_soft_exit(const char* reason);

// PSX_FAST_FORWARD_SPEED, read on first use: -1 uncapped, else 2..16 (default 4).
int manual_fast_forward_multiplier();
int host_fast_forward_multiplier_from_text(const char* text);
void fast_forward_toggle_flip();

// The start-up line that says who paces.
void host_cadence_report();
