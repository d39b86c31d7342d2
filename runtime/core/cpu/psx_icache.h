/* Instruction-cache timing model: 1024 word tags, fetch misses charged to the guest clock, tag
 * writes by stores made while the cache is isolated, and the shadow protocol of lock-step replay. */
#ifndef PSX_ICACHE_H
#define PSX_ICACHE_H

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_ICACHE_TAGS 1024u
#define PSX_ICACHE_SNAPSHOT_BYTES (PSX_ICACHE_TAGS * 4u)

extern uint32_t g_psx_icache_tv[PSX_ICACHE_TAGS]; /* 1024, as cpu_state.h declares it */
extern int g_psx_icache_active;

void psx_icache_reset(void);
int psx_icache_enabled(void);
/* psx_icache_fetch is declared in cpu_state.h. */
void psx_icache_fetch_miss(CPUState* cpu, uint32_t pc);
void psx_icache_fetch_fn(CPUState* cpu, uint32_t pc);
void psx_icache_isc_store(uint32_t ctrl, uint32_t address, uint32_t value);
int psx_icache_shadow_record_begin(void);
int psx_icache_shadow_replay_begin(void);
void psx_icache_shadow_replay_end(void);
void psx_icache_shadow_abort(void);
/* The save-state payload: 1024 little-endian tags in index order. */
void psx_icache_snapshot_write(uint8_t out[PSX_ICACHE_SNAPSHOT_BYTES]);
void psx_icache_snapshot_read(const uint8_t in[PSX_ICACHE_SNAPSHOT_BYTES]);

#ifdef __cplusplus
}
#endif

#endif
