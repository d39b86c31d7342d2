/* The lazy manifest index: after every scan the manifests of all indexed shards are read into
 * entry buckets and page lists, so that a miss at run time finds the best cached shard for the
 * RAM region around an address whose code still matches RAM, and loads it. */
#include <string.h>

#include "json_writer.h"

#include "cpu_state.h"
#include "psx_dirty_ram.h"
#include "overlay_internal.h"
#include "psx_core_hooks.h"

typedef struct PsxOverlayLazyEntry {
    int32_t shard;
    PsxOverlayManifestFunc record;
    int32_t val_gen;
    uint8_t match; /* 255 not compared, 0 matches, 1 differs */
    int32_t next_in_bucket;
    int32_t next_in_bundle;
} PsxOverlayLazyEntry;

static PsxOverlayLazyEntry s_lazy[OVL_LAZY_CAP];
static int s_lazy_n;
static int s_lazy_overflow;
static int32_t s_bucket_head[65536];
static int32_t s_bundle_head[OVL_CACHE_IDX_CAP];
static int32_t s_page_head[OVL_PAGES], s_page_tail[OVL_PAGES];
static struct {
    int32_t entry;
    int32_t next;
} s_links[OVL_LAZY_LINKS];
static int s_links_used;
static uint32_t s_checked[256];
static int s_nchecked;
uint32_t g_ovl_last_file_found;

static int s_lists_ready;

static uint32_t bucket_of(uint32_t entry) { return (entry * 0x9E3779B1u) & 0xFFFFu; }

static void lists_clear(void) {
    memset(s_bucket_head, 0xFF, sizeof s_bucket_head);
    memset(s_bundle_head, 0xFF, sizeof s_bundle_head);
    memset(s_page_head, 0xFF, sizeof s_page_head);
    memset(s_page_tail, 0xFF, sizeof s_page_tail);
    s_lazy_n = 0;
    s_lazy_overflow = 0;
    s_links_used = 0;
    s_lists_ready = 1;
}

/* The list heads start out as -1 (empty), not 0: a zeroed head would name entry 0 and a walk
 * over an index never built (a game without an overlay cache) would loop on it for ever. */
static void lists_ready(void) {
    if (!s_lists_ready) lists_clear();
}

void ovl_lazy_clear(void) {
    memset(g_ovl_exact_bitmap, 0, sizeof g_ovl_exact_bitmap);
    lists_clear();
}

static void set_exact(uint32_t entry) {
    const uint32_t p = entry & 0x1FFFFFFFu;
    if ((p & 3u) || p >= 0x800000u) return;
    g_ovl_exact_bitmap[(p >> 2) >> 5] |= 1u << ((p >> 2) & 31u);
}

static int add_page_link(int li, uint32_t page) {
    if (page >= OVL_PAGES) return 1;
    for (int l = s_page_head[page]; l >= 0; l = s_links[l].next)
        if (s_links[l].entry == li) return 1;
    if (s_links_used >= OVL_LAZY_LINKS) return 0;
    const int l = s_links_used++;
    s_links[l].entry = li;
    s_links[l].next = -1;
    if (s_page_tail[page] >= 0)
        s_links[s_page_tail[page]].next = l;
    else
        s_page_head[page] = l;
    s_page_tail[page] = l;
    return 1;
}

void ovl_lazy_build(void) {
    ovl_lazy_clear();
    for (int s = 0; s < g_ovl_cache_idx_count && !s_lazy_overflow; ++s) {
        PsxOverlayCacheEntry* e = &g_ovl_cache_idx[s];
        e->funcs = e->indexed = 0;
        e->manifest_ok = 0;
        char man_path[800];
        PsxOverlayManifest m;
        if (!psx_overlay_manifest_path(e->path, man_path, sizeof man_path) ||
            !psx_overlay_manifest_parse(man_path, &m))
            continue;
        if (m.segment != e->segment) {
            ovl_msg(
                "manifest %s names segment 0x%08X, its directory 0x%08X -- left to the interpreter",
                man_path, m.segment, e->segment);
            psx_overlay_manifest_free(&m);
            continue;
        }
        e->manifest_ok = 1;
        e->funcs = m.count;
        for (int i = 0; i < m.count && !s_lazy_overflow; ++i) {
            const PsxOverlayManifestFunc* f = &m.funcs[i];
            if (f->count == 0) continue;
            set_exact(f->entry);
            if (s_lazy_n >= OVL_LAZY_CAP) {
                s_lazy_overflow = 1;
                break;
            }
            const int li = s_lazy_n++;
            PsxOverlayLazyEntry* le = &s_lazy[li];
            le->shard = s;
            le->record = *f;
            le->val_gen = 0;
            le->match = 255;
            le->next_in_bundle = s_bundle_head[s];
            s_bundle_head[s] = li;
            ++e->indexed;
            const uint32_t b = bucket_of(f->entry);
            le->next_in_bucket = s_bucket_head[b];
            s_bucket_head[b] = li;
            for (int r = 0; r < f->count; ++r) {
                const uint32_t p = f->lo[r] & 0x1FFFFFFFu;
                if (p < 0x800000u && f->len[r] && (p & g_psx_ram_mask) == p &&
                    p + f->len[r] <= g_psx_ram_size)
                    overlay_watch_set_range(p, f->len[r]);
            }
            for (int r = 0; r < f->count && !s_lazy_overflow; ++r) {
                const uint32_t p = f->lo[r] & 0x1FFFFFFFu;
                if (p >= 0x800000u) continue;
                for (uint32_t pg = p >> 12; pg <= (p + f->len[r] - 1) >> 12; ++pg)
                    if (!add_page_link(li, pg)) {
                        s_lazy_overflow = 1;
                        break;
                    }
            }
        }
        psx_overlay_manifest_free(&m);
    }
    ovl_mark_exact_candidates();
}

static int live_matches(PsxOverlayLazyEntry* le) {
    const PsxOverlayManifestFunc* f = &le->record;
    if (!man_structurally_valid(f)) {
        le->match = 1;
        return 0;
    }
    const int32_t sum = ovl_ranges_gen_sum(f->lo, f->len, f->count);
    if (le->match != 255 && sum == le->val_gen) return le->match == 0;
    int ok = 0;
    const uint32_t crc = ovl_ranges_crc(f->lo, f->len, f->count, &ok);
    le->val_gen = sum;
    if (!ok || crc != f->crc) {
        le->match = 1;
        return 0;
    }
    le->match = ranges_delay_slots_hashed(f->lo, f->len, f->count) ? 0 : 1;
    return le->match == 0;
}

static int contains(const PsxOverlayManifestFunc* f, uint32_t physical) {
    if ((f->entry & 0x1FFFFFFFu) == physical) return 1;
    for (int r = 0; r < f->count; ++r) {
        const uint32_t p = f->lo[r] & 0x1FFFFFFFu;
        if (physical >= p && physical < p + f->len[r]) return 1;
    }
    return 0;
}

static int loadable(PsxOverlayLazyEntry* le, uint32_t region, uint32_t segment, uint32_t physical,
                    int need_region) {
    if (le->shard < 0 || le->shard >= g_ovl_cache_idx_count) return 0;
    PsxOverlayCacheEntry* e = &g_ovl_cache_idx[le->shard];
    if (need_region && e->region != region) return 0;
    if (e->load_failed || e->suppressed || ovl_cache_entry_is_loaded(e)) return 0;
    if ((le->record.entry & 0xE0000000u) != segment) return 0;
    if (!contains(&le->record, physical)) return 0;
    return live_matches(le);
}

static int complete(int shard) {
    const PsxOverlayCacheEntry* e = &g_ovl_cache_idx[shard];
    if (e->funcs <= 0 || e->funcs != e->indexed) return 0;
    for (int li = s_bundle_head[shard]; li >= 0; li = s_lazy[li].next_in_bundle)
        if (!live_matches(&s_lazy[li])) return 0;
    return 1;
}

/* The better of two shards (-1 for none): higher tier, newer file, greater path. */
static int better(int a, int b) {
    if (a < 0) return b;
    if (b < 0) return a;
    const PsxOverlayCacheEntry *x = &g_ovl_cache_idx[a], *y = &g_ovl_cache_idx[b];
    if (x->tier != y->tier) return x->tier > y->tier ? a : b;
    if (x->mtime != y->mtime) return x->mtime > y->mtime ? a : b;
    return strcmp(x->path, y->path) >= 0 ? a : b;
}

static uint32_t recover_region(uint32_t physical) {
    uint32_t p = physical >> 12;
    const uint32_t floor_page = g_overlay_region_floor >> 12;
    const uint32_t limit = physical <= 0xFFFFu ? 0u : (p < floor_page ? 16u : floor_page);
    while (p > limit) {
        const uint32_t q = p - 1;
        if (!((dirty_ram_get_bitmap_word(q >> 5) >> (q & 31u)) & 1u)) break;
        p = q;
    }
    return p << 12;
}

int ovl_region_load(uint32_t segment, uint32_t physical) {
    lists_ready();
    if (g_ovl_load_freeze || psx_core_netplay_resimulating()) return 0;
    const uint32_t region = recover_region(physical);
    int known = 0;
    for (int i = 0; i < s_nchecked; ++i) known |= s_checked[i] == region;
    if (!known && s_nchecked < 256) s_checked[s_nchecked++] = region;
    for (int attempt = 0; attempt < g_ovl_cache_idx_count; ++attempt) {
        int R = -1, B = -1;
        for (int li = s_bucket_head[bucket_of(physical | segment)]; li >= 0;
             li = s_lazy[li].next_in_bucket) {
            PsxOverlayLazyEntry* le = &s_lazy[li];
            if ((le->record.entry & 0x1FFFFFFFu) != physical ||
                !loadable(le, region, segment, physical, 0))
                continue;
            if (g_ovl_cache_idx[le->shard].region == region) R = better(R, le->shard);
            if (complete(le->shard)) B = better(B, le->shard);
        }
        if (R < 0 && physical < 0x800000u) {
            for (int l = s_page_head[physical >> 12]; l >= 0; l = s_links[l].next) {
                PsxOverlayLazyEntry* le = &s_lazy[s_links[l].entry];
                if ((le->record.entry & 0x1FFFFFFFu) == physical ||
                    !loadable(le, region, segment, physical, 1))
                    continue;
                R = better(R, le->shard);
                if (complete(le->shard)) B = better(B, le->shard);
            }
        }
        int chosen;
        if (R < 0)
            chosen = B;
        else if (B < 0)
            chosen = R;
        else
            chosen = g_ovl_cache_idx[R].tier > g_ovl_cache_idx[B].tier ? R : B;
        if (chosen < 0) return 0;
        PsxOverlayCacheEntry* e = &g_ovl_cache_idx[chosen];
        if (e->load_failed || e->suppressed || ovl_cache_entry_is_loaded(e) || e->funcs <= 0)
            return 0;
        g_ovl_last_file_found = 1;
        if (ovl_shard_load(e->path) > 0) return 1;
        e->load_failed = 1;
    }
    return 0;
}

/* Whether a record's code is in RAM now: CRC and delay-slot rule, read from RAM every time (no
 * page-generation shortcut, and the match memo is left as it is). */
static int matches_ram_now(const PsxOverlayManifestFunc* f) {
    if (!man_structurally_valid(f)) return 0;
    int ok = 0;
    const uint32_t crc = ovl_ranges_crc(f->lo, f->len, f->count, &ok);
    return ok && crc == f->crc && ranges_delay_slots_hashed(f->lo, f->len, f->count);
}

int overlay_loader_has_cached_crc(uint32_t region, uint32_t checksum) {
    lists_ready();
    for (int s = 0; s < g_ovl_cache_idx_count; ++s) {
        const PsxOverlayCacheEntry* e = &g_ovl_cache_idx[s];
        if (e->region != region || e->region_crc != checksum || !e->manifest_ok || e->load_failed ||
            e->funcs <= 0 || e->funcs != e->indexed)
            continue;
        int all = 1;
        for (int li = s_bundle_head[s]; li >= 0 && all; li = s_lazy[li].next_in_bundle)
            all = matches_ram_now(&s_lazy[li].record);
        if (all) return 1;
    }
    return 0;
}

int ovl_lazy_has_entry(uint32_t segment, uint32_t physical) {
    lists_ready();
    for (int li = s_bucket_head[bucket_of(physical | segment)]; li >= 0;
         li = s_lazy[li].next_in_bucket)
        if (s_lazy[li].record.entry == (physical | segment)) return 1;
    return 0;
}

void ovl_checked_clear(void) { s_nchecked = 0; }

int ovl_checked_regions(uint32_t* out, int cap) {
    int n = 0;
    for (; out && n < s_nchecked && n < cap; ++n) out[n] = s_checked[n];
    return s_nchecked;
}

int overlay_loader_lazy_manifest_count(void) { return s_lazy_n; }
int overlay_loader_lazy_manifest_overflow(void) { return s_lazy_overflow; }

/* The lazy entries of an address's bucket whose physical entry is that address. */
int overlay_loader_dump_lazy_at(uint32_t address, char* buf, size_t size) {
    lists_ready();
    const uint32_t p = address & 0x1FFFFFFFu;
    JsonWriter o;
    jw_init(&o, buf, size);
    jw_printf(&o, "{\"recovered_region\":\"0x%08X\",\"entries\":[", recover_region(p));
    int first = 1;
    for (int li = s_bucket_head[bucket_of(address)]; li >= 0 && jw_room(&o) >= 320;
         li = s_lazy[li].next_in_bucket) {
        const PsxOverlayLazyEntry* le = &s_lazy[li];
        const PsxOverlayManifestFunc* f = &le->record;
        if ((f->entry & 0x1FFFFFFFu) != p) continue;
        const int shard_ok = le->shard >= 0 && le->shard < g_ovl_cache_idx_count;
        PsxOverlayCacheEntry* e = shard_ok ? &g_ovl_cache_idx[le->shard] : NULL;
        const char* path = e ? e->path : "";
        const char* slash = strrchr(path, '/');
        int ok = 0;
        uint32_t live =
            man_structurally_valid(f) ? ovl_ranges_crc(f->lo, f->len, f->count, &ok) : 0;
        if (!ok) live = 0;
        jw_printf(&o, "%s{\"li\":%d,\"ci\":%d,\"region\":\"0x%08X\",\"entry\":\"0x%08X\",\"file\":",
                  first ? "" : ",", li, le->shard, e ? e->region : 0u, f->entry);
        jw_string(&o, slash ? slash + 1 : path);
        jw_printf(&o,
                  ",\"funcs\":%d,\"indexed\":%d,\"loaded\":%d,\"crc\":\"0x%08X\",\"live\":\"0x%"
                  "08X\",\"match\":%d,"
                  "\"contains\":%d}",
                  e ? e->funcs : 0, e ? e->indexed : 0, e ? ovl_cache_entry_is_loaded(e) : 0,
                  f->crc, live, ok && live == f->crc, contains(f, p));
        first = 0;
    }
    jw_printf(&o, "]}");
    return jw_finish(&o);
}
