/* VSync-query answer: the game's vertical-sync query routine answered natively with the exact
 * guest cycle cost of its query path, optionally skipping guest time to the next device event
 * when a known polling loop asks during a disc load. */
#ifndef PSX_VSYNC_QUERY_H
#define PSX_VSYNC_QUERY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

#define VSYNC_QUERY_MAX_SITES 48
#define VSYNC_QUERY_GPUSTAT 0x1F801814u
#define VSYNC_QUERY_TIMER1 0x1F801110u

int psx_vsync_query_hle_enter(struct CPUState* cpu, uint32_t func, uint32_t counter_addr,
                              uint32_t gpustat_ptr_addr, uint32_t timer1_ptr_addr,
                              uint32_t timer1_cache_addr);
int psx_vsync_query_hle_try(struct CPUState* cpu, uint32_t address);
void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                                   uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr);
void psx_vsync_query_hle_set_enabled(int on);
void psx_vsync_query_hle_set_horizon_enabled(int on);
void psx_vsync_query_hle_set_extra_horizon_enabled(int on);
int psx_vsync_query_hle_set_horizon_any(int on);
void psx_vsync_query_hle_add_event_horizon_site(uint32_t ra);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t ra);
void psx_vsync_query_hle_stats_json(char* buf, int size);
void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles);

#ifdef __cplusplus
}
#endif

#endif
