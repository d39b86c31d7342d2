// Scanning the command line of zandrel-game. Each scan is its own pass over the arguments, so an
// option's position never changes what another option means.
#include "command_line.h"

#include <optional>
#include <string_view>

#include <fmt/format.h>

namespace Zandrel {

namespace {

// The value of a path option: the argument after the first exact match, or the rest of the first
// argument that starts with "name=". The name as the last argument ends the scan without a value.
std::optional<std::string> scan_path_option(const std::vector<std::string>& args,
                                            std::string_view name) {
    const std::string joined = std::string(name) + "=";
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == name) {
            if (i + 1 < args.size()) return args[i + 1];
            return std::nullopt;
        }
        if (args[i].starts_with(joined)) return args[i].substr(joined.size());
    }
    return std::nullopt;
}

// Direct form: the options after the executable path. Options without their value and arguments
// that are no option are ignored.
void scan_direct_form(const std::vector<std::string>& args, RunOptions& options) {
    options.exe_path = args[1];
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool has_value = i + 1 < args.size();
        if ((arg == "--seeds" || arg == "--extra-funcs") && has_value)
            options.seeds_path = args[++i];
        else if (arg == "--out-dir" && has_value)
            options.out_dir = args[++i];
        else if (arg == "--project-root" && has_value)
            ++i;
        else if (arg == "--inspect")
            options.inspect = true;
        else if (arg == "--overlay")
            options.overlay = true;
        // "--strict" is accepted and changes nothing.
    }
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine line;
    if (args.size() < 2) {
        line.mode = CommandMode::Usage;
        return line;
    }
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "-h" || args[i] == "--help") {
            line.mode = CommandMode::Usage;
            return line;
        }
    }
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--codegen-hash") {
            line.mode = CommandMode::CodegenHash;
            return line;
        }
        if (args[i] == "--overlay-config-hash") {
            if (i + 1 >= args.size())
                break;  // no value: the run goes on as if the option were absent
            line.mode = CommandMode::OverlayConfigHash;
            line.overlay_hash_config = args[i + 1];
            return line;
        }
    }

    RunOptions& options = line.options;
    if (auto value = scan_path_option(args, "--config")) options.config_path = *value;
    if (auto value = scan_path_option(args, "--ws-config")) options.ws_config_path = *value;
    if (auto value = scan_path_option(args, "--project-root")) options.project_root = *value;
    if (options.config_path.empty()) scan_direct_form(args, options);
    return line;
}

void print_usage(const std::string& program, std::FILE* out) {
    fmt::print(out, "Usage: {} --config <game.toml>\n", program);
    fmt::print(
        out, "       {} <PS1-EXE file> [--seeds <file>] [--out-dir <dir>] [--strict] [--inspect]\n",
        program);
    fmt::print(out,
               "Example: {} WMZT_517.62 --seeds seeds/functions.txt --out-dir generated --strict\n",
               program);
    fmt::print(out, "\n");
    fmt::print(out, "  --project-root <dir>  Resolve the BIOS profile (bios/SCPH1001.toml, or\n");
    fmt::print(out,
               "                        <framework>/bios/SCPH1001.toml one level down) against\n");
    fmt::print(out,
               "                        <dir> instead of the CWD. Required whenever the caller\n");
    fmt::print(out,
               "                        cannot choose its own CWD — e.g. compile_overlays.py,\n");
    fmt::print(out, "                        which runs us with cwd = dirname(game.toml).\n");
}

}  // namespace Zandrel
