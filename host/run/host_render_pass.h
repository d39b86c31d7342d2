/* Render passes for the built-in plug-ins: a plug-in re-runs a piece of guest drawing code for an
 * in-between moment of the current guest frame, and the machine is put back exactly as it was;
 * the OpenGL renderer keeps what the call drew as an in-between image. Main thread only. */
#ifndef HOST_RENDER_PASS_H
#define HOST_RENDER_PASS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

typedef struct RenderPassRequest {
  uint32_t size;  /* at least 16 */
  uint32_t phase; /* 16.16 fraction of the guest frame, 1..65535 */
  uint16_t x, y, w, h;
} RenderPassRequest;

/* Calls guest code with the CPU record; non-zero on success. */
typedef int (*RenderPassCallback)(struct CPUState* cpu, void* user, uint32_t phase);

typedef struct RenderPassStats {
  /* plans made, phases planned, raw phases found, plans with phases found but none taken,
     * passes completed, faults, callback failures, watchdog overruns, VRAM leaks, aborted passes,
     * verifications, verification mismatches */
  uint64_t plans, planned, wanted, refused, passes, faults, discarded, watchdog, vram_leaks,
      aborted, verify_checks, verify_mismatch;
  uint64_t dropped[6]; /* spu, cd, timer, dma, gpu, other */
  double last_pass_ms, avg_pass_ms, avg_begin_ms, avg_guest_ms, avg_end_ms, avg_restore_ms;
  uint64_t guest_cycles_last;
  uint32_t disabled, watchdog_hit;
} RenderPassStats;

/* 0 a pass may run now; 3 disabled after faults; 4 netplay, resimulation, lock-step or rewind;
 * 5 fast forward; 1, 2 or 6 the renderer's refusal; 6 also a pass running, the guest in its
 * exception handler or a GPU linked-list DMA being walked. */
uint32_t psx_mod_render_pass_status(void);
/* Phases planned for the next guest frame (frames 1..8, offset 0..8); 0 when refused. */
uint32_t psx_mod_render_pass_plan(uint32_t frames, uint32_t offset, uint32_t* phases,
                                  uint32_t capacity);
/* 1 when the pass ran, drew only inside its rectangle and its image was kept; 0 otherwise. */
int psx_mod_render_pass(struct CPUState* cpu, const RenderPassRequest* request,
                        RenderPassCallback callback, void* user);
void render_pass_get_stats(RenderPassStats* out);
void render_pass_reset_session(void);

#ifdef __cplusplus
}
#endif

#endif
