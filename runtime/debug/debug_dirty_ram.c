/* Dirty-RAM interpreter statistics: the interpreter's counters and per-address table, the dirty,
 * modified and diverged page bitmaps, the game-text checks, and the last unsupported block. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug_commands.h"
#include "debug_internal.h"
#include "debug_recorders.h"
#include "interp_api.h"
#include "psx_dirty_ram.h"

/* Appends n bitmap words as comma-separated quoted hex. It stops early once 65472 bytes are used,
   64 short of the 65536 that h_dirty_ram_stats allocates, or when an append is refused, so the
   list can hold fewer than n words while the closing text still has room. */
static void bitmap_words(DbgBuf* b, uint32_t (*word)(uint32_t), uint32_t n) {
    for (uint32_t i = 0; i < n; ++i)
        if (b->len >= 65472 || !dbg_buf_add(b, 64, "%s\"0x%08X\"", i ? "," : "", word(i))) break;
}

void h_dirty_ram_stats(int id, const char* req) {
    /* lo and hi form a half-open window over physical addresses. A bound that is given loses its
       top three bits, so 0x80010000 and 0xA0010000 both become 0x00010000. The default hi stays
       unmasked, which lets every masked address below it pass. */
    uint32_t lo = 0, hi = 0xFFFFFFFFu;
    if (dbg_get_hex(req, "lo", &lo)) lo &= 0x1FFFFFFFu;
    if (dbg_get_hex(req, "hi", &hi)) hi &= 0x1FFFFFFFu;
    int skip = json_get_int(req, "skip", 0);
    if (skip < 0) skip = 0;
    DbgBuf b;
    if (!dbg_buf_init(&b, 65536)) {
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0,
                "{\"id\":%d,\"ok\":true,\"blocks_run\":%llu,\"insns_run\":%llu,\"aborts\":%llu,"
                "\"guard_yields\":%llu,"
                "\"native_handoffs\":%llu,\"dirty_bitmap\":\"0x%08X\",\"per_pc\":[",
                id, (unsigned long long)g_dirty_ram_blocks_run,
                (unsigned long long)g_dirty_ram_insns_run, (unsigned long long)g_dirty_ram_aborts,
                (unsigned long long)g_dirty_ram_guard_yields,
                (unsigned long long)g_dirty_ram_native_handoffs, dirty_ram_get_bitmap());
    /* matching counts every entry that passes the filter, whether listed or not; emitted counts
       those really written. While the table does not change, a client pages by sending skip =
       skipped + emitted until that sum reaches per_pc_matching. */
    int matching = 0, emitted = 0;
    for (uint32_t i = 0; i < DIRTY_RAM_PC_TABLE_SIZE; ++i) {
        const DirtyRamPcEntry* e = &g_dirty_ram_pc_table[i];
        /* Slots with no address or no dispatches are passed over before the filter, so they do not
           count as matching. */
        if (!e->addr || !e->dispatches) continue;
        const uint32_t p = e->addr & 0x1FFFFFFFu;
        if (p < lo || p >= hi) continue;
        /* The post-increment counts the entry even when it is skipped: with skip 2, the entries
           seen at counts 0 and 1 are passed over and the third is the first listed. */
        if (matching++ < skip) continue;
        /* Keeps about 2 KB of the 65536 bytes for the totals, mismatch fields and three bitmap
           lists that follow. The loop goes on instead of breaking so that matching ends as the
           full count. */
        if (b.len > 63487) continue; /* counted, not listed */
        if (dbg_buf_add(&b, 1024,
                        "%s{\"pc\":\"0x%08X\",\"hits\":%llu,\"insns\":%llu,\"entries\":%llu,\"occ_"
                        "crc\":\"0x%08X\","
                        "\"occ_ok\":%u,\"ext_ra\":\"0x%08X\"}",
                        emitted ? "," : "", e->addr, (unsigned long long)e->dispatches,
                        (unsigned long long)e->insns, (unsigned long long)e->entries, e->crc,
                        (unsigned)e->crc_valid, e->last_ra))
            ++emitted;
    }
    /* One word count serves all three bitmaps, the dirty one here and the modified and diverged
       ones below. */
    const uint32_t words = dirty_ram_get_bitmap_word_count();
    dbg_buf_add(&b, 0,
                "],\"per_pc_matching\":%d,\"per_pc_skipped\":%d,\"per_pc_emitted\":%d,\"dirty_"
                "bitmap_words\":[",
                matching, skip < matching ? skip : matching, emitted);
    bitmap_words(&b, dirty_ram_get_bitmap_word, words);
    uint64_t mism = 0;
    /* Zeroed first, so fields that the stats call leaves untouched are reported as 0 and not as
       stack contents. */
    DirtyRamTextMismatch last;
    memset(&last, 0, sizeof last);
    dirty_ram_text_exact_mismatch_stats(&mism, &last);
    dbg_buf_add(
        &b, 0,
        "],\"text_native_blocked\":%llu,\"text_diverged_pages\":%u,\"text_exact_mismatches\":%llu,"
        "\"text_exact_last_range\":\"0x%08X\",\"text_exact_last_len\":%u,\"text_exact_last_"
        "mismatch\":\"0x%08X\","
        "\"text_exact_last_live\":%u,\"text_exact_last_ref\":%u,\"text_modified_bitmap_words\":[",
        (unsigned long long)dirty_ram_text_native_blocked(), dirty_ram_text_diverged_pages(),
        (unsigned long long)mism, last.range_lo, last.range_len, last.addr, last.live, last.ref);
    bitmap_words(&b, dirty_ram_text_modified_bitmap_word, words);
    dbg_buf_add(&b, 0, "],\"text_diverged_bitmap_words\":[");
    bitmap_words(&b, dirty_ram_text_diverged_bitmap_word, words);
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_dirty_ram_unsupported(int id, const char* req) {
    (void)req;
    char reason[256];
    /* The reason goes inside a JSON string, so it is escaped first. A null pointer is replaced
       before the call, which covers the time before a reason has been set. */
    json_escape_string(
        reason, sizeof reason,
        g_dirty_ram_last_unsupported_reason ? g_dirty_ram_last_unsupported_reason : "");
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"aborts\":%llu,\"midblock\":%llu,\"entry\":\"0x%08X\",\"entry_"
        "ra\":\"0x%08X\","
        "\"entry_sp\":\"0x%08X\",\"entry_insns\":%u,\"last_pc\":\"0x%08X\",\"last_insn\":\"0x%"
        "08X\","
        "\"reason\":\"%s\"}",
        id, (unsigned long long)g_dirty_ram_aborts,
        (unsigned long long)g_dirty_ram_unsupported_midblock, g_dirty_ram_last_unsupported_entry,
        g_dirty_ram_last_unsupported_entry_ra, g_dirty_ram_last_unsupported_entry_sp,
        g_dirty_ram_last_unsupported_insns, g_dirty_ram_last_unsupported_pc,
        g_dirty_ram_last_unsupported_insn, reason);
}

/* The interpreter's block log: one record, the newest block entry (none until one is written). */
static const DirtyRamBlockLogEntry* block_record(void) {
    const DirtyRamBlockLogEntry* e = &g_dirty_ram_block_log;
    /* The counter is one ahead of the newest record's seq: after five entries it reads 5 and the
       record must carry seq 4. The test for a count above 0 comes first because 0 - 1 would wrap.
       If the numbers disagree the log is treated as empty, so both callers must handle NULL. */
    return g_dirty_ram_block_log_seq > 0 && e->seq == g_dirty_ram_block_log_seq - 1 ? e : NULL;
}

void h_dirty_block_log(int id, const char* req) {
    /* These bounds are compared with the target exactly as given, without the physical-address
       masking that h_dirty_ram_stats applies. */
    uint32_t lo = 0, hi = 0xFFFFFFFFu;
    dbg_get_hex(req, "target_lo", &lo);
    dbg_get_hex(req, "target_hi", &hi);
    const DirtyRamBlockLogEntry* e = block_record();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%llu,\"target_lo\":\"0x%08X\","
        "\"target_hi\":\"0x%08X\",\"entries\":[",
        id, (unsigned long long)g_dirty_ram_block_log_seq, e ? 1ull : 0ull, lo, hi);
    /* Half-open test on the one record. available in the reply is set before this filter and
       emitted after it, so 1 and 0 together mean that a record exists but lies outside the window. */
    const int emitted = e && e->target >= lo && e->target < hi;
    if (emitted)
        debug_server_send_fmt(
            "{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%"
            "08X\","
            "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"sp\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%"
            "08X\","
            "\"t2\":\"0x%08X\",\"frame\":%u}",
            (unsigned long long)e->seq, e->target, e->ra, e->a0, e->a1, e->a2, e->a3, e->sp, e->t0,
            e->t1, e->t2, e->frame);
    debug_server_send_fmt("],\"emitted\":%d}", emitted);
}

/* Written whole into debug_out/ through its atomic writer; a file not written is an error. */
void h_dirty_block_dump_file(int id, const char* req) {
    /* Default name, used as the starting value for the name lookup. When the lookup fails, the
       handler ends without sending anything itself. */
    char name[512] = "dirty_block_log.json";
    if (!dbg_out_take_name(id, req, name, sizeof name)) return;
    const DirtyRamBlockLogEntry* e = block_record();
    char text[512];
    /* With no record the file still gets a valid empty JSON array and the reply reports 0 entries.
       The single record has fixed-width hex fields and fits well inside the 512 bytes, so n is the
       exact number of bytes to write. */
    int n = e ? snprintf(text, sizeof text,
                         "[{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                         "\"a1\":\"0x%08X\","
                         "\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"t0\":\"0x%08X\",\"t1\":\"0x%08X\","
                         "\"t2\":\"0x%08X\","
                         "\"sp\":\"0x%08X\",\"frame\":%u}]\n",
                         (unsigned long long)e->seq, e->target, e->ra, e->a0, e->a1, e->a2, e->a3,
                         e->t0, e->t1, e->t2, e->sp, e->frame)
              : snprintf(text, sizeof text, "[]\n");
    dbg_out_reply_file(id, dbg_out_write(name, text, (size_t)n), name, e ? 1 : 0);
}
