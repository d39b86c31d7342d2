/* What the GPU model calls of other subsystems: the machine core's headers plus the few services
 * of the mods, devices, session interface and hardware renderers that no core header declares.
 * Internal to runtime/gpu. */
#ifndef GPU_NEIGHBOURS_H
#define GPU_NEIGHBOURS_H

#include <stdint.h>

#include "bus_neighbours.h"
#include "core_neighbours.h"
#include "cpu_state.h"
#include "event_ring.h"
#include "gte_hooks.h"
#include "interrupts.h"
#include "pgxp_precise.h"
#include "psx_fatal.h"
#include "root_counters.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Mods: VBlank hooks, texture-bank packets, text-translation glyph patches. */
void mod_runtime_on_vblank(void);
uint32_t mod_texture_packet_bank(uint32_t source, const uint32_t* words, int count);
int mod_texture_packet_precision(uint32_t source, float scales[3], float coords[6]);
void text_xlate_vram_upload(int x, int y, int w, int h);

/* Devices and the session interface. */
int sio_hold_present_for_card(void);
int mdec_recently_active(int frames);
uint32_t psx_netplay_rb_sticky_bb_pc(void);

#ifdef __cplusplus
}
#endif

#endif /* GPU_NEIGHBOURS_H */
