// One run of zandrel-game (see game_driver.h): the front of the run in full (modes, banner, paths,
// configuration, BIOS profile, image load, analysis bound, patches, header block) and the order of
// the later stages, each of which lives in its own file.
#include "game_driver.h"

#include "bios_address_model.h"
#include "bios_config.h"
#include "bios_profile.h"
#include "command_line.h"
#include "compile_config.h"
#include "discovery_stage.h"
#include "game_config.h"
#include "generation_stage.h"
#include "inspect.h"
#include "overlay_config_hash.h"
#include "ps1_exe.h"
#include "recompiler_patches.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace Zandrel {

namespace fs = std::filesystem;

namespace {

// Takes a run from the parsed command line to the generation stage, with early exits for the usage
// and hash modes. Settings gather in a local RunOptions and ConfiguredSites, which the
// configuration form overwrites before the image is parsed. The image is one mutable
// PS1Executable: the analysis bound and the patches change it in place, so discovery and
// generation receive the result. The BIOS address model is a shared object that must be filled
// before generation takes its address. Failed checks print to stderr and return 1, while the
// config hash mode catches exceptions and returns 2.
int run_overlay_config_hash(const fs::path& config_path) {
    try {
        const ZandrelV4::GameConfig config = ZandrelV4::load_game_config(config_path);
        fmt::print("{:08x}\n", ZandrelV4::overlay_codegen_config_hash(config));
        return 0;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        fmt::print(stderr, "overlay config hash failed: {}\n", e.what());
        return 2;
    }
}

// The configuration form: the options and site tables of game.toml, and game_options.toml beside it.
ConfiguredSites load_configuration_form(RunOptions& options) {
    const ZandrelV4::GameConfig config = ZandrelV4::load_game_config(options.config_path);
    // These assignments replace what the command line put in options; out_dir is the exception,
    // where an empty value in the configuration keeps the earlier one.
    options.exe_path = config.exe;
    options.text_size_bound = config.text_size;
    // Any other discovery value turns reachable off, even if it was set before.
    options.reachable = config.discovery == "reachable";
    options.seeds_path = config.seeds;
    options.bios_config = config.bios_config;
    if (!config.out_dir.empty()) options.out_dir = config.out_dir;
    // A configuration run is a whole-game compile, so the overlay and inspect branches further on
    // are not taken.
    options.overlay = false;
    options.inspect = false;

    ConfiguredSites sites = sites_from_game_config(config);
    // Adds to the sites already taken from game.toml, so it has to follow the assignment above.
    add_option_store_sites(sites, options.config_path);
    fmt::print("config:         {}\n", options.config_path.string());
    fmt::print("  exe         = {}\n", options.exe_path.string());
    fmt::print("  seeds       = {}\n", options.seeds_path.string());
    fmt::print("  out_dir     = {}\n", options.out_dir.string());
    if (!sites.sprite_tag_funcs.empty())
        fmt::print("  ws_tag_funcs= {}\n", sites.sprite_tag_funcs.size());
    fmt::print("\n");
    return sites;
}

// Loads the profile and keeps its address model for the rest of the process.
bool load_bios_profile(const RunOptions& options) {
    std::string error;
    const std::optional<fs::path> profile =
        find_bios_profile(options.bios_config, options.project_root, error);
    // Without a profile the caller ends the run with status 1, before the executable is opened.
    if (!profile) {
        std::fflush(stdout);
        fmt::print(stderr, "{}\n", error);
        return false;
    }
    const ZandrelV4::BiosConfig bios = ZandrelV4::load_bios_config(*profile);
    // Assigns into the existing object instead of making a new one, so an address taken from
    // bios_address_model() stays valid.
    bios_address_model() = ZandrelV4::BiosAddressModel::from_config(bios);
    return true;
}

constexpr std::uint32_t kConsoleRamBytes = 0x200000;

void print_header_block(const PS1Executable& exe) {
    const PS1ExeHeader& h = exe.header;
    // The end is exclusive: load address 0x80010000 with 0x1000 bytes of text gives 0x80011000,
    // the first address after the image.
    const std::uint32_t image_end = h.load_address + h.text_size;
    fmt::print("✓ Successfully parsed PS1-EXE!\n\n");
    fmt::print("PS1-EXE Header Info:\n");
    fmt::print("  Entry Point:    0x{:08X}\n", h.entry_pc);
    fmt::print("  Load Address:   0x{:08X}\n", h.load_address);
    fmt::print("  Code Size:      {} bytes ({} KB)\n", h.text_size, h.text_size / 1024);
    fmt::print("  End Address:    0x{:08X}\n", image_end);
    if (exe.analysis_guard_bytes != 0)
        fmt::print(
            "  Analysis End:   0x{:08X}  ({} trailing delay-slot guard byte(s), readable but not "
            "discoverable)\n",
            exe.analysis_end(), exe.analysis_guard_bytes);
    fmt::print("  Global Pointer: 0x{:08X}\n", h.initial_gp);
    fmt::print("  Stack Pointer:  0x{:08X}\n\n", h.stack_base);
    // An entry equal to image_end already counts as outside. This is a warning and the run goes
    // on.
    if (h.entry_pc < h.load_address || h.entry_pc >= image_end) {
        std::fflush(stdout);
        fmt::print(stderr, "⚠ Warning: Entry point 0x{:08X} is outside loaded code range!\n\n",
                   h.entry_pc);
    }
    // The header check allows the whole 8 MiB window a development unit maps; the console has
    // 2 MiB, mirrored, so text past it lands over lower RAM when a console loads it.
    const std::uint64_t phys_end = std::uint64_t{h.load_address & 0x1FFFFFFFu} + h.text_size;
    // Text that ends exactly at 2 MiB fits. For load address 0x801F0000 and 0x20000 bytes,
    // phys_end is 0x210000, so the warning reports 65536 bytes past the limit and, with the
    // segment bits put back, the address 0x80200000.
    if (phys_end > kConsoleRamBytes) {
        std::fflush(stdout);
        fmt::print(stderr,
                   "zandrel-game: WARNING: the EXE ends at 0x{:08X}, {} bytes past the console's "
                   "2 MiB of RAM (0x{:08X}), where a console mirrors the start of RAM\n",
                   image_end, phys_end - kConsoleRamBytes,
                   (h.load_address & 0xE0000000u) | kConsoleRamBytes);
    }
}

}  // namespace

// Lives for the whole process: the code generator keeps its address.
ZandrelV4::BiosAddressModel& bios_address_model() {
    // Built on the first call and shared by later ones. load_bios_profile fills it; until then
    // callers get a default-constructed model.
    static ZandrelV4::BiosAddressModel s_bios_model;
    return s_bios_model;
}

const char* segment_name(std::uint32_t address) {
    // The lowest 512 MiB are named first, so 0x1F801000 is KUSEG, while 0x20000000 to 0x7FFFFFFF
    // falls through to the default.
    if (address < 0x20000000) return "KUSEG";
    // The top three bits select the segment: 0x80010000 gives 0x80000000 (KSEG0) and 0xBFC00000
    // gives 0xA0000000 (KSEG1).
    switch (address & 0xE0000000) {
    case 0x80000000: return "KSEG0";
    case 0xA0000000: return "KSEG1";
    default: return "an unmapped segment";
    }
}

int zandrel_game_main(int argc, char** argv) {
    const std::vector<std::string> args(argv, argv + argc);
    // With argc 0 the list is empty and front() would be undefined, hence the fixed name.
    const std::string program = args.empty() ? std::string("zandrel-game") : args.front();
    const CommandLine line = parse_command_line(args);
    // These modes return before the banner, so on success the hash modes print the eight hex
    // digits and a newline with nothing around them.
    switch (line.mode) {
    case CommandMode::Usage: print_usage(program); return 0;
    case CommandMode::CodegenHash: fmt::print("{:08x}\n", kCodegenIdentity); return 0;
    case CommandMode::OverlayConfigHash: return run_overlay_config_hash(line.overlay_hash_config);
    case CommandMode::Run: break;
    }

    fmt::print("Zandrel - PlayStation 1 Static Recompiler\n");
    fmt::print("============================================\n\n");

    // A copy, because line is const and the configuration form changes the options.
    RunOptions options = line.options;
    std::error_code ec;
    // With the error_code overload a path that can't be examined yields false instead of an
    // exception, and ends here with the same message.
    if (!options.project_root.empty() && !fs::is_directory(options.project_root, ec)) {
        std::fflush(stdout);
        fmt::print(stderr, "zandrel-game: FATAL: --project-root '{}' is not a directory\n",
                   options.project_root.string());
        return 1;
    }

    ConfiguredSites sites;
    // Must come before the merge below, since it assigns sites as a whole and would discard merged
    // entries.
    if (!options.config_path.empty()) sites = load_configuration_form(options);
    if (!options.ws_config_path.empty()) {
        const ZandrelV4::GameConfig ws = ZandrelV4::load_game_config(options.ws_config_path);
        merge_ws_config(sites, ws, options.ws_config_path);
    }

    // Runs after the configuration form, which may have changed bios_config.
    if (!load_bios_profile(options)) return 1;

    fmt::print("Parsing PS1-EXE: {}\n", options.exe_path.string());
    std::string error;
    std::optional<PS1Executable> parsed = PS1ExeParser::parse_file(options.exe_path, error);
    if (!parsed) {
        std::fflush(stdout);
        fmt::print(stderr, "Failed to parse PS1-EXE: {}\n", error);
        return 1;
    }
    // A reference, so the bound and the patches below change the parsed image itself.
    PS1Executable& exe = *parsed;

    if (!options.config_path.empty()) {
        // Kept because applying the bound can lower text_size; the message below needs both
        // values.
        const std::uint32_t header_size = exe.header.text_size;
        if (!apply_static_analysis_bound(exe, options.text_size_bound, error)) {
            std::fflush(stdout);
            fmt::print(stderr, "Invalid static analysis bound: {}\n", error);
            return 1;
        }
        if (exe.header.text_size < header_size)
            fmt::print(
                "Static analysis bound: 0x{:X} bytes from game.text_size (PS-X EXE header: "
                "0x{:X})\n",
                exe.header.text_size, header_size);
    }

    // Patches follow the bound and precede the header block and discovery, so these see the
    // patched image.
    apply_recompiler_patches_to_executable(exe, sites.patches, options.overlay);
    print_header_block(exe);

    // Overlay runs skip the site check; in other runs a failure stops before discovery.
    if (!options.overlay && !check_config_site_segments(sites, exe)) {
        std::fflush(stdout);
        return 1;
    }
    if (options.inspect) print_inspect_listing(exe);

    DiscoveryOutput discovery;
    if (!run_discovery_stage(exe, options, discovery)) return 1;
    return run_generation_stage(exe, options, sites, discovery);
}

}  // namespace Zandrel
