/* The RAM read watch that feeds the frame recorder, the globals the interpreter and the machine
 * core share with the server (the guest positions themselves are the core's: trace_marks.c), the
 * out-of-line forms of generated code's inline hooks, and the freeze-report writer of the
 * dirty-block log. The other recorders live with their families (debug_wtrace.c, debug_mmio.c,
 * debug_threads.c, debug_fntrace.c, ...). */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cpu_state.h"
#include "debug_internal.h"
#include "debug_recorders.h"
#include "debug_server.h"
#include "psx_env.h"

static uint32_t s_read_watch_lo, s_read_watch_hi;

/* PSX_READ_WATCH=lo,hi arms the RAM read watch over [lo, hi). */
void dbg_read_watch_init(void) {
    const char* v = psx_env("PSX_READ_WATCH");
    if (!v || !*v) return;
    char text[64];
    snprintf(text, sizeof text, "%s", v);
    char* comma = strchr(text, ',');
    if (!comma) return;
    *comma = '\0';
    s_read_watch_lo = (uint32_t)dbg_parse_prefixed(text);
    s_read_watch_hi = (uint32_t)dbg_parse_prefixed(comma + 1);
    g_ram_read_watch_active = s_read_watch_lo < s_read_watch_hi ? 1 : 0;
}

void debug_server_trace_ram_read_watch(uint32_t address, uint32_t value, ...) {
    if (address >= s_read_watch_lo && address < s_read_watch_hi)
        dbg_record_ram_read(address, value);
}

/* Out-of-line forms of the function-entry and block hooks: generated game code inlines them, the
 * BIOS image's generated code calls these. The block hook observes nothing in the game program;
 * the cycle watch is fed from the dispatches instead (debug_bios.c). */
#undef debug_server_log_call_entry
#undef debug_server_cyc_observe
void debug_server_log_call_entry(uint32_t func_addr);
void debug_server_cyc_observe(uint32_t block_leader_phys);
void debug_server_log_call_entry(uint32_t func_addr) { g_psx_last_fn_entry = func_addr; }
void debug_server_cyc_observe(uint32_t block_leader_phys) { (void)block_leader_phys; }

/* The interpreter's block log holds its newest record (none until the interpreter writes one). */
void debug_server_freeze_dump_dirty_block_json(FILE* f, int n) {
    if (!f) return;
    fputc('[', f);
    const DirtyRamBlockLogEntry* e = &g_dirty_ram_block_log;
    if (g_dirty_ram_block_log_seq > 0 && n >= 1 && e->seq == g_dirty_ram_block_log_seq - 1)
        fprintf(f,
                "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":"
                "\"0x%08X\","
                "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\",\"sp\":"
                "\"0x%08X\",\"frame\":%u}",
                (unsigned long long)e->seq, e->target, e->ra, e->a0, e->a1, e->a2, e->a3, e->t0,
                e->t1, e->sp, e->frame);
    fputc(']', f);
}

/* The call-stack-extent profile: nothing measures stack extents in this build. */
int ce_profile_json(char* buf, size_t size) {
    int n = snprintf(
        buf, size,
        "{\"cur_frame\":%u,\"cur_entries\":%u,\"cur_max_kb\":%u,\"trip\":{\"frame\":%u,\"kb\":%u,"
        "\"base\":\"0x%llX\",\"dealloc\":\"0x%llX\",\"sp\":\"0x%llX\"},\"frames\":[]}",
        0xFFFFFFFFu, 0u, 0u, 0u, 0u, 0ull, 0ull, 0ull);
    if (n < 0 || (size_t)n >= size) {
        if (size) buf[0] = '\0';
        return 0;
    }
    return n;
}
