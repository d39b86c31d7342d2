// Compile configuration: site tables from game.toml, the --ws-config merge, the clip-edge width
// rule, the segment check of configured sites, option-store sites and the report lines.
#include "analysis_test_support.h"
#include "compile_config.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using namespace Zandrel;
using analysis_test::Capture;
using analysis_test::TempDir;
using ZandrelV4::GameConfig;

// Base address of the test sites and load address of the test image. It lies in KSEG0, which the
// segment check relies on.
constexpr std::uint32_t L = 0x80010000;

// Follows one game configuration through both steps: sites_from_game_config turns its lists into
// address sets, then build_compile_config adds the switches that depend on the kind of compile.
TEST(CompileConfig, TablesBecomeSortedSetsAndSwitchesFollowTheCompileKind) {
    GameConfig c;
    // Unsorted and with a duplicate on purpose; the set holds L + 4 and L + 8 once each.
    c.cull_bias_sites = {L + 8, L + 4, L + 8};
    c.hot_funcs = {L + 0x20};
    // The list is filled while its switch, load_charge_batch, stays off, so it must not reach the
    // sites.
    c.load_charge_batch_funcs = {L + 0x40};
    c.vsync_query_func = L + 0x100;
    // Four distinct values, so that a swapped pair would show in the array that is checked for
    // order below.
    c.vsync_query_counter_addr = 1;
    c.vsync_query_gpustat_ptr_addr = 2;
    c.vsync_query_timer1_ptr_addr = 3;
    c.vsync_query_timer1_cache_addr = 4;
    c.cull_activation_guard_pixels = 12;

    ConfiguredSites sites = sites_from_game_config(c);
    EXPECT_EQ(sites.cull_bias_sites, (AddressSet{L + 4, L + 8}));
    EXPECT_TRUE(sites.load_charge_batch_funcs.empty());  // the switch is off

    CompileConfig home = build_compile_config(sites, false);
    EXPECT_TRUE(home.emit_comments);
    EXPECT_TRUE(home.elide_zero_writes);
    EXPECT_TRUE(home.split_mid_function_targets);
    EXPECT_FALSE(home.overlay_mode);
    EXPECT_EQ(home.cull_bias_sites, (AddressSet{L + 4, L + 8}));
    EXPECT_EQ(home.hot_funcs, (AddressSet{L + 0x20}));
    EXPECT_EQ(home.cull_guard_pixels, 12);
    ASSERT_EQ(home.vsync_query_funcs.size(), 1u);
    EXPECT_EQ(home.vsync_query_funcs.at(L + 0x100), (std::array<std::uint32_t, 4>{1, 2, 3, 4}));

    // The second argument selects an overlay compile, which turns off splitting at mid-function
    // targets.
    const CompileConfig overlay = build_compile_config(sites, true);
    EXPECT_FALSE(overlay.split_mid_function_targets);
    EXPECT_TRUE(overlay.overlay_mode);

    // Same list, now with the switch on. The sites must be derived again, because the earlier set
    // was built while it was off.
    c.load_charge_batch = true;
    EXPECT_EQ(build_compile_config(sites_from_game_config(c), false).load_charge_batch_funcs,
              (AddressSet{L + 0x40}));
}

// The configured width counts only if there are clip-edge sites and it is not 0. Otherwise the
// first screen width is used, and 320 if there is none. With sites, width 368 beats 256; without
// sites, the same input gives 256.
TEST(CompileConfig, ClipEdgeWidthRule) {
    struct Case {
        std::vector<std::uint32_t> clip_sites;
        std::uint32_t width;
        std::vector<std::uint32_t> screen_w;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {{L}, 0, {}, 320},          // no width, no screen widths
        {{L}, 0, {256, 257}, 256},  // first screen width
        {{L}, 368, {256}, 368},     // the configured width
        {{}, 368, {256}, 256},      // no clip-edge sites: the width is not taken
        {{}, 0, {}, 320},           // nothing at all keeps the default
    };
    for (const Case& k : cases) {
        GameConfig c;
        c.cull_clip_edge_x_load_sites = k.clip_sites;
        c.cull_clip_edge_width = k.width;
        c.cull_screen_w_imms = k.screen_w;
        EXPECT_EQ(build_compile_config(sites_from_game_config(c), false).cull_clip_edge_width,
                  k.expected)
            << k.width << " " << k.screen_w.size();
    }
}

// The merge does not treat all fields alike: bias sites are united, screen widths replaced, keep
// sites taken only if the own list is empty, and data shard functions ignored. The two inputs
// overlap in such a way that each rule leaves a different result.
TEST(CompileConfig, WsConfigMergeRules) {
    GameConfig own;
    own.cull_bias_sites = {L + 4};
    own.cull_screen_w_imms = {320};
    own.cull_keep = {{L + 0x10, 0x0085102A, 1}};
    own.bg2d_init_func = L + 0x200;
    own.data_shard_funcs = {L + 0x300};
    own.patches = {{"p1", L + 0x40, 1, 2, ""}};

    GameConfig ws;
    // L + 4 is in both files and must appear once after the merge.
    ws.cull_bias_sites = {L + 8, L + 4};
    ws.cull_screen_w_imms = {368, 369};
    ws.cull_screen_h_imms = {240};
    ws.cull_keep = {{L + 0x20, 0x0085102A, 0}};
    ws.cull_angle = {{L + 0x30, 0x24020100}};
    ws.cull_clip_edge_x_load_sites = {L + 0x50};
    ws.auto_backdrop = true;
    ws.backdrop_x_sites = {L + 0x60, L + 0x64};
    ws.data_shard_funcs = {L + 0x400};  // not merged
    ws.signed_x_bounds = {{L + 0x70, 0x3C020140}};
    ws.patches = {{"p1", L + 0x40, 1, 2, ""}, {"p2", L + 0x44, 3, 4, "n"}};

    ConfiguredSites sites = sites_from_game_config(own);
    Capture capture;
    // The merge changes sites in place and reports to the given stream; the count of 2 comes from
    // the two backdrop addresses.
    merge_ws_config(sites, ws, "ws/game.toml", capture.file());
    EXPECT_EQ(capture.text(),
              "ws-config:      ws/game.toml (backdrop_x sites=2, unsquash funcs=0)\n");

    const CompileConfig config = build_compile_config(sites, false);
    EXPECT_EQ(config.cull_bias_sites, (AddressSet{L + 4, L + 8}));
    // The own 320 is gone: the merged list replaces it and is not appended.
    EXPECT_EQ(config.screen_w_imms, (std::vector<std::uint32_t>{368, 369}));
    EXPECT_EQ(config.screen_h_imms, (std::vector<std::uint32_t>{240}));
    ASSERT_EQ(config.cull_keep_sites.size(), 1u);  // own list not empty: kept
    EXPECT_EQ(config.cull_keep_sites[0].address, L + 0x10);
    ASSERT_EQ(config.cull_angle_sites.size(), 1u);  // own list empty: taken
    // The merged file brings a clip-edge site but sets no width, so its first screen width, 368,
    // applies.
    EXPECT_EQ(config.cull_clip_edge_width, 368);    // the merged file's width rule
    EXPECT_TRUE(config.auto_backdrop_preload);
    EXPECT_EQ(config.data_shard_funcs, (AddressSet{L + 0x300}));
    EXPECT_EQ(config.bg2d_init_func, L + 0x200);  // the merged file's 0 does not replace it
    ASSERT_EQ(config.signed_x_bounds.size(), 1u);
    ASSERT_EQ(sites.patches.size(), 2u);  // the duplicate patch collapses
    EXPECT_EQ(sites.patches[1].id, "p2");

    // A conflicting patch ends the merge with the thrown message.
    GameConfig conflict;
    // Same id and address as the patch already merged, but the last value is 5 instead of 2, so it
    // cannot collapse as a duplicate.
    conflict.patches = {{"p1", L + 0x40, 1, 5, ""}};
    EXPECT_THROW(merge_ws_config(sites, conflict, "x.toml", capture.file()), std::runtime_error);
}

// Makes an image of zero bytes. The header's text size and the text itself must agree, as both
// describe the address range the image covers.
PS1Executable image_at(std::uint32_t load, std::uint32_t size) {
    PS1Executable exe;
    exe.header.load_address = load;
    exe.header.entry_pc = load;
    exe.header.text_size = size;
    exe.text.resize(size);
    return exe;
}

// A site is reported if it names a byte of the image through another segment. 0xA0010010 and
// 0x80010010 share the offset 0x10010, inside the image's 0x10000 to 0x10FFF, so it is listed with
// the KSEG0 form. 0xA0020000 falls outside that range and is passed over.
TEST(CompileConfig, SegmentCheckReportsSitesWrittenInAnotherSegment) {
    const PS1Executable exe = image_at(L, 0x1000);
    GameConfig c;
    c.cull_bias_sites = {0xA0010010, 0x00010020, L + 0x30,
                         0xA0020000};        // KSEG1, KUSEG, home, outside
    c.cull_bias_lower_sites = {0xA0010040};  // not checked
    c.sprite_tag_funcs = {0};                // 0 is never a site
    c.bg2d_init_func = 0xA0010050;
    c.draw_distance_clamps = {{0x00010060, 0, 2, 100}};
    ConfiguredSites sites = sites_from_game_config(c);
    // Set directly, because these sites come from the game options and not from the game
    // configuration.
    sites.option_store_sites = {0xA0010070};

    Capture err;
    EXPECT_FALSE(check_config_site_segments(sites, exe, err.file()));
    // Five lines: two bias sites and one each from the option store, the clamp and the init
    // function. Bias sites appear in address order, not in the order they were configured.
    EXPECT_EQ(err.text(),
              "ERROR: 5 config code site(s) name this image's bytes in another segment than its "
              "link segment "
              "0x80000000. Code identity is the full PC (docs/SEGMENT_AWARE_CODE.md §5.1), so "
              "write each in the "
              "link segment:\n"
              "  widescreen.cull.bias_sites: 0x00010020 -> 0x80010020\n"
              "  widescreen.cull.bias_sites: 0xA0010010 -> 0x80010010\n"
              "  persist_options.init_store_pc: 0xA0010070 -> 0x80010070\n"
              "  draw_distance.clamp.address: 0x00010060 -> 0x80010060\n"
              "  widescreen.bg2d.init_func: 0xA0010050 -> 0x80010050\n");

    // With each site already in the link segment, the check succeeds and prints nothing, not even
    // the heading.
    ConfiguredSites clean;
    clean.cull_range_sites = {L + 4};
    Capture quiet;
    EXPECT_TRUE(check_config_site_segments(clean, exe, quiet.file()));
    EXPECT_EQ(quiet.text(), "");
}

// The option file is found through the path of game.toml, beside which it lies; game.toml itself
// can be empty. Option b has no init_store_pc and so adds no site.
TEST(CompileConfig, OptionStoreSitesFromGameOptions) {
    TempDir dir;
    const auto config = dir.write("game.toml", "");
    dir.write(
        "game_options.toml",
        "[[option]]\nname = \"a\"\naddr = \"80100000\"\nsize = 1\ninit_store_pc = \"80010040\"\n"
        "[[option]]\nname = \"b\"\naddr = \"80100004\"\nsize = 2\n");
    ConfiguredSites sites;
    Capture err;
    add_option_store_sites(sites, config, err.file());
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(sites.option_store_sites, (AddressSet{0x80010040}));

    // Broken syntax must not stop the compile: the file is skipped with a message and the sites
    // stay as they were.
    dir.write("game_options.toml", "[[option]\nbroken");
    ConfiguredSites broken;
    add_option_store_sites(broken, config, err.file());
    // Searching backwards from position 0 tests for a prefix. The rest of the line is the parser's
    // own wording and is left open.
    EXPECT_EQ(err.text().rfind("  game_options.toml ignored: ", 0), 0u) << err.text();
    EXPECT_TRUE(broken.option_store_sites.empty());
}

// A default configuration prints nothing; each feature adds its line only when it is on.
TEST(CompileConfig, ReportLines) {
    CompileConfig config;
    Capture none;
    print_compile_config_report(config, none.file());
    EXPECT_EQ(none.text(), "");

    // One of the three addresses is enough to turn the 2D-background line on; the two that are not
    // set print as zero.
    config.bg2d_startx_site = L + 8;
    config.auto_screen_x_cull = true;
    config.persist_init_store_sites = {L, L + 4};
    config.auto_backdrop_preload = true;
    // A fresh capture, since text() returns all that was written to its stream so far.
    Capture all;
    print_compile_config_report(config, all.file());
    EXPECT_EQ(all.text(),
              "  ws_bg2d 2D-background widen = ON (count=0x00000000 startcol=0x00000000 "
              "startx=0x80010008)\n"
              "  ws_auto_screen_x_cull = ON (render-funnel FOV widening)\n"
              "  persist_options = 2 init-store hook(s)\n"
              "  ws_auto_backdrop_preload = ON (far-backdrop column preload)\n");
}

}  // namespace
