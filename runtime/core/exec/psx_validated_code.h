/* Validated code: the compiled code ranges proved equal to the reference text image, kept until a
 * store rewrites one of their words. A dispatcher asks the validity of a target's ranges on every
 * transfer; a range set proved at the current generation is answered with one table probe
 * instead of a page walk and a compare. */
#ifndef PSX_VALIDATED_CODE_H
#define PSX_VALIDATED_CODE_H

#include <stdint.h>

#include "psx_dirty_ram.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Pages holding at least one validated word: stores into the lines of those words are not plain,
 * so that the store path sees every store that could rewrite validated code. */
extern uint32_t g_validated_code_pages[PSX_DIRTY_WORDS];

/* Dispatch tables keep their range pairs in one array: consecutive sets take consecutive slots. */
#define PSX_VALIDATED_SLOTS 16384u

typedef struct PsxValidatedSlot {
    const uint32_t* key;
    uint32_t count;
    uint32_t gen;
    uint32_t code_gen;
} PsxValidatedSlot;

extern PsxValidatedSlot g_validated_slots[PSX_VALIDATED_SLOTS];
/* Moves whenever a proof may no longer hold; starts at 1, so a zeroed slot is never current. */
extern uint32_t g_validated_gen;
static inline void validated_gen_bump(void) {
    ++g_validated_gen;
    g_psx_code_gens += PSX_CODE_GENS_ONE; /* with g_dirty_ram_code_gen's (psx_dirty_ram.h) */
}

/* 1 when the range set (the dispatch table's pairs, identified by their address) was proved at
 * the current generation: one probe, asked on every transfer. */
static inline int validated_code_known(const uint32_t* lo_len_pairs, uint32_t count) {
    const PsxValidatedSlot* s =
        &g_validated_slots[((uintptr_t)lo_len_pairs >> 3) & (PSX_VALIDATED_SLOTS - 1u)];
    return s->key == lo_len_pairs && s->count == count && s->gen == g_validated_gen &&
           s->code_gen == g_dirty_ram_code_gen;
}
/* Records a range set just proved: its words are watched from now on. */
void validated_code_remember(const uint32_t* lo_len_pairs, uint32_t count);
/* The store path, for a store into a page of g_validated_code_pages before its bytes land: a
 * store that changes a validated word forgets every proof. */
void validated_code_note_store(uint32_t phys, uint32_t value, int size);
/* The 64-byte lines of a RAM page that hold validated words (bit n: bytes 64n..64n+63). */
uint64_t validated_code_page_lines(uint32_t page);
/* Forgets every proof (the reference image or RAM changed behind the store path). */
void validated_code_forget_all(void);
/* Forgets every proof and unwatches every word (boot, a new reference image). */
void validated_code_reset(void);

#ifdef __cplusplus
}
#endif

#endif
