/* Drives the hand-written delay-slot routines; the host build answers with a C model of the
   same R3000A rules. */
#include "cg_platform.h"

/* The C model of cg_led_runs: each loaded value is seen by the second instruction after its load. */
static uint32_t led_runs_model(uint32_t* p, uint32_t n)
{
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

#ifdef ZANDREL_GUEST_HOST
static uint32_t cg_led_runs(uint32_t* p, uint32_t n) { return led_runs_model(p, n); }
static uint32_t cg_load_delay_old(uint32_t* p)
{
    uint32_t v = 111u + p[0];
    p[1] = 222u;
    return v;
}
static uint32_t cg_load_delay_lwl(uint32_t* p) { return (p[0] & 0xFFu) | (p[1] << 8); }
static uint32_t cg_branch_slot(uint32_t a) { return a != 0 ? 5u : 105u; }
static uint32_t cg_link_branches(int32_t a) { (void)a; return 1u; }
#else
uint32_t cg_load_delay_old(uint32_t* p);
uint32_t cg_load_delay_lwl(uint32_t* p);
uint32_t cg_branch_slot(uint32_t a);
uint32_t cg_link_branches(int32_t a);
uint32_t cg_led_runs(uint32_t* p, uint32_t n);
#endif

int main(void)
{
    static uint32_t words[4] = {1000u, 0u, 3000u, 0u};
    const uint32_t v = cg_load_delay_old(words);
    guest_printf("load delay old+new %u, slot store %u\n", v, words[1]);
    guest_check("load_delay_slot_reads_old_value", v == 1111u && words[1] == 222u);
    static uint32_t pair[2] = {0x11223344u, 0xAABBCCDDu};
    const uint32_t m = cg_load_delay_lwl(pair);
    guest_printf("lwl in load delay %08X\n", m);
    guest_check("lwl_merges_pending_load", m == ((0x11223344u & 0xFFu) | (0xAABBCCDDu << 8)));
    guest_printf("branch slot taken %u not taken %u\n", cg_branch_slot(cg_opaque(3)), cg_branch_slot(cg_opaque(0)));
    guest_check("branch_decides_before_slot", cg_branch_slot(cg_opaque(3)) == 5u && cg_branch_slot(cg_opaque(0)) == 105u);
    guest_printf("link branches %u %u\n", cg_link_branches((int32_t)cg_opaque(4)), cg_link_branches((int32_t)cg_opaque((uint32_t)-4)));
    static uint32_t led[4] = {0x00012345u, 77u, 9000u, 0u};
    static uint32_t led_copy[4] = {0x00012345u, 77u, 9000u, 0u};
    const uint32_t r = cg_led_runs(led, cg_opaque(40));
    guest_printf("led runs %u, counter %u\n", r, led[3]);
    guest_check("led_runs_match_model", r == led_runs_model(led_copy, 40) && led[3] == led_copy[3]);
    return 0;
}
