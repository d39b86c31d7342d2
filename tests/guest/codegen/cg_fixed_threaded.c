/* Multiply-heavy fixed-point code and a threaded interpreter: 16.16 products and quotients whose
   results are read at once, later, or after loads and stores, in blocks that also load and store;
   and leaf handlers reached only through a table of pointers, each ending by jumping through the
   table to the next. The console lines and guest cycles must match in every cycle form. */
#include "cg_platform.h"

typedef int32_t fixed;

static fixed g_points[32];
static uint32_t g_out[32];

static inline fixed fx_mul(fixed a, fixed b) { return (fixed)(((int64_t)a * b) >> 16); }

CG_NOINLINE static uint32_t transform(uint32_t seed, int count) {
    fixed s = (fixed)(seed & 0xFFFFu), c = 0x10000 - (fixed)(seed & 0x3FFFu);
    uint32_t acc = 0;
    for (int i = 0; i < count; ++i) {
        const fixed x = g_points[i & 31], y = g_points[(i + 7) & 31];
        const fixed nx = fx_mul(x, c) - fx_mul(y, s);
        const fixed ny = fx_mul(x, s) + fx_mul(y, c);
        const fixed depth = ((nx >> 6) & 0x7FFF) | 1;
        g_out[i & 31] = (uint32_t)(ny / depth);
        g_points[i & 31] = nx + (fixed)cg_opaque((uint32_t)i);
        acc = acc * 33u + g_out[(i + 3) & 31] + (uint32_t)(nx % 1000);
    }
    return acc;
}

/* Unsigned products and quotients by values only known at run time, read after other work. */
CG_NOINLINE static uint32_t mixed_units(uint32_t a, uint32_t b) {
    uint32_t lo = 0, hi = 0, q = 0, r = 0, acc = 0;
    for (uint32_t i = 1; i < 40; ++i) {
        cg_multu(a + i, b ^ (i << 20), &lo, &hi);
        acc += g_out[i & 31];
        cg_divu(hi | 1u, i, &q, &r);
        acc ^= lo + q + r;
    }
    return acc;
}

typedef struct Vm Vm;
typedef uint32_t (*handler_fn)(Vm* vm);
struct Vm {
    const uint8_t* code;
    uint32_t pc, acc, budget;
};

enum { H_ADD, H_MUL, H_ROT, H_DEC, H_LOOP, H_COUNT };
static const handler_fn k_handlers[H_COUNT];
#define NEXT(vm) return k_handlers[(vm)->code[(vm)->pc++]](vm)

CG_NOINLINE static uint32_t h_add(Vm* vm) {
    vm->acc += vm->code[vm->pc++];
    NEXT(vm);
}
CG_NOINLINE static uint32_t h_mul(Vm* vm) {
    vm->acc = vm->acc * 0x01000193u;
    NEXT(vm);
}
CG_NOINLINE static uint32_t h_rot(Vm* vm) {
    vm->acc = (vm->acc << 7) | (vm->acc >> 25);
    NEXT(vm);
}
CG_NOINLINE static uint32_t h_dec(Vm* vm) {
    --vm->budget;
    NEXT(vm);
}
CG_NOINLINE static uint32_t h_loop(Vm* vm) {
    vm->pc = 0;
    return vm->acc;
}
static const handler_fn k_handlers[H_COUNT] = {h_add, h_mul, h_rot, h_dec, h_loop};
static const uint8_t k_code[] = {H_ADD, 3, H_MUL, H_ROT, H_ADD, 9, H_DEC, H_MUL, H_LOOP};

CG_NOINLINE static uint32_t run_threaded(uint32_t seed, uint32_t passes) {
    Vm vm = {k_code, 0, seed, passes};
    uint32_t acc = 0;
    while (vm.budget != 0u) acc += k_handlers[vm.code[vm.pc++]](&vm);
    return acc;
}

int main(void) {
    for (int i = 0; i < 32; ++i) g_points[i] = (fixed)(cg_opaque((uint32_t)i) * 40503u) - 0x8000;
    guest_printf("transform %08X\n", transform(cg_opaque(0x1234567u), 400));
    guest_printf("units %08X\n", mixed_units(cg_opaque(0x9E3779B9u), cg_opaque(0x7F4A7C15u)));
    guest_printf("threaded %08X\n", run_threaded(cg_opaque(5), cg_opaque(60)));
    return 0;
}
