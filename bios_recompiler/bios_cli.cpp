// zandrel-bios command line and the profile-driven run. Failures below the command line are
// exceptions that bios_main turns into one FATAL line and exit code 1; a refused command line
// exits 2 with its message.
#include "bios_cli.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <set>
#include <stdexcept>

#include <fmt/format.h>

#include "bios_discovery.h"
#include "bios_emitter.h"
#include "bios_reports.h"
#include "bios_seeds.h"
#include "boot_slice.h"
#include "rom_input.h"

namespace ZandrelV4 {

namespace fs = std::filesystem;

namespace {

// A relative path, so the positional form finds the profile only when started from the directory
// that holds bios/.
constexpr const char* kFallbackProfile = "bios/SCPH1001.toml";
constexpr const char* kFallbackStem = "SCPH1001";

}  // namespace

std::string bios_long_usage() {
    return "usage: zandrel-bios --config <path.toml>\n"
           "                    [--rom <bios.bin>] [--out-dir <dir>]\n"
           "       zandrel-bios <bios.bin> <out_dir> [--cc <c-compiler>]\n"
           "       zandrel-bios <bios.bin> <out_dir> --discover <seeds.json>\n"
           "       zandrel-bios <bios.bin> <out_dir> --emit-full <seeds.json>\n";
}

std::string bios_short_usage() {
    return "usage: zandrel-bios --config <path.toml>            # going-forward\n"
           "       zandrel-bios <bios.bin> <out_dir> [--cc <c-compiler>]\n"
           "       zandrel-bios <bios.bin> <out_dir> --discover <seeds.json>\n"
           "       zandrel-bios <bios.bin> <out_dir> --emit-full <seeds.json>\n";
}

// Shared by the profile form and by --emit-full. It checks the image, gathers seeds from the seeds
// file, the vector tables and the aliases, then runs discovery and hands its result to the
// emitter. Returns kBiosExitFailed on a digest mismatch; other failures arrive as exceptions and
// are caught in bios_main.
int run_emit_full(const fs::path& rom_path, const fs::path& out_dir, const fs::path& seeds_path,
                  const std::string& out_stem, const BiosAddressModel& model,
                  const std::string& expected_sha256, const std::vector<BiosVectorTable>& vectors,
                  const std::vector<BiosAlias>& aliases) {
    fs::create_directories(out_dir);
    // Both classes receive the address of the caller's model, so the model has to stay alive until
    // discovery and emission are done.
    FullFunctionEmitter::set_address_model(&model);
    FunctionDiscovery::set_address_model(&model);

    const std::vector<uint8_t> rom = load_file_strict(rom_path);
    const std::string sha = sha256_hex(rom);
    // An empty expected digest skips the check, which is how the positional form accepts an image
    // the profile does not describe. The check comes before the seeds are read, because seed
    // addresses only make sense for the image they were made for.
    if (!expected_sha256.empty() && !sha256_text_equal(expected_sha256, sha)) {
        std::fprintf(stderr,
                     "zandrel-bios: FATAL: profile declares [program.image] sha256\n  %s\nbut %s "
                     "hashes to\n  %s\n",
                     expected_sha256.c_str(), rom_path.string().c_str(), sha.c_str());
        return kBiosExitFailed;
    }

    std::vector<Seed> seeds = load_seeds(seeds_path);
    const std::vector<BiosSegmentVariantSeed> variants = split_segment_variant_seeds(seeds, model);

    // ROM-resident handlers of the call-vector tables; RAM pointers are installed at run time.
    std::set<uint32_t> seen;
    // Holds the exact seed addresses, so a table entry that repeats a seed, or repeats an earlier
    // entry of the same or another table, is added once.
    for (const Seed& s : seeds) seen.insert(s.address);
    std::size_t vector_seeds = 0;
    for (const BiosVectorTable& vt : vectors) {
        // Dropping the top three bits turns a KSEG0 or KSEG1 address into its physical one:
        // 0xBFC00100 becomes 0x1FC00100.
        const uint32_t p = vt.table_rom_addr & 0x1FFFFFFFu;
        // A negative table_count turns into a huge unsigned value here and then fails the bounds
        // test, so it cannot start the loop.
        const uint64_t count = static_cast<uint32_t>(vt.table_count);
        // 64-bit bounds: a large count must not wrap back into the image.
        if (p <= 0x1FBFFFFFu || uint64_t(rom.size()) + kBiosRomPhysBase < uint64_t(p) + 4 * count) {
            // A table outside the image costs only its extra seeds. The run goes on with the next
            // table.
            std::fprintf(stderr,
                         "zandrel-bios: WARNING: vector table 0x%08X out of ROM range; not "
                         "augmenting seeds from it\n",
                         vt.table_rom_addr);
            continue;
        }
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t w = FunctionDiscovery::read_u32_le(rom, p - kBiosRomPhysBase + 4 * k);
            // The range tests come first, so a word outside the ROM never enters the seen set.
            // insert reports false for an address already there, and that skips the duplicate.
            if (w < kBiosRomLo || w > kBiosRomHi || !seen.insert(w).second) continue;
            const uint32_t vec = vt.ram_addr & 0xFF;
            // The label joins the low byte of the table's RAM address with the entry index: 0xA0
            // and index 3 give bios_vector_A0_03.
            seeds.push_back({w, fmt::format("bios_vector_{:02X}_{:02X}", vec, k),
                             fmt::format("ROM-resident target of configured BIOS vector 0x{:02X} "
                                         "table index 0x{:02X}",
                                         vec, k)});
            ++vector_seeds;
        }
    }

    std::printf("zandrel-bios: loaded %zu seeds from %s\n", seeds.size() + variants.size(),
                seeds_path.string().c_str());
    for (const BiosSegmentVariantSeed& v : variants)
        std::printf(
            "zandrel-bios: segment-variant seed 0x%08X (%s): ROM 0x%08X compiled for "
            "segment 0x%08X\n",
            v.exact_pc, v.label.c_str(), v.rom_addr, v.exact_pc & 0xE0000000u);
    if (vector_seeds)
        std::printf("zandrel-bios: added %zu ROM-resident BIOS vector target seeds\n",
                    vector_seeds);

    // Aliases are compared by physical address, because the same ROM word can be named through
    // several segments: 0x9FC01000 and 0xBFC01000 both become 0x1FC01000. The set is built after
    // the vector step, so it also covers the seeds added there.
    std::set<uint32_t> physical;
    for (const Seed& s : seeds) physical.insert(s.address & 0x1FFFFFFFu);
    std::size_t alias_seeds = 0;
    for (const BiosAlias& a : aliases) {
        const uint32_t b = a.target_key & 0x1FFFFFFFu;
        // One unsigned comparison checks both ends: an address below the ROM base wraps to a huge
        // offset and fails like one beyond 512 KiB. Targets that are not word-aligned are skipped,
        // as MIPS instructions are 4 bytes long.
        if (b - kBiosRomPhysBase > 0x7FFFFu || (a.target_key & 3u) != 0) continue;
        if (!physical.insert(b).second) continue;
        // Rebuilds the address in the ROM segment discovery works in, whatever segment the alias
        // used.
        seeds.push_back({(b - kBiosRomPhysBase) | kBiosRomLo,
                         fmt::format("bios_alias_{:08X}", a.ram_addr),
                         "ROM-resident target of configured BIOS alias"});
        ++alias_seeds;
    }
    if (alias_seeds) std::printf("zandrel-bios: added %zu BIOS alias target seeds\n", alias_seeds);
    // Pushes the seed report out before the long steps, so that it is not held back behind
    // warnings written to stderr.
    std::fflush(stdout);

    const DiscoveryResult result = FunctionDiscovery::discover(rom, kBiosRomLo, kBiosRomHi, seeds);
    // Unsupported instructions do not stop the run. Emission still gets the result, and the return
    // code stays kBiosExitOk.
    if (!result.ok)
        std::fprintf(stderr,
                     "zandrel-bios: WARNING: discovery had %zu unsupported instructions; they will "
                     "be skipped during emission\n",
                     result.unsupported.size());

    const EmissionSummary summary =
        FullFunctionEmitter::emit(rom, kBiosRomLo, kBiosRomHi, result, sha, out_dir.string(),
                                  out_stem, vectors, aliases, variants);
    std::printf(
        "zandrel-bios: EMIT OK  emitted=%u  interpreted=%u  skipped=%u  instructions=%u  "
        "dispatch_entries=%u\n",
        summary.emitted, summary.interpreted, summary.skipped, summary.instructions,
        summary.dispatch_entries);
    if (summary.variant_functions)
        std::printf("zandrel-bios: segment variants: %u function(s), %u exact-PC dispatch row(s)\n",
                    summary.variant_functions, summary.variant_rows);
    if (!summary.interpreted_functions.empty()) {
        std::printf("zandrel-bios: interpreter fallbacks:\n");
        for (const auto& [addr, why] : summary.interpreted_functions)
            std::printf("  0x%08X: %s\n", addr, why.c_str());
    }
    if (!summary.skipped_functions.empty()) {
        std::printf("zandrel-bios: skipped functions:\n");
        for (const auto& [addr, why] : summary.skipped_functions)
            std::printf("  0x%08X: %s\n", addr, why.c_str());
    }
    return kBiosExitOk;
}

namespace {

struct ProfileOptions {
    std::optional<std::string> config;
    std::optional<fs::path> rom;
    std::optional<fs::path> out_dir;
};

// Picks out the profile options and passes over everything else without complaint, because the
// arguments may belong to the positional form. A repeated option keeps its last value, and one at
// the very end without a value is ignored.
ProfileOptions scan_profile_options(int argc, const char* const* argv) {
    ProfileOptions o;
    for (int i = 1; i < argc; ++i) {
        const bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--config") == 0 && has_value) {
            o.config = argv[++i];
        } else if (std::strlen(argv[i]) > 8 && std::strncmp(argv[i], "--config=", 9) == 0) {
            // Skips the 9 characters of "--config=", so "--config=a.toml" yields "a.toml".
            o.config = argv[i] + 9;
        } else if (std::strcmp(argv[i], "--rom") == 0 && has_value) {
            o.rom = host_absolute(argv[++i]);
        } else if (std::strcmp(argv[i], "--out-dir") == 0 && has_value) {
            o.out_dir = host_absolute(argv[++i]);
        }
    }
    return o;
}

int run_profile_form(const ProfileOptions& o) {
    BiosConfig cfg = load_bios_config(*o.config);
    // The overrides go in before the report and the address model, so both see the values really
    // used. The profile's sha256 still applies: an image given with --rom must match it.
    if (o.rom) cfg.rom = *o.rom;
    if (o.out_dir) cfg.out_dir = *o.out_dir;
    std::printf("zandrel-bios: --config %s\n", o.config->c_str());
    std::printf("  rom        = %s\n", cfg.rom.string().c_str());
    std::printf("  seeds      = %s\n", cfg.seeds.string().c_str());
    std::printf("  out_dir    = %s\n", cfg.out_dir.string().c_str());
    std::printf("  out_stem   = %s\n", cfg.out_stem.c_str());
    const BiosAddressModel model = BiosAddressModel::from_config(cfg);
    FullFunctionEmitter::set_bios_profile(&cfg);
    const int rc = run_emit_full(cfg.rom, cfg.out_dir, cfg.seeds, cfg.out_stem, model, cfg.sha256,
                                 cfg.bios_vectors, cfg.bios_aliases);
    // cfg is local to this function, so the pointer is cleared before cfg goes away.
    FullFunctionEmitter::set_bios_profile(nullptr);
    return rc;
}

// Needs argc of at least 3, since it reads argv[1] and argv[2] directly; bios_main has already
// turned away shorter command lines.
int run_positional_form(int argc, const char* const* argv) {
    const fs::path rom = resolve_bios_rom(argv[1]);
    const fs::path out_dir = argv[2];
    std::optional<std::string> cc, discover, emit_full;
    // Options come in flag and value pairs, hence the step of 2. A known flag without its value
    // gets the same message as an unknown one.
    for (int i = 3; i < argc; i += 2) {
        const std::string flag = argv[i];
        std::optional<std::string>* slot = flag == "--cc"          ? &cc
                                           : flag == "--discover"  ? &discover
                                           : flag == "--emit-full" ? &emit_full
                                                                   : nullptr;
        if (!slot || i + 1 >= argc) {
            std::fprintf(stderr, "zandrel-bios: unknown argument: %s\n", argv[i]);
            return kBiosExitUsage;
        }
        *slot = argv[i + 1];
    }
    // The boot slice needs no address model, so it runs before the fallback profile is looked for.
    // It is also the only mode that uses --cc.
    if (!emit_full && !discover) return run_boot_slice(rom, out_dir, cc);

    std::error_code ec;
    // The error_code overload does not throw, so a path that cannot be examined counts as absent
    // and ends in the usage exit.
    if (!fs::exists(kFallbackProfile, ec)) {
        std::fprintf(stderr,
                     "zandrel-bios: positional form needs %s in the CWD for the address model (or "
                     "use --config <profile.toml>)\n",
                     kFallbackProfile);
        return kBiosExitUsage;
    }
    const BiosConfig cfg = load_bios_config(kFallbackProfile);
    const BiosAddressModel model = BiosAddressModel::from_config(cfg);
    FullFunctionEmitter::set_bios_profile(&cfg);
    int rc;
    // --emit-full wins when --discover is given too. It passes an empty digest and no vector
    // tables or aliases, so seeds come from the seeds file alone; the profile supplies just the
    // address model, the emitter's profile and the output stem.
    if (emit_full)
        rc = run_emit_full(rom, out_dir, *emit_full,
                           cfg.out_stem.empty() ? kFallbackStem : cfg.out_stem, model, "", {}, {});
    else
        rc = run_discovery_mode(rom, out_dir, *discover, model);
    FullFunctionEmitter::set_bios_profile(nullptr);
    return rc;
}

}  // namespace

int bios_main(int argc, const char* const* argv) {
    if (argc < 2) {
        std::fputs(bios_short_usage().c_str(), stderr);
        return kBiosExitUsage;
    }
    // Help is looked for in every position before anything else is parsed, so it works even beside
    // a broken command line.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(bios_long_usage().c_str(), stdout);
            return kBiosExitOk;
        }
    }
    try {
        const ProfileOptions options = scan_profile_options(argc, argv);
        // A --config found anywhere selects the profile form, and other positional arguments are
        // then ignored.
        if (options.config) return run_profile_form(options);
        if (argc == 2) {
            std::fputs(bios_short_usage().c_str(), stderr);
            return kBiosExitUsage;
        }
        return run_positional_form(argc, argv);
    } catch (const std::exception& e) {
        // Flushing stdout first keeps the progress lines ahead of the FATAL line when both streams
        // go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "zandrel-bios: FATAL: %s\n", e.what());
        return kBiosExitFailed;
    } catch (...) {
        std::fflush(stdout);
        std::fprintf(stderr, "zandrel-bios: FATAL: unknown exception\n");
        return kBiosExitFailed;
    }
}

}  // namespace ZandrelV4
