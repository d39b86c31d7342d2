/* Automatic screen-cull detection for interpreted code: whether an SLTI/SLTIU or BLTZ belongs to a
 * function that compares against the screen's width and height. The decision scans the RAM words
 * around the site once and is cached per address, code generation and instruction word. */
#include <string.h>

#include "interp_internal.h"
#include "psx_dirty_ram.h"
#include "psx_memory.h"

#define WS_CACHE_SIZE 8192u
#define WS_CULL_AFTER 512u

typedef struct WsCullCacheEntry {
    uint32_t addr, gen, word;
    int decision;
} WsCullCacheEntry;

static WsCullCacheEntry s_slti_cache[WS_CACHE_SIZE];
static WsCullCacheEntry s_bltz_cache[WS_CACHE_SIZE];

int interp_ws_window(uint32_t P, uint32_t after, uint32_t* words, uint32_t* start) {
    const uint8_t* ram = memory_get_ram_ptr();
    const uint32_t lo = (P < 512u ? 512u : P) - 512u;
    *start = lo;
    if (!ram || P >= g_psx_ram_size) return 0;
    const uint32_t last = P + after < g_psx_ram_size - 4u ? P + after : g_psx_ram_size - 4u;
    int n = 0;
    for (uint32_t a = lo & ~3u; a <= last; a += 4u) memcpy(&words[n++], ram + a, 4);
    return n;
}

/* The cached entry of pc when it still describes the word at pc, else null. */
static WsCullCacheEntry* cache_hit(WsCullCacheEntry* cache, uint32_t pc, uint32_t insn) {
    WsCullCacheEntry* e = &cache[(pc >> 2) & (WS_CACHE_SIZE - 1u)];
    if (e->addr == pc && e->gen == g_dirty_ram_code_gen && e->word == insn && e->addr != 0u)
        return e;
    return NULL;
}

static int cache_store(WsCullCacheEntry* cache, uint32_t pc, uint32_t insn, int decision) {
    WsCullCacheEntry* e = &cache[(pc >> 2) & (WS_CACHE_SIZE - 1u)];
    e->addr = pc;
    e->gen = g_dirty_ram_code_gen;
    e->word = insn;
    e->decision = decision;
    return decision;
}

static int scan(uint32_t pc, int bltz) {
    uint32_t words[WS_CULL_AFTER / 2u + 4u], start;
    const uint32_t P = interp_phys(pc);
    const int n = interp_ws_window(P, WS_CULL_AFTER, words, &start);
    if (n <= 0 || !psx_ws_func_has_screen_cull(words, n)) return 0;
    if (!bltz) return 1;
    return psx_ws_cull_bltz_at(words, n, (int)((P - start) >> 2)) != 0;
}

int interp_ws_auto_cull_slti_site(uint32_t pc, uint32_t insn) {
    const WsCullCacheEntry* e = cache_hit(s_slti_cache, pc, insn);
    return e ? e->decision : cache_store(s_slti_cache, pc, insn, scan(pc, 0));
}

int interp_ws_auto_cull_bltz_site(uint32_t pc, uint32_t insn) {
    const WsCullCacheEntry* e = cache_hit(s_bltz_cache, pc, insn);
    return e ? e->decision : cache_store(s_bltz_cache, pc, insn, scan(pc, 1));
}
