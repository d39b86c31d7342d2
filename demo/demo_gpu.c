/* GPU drawing of the demo through the GP0/GP1 ports: display set-up, double buffering, filled
 * rectangles, flat and Gouraud polygons, text as textured sprites from a 15-bit font sheet
 * uploaded to VRAM, and pixel read-back for the checks. */
#include "demo_logic.h"
#include "demo_platform.h"

#define GPU_SPIN 200000
#define FONT_VRAM_X 640 /* texture page 10 */
#define FONT_VRAM_Y 0
#define FONT_SHEET_W 128
#define FONT_SHEET_H 48

static int s_draw_y0;

static void gp0(uint32_t w) { IO32(GPU_DATA) = w; }
static void gp1(uint32_t w) { IO32(GPU_STAT) = w; }
static uint32_t xy(int x, int y) { return ((uint32_t)(y & 0xFFFF) << 16) | (uint32_t)(x & 0xFFFF); }
static uint32_t bgr(uint32_t rgb) {
    return ((rgb >> 16) & 0xFFu) | (rgb & 0xFF00u) | ((rgb & 0xFFu) << 16);
}

int gpu_wait_idle(void) {
    for (int i = 0; i < GPU_SPIN; i++)
        if (IO32(GPU_STAT) & (1u << 26)) return 1;
    return 0;
}

void gpu_init_display(void) {
    gp1(0x00000000u); /* reset */
    gp1(0x06C60260u); /* horizontal display range */
    gp1(0x07042018u); /* vertical display range (NTSC) */
    gp1(0x08000001u); /* 320x240, NTSC, 15-bit */
    gp1(0x05000000u); /* display start 0,0 */
    gp1(0x03000000u); /* display on */
    gpu_wait_idle();
    gp0(0xE1000400u); /* drawing to the displayed area allowed */
    gp0(0xE6000000u); /* no mask */
    gpu_set_draw_buffer(0);
}

void gpu_set_draw_buffer(int y0) {
    s_draw_y0 = y0;
    gpu_wait_idle();
    gp0(0xE3000000u | ((uint32_t)y0 << 10));
    gp0(0xE4000000u | ((uint32_t)(y0 + SCREEN_H - 1) << 10) | (SCREEN_W - 1));
    gp0(0xE5000000u | ((uint32_t)y0 << 11));
}

void gpu_show_buffer(int y0) { gp1(0x05000000u | ((uint32_t)y0 << 10)); }

void gpu_fill(int x, int y, int w, int h, uint32_t rgb) {
    gpu_wait_idle();
    gp0(0x02000000u | bgr(rgb));
    gp0(xy(x, y + s_draw_y0)); /* fills ignore the drawing offset */
    gp0(xy(w, h));
}

void gpu_flat_triangle(const int16_t v[6], uint32_t rgb) {
    gpu_wait_idle();
    gp0(0x20000000u | bgr(rgb));
    gp0(xy(v[0], v[1]));
    gp0(xy(v[2], v[3]));
    gp0(xy(v[4], v[5]));
}

void gpu_gouraud_quad(const int16_t v[8], const uint32_t rgb[4]) {
    gpu_wait_idle();
    for (int i = 0; i < 4; i++) {
        gp0((i == 0 ? 0x38000000u : 0) | bgr(rgb[i]));
        gp0(xy(v[2 * i], v[2 * i + 1]));
    }
}

/* The font sheet: 16 glyphs a row, white texels where the glyph has a bit, 0 (transparent)
 * elsewhere, two texels a word. */
void gpu_upload_font(void) {
    gpu_wait_idle();
    gp0(0xA0000000u);
    gp0(xy(FONT_VRAM_X, FONT_VRAM_Y));
    gp0(xy(FONT_SHEET_W, FONT_SHEET_H));
    for (int y = 0; y < FONT_SHEET_H; y++) {
        for (int x = 0; x < FONT_SHEET_W; x += 2) {
            uint32_t word = 0;
            for (int k = 0; k < 2; k++) {
                int index = (y / 8) * 16 + (x + k) / 8;
                int bit = (k_demo_font[index][y % 8] >> ((x + k) % 8)) & 1;
                if (bit) word |= 0x7FFFu << (16 * k);
            }
            gp0(word);
        }
    }
    gpu_wait_idle();
}

void gpu_text(int x, int y, const char* s) {
    gpu_wait_idle();
    gp0(0xE1000400u | (2u << 7) | (FONT_VRAM_X / 64)); /* 15-bit texture page of the font */
    for (; *s; s++, x += 8) {
        if (*s == ' ') continue;
        int u, v;
        demo_glyph_uv(demo_glyph_index(*s), &u, &v);
        gpu_wait_idle();
        gp0(0x65808080u); /* textured rectangle, raw texture */
        gp0(xy(x, y));
        gp0((uint32_t)((v + FONT_VRAM_Y) << 8) | (uint32_t)u);
        gp0(xy(8, 8));
    }
    gp0(0xE1000400u);
}

uint16_t gpu_read_pixel(int x, int y) {
    gpu_wait_idle();
    gp0(0x01000000u); /* flush the texture cache, and with it any pending drawing */
    gp0(0xC0000000u);
    gp0(xy(x, y));
    gp0(xy(2, 1));
    for (int i = 0; i < GPU_SPIN && !(IO32(GPU_STAT) & (1u << 27)); i++) {}
    return (uint16_t)(IO32(GPU_DATA) & 0xFFFFu);
}
