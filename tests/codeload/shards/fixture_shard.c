/* A hand-written overlay shard for the loader's tests: one guest function at 0x80100000 (v0 = a0 + 1,
 * the same as the guest words the tests place there), with the exports the loader checks. The
 * variants leave one export out, answer another ABI or another sum. */
#include <stdint.h>
#include <stdlib.h>

#include "cpu_state.h"

/* The library a test swaps in after the loader's checks: it answers a0 + 2 and marks, from its
 * constructor, that it ran inside the process. */
#ifdef SHARD_CTOR
#define SHARD_DELTA 2u
__attribute__((constructor)) static void shard_ctor_mark(void) {
    setenv("ZANDREL_SHARD_CTOR_RAN", "1", 1);
}
#endif

#ifndef SHARD_DELTA
#define SHARD_DELTA 1u
#endif

#ifndef SHARD_ABI
#define SHARD_ABI 27u
#endif

typedef struct Callbacks {
    void* slot[49];
} Callbacks;

static const Callbacks* s_cb;
static uint32_t s_held_cycles;

__attribute__((visibility("default"))) uint32_t overlay_abi(void);
uint32_t overlay_abi(void) { return SHARD_ABI; }

#ifdef SHARD_PAIR
__attribute__((visibility("default"))) uint64_t overlay_pair_id(void);
uint64_t overlay_pair_id(void) { return SHARD_PAIR; }
#endif

__attribute__((visibility("default"))) void overlay_init(const Callbacks* cb);
void overlay_init(const Callbacks* cb) { s_cb = cb; }

#ifndef SHARD_NO_FLUSH
/* Charges the cycles the function held back through the table's psx_advance_cycles. */
__attribute__((visibility("default"))) void overlay_flush_cycles(void);
void overlay_flush_cycles(void) {
    if (s_held_cycles && s_cb) ((void (*)(uint32_t))s_cb->slot[3])(s_held_cycles);
    s_held_cycles = 0;
}
#endif

#ifndef SHARD_NO_FUNC
__attribute__((visibility("default"))) void func_80100000(CPUState* cpu);
void func_80100000(CPUState* cpu) {
    cpu->gpr[2] = cpu->gpr[4] + SHARD_DELTA;
    cpu->pc = cpu->gpr[31]; /* continuation form: the return goes back through the dispatcher */
#ifdef SHARD_SELFMOD
    cpu->write_word(0x80100004u, 0x24820001u); /* rewrites its own delay slot (same word) */
#endif
    s_held_cycles += 3u;
}
#endif
