/* Draw-distance clamp sites for interpreted code: the table installed from the game's
 * configuration (sorted by physical address, at most 256), its switch, and the clamp applied
 * before a matching instruction of the game's text executes. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "interp_internal.h"

/* Keeps an address-sorted table that psx_draw_distance_clamp_find searches by halving, and
   interp_sites_apply_clamp uses the result to cap one register. A site applies only if the
   instruction word also matches, so other code loaded at the same address is left alone. The live
   flag combines the switch with a non-empty table, and both setters recompute it, so they may be
   called in either order. */
#define CLAMP_SITE_CAP 256

uint32_t g_psx_draw_distance_clamp;
static PSXDrawDistanceClampSite s_sites[CLAMP_SITE_CAP];
static int s_site_count;
int g_psx_draw_distance_clamp_live;

static int site_cmp(const void* a, const void* b) {
    const uint32_t x = ((const PSXDrawDistanceClampSite*)a)->address;
    const uint32_t y = ((const PSXDrawDistanceClampSite*)b)->address;
    return x < y ? -1 : x > y ? 1 : 0;
}

int psx_draw_distance_set_clamp_sites(const PSXDrawDistanceClampSite* sites, int count) {
    if (!sites || count < 0) {
        s_site_count = 0;
        g_psx_draw_distance_clamp_live = 0;
        return 0;
    }
    if (count > CLAMP_SITE_CAP) {
        fprintf(stderr, "zandrel: [[draw_distance.clamp]] lists %d sites; keeping the first %d\n",
                count, CLAMP_SITE_CAP);
        count = CLAMP_SITE_CAP;
    }
    for (int i = 0; i < count; ++i) {
        s_sites[i] = sites[i];
        /* The search compares physical addresses, so the stored ones must be converted before
           sorting. */
        s_sites[i].address = interp_phys(sites[i].address);
    }
    s_site_count = count;
    /* qsort is not stable; equal addresses keep no particular order, which the lookup allows. */
    if (count > 1) qsort(s_sites, (size_t)count, sizeof s_sites[0], site_cmp);
    g_psx_draw_distance_clamp_live = count > 0 && g_psx_draw_distance_clamp != 0u;
    return count;
}

int psx_draw_distance_clamp_site_count(void) { return s_site_count; }

const PSXDrawDistanceClampSite* psx_draw_distance_clamp_find(uint32_t pc, uint32_t insn) {
    const uint32_t p = interp_phys(pc);
    int lo = 0, hi = s_site_count;
    while (lo < hi) {
        /* Finds the first entry not below p. With 0x100, 0x200, 0x300 and p 0x200, hi drops to 1,
           then lo rises to 1. */
        const int mid = lo + (hi - lo) / 2;
        if (s_sites[mid].address < p)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < s_site_count && s_sites[lo].address == p && s_sites[lo].expected_word == insn)
        return &s_sites[lo];
    return NULL;
}

int psx_mod_set_draw_distance_clamp(int on) {
    g_psx_draw_distance_clamp = on != 0;
    g_psx_draw_distance_clamp_live = on != 0 && s_site_count > 0;
    /* Reports whether any sites are installed, not the new switch state. */
    return s_site_count > 0;
}

int psx_mod_draw_distance_clamp_enabled(void) { return g_psx_draw_distance_clamp != 0u; }

void interp_sites_apply_clamp(CPUState* cpu, uint32_t pc, uint32_t insn) {
    const PSXDrawDistanceClampSite* s = psx_draw_distance_clamp_find(pc, insn);
    if (!s || !psx_game_address_in_text(pc)) return;
    const uint32_t r = s->reg & 31u;
    /* The comparison is signed: a register holding 0xFFFFFFFF counts as -1 and passes a max of 100
       unchanged. */
    if ((int32_t)cpu->gpr[r] > s->max) cpu->gpr[r] = (uint32_t)s->max;
    /* Register 0 must read as zero even if a site names it. */
    cpu->gpr[0] = 0;
}
