/* The GPU model's state (one global instance, main thread only) and its public interface: the
 * ports the bus and DMA drive, reset and start-up, display information, the VBlank tick, VRAM
 * dirty rows, debug views and the save-state block. Plain C. */
#ifndef GPU_STATE_H
#define GPU_STATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define GPU_VRAM_WIDTH 1024
#define GPU_VRAM_HEIGHT 512
#define GPU_VRAM_PIXELS (GPU_VRAM_WIDTH * GPU_VRAM_HEIGHT)
#define GPU_VRAM_BYTES (GPU_VRAM_PIXELS * 2)
#define GPU_SNAPSHOT_BYTES 288u
#define GPU_A0_HISTORY_CAP 128
#define GPU_C0_HISTORY_CAP 32
#define GPU_SQ_CAPTURE_CAP 32

/* The shown picture, as gpu_get_display_info fills it. */
typedef struct GpuDisplayInfo {
    int32_t display_x;       /* VRAM x origin */
    int32_t display_y;       /* VRAM y origin */
    int32_t width;           /* 4-640, a multiple of 4 */
    int32_t height;          /* lines of the picture to show */
    int32_t frame_lines;     /* lines of the output frame */
    int32_t frame_top;       /* first output line of the picture within the frame */
    int32_t skip_lines;      /* picture lines cut above the visible window */
    int32_t screen_offset_y; /* vertical centring offset, in output lines */
    int32_t depth24;         /* 1: the display holds 24-bit RGB */
    int32_t disabled;        /* 1: the display is blanked */
} GpuDisplayInfo;

typedef struct GpuDrawArea {
    int32_t left, top, right, bottom, offset_x, offset_y;
} GpuDrawArea;

typedef struct GpuShadedQuad {
    int32_t x[4];
    int32_t y[4];
    uint32_t color[4]; /* 24-bit colour words */
} GpuShadedQuad;

typedef struct GpuA0History {
    uint16_t x, y, w, h;
    uint32_t data[4];
    uint32_t words;
    uint32_t func, sp, ra, s1, s2, a0, a1, frame;
    uint32_t stack[10];
} GpuA0History;

typedef struct GpuC0History {
    uint16_t x, y, w, h;
    uint32_t func, sp, s1;
    uint32_t data[4];
    uint32_t words;
} GpuC0History;

/* Split-screen trace of one frame (left and right halves seen, display size). */
typedef struct GpuSplitTrace {
    uint8_t left_seen;
    uint8_t right_seen;
    uint16_t display_w;
    uint16_t display_h;
} GpuSplitTrace;

/* The GP0 port's states (GpuState.gp0_state): waiting for a command word, collecting a command's
 * words, streaming CPU-to-VRAM pixels, walking a poly-line. Saved in states as these numbers. */
typedef enum GpuGp0State {
    GP0_IDLE = 0,
    GP0_PARAMS = 1,
    GP0_CPU_TO_VRAM = 2,
    GP0_POLYLINE_MONO = 3,
    GP0_POLYLINE_SHADED = 4
} GpuGp0State;

/* The GPU's registers. Field names are the hardware model's variable names. */
typedef struct GpuState {
    /* Drawing environment (GP0 0xE1-0xE6 and textured polygons). */
    int32_t texpage_x, texpage_y, semi_transparency, texpage_colors;
    int32_t dither_enabled, draw_to_display, texture_disable;
    uint32_t texture_window_value;
    int32_t draw_area_left, draw_area_top, draw_area_right, draw_area_bottom;
    int32_t draw_offset_x, draw_offset_y;
    int32_t set_mask_bit, check_mask_bit;

    /* Display state (GP1). */
    uint32_t display_area_x, display_area_y;
    uint32_t h_display_x1, h_display_x2, v_display_y1, v_display_y2;
    uint32_t hres1, hres2, vres, video_mode, display_depth, vertical_interlace;
    uint32_t reverse_flag, display_disabled, dma_direction, irq1_flag, lcf, interlace_field;
    uint32_t gpuread_latch;
    uint32_t ws_fb_base[4];
    int32_t ws_fb_n;

    /* Command and transfer state. */
    int32_t gp0_state; /* GpuGp0State */
    uint32_t gp0_cmd_buf[16];
    int32_t gp0_words_needed, gp0_words_collected;
    uint32_t gp0_cmd_source_addr, gp0_next_source_addr;
    uint16_t vram_write_x, vram_write_y, vram_write_w, vram_write_h;
    uint16_t vram_write_col, vram_write_row;
    uint32_t vram_write_remaining;
    uint16_t vram_read_x, vram_read_y, vram_read_w, vram_read_h, vram_read_col, vram_read_row;
    int32_t vram_read_active;
    int32_t polyline_has_prev, polyline_semi_trans;
    uint16_t polyline_color, polyline_prev_c;
    int32_t polyline_prev_x, polyline_prev_y;

    /* Present, VBlank and 24-bit display aids. */
    void (*vblank_callback)(void);
    int32_t s_present_pending, s_flushing_present;
    int32_t gpustat_poll_count;
    int32_t s_d24_upload_x1, s_d24_present_hold, s_d24_prev_disp_h;

    /* Frame traces: drawing offset (GP0 0xE5) and split-screen halves. */
    int32_t g_doff_cnt_this, g_doff_min_this, g_doff_max_this;
    int32_t g_doff_cnt_last, g_doff_min_last, g_doff_max_last;
    GpuSplitTrace split_trace_this, split_trace_last;
    uint8_t split_recent_left_age, split_recent_right_age;
    uint16_t split_recent_display_w, split_recent_display_h;
} GpuState;

extern GpuState g_gpu;
/* 1024 x 512 PS1 pixels, row-major; authoritative, every back end gets this pointer. */
extern uint16_t g_gpu_vram[GPU_VRAM_PIXELS];

/* State and reset. */
void gpu_init(void);
/* Attaches the GPU to the machine core below it: the GP0/GP1 port rows of the bus's I/O table
 * (psx_io_ports.h) and the core's GPU table (psx_gpu_hooks.h). Start-up calls it once, before
 * the first guest access; without it the GPU ports are open bus and no VBlank reaches the GPU.
 * Returns 0 when the bus refused the rows (it then says so on stderr). */
int gpu_register_with_core(void);
void gpu_reset_state(int clear_vram);
void gpu_set_power_on_video_mode(int pal);
uint16_t* gpu_get_vram(void);
uint16_t* gpu_get_vram_ptr(void);
uint32_t gpu_get_vram_bytes(void);
uint16_t gpu_vram_peek(uint32_t x, uint32_t y);

/* GP0 port. */
void gpu_set_gp0_source(uint32_t addr);
void gpu_write_gp0(uint32_t word);
int gp0_command_word_count(uint32_t opcode);
void gp0_commit_cpu_to_vram(void);
void gp0_execute_command(void);
void gp0_dispatch_command(uint32_t opcode);

/* GP1 port and status words. */
void gpu_write_gp1(uint32_t word);
uint32_t gpu_read_gpustat(void);
/* GPUSTAT as a guest read would see it, without counting as a poll (for inspectors). */
uint32_t gpu_peek_gpustat(void);
uint32_t gpu_read_gpuread(void);

/* Display information and display pixels. The pixel readers read the CPU VRAM: callers run
 * gr_sync_cpu first (gpu_backend.h). */
void gpu_get_display_info(GpuDisplayInfo* info);
void gpu_display_pixel_rgb(const GpuDisplayInfo* info, int x, int y, uint8_t* r, uint8_t* g,
                           uint8_t* b);
uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, int x, int y);
void gpu_depth24_present_row(const GpuDisplayInfo* info, int row, uint32_t* out, int count);
int gpu_display_is_depth24(void);
int gpu_depth24_rgb_limit(int x, int n);
void gpu_depth24_upload_span_reset(void);
int gpu_depth24_present_hold_tick(void);
void gpu_depth24_on_savestate_loaded(void);
void gpu_set_screen_kind(int kind);

/* VBlank tick and deferred present. */
void gpu_vblank_tick(void);
void gpu_set_vblank_callback(void (*callback)(void));
void gpu_vblank_flush_present(void);
int gpu_vblank_arm_deferred_present(void);
int gpu_vblank_present_pending(void);
void gpu_vblank_clear_deferred_present(void);
void gpu_vblank_release_present_flush_guard(void);

/* VRAM dirty rows. Writers test g_psx_vram_dirty_tracking before marking. */
extern int g_psx_vram_dirty_tracking;
void gpu_vram_dirty_set_tracking(int on);
int gpu_vram_dirty_tracking(void);
void gpu_vram_dirty_mark_row_impl(int row);
void gpu_vram_dirty_mark_rows(int first, int count);
void gpu_vram_dirty_mark_rect(int x, int y, int w, int h);
void gpu_vram_dirty_mark_all(void);
void gpu_vram_dirty_clear(void);
int gpu_vram_dirty_any(void);
int gpu_vram_dirty_row_count(void);
const uint64_t* gpu_vram_dirty_mask(void);
int gpu_vram_dirty_verify_enabled(void);

/* Vertex decoding and the precise / perspective setups. */
void parse_vertex(uint32_t word, int32_t* x, int32_t* y);
void prepare_precise_triangle(int i0, int i1, int i2, const int32_t xs[3], const int32_t ys[3]);
void prepare_texture_triangle(int i0, int i1, int i2);
void gpu_texture_correction_set(int32_t on);
void gpu_pgxp_rederive_enable(void);
int gpu_texture_correction_enabled(void);
/* Vertices projected for the native-wide view since start (the widescreen census reads it). */
uint64_t gpu_native_wide_projection_vertices(void);

/* Debug counters and histories. */
uint64_t gpu_get_gp0_count(void);
void gpu_get_gp0_stats(uint64_t* nop, uint64_t* fill, uint64_t* draw, uint64_t* env,
                       uint64_t* copy);
uint32_t gpu_get_opcode_count(uint32_t opcode);
uint64_t gpu_gp0_ring_total(void);
uint32_t gpu_gp0_ring_capacity(void);
uint32_t gpu_gp0_ring_max_words(void);
uint32_t gpu_gp0_ring_dump_frame(uint32_t frame, void* records, uint32_t capacity);
void gpu_gp0_ring_frame_span(uint32_t* first, uint32_t* last);
int gpu_get_a0_count(void);
int gpu_get_a0_history(int i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* data0,
                       uint32_t* data1, uint32_t* words);
int gpu_get_a0_extra(int i, uint32_t* func, uint32_t* sp, uint32_t* ra, uint32_t* s1,
                     uint32_t stack[10]);
int gpu_get_a0_src(int i, uint32_t* s2, uint32_t* a0, uint32_t* a1, uint32_t* frame);
int gpu_get_c0_count(void);
int gpu_get_c0_history(int i, uint16_t* x, uint16_t* y, uint16_t* w, uint16_t* h, uint32_t* func,
                       uint32_t* sp, uint32_t* s1, uint32_t* data0, uint32_t* data1,
                       uint32_t* words);
void gpu_get_crtc_debug(uint32_t* x1, uint32_t* x2, uint32_t* y1, uint32_t* y2, uint32_t* hres1,
                        uint32_t* hres2);
void gpu_get_draw_area(GpuDrawArea* area);
void gpu_arm_shaded_quad_capture(void);
int gpu_get_shaded_quad_capture(const GpuShadedQuad** buffer);
void gpu_texture_correction_stats(uint64_t* calls, uint64_t* applied, uint64_t* disabled,
                                  uint64_t* no_source, uint64_t* no_depth);
int gpu_texture_correction_hits(void);
extern uint64_t g_pollhack_vblank_count;

/* Save-state block (section 7 of the machine-state container). */
struct PstCursor;
int gpu_snap_emit(struct PstCursor* c);
int gpu_snap_parse(struct PstCursor* c);
uint32_t gpu_snapshot_bytes(void);
void gpu_snapshot_write(uint8_t* buffer);
int gpu_snapshot_read(const uint8_t* buffer, uint32_t length);

/* Co-simulation dump and render-pass checkpoints. */
uint32_t gpu_cosim_snapshot_bytes(void);
void gpu_cosim_snapshot_write(uint8_t* buffer);
void gpu_cosim_dump(char* text, int size);
int gpu_pass_checkpoint_save(void);
void gpu_pass_checkpoint_restore(void);
uint64_t gpu_pass_state_hash(void);

#ifdef __cplusplus
}
#endif

#endif /* GPU_STATE_H */
