// Command line of zandrel-game: the run's options (RunOptions), the scan that picks the mode
// (usage, the two hash modes, or a run in the configuration or direct form), and the usage text.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace Zandrel {

// Identity of the code generator, tying generated code to the runtime it was written for.
inline constexpr std::uint32_t kCodegenIdentity = 0xBE889571u;

struct RunOptions {
    std::filesystem::path config_path;     // --config: empty in the direct form
    std::filesystem::path ws_config_path;  // --ws-config
    std::filesystem::path project_root;    // --project-root: base of the BIOS profile search
    std::filesystem::path exe_path;
    std::filesystem::path seeds_path;  // empty: no seeds file
    std::filesystem::path out_dir = "generated";
    std::filesystem::path bios_config;
    std::uint32_t text_size_bound = 0;  // game.text_size; 0 in the direct form
    bool reachable = false;             // [recompiler] discovery = "reachable"
    bool overlay = false;               // direct form only
    bool inspect = false;               // direct form only
};

enum class CommandMode {
    Usage,              // -h / --help anywhere, or no arguments
    CodegenHash,        // --codegen-hash
    OverlayConfigHash,  // --overlay-config-hash <game.toml>
    Run,
};

struct CommandLine {
    CommandMode mode = CommandMode::Run;
    std::filesystem::path overlay_hash_config;  // the TOML path of --overlay-config-hash
    RunOptions options;                         // command-line part of the options of a run
};

// args[0] is the program name. Never fails: unknown arguments are ignored as the scans say.
CommandLine parse_command_line(const std::vector<std::string>& args);

// The usage text; program is the first element of the argument vector.
void print_usage(const std::string& program, std::FILE* out = stdout);

}  // namespace Zandrel
