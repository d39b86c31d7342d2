/* Native-wide camera view and view layers: how many extra pixels a scrolling 2D game reveals left
 * and right of the 4:3 picture, how far the picture shifts and how much stays padding, from the
 * game's camera and level bounds; one view per background layer; host-arena packets carry their
 * own view. Also the per-packet view preparation of the GP0 command path. */
#include "gpu_backend.h"
#include "gpu_internal.h"
#include "ws_internal.h"

/* One bit per background layer, stored when a layer begins and read when its view is worked out; a
   clear bit keeps the layer on the shared camera view. Views flow from the camera sample to the
   layer records, and from there to each packet through its source address. */
static uint32_t s_view_independent_mask;

/* Covers the packets from lo up to but not including hi, as physical addresses, together with the
   view they are drawn with. */
typedef struct ViewLayer {
    uint32_t lo, hi, frame;
    WsView view;
} ViewLayer;
static ViewLayer s_layers[8];

/* Margin pre-clear marks per VRAM row. */
static uint32_t s_clear_frame[512], s_clear_generation[512];

/* Extra pixels per side, or 0 when the picture isn't native-wide. */
static int32_t side_offset(void) {
    return ws_mode == 2 && !gpu_ws_present_native_43() ? ws_nw_configured_offset() : 0;
}

static WsView symmetric(int32_t n) { return (WsView){n, n, 0, 0, 0}; }

int ws_view_fully_configured(void) {
    return ws_view_camera_addr && ws_view_min_addr && ws_view_max_addr && ws_view_active_addr;
}

int ws_view_configured(void) {
    return ws_view_fully_configured() && ws_mode == 2 && !gpu_ws_present_native_43() &&
           ws_disp_w() <= 384;
}

/* Splits the 2n extra pixels between the sides by the room the camera has left in the level. Left,
   right and both pads always add up to 2n in the bounded case. With n 40, bounds 0 to 1000 and
   camera 10, left is 10, right 70 and shift -30. */
void ws_view_sample(void) {
    int32_t mn, mx;
    if (ws_view_bounds_override) {
        mn = ws_view_bounds_min;
        mx = ws_view_bounds_max;
    } else {
        mx = (int16_t)psx_read_half(ws_view_max_addr);
        mn = (int16_t)psx_read_half(ws_view_min_addr);
    }
    const int32_t cam = (int16_t)psx_read_half(ws_view_camera_addr);
    if (ws_mode != 2 || gpu_ws_present_native_43()) {
        ws_view = (WsView){0, 0, 0, 0, 0};
    } else {
        const int32_t n = ws_nw_configured_offset();
        /* Inverted bounds or a camera outside them can't be split, so both sides get n. */
        if (n <= 0 || mx < mn || cam < mn || cam > mx) {
            ws_view = symmetric(n);
        } else {
            const int32_t t = 2 * n, room_l = cam - mn, room_r = mx - cam;
            const int32_t rl = n < room_l ? n : room_l;
            /* Right takes what left can't use, then left takes what right can't use; the order
               lets either edge hand its surplus over. */
            int32_t right = room_r < t - rl ? room_r : t - rl;
            int32_t left = room_l < t - right ? room_l : t - right;
            /* What neither side can fill becomes padding. With bounds 0 to 20, camera 5 and n 40,
               left is 5, right 15, the pads 30 each and shift -5. */
            const int32_t rest = t - left - right;
            WsView v = {left, right, 0, rest / 2, rest - rest / 2};
            v.shift = left + v.pad_left - n;
            ws_view = v;
        }
        /* An inactive view discards the split above. */
        if (psx_read_byte(ws_view_active_addr) == 0) ws_view = symmetric(side_offset());
    }
    ws_view_frame = ws_frame();
}

/* A sample counts for its own frame and the next; after that the symmetric view takes over. */
void ws_view_current(WsView* out) {
    const uint32_t f = ws_frame();
    if (ws_view_configured() && (ws_view_frame == f || ws_view_frame + 1u == f))
        *out = ws_view;
    else
        *out = symmetric(side_offset());
}

static int host_packet_view(WsView* out) {
    uint32_t tag = 0;
    if (!g_bg2d_host_size || !gpu_bg2d_packet(&tag)) return 0;
    const uint32_t a = g_gpu.gp0_cmd_source_addr & 0x1FFFFFFFu;
    const uint32_t xw = psx_read_word(a + 12u);
    /* For this tag value only the low half of the word is the shift, sign-extended; otherwise the
       whole word is. */
    const int32_t x = (tag & 0x7FFFFFFFu) == 0x56344248u ? (int16_t)xw : (int32_t)xw;
    const int32_t c = (int32_t)psx_read_word(a + 16u), d = (int32_t)psx_read_word(a + 20u);
    const int wide = ws_mode == 2 && !gpu_ws_present_native_43();
    const int32_t n = wide ? ws_nw_configured_offset() : 0;
    /* Undoes the sampling formulas to recover left and right. Shift -5 with pads 30 and 30 at n 40
       gives left 5 and right 15. */
    out->left = wide ? x + n - c : x - c;
    out->right = (wide ? 2 * n : 0) - out->left - c - d;
    out->shift = x;
    out->pad_left = c;
    out->pad_right = d;
    return 1;
}

/* The packet's own view wins, then the layer whose address range holds it, then the shared one. */
void ws_view_packet_full(WsView* out) {
    if (host_packet_view(out)) return;
    if (ws_view_configured()) {
        const uint32_t f = ws_frame(), a = g_gpu.gp0_cmd_source_addr & 0x1FFFFFFFu;
        for (int i = 0; i < 8; ++i) {
            const ViewLayer* l = &s_layers[i];
            if ((l->frame == f || l->frame + 1u == f) && a >= l->lo && a < l->hi) {
                *out = l->view;
                return;
            }
        }
    }
    ws_view_current(out);
}

void ws_view_packet(int32_t* shift, int32_t* pad_left, int32_t* pad_right) {
    WsView v;
    ws_view_packet_full(&v);
    if (shift) *shift = v.shift;
    if (pad_left) *pad_left = v.pad_left;
    if (pad_right) *pad_right = v.pad_right;
}

static uint32_t layer_addr(int layer) {
    return g_bg2d_layer_base + (uint32_t)layer * g_bg2d_layer_struct_stride;
}

/* Starts from the shared view and replaces it only for an independent layer whose flag bit is set
   in guest memory. */
void ws_bg2d_layer_view(WsView* out, int layer) {
    ws_view_current(out);
    if (!ws_view_configured() || layer < 0 || layer > 7 ||
        !((s_view_independent_mask >> layer) & 1u))
        return;
    const uint32_t base = layer_addr(layer);
    if (!(psx_read_byte(base + 82u) & 0x80u)) return;
    const int32_t s = (int16_t)psx_read_half(base + 10u);
    const int32_t first = psx_read_byte(base + 77u), last = psx_read_byte(base + 78u);
    /* The layer's extent is counted in 256-pixel pages, and last is inclusive. */
    const int32_t start = first * 256, end = (last + 1) * 256;
    const int32_t W = ws_disp_w(), n = ws_nw_configured_offset(), T = W + 2 * n;
    if (end - start < T) {
        if (!g_bg2d_host_size || !(first < last + 1)) return;
        /* A layer narrower than the wide picture is centred between pads. One page at W 256 and n
           40 gives T 336, pads of 40 and, at scroll 0, shift 0. */
        const int32_t pl = (T - (end - start)) / 2;
        out->pad_left = pl;
        out->shift = s - start + pl - n;
        out->pad_right = T - (end - start) - pl;
        out->right = s + W < end ? end - s - W : 0;
        out->left = start < s ? s - start : 0;
    } else if (start <= s && s + W <= end) {
        int32_t left = s - start < out->shift + n ? s - start : out->shift + n;
        /* Raises left so the right side stops at the layer's end. With W 320, n 40, end 512 and
           scroll 190, left becomes 78 and right 2. */
        if (left < T - (end - s)) left = T - (end - s);
        out->left = left;
        out->shift = left - n;
        out->right = 2 * n - left;
    }
}

void gpu_ws_bg2d_begin_view_layer(int layer, uint32_t addr, uint32_t independent_mask) {
    if (g_bg2d_host_size) {
        /* Layer 0 opens a new generation, which makes the margins due for clearing again. */
        if (layer == 0) ++g_bg2d_host_generation;
        if (ws_view_configured()) ws_view_sample();
    }
    if (ws_view_configured() && layer >= 0 && layer <= 7) {
        ws_view_layer = layer;
        s_view_independent_mask = independent_mask;
        s_layers[layer].frame = ws_frame();
        /* The range is empty until the layer ends, so no packet matches a half-built layer. */
        s_layers[layer].lo = s_layers[layer].hi = addr & 0x1FFFFFFFu;
    }
}

void gpu_ws_bg2d_end_view_layer(int layer, uint32_t addr) {
    if (!ws_view_configured() || layer < 0 || layer >= 8) return;
    s_layers[layer].hi = addr & 0x1FFFFFFFu;
    ws_bg2d_layer_view(&s_layers[layer].view, layer);
    ws_view_layer = -1;
}

/* Returns the display width, or 0 with out unwritten when no wide view applies. */
int32_t gpu_ws_bg2d_get_view(int layer, int32_t out[5]) {
    if (!out || ws_mode != 2 || gpu_ws_present_native_43() || ws_disp_w() > 384) return 0;
    WsView v;
    ws_bg2d_layer_view(&v, layer);
    out[0] = v.left;
    out[1] = v.right;
    out[2] = v.shift;
    out[3] = v.pad_left;
    out[4] = v.pad_right;
    return ws_disp_w();
}

void gpu_ws_bg2d_set_host_arena(uint32_t addr, uint32_t size) {
    g_bg2d_host_base = addr & 0x1FFFFFFFu;
    /* A size of 0 switches the arena off; too small or not 32-byte aligned counts as off. */
    g_bg2d_host_size = (size < 32u || (addr & 31u)) ? 0u : size;
}

void ws_view_prepare_packet(uint32_t opcode) {
    const GpuState* g = &g_gpu;
    WsView cur;
    ws_view_current(&cur);
    const int nw = ws_mode == 2 && !gpu_ws_present_native_43();
    if (opcode >= 0x20 && opcode <= 0x7F && nw && ws_disp_w() <= 384 &&
        (ws_view_fully_configured() || g_bg2d_host_size)) {
        const int32_t row = g->draw_area_top > 511 ? 511 : g->draw_area_top;
        const uint32_t f = ws_frame();
        /* With an arena, margins are cleared once per generation for each top row; without one,
           once per frame and only if there is padding. */
        const int due = g_bg2d_host_size
                            ? s_clear_generation[row] != g_bg2d_host_generation
                            : (cur.pad_left || cur.pad_right) && s_clear_frame[row] != f + 1u;
        if (due && row >= 0 && gpu_is_recorded_fb_base((uint32_t)g->draw_area_left)) {
            /* Stores the frame plus one, so the table's initial zeros don't pass for a clear done
               in frame 0. */
            s_clear_frame[row] = f + 1u;
            s_clear_generation[row] = g_bg2d_host_generation;
            gr_wide_clear_margins(g->draw_area_left, g->draw_area_top,
                                  g->draw_area_bottom - g->draw_area_top + 1, 0, 3);
        }
    }
    WsView v;
    ws_view_packet_full(&v);
    const uint32_t a = g->gp0_cmd_source_addr & 0x1FFFFFFFu;
    int32_t d = 0;
    if (nw && ws_nw_left_hud_packet_lo < ws_nw_left_hud_packet_hi &&
        g->gp0_cmd_source_addr != 0xFFFFFFFFu && a >= ws_nw_left_hud_packet_lo &&
        a < ws_nw_left_hud_packet_hi) {
        /* HUD packets stay put: the camera's shift and padding are dropped for them. */
        v.shift = v.pad_left = v.pad_right = 0;
    } else if (!(g_bg2d_host_size && ws_primitive_role_wide()) && ws_nw_explicit_hud_delta(&d)) {
        v.shift = v.pad_left = v.pad_right = 0;
    }
    /* Runs for every opcode, so a packet never draws with the view of the one before it. */
    gr_wide_set_view(ws_view_fully_configured() && nw && ws_disp_w() < 385, v.shift, v.pad_left,
                     v.pad_right);
}
