/* Part digests of the machine: CPU, clock, timers, RAM, dirty bitmap and the device payloads.
 * A device's payload is the bytes its module row saves into the container's section, written into
 * scratch buffers that only grow, so a digest every frame allocates nothing once warm. */
#include "psx_state_digest.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "boot_state.h"
#include "boot_state_sections.h"
#include "gpu_state.h"
#include "interrupts.h"
#include "psx_crc32.h"
#include "psx_dirty_ram.h"
#include "psx_icache.h"
#include "psx_memory.h"
#include "root_counters.h"
#include "sio_port.h"
#include "spu_state.h"
#include "psx_env.h"

/* Reduces the emulated machine's state to 32-bit CRCs. A section digest asks the registered row
   for its size, saves into a scratch buffer and hashes it; other digests read registers, RAM or
   VRAM directly. Combined digests are CRCs over the finished part digests in a fixed order, so
   reordering or adding a part changes the value. The scratch buffers and the cached SPU switch are
   static and nothing here locks them, so calls must not overlap. */
typedef struct Scratch {
    uint8_t* p;
    uint32_t cap;
} Scratch;

/* crc32_update runs the register without inversion: start all ones, invert at the end. */
#define CRC_START 0xFFFFFFFFu

/* Kept for the life of the process and never freed here. s_shared serves several sections in turn,
   which works because payload_crc finishes hashing before it returns and hands out no pointer into
   the buffer. */
static Scratch s_cd, s_gpu, s_shared, s_sio, s_sio_parts;
/* -1 means the environment has not been read yet; afterwards it holds 0 or 1. */
static int s_spu_regs_only = -1;

/* Returns n zeroed bytes, or NULL for n == 0 or a failed realloc. On failure the old block and its
   cap stay in place, so a later smaller request still succeeds. */
static uint8_t* grow(Scratch* s, uint32_t n) {
    if (n == 0) return NULL;
    if (n > s->cap) {
        uint8_t* p = (uint8_t*)realloc(s->p, n);
        if (!p) return NULL;
        s->p = p;
        s->cap = n;
    }
    /* Clears what an earlier, perhaps different, section left behind, so a byte that a save skips
       hashes as zero and not as stale data. */
    memset(s->p, 0, n);
    return s->p;
}

/* The bytes the row of a section saves, in s; NULL (and *n 0) when no row is registered for it or
 * the scratch cannot grow. */
static const uint8_t* row_payload(uint32_t section, Scratch* s, uint32_t* n) {
    const PsxMachineModule* row = boot_state_section_row(boot_state_section_with_id(section));
    *n = 0;
    if (!row) return NULL;
    *n = row->save(NULL);
    /* save is called twice: with NULL for the size, then with a buffer of exactly that size. If
       grow fails, *n keeps the size while the result is NULL, which netplay_av_digest uses to tell
       failure from an absent section. */
    uint8_t* p = grow(s, *n);
    if (p) (void)row->save(p);
    return p;
}

static uint32_t payload_crc(uint32_t section, Scratch* s) {
    uint32_t n = 0;
    const uint8_t* p = row_payload(section, s, &n);
    /* 0 stands for a missing row, an empty payload or a failed allocation. */
    return p ? crc32_compute(p, n) : 0;
}

/* Serialises low byte first so that the result is the same on any host byte order. The buffer
   holds eight values, so n must not exceed 8. */
static uint32_t crc_u32s(const uint32_t* values, int n) {
    uint8_t b[4 * 8];
    for (int i = 0; i < n; ++i) {
        b[4 * i] = (uint8_t)values[i];
        b[4 * i + 1] = (uint8_t)(values[i] >> 8);
        b[4 * i + 2] = (uint8_t)(values[i] >> 16);
        b[4 * i + 3] = (uint8_t)(values[i] >> 24);
    }
    return crc32_compute(b, (uint64_t)n * 4u);
}

static uint32_t crc_le32(uint32_t crc, uint32_t v) {
    uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    return crc32_update(crc, b, 4);
}

void netplay_core_digest_parts(const CPUState* cpu, NetplayCoreDigestParts* out) {
    /* Filled locally and copied out only at the end. out is zeroed first, so a null cpu leaves all
       parts 0. */
    NetplayCoreDigestParts d;
    memset(&d, 0, sizeof d);
    if (out) memset(out, 0, sizeof *out);
    if (!cpu) return;
    uint32_t crc = CRC_START;
    for (int i = 0; i < 32; ++i) crc = crc_le32(crc, cpu->gpr[i]);
    crc = crc_le32(crc, cpu->pc);
    crc = crc_le32(crc, cpu->hi);
    crc = crc_le32(crc, cpu->lo);
    /* On the PS1's CPU, COP0 registers 12 to 14 are Status, Cause and EPC. */
    for (int r = 12; r <= 14; ++r) crc = crc_le32(crc, cpu->cop0[r]);
    for (int i = 0; i < 32; ++i) crc = crc_le32(crc, cpu->gte_data[i]);
    for (int i = 0; i < 32; ++i) crc = crc_le32(crc, cpu->gte_ctrl[i]);
    d.cpu = ~crc;

    crc = CRC_START;
    crc = crc_le32(crc, (uint32_t)psx_cycle_count);
    crc = crc_le32(crc, (uint32_t)(psx_cycle_count >> 32));
    crc = crc_le32(crc, i_stat);
    crc = crc_le32(crc, i_mask);
    crc = crc_le32(crc, interrupts_get_cycles_since_vblank());
    for (uint32_t i = 0; i < PSX_ICACHE_TAGS; ++i) crc = crc_le32(crc, g_psx_icache_tv[i]);
    d.clk = ~crc;

    uint16_t counts[3], targets[3];
    uint32_t modes[3], toggles[3], rem[3];
    timers_get_snapshot(counts, modes, targets, toggles, rem);
    /* Packed by field, not by timer: counts at 0-5, modes at 6-17, targets at 18-23, toggles at
       24-35, rem at 36-47. For timer 2 the count is at 4-5 and the mode at 14-17. */
    uint8_t tim[48];
    for (int i = 0; i < 3; ++i) {
        tim[2 * i] = (uint8_t)counts[i];
        tim[2 * i + 1] = (uint8_t)(counts[i] >> 8);
        tim[18 + 2 * i] = (uint8_t)targets[i];
        tim[18 + 2 * i + 1] = (uint8_t)(targets[i] >> 8);
        for (int k = 0; k < 4; ++k) {
            tim[6 + 4 * i + k] = (uint8_t)(modes[i] >> (8 * k));
            tim[24 + 4 * i + k] = (uint8_t)(toggles[i] >> (8 * k));
            tim[36 + 4 * i + k] = (uint8_t)(rem[i] >> (8 * k));
        }
    }
    d.tim = crc32_compute(tim, sizeof tim);

    const uint8_t* ram = memory_get_ram_ptr();
    d.ram = ram ? crc32_compute(ram, memory_get_ram_bytes()) : 0;

    const uint32_t words = dirty_ram_get_bitmap_word_count();
    crc = CRC_START;
    for (uint32_t i = 0; i < words; ++i) crc = crc_le32(crc, dirty_ram_get_bitmap_word(i));
    d.dirty = words ? ~crc : 0;

    const uint32_t parts[5] = {d.cpu, d.clk, d.tim, d.ram, d.dirty};
    d.core = crc_u32s(parts, 5);
    if (out) *out = d;
}

uint32_t netplay_core_digest(const CPUState* cpu) {
    if (!cpu) return 0;
    NetplayCoreDigestParts d;
    netplay_core_digest_parts(cpu, &d);
    return d.core;
}

uint32_t netplay_master_digest(const CPUState* cpu) {
    if (!cpu) return 0;
    const uint32_t v[2] = {netplay_core_digest(cpu), netplay_cdrom_digest()};
    return crc_u32s(v, 2);
}

uint32_t netplay_cdrom_digest(void) { return payload_crc(BOOT_STATE_SEC_CDROM, &s_cd); }

uint32_t netplay_dma_digest(void) { return payload_crc(BOOT_STATE_SEC_DMA, &s_shared); }

uint32_t netplay_mdec_digest(void) { return payload_crc(BOOT_STATE_SEC_MDEC, &s_shared); }

uint32_t netplay_spu_regs_digest(void) { return payload_crc(BOOT_STATE_SEC_SPU, &s_shared); }

uint32_t netplay_spad_digest(void) {
    const uint8_t* spad = memory_get_scratchpad_ptr();
    return spad ? crc32_compute(spad, 1024) : 0;
}

uint32_t netplay_av_digest(void) {
    uint32_t crc = CRC_START;
    uint32_t n = 0;
    const uint8_t* p = row_payload(BOOT_STATE_SEC_GPU, &s_gpu, &n);
    /* With no GPU row n is 0 and the digest covers VRAM alone; a size without a buffer means the
       scratch could not grow. */
    if (n) {
        if (!p) return 0;
        crc = crc32_update(crc, p, n);
    }
    const uint16_t* vram = gpu_get_vram();
    if (vram) crc = crc32_update(crc, vram, 1024u * 512u * 2u);
    return ~crc;
}

/* Reads the environment once, so later changes have no effect and the notice appears at most once.
   Only the exact value "1" turns it on. */
static int spu_regs_only(void) {
    if (s_spu_regs_only < 0) {
        const char* v = psx_env("PSX_RB_SPU_DIG_REGS_ONLY");
        s_spu_regs_only = v && strcmp(v, "1") == 0;
        if (s_spu_regs_only)
            fputs(
                "zandrel: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 — skip SPU RAM in "
                "spu/aux)\n",
                stderr);
    }
    return s_spu_regs_only;
}

uint32_t netplay_spu_digest(void) {
    /* The register digest goes in as four bytes ahead of the RAM, so the result still depends on
       the registers when RAM is skipped. */
    uint32_t crc = crc_le32(CRC_START, netplay_spu_regs_digest());
    const uint8_t* ram = spu_get_ram_ptr();
    if (ram && !spu_regs_only()) crc = crc32_update(crc, ram, spu_get_ram_bytes());
    return ~crc;
}

uint32_t netplay_aux_digest(void) {
    const uint32_t v[2] = {netplay_spu_digest(), netplay_mdec_digest()};
    return crc_u32s(v, 2);
}

uint32_t netplay_sio_digest(void) {
    uint32_t n = 0;
    const uint8_t* p = row_payload(BOOT_STATE_SEC_SIO, &s_sio, &n);
    if (!p) return 0;
    SioSnapshotSectionEnds ends;
    sio_snapshot_section_ends(&ends);
    /* Hashes only up to the end of pacing; the bytes after it, which netplay_sio_digest_parts
       reports as rest, do not affect this value. If the section ends disagree with the saved size,
       the whole payload is saved again and hashed. */
    if (ends.total == n && ends.pacing <= n) return crc32_compute(p, ends.pacing);
    return payload_crc(BOOT_STATE_SEC_SIO, &s_shared);
}

void netplay_sio_digest_parts(NetplaySioDigestParts* out) {
    if (!out) return;
    memset(out, 0, sizeof *out);
    uint32_t n = 0;
    const uint8_t* p = row_payload(BOOT_STATE_SEC_SIO, &s_sio_parts, &n);
    if (!p) return;
    SioSnapshotSectionEnds e;
    sio_snapshot_section_ends(&e);
    /* The ends are cumulative offsets, so they must rise in order for the subtractions below not
       to wrap. Otherwise all parts stay 0. */
    if (e.total != n || !(e.registers <= e.controllers && e.controllers <= e.cards &&
                          e.cards <= e.pacing && e.pacing <= n))
        return;
    out->regs = crc32_compute(p, e.registers);
    out->pads = crc32_compute(p + e.registers, e.controllers - e.registers);
    out->cards = crc32_compute(p + e.controllers, e.cards - e.controllers);
    out->pacing = crc32_compute(p + e.cards, e.pacing - e.cards);
    out->rest = crc32_compute(p + e.pacing, n - e.pacing);
}

uint32_t netplay_baseline_ext_digest(void) {
    /* C leaves the order of these calls open, but each one finishes with s_shared before another
       starts, and its result has a fixed slot. */
    const uint32_t v[5] = {netplay_aux_digest(), netplay_cdrom_digest(), netplay_spad_digest(),
                           netplay_dma_digest(), netplay_sio_digest()};
    return crc_u32s(v, 5);
}
