/* The overlay loader's fingerprint log: a ring of guest calls with the registers before and after
 * and a CRC-32 of each set, so that an interpreted and a native run of the same function can be
 * compared offline. Switched on by PSX_OVERLAY_FP_LOG; written out as JSON on request. */
#include "overlay_fp_log.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "cpu_state.h"
#include "psx_crc32.h"
#include "psx_env.h"

static int s_enabled = -1;
static uint64_t s_seq;
static OverlayFpRecord s_ring[OVERLAY_FP_RING];

int overlay_fp_enabled(void) {
    if (s_enabled < 0) {
        const char* v = psx_env("PSX_OVERLAY_FP_LOG");
        s_enabled = v && v[0] != '\0' && v[0] != '0';
    }
    return s_enabled;
}

void overlay_regs_snap(uint32_t snap[OVERLAY_FP_REGS], const CPUState* cpu) {
    memcpy(snap, cpu->gpr, 32u * sizeof snap[0]);
    snap[32] = cpu->hi;
    snap[33] = cpu->lo;
}

/* r0 is always 0 and carries nothing: the CRC covers r1..r31, hi and lo as little-endian words. */
static uint32_t regs_crc(const uint32_t regs[OVERLAY_FP_REGS]) {
    uint8_t bytes[4u * (OVERLAY_FP_REGS - 1)];
    for (int i = 1; i < OVERLAY_FP_REGS; ++i) {
        const uint32_t v = regs[i];
        uint8_t* b = &bytes[4 * (i - 1)];
        b[0] = (uint8_t)v;
        b[1] = (uint8_t)(v >> 8);
        b[2] = (uint8_t)(v >> 16);
        b[3] = (uint8_t)(v >> 24);
    }
    return crc32_compute(bytes, sizeof bytes);
}

uint32_t overlay_regs_crc(const CPUState* cpu) {
    uint32_t regs[OVERLAY_FP_REGS];
    overlay_regs_snap(regs, cpu);
    return regs_crc(regs);
}

void overlay_fp_log(uint32_t addr, const uint32_t before[OVERLAY_FP_REGS], const CPUState* after,
                    int native) {
    OverlayFpRecord* r = &s_ring[s_seq & (OVERLAY_FP_RING - 1u)];
    r->seq = s_seq++;
    r->cycle = psx_get_cycle_count();
    r->addr = addr & 0x1FFFFFFFu;
    memcpy(r->in_regs, before, sizeof r->in_regs);
    overlay_regs_snap(r->out_regs, after);
    r->in_crc = regs_crc(r->in_regs);
    r->out_crc = regs_crc(r->out_regs);
    r->native = native != 0;
}

uint64_t overlay_fp_count(void) { return s_seq; }

const OverlayFpRecord* overlay_fp_record(uint64_t seq) {
    if (seq >= s_seq || s_seq - seq > OVERLAY_FP_RING) return NULL;
    return &s_ring[seq & (OVERLAY_FP_RING - 1u)];
}

void overlay_fp_reset(void) {
    s_enabled = -1;
    s_seq = 0;
}

static int write_regs(FILE* f, const uint32_t regs[OVERLAY_FP_REGS]) {
    for (int i = 0; i < OVERLAY_FP_REGS; ++i)
        if (fprintf(f, "%s\"0x%08X\"", i ? "," : "", regs[i]) < 0) return 0;
    return 1;
}

static int write_records(FILE* f, int* written) {
    const uint64_t n = s_seq < OVERLAY_FP_RING ? s_seq : OVERLAY_FP_RING;
    if (fputs("[", f) < 0) return 0;
    for (uint64_t i = 0; i < n; ++i) {
        const OverlayFpRecord* r = &s_ring[(s_seq - n + i) & (OVERLAY_FP_RING - 1u)];
        if (fprintf(f,
                    "%s{\"seq\":%llu,\"cycle\":%llu,\"addr\":\"0x%08X\",\"in\":\"0x%08X\",\"out\":"
                    "\"0x%08X\",\"native\":%d,\"in_regs\":[",
                    i ? ",\n" : "", (unsigned long long)r->seq, (unsigned long long)r->cycle,
                    r->addr, r->in_crc, r->out_crc, (int)r->native) < 0 ||
            !write_regs(f, r->in_regs) || fputs("],\"out_regs\":[", f) < 0 ||
            !write_regs(f, r->out_regs) || fputs("]}", f) < 0)
            return 0;
        ++*written;
    }
    return fputs("]\n", f) >= 0;
}

int overlay_loader_write_fp_file(const char* path) {
    char tmp[PATH_MAX];
    if (!path || !*path) return -1;
    if (snprintf(tmp, sizeof tmp, "%s.XXXXXX", path) >= (int)sizeof tmp) {
        fprintf(stderr, "zandrel: fingerprint log path too long, not written: %.200s...\n", path);
        return -1;
    }
    /* A unique temporary beside the target, renamed over it only once completely written. */
    const int fd = mkstemp(tmp);
    if (fd < 0) return -1;
    FILE* f = fdopen(fd, "w");
    if (!f) {
        close(fd);
        unlink(tmp);
        return -1;
    }
    int written = 0;
    int ok = write_records(f, &written);
    ok = fflush(f) == 0 && ok;
    ok = fsync(fileno(f)) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(tmp, path) != 0) {
        const int saved = errno;
        unlink(tmp);
        errno = saved;
        return -1;
    }
    return written;
}
