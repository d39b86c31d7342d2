/* Drives the hand-written delay-slot routines; the host build answers with a C model of the
   same R3000A rules. */
#include "cg_platform.h"

#ifdef ZANDREL_GUEST_HOST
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
    return 0;
}
