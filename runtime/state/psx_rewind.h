/* Rewind: the user's settings, the snapshot cadence, the modal strip overlay and its image, as
 * the host start-up, the host frame and the interrupt check call them.
 * Plain C, usable from C and C++. */
#ifndef PSX_REWIND_H
#define PSX_REWIND_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

void psx_rewind_set_enabled(int enabled);
void psx_rewind_set_depth(uint32_t depth);
void psx_rewind_set_interval(uint32_t frames);
void psx_rewind_configure(uint32_t bios_id, uint32_t entry_pc);
void psx_rewind_shutdown(void);
int psx_rewind_enabled(void);

void psx_rewind_note_frame(void);
void psx_rewind_poll(struct CPUState* cpu, uint32_t pc);

/* 1 when the strip was opened or closed, 0 when refused. */
int psx_rewind_toggle(void);
int psx_rewind_is_open(void);
void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now_ms);
/* A press of one input seen as an event (a key going down), acted on like an edge of the held
 * states even when it was released before the pass polled them; the input counts as held until
 * psx_rewind_nav_held sees it up, so a key still down gives no second step. */
void psx_rewind_nav_pressed(int left, int right, int accept, int cancel, uint32_t now_ms);
void psx_rewind_present_tick(uint32_t now_ms);
float psx_rewind_slide(void);
int psx_rewind_needs_present(void);
/* 1 with the 640x176 0xAARRGGBB strip while shown; else 0 and null/0/0 (outputs may be null). */
int psx_rewind_overlay_image(const uint32_t** pixels, int* width, int* height);
/* Direct selection commands (the host drives the strip through psx_rewind_nav_held). */
void psx_rewind_move(int delta);
int psx_rewind_accept(void);
int psx_rewind_cancel(void);

/* The nearest allowed capture interval (1, 4, 8, 12, 15) and depth (50, 100, 150, 200); ties go
 * to the lower. */
uint32_t psx_rewind_snap_interval(uint32_t frames);
uint32_t psx_rewind_snap_depth(uint32_t depth);
/* Effective settings and history (diagnostics, tests). */
uint32_t psx_rewind_interval(void);
uint32_t psx_rewind_fmv_interval(void);
uint32_t psx_rewind_depth(void);
uint32_t psx_rewind_count(void);
uint32_t psx_rewind_selected_tick(void);
/* Host frames counted toward the capture cadence so far. */
uint32_t psx_rewind_frames_noted(void);
/* Back to the start-up state, settings unresolved (tests). */
void psx_rewind_reset_settings(void);

#ifdef __cplusplus
}
#endif

#endif
