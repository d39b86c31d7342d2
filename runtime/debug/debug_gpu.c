/* GPU, GTE and MDEC inspection: read-only views of the video and media models (display and
 * drawing state, VRAM pixels, GP0 counters and rings, transfer histories, shaded-quad capture,
 * GTE registers and rings, MDEC state and events), the GP1 trace ring and the FMV quiet switch. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cdrom.h"
#include "cpu_state.h"
#include "debug_commands.h"
#include "debug_internal.h"
#include "exception_state.h"
#include "gpu_state.h"
#include "gpu_widescreen.h"
#include "gte_hooks.h"
#include "mdec_decoder.h"
#include "sio_port.h"

/* Serves debug requests about the video and media models: a handler reads and clamps its options,
   queries the model and sends the answer as JSON. Short answers are formatted directly, while
   lists are built in a heap buffer that is sent and then freed before the handler returns. The
   recorded data comes from the models' own calls, except for the GP1 trace, a ring held here that
   dbg_gpu_init must allocate before it can be dumped. When an entry cannot be added, the list
   handlers still write the closing brackets, so a long list is cut short rather than refused. */
typedef struct Gp1TraceEntry {
    uint64_t seq;
    uint32_t val, func, pc, cpu_pc, ra, sp, a0, a1, sr, epc, frame;
} Gp1TraceEntry;
/* Number of slots, not bytes. An entry takes 56 bytes where uint64_t is aligned to 8, so the ring
   needs 524288 * 56 bytes, or 28 MiB, and is allocated on the heap. */
#define GP1_CAP 524288u
static Gp1TraceEntry* s_gp1_trace;
/* Slot after the newest entry. Once the ring is full this is also the slot of the oldest one. */
static uint32_t s_gp1_trace_head;
/* Count of entries since the last init, not limited to the capacity. The dump uses it to tell how
   much of the ring is filled. */
static uint64_t s_gp1_trace_seq;

void dbg_gpu_init(void) {
    /* A repeated call keeps the existing buffer and just rewinds it; old entries stay in memory
       but are hidden because the count is 0 again. If the allocation fails the pointer stays null,
       which h_gp1_dump checks before use. */
    if (!s_gp1_trace) s_gp1_trace = calloc(GP1_CAP, sizeof *s_gp1_trace);
    s_gp1_trace_head = 0;
    s_gp1_trace_seq = 0;
}

/* Expects lo <= hi. The handlers use it on numbers from the request, so that buffer sizes computed
   from them stay bounded and above zero. */
static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

/* The answer is one JSON object sent as three consecutive pieces. The first two end in a comma and
   the second leaves the "ws" object open, so the pieces must keep their order with nothing sent
   between them. */
void h_gpu_state(int id, const char* req) {
    (void)req;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    uint32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0, hr1 = 0, hr2 = 0;
    gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &hr1, &hr2);
    uint64_t nop = 0, fill = 0, draw = 0, env = 0, copy = 0;
    gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
    GpuDrawArea a;
    /* Cleared first, so a field the getter leaves alone is reported as 0 instead of stack
       contents. */
    memset(&a, 0, sizeof a);
    gpu_get_draw_area(&a);
    int split = 0, left_age = 0, right_age = 0;
    gpu_vertical_split_debug(&split, &left_age, &right_age);
    GpuWsDebug w;
    memset(&w, 0, sizeof w);
    gpu_ws_get_debug(&w);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"display_x\":%d,\"display_y\":%d,\"width\":%d,\"height\":%d,"
        "\"screen_offset_y\":%d,\"depth\":%d,\"depth24\":%d,\"disabled\":%d,\"h_display\":[%u,%u],"
        "\"v_display\":[%u,%u],\"hres1\":%u,\"hres2\":%u,\"gpustat\":\"0x%08X\",\"gp0_writes\":%"
        "llu,"
        "\"gp0_nop\":%llu,\"gp0_fill\":%llu,\"gp0_draw\":%llu,\"gp0_env\":%llu,\"gp0_copy\":%llu,"
        "\"draw_area\":[%u,%u,%u,%u],\"draw_offset\":[%d,%d],",
        id, d.display_x, d.display_y, d.width, d.height, d.screen_offset_y, d.depth24 ? 24 : 15,
        d.depth24, d.disabled, x1, x2, y1, y2, hr1, hr2, gpu_peek_gpustat(),
        (unsigned long long)gpu_get_gp0_count(), (unsigned long long)nop, (unsigned long long)fill,
        (unsigned long long)draw, (unsigned long long)env, (unsigned long long)copy,
        (unsigned)a.left, (unsigned)a.top, (unsigned)a.right, (unsigned)a.bottom, a.offset_x,
        a.offset_y);
    debug_server_send_fmt(
        "\"vertical_split\":{\"active\":%d,\"left_age\":%d,\"right_age\":%d},\"ws\":{"
        "\"configured\":%d,"
        "\"active\":%d,\"game_mode\":%d,\"present_native_43\":%d,\"x_margin\":%d,\"activation_"
        "margin\":%d,"
        "\"squash\":[%d,%d],\"mode\":%d,\"nw_extra\":%d,\"view_anchor\":%d,\"view_left\":%d,"
        "\"view_right\":%d,\"view_shift\":%d,\"view_padding\":[%d,%d],\"bg2d_generations\":%u,"
        "\"cur_frame\":%llu,\"last_tag_frame\":%u,\"last_3d_frame\":%u,\"gte_verts\":%u,"
        "\"last_world3d_frame\":%u,\"ovh_prims\":%u,\"last_ovh_frame\":%u,",
        split, left_age, right_age, w.configured, w.active, w.game_mode, w.present_native_43,
        w.x_margin, w.activation_margin, w.squash_num, w.squash_den, w.mode, w.nw_extra,
        w.view_anchor, w.view_left, w.view_right, w.view_shift, w.view_padding[0],
        w.view_padding[1], w.bg2d_generations, (unsigned long long)w.cur_frame, w.last_tag_frame,
        w.last_3d_frame, w.gte_verts, w.last_world3d_frame, w.ovh_prims, w.last_ovh_frame);
    /* Still inside "ws". The three closing braces at the end belong to "terrain_angle", "ws" and
       the whole answer, so a new top-level field cannot simply be appended here. */
    debug_server_send_fmt(
        "\"auto_ui\":{\"configured\":%d,\"in_place\":%d,\"dense\":%d,\"ot_rank\":%u,\"candidates\":"
        "%llu,"
        "\"transforms\":%llu},\"aspect_cone\":{\"calls\":%llu,\"identity_43\":%llu,\"vanilla_"
        "keep\":%llu,"
        "\"visible_keep\":%llu,\"guard_keep\":%llu,\"hysteresis_keep\":%llu,\"outside_reject\":%"
        "llu,"
        "\"queue_reject\":%llu,\"queue_highwater\":[%u,%u,%u]},\"terrain_angle\":{\"calls\":%llu,"
        "\"identity_43\":%llu,\"max_vanilla\":%u,\"max_widened\":%u}}}",
        w.auto_ui_configured, w.auto_ui_in_place, w.auto_ui_dense, (unsigned)w.auto_ui_ot_rank,
        (unsigned long long)w.auto_ui_candidates, (unsigned long long)w.auto_ui_transforms,
        (unsigned long long)w.cone_calls, (unsigned long long)w.cone_identity_43,
        (unsigned long long)w.cone_vanilla_keep, (unsigned long long)w.cone_visible_keep,
        (unsigned long long)w.cone_guard_keep, (unsigned long long)w.cone_hysteresis_keep,
        (unsigned long long)w.cone_outside_reject, (unsigned long long)w.cone_queue_reject,
        w.cone_queue_highwater[0], w.cone_queue_highwater[1], w.cone_queue_highwater[2],
        (unsigned long long)w.angle_calls, (unsigned long long)w.angle_identity_43,
        w.angle_max_vanilla, w.angle_max_widened);
}

void h_vram_peek(int id, const char* req) {
    const int x = json_get_int(req, "x", 0), y = json_get_int(req, "y", 0);
    /* Both sides lie between 1 and 128, so the text is at most 128 * 128 * 4 + 1 = 65537 bytes.
       The answer carries the clamped sizes, which the client needs to split the text into rows. */
    const int w = clampi(json_get_int(req, "w", 8), 1, 128),
              h = clampi(json_get_int(req, "h", 1), 1, 128);
    /* Four hex digits for each pixel plus one terminator. */
    char* hex = malloc((size_t)w * (size_t)h * 4 + 1);
    if (!hex) {
        dbg_refuse(id, "alloc failed");
        return;
    }
    size_t pos = 0;
    /* Rows run from top to bottom and pixels from left to right, with no separator. With w = 8,
       pixel (i, j) of the block starts at character (j * 8 + i) * 4. */
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const int64_t px = (int64_t)x + i, py = (int64_t)y + j; /* no int overflow */
            /* A negative coordinate reads as 0 without asking the model, as the cast to unsigned
               would turn -1 into 4294967295. */
            const uint16_t v = (px >= 0 && py >= 0) ? gpu_vram_peek((uint32_t)px, (uint32_t)py) : 0;
            /* The size 5 covers four digits and a terminator. The next pixel overwrites that
               terminator, and the last one lands in the extra byte of the allocation. */
            snprintf(hex + pos, 5, "%04x", v);
            pos += 4;
        }
    hex[pos] = '\0';
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"hex\":\"%s\"}", id, x, y, w,
        h, hex);
    free(hex);
}

void h_gpu_opcodes(int id, const char* req) {
    (void)req;
    DbgBuf b;
    if (!dbg_buf_init(&b, 4096)) {
        dbg_refuse(id, "alloc failed");
        return;
    }
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"opcodes\":{", id);
    int n = 0;
    for (uint32_t op = 0; op < 256; ++op) {
        const uint32_t c = gpu_get_opcode_count(op);
        /* Opcodes that were not counted are left out, so a missing key means 0. n grows only when
           an entry was really added, which keeps the comma off the first one. A failed add does
           not end this loop, unlike in the other lists. */
        if (c && dbg_buf_add(&b, 4, "%s\"0x%02X\":%u", n ? "," : "", op, c)) ++n;
    }
    dbg_buf_add(&b, 0, "}}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_gpu_ring_stats(int id, const char* req) {
    (void)req;
    uint32_t first = 0, last = 0;
    gpu_gp0_ring_frame_span(&first, &last);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"max_words\":%u,\"oldest_frame\":%"
        "u,\"newest_frame\":%u}",
        id, (unsigned long long)gpu_gp0_ring_total(), gpu_gp0_ring_capacity(),
        gpu_gp0_ring_max_words(), first, last);
}

/* gpu_gp0_ring_dump_frame fills an array of these, so the order and width of the fields must match
   what it writes. The fields add up to 104 bytes with no padding between them. */
typedef struct Gp0RingEntry {
    uint32_t lead, seq, src, pc, func, ra;
    uint8_t op, n;
    uint16_t ot;
    uint32_t w[12];
    uint32_t bld[6];
    uint32_t csp;
} Gp0RingEntry;

void h_gpu_frame_dump(int id, const char* req) {
    /* The default of -1 lets a missing frame and a negative one be refused by the same test. Frame
       0 is valid. */
    const int frame = json_get_int(req, "frame", -1);
    if (frame < 0) {
        dbg_refuse(id, "missing frame");
        return;
    }
    const int count = clampi(json_get_int(req, "count", 8192), 1, 65536);
    /* Up to 65536 records of 104 bytes, about 6.5 MiB, so they are kept on the heap. Each later
       exit has to free them. */
    Gp0RingEntry* recs = calloc((size_t)count, sizeof *recs);
    if (!recs) {
        dbg_refuse(id, "alloc failed");
        return;
    }
    uint32_t n = gpu_gp0_ring_dump_frame((uint32_t)frame, recs, (uint32_t)count);
    /* Caps the returned number before it is used for the buffer size and the loop, so neither goes
       past the allocated records. */
    if (n > (uint32_t)count) n = (uint32_t)count;
    DbgBuf b;
    /* The longest entry, with twelve words, six bld values and ten-digit numbers, comes to 392
       characters. The 400 per record must grow if a field is added. */
    if (!dbg_buf_init(&b, (size_t)n * 400 + 256)) {
        free(recs);
        dbg_refuse(id, "alloc failed");
        return;
    }
    dbg_buf_add(&b, 0,
                "{\"id\":%d,\"ok\":true,\"frame\":%u,\"count\":%u,\"max_words\":%u,\"entries\":[",
                id, (unsigned)frame, n, gpu_gp0_ring_max_words());
    for (uint32_t i = 0; i < n; ++i) {
        const Gp0RingEntry* e = &recs[i];
        /* A quoted word such as "0x00000000" takes 12 characters and a comma makes 13, so these
           hold 12 and 6 words with their terminator. The empty initial value matters when a loop
           below adds nothing. */
        char words[12 * 13 + 1] = "", bld[6 * 13 + 1] = "";
        size_t p = 0;
        /* The second test guards the array: n is a byte and may be above 12. The entry still
           reports n itself, so its word list can be shorter than that number. */
        for (uint32_t k = 0; k < e->n && k < 12; ++k)
            p += (size_t)snprintf(words + p, sizeof words - p, "%s\"0x%08X\"", k ? "," : "",
                                  e->w[k]);
        p = 0;
        /* The list ends at the first zero, so values after a zero are not shown. */
        for (uint32_t k = 0; k < 6 && e->bld[k]; ++k)
            p += (size_t)snprintf(bld + p, sizeof bld - p, "%s\"0x%08X\"", k ? "," : "", e->bld[k]);
        /* Stays empty for opcodes other than 0x80, whose entries then have no "csp" or "bld" key
           at all. The longest tail is 105 characters. */
        char tail[128] = "";
        if (e->op == 0x80)
            snprintf(tail, sizeof tail, ",\"csp\":\"0x%08X\",\"bld\":[%s]", e->csp, bld);
        if (!dbg_buf_add(&b, 4,
                         "%s{\"seq\":%u,\"op\":\"0x%02X\",\"n\":%u,\"src\":\"0x%08X\",\"ot\":%u,"
                         "\"pc\":\"0x%08X\","
                         "\"func\":\"0x%08X\",\"ra\":\"0x%08X\",\"w\":[%s]%s}",
                         i ? "," : "", e->seq, e->op, e->n, e->src, e->ot, e->pc, e->func, e->ra,
                         words, tail))
            break;
    }
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
    free(recs);
}

void h_gp1_dump(int id, const char* req) {
    if (!s_gp1_trace) {
        dbg_refuse(id, "gp1 trace not initialized");
        return;
    }
    /* The defaults cover frames 0 to 2147483647. Both limits are inclusive. */
    const int lo = json_get_int(req, "frame_lo", 0), hi = json_get_int(req, "frame_hi", 2147483647);
    const int count = clampi(json_get_int(req, "count", 4096), 1, (int)GP1_CAP);
    /* Nonzero lists from the newest entry backwards, and zero from the oldest forwards. This also
       decides which entries survive when count is smaller than the number of matches. */
    const int newest = json_get_int(req, "newest", 0);
    const uint32_t available = s_gp1_trace_seq < GP1_CAP ? (uint32_t)s_gp1_trace_seq : GP1_CAP;
    /* Before the ring has filled, the entries start at slot 0. Once it is full, the next slot to
       be written holds the oldest entry. */
    const uint32_t oldest = s_gp1_trace_seq >= GP1_CAP ? s_gp1_trace_head : 0;
    /* At most `available` entries can be listed, so the buffer is sized for them, not for count. */
    const uint32_t most = available < (uint32_t)count ? available : (uint32_t)count;
    DbgBuf b;
    /* An entry needs at most 236 characters with every number at full width, so 256 for each
       leaves a margin. */
    if (!dbg_buf_init(&b, (size_t)most * 256 + 256)) {
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
                (unsigned long long)s_gp1_trace_seq, available);
    uint32_t emitted = 0;
    /* count limits the entries that pass the frame filter, not the slots visited, so a narrow
       frame range may walk the whole ring. */
    for (uint32_t j = 0; j < available && emitted < (uint32_t)count; ++j) {
        /* With head = 3 and newest set, j = 0 gives slot 2, j = 2 gives slot 0 and j = 3 goes
           round to slot 524287. Adding the capacity first keeps the sum from dropping below zero,
           as j is smaller than the capacity. */
        const uint32_t slot =
            newest ? (s_gp1_trace_head + GP1_CAP - 1 - j) % GP1_CAP : (oldest + j) % GP1_CAP;
        const Gp1TraceEntry* e = &s_gp1_trace[slot];
        /* A skipped entry leaves emitted unchanged, so the comma test based on it remains right. */
        if ((int32_t)e->frame < lo || (int32_t)e->frame > hi) continue;
        if (!dbg_buf_add(&b, 32,
                         "%s{\"seq\":%llu,\"val\":\"0x%08X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\","
                         "\"cpu_pc\":\"0x%08X\","
                         "\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                         "\"sr\":\"0x%08X\","
                         "\"epc\":\"0x%08X\",\"frame\":%u}",
                         emitted ? "," : "", (unsigned long long)e->seq, e->val, e->func, e->pc,
                         e->cpu_pc, e->ra, e->sp, e->a0, e->a1, e->sr, e->epc, e->frame))
            break;
        ++emitted;
    }
    /* "emitted" comes last because it is known only after the loop. "total" counts entries since
       init, "available" those still in the ring, and "emitted" those listed. */
    dbg_buf_add(&b, 0, "],\"emitted\":%u}", emitted);
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_a0_history(int id, const char* req) {
    (void)req;
    DbgBuf b;
    if (!dbg_buf_init(&b, 65536)) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"OOM\"}", id);
        return;
    }
    const int count = gpu_get_a0_count();
    /* The count is written before the entries, so it can be larger than the length of "uploads" if
       the loop stops early. */
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[", id, count);
    for (int i = 0; i < count; ++i) {
        uint16_t x = 0, y = 0, w = 0, h = 0;
        uint32_t fw0 = 0, fw1 = 0, words = 0, func = 0, sp = 0, ra = 0, s1 = 0, s2 = 0, a0 = 0,
                 a1 = 0, frame = 0;
        uint32_t stk[10] = {0};
        /* The three calls fetch different parts of one record and must use the same index i. The
           zeroed locals stand in for anything a call leaves unset. */
        gpu_get_a0_history(i, &x, &y, &w, &h, &fw0, &fw1, &words);
        gpu_get_a0_extra(i, &func, &sp, &ra, &s1, stk);
        gpu_get_a0_src(i, &s2, &a0, &a1, &frame);
        if (!dbg_buf_add(&b, 4,
                         "%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"fw0\":\"0x%08X\","
                         "\"fw1\":\"0x%08X\","
                         "\"words\":%d,\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\","
                         "\"s1\":\"0x%08X\","
                         "\"s2\":\"0x%08X\",\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u,"
                         "\"stk\":[\"0x%08X\","
                         "\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%"
                         "08X\",\"0x%08X\","
                         "\"0x%08X\"]}",
                         i ? "," : "", i, x, y, w, h, fw0, fw1, (int)words, func, sp, ra, s1, s2,
                         a0, a1, frame, stk[0], stk[1], stk[2], stk[3], stk[4], stk[5], stk[6],
                         stk[7], stk[8], stk[9]))
            break;
    }
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_c0_history(int id, const char* req) {
    (void)req;
    DbgBuf b;
    if (!dbg_buf_init(&b, 8192)) {
        dbg_refuse(id, "alloc failed");
        return;
    }
    const int count = gpu_get_c0_count();
    /* "reads" names two things in this answer: the outer list, and within each entry a number
       taken from words. */
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"count\":%d,\"reads\":[", id, count);
    for (int i = 0; i < count; ++i) {
        uint16_t x = 0, y = 0, w = 0, h = 0;
        uint32_t func = 0, sp = 0, s1 = 0, fw0 = 0, fw1 = 0, words = 0;
        gpu_get_c0_history(i, &x, &y, &w, &h, &func, &sp, &s1, &fw0, &fw1, &words);
        if (!dbg_buf_add(&b, 4,
                         "%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"func\":\"0x%08X\","
                         "\"sp\":\"0x%08X\","
                         "\"s1\":\"0x%08X\",\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"reads\":%d}",
                         i ? "," : "", i, x, y, w, h, func, sp, s1, fw0, fw1, (int)words))
            break;
    }
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_capture_quads(int id, const char* req) {
    (void)req;
    /* Arms the capture and answers at once, without waiting for a quad to be drawn. The result is
       fetched by a separate h_get_quads request. */
    gpu_arm_shaded_quad_capture();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void h_get_quads(int id, const char* req) {
    (void)req;
    const GpuShadedQuad* q = NULL;
    int count = gpu_get_shaded_quad_capture(&q);
    /* Without an array the count is forced to 0, so the loop does not follow a null pointer and
       the client gets an empty list. */
    if (!q) count = 0;
    DbgBuf b;
    if (!dbg_buf_init(&b, 8192)) {
        dbg_refuse(id, "alloc failed");
        return;
    }
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"count\":%d,\"quads\":[", id, count);
    /* Vertices are flattened as x0, y0, x1, y1 and so on, in stored order. Colours are masked to
       24 bits because %06X sets a minimum width only: 0x38FF8040 is sent as 0xFF8040, not with
       eight digits. */
    for (int i = 0; i < count; ++i)
        if (!dbg_buf_add(&b, 4,
                         "%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%"
                         "06X\",\"0x%06X\"]}",
                         i ? "," : "", q[i].x[0], q[i].y[0], q[i].x[1], q[i].y[1], q[i].x[2],
                         q[i].y[2], q[i].x[3], q[i].y[3], q[i].color[0] & 0xFFFFFFu,
                         q[i].color[1] & 0xFFFFFFu, q[i].color[2] & 0xFFFFFFu,
                         q[i].color[3] & 0xFFFFFFu))
            break;
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_gte_state(int id, const char* req) {
    (void)req;
    /* The registers are read straight from the CPU state, so there is nothing to show until that
       pointer is set. */
    if (!s_cpu) {
        dbg_refuse(id, "no cpu");
        return;
    }
    /* 32 quoted words of 12 characters and 31 commas make 415 characters, which fits in 417 with
       the terminator. */
    char ctrl[32 * 13 + 1], data[32 * 13 + 1];
    size_t pc = 0, pd = 0;
    for (int i = 0; i < 32; ++i) {
        pc += (size_t)snprintf(ctrl + pc, sizeof ctrl - pc, "%s\"0x%08X\"", i ? "," : "",
                               s_cpu->gte_ctrl[i]);
        pd += (size_t)snprintf(data + pd, sizeof data - pd, "%s\"0x%08X\"", i ? "," : "",
                               s_cpu->gte_data[i]);
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"gte_exec\":%llu,\"gte_ctrl\":[%s],\"gte_data\":[%s]}", id,
        (unsigned long long)gte_get_exec_count(), ctrl, data);
}

/* The GTE rings write their own entries text; it goes between the brackets. */
static char* gte_text(int id, size_t size, int32_t (*dump)(char*, int32_t, int32_t), int count,
                      int* emitted) {
    /* The caller owns the returned buffer and must free it. On null the refusal has already been
       sent and emitted is not set, so the caller has to return without reading it or answering
       again. Zeroed memory means a dump that writes nothing leaves an empty string. */
    char* buf = calloc(1, size);
    if (!buf) {
        dbg_refuse(id, "oom");
        return NULL;
    }
    *emitted = dump(buf, (int32_t)size, count);
    /* A negative result becomes an empty list: the text is cut to nothing, so partial output
       cannot get between the brackets. */
    if (*emitted < 0) {
        *emitted = 0;
        buf[0] = '\0';
    }
    return buf;
}

void h_gte_ring_dump(int id, const char* req) {
    const int count = clampi(json_get_int(req, "count", 64), 1, 512);
    int emitted;
    /* Room is given per entry plus a fixed 256 bytes, so the default of 64 allocates 64 * 720 +
       256 = 46336 bytes. If the dump writes longer entries, this factor has to follow. */
    char* t = gte_text(id, (size_t)count * 720 + 256, gte_rtp_ring_dump_json, count, &emitted);
    if (!t) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"entries\":[%s]}",
                          id, (unsigned long long)gte_rtp_ring_total(), emitted, t);
    free(t);
}

void h_gte_intpl_dump(int id, const char* req) {
    const int count = clampi(json_get_int(req, "count", 64), 1, 512);
    int offset = json_get_int(req, "offset", 0);
    if (offset < 0) offset = 0;
    int emitted;
    /* Entries of this ring get 420 bytes each, so the largest request takes 512 * 420 + 256 =
       215296 bytes. */
    char* t = gte_text(id, (size_t)count * 420 + 256, gte_intpl_ring_dump_json, count, &emitted);
    if (!t) return;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"offset\":%d,\"entries\":[%s]}", id,
        (unsigned long long)gte_intpl_ring_total(), emitted, offset, t);
    free(t);
}

void h_gte_frame_stats(int id, const char* req) {
    const int frames = clampi(json_get_int(req, "frames", 120), 1, 512);
    int emitted;
    /* Here the count is a number of frames, at 96 bytes each, and the list is sent under "frames"
       instead of "entries". */
    char* t = gte_text(id, (size_t)frames * 96 + 256, gte_fstat_dump_json, frames, &emitted);
    if (!t) return;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"emitted\":%d,\"frames\":[%s]}", id, emitted, t);
    free(t);
}

void h_gte_latch_dump(int id, const char* req) {
    /* The limit is 256, half that of the other GTE dumps. */
    const int count = clampi(json_get_int(req, "count", 64), 1, 256);
    int emitted;
    char* t = gte_text(id, (size_t)count * 720 + 256, gte_latch_dump_json, count, &emitted);
    if (!t) return;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"latch_total\":%llu,\"emitted\":%d,\"entries\":[%s]}", id,
        (unsigned long long)gte_latch_total(), emitted, t);
    free(t);
}

void h_mdec_state(int id, const char* req) {
    (void)req;
    MdecDebugState s;
    memset(&s, 0, sizeof s);
    mdec_debug_get_state(&s);
    /* Several keys differ from the field they show: "input_count" is received, "decode_input_pos"
       is consumed, "decode_input_end" is available and "dma_out_words" is output_reads. The
       arguments are matched by position, so a new key needs its value at the same place in the
       list. */
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%"
        "u,"
        "\"output_size\":%u,\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,\"output_"
        "bit15\":%u,"
        "\"busy\":%u,\"input_full\":%u,\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":"
        "\"0x%08X\","
        "\"decode_macroblocks\":%u,\"decode_blocks\":%u,\"decode_stop_reason\":%u,\"decode_input_"
        "pos\":%u,"
        "\"decode_input_end\":%u,\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%"
        "u,"
        "\"trace_total\":%llu}",
        id, s.command, s.expected, s.received, s.output_length, s.output_position, s.depth,
        s.signed_flag, s.bit15_flag, s.busy, s.reserved_flag, s.data_in_request, s.data_out_request,
        s.last_status, s.macroblocks, s.blocks, s.stop_reason, s.consumed, s.available,
        s.dma_in_words, s.output_reads, s.output_underflows,
        (unsigned long long)mdec_debug_get_event_total());
}

static const char* mdec_kind(uint32_t k) {
    /* Indexed by the event's kind, so the order must follow the kind numbers: 5 gives
       "decode_done". A new name also needs the 12 below raised. */
    static const char* names[] = {"unknown",      "reset",          "ctrl_write",
                                  "cmd_begin",    "cmd_done",       "decode_done",
                                  "dma_in_start", "dma_in_end",     "dma_out_start",
                                  "dma_out_end",  "output_drained", "read_underflow"};
    /* Kind 0 and kinds beyond the table give the same text. */
    return k < 12 ? names[k] : "unknown";
}

void h_mdec_trace(int id, const char* req) {
    const uint64_t total = mdec_debug_get_event_total();
    /* Number of the oldest event the trace can still hold. The subtraction is done only when the
       total is larger, as it would wrap otherwise. */
    const uint64_t oldest = total > MDEC_TRACE_SIZE ? total - MDEC_TRACE_SIZE : 0;
    char t[32];
    /* The range includes lo and excludes hi. By default it covers the last 256 events: a total of
       1000 gives 744 to 1000. */
    uint64_t lo = total > 256 ? total - 256 : 0, hi = total;
    if (json_get_str(req, "seq_lo", t, sizeof t)) lo = (uint64_t)dbg_parse_prefixed(t);
    /* Raised after the request was read, so neither the default nor a given seq_lo can point at
       overwritten events. */
    if (lo < oldest) lo = oldest;
    /* A seq_hi given alone does not move lo. With a total of 1000 and seq_hi 500, lo stays at 744
       and the list is empty. */
    if (json_get_str(req, "seq_hi", t, sizeof t)) hi = (uint64_t)dbg_parse_prefixed(t);
    if (hi > total) hi = total;
    const int count = clampi(json_get_int(req, "count", 256), 1, 4096);
    MdecDebugEvent* ev = calloc((size_t)count, sizeof *ev);
    if (!ev) {
        dbg_refuse(id, "oom");
        return;
    }
    /* An empty or reversed range skips the copy and gives an empty list, not an error. */
    uint32_t c = hi > lo ? mdec_debug_copy_events(lo, hi, ev, (uint32_t)count) : 0;
    if (c > (uint32_t)count) c = (uint32_t)count;
    DbgBuf b;
    /* An event needs at most 315 characters, so 384 for each is enough. On failure the event array
       must be released here, before the early return. */
    if (!dbg_buf_init(&b, (size_t)c * 384 + 256)) {
        free(ev);
        dbg_refuse(id, "oom");
        return;
    }
    /* seq_lo and seq_hi are sent back after limiting, so the client can see which part of its
       range was used. */
    dbg_buf_add(&b, 0,
                "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%"
                "llu,\"entries\":[",
                id, (unsigned long long)total, (unsigned long long)oldest, (unsigned long long)lo,
                (unsigned long long)hi);
    uint32_t emitted = 0;
    for (uint32_t i = 0; i < c; ++i) {
        const MdecDebugEvent* e = &ev[i];
        if (!dbg_buf_add(
                &b, 32,
                "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"value\":\"0x%08X\",\"command\":"
                "\"0x%08X\","
                "\"input_count\":%u,\"expected_halfwords\":%u,\"output_size\":%u,\"output_pos\":%u,"
                "\"macroblocks\":%u,\"blocks\":%u,\"stop_reason\":%u,\"underruns\":%u}",
                i ? "," : "", (unsigned long long)e->seq, e->frame, mdec_kind(e->kind), e->value,
                e->command, e->received, e->expected, e->output_length, e->output_position,
                e->macroblocks, e->blocks, e->stop_reason, e->underflows))
            break;
        ++emitted;
    }
    dbg_buf_add(&b, 0, "],\"emitted\":%u}", emitted);
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
    free(ev);
}

void h_mdec_trace_clear(int id, const char* req) {
    (void)req;
    /* Fetch wanted events with h_mdec_trace before sending this request, as both work on the same
       trace. */
    mdec_debug_clear();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}
