/* Widescreen and geometry-correction controls: each command calls the GPU, GTE and PGXP setters and
 * getters (or the host's presentation settings through its registered table) and answers with the
 * resulting state. The commands keep no state of their own. */
#define _GNU_SOURCE
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug_commands.h"
#include "debug_hooks.h"
#include "debug_internal.h"
#include "gpu_state.h"
#include "gpu_widescreen.h"
#include "gte_hooks.h"
#include "pgxp_precise.h"

/* A number field absent from the request. */
#define DBG_ABSENT (-123456789)

/* Absent num or den reaches the hook as -1, and the hook alone decides whether the ratio is
   acceptable. The reply repeats the requested numbers and does not read them back. */
void h_display_aspect(int id, const char* req) {
    const int num = json_get_int(req, "num", -1), den = json_get_int(req, "den", -1);
    const int adaptive = json_get_int(req, "adaptive", 0);
    if (!debug_hook_display_aspect(num, den, adaptive)) {
        dbg_refuse(id, "invalid display aspect (4:3 through 32:9)");
        return;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d,\"adaptive\":%d}", id, num,
                          den, adaptive);
}

/* Sends only members, with no braces and no comma at either end. The caller must already have
   opened an object and must supply the separator and the closing brace. */
static void send_pgxp_settings(void) {
    debug_server_send_fmt(
        "\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"position_fallback\":%d,"
        "\"preserve_projection\":%d,\"culling\":%d",
        pgxp_enabled(), pgxp_cpu_mode(), (double)pgxp_tolerance(), pgxp_position_fallback(),
        pgxp_preserve_projection(), pgxp_culling());
}

/* The reply goes out in three pieces: the header up to the opened pgxp object, the shared
   settings, then the counters with the two closing braces. Their order must hold for the JSON to
   be valid. The name lookups appears twice: the outer one comes from the GTE correction
   statistics, the one inside pgxp from the PGXP statistics. */
void h_geom_correction(int id, const char* req) {
    (void)req;
    uint32_t lookups = 0, hits = 0, unrec = 0, ambig = 0;
    gte_geometry_correction_stats(&lookups, &hits, &unrec, &ambig);
    uint64_t t[5] = {0, 0, 0, 0, 0};
    gpu_texture_correction_stats(&t[0], &t[1], &t[2], &t[3], &t[4]);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"texture_correction\":%d,\"geometry_"
        "vertex_hits\":%u,"
        "\"perspective_triangles\":%u,\"texcorr\":{\"attempts\":%llu,\"armed\":%llu,\"no_"
        "correction\":%llu,"
        "\"no_source\":%llu,\"no_depth\":%llu},\"lookups\":%u,\"miss_unrecorded\":%u,\"miss_"
        "ambiguous\":%u,"
        "\"pgxp\":{",
        id, gte_geometry_correction_enabled(), gpu_texture_correction_enabled(), hits,
        (unsigned)gpu_texture_correction_hits(), (unsigned long long)t[0], (unsigned long long)t[1],
        (unsigned long long)t[2], (unsigned long long)t[3], (unsigned long long)t[4], lookups,
        unrec, ambig);
    send_pgxp_settings();
    PgxpStats s;
    memset(&s, 0, sizeof s);
    pgxp_get_stats(&s);
    debug_server_send_fmt(
        ",\"lookups\":%llu,\"dataflow_hit\":%llu,\"fallback_hit\":%llu,\"native\":%llu,\"value_"
        "mismatch\":%llu,"
        "\"trunc_reject\":%llu,\"tolerance_reject\":%llu,\"w_valid\":%llu,\"produced\":%llu,\"swc2_"
        "stores\":%llu,"
        "\"ppp_produced\":%llu,\"ppp_window_fallback\":%llu,\"tri_precise\":%llu,\"tri_mixed\":%"
        "llu,"
        "\"tri_native\":%llu,\"rect_bypass\":%llu,\"rect_partial\":%llu,\"nclip_precise\":%llu,"
        "\"nclip_disagree\":%llu,\"nclip_corrected\":%llu}}",
        (unsigned long long)s.lookups, (unsigned long long)s.dataflow_hit,
        (unsigned long long)s.fallback_hit, (unsigned long long)s.native,
        (unsigned long long)s.value_mismatch, (unsigned long long)s.trunc_reject,
        (unsigned long long)s.tolerance_reject, (unsigned long long)s.w_valid,
        (unsigned long long)s.produced, (unsigned long long)s.swc2_stores,
        (unsigned long long)s.ppp_produced, (unsigned long long)s.ppp_window_fallback,
        (unsigned long long)s.tri_precise, (unsigned long long)s.tri_mixed,
        (unsigned long long)s.tri_native, (unsigned long long)s.rect_bypass,
        (unsigned long long)s.rect_partial, (unsigned long long)s.nclip_precise,
        (unsigned long long)s.nclip_disagree, (unsigned long long)s.nclip_corrected);
}

/* The tolerance: a decimal number after the key, quoted or not; anything else leaves it. */
static void pgxp_tolerance_from(const char* req) {
    const char* p = strstr(req, "\"tolerance\"");
    if (!p) return;
    /* Steps over the key, which is 11 characters with its two quotes. For "tolerance":"0.5" the
       loop then skips the colon and the quote, and strtof stops at the closing quote. */
    p += 11;
    while (*p == ' ' || *p == '"' || *p == ':') ++p;
    /* Without this test a value such as null would make strtof return 0 and overwrite the
       tolerance. A leading minus passes, so negative numbers do reach the setter. */
    if ((*p >= '0' && *p <= '9') || *p == '-' || *p == '.') pgxp_set_tolerance(strtof(p, NULL));
}

/* Every field is optional, and a negative number counts as absent, so a request with no fields
   just reports the current settings. All changes are applied before the reply reads the settings
   back. */
void h_pgxp(int id, const char* req) {
    const int geometry = json_get_int(req, "geometry", -1),
              texture = json_get_int(req, "texture", -1);
    if (geometry >= 0) {
        gte_geometry_correction_set(geometry != 0);
        /* When geometry is given alone, the texture setter is still called, with the texture state
           as it stands. When both are given, each takes its own value. */
        gpu_texture_correction_set(texture >= 0 ? texture != 0 : gpu_texture_correction_enabled());
    } else if (texture >= 0) {
        gpu_texture_correction_set(texture != 0);
    }
    const int cpu_mode = json_get_int(req, "cpu_mode", -1),
              fallback = json_get_int(req, "position_fallback", -1);
    const int preserve = json_get_int(req, "preserve_projection", -1),
              culling = json_get_int(req, "culling", -1);
    if (cpu_mode >= 0) pgxp_set_cpu_mode(cpu_mode != 0);
    if (fallback >= 0) pgxp_set_position_fallback(fallback != 0);
    if (preserve >= 0) pgxp_set_preserve_projection(preserve != 0);
    if (culling >= 0) pgxp_set_culling(culling != 0);
    pgxp_tolerance_from(req);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,", id);
    send_pgxp_settings();
    debug_server_send_fmt(",\"suppress\":%u,\"active\":%d}", (unsigned)pgxp_test_suppress_depth(),
                          pgxp_test_active());
}

/* Reads the counters of one configured site and changes nothing. An address that is missing and an
   address with no site get different refusals. */
void h_ws_aspect_cone_site(int id, const char* req) {
    uint32_t addr = 0;
    if (!dbg_get_hex(req, "address", &addr)) {
        dbg_refuse(id, "missing address");
        return;
    }
    GpuWsAspectConeSiteDebug d;
    memset(&d, 0, sizeof d);
    if (!gpu_ws_get_aspect_cone_site_debug(addr, &d)) {
        dbg_refuse(id, "aspect-cone site not configured");
        return;
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"address\":\"0x%08X\",\"calls\":%llu,\"identity_43\":%llu,"
        "\"vanilla_keep\":%llu,\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,"
        "\"outside_reject\":%llu,\"queue_reject\":%llu}",
        id, d.address, (unsigned long long)d.calls, (unsigned long long)d.identity_43,
        (unsigned long long)d.vanilla_keep, (unsigned long long)d.visible_keep,
        (unsigned long long)d.guard_keep, (unsigned long long)d.hysteresis_keep,
        (unsigned long long)d.outside_reject, (unsigned long long)d.queue_reject);
}

void h_ws_margin(int id, const char* req) {
    /* The default is -2 because -1 is a real request that clears the override. Anything below -1
       is refused along with a missing value. */
    const int value = json_get_int(req, "value", -2);
    if (value < -1) {
        dbg_refuse(id, "missing value (>=0 to force, -1 to clear)");
        return;
    }
    gpu_ws_set_margin_override(value);
    GpuWsDebug w;
    memset(&w, 0, sizeof w);
    /* Read after the override is set, so both margins and the active flag come from the widescreen
       state, while override in the reply is the requested number. */
    gpu_ws_get_debug(&w);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"override\":%d,\"x_margin\":%d,\"activation_margin\":%d,"
        "\"active\":%d}",
        id, value, w.x_margin, w.activation_margin, w.active);
}

void h_ws_hud_mode(int id, const char* req) {
    const int v = json_get_int(req, "tag_rects", -1);
    if (v < 0) {
        dbg_refuse(id, "missing tag_rects (0|1)");
        return;
    }
    gpu_ws_set_nw_hud_tag_rects(v != 0);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"tag_rects\":%d}", id, v != 0);
}

/* Hands the ratio straight to the GTE, unlike h_display_aspect, which goes through the host hook
   and can be refused there. The only check here is that both numbers are positive. */
void h_ws_aspect(int id, const char* req) {
    const int num = json_get_int(req, "num", 0), den = json_get_int(req, "den", 0);
    if (num <= 0 || den <= 0) {
        dbg_refuse(id, "need num>0 den>0 (4 3 = squash off)");
        return;
    }
    gte_set_display_aspect(num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"num\":%d,\"den\":%d}", id, num, den);
}

/* Both fields are optional, and with neither the command only reports. The host setting is tried
   first, so if it is refused the projection correction in the same request is not applied either. */
void h_ws_nw(int id, const char* req) {
    const int on = json_get_int(req, "on", -1),
              correction = json_get_int(req, "projection_correction", -1);
    if (on >= 0 && !debug_hook_set_native_wide(on != 0)) {
        dbg_refuse(id, "native-wide: this program has no presentation settings");
        return;
    }
    if (correction >= 0) psx_mod_set_native_wide_projection_correction(correction != 0);
    GpuWsDebug w;
    memset(&w, 0, sizeof w);
    gpu_ws_get_debug(&w);
    uint64_t vertices = 0;
    /* One call yields two results: the return value is the correction state, and the vertex count
       comes back through the pointer. */
    const int corr = gpu_ws_native_wide_projection_correction(&vertices);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"native_wide\":%d,\"mode\":%d,\"nw_extra\":%d,"
        "\"projection_correction\":%d,\"projection_vertices\":%llu,\"nclip_rescues\":%llu}",
        id, debug_hook_get_native_wide(), w.mode, w.nw_extra, corr, (unsigned long long)vertices,
        (unsigned long long)gpu_ws_native_wide_nclip_rescues());
}

void h_scanline(int id, const char* req) {
    float strength = 0.0f;
    int on_now = 0;
    /* This first read does two jobs: it finds out whether the host has presentation settings at
       all, and it supplies the values kept for fields the request omits. */
    if (!debug_hook_get_scanlines(&on_now, &strength)) {
        dbg_refuse(id, "scanlines: this program has no presentation settings");
        return;
    }
    const int on = json_get_int(req, "on", -1), pct = json_get_int(req, "pct", -1);
    const int sw = on >= 0 ? on != 0 : on_now;
    /* A percentage outside 0 to 100 is ignored and the current strength stays. For example, 40
       becomes 0.4, while 150 changes nothing. */
    const float st = (pct >= 0 && pct <= 100) ? (float)pct / 100.0f : strength;
    debug_hook_set_scanlines(sw, st);
    /* Reads the settings again so that the reply shows what the host now holds. */
    debug_hook_get_scanlines(&on_now, &strength);
    /* Half is added because the cast truncates: a strength that comes out as 28.9999 percent is
       reported as 29 and not 28. */
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"scanlines\":%d,\"strength_pct\":%d}", id,
                          on_now, (int)(strength * 100.0f + 0.5f));
}

/* {"id":..,"ok":true, the provider's members, }. */
static void provider_reply(int id, size_t cap, int (*provider)(char* buf, int size)) {
    char* buf = malloc(cap);
    if (!buf) {
        dbg_refuse(id, "alloc failed");
        return;
    }
    buf[0] = '\0';
    int n = snprintf(buf, cap, "{\"id\":%d,\"ok\":true,", id);
    /* The four bytes held back leave space for the closing brace and the terminator. With id 7 the
       header takes 18 bytes, so a 65536-byte buffer offers the provider 65514. */
    const int room = (int)(cap - (size_t)n) - 4;
    const int wrote = provider(buf + n, room);
    /* A result of zero, a negative one, or one that reaches the room is dropped whole, since
       cut-off text would not be valid JSON. The terminator is then written at the end of the
       header. */
    size_t len = (size_t)n + (size_t)(wrote > 0 && wrote < room ? wrote : 0);
    buf[len] = '\0';
    /* Removes the header's own trailing comma when the provider added nothing, giving
       {"id":7,"ok":true}. A comma left at the end of the provider's text is removed the same way. */
    if (buf[len - 1] == ',') buf[--len] = '\0';
    snprintf(buf + len, cap - len, "}");
    debug_server_send_line(buf);
    free(buf);
}

void h_ws_backdrop_ring(int id, const char* req) {
    (void)req;
    provider_reply(id, 65536, psx_ws_backdrop_ring_json);
}

void h_ws_ui_groups(int id, const char* req) {
    (void)req;
    provider_reply(id, 524288, psx_ws_ui_groups_json);
}

void h_ws_backdrop_margin(int id, const char* req) {
    /* Negative margins carry meaning here, so -1 cannot stand for a missing field and DBG_ABSENT
       is used. Without the field the command only reports. */
    const int m = json_get_int(req, "m", DBG_ABSENT);
    if (m != DBG_ABSENT) gpu_ws_set_backdrop_margin(m);
    const int v = gpu_ws_backdrop_margin();
    /* The test for -2 must come before the general negative test, or adaptive would be reported as
       whole-row. */
    const char* mode = v == -2 ? "adaptive" : v < 0 ? "whole-row" : v == 0 ? "off" : "widen-cols";
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"margin\":%d,\"mode\":\"%s\"}", id, v, mode);
}

void h_ws_far_threshold(int id, const char* req) {
    /* Uses DBG_ABSENT so that any ordinary number, negative ones included, can be passed to the
       threshold setter. Without t the command only reports the threshold and the depth statistics. */
    const int t = json_get_int(req, "t", DBG_ABSENT);
    if (t != DBG_ABSENT) gte_ws_set_far_threshold(t);
    uint32_t mn = 0, mx = 0, n = 0, far = 0;
    gte_ws_get_sz_stats(&mn, &mx, &n, &far);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"threshold\":%d,\"sz_min\":%d,\"sz_max\":%d,\"sz_n\":%u,\"sz_"
        "far\":%u}",
        id, gte_ws_get_far_threshold(), (int)mn, (int)mx, n, far);
}

/* There is no query form: a request without fields switches the expansion on at 16:9. The reply
   repeats the request, with on reduced to 0 or 1. */
void h_ws_dome(int id, const char* req) {
    const int on = json_get_int(req, "on", 1), num = json_get_int(req, "num", 16),
              den = json_get_int(req, "den", 9);
    gte_ws_set_dome_expand(on, num, den);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"num\":%d,\"den\":%d}", id, on != 0,
                          num, den);
}

void h_ws_dome_probe(int id, const char* req) {
    const int on = json_get_int(req, "on", -1), thr = json_get_int(req, "thr", -1);
    /* Without on the probe is left as it is and only its results are listed. A thr sent without on
       has no effect. */
    if (on >= 0) gte_dome_probe(on, thr);
    int32_t ra[48], n[48], sz[48];
    int k = gte_dome_probe_dump(ra, n, sz, 48);
    /* The clamp keeps the sort and the listing inside the three 48-entry arrays, whatever count
       the dump returns. */
    if (k < 0) k = 0;
    if (k > 48) k = 48;
    /* Most hits first; equal counts keep the probe's order. */
    for (int i = 1; i < k; ++i) {
        const int32_t a = ra[i], c = n[i], s = sz[i];
        int j = i - 1;
        /* Insertion sort that moves the three arrays in step, so each address keeps its count and
           depth. Counts compare as unsigned, as they are printed, and the strict comparison keeps
           ties in order: 5, 9, 5 becomes 9, 5, 5 with the first 5 still ahead of the last. */
        while (j >= 0 && (uint32_t)n[j] < (uint32_t)c) {
            ra[j + 1] = ra[j];
            n[j + 1] = n[j];
            sz[j + 1] = sz[j];
            --j;
        }
        ra[j + 1] = a;
        n[j + 1] = c;
        sz[j + 1] = s;
    }
    char buf[4096];
    int len = snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"n\":%d,\"funcs\":[", id, k);
    /* One entry takes at most 56 characters, so an entry begun below offset 4016 fits in the
       4096-byte buffer together with the closing brackets. */
    for (int i = 0; i < k && len < 4016; ++i)
        len += snprintf(buf + len, sizeof buf - (size_t)len,
                        "%s{\"ra\":\"0x%08X\",\"n\":%u,\"max_sz\":%d}", i ? "," : "",
                        (uint32_t)ra[i], (uint32_t)n[i], sz[i]);
    snprintf(buf + len, sizeof buf - (size_t)len, "]}");
    debug_server_send_line(buf);
}

/* The census CSV goes into the debug output folder only, written whole (never a link, never a
 * path of the client's choosing). */
void h_ws_census(int id, const char* req) {
    char action[16] = "";
    json_get_str(req, "action", action, sizeof action);
    if (strcmp(action, "on") == 0 || strcmp(action, "off") == 0) {
        /* Only "on" and "off" get here, so the second letter is enough to tell them apart. */
        const int on = action[1] == 'n';
        gpu_ws_census_set(on);
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"seq\":%llu}", id, on,
                              (unsigned long long)gpu_ws_census_seq());
        return;
    }
    /* Any action other than on or off falls through to a dump, which needs both ends of the range,
       neither of them negative. */
    const int start = json_get_int(req, "start", -1), end = json_get_int(req, "end", -1);
    if (start < 0 || end < 0) {
        dbg_refuse(id, "missing start/end (or action on|off)");
        return;
    }
    char name[256] = "psx_census.csv";
    json_get_str(req, "out", name, sizeof name);
    /* The name is checked before the table is built, so a rejected name costs no dump. A non-null
       result is the reason sent to the client. */
    const char* bad = dbg_out_check_name(name);
    if (bad) {
        dbg_refuse(id, bad);
        return;
    }
    char* text = NULL;
    size_t len = 0;
    /* The table is built in memory first, so a failure while producing it leaves the output folder
       untouched. */
    FILE* f = open_memstream(&text, &len);
    if (!f) {
        dbg_refuse(id, "alloc failed");
        return;
    }
    const int rows = gpu_ws_census_write(f, (uint32_t)start, (uint32_t)end);
    /* The stream must be closed before text and len are used, because open_memstream brings them
       up to date only on a flush or close. The close result is kept, since a failed close may mean
       the text is incomplete. */
    const int closed = fclose(f) == 0;
    /* The file is written only if the rows were produced and the stream closed without error.
       Otherwise dbg_out_write is not called at all. */
    const char* err = rows < 0 || !closed ? "census dump: cannot write the table"
                                          : dbg_out_write(name, text, len);
    /* The memory stream's buffer belongs to the caller after fclose, so it is freed here on
       success and failure alike. */
    free(text);
    if (err) {
        dbg_refuse(id, err);
        return;
    }
    char esc[600];
    /* The name came from the client, so it is escaped before it goes inside a JSON string. */
    json_escape_string(esc, sizeof esc, name);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"rows\":%d,\"path\":\"%s\",\"seq\":%llu}", id,
                          rows, esc, (unsigned long long)gpu_ws_census_seq());
}

void h_qrv4_freshfix(int id, const char* req) {
    const int on = json_get_int(req, "on", -1), validate = json_get_int(req, "validate", 0);
    if (on >= 0) gpu_ws_qrv4_set_freshfix(on);
    /* A validate_bad of -1 means that no validation was run, whereas 0 means that it ran and found
       no mismatch. Validation runs only when validate is above zero, and after any change to the
       setting, so it sees the new state. */
    int total = 0, bad = -1;
    if (validate > 0) {
        int mismatches = 0;
        total = gpu_ws_qrv4_validate(&mismatches);
        bad = mismatches;
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"freshfix\":%d,\"last_refill_cols\":%ld,\"validate_total\":%d,"
        "\"validate_bad\":%d}",
        id, gpu_ws_qrv4_freshfix_get(), (long)gpu_ws_qrv4_refill_cols(), total, bad);
}
