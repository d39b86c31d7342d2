/* Vertex decoding and triangle setup shared by every primitive handler: vertex words, size limits,
 * the horizontal reject window (widened in native-wide mode), the HUD anchor squeeze, and the
 * precise sub-pixel and perspective texture-correction data handed to the back end. */
#include "cpu_state.h"
#include "event_ring.h"
#include "gpu_backend.h"
#include "gpu_internal.h"
#include "gpu_state.h"
#include "gpu_widescreen.h"
#include "gte_hooks.h"
#include "pgxp_precise.h"
#include "ws_internal.h"

/* Decodes buffered GP0 words into coordinates, tests triangles and boxes for rejection, and hands
   sub-pixel positions and texture weights to the gr_ back end. The current command in g_gpu is
   shared input: gp0_cmd_buf holds its words and gp0_cmd_source_addr their RAM address, 0xFFFFFFFF
   standing for none. That address is the key for finding precise data beside the integer vertices.
   prepare_precise_triangle also clears the perspective weights, so prepare_texture_triangle has to
   run after it for the same triangle. */
uint64_t s_texcorr[5];
static int32_t s_texture_correction_enabled;
static uint64_t s_native_wide_projection_vertices;

enum { TEXCORR_CALLS, TEXCORR_APPLIED, TEXCORR_DISABLED, TEXCORR_NO_SOURCE, TEXCORR_NO_DEPTH };

/* Flips the sign bit and subtracts its weight: with 11 bits, 0x7FF becomes 0x3FF - 0x400 = -1.
   bits must stay between 1 and 31. */
static int32_t sign_extend(uint32_t v, int bits) {
    uint32_t m = 1u << (bits - 1);
    v &= (1u << bits) - 1u;
    return (int32_t)(v ^ m) - (int32_t)m;
}

/* Accepts a command only if its words start 4 bytes into a 32-byte slot of the arena. With base
   0x100000, source 0x100024 is slot 1 and its marker is read from 0x10003C, the slot's last word.
   The marker's top bit is ignored in the match but kept in *tag. */
int gpu_bg2d_packet(uint32_t* tag) {
    uint32_t base = g_bg2d_host_base, size = g_bg2d_host_size;
    uint32_t a = g_gpu.gp0_cmd_source_addr & 0x1FFFFFFFu;
    if (size < 32u || g_gpu.gp0_cmd_source_addr == 0xFFFFFFFFu || a == 4u) return 0;
    if (a < base + 4u || ((a - base - 4u) & 31u) != 0u || a - base - 4u > size - 32u) return 0;
    uint32_t t = psx_read_word(a + 24u);
    uint32_t low = t & 0x7FFFFFFFu;
    if (low != 0x56344247u && low != 0x56344248u) return 0;
    if (tag) *tag = t;
    return 1;
}

void parse_vertex(uint32_t word, int32_t* x, int32_t* y) {
    *x = sign_extend(word, 11);
    *y = sign_extend(word >> 16, 11);
    if (!g_bg2d_host_size) return;
    /* Background streaming and native-wide roles carry x beyond the 11-bit range. */
    int wide = gpu_bg2d_packet(NULL);
    if (!wide)
        wide = ws_native_wide_active() && g_gpu.gp0_cmd_source_addr != 0xFFFFFFFFu &&
               ws_primitive_role_wide();
    /* Only x is re-read: a low half of 0x0500 gives 1280 here, where the 11-bit reading gave -768. */
    if (wide) *x = sign_extend(word, 16);
}

int gpu_triangle_too_big(const int32_t x[3], const int32_t y[3]) {
    int32_t minx = x[0], maxx = x[0], miny = y[0], maxy = y[0];
    for (int i = 1; i < 3; ++i) {
        if (x[i] < minx) minx = x[i];
        if (x[i] > maxx) maxx = x[i];
        if (y[i] < miny) miny = y[i];
        if (y[i] > maxy) maxy = y[i];
    }
    /* Spans of exactly 1023 by 511 still pass. */
    return maxx - minx > 1023 || maxy - miny > 511;
}

int gpu_is_recorded_fb_base(uint32_t x) {
    for (int i = 0; i < g_gpu.ws_fb_n && i < 4; ++i)
        if (g_gpu.ws_fb_base[i] == x) return 1;
    return 0;
}

static int32_t layout_width(void) {
    int32_t local_w = 0;
    if (ws_local_viewport_layout(NULL, NULL, &local_w, NULL)) return local_w;
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info.width ? info.width : 320;
}

/* Both edges are inclusive. Outside the host-bounds case the window starts as the drawing area and
   can only grow. */
void gpu_reject_window(GpuWindowKind kind, int32_t* left, int32_t* right) {
    const GpuState* g = &g_gpu;
    *left = g->draw_area_left;
    *right = g->draw_area_right;
    if (kind == GPU_WIN_HOST_BOUNDS) {
        draw_area_host_x_bounds(left, right);
        return;
    }
    if (!ws_native_wide_active()) return;
    int32_t target = 0, offset;
    if (ws_local_viewport_draw_target(&target))
        offset = ws_nw_configured_offset();
    else if (ws_display_viewport_draw_target(NULL))
        offset = kind == GPU_WIN_CURRENT_DISPLAY ? ws_nw_offset() : ws_nw_configured_offset();
    else if (gpu_is_recorded_fb_base((uint32_t)g->draw_area_left))
        offset = ws_nw_configured_offset();
    else
        return;
    if (offset <= 0) return;
    int32_t shift = 0;
    ws_view_packet(&shift, NULL, NULL);
    int32_t width = kind == GPU_WIN_CONFIGURED_LAYOUT ? layout_width() : ws_disp_w();
    /* A view shift widens just one side. With a drawing area of 0..319, offset 53 and width 320,
       no shift gives -53..372, a shift of 10 gives -63..372 and a shift of -10 gives -53..382. */
    int32_t l = g->draw_area_left - offset - (shift > 0 ? shift : 0);
    int32_t r = g->draw_area_left + offset + width - (shift < 0 ? shift : 0) - 1;
    if (l < *left) *left = l;
    if (r > *right) *right = r;
}

int gpu_box_rejected(GpuWindowKind kind, int32_t minx, int32_t maxx, int32_t miny, int32_t maxy) {
    int32_t left, right;
    gpu_reject_window(kind, &left, &right);
    return maxx < left || minx > right || maxy < g_gpu.draw_area_top ||
           miny > g_gpu.draw_area_bottom;
}

/* Scales the distance from anchor a by ws_xnum / ws_xden, rounding halves away from zero so both
   sides stay symmetric. At 3/4 around 160, 170 becomes 168 and 150 becomes 152. ws_xden must not
   be zero. */
int32_t gpu_anchor_squeeze(int32_t x, int32_t a) {
    int32_t d = x - a;
    int32_t r = d >= 0 ? ws_xden / 2 : -(ws_xden / 2);
    return a + (ws_xnum * d + r) / ws_xden;
}

static uint32_t word_address(int index) {
    uint32_t src = g_gpu.gp0_cmd_source_addr;
    return src == 0xFFFFFFFFu ? src : src + 4u * (uint32_t)index;
}

/* xs and ys are the final integer positions, while i0 to i2 index the command words they came
   from. One precise vertex is enough to send the whole triangle as precise; the others then keep
   their integer positions with a zero fraction. */
void prepare_precise_triangle(int i0, int i1, int i2, const int32_t xs[3], const int32_t ys[3]) {
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    int geo = gte_geometry_correction_enabled();
    if (!geo && !s_native_wide_projection_correction) {
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
        return;
    }
    const int idx[3] = {i0, i1, i2};
    int32_t out_x[3], out_y[3];
    int precise = 0, found = 0;
    for (int k = 0; k < 3; ++k) {
        uint32_t word = g_gpu.gp0_cmd_buf[idx[k] & 15];
        int32_t px, py;
        parse_vertex(word, &px, &py);
        uint32_t addr = word_address(idx[k]);
        int32_t qx = (int32_t)((uint32_t)px << 16), qy = (int32_t)((uint32_t)py << 16);
        if (geo) {
            uint16_t z = 0;
            if (pgxp_get_precise_vertex(addr, word, px, py, &qx, &qy, &z)) {
                ++found;
                precise = 1;
            }
        }
        /* A vertex clamped at the 11-bit edge regains its true projected x. */
        if (s_native_wide_projection_correction && ws_native_wide_active() &&
            ws_nw_configured_offset() > 0 && (px == 1023 || px == -1024) && addr != 0xFFFFFFFFu) {
            int32_t lx = 0, ly = 0;
            uint16_t depth = 0;
            /* The stored position counts only if it has a depth, its whole y equals the packet's
               and its x lies within about 4096 pixels. The test below also wants it beyond the
               edge the packet value sits on, so a vertex truly at 1023 is left alone. */
            if (gte_precision_load_word(addr, word, &lx, &ly, &depth) && depth != 0 &&
                (int32_t)(int16_t)((uint32_t)ly >> 16) == py && lx >= -0x0FFFFFFF &&
                lx <= 0x0FFFFFFE) {
                int32_t ix = lx >> 16;
                if ((px == 1023 && ix > 1023) || (px == -1024 && ix < -1024)) {
                    qx = lx;
                    ++s_native_wide_projection_vertices;
                    precise = 1;
                }
            }
        }
        /* Carries over whatever moved the vertex after decoding. A packet x of 100 with precise
           100.25 and a final x of 180 gives 180.25 in 16.16 form; the unsigned arithmetic avoids
           overflowing signed shifts. */
        out_x[k] = (int32_t)((uint32_t)qx + ((uint32_t)(xs[k] - px) << 16));
        out_y[k] = (int32_t)((uint32_t)qy + ((uint32_t)(ys[k] - py) << 16));
    }
    if (geo) pgxp_note_triangle(found);
    if (precise)
        gr_set_precise_triangle(1, out_x[0], out_y[0], out_x[1], out_y[1], out_x[2], out_y[2]);
    else
        gr_set_precise_triangle(0, 0, 0, 0, 0, 0, 0);
}

/* Weights are reciprocal depths divided by the largest, so the nearest vertex gets 1: depths 100,
   200 and 400 give 1, 0.5 and 0.25. A single missing or zero depth leaves correction off for the
   triangle. Each call adds to TEXCORR_CALLS and to one outcome counter. */
void prepare_texture_triangle(int i0, int i1, int i2) {
    gr_set_perspective_triangle(0, 0.0f, 0.0f, 0.0f);
    ++s_texcorr[TEXCORR_CALLS];
    if (!s_texture_correction_enabled) {
        ++s_texcorr[TEXCORR_DISABLED];
        return;
    }
    uint32_t source = g_gpu.gp0_cmd_source_addr;
    if (source == 0xFFFFFFFFu) {
        ++s_texcorr[TEXCORR_NO_SOURCE];
        return;
    }
    const int idx[3] = {i0, i1, i2};
    float w[3];
    for (int k = 0; k < 3; ++k) {
        uint16_t z = 0;
        uint32_t addr = (source + 4u * (uint32_t)idx[k]) & g_psx_ram_mask & 0x7FFFFCu;
        if (!gte_precision_load_word(addr, g_gpu.gp0_cmd_buf[idx[k] & 15], NULL, NULL, &z) ||
            z == 0) {
            ++s_texcorr[TEXCORR_NO_DEPTH];
            return;
        }
        w[k] = 1.0f / (float)z;
    }
    float m = w[0];
    if (w[1] > m) m = w[1];
    if (w[2] > m) m = w[2];
    if (!(m > 0.0f)) {
        ++s_texcorr[TEXCORR_NO_DEPTH];
        return;
    }
    ++s_texcorr[TEXCORR_APPLIED];
    gr_set_perspective_triangle(1, w[0] / m, w[1] / m, w[2] / m);
}

/* PGXP is shared by several features, so it goes off only when none of them needs it. */
void gpu_pgxp_rederive_enable(void) {
    if (s_texture_correction_enabled) {
        pgxp_set_enabled(1);
        return;
    }
    pgxp_set_enabled(ws_precise_nclip_cfg || s_native_wide_projection_correction ||
                             gte_geometry_correction_enabled()
                         ? 1
                         : 0);
}

void gpu_texture_correction_set(int32_t on) {
    s_texture_correction_enabled = on != 0;
    if (s_texture_correction_enabled)
        pgxp_set_enabled(1);
    else
        gpu_pgxp_rederive_enable();
}

int gpu_texture_correction_enabled(void) { return s_texture_correction_enabled; }

uint64_t gpu_native_wide_projection_vertices(void) { return s_native_wide_projection_vertices; }
