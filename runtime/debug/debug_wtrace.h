/* The write watches and write-trace stores shared by the recorder (debug_wtrace.c) and the
 * commands (debug_wtrace_cmds.c). Emulation thread only. */
#ifndef PSX_DEBUG_WTRACE_H
#define PSX_DEBUG_WTRACE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WTRACE_CAP 262144u
#define WTRACE_BOOT_CAP 262144u
#define WTRACE_ALL_CAP 4194304u
#define WTRACE_TRANS_CAP 1048576u
#define CALL_FOCUS_CAP 1048576u
#define WTRACE_MAX_RANGES 64
#define WTRACE_ENV_MAX_RANGES 8
#define WATCH_SLOTS 8

typedef struct WtraceEntry {
    uint64_t seq;
    uint32_t addr, old, new_value, ra, func, pc, cpu_pc, sp, v0, v1, a0, a1, a2, a3, t0, t1, s0, s1,
        s2, s3, s4, s5, frame;
    uint8_t w;
    int8_t dma_ch;
} WtraceEntry;

typedef struct WtraceAllEntry {
    uint64_t seq;
    uint32_t addr, new_value, pc, ra, frame;
    uint8_t w;
} WtraceAllEntry;

typedef struct WtraceTransEntry {
    uint64_t seq;
    uint32_t addr, old, new_value, pc, func, ra, sp, s0, s1, s2, s3, stk20, stk40, frame;
    uint8_t w;
} WtraceTransEntry;

typedef struct CallFocusEntry {
    uint64_t seq;
    uint32_t v[50]; /* in the order of the dump's keys, func .. objea */
} CallFocusEntry;

typedef struct WtraceRange {
    uint32_t lo, hi; /* physical, half-open */
} WtraceRange;

typedef struct WatchSlot {
    uint32_t addr;
    uint8_t last;
    uint32_t active;
} WatchSlot;

/* The watched-write ring and the other stores; each pointer stays NULL until its first record
 * (allocated zeroed then, never freed). */
typedef struct WtraceStores {
    WtraceEntry* ring;
    uint32_t head;
    uint64_t seq;
    WtraceEntry* boot;
    uint32_t boot_count;
    uint64_t boot_total;
    WtraceAllEntry* all;
    uint32_t all_head;
    uint64_t all_seq;
    WtraceTransEntry* trans;
    uint64_t trans_seq;
    CallFocusEntry* focus;
    uint64_t focus_seq;
    WtraceRange ranges[WTRACE_MAX_RANGES];
    int range_count;
    /* The boot log and the transition ring watch the built-in range and the ranges that
     * PSX_WTRACE_BOOT_RANGES gave (kept, so they are what the two stores record). */
    WtraceRange env[WTRACE_ENV_MAX_RANGES];
    uint32_t env_ranges;
    char env_error[96];
    int boot_range_count, trans_range_count;
    WatchSlot watch[WATCH_SLOTS];
    int started;
} WtraceStores;

extern WtraceStores g_wt;

/* The built-in range of the boot log and the transition ring: the kernel's RAM. */
#define WTRACE_BOOT_BUILTIN_LO 0x00000000u
#define WTRACE_BOOT_BUILTIN_HI 0x00010000u

/* Start-up: the built-in tables, the environment ranges, and the recorder switched on. */
void dbg_wtrace_init(void);
/* Parses a PSX_WTRACE_BOOT_RANGES value into out (at most 8); the count, or -1 with the refusal
 * text in err. */
int dbg_wtrace_parse_env_ranges(const char* text, WtraceRange* out, char* err, size_t err_size);

/* One record as the dumps and the freeze report write it (full: with s0..s5 and dma_ch). */
int dbg_wtrace_entry_text(char* out, size_t size, const WtraceEntry* e, int full);
int dbg_wtrace_all_text(char* out, size_t size, const WtraceAllEntry* e);

#ifdef __cplusplus
}
#endif

#endif
