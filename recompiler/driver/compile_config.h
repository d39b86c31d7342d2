// Compile configuration of the game recompiler: the configured site tables the driver collects from
// game.toml (and merges from a second file given with --ws-config), the check that no configured
// code site names the image through another address segment, and the record the code generator
// is configured from, with its report lines.
#pragma once

#include "codegen_config.h"
#include "game_config.h"
#include "ps1_exe.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Zandrel {

using AddressSet = std::set<std::uint32_t>;

// The driver's site tables, keyed as game.toml names them. Empty in the direct form except what
// --ws-config merges in.
struct ConfiguredSites {
    std::vector<ZandrelV4::WidescreenSignedBoundSite> signed_x_bounds;
    AddressSet sprite_tag_funcs;
    AddressSet data_shard_funcs;
    AddressSet mod_function_entry_funcs;
    AddressSet hot_funcs;
    AddressSet load_charge_batch_funcs;  // only when the load_charge_batch switch is on
    std::uint32_t vsync_query_func = 0;
    std::array<std::uint32_t, 4>
        vsync_query_addrs{};  // counter, gpustat ptr, timer1 ptr, timer1 cache
    std::vector<std::uint32_t> event_horizon_sites;
    std::vector<std::uint32_t> event_horizon_extra_sites;

    AddressSet cull_bias_sites;
    AddressSet cull_bias_lower_sites;
    AddressSet cull_range_sites;
    AddressSet cull_a1_sites;
    AddressSet cull_screen_x_sites;
    AddressSet cull_slti_sites;
    AddressSet cull_slti_lower_sites;
    AddressSet cull_bltz_sites;
    AddressSet cull_negsub_sites;
    AddressSet cull_vxrange_sites;
    AddressSet cull_depth_sites;
    AddressSet cull_plane_nx_sites;
    AddressSet cull_xclip_load_sites;
    AddressSet cull_nclip_keep_sites;
    AddressSet cull_nclip_exact_sites;
    AddressSet cull_branch_keep_sites;
    AddressSet cull_bgez_sites;
    AddressSet cull_clip_edge_x_load_sites;
    std::uint32_t clip_edge_width = 0;  // the driver's w: 0 until clip-edge sites fix it
    std::int32_t activation_guard_pixels = 0;
    std::vector<std::uint32_t> screen_w_imms{320, 321};
    std::vector<std::uint32_t> screen_h_imms{224, 241};
    bool auto_screen_x = false;
    bool auto_backdrop = false;
    std::vector<ZandrelV4::WidescreenCullKeepSite> cull_keep;
    std::vector<ZandrelV4::WidescreenMaskedRejectSite> cull_masked_reject;
    std::vector<ZandrelV4::WidescreenAngleSite> cull_angle;
    ZandrelV4::WidescreenAspectConeConfig aspect_cone;
    std::vector<ZandrelV4::DrawDistanceClampSite> draw_distance_clamps;

    AddressSet backdrop_x_sites;
    AddressSet backdrop_unsquash_funcs;
    std::uint32_t bg2d_count_site = 0;
    std::uint32_t bg2d_startcol_site = 0;
    std::uint32_t bg2d_startx_site = 0;
    std::uint32_t bg2d_stream_left_site = 0;
    std::uint32_t bg2d_stream_right_site = 0;
    std::uint32_t bg2d_bufbase_site = 0;
    std::uint32_t bg2d_cap_site = 0;
    std::uint32_t bg2d_init_func = 0;

    AddressSet option_store_sites;  // non-zero init_store_pc of game_options.toml
    std::vector<ZandrelV4::RecompilerPatch> patches;
};

// The configuration form's tables from a loaded game.toml (option stores are added separately).
ConfiguredSites sites_from_game_config(const ZandrelV4::GameConfig& config);

// Adds the non-zero init_store_pc of every option in game_options.toml beside the configuration;
// a file that cannot be read prints "  game_options.toml ignored: ..." to err and adds nothing.
void add_option_store_sites(ConfiguredSites& sites, const std::filesystem::path& config_path,
                            std::FILE* err = stderr);

// Merges the site lists of a second game.toml (--ws-config) and prints its report line to out.
// Throws on conflicting recompiler patches.
void merge_ws_config(ConfiguredSites& sites, const ZandrelV4::GameConfig& ws,
                     const std::filesystem::path& ws_path, std::FILE* out = stdout);

struct MisplacedSite {
    std::string key;
    std::uint32_t address = 0;
};

// Configured sites that lie in the image but are written in another segment than its link segment,
// in the order the keys are checked.
std::vector<MisplacedSite> find_misplaced_config_sites(const ConfiguredSites& sites,
                                                       const PS1Executable& exe);

// Prints the segment-check error block to err; false when any site was misplaced.
bool check_config_site_segments(const ConfiguredSites& sites, const PS1Executable& exe,
                                std::FILE* err = stderr);

// The code generator's configuration, as the driver builds it.
using CompileConfig = CodeGenConfig;

CompileConfig build_compile_config(const ConfiguredSites& sites, bool overlay);

// The report lines printed after the record is built.
void print_compile_config_report(const CompileConfig& config, std::FILE* out = stdout);

}  // namespace Zandrel
