/* A program whose image is mostly read-only tables placed after its code, as in a game: a sine
   table, a table of hashed words (many of which decode as MIPS branches and jumps), a vertex
   table, a byte table, and tables of string and function pointers. It reads them all and prints
   digests. The last code before the tables spins forever (cg_tables_halt.c). */
#include "cg_platform.h"

/* Table rows come from the preprocessor: T4096(M, 0) expands to M(0), M(1), ..., M(4095). */
#define T1(M, i) M(i)
#define T2(M, i) T1(M, i), T1(M, (i) + 1)
#define T4(M, i) T2(M, i), T2(M, (i) + 2)
#define T8(M, i) T4(M, i), T4(M, (i) + 4)
#define T16(M, i) T8(M, i), T8(M, (i) + 8)
#define T32(M, i) T16(M, i), T16(M, (i) + 16)
#define T64(M, i) T32(M, i), T32(M, (i) + 32)
#define T128(M, i) T64(M, i), T64(M, (i) + 64)
#define T256(M, i) T128(M, i), T128(M, (i) + 128)
#define T512(M, i) T256(M, i), T256(M, (i) + 256)
#define T1024(M, i) T512(M, i), T512(M, (i) + 512)
#define T2048(M, i) T1024(M, i), T1024(M, (i) + 1024)
#define T4096(M, i) T2048(M, i), T2048(M, (i) + 2048)
#define T8192(M, i) T4096(M, i), T4096(M, (i) + 4096)

/* One full wave of a parabola-shaped sine in 1.12 fixed point, biased to 0..8192 as an unsigned
   table. Like the other tables, most of its words decode as valid MIPS instructions (jumps and
   branches among them), so only the program's structure tells it from code. */
#define HALF_WAVE(j) (((j) * (2048 - (j))) >> 8)
#define SINE(i) ((uint16_t)(4096 + ((i) < 2048 ? HALF_WAVE(i) : -HALF_WAVE((i)-2048))))
/* Hashed words whose top six bits are those of addiu, ori, lw, sw, beq, lui, bne and slti. */
#define HASHED_OP(i) ((0x0A0F052B230D0904ull >> ((i) % 8 * 8)) & 0x3F)
#define HASHED(i) \
    ((uint32_t)(HASHED_OP(i) << 26 | ((((uint32_t)(i)*0x9E3779B1u) >> 6) & 0x03FFFFFFu)))
#define VERTEX(i)                                                                        \
    {                                                                                    \
        SINE(((i)*7) & 4095), SINE(((i)*7 + 1024) & 4095), (uint16_t)(((i)*37) & 0x7FF), \
            (uint16_t)(((i) ^ 0x5A5) & 0x3FFF)                                           \
    }
#define ROW(i) &k_sine[((i)*4) & 4095]
#define BYTE(i) ((uint8_t)(((i)*131u + ((i) >> 3)) & 0x3F))

typedef struct {
    uint16_t x, y, z;
    uint16_t colour;
} Vertex;

static const uint16_t k_sine[4096] = {T4096(SINE, 0)};
static const uint32_t k_hashed[8192] = {T8192(HASHED, 0)};
static const Vertex k_vertices[2048] = {T2048(VERTEX, 0)};
static const uint8_t k_bytes[4096] = {T4096(BYTE, 0)};
static const uint16_t* const k_rows[1024] = {T1024(ROW, 0)};
static const char* const k_names[] = {"sine", "hashed", "vertices", "bytes",
                                      "rows", "names",  "handlers"};

static uint32_t mix(uint32_t h, uint32_t v) { return (h ^ v) * 16777619u; }

CG_NOINLINE static uint32_t sum_sine(void) {
    uint32_t h = 2166136261u;
    uint32_t peak = 0;
    for (uint32_t i = 0; i < 4096; ++i) {
        h = mix(h, k_sine[cg_opaque(i)]);
        if (k_sine[i] > peak) peak = k_sine[i];
    }
    return h ^ peak;
}

CG_NOINLINE static uint32_t sum_hashed(void) {
    uint32_t h = 2166136261u;
    for (uint32_t i = 0; i < 8192; i += 3) h = mix(h, k_hashed[cg_opaque(i)]);
    return h;
}

CG_NOINLINE static uint32_t sum_vertices(void) {
    uint32_t x = 0, y = 0, z = 0, c = 0;
    for (uint32_t i = 0; i < 2048; ++i) {
        const Vertex* v = &k_vertices[cg_opaque(i)];
        x += v->x;
        y += v->y;
        z += v->z;
        c ^= v->colour;
    }
    return mix(mix(mix(x, y), z), c);
}

CG_NOINLINE static uint32_t sum_bytes(void) {
    uint32_t h = 0;
    for (uint32_t i = 0; i < 4096; ++i) h = h * 31u + k_bytes[cg_opaque(i)];
    return h;
}

CG_NOINLINE static uint32_t sum_names(void) {
    uint32_t h = 0;
    for (uint32_t i = 0; i < sizeof k_names / sizeof k_names[0]; ++i)
        for (const char* s = k_names[cg_opaque(i)]; *s; ++s) h = mix(h, (uint8_t)*s);
    return h;
}

CG_NOINLINE static uint32_t sum_rows(void) {
    uint32_t h = 0;
    for (uint32_t i = 0; i < 1024; ++i) h = mix(h, k_rows[cg_opaque(i)][cg_opaque(i) & 3u]);
    return h;
}

typedef uint32_t (*Summary)(void);
static Summary const k_handlers[] = {sum_sine,  sum_hashed, sum_vertices,
                                     sum_bytes, sum_rows,   sum_names};

/* Never reached while the digest is nonzero. */
CG_NOINLINE __attribute__((noreturn)) void cg_tables_halt(void);

int main(void) {
    uint32_t all = 0;
    for (uint32_t i = 0; i < sizeof k_handlers / sizeof k_handlers[0]; ++i) {
        const uint32_t h = k_handlers[cg_opaque(i)]();
        guest_printf("table %s digest %08X\n", k_names[i], h);
        all = mix(all, h);
    }
    guest_printf("sine[1024] %u sine[3072] %u hashed[4097] %08X\n", k_sine[cg_opaque(1024)],
                 k_sine[cg_opaque(3072)], k_hashed[cg_opaque(4097)]);
    guest_printf("tables digest %08X\n", all);
    if (cg_opaque(all) == 0) cg_tables_halt();
    return 0;
}
