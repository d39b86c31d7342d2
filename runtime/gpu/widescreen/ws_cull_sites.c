/* Cull-site tables: per kind of screen-edge test, the guest code addresses at which the game culls
 * or clips at the 4:3 edges, kept sorted for the interpreter's per-instruction lookups; the site
 * hooks that carry a payload (masked reject, cull keep, NCLIP branch, signed bounds); the
 * screen-size immediates and the two scanners that find screen-edge culls without a site list. */
#include <stdio.h>
#include <stdlib.h>

#include "psx_fatal.h"
#include "ws_internal.h"

#define SITE_CAP 256

/* The first n entries are in ascending order with the segment bits removed. The binary search in
   in_table relies on both. */
typedef struct SiteTable {
    uint32_t pcs[SITE_CAP];
    int n;
} SiteTable;

static SiteTable s_bias, s_bias_lower, s_slti, s_slti_lower, s_range, s_vxrange, s_depth, s_negsub,
    s_plane_nx, s_xclip_load, s_clip_edge_x_load, s_bltz, s_bgez, s_branch_keep;
static uint32_t s_clip_edge_width = 320;

/* expected is the instruction word that must be found at pc, so different code loaded at the same
   address does not match. value is the mask for masked rejects and the 0 or 1 result for cull
   keeps; the other two tables leave it 0. */
typedef struct PayloadSite {
    uint32_t pc, expected, value;
} PayloadSite;
static PayloadSite s_masked_reject[SITE_CAP];
static int s_masked_reject_n;
static PayloadSite s_cull_keep[SITE_CAP];
static int s_cull_keep_n;
static PayloadSite s_nclip[SITE_CAP];
static int s_nclip_n;
/* Counts branches whose direction was changed by the precise sign, since the current site list was
   installed. */
static uint64_t s_nclip_rescues;
static PayloadSite s_signed_bound[64];
static int s_signed_bound_n;

static int32_t s_cull_w_imms[8], s_cull_h_imms[8];
static int s_cull_w_n, s_cull_h_n;
static int s_auto_cull_on, s_auto_backdrop_on;

static int cmp_u32(const void* a, const void* b) {
    const uint32_t x = *(const uint32_t*)a, y = *(const uint32_t*)b;
    /* The values are compared, not subtracted, because the difference of two 32-bit unsigned
       numbers may not fit an int. */
    return x < y ? -1 : x > y;
}

/* Masks, sorts and de-duplicates; keeps the first 256 of an over-long list with a warning. */
static int store_table(SiteTable* t, const char* name, const uint32_t* pcs, int count) {
    t->n = 0;
    /* A null list or negative count empties the table, and the live flag is recomputed because
       this may have been the last site. */
    if (count < 0 || !pcs) {
        ws_interp_sites_refresh();
        return 0;
    }
    /* The cut comes before sorting, so the survivors are the first 256 in the caller's order, not
       the lowest addresses. */
    if (count > SITE_CAP) {
        fprintf(stderr,
                "[widescreen] %s: %d sites exceed the interpreter cap of %d; sites past the cap "
                "stay vanilla in interpreted code\n",
                name, count, SITE_CAP);
        count = SITE_CAP;
    }
    /* Removes the segment bits, so 0x80012340 and 0xA0012340 both become 0x00012340 and count as
       one site. */
    for (int i = 0; i < count; ++i) t->pcs[i] = pcs[i] & 0x1FFFFFFFu;
    qsort(t->pcs, (size_t)count, sizeof t->pcs[0], cmp_u32);
    int n = 0;
    /* Equal entries are neighbours after the sort, so comparing with the last kept one is enough.
       The write position never passes the read position, which allows compaction in place. */
    for (int i = 0; i < count; ++i)
        if (n == 0 || t->pcs[n - 1] != t->pcs[i]) t->pcs[n++] = t->pcs[i];
    t->n = n;
    ws_interp_sites_refresh();
    return n;
}

static int in_table(const SiteTable* t, uint32_t pc) {
    const uint32_t key = pc & 0x1FFFFFFFu;
    int lo = 0, hi = t->n;
    /* Entries below lo are smaller than the key and entries from hi up are not, so lo ends at the
       first candidate. For an empty table it ends at n, and the bounds test comes before the read. */
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (t->pcs[mid] < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < t->n && t->pcs[lo] == key;
}

/* The result is the number of range sites alone; the counts of the other two tables are not
   returned. */
int gpu_ws_set_explicit_cull_sites(const uint32_t* bias, int bias_n, const uint32_t* slti,
                                   int slti_n, const uint32_t* range, int range_n) {
    store_table(&s_bias, "bias_sites", bias, bias_n);
    store_table(&s_slti, "slti_sites", slti, slti_n);
    return store_table(&s_range, "range_sites", range, range_n);
}

/* Unlike store_table this cuts an over-long list without a warning and keeps duplicates. The
   search tolerates them, since it needs only ascending order. */
void gpu_ws_set_bias_lower_cull_sites(const uint32_t* pcs, int count) {
    if (!pcs || count < 0) count = 0;
    if (count > SITE_CAP) count = SITE_CAP;
    for (int i = 0; i < count; ++i) s_bias_lower.pcs[i] = pcs[i] & 0x1FFFFFFFu;
    qsort(s_bias_lower.pcs, (size_t)count, sizeof s_bias_lower.pcs[0], cmp_u32);
    s_bias_lower.n = count;
    ws_interp_sites_refresh();
}

int gpu_ws_set_slti_lower_cull_sites(const uint32_t* pcs, int count) {
    return store_table(&s_slti_lower, "slti_lower_sites", pcs, count);
}
int gpu_ws_set_negsub_cull_sites(const uint32_t* pcs, int count) {
    return store_table(&s_negsub, "negsub_sites", pcs, count);
}
int gpu_ws_set_vxrange_cull_sites(const uint32_t* pcs, int count) {
    return store_table(&s_vxrange, "vxrange_sites", pcs, count);
}
int gpu_ws_set_depth_cull_sites(const uint32_t* pcs, int count) {
    return store_table(&s_depth, "depth_sites", pcs, count);
}
int gpu_ws_set_plane_nx_sites(const uint32_t* pcs, int count) {
    return store_table(&s_plane_nx, "plane_nx_sites", pcs, count);
}
int gpu_ws_set_xclip_load_sites(const uint32_t* pcs, int count) {
    return store_table(&s_xclip_load, "xclip_load_sites", pcs, count);
}
int gpu_ws_set_branch_cull_sites(const uint32_t* bltz, int bltz_n, const uint32_t* bgez, int bgez_n,
                                 const uint32_t* keep, int keep_n) {
    store_table(&s_bltz, "bltz_sites", bltz, bltz_n);
    store_table(&s_bgez, "bgez_sites", bgez, bgez_n);
    return store_table(&s_branch_keep, "branch_keep_sites", keep, keep_n);
}
void gpu_ws_set_clip_edge_x_load_sites(const uint32_t* pcs, int count, int width) {
    store_table(&s_clip_edge_x_load, "clip_edge_x_load_sites", pcs, count);
    /* The width is not a site but the right edge that goes with these loads; 0 selects the usual
       320. */
    s_clip_edge_width = width == 0 ? 320u : (uint32_t)width;
}

int psx_ws_is_cull_bias_site(uint32_t pc) { return in_table(&s_bias, pc); }
int psx_ws_is_cull_bias_lower_site(uint32_t pc) { return in_table(&s_bias_lower, pc); }
int psx_ws_is_cull_slti_site(uint32_t pc) { return in_table(&s_slti, pc); }
int psx_ws_is_cull_slti_lower_site(uint32_t pc) { return in_table(&s_slti_lower, pc); }
int psx_ws_is_cull_range_site(uint32_t pc) { return in_table(&s_range, pc); }
int psx_ws_is_cull_vxrange_site(uint32_t pc) { return in_table(&s_vxrange, pc); }
int psx_ws_is_cull_depth_site(uint32_t pc) { return in_table(&s_depth, pc); }
int psx_ws_is_cull_negsub_site(uint32_t pc) { return in_table(&s_negsub, pc); }
int psx_ws_is_cull_plane_nx_site(uint32_t pc) { return in_table(&s_plane_nx, pc); }
int psx_ws_is_cull_xclip_load_site(uint32_t pc) { return in_table(&s_xclip_load, pc); }
int psx_ws_is_cull_clip_edge_x_load_site(uint32_t pc) { return in_table(&s_clip_edge_x_load, pc); }
int psx_ws_is_cull_bltz_site(uint32_t pc) { return in_table(&s_bltz, pc); }
int psx_ws_is_cull_bgez_site(uint32_t pc) { return in_table(&s_bgez, pc); }
int psx_ws_is_cull_branch_keep_site(uint32_t pc) { return in_table(&s_branch_keep, pc); }
uint32_t psx_ws_clip_edge_width(void) { return s_clip_edge_width; }

void gpu_ws_set_masked_reject_sites(const uint32_t* pcs, const uint32_t* expected,
                                    const uint32_t* masks, int count) {
    /* The cast turns a negative count into a huge one, so a single comparison refuses both ends.
       Such a list halts the program, whereas the cull-keep and signed-bound setters clamp theirs. */
    if ((unsigned)count > SITE_CAP) {
        fprintf(stderr, "zandrel: invalid masked reject site count %d\n", count);
        psx_fatal_halt("invalid masked reject site count");
    }
    for (int i = 0; i < count; ++i)
        s_masked_reject[i] = (PayloadSite){pcs[i] & 0x1FFFFFFFu, expected[i], masks[i]};
    s_masked_reject_n = count;
    ws_interp_sites_refresh();
}

/* Address and instruction word must both match. Otherwise the caller's own result comes back, so
   this may be asked about an instruction that is not a site. */
int psx_ws_masked_reject_site(uint32_t pc, uint32_t insn, uint32_t flags, int vanilla) {
    const uint32_t key = pc & 0x1FFFFFFFu;
    for (int i = 0; i < s_masked_reject_n; ++i)
        if (s_masked_reject[i].pc == key && s_masked_reject[i].expected == insn)
            return psx_ws_masked_reject(flags, s_masked_reject[i].value);
    return vanilla;
}

static int clamp_count(int count, int cap) { return count < 0 ? 0 : count > cap ? cap : count; }

void gpu_ws_set_cull_keep_sites(const uint32_t* pcs, const uint32_t* expected,
                                const uint32_t* results, int count) {
    /* If one of the three arrays is missing the table is emptied, since an entry needs all of its
       parts. */
    count = pcs && expected && results ? clamp_count(count, SITE_CAP) : 0;
    for (int i = 0; i < count; ++i)
        s_cull_keep[i] = (PayloadSite){pcs[i] & 0x1FFFFFFFu, expected[i], results[i] != 0};
    s_cull_keep_n = count;
    ws_interp_sites_refresh();
}

/* The return value says whether this is a site, and the outcome goes to *out, which may be null. A
   site still returns 1 when M is 0, with the vanilla value in *out. */
int psx_ws_cull_keep_site(uint32_t pc, uint32_t insn, uint32_t vanilla, uint32_t* out) {
    const uint32_t key = pc & 0x1FFFFFFFu;
    for (int i = 0; i < s_cull_keep_n; ++i) {
        if (s_cull_keep[i].pc != key || s_cull_keep[i].expected != insn) continue;
        if (out) *out = psx_ws_cull_keep_result(vanilla, s_cull_keep[i].value);
        return 1;
    }
    return 0;
}

/* BLTZ, BGEZ (REGIMM rt 0 or 1), BLEZ or BGTZ with rt 0. */
static int nclip_branch_word(uint32_t w) {
    /* For opcode 1 the rt field selects the operation, so it must be checked too: 0x04400005 has
       rt 0 and is accepted as BLTZ, while 0x04510005 has rt 17 and is refused. */
    const uint32_t op = w >> 26, rt = (w >> 16) & 31u;
    return (op == 1u && rt <= 1u) || ((op == 6u || op == 7u) && rt == 0u);
}

void psx_mod_set_native_wide_nclip_sites(const uint32_t* pcs, const uint32_t* expected, int count) {
    /* The whole list is checked before the table is touched. A count of 0 is valid even with null
       arrays and clears the sites. */
    int ok = count >= 0 && count <= SITE_CAP && (count == 0 || (pcs && expected));
    for (int i = 0; ok && i < count; ++i) ok = nclip_branch_word(expected[i]);
    if (!ok) {
        /* Nothing in the system passes such a list: refuse it whole and keep the old table. */
        fprintf(stderr, "zandrel: invalid native-wide NCLIP site list (%d sites)\n", count);
        psx_fatal_halt("invalid native-wide NCLIP site list");
        return;
    }
    for (int i = 0; i < count; ++i)
        s_nclip[i] = (PayloadSite){pcs[i] & 0x1FFFFFFFu, expected[i], 0};
    s_nclip_n = count;
    s_nclip_rescues = 0;
    ws_interp_sites_refresh();
}

int psx_ws_nclip_branch(uint32_t pc, uint32_t instr, int32_t mac0, int vanilla) {
    /* The game's result stands unless the picture has a margin and precise NCLIP applies to this
       frame; the table is searched only after that. */
    if (psx_ws_x_margin() <= 0 || !gpu_ws_precise_nclip_enabled()) return vanilla;
    const uint32_t key = pc & 0x1FFFFFFFu;
    for (int i = 0; i < s_nclip_n; ++i) {
        if (s_nclip[i].pc != key || s_nclip[i].expected != instr) continue;
        int32_t sign = 0;
        /* When no precise sign is available the game's decision is kept. */
        if (!gte_nclip_native_wide_sign(mac0, &sign)) return vanilla;
        const uint32_t op = instr >> 26, rt = (instr >> 16) & 31u;
        int d;
        /* The branch condition is evaluated again on the precise sign instead of mac0. If the game
           took a BLEZ but the sign is 1, d is 0, the branch is not taken and one rescue is
           counted. */
        if (op == 6u)
            d = sign <= 0;
        else if (op == 7u)
            d = sign > 0;
        else
            d = rt == 0u ? sign < 0 : sign >= 0;
        /* vanilla may be any nonzero value for a taken branch, so it is reduced to 0 or 1 before
           the comparison. */
        if (d != (vanilla != 0)) ++s_nclip_rescues;
        return d;
    }
    return vanilla;
}

uint64_t gpu_ws_native_wide_nclip_rescues(void) { return s_nclip_rescues; }

void gpu_ws_set_signed_x_bound_sites(const uint32_t* pcs, const uint32_t* expected, int count) {
    /* This table has room for 64 sites, not 256; further entries are dropped without a message. */
    count = pcs && expected ? clamp_count(count, 64) : 0;
    for (int i = 0; i < count; ++i)
        s_signed_bound[i] = (PayloadSite){pcs[i] & 0x1FFFFFFFu, expected[i], 0};
    s_signed_bound_n = count;
    ws_interp_sites_refresh();
}

int psx_ws_is_signed_x_bound_site(uint32_t pc, uint32_t insn) {
    const uint32_t key = pc & 0x1FFFFFFFu;
    for (int i = 0; i < s_signed_bound_n; ++i)
        if (s_signed_bound[i].pc == key && s_signed_bound[i].expected == insn) return 1;
    return 0;
}

/* A null or empty list leaves the previous immediates in place, unlike the site setters, where it
   clears the table. Widths and heights can thus be set in separate calls, up to 8 of each. */
void gpu_ws_set_cull_imms(const uint32_t* widths, int width_n, const uint32_t* heights,
                          int height_n) {
    if (widths && width_n > 0) {
        s_cull_w_n = width_n > 8 ? 8 : width_n;
        for (int i = 0; i < s_cull_w_n; ++i) s_cull_w_imms[i] = (int32_t)widths[i];
    }
    if (heights && height_n > 0) {
        s_cull_h_n = height_n > 8 ? 8 : height_n;
        for (int i = 0; i < s_cull_h_n; ++i) s_cull_h_imms[i] = (int32_t)heights[i];
    }
}

void gpu_ws_set_auto_hooks(int auto_screen_x, int auto_backdrop) {
    s_auto_cull_on = auto_screen_x != 0;
    s_auto_backdrop_on = auto_backdrop != 0;
    ws_interp_sites_refresh();
}

int ws_auto_backdrop_on_cfg(void) { return s_auto_backdrop_on; }

/* Nonzero while there is a site or automatic hook for interpreted code to look up. */
int g_ws_interp_sites_live;

/* The flag is rebuilt from all the counts, not adjusted, so setters can replace tables in any
   order but must call this after storing the new count. A table left out of this list would not
   raise the flag when it alone holds sites. */
void ws_interp_sites_refresh(void) {
    const SiteTable* tables[] = {&s_bias,
                                 &s_bias_lower,
                                 &s_slti,
                                 &s_slti_lower,
                                 &s_range,
                                 &s_vxrange,
                                 &s_depth,
                                 &s_negsub,
                                 &s_plane_nx,
                                 &s_xclip_load,
                                 &s_clip_edge_x_load,
                                 &s_bltz,
                                 &s_bgez,
                                 &s_branch_keep};
    int n = s_masked_reject_n + s_cull_keep_n + s_nclip_n + s_signed_bound_n + s_auto_cull_on +
            s_auto_backdrop_on + ws_aspect_cone_site_count() + ws_angle_site_count() +
            ws_backdrop_site_count();
    for (size_t i = 0; i < sizeof tables / sizeof tables[0]; ++i) n += tables[i]->n;
    g_ws_interp_sites_live = n != 0;
}
int psx_ws_auto_cull_on(void) { return s_auto_cull_on; }

static int in_imms(const int32_t* list, int n, uint32_t v) {
    for (int i = 0; i < n; ++i)
        if ((uint32_t)list[i] == v) return 1;
    return 0;
}

int psx_ws_is_cull_w_imm(uint32_t value) { return in_imms(s_cull_w_imms, s_cull_w_n, value); }

static int slt_imm(uint32_t w, uint32_t* imm) {
    /* Opcodes 10 and 11 are SLTI and SLTIU. The immediate is returned as its raw 16 bits without
       sign extension, so a negative one matches a configured value only in that form. On failure
       *imm is left unset. */
    const uint32_t op = w >> 26;
    if (op != 10u && op != 11u) return 0;
    *imm = w & 0xFFFFu;
    return 1;
}

/* A function qualifies when it compares against a configured width and a configured height, in
   either order. A value found in both lists counts as a width, so one such compare does not
   satisfy both. */
int psx_ws_func_has_screen_cull(const uint32_t* words, int count) {
    int w = 0, h = 0;
    for (int i = 0; words && i < count; ++i) {
        uint32_t imm;
        if (!slt_imm(words[i], &imm)) continue;
        if (in_imms(s_cull_w_imms, s_cull_w_n, imm))
            w = 1;
        else if (in_imms(s_cull_h_imms, s_cull_h_n, imm))
            h = 1;
        if (w && h) return 1;
    }
    return 0;
}

static int width_compare(uint32_t w) {
    uint32_t imm;
    return slt_imm(w, &imm) && in_imms(s_cull_w_imms, s_cull_w_n, imm);
}

/* Recognises a left-edge BLTZ by the right-edge width compare near it, in two shapes: the compare
   in the branch's delay slot, or an add before the branch paired with a subtract after it. */
int psx_ws_cull_bltz_at(const uint32_t* words, int count, int index) {
    if (!words || index < 0 || index >= count) return 0;
    const uint32_t b = words[index];
    if ((b >> 26) != 1u || ((b >> 16) & 31u) != 0u) return 0;
    if (index + 1 < count && width_compare(words[index + 1])) return 1;
    if (index < 1 || index + 1 >= count) return 0;
    /* In the second shape the word before the branch must be an ADDU whose destination is the
       register BLTZ tests, as when x + w < 0 means off the left side. */
    const uint32_t add = words[index - 1];
    if ((add >> 26) != 0u || (add & 63u) != 0x21u || ((add >> 11) & 31u) != ((b >> 21) & 31u))
        return 0;
    const uint32_t rs = (add >> 21) & 31u, rt = (add >> 16) & 31u;
    /* Looks for a SUBU of the same two registers in the same order, the x - w of the right-edge
       test, within four words after the branch, then for a width compare in the two words after
       it. For a branch at index 10 the subtract may be at 11 to 14 and the compare as late as 16. */
    for (int s = index + 1; s <= index + 4 && s + 1 < count; ++s) {
        const uint32_t sub = words[s];
        if ((sub >> 26) != 0u || (sub & 63u) != 0x23u || ((sub >> 21) & 31u) != rs ||
            ((sub >> 16) & 31u) != rt)
            continue;
        for (int c = s + 1; c <= s + 2 && c < count; ++c)
            if (width_compare(words[c])) return 1;
    }
    return 0;
}
