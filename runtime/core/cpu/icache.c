/* Instruction-cache timing: 1024 word tags (one per cached instruction word), misses charged to
 * the guest clock, tag writes of stores made while the guest has isolated the cache, and the
 * shadow protocol that lets a lock-step replay run against the tags of its recording. No
 * instruction bytes are cached: compiled code never fetches from guest memory. */
#include <stdlib.h>
#include <string.h>

#include "psx_icache.h"
#include "psx_env.h"

uint32_t g_psx_icache_tv[PSX_ICACHE_TAGS];
uint64_t g_psx_icache_gen;
int g_psx_icache_active = -1;

/* Every write of the tags moves their generation, which generated code's combined fetch tests
 * remember (psx_cyc_run_hits). */
static void tags_written(void) { ++g_psx_icache_gen; }

static int s_icache_resolved = -1;

enum { SHADOW_IDLE = 0, SHADOW_RECORDED = 1, SHADOW_REPLAYING = 2 };
static int s_icache_shadow_state;
static uint32_t s_icache_shadow_entry[PSX_ICACHE_TAGS];
static uint32_t s_icache_shadow_live[PSX_ICACHE_TAGS];

static int resolve_switch(void) {
    if (g_psx_icache_active < 0) {
        if (s_icache_resolved < 0) {
            const char* v = psx_env("PSX_ICACHE");
            s_icache_resolved = (v != NULL && v[0] == '0') ? 0 : 1;
        }
        g_psx_icache_active = s_icache_resolved;
    }
    return g_psx_icache_active;
}

void psx_icache_reset(void) {
    size_t i;
    g_psx_icache_active = -1;
    resolve_switch();
    for (i = 0; i < PSX_ICACHE_TAGS; ++i) g_psx_icache_tv[i] = 1u;
    tags_written();
}

int psx_icache_enabled(void) { return resolve_switch(); }

/* During a lock-step replay the cache model stands still unless a shadow replay runs it. */
static int model_gated(void) {
    return (g_ls_replay_active && s_icache_shadow_state != SHADOW_REPLAYING) || !resolve_switch();
}

void(psx_icache_fetch)(CPUState* cpu, uint32_t pc) {
    uint32_t base, w;
    if (g_psx_icache_tv[(pc >> 2) & 0x3FFu] == pc) return;
    if (model_gated()) return;
    /* A refill ends any pending load-delay overlap. */
    cpu->ld_delay[cpu->ld_cur & 31u] = 0u;
    cpu->ld_live &= ~(1u << (cpu->ld_cur & 31u));
    cpu->ld_cur = 0u;
    if (pc > 0x9FFFFFFFu) {
        psx_advance_cycles(4u); /* KSEG1/KSEG2 fetches bypass the cache */
        return;
    }
    base = pc & ~0xFu;
    w = (pc >> 2) & 3u;
    {
        uint32_t* line = &g_psx_icache_tv[(base >> 2) & 0x3FFu];
        uint32_t i;
        for (i = 0; i < 4u; ++i) line[i] = (base + 4u * i) | (i >= w ? 0u : 2u);
    }
    tags_written();
    psx_advance_cycles(7u - w);
}

void psx_icache_fetch_miss(CPUState* cpu, uint32_t pc) { (psx_icache_fetch)(cpu, pc); }
void psx_icache_fetch_fn(CPUState* cpu, uint32_t pc) { (psx_icache_fetch)(cpu, pc); }

void psx_icache_isc_store(uint32_t ctrl, uint32_t address, uint32_t value) {
    uint32_t v = 0u, base, i;
    uint32_t* line;
    if (model_gated()) return;
    if (!(ctrl & 0x800u) || !(ctrl & 0x7u)) return;
    /* Tag-test mode: the low four bits of the stored byte lane say which words are valid. */
    if (ctrl & 0x4u) v = (value << (8u * (address & 3u))) & 0xFu;
    base = address & ~0xFu;
    line = &g_psx_icache_tv[(base >> 2) & 0x3FFu];
    for (i = 0; i < 4u; ++i) line[i] = (base + 4u * i) | ((v >> i) & 1u ? 0u : 2u);
    tags_written();
}

int psx_icache_shadow_record_begin(void) {
    if (s_icache_shadow_state != SHADOW_IDLE) return 0;
    memcpy(s_icache_shadow_entry, g_psx_icache_tv, sizeof g_psx_icache_tv);
    s_icache_shadow_state = SHADOW_RECORDED;
    return 1;
}

int psx_icache_shadow_replay_begin(void) {
    if (s_icache_shadow_state != SHADOW_RECORDED) return 0;
    memcpy(s_icache_shadow_live, g_psx_icache_tv, sizeof g_psx_icache_tv);
    memcpy(g_psx_icache_tv, s_icache_shadow_entry, sizeof g_psx_icache_tv);
    tags_written();
    s_icache_shadow_state = SHADOW_REPLAYING;
    return 1;
}

void psx_icache_shadow_replay_end(void) {
    if (s_icache_shadow_state != SHADOW_REPLAYING) return;
    memcpy(g_psx_icache_tv, s_icache_shadow_live, sizeof g_psx_icache_tv);
    tags_written();
    s_icache_shadow_state = SHADOW_IDLE;
}

void psx_icache_shadow_abort(void) {
    if (s_icache_shadow_state == SHADOW_REPLAYING) {
        memcpy(g_psx_icache_tv, s_icache_shadow_live, sizeof g_psx_icache_tv);
        tags_written();
    }
    s_icache_shadow_state = SHADOW_IDLE;
}

void psx_icache_snapshot_write(uint8_t out[PSX_ICACHE_SNAPSHOT_BYTES]) {
    size_t i;
    for (i = 0; i < PSX_ICACHE_TAGS; ++i) {
        uint32_t t = g_psx_icache_tv[i];
        out[4 * i] = (uint8_t)t;
        out[4 * i + 1] = (uint8_t)(t >> 8);
        out[4 * i + 2] = (uint8_t)(t >> 16);
        out[4 * i + 3] = (uint8_t)(t >> 24);
    }
}

void psx_icache_snapshot_read(const uint8_t in[PSX_ICACHE_SNAPSHOT_BYTES]) {
    size_t i;
    for (i = 0; i < PSX_ICACHE_TAGS; ++i)
        g_psx_icache_tv[i] = (uint32_t)in[4 * i] | (uint32_t)in[4 * i + 1] << 8 |
                             (uint32_t)in[4 * i + 2] << 16 | (uint32_t)in[4 * i + 3] << 24;
    tags_written();
}
