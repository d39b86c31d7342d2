/* CRC-32 digests of the machine's parts, cheap enough to take every frame: two runs that should
 * be identical compare them part by part. A device's digest is over the bytes its module row
 * saves, so it is 0 before the machine's boot has registered the rows. Main thread, while no guest
 * code runs. Plain C, usable from C and C++. */
#ifndef PSX_STATE_DIGEST_H
#define PSX_STATE_DIGEST_H

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NetplayCoreDigestParts {
    uint32_t cpu, clk, tim, ram, dirty, core;
} NetplayCoreDigestParts;

/* Serial port: registers, pads, memory cards, transfer state and pacing, and the rest (pending
 * interrupt details and rumble, not compared). */
typedef struct NetplaySioDigestParts {
    uint32_t regs, pads, cards, pacing, rest;
} NetplaySioDigestParts;

void netplay_core_digest_parts(const CPUState* cpu, NetplayCoreDigestParts* out);
uint32_t netplay_core_digest(const CPUState* cpu);
uint32_t netplay_master_digest(const CPUState* cpu);
void netplay_sio_digest_parts(NetplaySioDigestParts* out);

uint32_t netplay_cdrom_digest(void);
uint32_t netplay_dma_digest(void);
uint32_t netplay_mdec_digest(void);
uint32_t netplay_spu_regs_digest(void);
uint32_t netplay_spad_digest(void);
uint32_t netplay_av_digest(void);
uint32_t netplay_spu_digest(void);
uint32_t netplay_aux_digest(void);
uint32_t netplay_sio_digest(void);
uint32_t netplay_baseline_ext_digest(void);

#ifdef __cplusplus
}
#endif

#endif
