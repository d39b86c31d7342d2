/* Fill rate of the software rasteriser at native scale: flat, Gouraud and textured triangles (and
 * sprites for comparison), in Mpixel/s of pixels written per CPU second. Each run draws 256 x 256
 * quads (two triangles) across VRAM with the drawing area open and no blending; every run's figure
 * and their median are printed. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bench_cpu_clock.h"
#include "sw_rasteriser.h"

enum { QUAD = 256, FRAMES = 40, RUNS = 5 };

static uint16_t* s_vram;

typedef void (*DrawQuad)(int32_t x, int32_t y);

static void flat_quad(int32_t x, int32_t y) {
    sw_draw_flat_triangle(x, y, x + QUAD, y, x, y + QUAD, 0x1234);
    sw_draw_flat_triangle(x + QUAD, y, x, y + QUAD, x + QUAD, y + QUAD, 0x1234);
}

static void gouraud_quad(int32_t x, int32_t y) {
    sw_draw_gouraud_triangle(x, y, 0x001F, x + QUAD, y, 0x03E0, x, y + QUAD, 0x7C00);
    sw_draw_gouraud_triangle(x + QUAD, y, 0x03E0, x, y + QUAD, 0x7C00, x + QUAD, y + QUAD, 0x7FFF);
}

static uint16_t s_page;

static void textured_quad(int32_t x, int32_t y) {
    sw_draw_textured_triangle(x, y, 0, 0, x + QUAD, y, 255, 0, x, y + QUAD, 0, 255, 0, 480, s_page);
    sw_draw_textured_triangle(x + QUAD, y, 255, 0, x, y + QUAD, 0, 255, x + QUAD, y + QUAD, 255,
                              255, 0, 480, s_page);
}

static void shaded_textured_quad(int32_t x, int32_t y) {
    sw_draw_shaded_textured_triangle(x, y, 0, 0, 0x808080, x + QUAD, y, 255, 0, 0x406080, x,
                                     y + QUAD, 0, 255, 0x804060, 0, 480, s_page, 0);
    sw_draw_shaded_textured_triangle(x + QUAD, y, 255, 0, 0x406080, x, y + QUAD, 0, 255, 0x804060,
                                     x + QUAD, y + QUAD, 255, 255, 0x808080, 0, 480, s_page, 0);
}

static void flat_sprite(int32_t x, int32_t y) { sw_draw_flat_rect(x, y, QUAD, QUAD, 0x1234); }

static void textured_sprite(int32_t x, int32_t y) {
    sw_draw_textured_rect(x, y, QUAD, QUAD, 0, 0, 0, 480, s_page);
}

/* Pixels one quad writes, counted once on cleared VRAM. */
static long pixels_per_quad(DrawQuad draw) {
    for (int y = 0; y < QUAD; ++y) memset(s_vram + y * 1024 + 512, 0, QUAD * sizeof(uint16_t));
    draw(512, 0);
    long n = 0;
    for (int y = 0; y < QUAD; ++y)
        for (int x = 512; x < 512 + QUAD; ++x) n += s_vram[y * 1024 + x] != 0;
    return n;
}

static void run(const char* name, DrawQuad draw) {
    long per_quad = pixels_per_quad(draw);
    double rates[RUNS];
    for (int r = 0; r < RUNS; ++r) {
        /* Quads over the lower right of VRAM, away from the texture and CLUT. */
        long quads = 0;
        double start = bench_cpu_seconds();
        for (int f = 0; f < FRAMES; ++f)
            for (int y = 0; y + QUAD <= 512; y += QUAD / 2)
                for (int x = 512; x + QUAD <= 1024; x += QUAD / 2) {
                    draw(x, y);
                    ++quads;
                }
        rates[r] = (double)per_quad * (double)quads / (bench_cpu_seconds() - start) / 1e6;
    }
    char label[80];
    snprintf(label, sizeof label, "%-28s Mpixel/s per CPU second", name);
    bench_print_runs(label, rates, RUNS, "Mpixel/s");
}

int main(void) {
    s_vram = (uint16_t*)calloc(1024 * 512, sizeof(uint16_t));
    if (!s_vram) return 1;
    sw_renderer_set_scale(1);
    sw_renderer_init(s_vram);

    run("flat triangles", flat_quad);
    run("gouraud triangles", gouraud_quad);

    static const struct {
        const char* name;
        int depth;
    } kDepths[] = {{"textured 4-bit", 0}, {"textured 8-bit", 1}, {"textured 15-bit", 2}};
    for (size_t d = 0; d < sizeof kDepths / sizeof kDepths[0]; ++d) {
        /* A texture of non-zero texels in page 0 and a CLUT of non-zero colours at row 480. */
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) s_vram[y * 1024 + x] = (uint16_t)(0x1111 + x * 7 + y);
        for (int i = 0; i < 256; ++i) s_vram[480 * 1024 + i] = (uint16_t)(0x0421 + i);
        s_page = (uint16_t)(kDepths[d].depth << 7);
        char label[64];
        snprintf(label, sizeof label, "%s triangles", kDepths[d].name);
        run(label, textured_quad);
    }
    s_page = 0;
    run("shaded textured 4-bit tri", shaded_textured_quad);
    run("flat sprites", flat_sprite);
    run("textured 4-bit sprites", textured_sprite);
    free(s_vram);
    return 0;
}
