/* Background column hooks: a tile-based 2D game draws its layers with loops over a fixed number of
 * 16-pixel columns and streams new columns into a ring in guest RAM. In native-wide mode the
 * loops draw more columns starting further left, and the whole ring can be refilled from the
 * game's map so the side margins show the right columns. Each hook returns the game's own value
 * whenever the widened view does not apply. */
#include "gpu_backend.h"
#include "gpu_internal.h"
#include "ws_internal.h"

static uint32_t g_bg2d_layer_count = 3u;
/* Set only by this file's configuration entry. */
static uint32_t g_bg2d_ring_base = 0x800A21B8u, g_bg2d_map_size_addr = 0x800CD338u,
                g_bg2d_layer_stride_addr = 0x8008EC10u, g_bg2d_ring_cols = 64u,
                g_bg2d_packet_cap = 1000u, g_bg2d_native_cols = 21u;
static int32_t g_bg2d_parent_links = 1;
/* All ones means no frame has been handled yet, so frame 0 still gets its work done. */
static uint32_t s_refill_frame = 0xFFFFFFFFu, s_stage_init_frame = 0xFFFFFFFFu;
static int s_freshfix = 1;
static uint64_t s_refill_cols;

/* Stores the values unchecked and refills nothing itself. ring_cols must be a nonzero power of
   two, because refill masks column numbers with ring_cols - 1. Each layer's ring is taken as 32
   rows of ring_cols halfwords, which is the ring_cols * 64 bytes used in the address sums. */
void gpu_ws_bg2d_configure(uint32_t layer_base, uint32_t ring_base, uint32_t map_size_addr,
                           uint32_t layer_stride_addr, uint32_t ring_cols, uint32_t layer_count,
                           uint32_t layer_struct_stride, uint32_t packet_cap) {
    g_bg2d_layer_base = layer_base;
    g_bg2d_ring_base = ring_base;
    g_bg2d_map_size_addr = map_size_addr;
    g_bg2d_layer_stride_addr = layer_stride_addr;
    g_bg2d_ring_cols = ring_cols;
    g_bg2d_layer_count = layer_count;
    g_bg2d_layer_struct_stride = layer_struct_stride;
    g_bg2d_packet_cap = packet_cap;
}

int gpu_ws_bg2d_set_parent_links(int on) {
    g_bg2d_parent_links = on != 0;
    return g_bg2d_parent_links;
}

void gpu_ws_qrv4_set_freshfix(int on) { s_freshfix = on != 0; }
int gpu_ws_qrv4_freshfix_get(void) { return s_freshfix; }
uint64_t gpu_ws_qrv4_refill_cols(void) { return s_refill_cols; }

static int widened_2d(void) {
    return ws_mode == 2 && !gpu_ws_present_native_43() && ws_disp_w() <= 384;
}

/* Widened-view test A with the view of the layer being drawn. */
static int view_lr(int32_t* l, int32_t* r) {
    WsView v;
    ws_bg2d_layer_view(&v, ws_view_layer);
    *l = v.left;
    *r = v.right;
    /* l and r are filled in even when the result is 0; psx_ws_bg2d_cols relies on that and tests l
       under its own conditions. */
    return !g_bg2d_host_size && widened_2d();
}

static int32_t cols_of(int32_t v) { return (v + 15) / 16; }
/* The pixel width of the columns that cover v: 53 gives 64, which equals 16 times cols_of(53).
   Start x and start column have to move by the same distance or the tiles would shift sideways. */
static int32_t ceil16(int32_t v) { return (v + 15) & ~15; }

static int refill_condition(void) {
    return !g_bg2d_host_size && s_freshfix && widened_2d() && ws_nw_configured_offset() > 0;
}

static uint32_t layer_struct(uint32_t i) {
    return g_bg2d_layer_base + i * g_bg2d_layer_struct_stride;
}

/* Layer scroll with the parent's added when parent links are on. */
static void layer_scroll(uint32_t i, int32_t* sx, int32_t* sy) {
    const uint32_t s = layer_struct(i);
    *sx = (int16_t)psx_read_half(s + 10u);
    *sy = (int16_t)psx_read_half(s + 14u);
    const uint32_t flags = psx_read_byte(s + 82u);
    /* The byte is a parent layer index unless bit 7 is set; an index past the layer count is
       ignored. One level is followed, so a parent's own parent adds nothing. */
    if (g_bg2d_parent_links && !(flags & 0x80u) && flags < g_bg2d_layer_count) {
        const uint32_t p = layer_struct(flags);
        *sx += (int16_t)psx_read_half(p + 10u);
        *sy += (int16_t)psx_read_half(p + 14u);
    }
}

typedef struct ColumnAddr {
    uint32_t map_base, tile_base, width, stride;
} ColumnAddr;

/* The two base pointers are read from the scratchpad at the moment of the call, so they hold what
   the game last put there. A zero pointer or map width makes the caller skip the column. */
static int column_sources(ColumnAddr* a) {
    a->map_base = psx_read_word(0x1F800004u);
    a->tile_base = psx_read_word(0x1F800008u);
    a->width = psx_read_byte(g_bg2d_map_size_addr);
    a->stride = psx_read_half(g_bg2d_layer_stride_addr);
    return a->map_base && a->tile_base && a->width;
}

/* Visits the rows of column x of layer i: ring entry address and map tile entry address. Returns
 * 0 when the column is skipped. */
typedef void (*RowVisit)(uint32_t ring_addr, uint32_t tile_addr, void* ctx);

static int visit_column(uint32_t i, int32_t x, int32_t sx, int32_t sy, RowVisit visit, void* ctx) {
    const uint32_t s = layer_struct(i);
    const int32_t first = psx_read_byte(s + 77u), last = psx_read_byte(s + 78u);
    /* Map pages are 256 pixels wide. As first comes from an unsigned byte, this also turns away
       negative x, which the shift and modulo below depend on. */
    if (x < first * 256) return 0;
    int32_t p = x >> 8;
    /* A column past the last page wraps back by the length of the page range, unless the scroll
       itself is already past the end. With pages 2 to 5, x = 1540 is page 6 and reads page 2. */
    if (p > last) {
        if (sx >= (last + 1) * 256) return 0;
        p -= last - first + 1;
    }
    ColumnAddr a;
    if (!column_sources(&a)) return 0;
    const uint32_t ring_col = (uint32_t)(x % (int32_t)(g_bg2d_ring_cols * 16u)) >> 4;
    /* Starts one 16-pixel row above the scroll position. Near the top that row would be negative,
       so the start is held at 0 and one row fewer is visited. */
    const int32_t y0 = sy - 16, rows = y0 < 0 ? 17 : 18, y = y0 > 0 ? y0 : 0;
    /* The ring repeats every 512 pixels (32 rows) while map pages are 256 high: sy = 300 gives y =
       284, ring row 17, page row 1 and row 1 within the page. */
    uint32_t ring_row = ((uint32_t)y & 0x1FFu) >> 4, page_row = (uint32_t)y >> 8;
    uint32_t meta_row = ring_row & 15u;
    for (int r = 0; r < rows; ++r) {
        const uint32_t map = a.map_base + i * a.stride + page_row * a.width + (uint32_t)p;
        const uint32_t meta = psx_read_byte(map);
        /* A map byte selects a 512-byte block of 16 rows by 16 halfword entries, and the low four
           bits of the ring column pick the entry in the row. */
        const uint32_t tile = a.tile_base + meta * 512u + meta_row * 32u + (ring_col & 15u) * 2u;
        const uint32_t ring = g_bg2d_ring_base + i * g_bg2d_ring_cols * 64u +
                              ring_row * g_bg2d_ring_cols * 2u + ring_col * 2u;
        visit(ring, tile, ctx);
        ring_row = (ring_row + 1u) & 31u;
        if (++meta_row == 16u) {
            meta_row = 0;
            ++page_row;
        }
    }
    return 1;
}

static void copy_row(uint32_t ring, uint32_t tile, void* ctx) {
    (void)ctx;
    psx_host_write_half(ring, psx_read_half(tile));
}

/* Rewrites the native columns and both side margins of each layer. The counter restarts here and
   counts copied columns, not blanked or skipped ones. */
static void refill(void) {
    s_refill_cols = 0;
    for (uint32_t i = 0; i < g_bg2d_layer_count; ++i) {
        int32_t sx, sy;
        layer_scroll(i, &sx, &sy);
        WsView v;
        ws_bg2d_layer_view(&v, (int)i);
        /* Dividing by -16 gives the negated count of left columns. A view of 53 pixels on each
           side with 21 native columns runs k from 68 / -16 = -4 up to 24, 29 columns in all. */
        const int32_t k0 = (v.left + 15) / -16,
                      k_end = cols_of(v.right) + (int32_t)g_bg2d_native_cols;
        for (int32_t k = k0; k < k_end; ++k) {
            const int32_t x = sx + 16 * k;
            if (x < 0) {
                /* Left of the map origin there is no tile to copy, so the ring column is zeroed;
                   otherwise it would keep showing old tiles. The mask wraps negative columns: sx =
                   20 and k = -3 give -2, which is ring column 62. */
                const uint32_t col = (uint32_t)(k + sx / 16) & (g_bg2d_ring_cols - 1u);
                /* Same row range as in visit_column; the two must change together. */
                const int32_t rows = sy - 16 < 0 ? 17 : 18;
                uint32_t row = ((uint32_t)(sy - 16 > 0 ? sy - 16 : 0) & 0x1FFu) >> 4;
                for (int r = 0; r < rows; ++r, row = (row + 1u) & 31u)
                    psx_host_write_half(g_bg2d_ring_base + i * g_bg2d_ring_cols * 64u +
                                            row * g_bg2d_ring_cols * 2u + col * 2u,
                                        0);
                continue;
            }
            if (visit_column(i, x, sx, sy, copy_row, NULL)) ++s_refill_cols;
        }
    }
}

/* Runs once per frame, on the first column count or start column request. The view is sampled
   before the refill, which takes its column range from the layer view. */
static void frame_refresh(void) {
    const uint32_t f = ws_frame();
    if (s_refill_frame == f) return;
    s_refill_frame = f;
    if (ws_view_configured()) ws_view_sample();
    if (refill_condition()) refill();
}

int psx_ws_bg2d_cols(int n) {
    /* Kept before the refresh, because the refill triggered below uses this count for its right
       limit. */
    g_bg2d_native_cols = (uint32_t)n;
    frame_refresh();
    if (g_bg2d_host_size || ws_mode != 2) return n;
    int32_t l, r;
    const int a = view_lr(&l, &r);
    int32_t extra = 0;
    /* Left and right margins are rounded up to whole columns separately: n = 21 with 53 pixels on
       each side gives 21 + 4 + 4 = 29, the same span that refill writes. */
    if (!gpu_ws_present_native_43() && ws_disp_w() <= 384 && l > 0) extra += (l + 15) >> 4;
    if (a) extra += cols_of(r);
    return (int)((uint32_t)n + (uint32_t)extra);
}

int psx_ws_bg2d_startcol(int c, unsigned mask) {
    frame_refresh();
    int32_t l, r;
    /* Unsigned subtraction lets the start wrap round the ring: c = 2 with l = 53 and mask 0x3F
       gives -2, masked to 62. The mask must be one less than a power of two. */
    if (view_lr(&l, &r) && l > 0) return (int)(((uint32_t)c - (uint32_t)((l + 15) >> 4)) & mask);
    return (int)((uint32_t)c & mask);
}

/* Moves the first column left by whole tiles, to match psx_ws_bg2d_startcol: with l = 53, x = 0
   becomes -64 for four extra columns. */
int psx_ws_bg2d_startx(int x) {
    int32_t l, r;
    if (view_lr(&l, &r) && l > 0) return (int)((uint32_t)x - (uint32_t)ceil16(l));
    return x;
}

int psx_ws_bg2d_stream_left(int x) { return psx_ws_bg2d_startx(x); }

int psx_ws_bg2d_stream_right(int x) {
    int32_t l, r;
    if (view_lr(&l, &r)) return (int)((uint32_t)x + 16u * (uint32_t)cols_of(r));
    return x;
}

/* The guest's own compare is signed (SLT). */
int psx_ws_bg2d_undercap(int counter, int cap) {
    int32_t l, r;
    /* 64 bits wide, so that the unsigned configured cap keeps its value in the signed compare. */
    int64_t c = cap;
    /* The configured cap replaces the game's own when at least one extra column is drawn, as the
       added tiles need more packets. */
    if (view_lr(&l, &r) && (l > 0 ? (l + 15) >> 4 : 0) + cols_of(r) > 0) c = g_bg2d_packet_cap;
    return counter < c;
}

int psx_ws_qrv4_bg_cols(int n) { return psx_ws_bg2d_cols(n); }
/* The fixed mask fits a ring of 64 columns, whatever column count has been configured. */
int psx_ws_qrv4_bg_startcol(int c) { return psx_ws_bg2d_startcol(c, 0x3Fu); }
int psx_ws_qrv4_bg_startx(int x) { return psx_ws_bg2d_startx(x); }
int psx_ws_qrv4_bg_stream_left(int x) { return psx_ws_bg2d_stream_left(x); }
int psx_ws_qrv4_bg_stream_right(int x) { return psx_ws_bg2d_stream_right(x); }
int psx_ws_qrv4_bg_undercap(int counter) { return psx_ws_bg2d_undercap(counter, 1000); }
int psx_ws_qrv4_bg_bufbase(int addr) { return addr; }

/* Acts at most once per frame. The generation number goes up even when g_bg2d_host_size is set;
   just the margin clearing is left out then. */
void psx_ws_qrv4_bg_stage_init(void) {
    if (!ws_clear_reveal || ws_mode != 2) return;
    const uint32_t f = ws_frame();
    if (s_stage_init_frame == f) return;
    s_stage_init_frame = f;
    ++g_qrv4_void_generation;
    if (g_bg2d_host_size) return;
    for (int i = 0; i < g_gpu.ws_fb_n && i < 4; ++i)
        gr_wide_clear_margins((int)g_gpu.ws_fb_base[i], 0, 512, 0, 3);
}

/* Neither limited to once per frame nor recorded as this frame's refill, so a later frame_refresh
   in the same frame can refill again. It does not sample the view first. */
void psx_ws_qrv4_bg_refill_all(void) {
    if (refill_condition()) refill();
}

typedef struct CompareCtx {
    int rows, mismatches;
} CompareCtx;

static void compare_row(uint32_t ring, uint32_t tile, void* ctx) {
    CompareCtx* c = (CompareCtx*)ctx;
    ++c->rows;
    if (psx_read_half(ring) != psx_read_half(tile)) ++c->mismatches;
}

/* Compares the ring with the map without writing to either, over the native columns and not the
   margins. Returns the number of rows compared; 0 means nothing could be checked, not that all
   matched. mismatches may be null. */
int gpu_ws_qrv4_validate(int* mismatches) {
    CompareCtx c = {0, 0};
    for (uint32_t i = 0; i < g_bg2d_layer_count; ++i) {
        int32_t sx, sy;
        layer_scroll(i, &sx, &sy);
        for (uint32_t k = 0; k < g_bg2d_native_cols; ++k) {
            const int32_t x = sx + 16 * (int32_t)k;
            if (x >= 0) visit_column(i, x, sx, sy, compare_row, &c);
        }
    }
    if (mismatches) *mismatches = c.mismatches;
    return c.rows;
}
