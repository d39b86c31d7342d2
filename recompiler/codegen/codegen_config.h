// Configuration of one compile of the code generator: output switches, the statement indent and
// the address-keyed site tables (function entries and instruction addresses in the image's link
// segment) at which the generator inserts hooks or rewrites instructions.
#pragma once

#include "widescreen_sites.h"

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Zandrel {

using CodeGenSiteSet = std::set<std::uint32_t>;

// A plain value record; copies are deep. Field order follows the generator's documentation.
struct CodeGenConfig {
    bool emit_comments = true;
    bool elide_zero_writes = true;
    bool split_mid_function_targets = true;
    bool overlay_mode = false;
    // The cycle model's emitted form: false (the default, what the program ships) times runs of
    // plain instructions at once where that gives the same guest time and load-delay state; true
    // writes one I-cache fetch test and one psx_cyc_step per instruction everywhere. The
    // environment variable PSX_CODEGEN_CYCLE_FORM=exact selects the exact form too.
    bool exact_cycle_form = false;
    // Whether the game dispatch file opens the charge deferral around every entry it runs: then
    // a generated function leaves it to its caller instead of opening and closing it itself,
    // so a chained call costs no deferral count. Calls from generated code nest inside an entry
    // the dispatch file ran; code entered any other way runs with deferral off, timed exactly.
    bool dispatch_opens_deferral = false;
    std::vector<ZandrelV4::WidescreenSignedBoundSite> signed_x_bounds;
    std::string indent = "    ";
    CodeGenSiteSet sprite_tag_funcs;
    CodeGenSiteSet data_shard_funcs;
    CodeGenSiteSet mod_function_entry_funcs;
    CodeGenSiteSet hot_funcs;
    CodeGenSiteSet load_charge_batch_funcs;
    // entry -> counter, GPUSTAT pointer, timer-1 pointer, timer-1 cache addresses
    std::map<std::uint32_t, std::array<std::uint32_t, 4>> vsync_query_funcs;
    std::uint32_t bg2d_init_func = 0;
    CodeGenSiteSet backdrop_unsquash_funcs;
    CodeGenSiteSet cull_bias_sites;
    CodeGenSiteSet cull_bias_lower_sites;
    CodeGenSiteSet cull_range_sites;
    CodeGenSiteSet cull_a1_sites;
    CodeGenSiteSet cull_screen_x_sites;
    std::int32_t cull_guard_pixels = 0;
    CodeGenSiteSet cull_slti_sites;
    CodeGenSiteSet cull_slti_lower_sites;
    CodeGenSiteSet cull_bltz_sites;
    CodeGenSiteSet cull_bgez_sites;
    CodeGenSiteSet cull_clip_edge_x_load_sites;
    std::uint32_t cull_clip_edge_width = 320;
    CodeGenSiteSet cull_negsub_sites;
    CodeGenSiteSet cull_vxrange_sites;
    CodeGenSiteSet cull_depth_sites;
    CodeGenSiteSet cull_plane_nx_sites;
    CodeGenSiteSet cull_xclip_load_sites;
    CodeGenSiteSet cull_nclip_keep_sites;
    CodeGenSiteSet cull_nclip_exact_sites;
    CodeGenSiteSet cull_branch_keep_sites;
    std::vector<ZandrelV4::WidescreenCullKeepSite> cull_keep_sites;
    std::vector<ZandrelV4::WidescreenMaskedRejectSite> cull_masked_reject_sites;
    std::vector<ZandrelV4::WidescreenAngleSite> cull_angle_sites;
    std::vector<ZandrelV4::DrawDistanceClampSite> draw_distance_clamps;
    ZandrelV4::WidescreenAspectConeConfig aspect_cone{};
    std::vector<std::uint32_t> screen_w_imms{320, 321};
    std::vector<std::uint32_t> screen_h_imms{224, 241};
    bool auto_screen_x_cull = false;
    bool auto_backdrop_preload = false;
    CodeGenSiteSet backdrop_x_sites;
    std::uint32_t bg2d_count_site = 0;
    std::uint32_t bg2d_startcol_site = 0;
    std::uint32_t bg2d_startx_site = 0;
    std::uint32_t bg2d_stream_left_site = 0;
    std::uint32_t bg2d_stream_right_site = 0;
    std::uint32_t bg2d_bufbase_site = 0;
    std::uint32_t bg2d_cap_site = 0;
    CodeGenSiteSet persist_init_store_sites;
};

}  // namespace Zandrel
