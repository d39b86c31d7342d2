/* The overlay cache index: full scans of the tier and segment folders, the per-folder ABI sweep
 * with its marker file, BIOS-resident markers, the tag-mismatch warning and the inventory. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "overlay_internal.h"
#include "psx_env.h"

/* Builds a flat index of cached shard files and weeds out those this runtime cannot use.
   ovl_full_scan walks tier folders and their segment subfolders; for each one add_to_index appends
   entries, then abi_sweep may open the shards and take rejects out again by path. All steps share
   g_ovl_cache_idx and its count, and a removal moves the last entry into the hole, so an index
   position is not stable while a scan runs. A scan adds to what is already indexed;
   ovl_cache_index_clear starts it afresh. */
PsxOverlayCacheEntry g_ovl_cache_idx[OVL_CACHE_IDX_CAP];
int g_ovl_cache_idx_count;

/* Resetting the count is enough, because add_to_index zeroes a slot before it fills it. */
void ovl_cache_index_clear(void) { g_ovl_cache_idx_count = 0; }

/* What one folder walk hands to add_to_index: the segment base and tier rank stamped on the
   entries found there. */
typedef struct ScanContext {
    uint32_t segment;
    uint8_t tier;
    int full;
} ScanContext;

/* Swaps the ".so" ending for ".resident" and looks for the marker text in the first 255 bytes of
   that file. Another ending, an over-long path or a missing marker file gives 0. */
static int resident_marker(const char* path) {
    const size_t n = strlen(path);
    if (n < 3 || strcmp(path + n - 3, ".so") != 0) return 0;
    char marker[800];
    if (snprintf(marker, sizeof marker, "%.*s.resident", (int)(n - 3), path) >= (int)sizeof marker)
        return 0;
    FILE* f = fopen(marker, "rb");
    if (!f) return 0;
    char buf[256];
    const size_t got = fread(buf, 1, 255, f);
    fclose(f);
    buf[got] = '\0';
    /* The marker text may follow NUL bytes: search the bytes, not the string. */
    static const char k_text[] = "zandrel bios resident shard v1";
    /* The text is 30 bytes long, so with 30 bytes read only i = 0 is tried. Adding on the left
       keeps the unsigned comparison from wrapping when fewer were read. */
    for (size_t i = 0; i + sizeof k_text - 1 <= got; ++i)
        if (memcmp(buf + i, k_text, sizeof k_text - 1) == 0) return 1;
    return 0;
}

/* Accepts two shapes by length and underscores alone: 8_8 characters plus ".so" makes 20, and
   8_8_8 plus ".so" makes 29. The characters between are not checked. */
static int shard_name_shape(const char* name) {
    const size_t n = strlen(name);
    return (n == 20 && name[8] == '_') || (n == 29 && name[8] == '_' && name[17] == '_');
}

static int add_to_index(const PsxOverlayCacheFile* file, void* context) {
    ScanContext* ctx = (ScanContext*)context;
    if (!shard_name_shape(file->name)) return 0;
    if (g_ovl_cache_idx_count >= OVL_CACHE_IDX_CAP) {
        ovl_msg(
            "*** CACHE INDEX FULL (%d): further DLLs near %s are being IGNORED — their regions "
            "will run "
            "interpreted. Raise CACHE_IDX_CAP.",
            OVL_CACHE_IDX_CAP, file->path);
        ctx->full = 1;
        return 1;
    }
    /* A path that is already indexed keeps its entry and the state gathered in it, so scanning
       again without a clear adds no duplicates. */
    for (int i = 0; i < g_ovl_cache_idx_count; ++i)
        if (strcmp(g_ovl_cache_idx[i].path, file->path) == 0) return 0;
    PsxOverlayCacheEntry* e = &g_ovl_cache_idx[g_ovl_cache_idx_count++];
    memset(e, 0, sizeof *e);
    e->region = file->region;
    e->region_crc = file->region_crc;
    e->segment = ctx->segment;
    e->mtime = file->mtime;
    e->tier = ctx->tier;
    e->bios_resident = resident_marker(file->path);
    e->loaded_memo_n = -1;
    snprintf(e->path, sizeof e->path, "%s", file->path);
    return 0;
}

typedef struct SweepContext {
    int kept;
    int rejected;
} SweepContext;

/* Fills the hole with the last entry, which changes the order of the index. An unknown path
   changes nothing. */
static void remove_from_index(const char* path) {
    for (int i = 0; i < g_ovl_cache_idx_count; ++i) {
        if (strcmp(g_ovl_cache_idx[i].path, path) != 0) continue;
        g_ovl_cache_idx[i] = g_ovl_cache_idx[--g_ovl_cache_idx_count];
        return;
    }
}

/* Opens one shard the trusted way (its manifest's digest first) and asks its ABI. */
static int sweep_one(const PsxOverlayCacheFile* file, void* context) {
    SweepContext* ctx = (SweepContext*)context;
    if (!shard_name_shape(file->name)) return 0;
    char man_path[800], error[256];
    PsxOverlayManifest m;
    void* lib = NULL;
    if (!psx_overlay_manifest_path(file->path, man_path, sizeof man_path) ||
        !psx_overlay_manifest_parse(man_path, &m) || !m.has_digest) {
        snprintf(error, sizeof error, "no manifest with a shard digest");
    } else {
        lib = psx_overlay_trusted_library_open(g_ovl_cache_root, file->path, m.digest, error,
                                               sizeof error);
    }
    psx_overlay_manifest_free(&m);
    if (!lib) {
        ovl_msg("ABI preflight rejecting unloadable %s: %s", file->path, error);
    } else {
        /* A library that lacks the symbol counts as having answered 0. The cast goes through
           uintptr_t because ISO C defines no direct conversion from an object pointer to a
           function pointer. */
        uint32_t (*abi)(void) =
            (uint32_t(*)(void))(uintptr_t)psx_overlay_posix_library_symbol(lib, "overlay_abi");
        const uint32_t answer = abi ? abi() : 0u;
        psx_overlay_posix_library_close(lib);
        if (answer == PSX_OVERLAY_ABI) {
            ++ctx->kept;
            return 0;
        }
        ovl_msg("ABI preflight rejecting %s: dll=0x%X runtime=0x%X", file->path, answer,
                PSX_OVERLAY_ABI);
    }
    /* Both kinds of rejection end here. The index entry goes, while the shard file stays on disk. */
    remove_from_index(file->path);
    ++ctx->rejected;
    return 0;
}

/* The marker's name carries the ABI number, so a runtime with another ABI does not find it and
   sweeps again. It is written only if at least one shard was kept and none rejected; until then
   each scan reopens the folder's shards. */
static void abi_sweep(const char* folder) {
    char marker[1100];
    if (snprintf(marker, sizeof marker, "%s/.abi_%08x.ok", folder, PSX_OVERLAY_ABI) >=
        (int)sizeof marker)
        return;
    struct stat st;
    if (stat(marker, &st) == 0) return;
    SweepContext ctx = {0, 0};
    psx_overlay_posix_scan_cache_dir(folder, sweep_one, &ctx);
    if (ctx.rejected > 0) {
        ovl_msg("abi preflight: rejected %d stale DLL(s), kept %d in %s", ctx.rejected, ctx.kept,
                folder);
        return;
    }
    if (ctx.kept == 0) return; /* a missing or empty folder earns no marker */
    FILE* f = fopen(marker, "wb");
    if (f) fclose(f);
}

/* Version 3, stamp 0x12, config hash 0xABC and flavor 1 give "cg3_00000012_gc00000abc_f1". */
static void own_tag(char* out, size_t size) {
    snprintf(out, size, "cg%d_%08x_gc%08x_f%u", PSX_OVERLAY_CODEGEN_VERSION,
             PSX_OVERLAY_CODEGEN_STAMP, g_ovl_config_hash, PSX_OVERLAY_FLAVOR);
}

/* Looks one level above the tag folders, at root/game/tier/arch, for a sibling whose tag differs
   from this build's. It only reports and leaves the index alone. */
static void tag_mismatch_check(const char* tier) {
    char tier_folder[1024], tag[64], other[256];
    snprintf(tier_folder, sizeof tier_folder, "%s/%s/%s/%s", g_ovl_cache_root, g_ovl_game_id, tier,
             overlay_loader_arch_abi());
    own_tag(tag, sizeof tag);
    if (!psx_overlay_posix_find_other_cache_tag(tier_folder, tag, other, sizeof other)) return;
    ovl_msg(
        "*** OVERLAY CACHE HASH MISMATCH: this build reads %s/%s but shards exist under %s/%s. The "
        "autocompile "
        "is writing to a DIFFERENT codegen/config hash than this runtime reads -> ALL overlays run "
        "INTERPRETED "
        "(slow). Fix overlay_autocompile_cmd's --recompiler/--runtime-include to match THIS "
        "build's framework.",
        tier, tag, tier, other);
}

/* Looks at the first character only: unset, empty and "0" are off, while "no" counts as on. */
static int switch_on(const char* name) {
    const char* v = psx_env(name);
    return v && *v && *v != '0';
}

void ovl_full_scan(void) {
    static const struct {
        const char* name;
        uint8_t rank;
    } k_tiers[] = {{"gcc", 2}, {"tcc", 1}};
    /* The 0x80000000 shards lie directly in the tag folder, the other two segments in subfolders
       of it. */
    static const struct {
        const char* sub;
        uint32_t segment;
    } k_segs[] = {{NULL, 0x80000000u}, {"seg-kuseg", 0x00000000u}, {"seg-kseg1", 0xA0000000u}};
    for (size_t t = 0; t < 2; ++t) {
        char tag_folder[1024];
        if (!overlay_loader_tier_folder(k_tiers[t].name, tag_folder, sizeof tag_folder)) continue;
        for (size_t s = 0; s < 3; ++s) {
            char folder[1100];
            if (k_segs[s].sub)
                snprintf(folder, sizeof folder, "%s/%s", tag_folder, k_segs[s].sub);
            else
                snprintf(folder, sizeof folder, "%s", tag_folder);
            ScanContext ctx = {k_segs[s].segment, k_tiers[t].rank, 0};
            /* The folder must be indexed before its sweep, since the sweep rejects a shard by
               taking its entry out. */
            psx_overlay_posix_scan_cache_dir(folder, add_to_index, &ctx);
            abi_sweep(folder);
        }
    }
    /* Entries kept from an earlier scan were passed over by add_to_index, so their markers are
       read again here. */
    for (int i = 0; i < g_ovl_cache_idx_count; ++i)
        g_ovl_cache_idx[i].bios_resident = resident_marker(g_ovl_cache_idx[i].path);
    /* Runs after the last removal, when entries have stopped changing places. */
    ovl_lazy_build();
    if (g_ovl_cache_idx_count == 0) {
        tag_mismatch_check("gcc");
        tag_mismatch_check("tcc");
    }
    if (switch_on("PSX_OVERLAY_CACHE_INVENTORY")) {
        fprintf(stderr, "overlay cache scan: %d shared library file(s) indexed [arch=%s]\n",
                g_ovl_cache_idx_count, overlay_loader_arch_abi());
        for (int i = 0; i < g_ovl_cache_idx_count; ++i) {
            const PsxOverlayCacheEntry* e = &g_ovl_cache_idx[i];
            const char* name = strrchr(e->path, '/');
            fprintf(stderr, "  [%d] %s (region=0x%08X, functions=%d%s)\n", i,
                    name ? name + 1 : e->path, e->region, e->funcs,
                    e->bios_resident ? ", BIOS-resident" : "");
        }
        fflush(stderr);
    }
}
