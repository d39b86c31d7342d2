/* The freeze check: a one-shot diagnosis of a stuck machine on one line, gathering the machine
 * core's exception and dispatch state, the serial port's interrupt and card state, the
 * interpreter's slice, sentinel and PC-zero records, the nesting-gate counters, and a histogram of
 * the functions most often entered in the recent function-entry trace. */
#include <stdio.h>
#include <string.h>

#include "cpu_state.h"
#include "debug_commands.h"
#include "debug_internal.h"
#include "exception_state.h"
#include "interp_api.h"
#include "interrupts.h"
#include "sio_port.h"
#include "traps.h"

/* Answers one request by copying many counters and flags into a single JSON line. The handler
   gathers values through getters and globals, then walks the newest entries of the function-entry
   trace from oldest to newest, passing each address to hist_add, and orders the result with
   hist_sort. The histogram is a 16-slot array on the handler's stack whose used length travels
   through hist_add's argument and return value, so nothing is kept between requests. Fixed fields
   are printed first and histogram entries are appended while there is room. */
typedef struct HistEntry {
    uint32_t func, count;
} HistEntry;

/* At most 16 functions; a new one displaces the first of smallest count only when that count is 1. */
static int hist_add(HistEntry* h, int n, uint32_t func) {
    /* Searching the used slots first keeps each function to one slot. n must be 0 for a new array
       and afterwards the value the last call returned, because slots from n upwards are
       uninitialised. */
    for (int i = 0; i < n; ++i)
        if (h[i].func == func) {
            ++h[i].count;
            return n;
        }
    if (n < 16) {
        h[n] = (HistEntry){func, 1};
        return n + 1;
    }
    /* Here n is 16, so the scan may read the whole array. */
    int low = 0;
    for (int i = 1; i < 16; ++i)
        if (h[i].count < h[low].count) low = i;
    /* Counts start at 1, so only a function seen once can be displaced. With all 16 slots at 2 or
       more, a seventeenth function is dropped however often it comes. A displaced function that
       returns starts again at 1, so counts can be too low once more than 16 functions occur. */
    if (h[low].count <= 1) h[low] = (HistEntry){func, 1};
    return n;
}

/* Stable: equal counts keep their order. */
static void hist_sort(HistEntry* h, int n) {
    /* Insertion sort with the largest count first: 1, 3, 2 becomes 3, 2, 1. */
    for (int i = 1; i < n; ++i) {
        const HistEntry e = h[i];
        int j = i;
        while (j > 0 && h[j - 1].count < e.count) {
            h[j] = h[j - 1];
            --j;
        }
        h[j] = e;
    }
}

void h_freeze_check(int id, const char* req) {
    int window = json_get_int(req, "window", 256);
    /* Bounds the walk below and keeps the later casts of window to unsigned types lossless. */
    if (window < 1) window = 1;
    if (window > 65536) window = 65536;
    uint64_t total_checks = 0, cooldown = 0, exc_entries = 0, reentry = 0;
    int dispatch_count = 0, in_exc = 0;
    psx_get_freeze_diag(&total_checks, &dispatch_count, &in_exc, &cooldown, &exc_entries, &reentry);
    int irq_pending = 0, irq_countdown = 0, card_active = 0;
    uint16_t stat = 0, ctrl = 0;
    sio_get_freeze_diag(&irq_pending, &irq_countdown, &stat, &ctrl, &card_active);
    const SioIrqEvent* irq_ring = NULL;
    uint32_t irq_index = 0;
    const uint32_t sio_irq_total = sio_get_irq_ring(&irq_ring, &irq_index);

    const uint64_t fn_total = dbg_fn_entry_total();
    /* A trace shorter than the window is used whole: 100 entries with a window of 256 give w =
       100. As w cannot exceed fn_total, the start fn_total - w does not wrap. */
    const uint32_t w = fn_total < (uint64_t)window ? (uint32_t)fn_total : (uint32_t)window;
    HistEntry hist[16];
    int hn = 0;
    uint32_t fmin = 0, fmax = 0;
    for (uint64_t s = fn_total - w; s < fn_total; ++s) {
        const uint32_t f = dbg_fn_entry_func(s);
        /* The first pass sets both bounds, as the initial 0 would otherwise win as minimum. With
           an empty trace both stay 0. */
        if (s == fn_total - w || f < fmin) fmin = f;
        if (s == fn_total - w || f > fmax) fmax = f;
        hn = hist_add(hist, hn, f);
    }
    hist_sort(hist, hn);

    char line[8192];
    /* The machine keeps no asynchronous return-from-exception resume record, so its resume PC, its
     * set count, the sentinel reached from it and the PC-zero flag for it read 0. */
    int len = snprintf(
        line, sizeof line,
        "{\"id\":%d,\"ok\":true,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\",\"total_"
        "checks\":%llu,"
        "\"dispatch_count\":%u,\"in_exception\":%d,\"post_exception_cooldown\":%d,\"exception_"
        "entries\":%llu,"
        "\"exception_reentry_blocks\":%llu,\"sio_irq_pending\":%d,\"sio_irq_countdown\":%d,\"sio_"
        "stat\":\"0x%04X\","
        "\"sio_ctrl\":\"0x%04X\",\"sio_card_active\":%d,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%"
        "08X\","
        "\"async_rfe_resume_pc\":\"0x%08X\",\"dirty_safe_resume_pc\":\"0x%08X\",\"async_rfe_set\":%"
        "llu,"
        "\"async_rfe_fire\":%llu,\"reach_dirty\":%llu,\"reach_traps\":%llu,\"reach_async\":\"0x%"
        "08X\","
        "\"dirty_ram_blocks\":%llu,\"dirty_ram_insns\":%llu,\"dirty_ram_aborts\":%llu,\"dirty_ram_"
        "guard_yields\":%llu,"
        "\"slice_fired\":%llu,\"slice_irq_taken\":%llu,\"slice_block\":\"0x%08X\",\"slice_first_"
        "pc\":\"0x%08X\","
        "\"slice_first_insn\":\"0x%08X\",\"slice_committed\":\"0x%08X\",\"slice_istat\":\"0x%08X\","
        "\"slice_imask\":\"0x%08X\",\"slice_sr\":\"0x%08X\",\"slice_entry_deliverable\":%u,\"fn_"
        "entry_total\":%llu,"
        "\"sio_irq_total\":%u,\"sio_byte_seq\":%u,\"mc_max_state\":%d,\"mc_aborts\":%d,\"mc_read_"
        "done\":%d,"
        "\"tx_writes\":%d,\"psx_cycle_count\":%llu,\"frame_count\":%llu,\"paused\":%d,\"step_"
        "count\":%d,\"run_to\":%u,"
        "\"client_connected\":%d,\"window\":%d,\"recent_func_min\":\"0x%08X\",\"recent_func_max\":"
        "\"0x%08X\","
        "\"recent_total\":%u,\"pczero_count\":%llu,\"pczero_addr\":\"0x%08X\",\"pczero_ra\":\"0x%"
        "08X\","
        "\"pczero_in_exc\":%u,\"pczero_async_rfe\":\"0x%08X\",\"pczero_dirty_safe\":\"0x%08X\","
        "\"nestgate_depth\":%llu,"
        "\"nestgate_rfepend\":%llu,\"nestgate_escreason\":%llu,\"nestgate_iec\":%llu,\"hist\":[",
        id, g_debug_current_func_addr, g_debug_last_store_pc, (unsigned long long)total_checks,
        (unsigned)dispatch_count, in_exc, (int)cooldown, (unsigned long long)exc_entries,
        (unsigned long long)reentry, irq_pending, irq_countdown, stat, ctrl, card_active, i_stat,
        i_mask, 0u, g_dirty_safe_resume_pc, 0ull, (unsigned long long)g_async_rfe_fire_count,
        (unsigned long long)g_sentinel_reach_dirty, (unsigned long long)g_sentinel_reach_traps, 0u,
        (unsigned long long)g_dirty_ram_blocks_run, (unsigned long long)g_dirty_ram_insns_run,
        (unsigned long long)g_dirty_ram_aborts, (unsigned long long)g_dirty_ram_guard_yields,
        (unsigned long long)g_slice_fired, (unsigned long long)g_slice_irq_taken,
        g_slice_last_block, g_slice_last_first_pc, g_slice_last_first_insn, g_slice_last_committed,
        g_slice_last_istat, g_slice_last_imask, g_slice_last_sr, g_slice_entry_deliverable,
        (unsigned long long)fn_total, sio_irq_total, sio_get_seq(), (int)sio_get_mc_max_state(),
        (int)sio_get_mc_abort_count(), (int)sio_get_mc_read_done(), (int)sio_get_tx_writes(),
        (unsigned long long)psx_get_cycle_count(), (unsigned long long)s_frame_count, 0, 0, 0u, 0,
        window, fmin, fmax, w, (unsigned long long)g_pczero_count, g_pczero_addr, g_pczero_ra,
        g_pczero_in_exc, 0u, g_pczero_dirty_safe, (unsigned long long)g_nestgate_depth,
        (unsigned long long)g_nestgate_rfepend, (unsigned long long)g_nestgate_escreason,
        (unsigned long long)g_nestgate_iec);
    /* snprintf returns the length it wanted, so truncated text shows up as a large len. Three
       bytes are held back for the closing "]}" and its terminator. */
    if (len < 0 || len >= (int)sizeof line - 3) {
        dbg_refuse(id, "freeze check does not fit its line");
        return;
    }
    /* An entry needs at most 36 characters, since a count cannot pass 65536. At the limit of 8127
       there are 8192 - 8127 - 3 = 62 bytes left, so an entry begun here fits. */
    for (int i = 0; i < hn && len <= 8127; ++i) {
        const int n = snprintf(line + len, sizeof line - (size_t)len - 3,
                               "%s{\"func\":\"0x%08X\",\"count\":%u}", i ? "," : "", hist[i].func,
                               hist[i].count);
        if (n < 0 || n >= (int)(sizeof line - (size_t)len - 3)) break;
        len += n;
    }
    /* len covers whole entries only, so the brackets would overwrite a partial entry left by the
       break. */
    snprintf(line + len, sizeof line - (size_t)len, "]}");
    debug_server_send_line(line);
}
