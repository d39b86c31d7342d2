/* Display information and display pixels: turns the GP1 display registers into the shown
 * picture's geometry (GpuDisplayInfo), reads shown pixels for screenshots, thumbnails and the SDL
 * present path (through the screen colour table), and keeps the 24-bit movie aids. */
#include <stdlib.h>

#include "gpu_internal.h"
#include "gpu_state.h"
#include "sw_color_lut.h"
#include "psx_env.h"

/* Turns display registers into a GpuDisplayInfo, which the caller then passes to the pixel and row
   readers. 15-bit pixels go through a colour table when a screen kind is chosen, and 24-bit pixels
   bypass it. The table is built at the first 15-bit pixel read after a change. The depth24
   functions work on upload and hold fields in g_gpu that the GP0 and GP1 code also writes. */
static int s_screen_kind_cfg;
static int s_screen_lut_init;
static uint8_t* s_screen_lut;

/* Used when the horizontal range is empty or reversed. */
static const int32_t kNominalWidth[4] = {256, 320, 512, 640};
static const uint32_t kDotDivider[4] = {10, 8, 5, 4};

/* lo and hi bound the visible scanlines, and their difference is frame_lines: 256 - 16 = 240 for
   NTSC, 308 - 20 = 288 for PAL. */
typedef struct VideoStandard {
    int32_t lo, hi, frame_lines, interlaced_lines, centre;
} VideoStandard;

static const VideoStandard kStandards[2] = {
    {16, 256, 240, 480, 272}, /* NTSC */
    {20, 308, 288, 576, 326}, /* PAL */
};

/* Divides the horizontal range by the clocks per pixel and rounds to a multiple of four. A range
   of 2560 with divider 8 gives 320; a quotient of 321 also gives 320, while 322 gives 324. */
static int32_t display_width(const GpuState* g) {
    uint32_t x1 = g->h_display_x1, x2 = g->h_display_x2;
    int32_t w;
    if (g->hres2 & 1u)
        w = x1 < x2 ? (int32_t)(((x2 - x1) / 7u + 2u) & ~3u) : 368;
    else
        w = x1 < x2 ? (int32_t)(((x2 - x1) / kDotDivider[g->hres1 & 3u] + 2u) & ~3u)
                    : kNominalWidth[g->hres1 & 3u];
    /* A range of less than two pixels rounds to zero, so the width is kept at 4 or more. */
    if (w == 0) w = 4;
    if (w > 640) w = 640;
    return w;
}

static int32_t clamp32(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

void gpu_get_display_info(GpuDisplayInfo* info) {
    const GpuState* g = &g_gpu;
    const VideoStandard* std = &kStandards[g->video_mode & 1u];
    info->display_x = (int32_t)g->display_area_x;
    info->display_y = (int32_t)g->display_area_y;
    info->depth24 = (int32_t)(g->display_depth & 1u);
    info->disabled = (int32_t)g->display_disabled;
    info->width = display_width(g);

    int32_t y1 = (int32_t)g->v_display_y1, y2 = (int32_t)g->v_display_y2;
    int32_t lines = 0, top = 0, skip = 0, offset = 0, centred = 0;
    int32_t frame_r = std->frame_lines, interlaced_r = std->interlaced_lines;
    /* An empty or reversed range shows a full 240-line picture, under PAL too. */
    if (y1 >= y2) {
        lines = 240;
        frame_r = 240;
        interlaced_r = 480;
    } else {
        int32_t a = clamp32(y1, std->lo, std->hi), b = clamp32(y2, std->lo, std->hi);
        /* Both ends can clamp to the same line: NTSC 0 to 10 becomes 16 to 16, leaving no lines. */
        if (a < b) {
            lines = b - a;
            top = a - std->lo;
            skip = y1 < std->lo ? std->lo - y1 : 0;
            /* Half the distance from the standard's centre: NTSC 16 to 240 gives (256 - 272) / 2 =
               -8. */
            offset = (a + b - std->centre) / 2;
            centred = 1;
        }
    }
    if (g->vres & 1u) {
        lines *= 2;
        if (info->depth24) {
            top *= 2;
            skip *= 2;
        }
        frame_r = interlaced_r;
        if (centred) offset *= 2;
    }
    info->screen_offset_y = centred ? offset : 0;
    if (!info->depth24) {
        /* VRAM has 512 rows, so a 576-line PAL picture is cut here. */
        if ((g->vres & 1u) && lines > 512) lines = 512;
        info->height = info->frame_lines = lines;
        info->frame_top = 0;
        info->skip_lines = 0;
    } else {
        info->frame_lines = frame_r;
        info->frame_top = top < frame_r ? top : frame_r;
        info->height = top >= frame_r ? 0 : (lines < frame_r - top ? lines : frame_r - top);
        info->skip_lines = skip;
    }
}

static const uint8_t* vram_row_bytes(int32_t row) {
    return (const uint8_t*)(g_gpu_vram + (size_t)(row & 0x1FF) * GPU_VRAM_WIDTH);
}

static const char* screen_env_name(void) {
    static int s_read;
    static const char* s_name;
    if (!s_read) {
        s_name = psx_env("PSX_SCREEN");
        s_read = 1;
    }
    return s_name;
}

static const uint8_t* screen_lut(void) {
    if (!s_screen_lut_init) {
        color_lut_destroy(s_screen_lut);
        s_screen_lut = NULL;
        int kind = s_screen_kind_cfg, named = 0;
        /* A recognised name in the environment wins over the configured kind. */
        if (screen_kind_from_name(screen_env_name(), &named)) kind = named;
        if (kind != 0) {
            ColorLutConfig cfg = {(uint32_t)kind, -1.0, 0};
            s_screen_lut = color_lut_create(&cfg);
            if (s_screen_lut && color_lut_is_passthrough(s_screen_lut)) {
                color_lut_destroy(s_screen_lut);
                s_screen_lut = NULL;
            }
        }
        /* Set even when no table results, so a passthrough or failed table is not tried again for
           each pixel. */
        s_screen_lut_init = 1;
    }
    return s_screen_lut;
}

void gpu_display_pixel_rgb(const GpuDisplayInfo* info, int x, int y, uint8_t* r, uint8_t* g,
                           uint8_t* b) {
    if (info->depth24) {
        int32_t p = 2 * (info->display_x & 0x3FF) + 3 * x;
        /* 24-bit pixels past the 2048-byte row read as black, while the 15-bit path below wraps
           around. */
        if (p < 0 || p + 2 > 2047) {
            *r = *g = *b = 0;
            return;
        }
        const uint8_t* row = vram_row_bytes(y + info->display_y);
        *r = row[p];
        *g = row[p + 1];
        *b = row[p + 2];
        return;
    }
    uint16_t pixel = g_gpu_vram[(size_t)((y + info->display_y) & 0x1FF) * GPU_VRAM_WIDTH +
                                (size_t)((info->display_x + x) & 0x3FF)];
    const uint8_t* lut = screen_lut();
    if (lut) {
        color_lut_map555(lut, pixel, r, g, b);
        return;
    }
    *r = (uint8_t)((pixel & 31u) << 3);
    *g = (uint8_t)(((pixel >> 5) & 31u) << 3);
    *b = (uint8_t)(((pixel >> 10) & 31u) << 3);
}

uint32_t gpu_display_pixel_argb(const GpuDisplayInfo* info, int x, int y) {
    uint8_t r, g, b;
    gpu_display_pixel_rgb(info, x, y, &r, &g, &b);
    return 0xFF000000u | (uint32_t)r << 16 | (uint32_t)g << 8 | b;
}

void gpu_depth24_present_row(const GpuDisplayInfo* info, int row, uint32_t* out, int count) {
    if (!out || count <= 0) return;
    int32_t dx = info->display_x & 0x3FF;
    const uint8_t* bytes = vram_row_bytes(row + info->display_y);
    /* Counts whole pixels left in the row. At dx 0 this is 2045 / 3 + 1 = 682, the last ending at
       byte 2045. Column 1023 has two bytes left, and since C division truncates -1 / 3 to 0, the
       formula would give 1 there. */
    int converted = dx == 1023 ? 0 : (2045 - 2 * dx) / 3 + 1;
    if (converted > count) converted = count;
    for (int k = 0; k < converted; ++k) {
        const uint8_t* p = bytes + 2 * dx + 3 * k;
        out[k] = 0xFF000000u | (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }
    for (int k = converted; k < count; ++k) out[k] = 0xFF000000u;
}

int gpu_display_is_depth24(void) { return (int)(g_gpu.display_depth & 1u); }

int gpu_depth24_rgb_limit(int x, int n) {
    if (!(g_gpu.display_depth & 1u) || n == 0) return n;
    int32_t col = x & 0x3FF;
    if (col < g_gpu.s_d24_upload_x1) {
        /* Bytes uploaded to the right of col; three make a pixel. An upload edge of 480 seen from
           column 0 gives 960 / 3 = 320 pixels. */
        int32_t c = 2 * (g_gpu.s_d24_upload_x1 - col);
        if (c > 3) return c / 3 < n ? c / 3 : n;
    }
    return 0;
}

void gpu_depth24_upload_span_reset(void) { g_gpu.s_d24_upload_x1 = 0; }

/* Each call uses up one held frame, so a hold of 3 returns 1 three times. */
int gpu_depth24_present_hold_tick(void) {
    if (g_gpu.s_d24_present_hold > 0) {
        --g_gpu.s_d24_present_hold;
        return 1;
    }
    return 0;
}

void gpu_depth24_on_savestate_loaded(void) { g_gpu.s_d24_present_hold = 0; }

void gpu_set_screen_kind(int kind) {
    if (kind < 0 || kind > 3) kind = 0;
    if (kind != s_screen_kind_cfg) {
        s_screen_kind_cfg = kind;
        /* The old table stays until screen_lut next runs and replaces it. */
        s_screen_lut_init = 0;
    }
}
