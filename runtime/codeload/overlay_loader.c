/* The shard loader: start-up, the callback table handed to every shard, the load sequence with
 * its checks, the candidate table (one entry per loaded guest function) with its entry and page
 * indexes, the registry of loaded manifest/shard pairs, the BIOS-resident preload, rescans, and
 * the publication interface (a shard opened ahead of time, loaded at once on commit). Loaded
 * shards stay loaded for the process's life. */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cpu_state.h"
#include "gpu_widescreen.h"
#include "interp_api.h"
#include "interp_internal.h"
#include "mips_insn.h"
#include "overlay_internal.h"
#include "pgxp_precise.h"
#include "psx_crc32.h"
#include "psx_datashard.h"
#include "psx_dirty_ram.h"
#include "psx_icache.h"
#include "psx_memory.h"
#include "psx_runtime.h"

#include "psx_core_hooks.h"
#include "user_file.h"

/* Goes through uintptr_t because ISO C defines no direct conversion from a function pointer to
   void*. */
#define FP(f) ((void*)(uintptr_t)(f))

int g_ovl_active;
int g_ovl_load_freeze;
char g_ovl_cache_root[512];
char g_ovl_game_id[64];
uint32_t g_ovl_config_hash;
PsxOverlayCandidate g_ovl_cand[OVL_CAND_CAP];
int g_ovl_cand_n;
int g_ovl_valid_count;
/* Number of owners in use. A candidate's `dll` field indexes g_ovl_dll_flush, and duplicate pairs
   take no owner, so this can be lower than s_loaded_n. */
int g_ovl_ndlls;
void (*g_ovl_dll_flush[OVL_MAX_LOADED])(void);
/* Both generations start at 1 and step over 0 when they wrap, so 0 is free to mean "no generation
   seen yet". */
uint32_t g_ovl_loader_gen = 1;
uint32_t g_ovl_range_gen = 1;
/* One bit per 4-byte word of the 8 MB physical window, 65536 words in all. A set bit means some
   registered candidate starts at that address. */
uint32_t g_ovl_exact_bitmap[0x800000 / 4 / 32];
uint32_t g_ovl_last_crc;
int64_t g_overlay_image_warm_loaded, g_overlay_image_warm_pending;

static PsxOverlayCallbacks s_callbacks;
static void* s_pgxp_hooks[5];
/* Holds the paths of duplicate pairs too, although their library was closed again, so that they
   are not tried a second time. */
static char s_loaded_paths[OVL_MAX_LOADED][768];
static int s_loaded_n;
/* Counts manifest functions, not shards: a shard refused for lack of room adds its whole count at
   once. */
static uint64_t s_cand_overflow;
static uint64_t s_pair_aliases;

/* Entry index: open addressing over physical entries. */
static struct {
    /* 0 marks a free slot, which is why physical address 0 can be neither indexed nor looked up. */
    uint32_t entry;
    /* Index into g_ovl_cand of the chain's head; the chain goes on through each candidate's `next`
       and ends at -1. */
    int32_t first;
} s_idx[OVL_ENTRY_SLOTS];
/* Page lists of candidates, as singly linked chains through a link pool. */
static int32_t s_page_head[OVL_PAGES], s_page_tail[OVL_PAGES];
/* `next` is an index into this same pool, with -1 as the end. Links are handed out in order and
   given back only all together, by clear_tables. */
static struct {
    int32_t cand;
    int32_t next;
} s_page_link[OVL_PAGE_LINKS];
static int s_page_links_used;
/* Once set, the page lists are incomplete and take no more links until clear_tables. Readers have
   to ask ovl_page_index_overflowed before relying on a list. */
static int s_page_overflow;

/* What a loaded manifest/shard pair looked like, kept to recognise the same pair under another
   path. `funcs` is a heap copy owned by this record. */
typedef struct PsxOverlayPair {
    uint64_t pair_id;
    PsxOverlayManifestFunc* funcs;
    int count;
    uint8_t tier;
    int provenance;
} PsxOverlayPair;
static PsxOverlayPair s_pairs[OVL_MAX_LOADED];
static int s_pairs_n;

/* ---- Callbacks the loader itself owns ---- */

static void overlay_dispatch_call_probed(CPUState* cpu, uint32_t target, uint32_t ret) {
    /* The probe is told of the call twice, with 0 before and 1 after. The execution phase is saved
       and put back around the dispatch, so nested calls each restore their caller's value. */
    dirty_ram_xprobe_call_note(cpu, target, ret, 0);
    const int phase = g_exec_phase;
    g_exec_phase = 3;
    psx_dispatch_call(cpu, target, ret);
    g_exec_phase = phase;
    dirty_ram_xprobe_call_note(cpu, target, ret, 1);
}

int g_native_bad_entry;
static uint64_t s_bad_entry_count;
static uint32_t s_bad_entry_owner, s_bad_entry_pc;

/* Only the latest owner and address are kept, while the count covers every report; the flag tells
   the runtime that at least one came in. */
void psx_native_bad_entry(CPUState* cpu, uint32_t owner, uint32_t entry_pc) {
    (void)cpu;
    ++s_bad_entry_count;
    s_bad_entry_owner = owner;
    s_bad_entry_pc = entry_pc;
    g_native_bad_entry = 1;
}

void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* address, uint64_t* count);
void overlay_loader_bad_entry_stats(uint32_t* owner, uint32_t* address, uint64_t* count) {
    if (owner) *owner = s_bad_entry_owner;
    if (address) *address = s_bad_entry_pc;
    if (count) *count = s_bad_entry_count;
}

/* Writes the whole table each time, so calling it again is harmless. Slot numbers are the contract
   with compiled shards: moving an entry would make a shard call the wrong function. */
static void fill_callbacks(void) {
    void** s = s_callbacks.slot;
    s_pgxp_hooks[0] = FP(psx_pgxp_load);
    s_pgxp_hooks[1] = FP(psx_pgxp_store);
    s_pgxp_hooks[2] = FP(psx_pgxp_alu);
    s_pgxp_hooks[3] = FP(psx_pgxp_muldiv);
    s_pgxp_hooks[4] = FP(psx_pgxp_cop2);
    s[0] = FP(overlay_dispatch_call_probed);
    s[1] = FP(overlay_ci_wrapper);
    s[2] = FP(overlay_ci_at_wrapper);
    s[3] = FP(psx_advance_cycles);
    s[4] = FP(gte_execute);
    s[5] = FP(psx_syscall);
    s[6] = FP(psx_unknown_dispatch);
    s[7] = NULL;
    s[8] = FP(psx_restore_state_escape);
    /* Slots 9 to 11 carry addresses of variables rather than functions, so a shard sees the
       runtime's live state through them. */
    s[9] = &g_psx_call_bail;
    s[10] = &g_psx_bail_first;
    s[11] = &g_psx_bail_resolved;
    s[12] = FP(psx_ws_backdrop_x);
    s[13] = FP(psx_ws_x_margin);
    s[14] = FP(psx_ws_sprite_tag);
    s[15] = FP(psx_ws_backdrop_value);
    s[16] = FP(psx_native_bad_entry);
    s[17] = FP(psx_cyc_load_word_slow);
    s[18] = FP(psx_cyc_load_half_slow);
    s[19] = FP(psx_cyc_load_byte);
    s[20] = FP(psx_cyc_lwc2_read);
    s[21] = FP(psx_icache_fetch_fn);
    /* The inner parentheses keep a function-like macro of the same name from being expanded, so
       the real function's address is taken. */
    s[22] = FP((psx_muldiv_set));
    s[23] = FP((psx_muldiv_stall));
    s[24] = FP(psx_mult_latency_s);
    s[25] = FP(psx_mult_latency_u);
    s[26] = FP(psx_gte_stall);
    s[27] = FP(psx_gte_read);
    s[28] = FP(psx_slice_block_impl);
    s[29] = FP(gte_read_data);
    s[30] = FP(gte_read_ctrl);
    s[31] = FP(gte_write_data);
    s[32] = FP(gte_write_ctrl);
    s[33] = FP(psx_rfe_mark_escape);
    s[34] = FP(psx_ws_player_x_bound);
    s[35] = FP(gte_precision_store_word);
    s[36] = FP(psx_ws_depth_bound);
    s[37] = FP(psx_ws_plane_nx);
    s[38] = FP(psx_ws_xclip_bound);
    s[39] = FP(psx_ws_cull_keep_result);
    s[40] = FP(psx_ws_aspect_cone_result);
    s[41] = FP(psx_ws_angle_widen);
    s[42] = FP(psx_game_text_native_ok);
    /* One slot leads to a second table: the five precision hooks set at the top of this function. */
    s[43] = s_pgxp_hooks;
    s[44] = FP(psx_ws_screen_x_bound);
    s[45] = FP(psx_core_mod_function_entry);
    s[46] = &g_debug_last_store_pc;
    s[47] = FP(psx_ws_masked_reject);
    s[48] = FP(psx_ws_nclip_branch);
    /* The slots past the 49 hold what shard code reaches besides (psx_overlay_shard.h). */
#define OVL_FN_SLOT(slot, result, name, params, args) \
    if ((slot) >= PSX_OVERLAY_CALLBACK_SLOTS) s[slot] = FP((name));
/* The slot test in these three macros leaves the entries assigned by hand above untouched; only
   higher-numbered slots are filled from the lists. */
#define OVL_PROC_SLOT(slot, name, params, args) \
    if ((slot) >= PSX_OVERLAY_CALLBACK_SLOTS) s[slot] = FP((name));
#define OVL_VAR_SLOT(slot, name) \
    if ((slot) >= PSX_OVERLAY_CALLBACK_SLOTS) s[slot] = (void*)&(name);
    /* Each list expands to one guarded assignment per entry, so a slot added to a list is filled
       here without further edits. */
    PSX_OVERLAY_SHARD_FUNCTIONS(OVL_FN_SLOT)
    PSX_OVERLAY_SHARD_PROCEDURES(OVL_PROC_SLOT)
    PSX_OVERLAY_SHARD_VARIABLES(OVL_VAR_SLOT)
#undef OVL_FN_SLOT
#undef OVL_PROC_SLOT
#undef OVL_VAR_SLOT
    s[PSX_OVERLAY_SLOT_SHARD_CHECK] = FP(overlay_shard_check_interrupts_at);
}

const PsxOverlayCallbacks* overlay_loader_callbacks(void) {
    fill_callbacks();
    return &s_callbacks;
}

/* ---- Indexes ---- */

static uint32_t entry_slot(uint32_t entry) { return (entry * 0x9E3779B1u) & 0xFFFFu; }

/* Returns the candidate index at the head of the chain for this physical address, or -1. Higher
   tiers come first, so a caller walking `next` meets the preferred code before the rest. */
int ovl_entry_chain(uint32_t physical) {
    if (physical == 0) return -1;
    /* The hash keeps 16 bits, and these depend only on the low 16 bits of the address: 0x10000 and
       0x20000 both hash to slot 0, and the second is found by stepping on. */
    uint32_t slot = entry_slot(physical);
    for (int i = 0; i < OVL_ENTRY_SLOTS; ++i, slot = (slot + 1) & 0xFFFFu) {
        /* An empty slot ends the search. This holds because single entries are never removed, so
           no gap can open in the middle of a probe run. */
        if (s_idx[slot].entry == 0) return -1;
        if (s_idx[slot].entry == physical) return s_idx[slot].first;
    }
    return -1;
}

/* Uses the same probe sequence as ovl_entry_chain; the two must change together or inserted
   entries will not be found. */
static void entry_index_insert(int ci) {
    PsxOverlayCandidate* c = &g_ovl_cand[ci];
    uint32_t slot = entry_slot(c->entry);
    for (int i = 0; i < OVL_ENTRY_SLOTS; ++i, slot = (slot + 1) & 0xFFFFu) {
        if (s_idx[slot].entry == 0) {
            s_idx[slot].entry = c->entry;
            s_idx[slot].first = ci;
            c->next = -1;
            return;
        }
        if (s_idx[slot].entry != c->entry) continue;
        /* Descending tier; among equals the latest registered first. */
        int32_t* link = &s_idx[slot].first;
        while (*link >= 0 && g_ovl_cand[*link].tier > c->tier) link = &g_ovl_cand[*link].next;
        /* For a chain with tiers 2, 1, 1, a new tier 1 candidate stops after the 2 and lands ahead
           of both older ones. Working on the link itself spares a special case for the head. */
        c->next = *link;
        *link = ci;
        return;
    }
}

/* Returns a link index, not a candidate index. Pass it to ovl_page_next_link, which yields the
   candidate and the following link, until -1 comes back. */
int ovl_page_candidates(uint32_t page, const int** list) {
    (void)list;
    return page < OVL_PAGES ? s_page_head[page] : -1;
}
int ovl_page_next_link(int link, int* cand) {
    *cand = s_page_link[link].cand;
    return s_page_link[link].next;
}
int ovl_page_index_overflowed(void) { return s_page_overflow; }

/* Appends at the tail, so a page lists its candidates in the order they were registered. */
static void page_index_add(int ci, uint32_t page) {
    if (page >= OVL_PAGES || s_page_overflow) return;
    /* Two ranges of one candidate can touch the same page; without this scan the candidate would
       be listed there twice. */
    for (int l = s_page_head[page]; l >= 0; l = s_page_link[l].next)
        if (s_page_link[l].cand == ci) return;
    /* A full pool does not fail the registration. The candidate stays reachable through the entry
       index, and only the page lists are declared incomplete. */
    if (s_page_links_used >= OVL_PAGE_LINKS) {
        s_page_overflow = 1;
        return;
    }
    const int l = s_page_links_used++;
    s_page_link[l].cand = ci;
    s_page_link[l].next = -1;
    if (s_page_tail[page] >= 0)
        s_page_link[s_page_tail[page]].next = l;
    else
        s_page_head[page] = l;
    s_page_tail[page] = l;
}

/* Example: 0x10004 is word 0x4001, so bit 1 of bitmap word 0x200 is set. Unaligned addresses and
   those from 8 MB up are left out. */
static void set_exact_bit(uint32_t physical) {
    if ((physical & 3u) || physical >= 0x800000u) return;
    const uint32_t w = physical >> 2;
    g_ovl_exact_bitmap[w >> 5] |= 1u << (w & 31u);
}

/* Accepts an address in any segment, since the segment bits are masked off. A yes means that a
   candidate starts there, not that the bytes in RAM match it at the moment. */
int overlay_loader_is_candidate(uint32_t physical) {
    if (!g_ovl_active || (physical & 3u)) return 0;
    physical &= 0x1FFFFFFFu;
    if (physical >= 0x800000u) return 0;
    const uint32_t w = physical >> 2;
    return (int)((g_ovl_exact_bitmap[w >> 5] >> (w & 31u)) & 1u);
}

/* Only adds bits for the candidates now in the table; it clears none. */
void ovl_mark_exact_candidates(void) {
    for (int i = 0; i < g_ovl_cand_n; ++i) set_exact_bit(g_ovl_cand[i].entry);
}

/* ---- RAM checks ---- */

static int range_in_ram(uint32_t lo, uint32_t len) {
    /* The mask test refuses mirrored addresses: with a RAM mask of 0x1FFFFF, 0x80010000 passes as
       0x10000, but 0x80210000 does not, as masking would change it. */
    const uint32_t p = lo & 0x1FFFFFFFu;
    return p < 0x800000u && len != 0 && (p & g_psx_ram_mask) == p && p + len <= g_psx_ram_size;
}

/* Adds up the page generations under all ranges. The sum is unsigned so that wrapping is well
   defined, and it is meant to be compared for equality, not for order. Ranges outside RAM add
   nothing. */
int32_t ovl_ranges_gen_sum(const uint32_t* lo, const uint32_t* len, int n) {
    uint32_t sum = 0;
    for (int i = 0; i < n; ++i)
        if (!(lo[i] & 0x1F800000u) && len[i] && range_in_ram(lo[i], len[i]))
            sum += overlay_watch_pagegen_sum(lo[i] & g_psx_ram_mask, len[i]);
    return (int32_t)sum;
}

/* One CRC runs on across all ranges, so their order matters as much as their bytes. A failure
   returns 0, which could also be a genuine CRC, so callers must look at *ok. */
uint32_t ovl_ranges_crc(const uint32_t* lo, const uint32_t* len, int n, int* ok) {
    const uint8_t* ram = memory_get_ram_ptr();
    uint32_t crc = 0xFFFFFFFFu;
    *ok = ram != NULL && n > 0;
    for (int i = 0; i < n && *ok; ++i) {
        if (!range_in_ram(lo[i], len[i])) {
            *ok = 0;
            break;
        }
        crc = crc32_update(crc, ram + (lo[i] & 0x1FFFFFFFu & g_psx_ram_mask), len[i]);
    }
    /* Recorded on failure too, as 0, so g_ovl_last_crc reflects the latest attempt. */
    g_ovl_last_crc = *ok ? ~crc : 0;
    return g_ovl_last_crc;
}

/* Does not test the RAM pointer; ranges_delay_slots_hashed does so before its first call. memcpy
   avoids any alignment or aliasing trouble. */
static uint32_t ram_word(uint32_t physical) {
    const uint8_t* ram = memory_get_ram_ptr();
    uint32_t w;
    memcpy(&w, ram + (physical & g_psx_ram_mask), 4);
    return w;
}

static int is_jump_or_branch(uint32_t w) {
    const uint32_t op = mips_op(w);
    /* Opcodes 1 to 7 are the REGIMM branches, J, JAL, BEQ, BNE, BLEZ and BGTZ. Below come JR and
       JALR, the coprocessor branches, and the branch-likely opcodes 20 to 23. */
    if (op >= 1 && op <= 7) return 1;
    if (op == 0 && (mips_funct(w) == 8 || mips_funct(w) == 9)) return 1;
    if (op >= 16 && op <= 19 && mips_rs(w) == 8) return 1;
    return op >= 20 && op <= 23;
}

static int inside_ranges(uint32_t physical, const uint32_t* lo, const uint32_t* len, int n) {
    for (int i = 0; i < n; ++i) {
        const uint32_t p = lo[i] & 0x1FFFFFFFu;
        /* The end is exclusive: a range at 0x10000 of length 8 holds 0x10004 but not 0x10008. */
        if (physical >= p && physical < p + len[i]) return 1;
    }
    return 0;
}

/* A delay slot runs together with its jump, so it must lie under the same CRC; otherwise it could
   change while the CRC still matched. With one range at 0x10000 of length 8, a JR at 0x10000
   passes, and one at 0x10004 fails because its slot is 0x10008. */
int ranges_delay_slots_hashed(const uint32_t* lo, const uint32_t* len, int n) {
    if (n < 1 || n > PSX_OVERLAY_MAX_RANGES || !memory_get_ram_ptr()) return 0;
    for (int i = 0; i < n; ++i)
        if ((lo[i] & 3u) || (len[i] & 3u) || len[i] < 4 || !range_in_ram(lo[i], len[i])) return 0;
    for (int i = 0; i < n; ++i) {
        const uint32_t p = lo[i] & 0x1FFFFFFFu;
        for (uint32_t a = p; a < p + len[i]; a += 4) {
            const uint32_t w = ram_word(a), op = mips_op(w), rt = mips_rt(w);
            /* Coprocessor branches and branch-likely opcodes make the whole candidate unfit,
               wherever they stand in the ranges. */
            if ((op >= 20 && op <= 23) || (op >= 16 && op <= 19 && mips_rs(w) == 8)) return 0;
            /* Of the REGIMM group only BLTZ, BGEZ, BLTZAL and BGEZAL (rt 0, 1, 16 and 17) are
               accepted. */
            if (op == 1 && rt != 0 && rt != 1 && rt != 16 && rt != 17) return 0;
            const int jump =
                (op >= 1 && op <= 7) || (op == 0 && (mips_funct(w) == 8 || mips_funct(w) == 9));
            if (!jump) continue;
            const uint32_t slot = a + 4;
            /* The slot may lie in another range than the jump, as long as it is hashed. It must
               not be a jump itself, and must not run past the last word of the 8 MB window. The
               range test comes before the read. */
            if (slot > 0x7FFFFCu || !inside_ranges(slot, lo, len, n) ||
                is_jump_or_branch(ram_word(slot)))
                return 0;
        }
    }
    return 1;
}

/* ---- Loaded paths and pairs ---- */

int ovl_path_loaded(const char* path) {
    /* Compares spellings, not files; canonical_path_loaded is the one that sees through different
       spellings. */
    for (int i = 0; i < s_loaded_n; ++i)
        if (strcmp(s_loaded_paths[i], path) == 0) return 1;
    return 0;
}

int ovl_cache_entry_is_loaded(PsxOverlayCacheEntry* e) {
    /* Paths are only ever appended while the loader runs, so an unchanged count means an unchanged
       list and the remembered answer still holds. */
    if (e->loaded_memo_n != s_loaded_n) {
        e->loaded_memo_n = s_loaded_n;
        e->loaded_memo = ovl_path_loaded(e->path);
    }
    return e->loaded_memo;
}

/* Two pairs are the same only if every function agrees, in the same order. Range starts are
   compared without their segment, entries with it. A manifest with negative provenance matches
   nothing. */
static int pair_matches(const PsxOverlayPair* p, const PsxOverlayManifest* m, uint8_t tier) {
    if (p->pair_id != m->pair_id || p->tier != tier || p->provenance != m->provenance ||
        m->provenance < 0 || p->count != m->count)
        return 0;
    for (int i = 0; i < m->count; ++i) {
        const PsxOverlayManifestFunc *a = &p->funcs[i], *b = &m->funcs[i];
        if (a->entry != b->entry || a->crc != b->crc || a->valid != b->valid ||
            a->count != b->count)
            return 0;
        for (int r = 0; r < a->count; ++r)
            if ((a->lo[r] & 0x1FFFFFFFu) != (b->lo[r] & 0x1FFFFFFFu) || a->len[r] != b->len[r])
                return 0;
    }
    return 1;
}

static int find_pair(const PsxOverlayManifest* m, uint8_t tier) {
    for (int i = 0; i < s_pairs_n; ++i)
        if (pair_matches(&s_pairs[i], m, tier)) return i;
    return -1;
}

static PsxOverlayCacheEntry* cache_entry_of(const char* path) {
    for (int i = 0; i < g_ovl_cache_idx_count; ++i)
        if (strcmp(g_ovl_cache_idx[i].path, path) == 0) return &g_ovl_cache_idx[i];
    return NULL;
}

/* Steps from the largest value to 1, keeping 0 out of use. */
void ovl_advance_loader_gen(void) {
    if (++g_ovl_loader_gen == 0) g_ovl_loader_gen = 1;
}

/* ---- Registration ---- */

static int register_record(const PsxOverlayManifestFunc* f, void (*fn)(CPUState*), int owner,
                           uint8_t tier) {
    /* Returns 1 if a candidate was added. Only a full table counts as overflow; a structurally
       invalid record returns 0 without touching that counter, and the caller relies on the
       difference. */
    if (g_ovl_cand_n >= OVL_CAND_CAP) {
        ++s_cand_overflow;
        return 0;
    }
    if (!man_structurally_valid(f)) return 0;
    const int ci = g_ovl_cand_n++;
    PsxOverlayCandidate* c = &g_ovl_cand[ci];
    memset(c, 0, sizeof *c);
    /* An entry of 0x80012340 is stored as physical 0x12340 with segment 0x80000000. The indexes
       work on the physical part alone. */
    c->entry = f->entry & 0x1FFFFFFFu;
    c->seg = f->entry & 0xE0000000u;
    c->fn = fn;
    c->dll = owner;
    c->tier = tier;
    c->nranges = f->count;
    for (int r = 0; r < f->count; ++r) {
        c->lo[r] = f->lo[r] & 0x1FFFFFFFu;
        c->len[r] = f->len[r];
        /* The watch is set before the generation sum is taken, and the sum before the CRC, so the
           stored sum is never newer than the bytes that were hashed. */
        if (!(c->lo[r] & 0x1F800000u) && c->len[r] && range_in_ram(c->lo[r], c->len[r]))
            overlay_watch_set_range(c->lo[r] & g_psx_ram_mask, c->len[r]);
    }
    c->crc = f->crc;
    c->val_gen = ovl_ranges_gen_sum(c->lo, c->len, c->nranges);
    int ok = 0;
    const uint32_t live = ovl_ranges_crc(c->lo, c->len, c->nranges, &ok);
    /* State 0 means that RAM holds the expected bytes now, 1 that it does not. A mismatch is still
       registered, as the guest may bring that code into RAM later. */
    c->state =
        (ok && live == c->crc && ranges_delay_slots_hashed(c->lo, c->len, c->nranges)) ? 0 : 1;
    entry_index_insert(ci);
    set_exact_bit(c->entry);
    /* A range at 0x10FF8 of length 0x10 ends at 0x11007 and is listed under pages 0x10 and 0x11.
       The -1 keeps a range that ends exactly on a page boundary out of the next page. */
    for (int r = 0; r < c->nranges; ++r)
        for (uint32_t pg = c->lo[r] >> 12; pg <= (c->lo[r] + c->len[r] - 1) >> 12; ++pg)
            page_index_add(ci, pg);
    if (++g_ovl_range_gen == 0) g_ovl_range_gen = 1;
    if (c->state == 0) ++g_ovl_valid_count;
    return 1;
}

/* ---- Shard load ---- */

static int refuse_load(void* lib, PsxOverlayManifest* m) {
    /* The library is null when the load is refused before one was opened. The manifest must have
       been zeroed before parsing, so that freeing it after a failed parse works on defined fields. */
    psx_overlay_posix_library_close(lib);
    psx_overlay_manifest_free(m);
    return 0;
}

/* The load sequence. `given` is a library a publisher already opened (with the digest its
 * bytes were checked against), or null to open it here; every refusal closes it. */
static int shard_load_with(const char* path, void* given, const uint8_t given_digest[32]) {
    /* Returns the number of candidates registered, -1 for a verified duplicate of a loaded pair,
       or 0 when refused. Callers that count loaded shards test for a positive result. */
    if (s_loaded_n >= OVL_MAX_LOADED) {
        ovl_msg(
            "*** LOADED-DLL TABLE FULL (%d): refusing %s -- its region stays interpreted. Raise "
            "MAX_LOADED_DLLS.",
            OVL_MAX_LOADED, path);
        psx_overlay_posix_library_close(given);
        return 0;
    }
    /* A path that is not in the cache index has no entry; its tier is then read from the path. */
    PsxOverlayCacheEntry* entry = cache_entry_of(path);
    const uint8_t tier = entry ? entry->tier : (uint8_t)psx_overlay_path_tier(path);
    char man_path[800];
    PsxOverlayManifest m;
    memset(&m, 0, sizeof m);
    if (!psx_overlay_manifest_path(path, man_path, sizeof man_path) ||
        !psx_overlay_manifest_parse(man_path, &m)) {
        ovl_msg("no/empty manifest %s — DLL left to interpreter", man_path);
        return refuse_load(given, &m);
    }
    const uint32_t folder_seg = psx_overlay_path_segment(path);
    /* The directory decides which segment a shard is looked up for, so a manifest that disagrees
       with it is refused before the library is opened. */
    if (m.segment != folder_seg) {
        ovl_msg(
            "manifest %s names segment 0x%08X, not its directory's 0x%08X -- DLL left to "
            "interpreter",
            man_path, m.segment, folder_seg);
        return refuse_load(given, &m);
    }
    if (!m.has_digest) {
        ovl_msg("manifest %s carries no shard digest -- DLL left to interpreter", man_path);
        return refuse_load(given, &m);
    }
    /* A known pair needs no candidate slots, so it skips the room checks. It still goes through
       every library check below before it is accepted as a duplicate. */
    const int duplicate_known = m.has_pair && find_pair(&m, tier) >= 0;
    if (entry && !duplicate_known) {
        const int free_slots = OVL_CAND_CAP - g_ovl_cand_n;
        /* Example: with 100 slots left and 120 manifest functions, the shard is refused whole and
           120 is added to the overflow. `suppressed` then stays set, so later attempts are refused
           without a second message or count. */
        if (entry->suppressed || m.count > free_slots) {
            if (!entry->suppressed) {
                entry->suppressed = 1;
                s_cand_overflow += (uint64_t)m.count;
                ovl_msg(
                    "*** CANDIDATE TABLE SHORTFALL (%d): suppressing %s (%d manifest candidates, "
                    "%d slots remain); "
                    "native coverage is falling back to the interpreter",
                    OVL_CAND_CAP, path, m.count, free_slots);
            }
            return refuse_load(given, &m);
        }
    }
    void* lib = given;
    if (lib) {
        /* The prepared bytes were checked against the manifest of that moment: a manifest
         * rewritten since belongs to another publication. */
        if (memcmp(m.digest, given_digest, sizeof m.digest) != 0) {
            ovl_msg(
                "DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may "
                "be in progress)",
                path);
            return refuse_load(lib, &m);
        }
    } else {
        char error[256];
        /* The expected digest goes into the open call, so the file's bytes are tied to the
           manifest parsed just above. */
        lib =
            psx_overlay_trusted_library_open(g_ovl_cache_root, path, m.digest, error, sizeof error);
        if (!lib) {
            ovl_msg("dlopen(%s) failed: %s", path, error);
            return refuse_load(NULL, &m);
        }
    }
    uint32_t (*abi)(void) =
        (uint32_t(*)(void))(uintptr_t)psx_overlay_posix_library_symbol(lib, "overlay_abi");
    /* A shard without the export is treated as answering 0 and reported through the same mismatch
       message. */
    const uint32_t answer = abi ? abi() : 0u;
    if (answer != PSX_OVERLAY_ABI) {
        ovl_msg(
            "ABI/flavor mismatch in %s: dll=0x%X runtime=0x%X — rejecting without pathname "
            "deletion",
            path, answer, PSX_OVERLAY_ABI);
        return refuse_load(lib, &m);
    }
    uint64_t (*pair)(void) =
        (uint64_t(*)(void))(uintptr_t)psx_overlay_posix_library_symbol(lib, "overlay_pair_id");
    /* Manifest and shard must either both carry a pair id or both lack one, and the two ids must
       agree. A mismatch can be a publication caught halfway, so the files are left in place. */
    if ((pair != NULL) != (m.has_pair != 0) || (pair && pair() != m.pair_id)) {
        ovl_msg(
            "DLL/manifest pair mismatch in %s -- rejecting without deleting (publication may be in "
            "progress)",
            path);
        return refuse_load(lib, &m);
    }
    void (*init)(const PsxOverlayCallbacks*) = (void (*)(const PsxOverlayCallbacks*))(
        uintptr_t)psx_overlay_posix_library_symbol(lib, "overlay_init");
    /* Only looked up here. It is called further down, after all exports are found and room is
       assured, so a shard refused by these checks has not been initialised. */
    if (!init) {
        ovl_msg("no overlay_init in %s", path);
        return refuse_load(lib, &m);
    }
    void (**fns)(CPUState*) = (void (**)(CPUState*))calloc((size_t)m.count, sizeof *fns);
    if (!fns) return refuse_load(lib, &m);
    /* All entry points are resolved before anything is registered, which makes a missing export
       refuse the shard as a whole rather than leave part of it in the table. */
    for (int i = 0; i < m.count; ++i) {
        fns[i] =
            (void (*)(CPUState*))(uintptr_t)psx_overlay_posix_library_entry(lib, m.funcs[i].entry);
        if (!fns[i]) {
            ovl_msg("manifest/export mismatch in %s: missing func_%08X -- rejecting whole DLL",
                    path, m.funcs[i].entry);
            free(fns);
            return refuse_load(lib, &m);
        }
    }
    void (*flush)(void) =
        (void (*)(void))(uintptr_t)psx_overlay_posix_library_symbol(lib, "overlay_flush_cycles");
    if (!flush) {
        ovl_msg("no ABI-v11 cycle flush export in %s", path);
        free(fns);
        return refuse_load(lib, &m);
    }
    int result;
    /* The candidates of the first copy serve for this one as well, so the library is closed
       without being initialised. The path is still recorded as loaded at the end. */
    if (duplicate_known) {
        ++s_pair_aliases;
        ovl_msg("validated duplicate overlay pair in %s -- reusing canonical candidate bundle",
                path);
        psx_overlay_posix_library_close(lib);
        result = -1;
    } else {
        if (g_ovl_ndlls >= OVL_MAX_LOADED) {
            ovl_msg("overlay DLL owner table full for %s", path);
            free(fns);
            return refuse_load(lib, &m);
        }
        /* Covers shards outside the cache index, for which the earlier room check was skipped. */
        if (m.count > OVL_CAND_CAP - g_ovl_cand_n) {
            s_cand_overflow += (uint64_t)m.count;
            ovl_msg(
                "*** CANDIDATE TABLE SHORTFALL (%d): rejecting complete %s pair (%d manifest "
                "candidates); "
                "native coverage is falling back to the interpreter",
                OVL_CAND_CAP, path, m.count);
            free(fns);
            return refuse_load(lib, &m);
        }
        fill_callbacks();
        /* The shard receives a pointer to a static table, which stays valid for as long as the
           process runs. */
        init(&s_callbacks);
        /* The owner number is provisional: g_ovl_ndlls moves on only after at least one candidate
           was registered, so a failed load leaves the number for the next shard. */
        const int owner = g_ovl_ndlls;
        g_ovl_dll_flush[owner] = flush;
        const uint64_t dropped_before = s_cand_overflow;
        int registered = 0;
        for (int i = 0; i < m.count; ++i) {
            const PsxOverlayManifestFunc* f = &m.funcs[i];
            /* Entry 0 is the index's free-slot mark, and a function without ranges has no bytes to
               verify. Skipping one also leaves `registered` below m.count, so the pair is not
               recorded. */
            if (f->entry == 0 || f->count == 0) continue;
            registered += register_record(f, fns[i], owner, tier);
        }
        const uint64_t dropped = s_cand_overflow - dropped_before;
        /* Only a completely registered bundle is recorded. If a partial one were, a later copy
           would be dismissed as a duplicate and its missing functions would stay without native
           code. */
        if (registered == m.count && m.has_pair && m.provenance >= 0 &&
            s_pairs_n < OVL_MAX_LOADED && find_pair(&m, tier) < 0) {
            PsxOverlayPair* p = &s_pairs[s_pairs_n];
            /* Copied because the manifest is freed below. If the allocation fails the shard still
               loads; a later copy is then just not recognised as a duplicate. */
            p->funcs = (PsxOverlayManifestFunc*)malloc((size_t)m.count * sizeof *p->funcs);
            if (p->funcs) {
                memcpy(p->funcs, m.funcs, (size_t)m.count * sizeof *p->funcs);
                p->pair_id = m.pair_id;
                p->count = m.count;
                p->tier = tier;
                p->provenance = m.provenance;
                ++s_pairs_n;
            }
        }
        if (dropped == 0)
            ovl_msg("loaded %s -> %d manifest candidates", path, registered);
        else
            ovl_msg(
                "*** CANDIDATE TABLE FULL (%d): loaded %s -> %d registered, %llu dropped; native "
                "coverage is "
                "falling back to the interpreter. Raise CAND_CAP.",
                OVL_CAND_CAP, path, registered, (unsigned long long)dropped);
        /* No candidate points into the library in this case, so it can be closed. The flush
           pointer must go first, as it points into the library too. */
        if (registered == 0) {
            g_ovl_dll_flush[owner] = NULL;
            free(fns);
            return refuse_load(lib, &m);
        }
        ++g_ovl_ndlls;
        result = registered;
    }
    free(fns);
    psx_overlay_manifest_free(&m);
    /* Advances for duplicates as well, since the set of loaded paths changed either way. */
    ovl_advance_loader_gen();
    snprintf(s_loaded_paths[s_loaded_n++], sizeof s_loaded_paths[0], "%s", path);
    return result;
}

int ovl_shard_load(const char* path) { return shard_load_with(path, NULL, NULL); }

/* ---- Publication: a shard opened ahead of time, loaded at once on commit ---- */

struct PsxOverlayPrepared {
    /* Owned by this record until it is committed or discarded; whichever comes first ends the
       record's life. */
    void* lib;
    char path[768]; /* canonical */
    /* The digest the opened bytes were checked against, compared at commit with the manifest as it
       is then. */
    uint8_t digest[32];
};

static char s_canon_root[4096];
/* Whether s_canon_root is filled in. overlay_loader_init clears it because the cache root may have
   changed. */
static int s_canon_root_ok;

/* The canonical form of a shard path under the cache root, or 0 (with the loader's message). */
static int publication_path(const char* path, char* canon, size_t size) {
    if (!s_canon_root_ok) {
        if (!overlay_path_canonicalize(g_ovl_cache_root, s_canon_root, sizeof s_canon_root)) {
            ovl_msg("publication rejected: cache root %s does not canonicalize", g_ovl_cache_root);
            return 0;
        }
        s_canon_root_ok = 1;
    }
    if (!overlay_path_canonicalize(path, canon, size)) {
        ovl_msg("publication rejected: %s does not canonicalize", path);
        return 0;
    }
    /* A plain prefix test is not enough: with the root /cache, the path /cache2/x shares the
       prefix, but its next character is '2' and not a separator. A root of length 1 is the
       separator itself and needs no second one. */
    size_t rlen = strlen(s_canon_root);
    while (rlen > 1 && (s_canon_root[rlen - 1] == '/' || s_canon_root[rlen - 1] == '\\')) --rlen;
    if (strncmp(canon, s_canon_root, rlen) != 0 ||
        (rlen != 1 && canon[rlen] != '/' && canon[rlen] != '\\')) {
        ovl_msg("publication rejected: %s lies outside the cache root %s", canon, s_canon_root);
        return 0;
    }
    /* Walks back to the file name, which must parse as a shard name; being under the root does not
       suffice. */
    const char* name = canon + strlen(canon);
    while (name > canon && name[-1] != '/' && name[-1] != '\\') --name;
    if (!psx_overlay_cache_name_parse(name, NULL, NULL)) {
        ovl_msg("publication rejected: %s is not a shard name", name);
        return 0;
    }
    return 1;
}

/* The path a shard is known by: its cache-index path when the index holds it (so that region
 * loading sees it loaded), else its canonical path. */
static const char* known_path(const char* canon) {
    /* The result points either into the cache index or at the caller's own buffer, so it must not
       outlive `canon`. */
    char other[4096];
    for (int i = 0; i < g_ovl_cache_idx_count; ++i) {
        const char* p = g_ovl_cache_idx[i].path;
        if (strcmp(p, canon) == 0 ||
            (overlay_path_canonicalize(p, other, sizeof other) && strcmp(other, canon) == 0))
            return p;
    }
    return canon;
}

static int canonical_path_loaded(const char* canon) {
    /* Loaded paths are recorded as they were given, often in the index's spelling, so each is
       canonicalized before it is compared. */
    char other[4096];
    for (int i = 0; i < s_loaded_n; ++i)
        if (strcmp(s_loaded_paths[i], canon) == 0 ||
            (overlay_path_canonicalize(s_loaded_paths[i], other, sizeof other) &&
             strcmp(other, canon) == 0))
            return 1;
    return 0;
}

/* Does the slow part, opening and checking, without touching the candidate or path tables. The
   result must be handed to commit or discard exactly once; null means nothing was kept. */
PsxOverlayPrepared* overlay_loader_prepare_published(const char* path) {
    if (!g_ovl_active || !path || !*path) return NULL;
    char canon[4096];
    if (!publication_path(path, canon, sizeof canon)) return NULL;
    /* Refused rather than cut short, as a truncated path would name a different file. sizeof does
       not evaluate its operand, so the null pointer is not read. */
    if (strlen(canon) >= sizeof((PsxOverlayPrepared*)0)->path) {
        ovl_msg("publication rejected: path too long: %.200s...", canon);
        return NULL;
    }
    char man_path[800];
    PsxOverlayManifest m;
    memset(&m, 0, sizeof m);
    if (!psx_overlay_manifest_path(canon, man_path, sizeof man_path) ||
        !psx_overlay_manifest_parse(man_path, &m) || !m.has_digest) {
        ovl_msg("publication rejected: no manifest with a shard digest beside %s", canon);
        psx_overlay_manifest_free(&m);
        return NULL;
    }
    PsxOverlayPrepared* p = (PsxOverlayPrepared*)calloc(1, sizeof *p);
    if (!p) {
        psx_overlay_manifest_free(&m);
        return NULL;
    }
    memcpy(p->digest, m.digest, sizeof p->digest);
    psx_overlay_manifest_free(&m);
    char error[256];
    p->lib =
        psx_overlay_trusted_library_open(g_ovl_cache_root, canon, p->digest, error, sizeof error);
    if (!p->lib) {
        ovl_msg("dlopen(%s) failed: %s", canon, error);
        free(p);
        return NULL;
    }
    snprintf(p->path, sizeof p->path, "%s", canon);
    return p;
}

void overlay_loader_discard_prepared(PsxOverlayPrepared* prepared) {
    if (!prepared) return;
    psx_overlay_posix_library_close(prepared->lib);
    free(prepared);
}

/* Consumes `prepared` whatever the outcome, so the caller must not use or discard it afterwards.
   Returns what shard_load_with returns, so a duplicate pair gives -1. */
int overlay_loader_commit_published(PsxOverlayPrepared* prepared) {
    if (!prepared) return 0;
    char canon[4096];
    const char* why = NULL;
    /* Time has passed since the preparation, so the path is checked again. The order matters:
       publication_path fills `canon`, which the two tests after it read. */
    if (!g_ovl_active)
        why = "the loader is not active";
    else if (g_ovl_load_freeze)
        why = "loading is frozen";
    else if (psx_core_netplay_resimulating())
        why = "a netplay resimulation runs";
    else if (!prepared->path[0] || !publication_path(prepared->path, canon, sizeof canon))
        why = "its path no longer passes the checks";
    else if (strcmp(canon, prepared->path) != 0)
        why = "its path now resolves elsewhere";
    else if (canonical_path_loaded(canon))
        why = "it is already loaded";
    if (why) {
        ovl_msg("publication of %s not committed: %s", prepared->path, why);
        overlay_loader_discard_prepared(prepared);
        return 0;
    }
    void* lib = prepared->lib;
    uint8_t digest[32];
    memcpy(digest, prepared->digest, sizeof digest);
    const char* path = known_path(canon);
    char load_path[768];
    snprintf(load_path, sizeof load_path, "%s", path);
    /* Frees the record but not the library. From here shard_load_with owns the handle and closes
       it on every refusal. */
    free(prepared);
    return shard_load_with(load_path, lib, digest);
}

/* ---- BIOS-resident preload, init, rescan ---- */

static void resident_preload(void) {
    int shards = 0, cands = 0;
    for (int i = 0; i < g_ovl_cache_idx_count; ++i) {
        PsxOverlayCacheEntry* e = &g_ovl_cache_idx[i];
        /* Takes only resident shards with at least one function whose `funcs` and `indexed` counts
           agree, and passes over those suppressed or already loaded. This makes it cheap to repeat
           on each rescan. */
        if (!e->bios_resident || e->funcs <= 0 || e->funcs != e->indexed || e->suppressed ||
            ovl_cache_entry_is_loaded(e))
            continue;
        const int n = ovl_shard_load(e->path);
        /* Refusals (0) and duplicates (-1) are left out of both totals. */
        if (n > 0) {
            ++shards;
            cands += n;
        }
    }
    if (shards > 0)
        ovl_msg("preloaded %d exact-guarded BIOS resident shard(s), %d candidates", shards, cands);
}

static void clear_tables(void) {
    memset(s_idx, 0, sizeof s_idx);
    /* Page lists need -1 because 0 is a valid link, while the entry index can be zeroed because
       entry 0 means free. */
    for (int p = 0; p < OVL_PAGES; ++p) s_page_head[p] = s_page_tail[p] = -1;
    s_page_links_used = 0;
    s_page_overflow = 0;
    memset(g_ovl_exact_bitmap, 0, sizeof g_ovl_exact_bitmap);
}

void overlay_loader_init(const char* cache_root, const char* game_id, uint32_t config_hash) {
    clear_tables();
    snprintf(g_ovl_cache_root, sizeof g_ovl_cache_root, "%s", cache_root ? cache_root : "");
    /* The game id names the cache folder: only a plain name stays inside the cache root. */
    if (!zandrel_path_component_ok(game_id, sizeof g_ovl_game_id - 1)) {
        /* The emptied id also makes overlay_loader_tier_folder fail, so no folder path is built
           from a rejected name. */
        g_ovl_game_id[0] = '\0';
        g_ovl_active = 0;
        ovl_msg(
            "game id \"%.64s\" cannot name a cache folder (letters, digits, '.', '_', '-'): "
            "no shard is loaded",
            game_id ? game_id : "");
        return;
    }
    snprintf(g_ovl_game_id, sizeof g_ovl_game_id, "%s", game_id);
    g_ovl_config_hash = config_hash;
    s_canon_root_ok = 0;
    ds_init(g_ovl_cache_root, g_ovl_game_id);
    fill_callbacks();
    ovl_full_scan();
    /* Has to follow the scan, because it walks the cache index. It works before g_ovl_active is
       set, since ovl_shard_load does not test that flag. */
    resident_preload();
    ovl_dispatch_read_switches();
    g_ovl_active = 1;
}

void overlay_loader_rescan(void) {
    /* A frozen loader or a netplay resimulation makes this a silent no-op; the request is not
       remembered for later. */
    if (!g_ovl_active || g_ovl_load_freeze || psx_core_netplay_resimulating()) return;
    ovl_full_scan();
    resident_preload();
    ovl_advance_loader_gen();
    ovl_checked_clear();
}

/* Honoured here by rescans and commits. ovl_shard_load itself does not look at it, so its callers
   have to. */
void overlay_loader_set_load_freeze(int on) { g_ovl_load_freeze = on ? 1 : 0; }
int overlay_loader_load_frozen(void) { return g_ovl_load_freeze; }
void overlay_loader_check_cache(uint32_t address, uint32_t length) {
    (void)address;
    (void)length;
}
/* Gives the valid count, which registration raises only for candidates whose bytes matched RAM;
   the next function gives the whole table's size, mismatches included. */
int overlay_loader_registered_count(void) { return g_ovl_valid_count; }
int overlay_loader_candidate_count(void) { return g_ovl_cand_n; }

uint64_t overlay_loader_candidate_overflow(void) { return s_cand_overflow; }

uint64_t overlay_loader_pair_aliases(void) { return s_pair_aliases; }

/* Counts page links, not ranges: a candidate that spans three pages accounts for three. */
int overlay_loader_range_link_count(void) { return s_page_links_used; }

int overlay_loader_tier_folder(const char* tier, char* out, size_t size) {
    if (!g_ovl_game_id[0]) return 0;
    const int n =
        snprintf(out, size, "%s/%s/%s/%s/cg%d_%08x_gc%08x_f%u", g_ovl_cache_root, g_ovl_game_id,
                 tier, overlay_loader_arch_abi(), PSX_OVERLAY_CODEGEN_VERSION,
                 PSX_OVERLAY_CODEGEN_STAMP, g_ovl_config_hash, PSX_OVERLAY_FLAVOR);
    /* snprintf returns the length it wanted to write, so a value of `size` or more means the path
       was cut off and the result is 0. */
    return n > 0 && (size_t)n < size;
}

void overlay_loader_reset_for_tests(void) {
    g_ovl_active = 0;
    s_canon_root_ok = 0;
    g_ovl_load_freeze = 0;
    clear_tables();
    g_ovl_cand_n = 0;
    g_ovl_valid_count = 0;
    g_ovl_ndlls = 0;
    s_loaded_n = 0;
    /* The copies must be freed while s_pairs_n still tells how many there are. */
    for (int i = 0; i < s_pairs_n; ++i) free(s_pairs[i].funcs);
    s_pairs_n = 0;
    s_cand_overflow = 0;
    s_pair_aliases = 0;
    ovl_cache_index_clear();
    ovl_lazy_clear();
    ovl_dispatch_reset();
}
