/* State shared by the overlay loader's files: the cache index, the candidate table with its
 * indexes, the lazy manifest index and the generations that invalidate cached answers. */
#ifndef PSX_OVERLAY_INTERNAL_H
#define PSX_OVERLAY_INTERNAL_H

#include "psx_overlay.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OVL_CACHE_IDX_CAP 4096
#define OVL_CAND_CAP 32768
#define OVL_MAX_LOADED 4096
#define OVL_PAGES 2048
#define OVL_PAGE_LINKS 262144
#define OVL_LAZY_CAP 65536
#define OVL_LAZY_LINKS 524288
#define OVL_ENTRY_SLOTS 65536

void ovl_msg(const char* format, ...) __attribute__((format(printf, 1, 2)));

typedef struct PsxOverlayCacheEntry {
    uint32_t region;
    uint32_t region_crc;
    uint32_t segment;
    int64_t mtime;
    int32_t funcs;
    int32_t indexed;
    uint8_t tier;
    uint8_t manifest_ok;
    uint8_t load_failed;
    int32_t bios_resident;
    int32_t suppressed;
    int32_t loaded_memo_n;
    int32_t loaded_memo;
    char path[768];
} PsxOverlayCacheEntry;

typedef struct PsxOverlayCandidate {
    uint32_t entry; /* physical */
    uint32_t seg;
    void (*fn)(struct CPUState*);
    uint32_t lo[PSX_OVERLAY_MAX_RANGES];
    uint32_t len[PSX_OVERLAY_MAX_RANGES];
    int32_t nranges;
    uint32_t crc;
    int32_t val_gen;
    int32_t state; /* 0 valid, 1 stale, 2 blacklisted */
    int32_t dll;
    uint8_t tier;
    int32_t next;
    uint32_t diff_passes;
    int32_t device_touch;
} PsxOverlayCandidate;

/* Loader state (overlay_loader.c). */
extern int g_ovl_active;
/* Called (tests) after the trusted open's checks, before the library is mapped, with its path. */
extern void (*g_ovl_trusted_open_checked_hook)(const char* path);
extern int g_ovl_load_freeze;
extern char g_ovl_cache_root[512];
extern char g_ovl_game_id[64];
extern uint32_t g_ovl_config_hash;
extern PsxOverlayCacheEntry g_ovl_cache_idx[OVL_CACHE_IDX_CAP];
extern int g_ovl_cache_idx_count;
extern PsxOverlayCandidate g_ovl_cand[OVL_CAND_CAP];
extern int g_ovl_cand_n;
extern int g_ovl_valid_count;
extern int g_ovl_ndlls;
extern void (*g_ovl_dll_flush[OVL_MAX_LOADED])(void);
extern uint32_t g_ovl_loader_gen;
extern uint32_t g_ovl_range_gen;
extern uint32_t g_ovl_exact_bitmap[0x800000 / 4 / 32];
extern uint32_t g_ovl_last_crc;

/* Entry index and page lists of the candidate table. */
int ovl_entry_chain(uint32_t physical);
int ovl_page_candidates(uint32_t page, const int** list);
/* The next candidate after `link` in a page's chain (its index in *cand); -1 at the end. */
int ovl_page_next_link(int link, int* cand);
/* Sets the exact-candidate bitmap from the registered candidates (overlay_loader.c). */
void ovl_mark_exact_candidates(void);
/* The call-unit wrappers the loader installs for candidates (overlay_dispatch.c). */
void overlay_ci_wrapper(struct CPUState* cpu);
void overlay_ci_at_wrapper(struct CPUState* cpu, uint32_t resume);
int ovl_page_index_overflowed(void);
/* Candidate ranges' page-generation sum and live CRC (0 with *ok = 0 when unreadable). */
int32_t ovl_ranges_gen_sum(const uint32_t* lo, const uint32_t* len, int n);
uint32_t ovl_ranges_crc(const uint32_t* lo, const uint32_t* len, int n, int* ok);
int ranges_delay_slots_hashed(const uint32_t* lo, const uint32_t* len, int n);
void ovl_advance_loader_gen(void);
int ovl_path_loaded(const char* path);
int ovl_cache_entry_is_loaded(PsxOverlayCacheEntry* e);
/* Shard load: candidates registered, -1 for a duplicate pair, 0 when nothing was loaded. */
int ovl_shard_load(const char* path);

/* Cache scans (overlay_cache_scan.c). */
void ovl_full_scan(void);
void ovl_cache_index_clear(void);

/* Lazy index (overlay_lazy.c). */
void ovl_lazy_build(void);
void ovl_lazy_clear(void);
int ovl_region_load(uint32_t segment, uint32_t physical);
int ovl_lazy_has_entry(uint32_t segment, uint32_t physical);
void ovl_checked_clear(void);
int ovl_checked_regions(uint32_t* out, int cap);
extern uint32_t g_ovl_last_file_found;

/* Dispatch (overlay_dispatch.c). */
void ovl_dispatch_reset(void);
void ovl_dispatch_read_switches(void);
typedef struct OvlIrqState {
    int suppress;
    uint32_t calls;
    uint64_t suppressed;
} OvlIrqState;
void ovl_irq_state_save(OvlIrqState* out);
void ovl_irq_state_restore(const OvlIrqState* in);
void ovl_irq_suppress_set(int on);

/* Native-call ring (overlay_diag_dumps.c): a record per native call, marked when it returns. */
void ovl_native_ring_clear(void);
int ovl_native_ring_begin(uint32_t addr, uint32_t crc);
void ovl_native_ring_returned(int slot);

/* Shadow diff (overlay_shadow.c). */
void ovl_shadow_read_switches(void);
void ovl_shadow_reset(void);
int ovl_shadow_in_run(void);
int ovl_shadow_candidate(void);
int ovl_diff_selected(int ci);
void ovl_shadow_compare(struct CPUState* cpu, int ci, uint32_t address);

#ifdef __cplusplus
}
#endif

#endif
