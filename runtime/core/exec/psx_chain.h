/* Direct chaining between compiled game entries: the test a generated transfer makes before it
 * calls its known target itself instead of returning to the dispatcher, and the dispatcher's
 * entry steps it then repeats. Owns the chain budget that bounds the host stack. Plain C. */
#ifndef PSX_CHAIN_H
#define PSX_CHAIN_H

#include <stdint.h>

#include "cpu_state.h"
#include "fntrace.h"
#include "psx_validated_code.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Host frames a chain of transfers may still add before one goes back to the dispatcher. Every
 * chained transfer adds a host frame whatever the C compiler does with tail calls and takes one
 * from the budget; the frame gives it back when its callee returns (psx_chain_back). A frame left
 * by an escape never gives its share back, so the budget is refilled when a transfer is refused:
 * the refused transfer unwinds every chained frame to the dispatcher before anything is chained
 * again, and the cap on giving back keeps the frames from outnumbering the budget. */
#define PSX_CHAIN_BUDGET 16u
extern uint32_t g_psx_chain_left;

/* Transfers chained so far, returns handed back to their caller's frame included (reported by
 * the test runners and benchmarks). */
extern uint64_t g_psx_chain_taken;

/* g_psx_chain_quiet and g_psx_chain_home: the chain gate of cpu_state.h. */

/* Lowest physical address a chained target may have: below it the BIOS dispatcher has keys of its
 * own and a transfer may not reach game code (sampled on refill). */
extern uint32_t g_psx_chain_floor;

/* The return address the dispatcher that entered the running code stops at (0: none): a transfer
 * there ends that dispatcher's call, so it is never chained. Set by the dirty-RAM dispatcher. */
extern uint32_t g_psx_chain_stop;

/* Samples the switches above (also done at the runtime's periodic polls, so a switch armed
 * mid-chain takes effect within one poll interval). */
void psx_chain_sample(void);

/* Refills the budget, samples the switches and refuses this transfer (0). */
int psx_chain_refill(void);

/* A chained transfer's callee returned: its frame is gone and gives its share of the budget back. */
static inline void psx_chain_back(void) {
#ifdef PSX_RMW_FLAGS
    /* the compare's borrow is the increment: one below the cap */
    __asm__("cmpl %1, %0\n\tadcl $0, %0" : "+m"(g_psx_chain_left) : "i"(PSX_CHAIN_BUDGET) : "cc");
#else
    if (PSX_CYC_LIKELY(g_psx_chain_left < PSX_CHAIN_BUDGET))
        psx__add_in_place(&g_psx_chain_left, 1u);
#endif
}

/* What the dispatcher tests before it hands a transfer to compiled game code (besides the gate's
 * escape). */
extern uint32_t g_psx_vsync_query_func;
int psx_game_text_native_ok(uint32_t address);
const void* psx_game_valid_entry(uint32_t address);
int psx_game_run_valid_entry(CPUState* cpu, const void* entry, uint32_t address);

/* The valid compiled entry of an address (psx_game_valid_entry), remembered per address with the
 * validated-code generations it was found at: both move whenever a proof may no longer hold, so
 * while they stand the entry is valid still and one slot compare replaces the lookup. Shared by
 * the chained transfers and the dirty-RAM dispatcher. Both generations only ever count up, so
 * their sum moves whenever either does: the slot keeps the address and that sum in one word. */
typedef struct PsxValidEntrySlot {
    uint64_t key;
    const void* entry;
    /* key again when a chained transfer may also reach the address, as far as the address goes
     * (in RAM, above the chain floor: psx_chain_way_open), else 0. The floor moves only with the
     * generations, so one compare answers for the entry and the address. */
    uint64_t chain_key;
    uint64_t spare; /* to 32 bytes */
} PsxValidEntrySlot;
#define PSX_VALID_ENTRY_SLOTS 4096u
/* The slot lookup below scales the address by the slot size (32 bytes) with one shift. */
typedef char psx_valid_entry_slot_is_32_bytes[sizeof(PsxValidEntrySlot) == 32u ? 1 : -1];
extern PsxValidEntrySlot g_psx_valid_entry_slots[PSX_VALID_ENTRY_SLOTS];

/* The generations' sum, in the high half: it moves whenever either generation does. */
static inline uint64_t psx_code_gens(void) { return g_psx_code_gens; }

/* The key a slot holds for address while the generations stand as they are now. */
static inline uint64_t psx_valid_entry_key(uint32_t address) {
    return (uint64_t)address | psx_code_gens();
}

/* The lookup and its proof, out of line (psx_chain.c); a valid entry found is remembered in s. */
const void* psx_valid_entry_fill(PsxValidEntrySlot* s, uint32_t address);

/* The slot of address: (address >> 2) mod the slot count, as a byte offset, one shift and one
 * mask. */
static inline PsxValidEntrySlot* psx_valid_entry_slot(uint32_t address) {
    return (PsxValidEntrySlot*)((unsigned char*)g_psx_valid_entry_slots +
                                ((address << 3) &
                                 ((PSX_VALID_ENTRY_SLOTS - 1u) * sizeof(PsxValidEntrySlot))));
}

/* psx_game_valid_entry(address), answered from the slot while its generations stand. */
static inline const void* psx_valid_entry_cached(uint32_t address) {
    PsxValidEntrySlot* s = psx_valid_entry_slot(address);
    if (s->key == psx_valid_entry_key(address)) return s->entry;
    return psx_valid_entry_fill(s, address);
}

/* 1 when the game's compiled code at address is valid now: psx_game_text_native_ok, answered from
 * the remembered entry (the stale-static guards of generated game code ask it). */
static inline int psx_game_code_ok(uint32_t address) {
    return psx_valid_entry_cached(address) != 0;
}

/* The same answer remembered where generated code asks it for one constant address: site holds
 * the generations' sum of the last proof (UINT64_MAX before any), so while neither generation
 * moves one compare answers. A refusal is never remembered, as in the shared slot. */
int psx_game_code_site_fill(uint64_t* site, uint32_t address); /* the proof, out of line */
PSX_CYC_HOT int psx_game_code_ok_site(uint64_t* site, uint32_t address) {
    if (PSX_CYC_LIKELY(*site == psx_code_gens())) return 1;
    return psx_game_code_site_fill(site, address);
}
#define PSX_CODE_SITE_AT(call, address)              \
    __extension__({                                  \
        static uint64_t _psx_code_site = UINT64_MAX; \
        call(&_psx_code_site, (address));            \
    })
/* psx_game_code_ok(address) of a constant address, remembered at the asking site. */
#define psx_game_code_ok_at(address) PSX_CODE_SITE_AT(psx_game_code_ok_site, address)

/* 1 when the dispatcher would send a transfer to target straight to game code with nothing else
 * to do on the way: no escape or bail to resolve, no hook or diagnostic to run and the game phase
 * begun (g_psx_chain_quiet), no stop of its own there, an address no BIOS route claims. */
static inline int psx_chain_way_open(uint32_t target) {
    return PSX_CHAIN_GATE_OPEN() && target != g_psx_chain_stop &&
           (target & 0x1FFFFFFFu) >= g_psx_chain_floor && (target & 0x1FFFFFFFu) < 0x00800000u;
}

/* The same where no service stand-in answers at target either (the dispatcher runs those). */
static inline int psx_chain_way_open_to_code(uint32_t target) {
    return target != g_psx_vsync_query_func && psx_chain_way_open(target);
}

/* The same for a transfer that adds a host frame: takes one from the budget. */
static inline int psx_chain_way_clear(uint32_t target) {
    if (PSX_CYC_UNLIKELY(!psx__take_one(&g_psx_chain_left))) return psx_chain_refill();
    if (PSX_CYC_LIKELY(psx_chain_way_open(target))) return 1;
    psx__add_in_place(&g_psx_chain_left, 1u); /* refused: the share goes back */
    return 0;
}

/* 1 when a transfer to target, a known function entry of this text image, may call its function
 * directly: the way is clear, no service stand-in answers there, and the entry is valid now (its
 * proof remembered at the asking site, as psx_game_code_ok_at). */
PSX_CYC_HOT int psx_chain_may_site(uint64_t* site, uint32_t target) {
    if (target == g_psx_vsync_query_func || !psx_chain_way_clear(target) ||
        !psx_game_code_ok_site(site, target))
        return 0;
    ++g_psx_chain_taken;
    return 1;
}
#define psx_chain_may_at(target) PSX_CODE_SITE_AT(psx_chain_may_site, target)

/* psx_chain_may_site's answer where it needs no call (a budget left, the site's proof standing,
 * the dispatch tail not recording), the share taken as there; 0, with nothing taken, both where
 * it refuses and where it would call out. A site's proof is only made for a target that no
 * service stand-in answers and that lies above the chain floor, and a change of either moves the
 * generations: while the proof stands, only the gate and the stop, which move on their own, are
 * tested again. A transfer chained this way makes no entry in the dispatch tail. */
static inline int psx_chain__site_stands(const uint64_t* site, uint32_t target) {
    return PSX_CHAIN_GATE_SETTLED() && target != g_psx_chain_stop && *site == psx_code_gens();
}
PSX_CYC_HOT int psx_chain_may_site_settled(const uint64_t* site, uint32_t target) {
    if (!psx_chain__site_stands(site, target) || !psx__take_one(&g_psx_chain_left)) return 0;
    ++g_psx_chain_taken;
    return 1;
}

/* The same answer for a call that adds no host frame (a leaf's body copied into its caller):
 * no share of the budget is taken. */
PSX_CYC_HOT int psx_chain_may_site_settled_here(const uint64_t* site, uint32_t target) {
    if (!psx_chain__site_stands(site, target)) return 0;
    ++g_psx_chain_taken;
    return 1;
}

/* The valid entry an indirect transfer to target may run itself (psx_chain_run_indirect), or 0:
 * a budget left, the way open (psx_chain_way_open), no service stand-in answering there and the
 * entry valid (psx_valid_entry_cached). A slot whose chain key stands answers for the entry and
 * for the rest of the way (a key is only made for such an address), so while the dispatch tail
 * does not record, only the budget, the gate and the stop, which move on their own, are tested
 * each time; otherwise psx_chain_indirect_slow asks the rest and makes the transfer's entry in
 * the dispatch tail. */
const void* psx_chain_indirect_slow(CPUState* cpu, uint32_t target); /* out of line */
static inline const void* psx_chain_may_indirect(CPUState* cpu, uint32_t target) {
    if (PSX_CYC_UNLIKELY(!psx__take_one(&g_psx_chain_left))) {
        psx_chain_refill();
        return NULL;
    }
    PsxValidEntrySlot* s = psx_valid_entry_slot(target);
    if (PSX_CYC_LIKELY(PSX_CHAIN_GATE_SETTLED() && target != g_psx_chain_stop &&
                       s->chain_key == psx_valid_entry_key(target))) {
        ++g_psx_chain_taken;
        return s->entry;
    }
    return psx_chain_indirect_slow(cpu, target);
}

/* psx_get_cycle_count(), inline: the clock, the open batch and any armed local accumulator. */
static inline uint64_t psx_chain__clock(void) {
    return psx_cycle_count + g_psx_cyc_batch +
           (g_psx_cyc_local_acc != NULL ? *g_psx_cyc_local_acc : 0u);
}

/* The dispatch ring entry of a transfer at the clock now, while the ring records; returns now. */
static inline uint64_t psx_chain_ring_at(CPUState* cpu, uint32_t target, uint64_t now) {
    if (g_disp_tail_on) {
        DispTailEntry* tail = &g_disp_tail[g_disp_tail_seq & (FNTRACE_DISP_TAIL_SIZE - 1u)];
        tail->target = target;
        tail->ra = cpu->gpr[31];
        tail->sp = cpu->gpr[29];
        tail->cycle = now;
        ++g_disp_tail_seq;
    }
    return now;
}

/* The dispatch ring entry of a transfer; returns the clock it recorded. */
static inline uint64_t psx_chain_ring(CPUState* cpu, uint32_t target) {
    return psx_chain_ring_at(cpu, target, psx_chain__clock());
}

/* The clock at the last block edge of game code that found nothing to do (psx_runtime.h), or
 * UINT64_MAX after one that took the full check. Every chained transfer comes right after its own
 * edge, with nothing in between that runs guest code or touches the interrupt state: when that
 * edge was quiet at the clock the entry reads, the entry's own check would find what the edge
 * found, and is left out. */
extern uint64_t g_psx_quiet_edge_clock;

/* The interrupt check at a chained entry, unless the edge just before it was quiet at this clock. */
static inline void psx_chain_entry_check(CPUState* cpu, uint32_t target, uint64_t now) {
#ifdef PSX_ENABLE_BLOCK_CYCLES
    if (now == g_psx_quiet_edge_clock) return;
#endif
    psx_check_interrupts_chain_entry(cpu, target, now);
}

/* The dispatcher's steps between a transfer and the entry's body: the dispatch ring entry, the
 * interrupt check at the entry with the PC cleared as the dispatcher clears it (at the clock the
 * ring recorded: nothing runs in between), and the entry's resume PC (0 for a function entry). */
static inline void psx_chain_enter(CPUState* cpu, uint32_t target) {
    const uint64_t now = psx_chain_ring(cpu, target);
    cpu->pc = 0;
    psx_chain_entry_check(cpu, target, now);
    cpu->pc = 0;
}

/* ---- Returns into the caller's frame ----------------------------------------------------------
 * A chained call runs its callee as a host call from the caller's C function, so when the callee
 * returns to the caller's continuation the caller's frame is still there: instead of entering the
 * continuation again (a new frame, its function's resume switch), the callee's jr $ra hands the
 * transfer back down and the caller goes on at the continuation's block.
 *
 * Before the call the caller notes the continuation it expects (its $ra value), keeping the note
 * it replaces, and puts that one back after the call; every run the dispatcher starts in game code
 * begins with no note (PSX_RET_NONE) and puts the outer one back when it ends. So the note always
 * names the continuation of the innermost chained call whose frame is still there with no
 * dispatcher between it and the running code, only returns. The callee's return is handed back
 * when it goes to that continuation with no local accumulator armed and the block edge just
 * before it quiet at this clock. The note then reads PSX_RET_HANDED until the caller finds it,
 * right after its call, with cpu->pc holding the continuation. The caller goes on there only when
 * the dispatcher would have sent the return straight back to game code with nothing to do on the
 * way and its own code is still valid (psx_ret_resume_at): it knows its continuation when it is
 * generated, so the proof of that way is remembered at the call. Otherwise, or when nobody takes
 * the return, cpu->pc holds the continuation as for any transfer. A return to a mark's value is
 * handed back only where no call waits: with no note, only the run's end is below it, and that
 * puts the outer note back; PSX_RET_HANDED stands only between a hand-back and the caller's test.
 * Frames that an escape may leave put the note they saw back when they go on (psx_ret_mark,
 * psx_ret_restore). */
#define PSX_RET_NONE 0xFFFFFFFFu
#define PSX_RET_HANDED 0xFFFFFFFEu
extern uint32_t g_psx_ret_expect;

/* Notes ret, the continuation of a call about to be made; returns the note it replaces. */
static inline uint32_t psx_ret_expect(uint32_t ret) {
    const uint32_t outer = g_psx_ret_expect;
    g_psx_ret_expect = ret;
    return outer;
}

/* After the call: puts the outer note back; 1 when the callee's return was handed back. */
static inline int psx_ret_back(uint32_t outer) {
    const int handed = g_psx_ret_expect == PSX_RET_HANDED;
    g_psx_ret_expect = outer;
    return handed;
}

/* The note as a frame that an escape may leave sees it, put back when that frame goes on (the
 * escape skipped the restores of the frames it left); a return handed back that nobody took up
 * is dropped with it. */
typedef struct PsxRetMark {
    uint32_t expect;
} PsxRetMark;
static inline PsxRetMark psx_ret_mark(void) {
    const PsxRetMark m = {g_psx_ret_expect};
    return m;
}
static inline void psx_ret_restore(PsxRetMark m) { g_psx_ret_expect = m.expect; }

#ifdef PSX_ENABLE_BLOCK_CYCLES
/* psx_ret_take after such an edge: 1 when target is the continuation noted, which is then handed
 * back (cpu->pc target, as for a transfer). */
PSX_CYC_HOT int psx_ret_take__after_quiet(CPUState* cpu, uint32_t target) {
    if (target != g_psx_ret_expect) return 0;
    cpu->pc = target;
    g_psx_ret_expect = PSX_RET_HANDED;
    return 1;
}

/* The same for a leaf's return, ret the continuation in its caller's frame. */
PSX_CYC_HOT int psx_ret_take_leaf__after_quiet(CPUState* cpu, uint32_t target, uint32_t ret) {
    if (target != ret) return 0;
    cpu->pc = target;
    return 1;
}

/* Whether the block edge just before was quiet at this clock with no local accumulator armed. */
static inline int psx_ret__edge_was_quiet(void) {
    return g_psx_cyc_local_acc == NULL &&
           psx_cycle_count + g_psx_cyc_batch == g_psx_quiet_edge_clock;
}
#endif

/* At a jr $ra after its block edge: 1 when the return to target is handed back to the caller's
 * frame (cpu->pc set to target, as for a transfer), 0 when it goes the usual way. */
static inline int psx_ret_take(CPUState* cpu, uint32_t target) {
#ifdef PSX_ENABLE_BLOCK_CYCLES
    return psx_ret__edge_was_quiet() && psx_ret_take__after_quiet(cpu, target);
#else
    (void)cpu;
    (void)target;
    return 0; /* no quiet edge to rely on */
#endif
}

/* The same for the return of a leaf whose body was copied into its caller's frame, ret being the
 * continuation there: the caller's note is not the leaf's, so none is read or left. */
static inline int psx_ret_take_leaf(CPUState* cpu, uint32_t target, uint32_t ret) {
#ifdef PSX_ENABLE_BLOCK_CYCLES
    return psx_ret__edge_was_quiet() && psx_ret_take_leaf__after_quiet(cpu, target, ret);
#else
    (void)cpu;
    (void)target;
    (void)ret;
    return 0;
#endif
}

/* A call's frame after its callee's return was handed back to it: 1 when it goes on at its
 * continuation ret itself, as the dispatcher would have sent that transfer straight back to game
 * code (the way open to ret, no service stand-in answering there) and its own code, that of the
 * function at owner, is valid still; 0 leaves the transfer in cpu->pc, to go the usual way. The
 * proof of all but the gate and the stop, which move on their own, is remembered at the site, as
 * for a chained call (psx_chain_may_site_settled). */
int psx_ret_resume_site_fill(uint64_t* site, uint32_t ret, uint32_t owner); /* out of line */
PSX_CYC_HOT int psx_ret_resume_site(uint64_t* site, uint32_t ret, uint32_t owner) {
    if (!psx_chain__site_stands(site, ret) && !psx_ret_resume_site_fill(site, ret, owner)) return 0;
    ++g_psx_chain_taken; /* a transfer made without the dispatcher */
    return 1;
}
#define psx_ret_resume_at(ret, owner)                         \
    __extension__({                                           \
        static uint64_t _psx_code_site = UINT64_MAX;          \
        psx_ret_resume_site(&_psx_code_site, (ret), (owner)); \
    })

/* The game dispatch file's entry record as chained transfers read it (the dispatch file checks
 * that its PsxGameDispatchEntry has this layout). */
typedef struct PsxChainEntry {
    uint32_t addr, resume_pc, range_index, range_count;
    void (*fn)(CPUState* cpu);
} PsxChainEntry;

/* An indirect transfer run as the dispatcher runs it, once psx_chain_may_indirect made its
 * entry in the dispatch tail (when that records) and found no service stand-in there: the
 * entry's own path (interrupt check at the entry, its resume PC, its body), in place of
 * psx_game_run_valid_entry: a chained transfer runs only where the dispatcher entered the running
 * code (psx_chain_way_open), so the entered-by-the-dispatcher mark that call sets is set already.
 * quiet: the transfer's own block edge, just before, was quiet at this clock, so the entry's check
 * would find what the edge found and is left out. Gives the transfer's share of the budget back
 * when it is done. */
static inline void psx_chain_run_indirect_after(CPUState* cpu, uint32_t target, const void* entry,
                                                int quiet) {
    const PsxChainEntry* e = (const PsxChainEntry*)entry;
    if (PSX_CYC_UNLIKELY(!quiet)) {
        cpu->pc = 0;
        psx_check_interrupts_chain_entry(cpu, target, psx_chain__clock());
    }
    cpu->pc = e->resume_pc;
    e->fn(cpu);
    psx_chain_back();
}

/* The same right after an edge that noted its clock when it was quiet (no local accumulator armed
 * then) and UINT64_MAX when it took the full check. */
static inline void psx_chain_run_indirect(CPUState* cpu, uint32_t target, const void* entry) {
#ifdef PSX_ENABLE_BLOCK_CYCLES
    psx_chain_run_indirect_after(cpu, target, entry, g_psx_quiet_edge_clock != UINT64_MAX);
#else
    psx_chain_run_indirect_after(cpu, target, entry, 0);
#endif
}

#ifdef __cplusplus
}
#endif

#endif
