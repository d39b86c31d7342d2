// The driver's configured site tables: collected from game.toml and game_options.toml, merged from
// a --ws-config file, checked against the image's link segment, and turned into the configured part
// of the code generator's configuration.
#include "compile_config.h"

#include "game_options.h"
#include "recompiler_patches.h"

#include <exception>

#include <fmt/format.h>

namespace Zandrel {

namespace {

// An empty list gives an empty set, which is how an unused key reaches the later steps.
AddressSet to_set(const std::vector<std::uint32_t>& list) {
    return AddressSet(list.begin(), list.end());
}

// Only adds: a later configuration can extend a set through this but cannot take an address out of
// it.
void add_all(AddressSet& into, const std::vector<std::uint32_t>& list) {
    into.insert(list.begin(), list.end());
}

// The clip-edge width a configuration asks for when it lists clip-edge sites: its own width, else
// its first screen-width immediate, else the native 320.
std::uint32_t clip_edge_width_of(const ZandrelV4::GameConfig& config) {
    // Zero means that no width was given. Width 0 with immediates 384 and 320 gives 384, and width
    // 0 without immediates gives 320. Callers must first see that clip-edge sites are listed,
    // because the fallback yields a width even for a configuration that has none.
    if (config.cull_clip_edge_width != 0) return config.cull_clip_edge_width;
    if (!config.cull_screen_w_imms.empty()) return config.cull_screen_w_imms.front();
    return 320;
}

// The [widescreen.cull] site sets in the order both the merge and the segment check walk them.
struct CullSetKey {
    // The TOML key as the segment check prints it, so it should match what the user has to edit.
    const char* key;
    // The set to fill, as a pointer to member, so one table serves any ConfiguredSites object.
    AddressSet ConfiguredSites::*sites;
    // The parsed list that feeds the set. The same member is read from the game's configuration
    // and from the --ws-config one.
    std::vector<std::uint32_t> ZandrelV4::GameConfig::*config;
};

// A row here is enough for a set to be collected, merged and, except for the lower bias,
// segment-checked. build_compile_config copies the sets by name, so a new set also needs a line
// there.
constexpr CullSetKey kCullSets[] = {
    {"widescreen.cull.bias_sites", &ConfiguredSites::cull_bias_sites,
     &ZandrelV4::GameConfig::cull_bias_sites},
    {"widescreen.cull.bias_lower_sites", &ConfiguredSites::cull_bias_lower_sites,
     &ZandrelV4::GameConfig::cull_bias_lower_sites},
    {"widescreen.cull.range_sites", &ConfiguredSites::cull_range_sites,
     &ZandrelV4::GameConfig::cull_range_sites},
    {"widescreen.cull.a1_sites", &ConfiguredSites::cull_a1_sites,
     &ZandrelV4::GameConfig::cull_a1_sites},
    {"widescreen.cull.screen_x_sites", &ConfiguredSites::cull_screen_x_sites,
     &ZandrelV4::GameConfig::cull_screen_x_sites},
    {"widescreen.cull.slti_sites", &ConfiguredSites::cull_slti_sites,
     &ZandrelV4::GameConfig::cull_slti_sites},
    {"widescreen.cull.slti_lower_sites", &ConfiguredSites::cull_slti_lower_sites,
     &ZandrelV4::GameConfig::cull_slti_lower_sites},
    {"widescreen.cull.bltz_sites", &ConfiguredSites::cull_bltz_sites,
     &ZandrelV4::GameConfig::cull_bltz_sites},
    {"widescreen.cull.negsub_sites", &ConfiguredSites::cull_negsub_sites,
     &ZandrelV4::GameConfig::cull_negsub_sites},
    {"widescreen.cull.vxrange_sites", &ConfiguredSites::cull_vxrange_sites,
     &ZandrelV4::GameConfig::cull_vxrange_sites},
    {"widescreen.cull.depth_sites", &ConfiguredSites::cull_depth_sites,
     &ZandrelV4::GameConfig::cull_depth_sites},
    {"widescreen.cull.plane_nx_sites", &ConfiguredSites::cull_plane_nx_sites,
     &ZandrelV4::GameConfig::cull_plane_nx_sites},
    {"widescreen.cull.xclip_load_sites", &ConfiguredSites::cull_xclip_load_sites,
     &ZandrelV4::GameConfig::cull_xclip_load_sites},
    {"widescreen.cull.nclip_keep_sites", &ConfiguredSites::cull_nclip_keep_sites,
     &ZandrelV4::GameConfig::cull_nclip_keep_sites},
    {"widescreen.cull.nclip_exact_sites", &ConfiguredSites::cull_nclip_exact_sites,
     &ZandrelV4::GameConfig::cull_nclip_exact_sites},
    {"widescreen.cull.branch_keep_sites", &ConfiguredSites::cull_branch_keep_sites,
     &ZandrelV4::GameConfig::cull_branch_keep_sites},
    {"widescreen.cull.bgez_sites", &ConfiguredSites::cull_bgez_sites,
     &ZandrelV4::GameConfig::cull_bgez_sites},
    {"widescreen.cull.clip_edge_x_load_sites", &ConfiguredSites::cull_clip_edge_x_load_sites,
     &ZandrelV4::GameConfig::cull_clip_edge_x_load_sites},
};

}  // namespace

// Takes the game's values as the starting point. merge_ws_config tests some of these fields for
// being empty or zero, so it has to run on the result of this function and not before it.
ConfiguredSites sites_from_game_config(const ZandrelV4::GameConfig& config) {
    ConfiguredSites sites;
    sites.signed_x_bounds = config.signed_x_bounds;
    sites.sprite_tag_funcs = to_set(config.sprite_tag_funcs);
    sites.data_shard_funcs = to_set(config.data_shard_funcs);
    sites.mod_function_entry_funcs = to_set(config.mod_function_entry_funcs);
    sites.hot_funcs = to_set(config.hot_funcs);
    // With batching switched off the list is dropped here, so the later steps need no separate
    // flag: they find no functions.
    if (config.load_charge_batch)
        sites.load_charge_batch_funcs = to_set(config.load_charge_batch_funcs);
    sites.vsync_query_func = config.vsync_query_func;
    // These are filled by position, so the order of the four addresses must follow the type's own
    // order.
    sites.vsync_query_addrs = {config.vsync_query_counter_addr, config.vsync_query_gpustat_ptr_addr,
                               config.vsync_query_timer1_ptr_addr,
                               config.vsync_query_timer1_cache_addr};
    sites.event_horizon_sites = config.event_horizon_sites;
    sites.event_horizon_extra_sites = config.event_horizon_extra_sites;

    // Both sides are pointers to members, so each row copies its list into the set of the same
    // purpose.
    for (const CullSetKey& set : kCullSets) sites.*set.sites = to_set(config.*set.config);
    // The width is chosen only if there are sites to use it. merge_ws_config takes a width from
    // the other file only while this field is 0, so setting it without need would block that.
    if (!config.cull_clip_edge_x_load_sites.empty())
        sites.clip_edge_width = clip_edge_width_of(config);
    // The guard is signed from here on, in this structure and in the generator's configuration.
    sites.activation_guard_pixels = static_cast<std::int32_t>(config.cull_activation_guard_pixels);
    sites.screen_w_imms = config.cull_screen_w_imms;
    sites.screen_h_imms = config.cull_screen_h_imms;
    sites.auto_screen_x = config.auto_screen_x;
    sites.auto_backdrop = config.auto_backdrop;
    sites.cull_keep = config.cull_keep;
    sites.cull_masked_reject = config.cull_masked_reject;
    sites.cull_angle = config.cull_angle;
    sites.aspect_cone = config.aspect_cone;
    sites.draw_distance_clamps = config.draw_distance_clamps;

    sites.backdrop_x_sites = to_set(config.backdrop_x_sites);
    sites.backdrop_unsquash_funcs = to_set(config.backdrop_unsquash_funcs);
    // The 2D-background entries are single addresses instead of sets, and 0 marks one that is not
    // configured.
    sites.bg2d_count_site = config.bg2d_count_site;
    sites.bg2d_startcol_site = config.bg2d_startcol_site;
    sites.bg2d_startx_site = config.bg2d_startx_site;
    sites.bg2d_stream_left_site = config.bg2d_stream_left_site;
    sites.bg2d_stream_right_site = config.bg2d_stream_right_site;
    sites.bg2d_bufbase_site = config.bg2d_bufbase_site;
    sites.bg2d_cap_site = config.bg2d_cap_site;
    sites.bg2d_init_func = config.bg2d_init_func;
    // Patches are carried along here so that merge_ws_config can combine them with those of the
    // second file.
    sites.patches = config.patches;
    return sites;
}

void add_option_store_sites(ConfiguredSites& sites, const std::filesystem::path& config_path,
                            std::FILE* err) {
    // The options file is optional to a run: an exception becomes one line on err and the sites
    // collected so far stay. The file is loaded completely before the loop starts, so a failed
    // load adds no sites.
    try {
        // A bare game.toml has an empty parent path. Making it absolute first gives the real
        // folder, and the options file is looked for beside the configuration, not in some other
        // directory.
        const auto folder = std::filesystem::absolute(config_path).parent_path();
        // An option whose init_store_pc is 0 names no store instruction and adds nothing.
        for (const ZandrelV4::GameOption& option :
             ZandrelV4::load_game_options(folder / "game_options.toml"))
            if (option.init_store_pc != 0) sites.option_store_sites.insert(option.init_store_pc);
    } catch (const std::exception& e) {
        fmt::print(err, "  game_options.toml ignored: {}\n", e.what());
    }
}

// Each group of fields has its own rule for a conflict: address sets are united, some tables keep
// the game's entries, and the guard and screen sizes are replaced. A new field needs a deliberate
// choice among these.
void merge_ws_config(ConfiguredSites& sites, const ZandrelV4::GameConfig& ws,
                     const std::filesystem::path& ws_path, std::FILE* out) {
    add_all(sites.sprite_tag_funcs, ws.sprite_tag_funcs);
    add_all(sites.mod_function_entry_funcs, ws.mod_function_entry_funcs);
    // The result is a union, so sites of the game stay active whatever the second file lists.
    for (const CullSetKey& set : kCullSets) add_all(sites.*set.sites, ws.*set.config);
    add_all(sites.backdrop_x_sites, ws.backdrop_x_sites);
    add_all(sites.backdrop_unsquash_funcs, ws.backdrop_unsquash_funcs);

    // The game's width wins. If the game lists no clip-edge sites and its width is still 0, a
    // second file with such sites, no width and a first screen width of 426 sets 426.
    if (!ws.cull_clip_edge_x_load_sites.empty() && sites.clip_edge_width == 0)
        sites.clip_edge_width = clip_edge_width_of(ws);

    // These four tables are taken whole or not at all. One entry in the game's table keeps out the
    // complete table of the second file, so the two are never mixed.
    if (sites.cull_keep.empty()) sites.cull_keep = ws.cull_keep;
    if (sites.cull_masked_reject.empty()) sites.cull_masked_reject = ws.cull_masked_reject;
    if (sites.cull_angle.empty()) sites.cull_angle = ws.cull_angle;
    if (sites.aspect_cone.empty()) sites.aspect_cone = ws.aspect_cone;

    // These three are replaced without a test, so the second file's values count even where they
    // are zero or empty.
    sites.activation_guard_pixels = static_cast<std::int32_t>(ws.cull_activation_guard_pixels);
    sites.screen_w_imms = ws.cull_screen_w_imms;
    sites.screen_h_imms = ws.cull_screen_h_imms;
    // Either file can turn the automatic modes on, and neither can turn off what the other asked
    // for.
    sites.auto_screen_x = sites.auto_screen_x || ws.auto_screen_x;
    sites.auto_backdrop = sites.auto_backdrop || ws.auto_backdrop;

    merge_recompiler_patches(sites.patches, ws.patches);
    // The bounds are appended after the game's own, which keeps the game's entries first and does
    // not look for repeats.
    sites.signed_x_bounds.insert(sites.signed_x_bounds.end(), ws.signed_x_bounds.begin(),
                                 ws.signed_x_bounds.end());
    // Zero leaves the game's function in place. The other bg2d addresses are not merged and keep
    // the values from the game's configuration.
    if (ws.bg2d_init_func != 0) sites.bg2d_init_func = ws.bg2d_init_func;

    // The counts are taken after the merge, so they include the sites that came from the game's
    // own configuration.
    fmt::print(out, "ws-config:      {} (backdrop_x sites={}, unsquash funcs={})\n",
               ws_path.string(), sites.backdrop_x_sites.size(),
               sites.backdrop_unsquash_funcs.size());
}

// Looks for addresses that mean bytes of this image but are written in another segment. On MIPS
// the top three bits choose the segment, so one physical byte has several addresses, while the
// generator matches sites by the full address.
std::vector<MisplacedSite> find_misplaced_config_sites(const ConfiguredSites& sites,
                                                       const PS1Executable& exe) {
    const std::uint32_t load = exe.header.load_address;
    const std::uint32_t size = exe.header.text_size;
    std::vector<MisplacedSite> found;
    const auto check_config_site = [&](const char* key, std::uint32_t address) {
        // The segment bits are masked off, and the unsigned subtraction lets one comparison cover
        // both ends. With a load address of 0x80010000, the address 0x00010004 gives offset 4, and
        // 0x8000FFFC wraps to 0xFFFFFFFC, which is outside.
        const bool in_image = (address & 0x1FFFFFFF) - (load & 0x1FFFFFFF) < size;
        // The XOR exceeds 0x1FFFFFFF exactly when one of the top three bits differs. Against
        // 0x80010000, the address 0x00010004 gives 0x80000004 and is reported, while 0x80010004
        // gives 4 and is not.
        const bool other_segment = (address ^ load) > 0x1FFFFFFF;
        // Zero stands for an unset site and is skipped. An address outside the image is skipped
        // too, since it may belong to other code.
        if (address != 0 && in_image && other_segment) found.push_back({key, address});
    };
    // The parameter is generic, so anything that iterates over addresses can be checked with one
    // key for all its entries.
    const auto check_config_site_set = [&](const char* key, const auto& addresses) {
        for (const std::uint32_t address : addresses) check_config_site(key, address);
    };

    check_config_site_set("widescreen.sprite_tag_funcs", sites.sprite_tag_funcs);
    check_config_site_set("data_shards.funcs", sites.data_shard_funcs);
    check_config_site_set("recompiler.mod_function_entry_funcs", sites.mod_function_entry_funcs);
    check_config_site_set("recompiler.hot_funcs", sites.hot_funcs);
    check_config_site_set("recompiler.load_charge_batch_funcs", sites.load_charge_batch_funcs);
    check_config_site("load_accel.vsync_query.func", sites.vsync_query_func);
    check_config_site_set("load_accel.vsync_query.event_horizon_sites", sites.event_horizon_sites);
    check_config_site_set("load_accel.vsync_query.event_horizon_extra_sites",
                          sites.event_horizon_extra_sites);
    // The exception is found by the field the row fills, so reordering the table or renaming a key
    // does not disturb it.
    for (const CullSetKey& set : kCullSets)
        if (set.sites !=
            &ConfiguredSites::cull_bias_lower_sites)  // lower-bias sites are not checked
            check_config_site_set(set.key, sites.*set.sites);
    check_config_site_set("widescreen.backdrop.x_sites", sites.backdrop_x_sites);
    check_config_site_set("widescreen.backdrop.unsquash_funcs", sites.backdrop_unsquash_funcs);
    check_config_site_set("persist_options.init_store_pc", sites.option_store_sites);
    // A clamp is a record, so its address is taken out and checked singly. All clamps share one
    // key in the report.
    for (const auto& clamp : sites.draw_distance_clamps)
        check_config_site("draw_distance.clamp.address", clamp.address);
    // Unset addresses can be passed without a test here, because check_config_site drops zero.
    check_config_site("widescreen.bg2d.count_site", sites.bg2d_count_site);
    check_config_site("widescreen.bg2d.startcol_site", sites.bg2d_startcol_site);
    check_config_site("widescreen.bg2d.startx_site", sites.bg2d_startx_site);
    check_config_site("widescreen.bg2d.stream_left_site", sites.bg2d_stream_left_site);
    check_config_site("widescreen.bg2d.stream_right_site", sites.bg2d_stream_right_site);
    check_config_site("widescreen.bg2d.bufbase_site", sites.bg2d_bufbase_site);
    check_config_site("widescreen.bg2d.cap_site", sites.bg2d_cap_site);
    check_config_site("widescreen.bg2d.init_func", sites.bg2d_init_func);
    return found;
}

// Prints all misplaced sites in one go, so a configuration can be corrected in a single pass. It
// only reports and returns false; stopping the run is left to the caller.
bool check_config_site_segments(const ConfiguredSites& sites, const PS1Executable& exe,
                                std::FILE* err) {
    const std::vector<MisplacedSite> misplaced = find_misplaced_config_sites(sites, exe);
    if (misplaced.empty()) return true;
    // The top three bits of the load address are the segment that the sites have to use.
    const std::uint32_t link_segment = exe.header.load_address & 0xE0000000;
    fmt::print(err,
               "ERROR: {} config code site(s) name this image's bytes in another segment than its "
               "link segment "
               "0x{:08X}. Code identity is the full PC (docs/SEGMENT_AWARE_CODE.md §5.1), so write "
               "each in the "
               "link segment:\n",
               misplaced.size(), link_segment);
    // The suggested address keeps the low 29 bits and takes the image's segment: 0x00010004 in an
    // image loaded at 0x80010000 is shown as 0x80010004.
    for (const MisplacedSite& site : misplaced)
        fmt::print(err, "  {}: 0x{:08X} -> 0x{:08X}\n", site.key, site.address,
                   link_segment | (site.address & 0x1FFFFFFF));
    return false;
}

// Copies the sites into a new configuration, so it must come after the options and the second file
// have been added: later changes to sites do not reach the result. The patches and the
// event-horizon lists stay in sites.
CompileConfig build_compile_config(const ConfiguredSites& sites, bool overlay) {
    CompileConfig config;
    config.emit_comments = true;
    config.elide_zero_writes = true;
    // An overlay build flips three settings together: overlay mode goes on, while splitting at
    // targets inside functions and opening a deferral at dispatch go off.
    config.split_mid_function_targets = !overlay;
    config.overlay_mode = overlay;
    config.dispatch_opens_deferral = !overlay;

    config.signed_x_bounds = sites.signed_x_bounds;
    config.sprite_tag_funcs = sites.sprite_tag_funcs;
    config.data_shard_funcs = sites.data_shard_funcs;
    config.mod_function_entry_funcs = sites.mod_function_entry_funcs;
    config.hot_funcs = sites.hot_funcs;
    config.load_charge_batch_funcs = sites.load_charge_batch_funcs;
    // The entry is made only for a configured function, since an unconditional one would register
    // address 0. The four addresses have no use without the function and are dropped with it.
    if (sites.vsync_query_func != 0)
        config.vsync_query_funcs.emplace(sites.vsync_query_func, sites.vsync_query_addrs);
    config.bg2d_init_func = sites.bg2d_init_func;
    config.backdrop_unsquash_funcs = sites.backdrop_unsquash_funcs;
    config.cull_bias_sites = sites.cull_bias_sites;
    config.cull_bias_lower_sites = sites.cull_bias_lower_sites;
    config.cull_range_sites = sites.cull_range_sites;
    config.cull_a1_sites = sites.cull_a1_sites;
    config.cull_screen_x_sites = sites.cull_screen_x_sites;
    config.cull_guard_pixels = sites.activation_guard_pixels;
    config.cull_slti_sites = sites.cull_slti_sites;
    config.cull_slti_lower_sites = sites.cull_slti_lower_sites;
    config.cull_bltz_sites = sites.cull_bltz_sites;
    config.cull_bgez_sites = sites.cull_bgez_sites;
    config.cull_clip_edge_x_load_sites = sites.cull_clip_edge_x_load_sites;
    // The width is normally settled by now if clip-edge sites are listed. Otherwise the first
    // screen width left after the merge is used, and without one the configuration keeps its own
    // default.
    if (sites.clip_edge_width != 0)
        config.cull_clip_edge_width = sites.clip_edge_width;
    else if (!sites.screen_w_imms.empty())
        config.cull_clip_edge_width = sites.screen_w_imms.front();
    config.cull_negsub_sites = sites.cull_negsub_sites;
    config.cull_vxrange_sites = sites.cull_vxrange_sites;
    config.cull_depth_sites = sites.cull_depth_sites;
    config.cull_plane_nx_sites = sites.cull_plane_nx_sites;
    config.cull_xclip_load_sites = sites.cull_xclip_load_sites;
    config.cull_nclip_keep_sites = sites.cull_nclip_keep_sites;
    config.cull_nclip_exact_sites = sites.cull_nclip_exact_sites;
    config.cull_branch_keep_sites = sites.cull_branch_keep_sites;
    // From here several names differ between the two structures, such as cull_keep and
    // cull_keep_sites, so a search for one name does not find both ends of a value.
    config.cull_keep_sites = sites.cull_keep;
    config.cull_masked_reject_sites = sites.cull_masked_reject;
    config.cull_angle_sites = sites.cull_angle;
    config.draw_distance_clamps = sites.draw_distance_clamps;
    config.aspect_cone = sites.aspect_cone;
    config.screen_w_imms = sites.screen_w_imms;
    config.screen_h_imms = sites.screen_h_imms;
    config.auto_screen_x_cull = sites.auto_screen_x;
    config.auto_backdrop_preload = sites.auto_backdrop;
    config.backdrop_x_sites = sites.backdrop_x_sites;
    config.bg2d_count_site = sites.bg2d_count_site;
    config.bg2d_startcol_site = sites.bg2d_startcol_site;
    config.bg2d_startx_site = sites.bg2d_startx_site;
    config.bg2d_stream_left_site = sites.bg2d_stream_left_site;
    config.bg2d_stream_right_site = sites.bg2d_stream_right_site;
    config.bg2d_bufbase_site = sites.bg2d_bufbase_site;
    config.bg2d_cap_site = sites.bg2d_cap_site;
    // These come from game_options.toml through add_option_store_sites, not from the game's
    // configuration, and the set is empty if that file was ignored.
    config.persist_init_store_sites = sites.option_store_sites;
    return config;
}

// Reports what the generator will really use, after merging and defaults. A feature that is off
// prints nothing, so a run without these features leaves no lines here.
void print_compile_config_report(const CompileConfig& config, std::FILE* out) {
    // One of these three addresses is enough for the line, which then shows an unset one as
    // 0x00000000. The stream, buffer-base and cap sites do not trigger it.
    if (config.bg2d_count_site != 0 || config.bg2d_startcol_site != 0 ||
        config.bg2d_startx_site != 0)
        fmt::print(out,
                   "  ws_bg2d 2D-background widen = ON (count=0x{:08X} startcol=0x{:08X} "
                   "startx=0x{:08X})\n",
                   config.bg2d_count_site, config.bg2d_startcol_site, config.bg2d_startx_site);
    if (config.auto_screen_x_cull)
        fmt::print(out, "  ws_auto_screen_x_cull = ON (render-funnel FOV widening)\n");
    // The number counts store addresses, not options, because an option without a store address
    // never entered the set.
    if (!config.persist_init_store_sites.empty())
        fmt::print(out, "  persist_options = {} init-store hook(s)\n",
                   config.persist_init_store_sites.size());
    if (config.auto_backdrop_preload)
        fmt::print(out, "  ws_auto_backdrop_preload = ON (far-backdrop column preload)\n");
}

}  // namespace Zandrel
