/* The overlay loader: shard cache tree and file layer, shard manifests, loading with the callback
 * table, the lazy manifest index and dispatch into native shard code. Plain C, usable from C++.
 * Everything but the first scan runs on the thread that runs the guest. */
#ifndef PSX_OVERLAY_H
#define PSX_OVERLAY_H

#include <stddef.h>
#include <stdint.h>

#include "psx_exec_state.h"
#include "psx_overlay_shard.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

#define PSX_OVERLAY_ABI 27u
#define PSX_OVERLAY_CODEGEN_VERSION 14
#define PSX_OVERLAY_CODEGEN_STAMP 0xBE889571u
#define PSX_OVERLAY_FLAVOR 0u
#define PSX_OVERLAY_MAX_RANGES 16
/* The manifest line that carries the shard file's SHA-256; a shard without it is never opened. */
#define PSX_OVERLAY_DIGEST_PREFIX "# zandrel shard sha256 "

/* ---- Cache tree and file layer ---- */
typedef struct PsxOverlayCacheFile {
    char name[40];
    char path[768];
    uint32_t region;
    uint32_t region_crc;
    int64_t mtime;
} PsxOverlayCacheFile;

typedef int (*PsxOverlayScanFn)(const PsxOverlayCacheFile* file, void* context);

int psx_overlay_cache_name_parse(const char* name, uint32_t* region, uint32_t* region_crc);
int psx_overlay_posix_scan_cache_dir(const char* folder, PsxOverlayScanFn callback, void* context);
int psx_overlay_posix_find_other_cache_tag(const char* tier_folder, const char* own_tag, char* out,
                                           size_t out_size);
/* Segment of a shard path from the folder that holds it: 0x00000000, 0x80000000 or 0xA0000000. */
uint32_t psx_overlay_path_segment(const char* path);
/* Tier rank from a path component "gcc" (2) or "tcc" (1), else 0. */
int psx_overlay_path_tier(const char* path);
const char* overlay_loader_arch_abi(void);
int overlay_path_canonicalize(const char* path, char* out, size_t size);

/* The library layer. A library is opened only when its canonical path lies under the trusted
 * root, every folder from the root down to its own belongs to this user and is writable by nobody
 * else, it is a regular file owned by this user and writable by nobody else, and, when a digest is
 * given, its bytes hash to it; the bytes checked are the bytes loaded (read once through the
 * checked descriptor into a sealed memory file, which is what is mapped). */
void* psx_overlay_trusted_library_open(const char* root, const char* path,
                                       const uint8_t expected_sha256[32], char* error,
                                       size_t error_size);
void* psx_overlay_posix_library_symbol(void* handle, const char* name);
void* psx_overlay_posix_library_entry(void* handle, uint32_t guest_address);
void psx_overlay_posix_library_close(void* handle);

const char* overlay_loader_last_msg(void);

/* ---- Shard manifest (.ranges) ---- */
typedef struct PsxOverlayManifestFunc {
    uint32_t entry;
    uint32_t crc;
    int32_t valid;
    uint32_t lo[PSX_OVERLAY_MAX_RANGES];
    uint32_t len[PSX_OVERLAY_MAX_RANGES];
    int32_t count;
} PsxOverlayManifestFunc;

typedef struct PsxOverlayManifest {
    PsxOverlayManifestFunc* funcs; /* owned; free with psx_overlay_manifest_free */
    int count;
    uint32_t segment;
    uint64_t pair_id;
    int has_pair;
    int provenance; /* 0 none, 1 hosted, 2 orphan, -1 invalid */
    int has_digest;
    uint8_t digest[32];
} PsxOverlayManifest;

/* 1 and the records when the manifest is accepted whole; else 0 with no records. */
int psx_overlay_manifest_parse(const char* path, PsxOverlayManifest* out);
int psx_overlay_manifest_parse_text(const char* text, size_t length, PsxOverlayManifest* out);
void psx_overlay_manifest_free(PsxOverlayManifest* manifest);
int man_structurally_valid(const PsxOverlayManifestFunc* f);
/* The manifest path of a shard path (".so" replaced by ".ranges"); 0 when it does not fit. */
int psx_overlay_manifest_path(const char* shard_path, char* out, size_t size);

/* ---- Callback table ---- */
/* The 49 slots every shard and BIOS module knows, then those only shards use (psx_overlay_shard.h). */
typedef struct PsxOverlayCallbacks {
    void* slot[PSX_OVERLAY_CALLBACK_SLOTS_ALL];
} PsxOverlayCallbacks;

/* ---- Loader ---- */
void overlay_loader_init(const char* cache_root, const char* game_id, uint32_t config_hash);
const PsxOverlayCallbacks* overlay_loader_callbacks(void);
void overlay_loader_rescan(void);
void overlay_loader_set_load_freeze(int on);
int overlay_loader_load_frozen(void);
/* Publication: a shard opened ahead of time (under the cache root, with a shard name and the
 * digest of its manifest) and loaded at once on commit. Prepare returns null when it refuses;
 * commit loads and returns the load's result (candidates, -1 for a duplicate pair, 0 when
 * nothing was loaded) and frees the record either way; discard closes and frees it. Like every
 * loader entry point after start-up, all three run on the thread that runs the guest. */
typedef struct PsxOverlayPrepared PsxOverlayPrepared;
PsxOverlayPrepared* overlay_loader_prepare_published(const char* path);
int overlay_loader_commit_published(PsxOverlayPrepared* prepared);
void overlay_loader_discard_prepared(PsxOverlayPrepared* prepared);
void overlay_loader_check_cache(uint32_t address, uint32_t length);
int overlay_loader_is_candidate(uint32_t physical);
int overlay_loader_registered_count(void);
int overlay_loader_candidate_count(void);
/* The tag folder of a tier ("gcc" or "tcc"), as the compile command writes it. */
int overlay_loader_tier_folder(const char* tier, char* out, size_t size);
/* Forget everything (tests): inactive, empty tables; loaded libraries stay mapped. */
void overlay_loader_reset_for_tests(void);

/* ---- Dispatch ---- */
extern int g_native_bad_entry;
int overlay_loader_dispatch(struct CPUState* cpu, uint32_t address);
int overlay_loader_call_native(struct CPUState* cpu, uint32_t address);
/* Depth of native call units: while above 0 the interrupt checks of shard code do nothing. */
int overlay_loader_call_unit_depth(void);
void overlay_loader_active_write_check(uint32_t address, int size);
void overlay_loader_note_code_write(void);
void overlay_loader_clear_lazy_miss(void);
void overlay_loader_resync_validation_after_restore(void);
void overlay_loader_set_native_exec(int on);
int overlay_loader_get_native_exec(void);
int overlay_loader_native_block_add(uint32_t address);
void overlay_loader_native_block_clear(void);
/* Copies up to max entries of the native-block list; returns its length. */
int overlay_loader_native_block_list(uint32_t* out, int max);
/* Native calls the block list refused. */
uint64_t overlay_loader_native_block_hits(void);
/* Interrupt-check suppression of shard code: while on, every ratelimit-th check runs (none when
 * ratelimit is 0); setting it zeroes the call counter and the suppressed count. */
void overlay_loader_set_irq_suppress(int suppress, int ratelimit);
void overlay_loader_get_irq_suppress(int* suppress, int* ratelimit, uint64_t* suppressed);
/* The dispatch probe: what the range path did with one armed physical PC. */
void overlay_loader_cps_probe_set(uint32_t address);
void overlay_loader_cps_probe_get(uint32_t* pc, uint64_t* count, uint32_t* found, int* cand,
                                  int* nranges, int* matched, int* outcome, int* in_range);
uint32_t overlay_loader_get_inprogress(void);
/* The native shard calls in progress (depth) and the entry of the innermost; the setter puts a
 * snapshot back (a depth above the nesting limit is left alone). */
void overlay_loader_native_nesting(int* depth, uint32_t* running_entry);
void overlay_loader_set_native_nesting(int depth, uint32_t running_entry);
uint32_t overlay_loader_native_inprogress(void);
void overlay_loader_set_diff_mode(int on);
void overlay_loader_get_shadow_summary(uint64_t* calls, uint64_t* divergences,
                                       uint32_t* first_address);
int overlay_loader_shadow_divergence(int i, uint32_t* addr, int* kind, int* index);
void overlay_loader_shadow_escape_fixup(uint64_t epoch);
void overlay_loader_shadow_scheduler_escape_fixup(void);
int overlay_loader_shadow_native_thread_switch_bail(void);
int32_t psx_overlay_shadow_diff_active(void);
void overlay_loader_take_hot_native(uint32_t* entry, uint64_t* count);
void overlay_loader_get_load_timing(uint64_t* total_us, uint64_t* max_us, uint64_t* last_us);
int psx_overlay_resident_crc_at(uint32_t physical, uint32_t* crc);
void psx_native_bad_entry(struct CPUState* cpu, uint32_t owner, uint32_t entry_pc);
/* The interrupt check generated shard code calls (PSX_OVERLAY_SLOT_SHARD_CHECK): the runtime's
 * own, or the gated one of slot 2 during shadow replays and while a PSX_OVERLAY_IRQ_* switch is on. */
void overlay_shard_check_interrupts_at(struct CPUState* cpu, uint32_t resume);
void overlay_loader_get_counters(int* loads, int* invalidations, int* always_zero,
                                 uint64_t* disp_native, uint64_t* disp_interp,
                                 uint64_t* stale_blocked, int* last_smc_pc, int* last_smc_addr,
                                 int* last_smc_size, int* reloads, int* revalidations);
void overlay_loader_get_reload_debug(int* valid, int* selfmod, int* candidates, int* loaded,
                                     uint32_t* last_crc, int* rehash, int* rehash_miss,
                                     uint32_t* last_crc_again);
/* Warm-loaded shard images: this loader keeps none, so both stay 0. */
extern int64_t g_overlay_image_warm_loaded, g_overlay_image_warm_pending;
uint64_t overlay_loader_native_calls_total(void);
uint64_t overlay_loader_would_run(void);
uint64_t overlay_loader_diff_gated(void);
uint64_t overlay_loader_gen_fastpath(void);
uint64_t overlay_loader_segment_native(void);
uint64_t overlay_loader_segment_alias_interp(void);
uint64_t overlay_loader_candidate_overflow(void);
uint64_t overlay_loader_pair_aliases(void);
int overlay_loader_range_link_count(void);
int overlay_loader_range_index_overflow(void);
int overlay_loader_lazy_manifest_count(void);
int overlay_loader_lazy_manifest_overflow(void);
/* 1 when a cached shard named with this region and checksum has an accepted, fully indexed
 * manifest, has not failed to load, and every one of its functions matches guest RAM now. */
int overlay_loader_has_cached_crc(uint32_t region, uint32_t checksum);
/* JSON dumps for the debug server: each writes one value into buf and returns its length (0 when
 * even its frame does not fit); lists stop early rather than overflow. */
int overlay_loader_dump_candidates(char* buf, size_t size);
int overlay_loader_dump_candidates_at(uint32_t address, char* buf, size_t size);
int overlay_loader_dump_lazy_at(uint32_t address, char* buf, size_t size);
int overlay_loader_dump_native_ring(char* buf, size_t size);
int overlay_loader_dump_shadow(char* buf, size_t size);
int overlay_loader_dump_shadow_detail(char* buf, size_t size);
void overlay_loader_get_status(uint32_t* active, int* valid_count, int* regions_checked,
                               char* cache_dir, size_t cache_dir_size, char* game_id,
                               size_t game_id_size, uint32_t* regions, int regions_cap,
                               int* regions_count, uint32_t* last_crc, uint32_t* last_file_found);

/* ---- Backend selection ---- */
int overlay_backend_resolve(const char* wanted, int gcc_available);
const char* overlay_backend_name(int kind);
int overlay_backend_active(void);

#ifdef __cplusplus
}
#endif

#endif
