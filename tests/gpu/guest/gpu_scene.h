/* The GPU scene as one list of port writes, shared by the guest program (which sends it through the
   GP0/GP1 ports, polling GPUSTAT) and the host runner (which feeds it straight to the GPU model), so
   the two VRAM images can be compared. Its last part, the reference primitives, comes from
   gpu_scene_reference.h with the CRC-32 their VRAM rectangle must have, computed apart from the
   GPU model. Plain C: built by the cross compiler and by the host. */
#ifndef GPU_SCENE_H
#define GPU_SCENE_H

#include <stdint.h>

#include "gpu_scene_reference.h"

/* How a word reaches the GPU: GP1, the first word of a GP0 command (sent once GPUSTAT bit 26 says
   the GPU takes a command) or a further GP0 word (sent once bit 28 says it takes a data block). */
enum { GPU_SCENE_GP1 = 1, GPU_SCENE_CMD = 2, GPU_SCENE_ARG = 3 };

typedef struct GpuSceneWrite {
    uint32_t port;
    uint32_t word;
} GpuSceneWrite;

#define GPU_SCENE_W1(w) \
    { GPU_SCENE_GP1, (w) }
#define GPU_SCENE_C(w) \
    { GPU_SCENE_CMD, (w) }
#define GPU_SCENE_A(w) \
    { GPU_SCENE_ARG, (w) }
#define GPU_SCENE_YX(x, y) ((uint32_t)(y) << 16 | (uint32_t)(x))

/* A 16x16 4-bit texture: texel (x, y) is (x + y) & 15, eight texels to a word. */
#define GPU_SCENE_NIB(v, i) (((uint32_t)(v)&15u) << (4 * (i)))
#define GPU_SCENE_TEX_WORD(x0, y)                                          \
    (GPU_SCENE_NIB((x0) + (y), 0) | GPU_SCENE_NIB((x0) + (y) + 1, 1) |     \
     GPU_SCENE_NIB((x0) + (y) + 2, 2) | GPU_SCENE_NIB((x0) + (y) + 3, 3) | \
     GPU_SCENE_NIB((x0) + (y) + 4, 4) | GPU_SCENE_NIB((x0) + (y) + 5, 5) | \
     GPU_SCENE_NIB((x0) + (y) + 6, 6) | GPU_SCENE_NIB((x0) + (y) + 7, 7))
#define GPU_SCENE_TEX_ROW(y) \
    GPU_SCENE_A(GPU_SCENE_TEX_WORD(0, y)), GPU_SCENE_A(GPU_SCENE_TEX_WORD(8, y))

/* Texture page at VRAM x 512 (page 8), CLUT at (512, 32). */
#define GPU_SCENE_TEX_X 512
#define GPU_SCENE_CLUT_X 512
#define GPU_SCENE_CLUT_Y 32
#define GPU_SCENE_CLUT ((uint32_t)(GPU_SCENE_CLUT_X / 16 | GPU_SCENE_CLUT_Y << 6) << 16)
#define GPU_SCENE_PAGE (GPU_SCENE_TEX_X / 64)

/* Pixels the runner checks in the finished picture, besides the whole-VRAM hash. */
#define GPU_SCENE_BG_X 316 /* only the background fill reaches here */
#define GPU_SCENE_BG_Y 2
#define GPU_SCENE_BG_COLOR 0x10C8u /* r 0x40, g 0x30, b 0x20 at 5 bits */
#define GPU_SCENE_FILL_X 260
#define GPU_SCENE_FILL_Y 210
#define GPU_SCENE_FILL_COLOR 0x03E0u
#define GPU_SCENE_COPY_DST_X 640
#define GPU_SCENE_COPY_DST_Y 256
#define GPU_SCENE_COPY_W 128
#define GPU_SCENE_COPY_H 96
/* After the list the guest reads this rectangle back through GPUREAD (GP0 0xC0). */
#define GPU_SCENE_READ_X 124
#define GPU_SCENE_READ_Y 20
#define GPU_SCENE_READ_W 8
#define GPU_SCENE_READ_H 4
#define GPU_SCENE_READ_WORDS (GPU_SCENE_READ_W * GPU_SCENE_READ_H / 2)
#define GPU_SCENE_READ_MAGIC 0x52555047u /* "GPUR" in memory */

static const GpuSceneWrite gpu_scene_writes[] = {
    /* Reset, 320x240 NTSC 15-bit display at (0, 0), display on. */
    GPU_SCENE_W1(0x00000000u), GPU_SCENE_W1(0x01000000u), GPU_SCENE_W1(0x08000001u),
    GPU_SCENE_W1(0x05000000u), GPU_SCENE_W1(0x06C60260u), GPU_SCENE_W1(0x07040010u),
    GPU_SCENE_W1(0x03000000u),
    /* Texture page 8, 4-bit, dithering on, drawing to the shown area allowed; no texture window;
       draw area (0, 0)-(319, 239); drawing offset (8, 4); mask bits off. */
    GPU_SCENE_C(0xE1000000u | GPU_SCENE_PAGE | 1u << 9 | 1u << 10), GPU_SCENE_C(0xE2000000u),
    GPU_SCENE_C(0xE3000000u), GPU_SCENE_C(0xE4000000u | 319u | 239u << 10),
    GPU_SCENE_C(0xE5000000u | 8u | 4u << 11), GPU_SCENE_C(0xE6000000u),
    /* Background fill over the whole screen. */
    GPU_SCENE_C(0x02203040u), GPU_SCENE_A(GPU_SCENE_YX(0, 0)), GPU_SCENE_A(GPU_SCENE_YX(320, 240)),
    /* CPU-to-VRAM: the texture (4 halfwords x 16 rows) and its CLUT (16 entries; entry 0 is the
       transparent black, entry 9 carries the semi-transparency bit). */
    GPU_SCENE_C(0xA0000000u), GPU_SCENE_A(GPU_SCENE_YX(GPU_SCENE_TEX_X, 0)),
    GPU_SCENE_A(GPU_SCENE_YX(4, 16)), GPU_SCENE_TEX_ROW(0), GPU_SCENE_TEX_ROW(1),
    GPU_SCENE_TEX_ROW(2), GPU_SCENE_TEX_ROW(3), GPU_SCENE_TEX_ROW(4), GPU_SCENE_TEX_ROW(5),
    GPU_SCENE_TEX_ROW(6), GPU_SCENE_TEX_ROW(7), GPU_SCENE_TEX_ROW(8), GPU_SCENE_TEX_ROW(9),
    GPU_SCENE_TEX_ROW(10), GPU_SCENE_TEX_ROW(11), GPU_SCENE_TEX_ROW(12), GPU_SCENE_TEX_ROW(13),
    GPU_SCENE_TEX_ROW(14), GPU_SCENE_TEX_ROW(15), GPU_SCENE_C(0xA0000000u),
    GPU_SCENE_A(GPU_SCENE_YX(GPU_SCENE_CLUT_X, GPU_SCENE_CLUT_Y)), GPU_SCENE_A(GPU_SCENE_YX(16, 1)),
    GPU_SCENE_A(0x001F0000u), GPU_SCENE_A(0x7C0003E0u), GPU_SCENE_A(0x7FFF03FFu),
    GPU_SCENE_A(0x7C1F7FE0u), GPU_SCENE_A(0x42104210u), GPU_SCENE_A(0x14A5801Fu),
    GPU_SCENE_A(0x294A2108u), GPU_SCENE_A(0x5EF76318u),
    /* Flat triangle. */
    GPU_SCENE_C(0x200000FFu), GPU_SCENE_A(GPU_SCENE_YX(10, 10)), GPU_SCENE_A(GPU_SCENE_YX(100, 20)),
    GPU_SCENE_A(GPU_SCENE_YX(40, 90)),
    /* Gouraud quad (dithered). */
    GPU_SCENE_C(0x38FF0000u), GPU_SCENE_A(GPU_SCENE_YX(120, 10)), GPU_SCENE_A(0x0000FF00u),
    GPU_SCENE_A(GPU_SCENE_YX(200, 10)), GPU_SCENE_A(0x000000FFu),
    GPU_SCENE_A(GPU_SCENE_YX(120, 80)), GPU_SCENE_A(0x00FFFFFFu),
    GPU_SCENE_A(GPU_SCENE_YX(200, 80)),
    /* Textured sprites: a variable-size blended one and a 16x16 raw one from texel (4, 4). */
    GPU_SCENE_C(0x64808080u), GPU_SCENE_A(GPU_SCENE_YX(20, 120)),
    GPU_SCENE_A(GPU_SCENE_CLUT | 0x0000u), GPU_SCENE_A(GPU_SCENE_YX(16, 16)),
    GPU_SCENE_C(0x7D000000u), GPU_SCENE_A(GPU_SCENE_YX(40, 120)),
    GPU_SCENE_A(GPU_SCENE_CLUT | 0x0404u),
    /* Textured blended quad, page given in the second vertex. */
    GPU_SCENE_C(0x2C606060u), GPU_SCENE_A(GPU_SCENE_YX(60, 110)),
    GPU_SCENE_A(GPU_SCENE_CLUT | 0x0000u), GPU_SCENE_A(GPU_SCENE_YX(100, 110)),
    GPU_SCENE_A((uint32_t)GPU_SCENE_PAGE << 16 | 0x000Fu), GPU_SCENE_A(GPU_SCENE_YX(60, 150)),
    GPU_SCENE_A(0x00000F00u), GPU_SCENE_A(GPU_SCENE_YX(100, 150)), GPU_SCENE_A(0x00000F0Fu),
    /* Semi-transparent flat triangle (B/2 + F/2 from the texture page). */
    GPU_SCENE_C(0x2200FF00u), GPU_SCENE_A(GPU_SCENE_YX(150, 100)),
    GPU_SCENE_A(GPU_SCENE_YX(250, 100)), GPU_SCENE_A(GPU_SCENE_YX(200, 180)),
    /* A triangle cut by the draw area's right and bottom edges. */
    GPU_SCENE_C(0x20FF8000u), GPU_SCENE_A(GPU_SCENE_YX(280, 200)),
    GPU_SCENE_A(GPU_SCENE_YX(400, 260)), GPU_SCENE_A(GPU_SCENE_YX(250, 260)),
    /* Flat line and a Gouraud polyline ended by the terminator word. */
    GPU_SCENE_C(0x40FFFFFFu), GPU_SCENE_A(GPU_SCENE_YX(5, 200)),
    GPU_SCENE_A(GPU_SCENE_YX(250, 160)), GPU_SCENE_C(0x58FF00FFu),
    GPU_SCENE_A(GPU_SCENE_YX(260, 20)), GPU_SCENE_A(0x0000FFFFu),
    GPU_SCENE_A(GPU_SCENE_YX(300, 60)), GPU_SCENE_A(0x00FFFF00u),
    GPU_SCENE_A(GPU_SCENE_YX(270, 120)), GPU_SCENE_A(0x55555555u),
    /* A later fill over part of the picture, then a VRAM-to-VRAM copy of the top-left corner. */
    GPU_SCENE_C(0x0200FF00u), GPU_SCENE_A(GPU_SCENE_YX(256, 200)),
    GPU_SCENE_A(GPU_SCENE_YX(48, 24)), GPU_SCENE_C(0x80000000u), GPU_SCENE_A(GPU_SCENE_YX(0, 0)),
    GPU_SCENE_A(GPU_SCENE_YX(GPU_SCENE_COPY_DST_X, GPU_SCENE_COPY_DST_Y)),
    GPU_SCENE_A(GPU_SCENE_YX(GPU_SCENE_COPY_W, GPU_SCENE_COPY_H)),
    /* The reference primitives, in their own rectangle of VRAM with their own draw area. */
    GPU_SCENE_REF_WRITES};

#define GPU_SCENE_WRITE_COUNT (sizeof gpu_scene_writes / sizeof gpu_scene_writes[0])

#endif
