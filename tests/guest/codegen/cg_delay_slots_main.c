/* Drives the hand-written delay-slot routines; the host build answers with a C model of the
   same R3000A rules. */
#include "cg_platform.h"

/* The C model of cg_led_runs: each loaded value is seen by the second instruction after its load. */
static uint32_t led_runs_model(uint32_t* p, uint32_t n) {
    uint32_t v = 0, t1 = 0, t7 = 0;
    do {
        t1 += 1;
        const uint32_t t2 = t1 + t1;
        v += p[0] + t2;
        p[3] = t1;
        t1 += 3;
        v += p[1];
        v += (p[0] >> 8) & 0xFFu;
        t7 = (t1 << 1) + (t1 + 7u);
        v += t1 ^ t2;
        v += p[0];
    } while (--n != 0);
    return v + t7 + p[2];
}

/* The C model of the slot-reload routines: the value the second load leaves and the slot's. */
static uint32_t slot_reload_model(uint32_t target_value, uint32_t slot_value, uint32_t n) {
    uint32_t v = 0;
    while (n-- != 0) v += target_value + n + n;
    return v + slot_value;
}

#ifdef ZANDREL_GUEST_HOST
static uint32_t cg_led_runs(uint32_t* p, uint32_t n) { return led_runs_model(p, n); }
static uint32_t cg_load_delay_old(uint32_t* p) {
    uint32_t v = 111u + p[0];
    p[1] = 222u;
    return v;
}
static uint32_t cg_load_delay_lwl(uint32_t* p) { return (p[0] & 0xFFu) | (p[1] << 8); }
static uint32_t cg_branch_slot(uint32_t a) { return a != 0 ? 5u : 105u; }
static uint32_t cg_link_branches(int32_t a) {
    (void)a;
    return 1u;
}
static uint32_t cg_link_in_load_slot(uint32_t* p) {
    (void)p;
    return 3u;
}
static uint32_t cg_jalr_own_link(uint32_t x) { return 2u * x + 11u; }
#else
uint32_t cg_load_delay_old(uint32_t* p);
uint32_t cg_load_delay_lwl(uint32_t* p);
uint32_t cg_branch_slot(uint32_t a);
uint32_t cg_link_branches(int32_t a);
uint32_t cg_link_in_load_slot(uint32_t* p);
uint32_t cg_jalr_own_link(uint32_t x);
uint32_t cg_led_runs(uint32_t* p, uint32_t n);
uint32_t cg_slot_reload_lw(uint32_t* p, uint32_t n);
uint32_t cg_slot_reload_other(uint32_t* p, uint32_t n);
uint32_t cg_slot_reload_lb(uint32_t* p, uint32_t n);
uint32_t cg_slot_reload_lh(uint32_t* p, uint32_t n);
uint32_t cg_slot_reload_lwl(uint32_t* p, uint32_t n);
uint32_t cg_slot_reload_lwl_slot(uint32_t* p, uint32_t n);
#endif

typedef uint32_t (*SlotReloadFn)(uint32_t* p, uint32_t n);

/* One slot-reload routine: the values its model adds, and the guest cycles that 40 more rounds
   take under the cycle model with I-cache hits. A round is 17 cycles: the first load 1 + 5 (a
   load retires at its start, and its new load ends that load's countdown), the next instruction
   1, the two after it absorb 2 of the first load's countdown of 5 (the second names the loaded
   register, which ends it), the add and the branch 1 each, and the slot load 1 + 7 (no load
   retires at its start). */
typedef struct SlotReload {
    const char* name;
    SlotReloadFn fn;
    uint32_t target_value, slot_value, cycles;
} SlotReload;

#ifdef ZANDREL_GUEST_HOST
#define SLOT_RELOAD_FN(f) NULL
#else
#define SLOT_RELOAD_FN(f) f
#endif

static const SlotReload k_slot_reloads[] = {
    {"lw", SLOT_RELOAD_FN(cg_slot_reload_lw), 0x00012345u, 0x000093A8u, 680u},
    {"other register", SLOT_RELOAD_FN(cg_slot_reload_other), 0x00012345u, 0x000093A8u, 680u},
    {"lb", SLOT_RELOAD_FN(cg_slot_reload_lb), 0x45u, 0xFFFFFFA8u, 680u},
    {"lh", SLOT_RELOAD_FN(cg_slot_reload_lh), 0x2345u, 0xFFFF93A8u, 680u},
    {"lwl", SLOT_RELOAD_FN(cg_slot_reload_lwl), 0x234593A8u, 0x000093A8u, 680u},
    {"lwl in slot", SLOT_RELOAD_FN(cg_slot_reload_lwl_slot), 0x00012345u, 0x000093A8u, 680u},
};

#ifdef ZANDREL_GUEST_HOST
static uint32_t slot_reload_run(const SlotReload* s, uint32_t n, uint32_t* cycles) {
    *cycles = s->cycles;
    return slot_reload_model(s->target_value, s->slot_value, n);
}
#else
/* The words the slot-reload routines load: byte 0 and half 0 of word 0 are positive, those of
   word 2 negative, so sign extension shows. */
static uint32_t s_reload[3] = {0x00012345u, 77u, 0x000093A8u};

/* Root counter 2 counts the system clock in its mode after reset. */
static uint32_t timer2_now(void) { return *(volatile uint32_t*)0x1F801120u; }

CG_NOINLINE static uint32_t timed_call(SlotReloadFn fn, uint32_t n, uint32_t* cycles) {
    const uint32_t t0 = timer2_now();
    const uint32_t r = fn(s_reload, n);
    *cycles = (timer2_now() - t0) & 0xFFFFu;
    return r;
}

/* The routine's result over n rounds, and the cycles of its last n - 1 rounds: one round alone
   (once to fill the I-cache, then timed) against n rounds. */
static uint32_t slot_reload_run(const SlotReload* s, uint32_t n, uint32_t* cycles) {
    uint32_t one, all;
    (void)timed_call(s->fn, 1, &one);
    (void)timed_call(s->fn, 1, &one);
    const uint32_t r = timed_call(s->fn, n, &all);
    *cycles = all - one;
    return r;
}
#endif

int main(void) {
    static uint32_t words[4] = {1000u, 0u, 3000u, 0u};
    const uint32_t v = cg_load_delay_old(words);
    guest_printf("load delay old+new %u, slot store %u\n", v, words[1]);
    guest_check("load_delay_slot_reads_old_value", v == 1111u && words[1] == 222u);
    static uint32_t pair[2] = {0x11223344u, 0xAABBCCDDu};
    const uint32_t m = cg_load_delay_lwl(pair);
    guest_printf("lwl in load delay %08X\n", m);
    guest_check("lwl_merges_pending_load", m == ((0x11223344u & 0xFFu) | (0xAABBCCDDu << 8)));
    guest_printf("branch slot taken %u not taken %u\n", cg_branch_slot(cg_opaque(3)),
                 cg_branch_slot(cg_opaque(0)));
    guest_check("branch_decides_before_slot",
                cg_branch_slot(cg_opaque(3)) == 5u && cg_branch_slot(cg_opaque(0)) == 105u);
    guest_printf("link branches %u %u\n", cg_link_branches((int32_t)cg_opaque(4)),
                 cg_link_branches((int32_t)cg_opaque((uint32_t)-4)));
    static uint32_t not_code[1] = {0x00000004u};
    const uint32_t links = cg_link_in_load_slot(not_code);
    guest_printf("links kept in load slots %u\n", links);
    guest_check("link_in_load_slot_wins", links == 3u);
    const uint32_t own = cg_jalr_own_link(cg_opaque(7));
    guest_printf("jalr through its own link %u\n", own);
    guest_check("jalr_own_link_jumps_to_old_value", own == 25u);
    static uint32_t led[4] = {0x00012345u, 77u, 9000u, 0u};
    static uint32_t led_copy[4] = {0x00012345u, 77u, 9000u, 0u};
    const uint32_t r = cg_led_runs(led, cg_opaque(40));
    guest_printf("led runs %u, counter %u\n", r, led[3]);
    guest_check("led_runs_match_model", r == led_runs_model(led_copy, 40) && led[3] == led_copy[3]);
    for (uint32_t i = 0; i < sizeof k_slot_reloads / sizeof k_slot_reloads[0]; ++i) {
        const SlotReload* s = &k_slot_reloads[i];
        uint32_t cycles;
        const uint32_t v = slot_reload_run(s, cg_opaque(41), &cycles);
        guest_printf("slot reload %s: %u, 40 rounds in %u cycles\n", s->name, v, cycles);
        guest_check("slot_reload_matches_model",
                    v == slot_reload_model(s->target_value, s->slot_value, 41));
    }
    return 0;
}
