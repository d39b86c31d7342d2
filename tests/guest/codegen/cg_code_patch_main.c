/* Code rewritten between calls: a leaf called directly and through a pointer many times, so its
   callers reach it without the dispatcher, then its immediate rewritten by a store. Every later
   call must run the new word (the compiled body stops being entered once its code changed). The
   same for a caller whose callee rewrites the code after the call: the return goes on in the new
   word, also when the callee wrote the word it found there. */
#include "cg_platform.h"

#ifdef ZANDREL_GUEST_HOST
static uint32_t s_imm = 5, s_cont_imm = 5;
CG_NOINLINE static uint32_t cg_patch_leaf(uint32_t x) { return x + s_imm; }
static void patch_leaf(uint32_t imm) { s_imm = imm; }
CG_NOINLINE static void cg_rewrite_continuation(uint32_t imm) { s_cont_imm = imm; }
CG_NOINLINE static uint32_t cg_patch_caller(uint32_t x, uint32_t imm) {
    cg_rewrite_continuation(imm);
    return x + s_cont_imm;
}
#else
uint32_t cg_patch_leaf(uint32_t x);
uint32_t cg_patch_caller(uint32_t x, uint32_t imm);
extern uint32_t cg_patch_cont[];
/* The second word of the leaf: addiu $v0, $a0, imm. */
static void patch_leaf(uint32_t imm) {
    volatile uint32_t* code = (volatile uint32_t*)(uintptr_t)&cg_patch_leaf;
    code[1] = 0x24820000u | (imm & 0xFFFFu);
}
/* The caller's word after its call (addiu $v0, $a0, imm), rewritten from inside the call. */
void cg_rewrite_continuation(uint32_t imm) {
    ((volatile uint32_t*)cg_patch_cont)[0] = 0x24820000u | (imm & 0xFFFFu);
}
#endif

typedef uint32_t (*LeafFn)(uint32_t);

/* Calls that write the continuation's own word back before it changes. */
static uint32_t s_same_rounds = 3;

CG_NOINLINE static uint32_t direct_calls(uint32_t n) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) sum += cg_patch_leaf(i);
    return sum;
}

CG_NOINLINE static uint32_t pointer_calls(LeafFn fn, uint32_t n) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) sum += fn(i);
    return sum;
}

int main(void) {
    LeafFn volatile fn_slot = cg_patch_leaf; /* read back at run time: a call through a register */
    const LeafFn fn = fn_slot;
    for (uint32_t imm = 5; imm <= 9; imm += 2) {
        if (imm != 5) patch_leaf(imm);
        guest_printf("imm %u: direct %u, through a pointer %u\n", imm, direct_calls(64),
                     pointer_calls(fn, 64));
    }
    for (uint32_t imm = 5; imm <= 8; imm = imm == 5 && s_same_rounds-- ? 5u : imm + 1u)
        guest_printf("continuation imm %u: %u\n", imm, cg_patch_caller(cg_opaque(100), imm));
    return 0;
}
