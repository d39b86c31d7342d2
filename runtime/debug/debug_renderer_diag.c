/* Renderer diagnostics: the OpenGL renderer's coherence and present rings, the host's present
 * ring, frame timing aggregates, frame interpolation state, three OpenGL switches and two
 * read-backs of the GPU surface. Everything comes from the table the program registered
 * (debug_renderer_ops.h); the commands keep no state of their own. */
#include <inttypes.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug_commands.h"
#include "debug_internal.h"
#include "debug_renderer_ops.h"

static const DebugRendererOps* s_ops;

void debug_hooks_register_renderer(const DebugRendererOps* ops) { s_ops = ops; }

const DebugRendererOps* debug_hooks_renderer(void) { return s_ops; }

/* The table, or NULL after refusing: a program without renderers has nothing to report. */
static const DebugRendererOps* ops_or_refuse(int id) {
    if (!s_ops) dbg_refuse(id, "this program has no renderer diagnostics");
    return s_ops;
}

/* Event lists take events while their text is shorter than a limit set by n; the buffer has room
 * past it for the longest event of any ring, so the last one taken is never cut. */
enum { k_event_slack = 256 };

static int clamp_count(int n, int hi) { return n < 1 ? 1 : n > hi ? hi : n; }

static uint64_t first_seq(uint64_t total, int n) {
    return (uint64_t)n < total ? total - (uint64_t)n : 0;
}

static const char* coh_kind_name(uint8_t k) {
    static const char* const names[] = {"?",    "flush",  "fill",    "copy_src", "copy", "draw",
                                        "pack", "ensure", "present", "upload",   "peek", "diff"};
    return k < sizeof names / sizeof names[0] ? names[k] : "?";
}

static const char* gl_present_kind_name(uint8_t k) {
    static const char* const names[] = {"vram", "wide", "cpu", "blank", "interp"};
    return k < sizeof names / sizeof names[0] ? names[k] : "?";
}

static const char* present_path_name(uint8_t k) {
    static const char* const names[] = {"blank", "native43", "wide", "canonical"};
    return k < sizeof names / sizeof names[0] ? names[k] : "?";
}

void h_gl_coh_ring(int id, const char* req) {
    const DebugRendererOps* o = ops_or_refuse(id);
    if (!o) return;
    const int n = clamp_count(json_get_int(req, "n", 200), 8192);
    const int frame_min = json_get_int(req, "frame_min", -1);
    DbgBuf b;
    const size_t limit = ((size_t)n + 1) * 64 - 128;
    if (!dbg_buf_init(&b, limit + 128 + k_event_slack)) {
        dbg_refuse(id, "alloc failed");
        return;
    }
    const uint64_t total = o->coh_total();
    int first = 1;
    for (uint64_t seq = first_seq(total, n); seq < total; ++seq) {
        DebugCohEvent e;
        if (!o->coh_get(seq, &e)) continue;
        if (frame_min >= 0 && e.frame < (uint32_t)frame_min) continue;
        if (b.len >= limit ||
            !dbg_buf_add(&b, 0, "%s[%" PRIu64 ",%u,\"%s\",%d,%d,%d,%d]", first ? "" : ",", seq,
                         e.frame, coh_kind_name(e.kind), e.x0, e.y0, e.x1, e.y1))
            break;
        first = 0;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"events\":[%s]}", id,
                          total, b.p);
    dbg_buf_free(&b);
}

void h_gl_present_ring(int id, const char* req) {
    const DebugRendererOps* o = ops_or_refuse(id);
    if (!o) return;
    const int n = clamp_count(json_get_int(req, "n", 300), 4096);
    const size_t limit = (size_t)n * 112 - 64;
    DbgBuf b;
    if (!dbg_buf_init(&b, (size_t)n * 112 + 96 + k_event_slack)) {
        dbg_refuse(id, "alloc failed");
        return;
    }
    const uint64_t total = o->gl_present_total();
    int first = 1;
    for (uint64_t seq = first_seq(total, n); seq < total; ++seq) {
        DebugGlPresent e;
        if (!o->gl_present_get(seq, &e)) continue;
        const int16_t* g = e.geom;
        if (b.len >= limit ||
            !dbg_buf_add(&b, 0,
                         "%s[%" PRIu64
                         ",%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u]]",
                         first ? "" : ",", seq, e.frame, gl_present_kind_name(e.kind), e.time_ms,
                         g[0], g[1], g[2], g[3], g[4], g[5], g[6], g[7], e.win_rgb[0], e.win_rgb[1],
                         e.win_rgb[2], (unsigned)(uint16_t)e.gl_error, e.surf[0], e.surf[1],
                         e.surf[2], e.surf[3]))
            break;
        first = 0;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64
                          ",\"now_ms\":%u,\"events\":[%s]}",
                          id, total, o->ticks_ms(), b.p);
    dbg_buf_free(&b);
}

void h_present_ring(int id, const char* req) {
    const DebugRendererOps* o = ops_or_refuse(id);
    if (!o) return;
    const int n = clamp_count(json_get_int(req, "n", 300), 4096);
    const size_t limit = (size_t)n * 112 - 32;
    DbgBuf b;
    if (!dbg_buf_init(&b, (size_t)n * 112 + 96 + k_event_slack)) {
        dbg_refuse(id, "alloc failed");
        return;
    }
    const uint64_t total = o->present_total();
    int first = 1;
    for (uint64_t seq = first_seq(total, n); seq < total; ++seq) {
        DebugPresentRecord e;
        if (!o->present_get(seq, &e)) continue;
        if (b.len >= limit ||
            !dbg_buf_add(&b, 0, "%s[%" PRIu64 ",%u,\"%s\",%u,%u,%u,%u,%u,%u,%ld,%u,%u,%u]",
                         first ? "" : ",", seq, e.frame, present_path_name(e.kind), e.buffer_width,
                         e.width, e.rows, e.game_mode, e.native43, e.zero, (long)e.frames_since_tag,
                         e.nw_extra, e.gte_vertices, e.overhead_prims))
            break;
        first = 0;
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%" PRIu64 ",\"events\":[%s]}", id,
                          total, b.p);
    dbg_buf_free(&b);
}

/* Aggregate fields, in the order DBG_PERF_FIELDS counts them. */
enum {
    PF_FRAMES,
    PF_TOTAL_AVG,
    PF_TOTAL_MAX,
    PF_EMU_CPU_AVG,
    PF_PRESENT_WALL_AVG,
    PF_SCENE_GPU_AVG,
    PF_SCENE_GPU_MAX,
    PF_PRESENT_GPU_AVG,
    PF_PRESENT_GPU_MAX,
    PF_PRIMS_AVG,
    PF_MIRROR_GPU_AVG,
    PF_MIRROR_GPU_MAX,
    PF_MIRROR_PASSES_AVG,
    PF_CPU_FLUSH_AVG,
    PF_CPU_WIDE_AVG,
    PF_BATCHES_AVG,
    PF_WIDE_SETS_AVG,
    PF_FBO_CREATES_AVG,
};

static double per_prim_us(const double* a) {
    return a[PF_PRIMS_AVG] > 0 ? 1000.0 * a[PF_SCENE_GPU_AVG] / a[PF_PRIMS_AVG] : 0.0;
}

void h_frame_perf(int id, const char* req) {
    (void)req;
    const DebugRendererOps* o = ops_or_refuse(id);
    if (!o) return;
    double all[DBG_PERF_FIELDS], wide[DBG_PERF_FIELDS], a43[DBG_PERF_FIELDS];
    const int samples = o->perf_aggregate(-1, all);
    o->perf_aggregate(1, wide);
    o->perf_aggregate(0, a43);
    if (samples <= 0) {
        dbg_refuse(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
        return;
    }
    /* The reply is one line: built whole, then sent. */
    DbgBuf b;
    if (!dbg_buf_init(&b, 16384)) {
        dbg_refuse(id, "alloc failed");
        return;
    }
    int ok = 1;
    uint64_t bd[8];
    o->batch_diag(bd);
    const double canon = wide[PF_SCENE_GPU_AVG] > wide[PF_MIRROR_GPU_AVG]
                             ? wide[PF_SCENE_GPU_AVG] - wide[PF_MIRROR_GPU_AVG]
                             : 0.0;
    const double mirror_pass_us =
        wide[PF_MIRROR_PASSES_AVG] > 0
            ? 1000.0 * wide[PF_MIRROR_GPU_AVG] / wide[PF_MIRROR_PASSES_AVG]
            : 0.0;
    const int nw = (int)wide[PF_FRAMES], n43 = (int)a43[PF_FRAMES];
    ok &= dbg_buf_add(&b, 0,
                      "{\"id\":%d,\"ok\":true,\"samples\":%d,\"wide_frames\":%d,\"frames_4_3\":%d,"
                      "\"tex_frac\":%.3f,"
                      "\"ws_ablate\":%d,\"batch_diag\":[%" PRIu64 ",%" PRIu64 ",%" PRIu64
                      ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 ",%" PRIu64 "],",
                      id, samples, nw, n43, o->prim_split(), (int)o->get_ws_ablate(), bd[0], bd[1],
                      bd[2], bd[3], bd[4], bd[5], bd[6], bd[7]);
    ok &= dbg_buf_add(
        &b, 0,
        "\"all\":{\"total_ms_avg\":%.3f,\"total_ms_max\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"present_"
        "wall_ms_avg\":%.3f,"
        "\"scene_gpu_ms_avg\":%.3f,\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,"
        "\"present_gpu_ms_max\":%.3f,\"prims_avg\":%.0f},",
        all[PF_TOTAL_AVG], all[PF_TOTAL_MAX], all[PF_EMU_CPU_AVG], all[PF_PRESENT_WALL_AVG],
        all[PF_SCENE_GPU_AVG], all[PF_SCENE_GPU_MAX], all[PF_PRESENT_GPU_AVG],
        all[PF_PRESENT_GPU_MAX], all[PF_PRIMS_AVG]);
    ok &= dbg_buf_add(&b, 0,
                      "\"wide_16_9\":{\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,"
                      "\"scene_gpu_ms_avg\":%.3f,"
                      "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,"
                      "\"per_prim_us\":%.3f,"
                      "\"mirror_gpu_ms_avg\":%.3f,\"mirror_gpu_ms_max\":%.3f,\"canon_gpu_ms_avg\":%"
                      ".3f,\"mirror_passes_avg\":%.1f,"
                      "\"mirror_pass_us\":%.3f,\"cpu_flush_ms_avg\":%.3f,\"cpu_wide_ms_avg\":%.3f,"
                      "\"batches_avg\":%.1f,"
                      "\"wide_sets_avg\":%.1f,\"fbo_creates_avg\":%.2f},",
                      nw, wide[PF_TOTAL_AVG], wide[PF_EMU_CPU_AVG], wide[PF_SCENE_GPU_AVG],
                      wide[PF_SCENE_GPU_MAX], wide[PF_PRESENT_GPU_AVG], wide[PF_PRIMS_AVG],
                      per_prim_us(wide), wide[PF_MIRROR_GPU_AVG], wide[PF_MIRROR_GPU_MAX], canon,
                      wide[PF_MIRROR_PASSES_AVG], mirror_pass_us, wide[PF_CPU_FLUSH_AVG],
                      wide[PF_CPU_WIDE_AVG], wide[PF_BATCHES_AVG], wide[PF_WIDE_SETS_AVG],
                      wide[PF_FBO_CREATES_AVG]);
    ok &= dbg_buf_add(&b, 0,
                      "\"a4_3\":{\"n\":%d,\"total_ms_avg\":%.3f,\"emu_cpu_ms_avg\":%.3f,\"scene_"
                      "gpu_ms_avg\":%.3f,"
                      "\"scene_gpu_ms_max\":%.3f,\"present_gpu_ms_avg\":%.3f,\"prims_avg\":%.0f,"
                      "\"per_prim_us\":%.3f,"
                      "\"cpu_flush_ms_avg\":%.3f,\"batches_avg\":%.1f}}",
                      n43, a43[PF_TOTAL_AVG], a43[PF_EMU_CPU_AVG], a43[PF_SCENE_GPU_AVG],
                      a43[PF_SCENE_GPU_MAX], a43[PF_PRESENT_GPU_AVG], a43[PF_PRIMS_AVG],
                      per_prim_us(a43), a43[PF_CPU_FLUSH_AVG], a43[PF_BATCHES_AVG]);
    /* Only figures beyond any real timing outgrow the buffer; never send a cut document. */
    if (ok)
        debug_server_send_line(b.p);
    else
        dbg_refuse(id, "frame_perf figures out of range");
    dbg_buf_free(&b);
}

void h_gl_interp(int id, const char* req) {
    (void)req;
    const DebugRendererOps* o = ops_or_refuse(id);
    if (!o) return;
    uint32_t enabled = 0, suspended = 0, history = 0, source = 0, period = 0;
    double host_hz = 0, target_hz = 0;
    uint64_t swaps = 0, captures = 0, duplicates = 0;
    o->interp_diag(&enabled, &suspended, &history, &host_hz, &target_hz, &swaps);
    o->interp_source_diag(&source, &period, &captures, &duplicates);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,\"host_hz\":%.3f,"
        "\"target_hz\":%.3f,\"swaps\":%" PRIu64
        ",\"source\":\"%s\",\"flip_period\":%u,"
        "\"captures\":%" PRIu64 ",\"duplicates\":%" PRIu64 "}",
        id, (int)enabled, (int)suspended, (int)history, host_hz, target_hz, swaps,
        source ? "flip" : "vblank", period, captures, duplicates);
}

void h_gl_ws_ablate(int id, const char* req) {
    const DebugRendererOps* o = ops_or_refuse(id);
    if (!o) return;
    const int mode = json_get_int(req, "mode", -1);
    if (mode >= 0) o->set_ws_ablate((unsigned)mode);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, (int)o->get_ws_ablate());
}

void h_gl_wide_fast(int id, const char* req) {
    const DebugRendererOps* o = ops_or_refuse(id);
    if (!o) return;
    const int on = json_get_int(req, "on", -1);
    if (on >= 0) o->set_wide_fast(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, o->get_wide_fast());
}

void h_gl_texwin_batch(int id, const char* req) {
    const DebugRendererOps* o = ops_or_refuse(id);
    if (!o) return;
    const int on = json_get_int(req, "on", -1);
    if (on >= 0) o->set_texwin_batch(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, o->get_texwin_batch());
}

/* Answers nothing: the client sees the connection close without a byte. */
void h_synth_recurse(int id, const char* req) {
    (void)id;
    (void)req;
}

static int peek_side(int v) { return v <= 0 ? 1 : v > 128 ? 128 : v; }

void h_gl_fbo_peek(int id, const char* req) {
    const DebugRendererOps* o = ops_or_refuse(id);
    if (!o) return;
    const int x = json_get_int(req, "x", 0), y = json_get_int(req, "y", 0);
    const int w = peek_side(json_get_int(req, "w", 8)), h = peek_side(json_get_int(req, "h", 1));
    uint16_t* px = malloc((size_t)w * (size_t)h * sizeof *px);
    char* hex = malloc((size_t)w * (size_t)h * 4 + 1);
    if (!px || !hex) {
        free(px);
        free(hex);
        dbg_refuse(id, "alloc failed");
        return;
    }
    if (!o->fbo_peek(x, y, w, h, px)) {
        free(px);
        free(hex);
        dbg_refuse(id, "GL pipeline inactive or rect out of range");
        return;
    }
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < w * h; ++i)
        for (int k = 0; k < 4; ++k) hex[4 * i + k] = digits[(px[i] >> (12 - 4 * k)) & 15];
    hex[(size_t)w * (size_t)h * 4] = '\0';
    uint32_t dirty = 0, up[5], pack[5];
    o->diag(&dirty, up, pack);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"gpu_dirty\":%d,"
        "\"pending\":[%d,%d,%d,%d,%d],\"pack\":[%d,%d,%d,%d,%d],\"hex\":\"%s\"}",
        id, x, y, w, h, (int)dirty, (int)up[0], (int)up[1], (int)up[2], (int)up[3], (int)up[4],
        (int)pack[0], (int)pack[1], (int)pack[2], (int)pack[3], (int)pack[4], hex);
    free(px);
    free(hex);
}

void h_gl_vram_diff(int id, const char* req) {
    (void)req;
    const DebugRendererOps* o = ops_or_refuse(id);
    if (!o) return;
    uint32_t count = 0, vals[8];
    int32_t box[4], xy[16];
    const int r = o->vram_diff(&count, box, xy, vals);
    if (r <= 0) {
        dbg_refuse(id, "GL pipeline inactive");
        return;
    }
    char samples[512];
    size_t len = 0;
    samples[0] = '\0';
    for (int i = 0; i < r - 1 && i < 8; ++i) {
        char one[64];
        const int n = snprintf(one, sizeof one, "%s[%d,%d,\"0x%04X\",\"0x%04X\"]", i ? "," : "",
                               xy[2 * i], xy[2 * i + 1], vals[i] & 0xFFFFu, vals[i] >> 16);
        if (n < 0 || len + (size_t)n >= sizeof samples) break;
        memcpy(samples + len, one, (size_t)n + 1);
        len += (size_t)n;
    }
    uint32_t dirty = 0;
    o->diag(&dirty, NULL, NULL);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"mismatches\":%u,\"bbox\":[%d,%d,%d,%d],\"gpu_dirty\":%d,"
        "\"samples_xy_fbo_cpu\":[%s]}",
        id, count, box[0], box[1], box[2], box[3], (int)dirty, samples);
}

/* ---- render passes ---- */

void h_render_pass_stats(int id, const char* req) {
    (void)req;
    const DebugRendererOps* o = ops_or_refuse(id);
    if (!o) return;
    DebugRenderPassStats st;
    memset(&st, 0, sizeof st);
    o->pass_stats(&st);
    typedef unsigned long long ull;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"plans\":%llu,\"planned\":%llu,\"wanted\":%llu,\"refused\":%llu,"
        "\"passes\":%llu,\"aborted\":%llu,\"discarded\":%llu,\"watchdog\":%llu,\"vram_leaks\":%llu,"
        "\"nesting_repairs\":%llu,\"verify_checks\":%llu,\"verify_mismatch\":%llu,"
        "\"dropped\":{\"spu\":%llu,\"cd\":%llu,\"timer\":%llu,\"dma\":%llu,\"gpu\":%llu,\"other\":%"
        "llu},"
        "\"last_pass_ms\":%.3f,\"avg_pass_ms\":%.3f,\"avg_begin_ms\":%.3f,\"avg_guest_ms\":%.3f,"
        "\"avg_end_ms\":%.3f,\"avg_restore_ms\":%.3f,\"guest_cycles_last\":%llu,\"disabled\":%d,"
        "\"promotions\":%llu,\"pass_presents\":%llu,\"blended_presents\":%llu,\"expired\":%llu,"
        "\"late_presents\":%llu,\"unmatched_flips\":%llu,\"early_presents\":%llu,\"cost_us\":%llu,"
        "\"cost_rewarms\":%llu,\"frame_images\":%llu,\"journaled\":%llu,\"image_textures\":%u,"
        "\"image_bytes\":%llu,\"status\":%u,\"backups_reused\":%llu}",
        id, (ull)st.plans, (ull)st.planned, (ull)st.wanted, (ull)st.refused, (ull)st.passes,
        (ull)st.faults, (ull)st.discarded, (ull)st.watchdog, (ull)st.vram_leaks, (ull)st.aborted,
        (ull)st.verify_checks, (ull)st.verify_mismatch, (ull)st.dropped[0], (ull)st.dropped[1],
        (ull)st.dropped[2], (ull)st.dropped[3], (ull)st.dropped[4], (ull)st.dropped[5],
        st.last_pass_ms, st.avg_pass_ms, st.avg_begin_ms, st.avg_guest_ms, st.avg_end_ms,
        st.avg_restore_ms, (ull)st.guest_cycles_last, st.disabled, (ull)st.promotions,
        (ull)st.presents, (ull)st.blends, (ull)st.expired, (ull)st.late, (ull)st.unmatched,
        (ull)st.early, (ull)st.cost_us, (ull)st.cost_rewarms, (ull)st.frame_images,
        (ull)st.journaled, st.image_textures, (ull)st.image_bytes, st.status,
        (ull)st.backups_reused);
}

void h_render_pass_dump(int id, const char* req) {
    char path[400];
    if (!json_get_str(req, "path", path, sizeof path)) {
        dbg_refuse(id, "missing path");
        return;
    }
    const DebugRendererOps* o = ops_or_refuse(id);
    if (!o) return;
    const int count = json_get_int(req, "count", 1);
    o->pass_dump_arm(path, count);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d}", id, count);
}

void h_render_pass_refuse(int id, const char* req) {
    const DebugRendererOps* o = ops_or_refuse(id);
    if (!o) return;
    const int on = json_get_int(req, "on", 1) != 0;
    o->pass_force_refuse(on);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d,\"status\":%u}", id, on,
                          o->pass_status());
}
