/* Guest workload of the indirect-transfer benchmark: a loop whose body is little more than one
   call through a table of function pointers to a one-instruction leaf, so nearly all its time is
   the two transfers of each round (the call through the pointer and the leaf's return), which
   recompiled code hands to the dispatcher. Prints one checksum line; its first line marks where
   the timed work begins. */
#include "guest.h"

#define NOINLINE __attribute__((noinline))
#define ROUNDS 2000000u

static NOINLINE uint32_t leaf_add(uint32_t x) { return x + 0x9E37u; }
static NOINLINE uint32_t leaf_xor(uint32_t x) { return x ^ 0x5A5Au; }
static NOINLINE uint32_t leaf_rot(uint32_t x) { return (x << 1) | (x >> 31); }
static NOINLINE uint32_t leaf_neg(uint32_t x) { return 0u - x; }

typedef uint32_t (*leaf_fn)(uint32_t);
/* Volatile: the compiler may not turn the calls through it into direct calls. */
static leaf_fn volatile k_leaves[4] = {leaf_add, leaf_xor, leaf_rot, leaf_neg};

int main(void) {
    uint32_t acc = 1;
    guest_printf("workload start\n");
    for (uint32_t i = 0; i < ROUNDS; ++i) acc = k_leaves[i & 3u](acc);
    guest_printf("workload checksum %08X\n", acc);
    return 0;
}
