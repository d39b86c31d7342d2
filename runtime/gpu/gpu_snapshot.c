/* GPU save-state block (section 7 of the machine-state container): 288 packed little-endian bytes
 * of the GPU registers in a fixed order, written in two passes through the PstCursor helpers.
 * The reader checks every field before anything is applied, so a refused block leaves the GPU
 * as it was. */
#include <stddef.h>
#include <string.h>

#include "cpu_state.h"
#include "gpu_backend.h"
#include "gpu_internal.h"
#include "gpu_snapshot_fields.h"
#include "gpu_state.h"
#include "gpu_widescreen.h"
#include "pgxp_precise.h"
#include "pst_cursor.h"
#include "root_counters.h"

/* Packs and unpacks the GPU registers by walking one field table, so writer and reader cannot
   disagree on order or width. Saving runs the same emit loop twice, first on a sizing cursor and
   then over the real buffer. Loading fills a local copy of g_gpu, checks each value alone and then
   the values against each other, and assigns the copy in one step. gpu_snapshot_read afterwards
   brings video timing, widescreen data and the backend's draw area into line with the loaded
   registers. */
#define F(field, width, lo, hi) \
    { #field, offsetof(GpuState, field), width, lo, hi }
/* Accepts every 32-bit pattern, for latches and addresses where no value can be refused. */
#define FU(field) F(field, 4, 0, 0xFFFFFFFFLL)

/* The row order is the block layout: moving, adding or resizing a row shifts all later bytes and
   breaks existing states. The sum is 49 four-byte fields (196), 14 two-byte fields (28) and the
   64-byte command buffer, giving 288. */
const GpuSnapField kGpuSnapFields[] = {
    F(texpage_x, 4, 0, 15),
    F(texpage_y, 4, 0, 1),
    F(semi_transparency, 4, 0, 3),
    F(texpage_colors, 4, 0, 3),
    F(dither_enabled, 4, 0, 1),
    F(draw_to_display, 4, 0, 1),
    F(texture_disable, 4, 0, 1),
    F(texture_window_value, 4, 0, 0xFFFFF),
    F(set_mask_bit, 4, 0, 1),
    F(check_mask_bit, 4, 0, 1),
    F(interlace_field, 4, 0, 1),
    F(reverse_flag, 4, 0, 1),
    F(draw_area_left, 4, 0, 1023),
    F(draw_area_top, 4, 0, 1023),
    F(draw_area_right, 4, 0, 1023),
    F(draw_area_bottom, 4, 0, 1023),
    F(draw_offset_x, 4, -1024, 1023),
    F(draw_offset_y, 4, -1024, 1023),
    F(hres1, 4, 0, 3),
    F(hres2, 4, 0, 1),
    F(vres, 4, 0, 1),
    F(video_mode, 4, 0, 1),
    F(display_depth, 4, 0, 1),
    F(vertical_interlace, 4, 0, 1),
    F(display_disabled, 4, 0, 1),
    F(irq1_flag, 4, 0, 1),
    F(dma_direction, 4, 0, 3),
    F(lcf, 4, 0, 1),
    F(display_area_x, 4, 0, 1023),
    F(display_area_y, 4, 0, 511),
    F(h_display_x1, 4, 0, 4095),
    F(h_display_x2, 4, 0, 4095),
    F(v_display_y1, 4, 0, 1023),
    F(v_display_y2, 4, 0, 1023),
    FU(gpuread_latch),
    F(gp0_state, 4, 0, 4),
    /* gp0_cmd_buf: sixteen words, handled as one entry of 64 bytes */
    {"gp0_cmd_buf", offsetof(GpuState, gp0_cmd_buf), 64, 0, 0xFFFFFFFFLL},
    F(gp0_words_collected, 4, 0, 12),
    F(gp0_words_needed, 4, 0, 12),
    FU(gp0_next_source_addr),
    FU(gp0_cmd_source_addr),
    F(polyline_color, 2, 0, 0x7FFF),
    F(polyline_prev_x, 4, -65536, 65535),
    F(polyline_prev_y, 4, -65536, 65535),
    F(polyline_prev_c, 2, 0, 0x7FFF),
    F(polyline_semi_trans, 4, 0, 1),
    F(polyline_has_prev, 4, 0, 3),
    F(vram_write_x, 2, 0, 1023),
    F(vram_write_y, 2, 0, 511),
    F(vram_write_w, 2, 0, 1024),
    F(vram_write_h, 2, 0, 512),
    F(vram_write_col, 2, 0, 1023),
    F(vram_write_row, 2, 0, 511),
    F(vram_write_remaining, 4, 0, 262144),
    F(vram_read_active, 4, 0, 1),
    F(vram_read_x, 2, 0, 1023),
    F(vram_read_y, 2, 0, 511),
    F(vram_read_w, 2, 0, 1024),
    F(vram_read_h, 2, 0, 512),
    F(vram_read_col, 2, 0, 1023),
    F(vram_read_row, 2, 0, 511),
    F(s_d24_upload_x1, 4, 0, 1024),
    F(s_d24_present_hold, 4, 0, 3),
    F(s_d24_prev_disp_h, 4, 0, 1023),
};
/* Must be computed here, where the array's size is known; the header declares it without a length. */
const int kGpuSnapFieldCount = (int)(sizeof kGpuSnapFields / sizeof kGpuSnapFields[0]);

#undef F
#undef FU

/* Field value as stored: 16-bit fields zero-extended, 32-bit ones as their bits. */
uint32_t gpu_snap_field_value(const GpuState* s, const GpuSnapField* f, int word) {
    const uint8_t* p = (const uint8_t*)s + f->offset;
    if (f->width == 2) {
        uint16_t v;
        memcpy(&v, p, 2);
        return v;
    }
    uint32_t v;
    /* word picks an element of the command buffer: word 3 is read 12 bytes past the offset. Single
       fields pass 0. */
    memcpy(&v, p + 4 * word, 4);
    return v;
}

/* Inverse of gpu_snap_field_value. Narrowing loses nothing, because the parser reads two-byte
   fields as 16 bits. */
static void set_field(GpuState* s, const GpuSnapField* f, int word, uint32_t value) {
    uint8_t* p = (uint8_t*)s + f->offset;
    if (f->width == 2) {
        uint16_t v = (uint16_t)value;
        memcpy(p, &v, 2);
    } else {
        memcpy(p + 4 * word, &value, 4);
    }
}

static int field_words(const GpuSnapField* f) { return f->width == 64 ? 16 : 1; }

static int emit_state(PstCursor* c, const GpuState* s) {
    for (int i = 0; i < kGpuSnapFieldCount; ++i) {
        const GpuSnapField* f = &kGpuSnapFields[i];
        for (int w = 0; w < field_words(f); ++w) {
            uint32_t v = gpu_snap_field_value(s, f, w);
            /* Stops at the first refused write, so a failed emit can leave a partly filled buffer. */
            if (f->width == 2 ? !pst_w_u16(c, (uint16_t)v) : !pst_w_u32(c, v)) return 0;
        }
    }
    return 1;
}

int gpu_snap_emit(PstCursor* c) { return emit_state(c, &g_gpu); }

/* Values that keep every index and loop of the GPU inside its buffers and states. */
static int in_range(const GpuSnapField* f, uint32_t v) {
    /* Signed fields must be sign-extended first. A draw offset of -5 is stored as 0xFFFFFFFB;
       taken as unsigned it would be 4294967291 and fail the limit of 1023. */
    int64_t x = f->lo < 0 ? (int64_t)(int32_t)v : (int64_t)v;
    return x >= f->lo && x <= f->hi;
}

/* Covers relations between fields that the single ranges cannot express. */
static int state_consistent(const GpuState* s) {
    /* A command being collected has its first word and still lacks at least one: 3 of 4 passes, 4
       of 4 is refused. */
    if (s->gp0_state == GP0_PARAMS && !(s->gp0_words_needed >= 2 && s->gp0_words_collected >= 1 &&
                                        s->gp0_words_collected < s->gp0_words_needed))
        return 0;
    /* Each word carries two pixels and an odd count rounds up, so a 3 by 3 upload allows at most
       (9 + 1) / 2 = 5 remaining words. */
    if (s->gp0_state == GP0_CPU_TO_VRAM &&
        !(s->vram_write_w >= 1 && s->vram_write_h >= 1 && s->vram_write_col < s->vram_write_w &&
          s->vram_write_row < s->vram_write_h &&
          s->vram_write_remaining <= ((uint32_t)s->vram_write_w * s->vram_write_h + 1u) / 2u))
        return 0;
    /* The read rectangle is checked only while a read is active; after a reset its zero sizes are
       normal. */
    if (s->vram_read_active &&
        !(s->vram_read_w >= 1 && s->vram_read_h >= 1 && s->vram_read_col < s->vram_read_w &&
          s->vram_read_row < s->vram_read_h))
        return 0;
    return 1;
}

int gpu_snap_parse(PstCursor* c) {
    /* Starting from the live state keeps members outside the table, such as vblank_callback, which
       a saved block does not carry. */
    GpuState next = g_gpu;
    for (int i = 0; i < kGpuSnapFieldCount; ++i) {
        const GpuSnapField* f = &kGpuSnapFields[i];
        for (int w = 0; w < field_words(f); ++w) {
            uint32_t v;
            if (f->width == 2) {
                uint16_t h;
                if (!pst_r_u16(c, &h)) return 0;
                v = h;
            } else if (!pst_r_u32(c, &v)) {
                return 0;
            }
            if (!in_range(f, v)) return 0;
            set_field(&next, f, w, v);
        }
    }
    if (!state_consistent(&next)) return 0;
    /* The only write to g_gpu in the parser; every refusal returns before it. */
    g_gpu = next;
    return 1;
}

uint32_t gpu_snapshot_bytes(void) {
    PstCursor c = pst_cursor_sizing();
    gpu_snap_emit(&c);
    return (uint32_t)c.count;
}

/* The buffer must hold gpu_snapshot_bytes() bytes. A null buffer is ignored. */
void gpu_snapshot_write(uint8_t* buffer) {
    uint32_t size = gpu_snapshot_bytes();
    if (!buffer) return;
    PstCursor c = pst_cursor_over(buffer, size);
    gpu_snap_emit(&c);
}

int gpu_snapshot_read(const uint8_t* buffer, uint32_t length) {
    /* The length must match exactly: 287 and 289 bytes are both refused. */
    if (!buffer || length != gpu_snapshot_bytes()) return 0;
    PstCursor c = pst_cursor_over((uint8_t*)buffer, length);
    if (!gpu_snap_parse(&c)) return 0;
    /* These steps update state kept outside g_gpu, and gpu_snap_parse does not do them. They run
       only after a successful parse, so a refused block does not disturb them. */
    psx_video_timing_set_pal((int)g_gpu.video_mode);
    ws_scene_detection_reset();
    ws_tag_tables_invalidate();
    gr_set_draw_area(g_gpu.draw_area_left, g_gpu.draw_area_top, g_gpu.draw_area_right,
                     g_gpu.draw_area_bottom);
    ws_nw_sync_target();
    return 1;
}
