/* Overlay-loader and background-compile inspection over what run-time code loading exports: the
 * loader status line, the candidate, lazy-manifest, native-call and shadow dumps, interrupt-check
 * suppression, the native-block list, the dispatch probe and the autocompile status. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug_commands.h"
#include "debug_internal.h"
#include "interrupts.h"
#include "psx_autocompile.h"
#include "psx_overlay.h"
#include "psx_overlay_capture.h"

void h_overlay_loader_status(int id, const char* req) {
    (void)req;
    uint32_t active = 0, regions[8] = {0}, last_crc = 0, file_found = 0;
    int registered = 0, checked = 0, nregions = 0;
    char cache_dir[512] = "", game_id[64] = "";
    overlay_loader_get_status(&active, &registered, &checked, cache_dir, sizeof cache_dir, game_id,
                              sizeof game_id, regions, 8, &nregions, &last_crc, &file_found);
    char dir_esc[767], id_esc[160], msg_esc[511];
    json_escape_string(dir_esc, sizeof dir_esc, cache_dir);
    json_escape_string(id_esc, sizeof id_esc, game_id);
    const char* msg = overlay_loader_last_msg();
    json_escape_string(msg_esc, sizeof msg_esc, msg ? msg : "");
    DbgBuf b;
    if (!dbg_buf_init(&b, 4096)) {
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0,
                "{\"id\":%d,\"ok\":true,\"active\":%d,\"registered\":%d,\"regions_checked\":%d,"
                "\"last_crc\":\"0x%08X\","
                "\"file_found\":%d,\"cache_dir\":\"%s\",\"game_id\":\"%s\",\"last_msg\":\"%s\"",
                id, (int)active, registered, checked, last_crc, (int)file_found, dir_esc, id_esc,
                msg_esc);
    if (checked > 0) {
        dbg_buf_add(&b, 0, ",\"checked\":[");
        for (int i = 0; i < nregions; ++i)
            dbg_buf_add(&b, 0, "%s\"0x%08X\"", i ? "," : "", regions[i]);
        dbg_buf_add(&b, 0, "]");
    }
    int loads = 0, invalidations = 0, zero = 0, smc_pc = 0, smc_addr = 0, smc_size = 0, reloads = 0,
        revals = 0;
    uint64_t native = 0, interp = 0, stale = 0;
    overlay_loader_get_counters(&loads, &invalidations, &zero, &native, &interp, &stale, &smc_pc,
                                &smc_addr, &smc_size, &reloads, &revals);
    dbg_buf_add(
        &b, 0,
        ",\"regions\":%d,\"loads\":%u,\"invalidations\":%u,\"revalidations\":%u,\"unregistered_"
        "funcs\":%u,"
        "\"dispatch_native\":%llu,\"dispatch_interp_fallback\":%llu,\"stale_blocked\":%llu,"
        "\"last_write_pc\":\"0x%08X\",\"last_write_addr\":\"0x%08X\",\"last_write_size\":%u",
        loads, (unsigned)reloads, (unsigned)invalidations, (unsigned)revals, (unsigned)zero,
        (unsigned long long)native, (unsigned long long)interp, (unsigned long long)stale,
        (uint32_t)smc_pc, (uint32_t)smc_addr, (unsigned)smc_size);
    int valid = 0, selfmod = 0, cands = 0, shards = 0, rehash = 0, rehash_miss = 0;
    uint32_t crc = 0, crc_again = 0;
    overlay_loader_get_reload_debug(&valid, &selfmod, &cands, &shards, &crc, &rehash, &rehash_miss,
                                    &crc_again);
    dbg_buf_add(&b, 0,
                ",\"r0_valid\":%d,\"r0_writes_since_invalid\":%u,\"r0_fn_lo\":\"0x%08X\",\"r0_fn_"
                "hi\":\"0x%08X\","
                "\"r0_crc_live\":\"0x%08X\",\"reval_attempts\":%u,\"reval_crc_miss\":%u,\"last_"
                "reval_crc\":\"0x%08X\","
                "\"gen_fastpath\":%llu,\"range_links\":%d,\"range_index_overflow\":%d,\"lazy_"
                "manifests\":%d,"
                "\"lazy_manifest_overflow\":%d,\"candidate_overflow\":%llu,\"pair_aliases\":%llu,"
                "\"segment_alias_interp\":%llu,\"segment_native\":%llu",
                valid, (unsigned)selfmod, (uint32_t)cands, (uint32_t)shards, crc, (unsigned)rehash,
                (unsigned)rehash_miss, crc_again, (unsigned long long)overlay_loader_gen_fastpath(),
                overlay_loader_range_link_count(), overlay_loader_range_index_overflow(),
                overlay_loader_lazy_manifest_count(), overlay_loader_lazy_manifest_overflow(),
                (unsigned long long)overlay_loader_candidate_overflow(),
                (unsigned long long)overlay_loader_pair_aliases(),
                (unsigned long long)overlay_loader_segment_alias_interp(),
                (unsigned long long)overlay_loader_segment_native());
    uint64_t defer = 0, need = 0, none = 0, sr = 0, cooldown = 0, nested = 0;
    psx_interrupt_delivery_diag(&defer, &need, &none, &sr, &cooldown, &nested);
    dbg_buf_add(&b, 0,
                ",\"irq_need_defer\":%llu,\"irq_need_delivery\":%llu,\"irq_skip_none\":%llu,\"irq_"
                "skip_sr\":%llu,"
                "\"irq_skip_cooldown\":%llu,\"irq_skip_nested\":%llu,\"image_warm_loaded\":%ld,"
                "\"image_warm_pending\":%ld}",
                (unsigned long long)defer, (unsigned long long)need, (unsigned long long)none,
                (unsigned long long)sr, (unsigned long long)cooldown, (unsigned long long)nested,
                (long)g_overlay_image_warm_loaded, (long)g_overlay_image_warm_pending);
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

/* A loader dump of up to `cap` characters sent as the value of `key`. */
static void send_dump(int id, const char* key, size_t cap, int (*dump)(char*, size_t)) {
    char* text = (char*)malloc(cap);
    if (!text) {
        dbg_refuse(id, "oom");
        return;
    }
    if (dump(text, cap) <= 0) snprintf(text, cap, "null");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}", id, key, text);
    free(text);
}

void h_overlay_candidates(int id, const char* req) {
    uint32_t pc = 0;
    const int have_pc = dbg_get_hex(req, "pc", &pc);
    const int lazy = json_get_int(req, "lazy", 0);
    const size_t cap = 65536;
    char* text = (char*)malloc(cap);
    if (!text) {
        dbg_refuse(id, "oom");
        return;
    }
    int n;
    if (!have_pc)
        n = overlay_loader_dump_candidates(text, cap);
    else if (lazy)
        n = overlay_loader_dump_lazy_at(pc, text, cap);
    else
        n = overlay_loader_dump_candidates_at(pc, text, cap);
    if (n <= 0) snprintf(text, cap, "null");
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"candidates\":%s}", id, text);
    free(text);
}

void h_overlay_native_ring(int id, const char* req) {
    (void)req;
    send_dump(id, "ring", 2097152, overlay_loader_dump_native_ring);
}

void h_overlay_shadow_dump(int id, const char* req) {
    (void)req;
    send_dump(id, "shadow", 262144, overlay_loader_dump_shadow);
}

void h_overlay_shadow_detail(int id, const char* req) {
    (void)req;
    send_dump(id, "detail", 8192, overlay_loader_dump_shadow_detail);
}

void h_overlay_irq_suppress_on(int id, const char* req) {
    (void)req;
    overlay_loader_set_irq_suppress(1, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1}", id);
}

void h_overlay_irq_suppress_off(int id, const char* req) {
    (void)req;
    uint64_t suppressed = 0;
    overlay_loader_get_irq_suppress(NULL, NULL, &suppressed);
    overlay_loader_set_irq_suppress(0, 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":0,\"was_suppressed\":%llu}", id,
                          (unsigned long long)suppressed);
}

void h_overlay_irq_ratelimit(int id, const char* req) {
    int n = json_get_int(req, "n", 1);
    if (n <= 0) n = 1;
    overlay_loader_set_irq_suppress(1, n);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"irq_suppress\":1,\"ratelimit\":%d}", id, n);
}

void h_overlay_native_block(int id, const char* req) {
    if (json_get_int(req, "clear", 0)) overlay_loader_native_block_clear();
    uint32_t addr = 0;
    if (dbg_get_hex(req, "addr", &addr) && overlay_loader_native_block_add(addr) < 0) {
        dbg_refuse(id, "native-block list full (64 entries)");
        return;
    }
    uint32_t list[64];
    const int count = overlay_loader_native_block_list(list, 64);
    char text[64 * 13 + 1] = "";
    size_t len = 0;
    for (int i = 0; i < count && i < 64; ++i)
        len +=
            (size_t)snprintf(text + len, sizeof text - len, "%s\"0x%08X\"", i ? "," : "", list[i]);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"hits\":%llu,\"blocked\":[%s]}", id,
                          count, (unsigned long long)overlay_loader_native_block_hits(), text);
}

void h_overlay_cps_probe(int id, const char* req) {
    uint32_t addr = 0;
    if (dbg_get_hex(req, "addr", &addr)) overlay_loader_cps_probe_set(addr);
    uint32_t pc = 0, found = 0;
    uint64_t count = 0;
    int cand = 0, nranges = 0, matched = 0, outcome = 0, in_range = 0;
    overlay_loader_cps_probe_get(&pc, &count, &found, &cand, &nranges, &matched, &outcome,
                                 &in_range);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"probe_pc\":\"0x%08X\",\"count\":%llu,\"chosen_addr\":\"0x%08X\","
        "\"ci\":%d,\"chosen_nranges\":%d,\"cands_in_range\":%d,\"crc_matched\":%d,\"outcome\":%d}",
        id, pc, (unsigned long long)count, found, cand, nranges, in_range, matched, outcome);
}

void h_autocompile_status(int id, const char* req) {
    (void)req;
    int enabled = 0, capture_active = 0, write_state = 0, job_pending = 0, provider_pending = 0;
    unsigned triggers = 0, backoff = 0, futile = 0, job_retries = 0, provider_attempts = 0;
    uint64_t pressure = 0;
    overlay_autocapture_get_status(&enabled, &triggers, &pressure);
    overlay_autocapture_get_futility(&backoff, &futile);
    overlay_autocapture_get_gates(&capture_active, &write_state, &job_pending, &job_retries,
                                  &provider_pending, &provider_attempts);
    const uint64_t since = overlay_autocapture_ms_since_sample();
    char compile[4096];
    if (autocompile_status_json(compile, sizeof compile) <= 0)
        snprintf(compile, sizeof compile, "null");
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"autocapture_enabled\":%d,\"triggers\":%u,\"futile_skips\":%u,"
        "\"backoff_mult\":%u,"
        "\"last_pressure\":%llu,\"last_insns_pressure\":%llu,\"autocapture\":{\"wedged\":%d,"
        "\"gate\":\"%s\","
        "\"ms_since_sample\":%llu,\"capture_active\":%d,\"write_state\":%d,\"write_job_pending\":%"
        "d,"
        "\"write_job_attempts\":%u,\"provider_pending\":%d,\"provider_attempts\":%u},\"compile\":%"
        "s}",
        id, enabled, triggers, futile, backoff, (unsigned long long)pressure,
        (unsigned long long)overlay_autocapture_last_insns_delta(), enabled && since > 30000u,
        overlay_autocapture_gate_name(), (unsigned long long)since, capture_active, write_state,
        job_pending, job_retries, provider_pending, provider_attempts, compile);
}
