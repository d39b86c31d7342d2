// The [widescreen] table of game.toml with its signed_x_bound, bg2d, backdrop and dome parts,
// the [widescreen.cull] table and its aspect cone, read through load_game_config: defaults,
// every key read into GameConfig, accepted boundary values, and the exact refusal texts.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "game_config.h"
#include "site_table_fixture.h"

namespace {

using site_table_test::GameTomlFixture;
using ZandrelV4::GameConfig;

using WidescreenConfigTest = GameTomlFixture;

// MIPS words used below.
constexpr uint32_t k_lui_at_0 = 0x3C010000;         // lui $at, 0
// ADDIU sign-extends its immediate, so 0xFF60 stands for 0xFF60 - 0x10000 = -160.
constexpr uint32_t k_addiu_t0_m160 = 0x2408FF60;    // addiu $t0, $zero, -160
// ORI zero-extends, so 0x00A0 is plain 160. Together with the word above, this gives the
// signed_x_bound test both a negative and a positive edge.
constexpr uint32_t k_ori_t1_160 = 0x340900A0;       // ori $t1, $zero, 160
// The rs field holds register 2 and rt holds register 0. This is the "BNE reg,zero" shape that
// masked_reject demands.
constexpr uint32_t k_bne_v0_zero = 0x14400004;      // bne $v0, $zero, +4
// The immediate 0x40 is 64 decimal. ReadsAspectCone expects that number as the threshold when a
// site gives none of its own.
constexpr uint32_t k_slti_t0_a0_64 = 0x28880040;    // slti $t0, $a0, 0x40
// Differs from the signed form in the opcode alone. The keep table accepts it, while an
// aspect-cone site with the same word is refused.
constexpr uint32_t k_sltiu_t0_a0_64 = 0x2C880040;   // sltiu $t0, $a0, 0x40
constexpr uint32_t k_slt_v0_a1_a2 = 0x00A6102A;     // slt $v0, $a1, $a2
constexpr uint32_t k_sltu_v0_a1_a2 = 0x00A6102B;    // sltu $v0, $a1, $a2
// Same registers and function code as k_slt_v0_a1_a2, with bit 6 set in the shift field. The keep
// table loads this word, but the aspect-cone sites refuse it even when a threshold is given.
constexpr uint32_t k_slt_shift_field = 0x00A6106A;  // slt with shamt 1
constexpr uint32_t k_addiu_t0_512 = 0x24080200;     // addiu $t0, $zero, 0x200
// ADDI uses opcode 8 where ADDIU uses 9. The angle table takes both, while signed_x_bound refuses
// ADDI.
constexpr uint32_t k_addi_t0_1 = 0x20080001;        // addi $t0, $zero, 1

// A valid aspect cone; overrides replace a key's value text, an empty override drops the key.
std::string cone_toml(const std::map<std::string, std::string>& overrides = {},
                      const std::string& sites =
                          "[[widescreen.cull.aspect_cone.sites]]\n"
                          "address = \"80020000\"\nexpected = \"28880040\"\n") {
    // These values must satisfy the loader's cross-checks together, because the refusal cases
    // change one or two of them and expect a specific error. The reserve 2 is below the smallest
    // capacity 16, the masks 1, 6 and F0 share no bits, and the counter addresses are even. A
    // vector keeps the keys in this written order.
    std::vector<std::pair<std::string, std::string>> keys = {
        {"forward_addr", "\"800A0000\""},
        {"object_type_offset", "12"},
        {"object_reg", "4"},
        {"x_reg", "5"},
        {"z_reg", "6"},
        {"y_reg", "7"},
        {"hysteresis_pixels", "8"},
        {"queue_reserve", "2"},
        {"queue_count_addrs", "[\"800B0000\", \"800B0002\", \"800B0004\"]"},
        {"queue_capacities", "[16, 32, 64]"},
        {"queue_type_masks", "[\"1\", \"6\", \"F0\"]"},
    };
    std::string out = "[widescreen.cull.aspect_cone]\n";
    for (auto& [key, value] : keys) {
        // Only names in the list above are looked up, so an override for any other key is silently
        // ignored. A new cone key has to join the list before a test can override it.
        auto it = overrides.find(key);
        // Values are raw TOML text, so a string value must bring its own quotes. An override of 12
        // writes an integer, while the same digits inside escaped quotes write a TOML string.
        const std::string& text = it == overrides.end() ? value : it->second;
        // Dropping a key depends on the text having no characters at all. A quoted empty TOML
        // string is two characters long and would still be written.
        if (!text.empty()) out += key + " = " + text + "\n";
    }
    // The sites text must come last. In TOML, a [[...sites]] header ends the parent table's keys,
    // so a cone key written after it would belong to the site. Text without a header, such as
    // "sites = []", still lands in the cone table, and an empty string leaves the sites key out
    // altogether.
    return out + sites;
}

// Builds one site entry. The extra text follows the two required keys, so its lines belong to this
// same site. It must end in a newline if another site is to be appended, because the callers join
// entries by plain concatenation.
std::string cone_site(const std::string& address, const std::string& expected,
                      const std::string& extra = "") {
    return "[[widescreen.cull.aspect_cone.sites]]\naddress = \"" + address + "\"\nexpected = \"" +
           expected + "\"\n" + extra;
}

TEST_F(WidescreenConfigTest, AbsentTablesKeepDefaults) {
    // An empty document checks the built-in defaults with no [widescreen] table present at all.
    const GameConfig cfg = load("");
    EXPECT_TRUE(cfg.native_wide);
    EXPECT_TRUE(cfg.offer);
    EXPECT_FALSE(cfg.offer_vulkan);
    EXPECT_FALSE(cfg.offer_ultrawide);
    EXPECT_FALSE(cfg.adaptive_view);
    EXPECT_FALSE(cfg.auto_ui_anchor_in_place);
    EXPECT_TRUE(cfg.sprite_tag_funcs.empty());
    EXPECT_EQ(cfg.sprite_anchor_addr, 0u);
    // Zero is allowed for this scale as a value outside the 100 to 400 range, so the default would
    // also be accepted if written out.
    EXPECT_EQ(cfg.nw_textured_edge_scale, 0);
    EXPECT_TRUE(cfg.signed_x_bounds.empty());
    // Five addresses and sizes below have real non-zero defaults, while cap_site and init_func
    // stay 0. A change to any default in the loader has to be matched here.
    EXPECT_EQ(cfg.bg2d_layer_base, 0x800971F8u);
    EXPECT_EQ(cfg.bg2d_ring_base, 0x800A21B8u);
    EXPECT_EQ(cfg.bg2d_map_size_addr, 0x800CD338u);
    EXPECT_EQ(cfg.bg2d_layer_stride_addr, 0x8008EC10u);
    EXPECT_EQ(cfg.bg2d_ring_cols, 64u);
    EXPECT_EQ(cfg.bg2d_layer_count, 3u);
    EXPECT_EQ(cfg.bg2d_layer_struct_stride, 84u);
    EXPECT_EQ(cfg.bg2d_packet_cap, 1000u);
    EXPECT_EQ(cfg.bg2d_cap_site, 0u);
    EXPECT_EQ(cfg.bg2d_init_func, 0u);
    // In decimal, the width immediates are 320 and 321 and the height immediates are 224 and 241.
    EXPECT_EQ(cfg.cull_screen_w_imms, (std::vector<uint32_t>{0x140, 0x141}));
    EXPECT_EQ(cfg.cull_screen_h_imms, (std::vector<uint32_t>{0xE0, 0xF1}));
    EXPECT_TRUE(cfg.aspect_cone.empty());
    EXPECT_EQ(cfg.aspect_cone.forward_addr, 0u);
    // Zero capacities can exist only because the table is absent. Once an aspect cone is written,
    // each capacity must be in 1 to 32767.
    EXPECT_EQ(cfg.aspect_cone.queue_capacities, (std::array<uint32_t, 3>{0, 0, 0}));

    // An empty [widescreen] changes nothing either; an empty [widescreen.cull] keeps the
    // screen-size immediates.
    const GameConfig empty_tables = load("[widescreen]\n[widescreen.cull]\n[widescreen.bg2d]\n");
    EXPECT_TRUE(empty_tables.native_wide);
    EXPECT_TRUE(empty_tables.offer);
    EXPECT_EQ(empty_tables.bg2d_ring_cols, 64u);
    EXPECT_EQ(empty_tables.cull_screen_h_imms, (std::vector<uint32_t>{0xE0, 0xF1}));
}

TEST_F(WidescreenConfigTest, ReadsEveryWidescreenKey) {
    // Where a key has a default, the text mostly picks a different value, so a key that the loader
    // fails to read shows up as a failed check. For example, native_wide and offer default to true
    // and are set to false here.
    const GameConfig cfg = load(R"(
[video]
offer_vulkan = true

[widescreen]
sprite_tag_funcs = ["80031000", "80030000", "80031000"]
sprite_anchor_addr = "800F0000"
hud_sprt_squash = true
auto_ui_squash = true
auto_ui_anchor = "in_place"
full_2d = true
gte_game_mode = true
precise_nclip = true
gameplay_state_addr = "800E0000"
gameplay_state_values = ["3", "0x5"]
native_wide = false
nw_hud_corners = true
nw_left_hud_packet_lo = "80100000"
nw_left_hud_packet_hi = "80100001"
nw_backdrop = true
clear_reveal = true
nw_flat_backdrop = true
nw_phase_backdrop = true
nw_textured_edges = true
nw_textured_edge_scale = 250
nw_full_mirror = true
offer = false
offer_ultrawide = true
adaptive_view = true

[[widescreen.signed_x_bound]]
address = "80040002"
expected = "3C010000"
[[widescreen.signed_x_bound]]
address = "80040008"
expected = "2408FF60"
[[widescreen.signed_x_bound]]
address = "00040010"
expected = "340900A0"

[widescreen.bg2d]
count_site = "80050000"
startcol_site = "80050004"
startx_site = "80050008"
stream_left_site = "8005000C"
stream_right_site = "80050010"
bufbase_site = "80050014"
cap_site = "80050018"
layer_base = "80060000"
ring_base = "80061000"
map_size_addr = "80062000"
layer_stride_addr = "80063000"
ring_cols = 1
layer_count = 5
layer_struct_stride = 96
packet_cap = 4294967295
init_func = "80064000"

[widescreen.backdrop]
x_sites = ["80070000", "80070010"]
unsquash_funcs = ["80071000"]

[widescreen.dome]
call_sites = ["80072000", "80072000"]
)");
    EXPECT_TRUE(cfg.offer_vulkan);
    // The list keeps its written order and its repeated 80031000. It is neither sorted nor reduced
    // to unique values.
    EXPECT_EQ(cfg.sprite_tag_funcs, (std::vector<uint32_t>{0x80031000, 0x80030000, 0x80031000}));
    EXPECT_EQ(cfg.sprite_anchor_addr, 0x800F0000u);
    EXPECT_TRUE(cfg.hud_sprt_squash);
    EXPECT_TRUE(cfg.auto_ui_squash);
    EXPECT_TRUE(cfg.auto_ui_anchor_in_place);
    EXPECT_TRUE(cfg.full_2d);
    EXPECT_TRUE(cfg.gte_game_mode);
    EXPECT_TRUE(cfg.precise_nclip);
    EXPECT_EQ(cfg.gameplay_state_addr, 0x800E0000u);
    // The entries are hex strings, and the 0x prefix is optional: "3" gives 3 and "0x5" gives 5.
    EXPECT_EQ(cfg.gameplay_state_values, (std::vector<uint32_t>{3, 5}));
    EXPECT_FALSE(cfg.native_wide);
    EXPECT_TRUE(cfg.nw_hud_corners);
    EXPECT_EQ(cfg.nw_left_hud_packet_lo, 0x80100000u);
    // The high bound is one above the low bound, which is the smallest range that loads. Equal
    // bounds are refused as empty.
    EXPECT_EQ(cfg.nw_left_hud_packet_hi, 0x80100001u);
    EXPECT_TRUE(cfg.nw_backdrop);
    EXPECT_TRUE(cfg.clear_reveal);
    EXPECT_TRUE(cfg.nw_flat_backdrop);
    EXPECT_TRUE(cfg.nw_phase_backdrop);
    EXPECT_TRUE(cfg.nw_textured_edges);
    EXPECT_EQ(cfg.nw_textured_edge_scale, 250);
    EXPECT_TRUE(cfg.nw_full_mirror);
    EXPECT_FALSE(cfg.offer);
    EXPECT_TRUE(cfg.offer_ultrawide);
    EXPECT_TRUE(cfg.adaptive_view);

    // ASSERT stops the test on a wrong size, so the indexing below cannot run past the end of the
    // vector.
    ASSERT_EQ(cfg.signed_x_bounds.size(), 3u);
    EXPECT_EQ(cfg.signed_x_bounds[0].address, 0x80040002u);  // no alignment demanded
    // A LUI word passes with immediate 0. The rule against a zero edge applies to ADDIU and ORI.
    EXPECT_EQ(cfg.signed_x_bounds[0].expected, k_lui_at_0);
    EXPECT_EQ(cfg.signed_x_bounds[1].expected, k_addiu_t0_m160);
    // The address is stored as written, with no segment bits added. The duplicate check does treat
    // segment aliases as equal, so 80040010 next to this entry would be refused.
    EXPECT_EQ(cfg.signed_x_bounds[2].address, 0x00040010u);
    EXPECT_EQ(cfg.signed_x_bounds[2].expected, k_ori_t1_160);

    // The seven site keys get addresses four bytes apart, so two keys swapped in the loader would
    // be caught.
    EXPECT_EQ(cfg.bg2d_count_site, 0x80050000u);
    EXPECT_EQ(cfg.bg2d_startcol_site, 0x80050004u);
    EXPECT_EQ(cfg.bg2d_startx_site, 0x80050008u);
    EXPECT_EQ(cfg.bg2d_stream_left_site, 0x8005000Cu);
    EXPECT_EQ(cfg.bg2d_stream_right_site, 0x80050010u);
    EXPECT_EQ(cfg.bg2d_bufbase_site, 0x80050014u);
    EXPECT_EQ(cfg.bg2d_cap_site, 0x80050018u);
    EXPECT_EQ(cfg.bg2d_layer_base, 0x80060000u);
    EXPECT_EQ(cfg.bg2d_ring_base, 0x80061000u);
    EXPECT_EQ(cfg.bg2d_map_size_addr, 0x80062000u);
    EXPECT_EQ(cfg.bg2d_layer_stride_addr, 0x80063000u);
    // 1 counts as a power of two, so it is the smallest ring_cols that loads.
    EXPECT_EQ(cfg.bg2d_ring_cols, 1u);
    EXPECT_EQ(cfg.bg2d_layer_count, 5u);
    EXPECT_EQ(cfg.bg2d_layer_struct_stride, 96u);
    // 4294967295 is 2^32 - 1, the largest value the positive 32-bit check lets through. It must
    // arrive without being cut short or turned negative.
    EXPECT_EQ(cfg.bg2d_packet_cap, 0xFFFFFFFFu);
    EXPECT_EQ(cfg.bg2d_init_func, 0x80064000u);

    EXPECT_EQ(cfg.backdrop_x_sites, (std::vector<uint32_t>{0x80070000, 0x80070010}));
    EXPECT_EQ(cfg.backdrop_unsquash_funcs, (std::vector<uint32_t>{0x80071000}));
    // Repeated call sites are kept. The duplicate check belongs to tables such as signed_x_bound
    // and keep, not to these plain address lists.
    EXPECT_EQ(cfg.dome_call_sites, (std::vector<uint32_t>{0x80072000, 0x80072000}));
}

TEST_F(WidescreenConfigTest, ReadsEveryCullKey) {
    const GameConfig cfg = load(R"(
[widescreen.cull]
bias_sites = ["80020010", "80020000"]
bias_lower_sites = ["1"]
range_sites = ["2"]
a1_sites = ["3"]
screen_x_sites = ["4"]
slti_sites = ["5"]
slti_lower_sites = ["6"]
bltz_sites = ["7"]
negsub_sites = ["8"]
vxrange_sites = ["9"]
depth_sites = ["A"]
plane_nx_sites = ["B"]
xclip_load_sites = ["C"]
nclip_keep_sites = ["D"]
nclip_exact_sites = ["E"]
branch_keep_sites = ["F"]
bgez_sites = ["10"]
clip_edge_x_load_sites = ["11", "11"]
clip_edge_width = 1024
guard_pixels = 256
activation_guard_pixels = 0
screen_w_imms = []
screen_h_imms = ["F0"]
auto_screen_x = true
auto_backdrop = true

[[widescreen.cull.masked_reject]]
address = "80021000"
expected = "14400004"
reject_mask = "80"

[[widescreen.cull.keep]]
address = "80022001"
expected = "00A6106A"
result = 1
[[widescreen.cull.keep]]
address = "80022004"
expected = "2C880040"
result = 0

[[widescreen.cull.angle]]
address = "80023000"
expected = "240803FF"
[[widescreen.cull.angle]]
address = "80023004"
expected = "20080001"
)");
    // The addresses are written in descending order to show that the loader does not sort them.
    EXPECT_EQ(cfg.cull_bias_sites, (std::vector<uint32_t>{0x80020010, 0x80020000}));
    // The order here must follow the numbering in the TOML text above, where the lists hold the
    // hex values 1 to 10. The list at index i must then hold i + 1: index 9 is depth_sites with
    // "A", which is 10, and index 15 is bgez_sites with "10", which is 16. A new list needs the
    // next number in both places.
    const std::vector<std::vector<uint32_t>> singles = {
        cfg.cull_bias_lower_sites, cfg.cull_range_sites,       cfg.cull_a1_sites,
        cfg.cull_screen_x_sites,   cfg.cull_slti_sites,        cfg.cull_slti_lower_sites,
        cfg.cull_bltz_sites,       cfg.cull_negsub_sites,      cfg.cull_vxrange_sites,
        cfg.cull_depth_sites,      cfg.cull_plane_nx_sites,    cfg.cull_xclip_load_sites,
        cfg.cull_nclip_keep_sites, cfg.cull_nclip_exact_sites, cfg.cull_branch_keep_sites,
        cfg.cull_bgez_sites,
    };
    for (size_t i = 0; i < singles.size(); ++i)
        EXPECT_EQ(singles[i], (std::vector<uint32_t>{static_cast<uint32_t>(i + 1)}))
            << "list " << i;
    EXPECT_EQ(cfg.cull_clip_edge_x_load_sites, (std::vector<uint32_t>{0x11, 0x11}));
    // 1024 is the top of the allowed 1 to 1024. The two guard values below sit at the ends of
    // their own range, 256 and 0.
    EXPECT_EQ(cfg.cull_clip_edge_width, 1024u);
    EXPECT_EQ(cfg.cull_guard_pixels, 256u);
    EXPECT_EQ(cfg.cull_activation_guard_pixels, 0u);
    // An explicit empty list replaces the default 0x140 and 0x141 instead of falling back to them,
    // so an empty list and a missing key mean different things.
    EXPECT_TRUE(cfg.cull_screen_w_imms.empty());
    EXPECT_EQ(cfg.cull_screen_h_imms, (std::vector<uint32_t>{0xF0}));
    EXPECT_TRUE(cfg.auto_screen_x);
    EXPECT_TRUE(cfg.auto_backdrop);

    ASSERT_EQ(cfg.cull_masked_reject.size(), 1u);
    EXPECT_EQ(cfg.cull_masked_reject[0].address, 0x80021000u);
    EXPECT_EQ(cfg.cull_masked_reject[0].expected, k_bne_v0_zero);
    // The mask is read as hex, so the text "80" becomes 0x80, which is 128.
    EXPECT_EQ(cfg.cull_masked_reject[0].reject_mask, 0x80u);

    // An SLT with a non-zero shift field passes: only opcode and function are tested.
    ASSERT_EQ(cfg.cull_keep.size(), 2u);
    // An odd address loads here. The keep table makes no alignment demand, whereas masked_reject,
    // angle and the cone sites refuse an address that is not a multiple of four.
    EXPECT_EQ(cfg.cull_keep[0].address, 0x80022001u);
    EXPECT_EQ(cfg.cull_keep[0].expected, k_slt_shift_field);
    EXPECT_EQ(cfg.cull_keep[0].result, 1u);
    EXPECT_EQ(cfg.cull_keep[1].expected, k_sltiu_t0_a0_64);
    EXPECT_EQ(cfg.cull_keep[1].result, 0u);

    ASSERT_EQ(cfg.cull_angle.size(), 2u);
    // The immediate 0x3FF is 1023, the highest accepted for an angle word. The second entry uses
    // the lowest, 1.
    EXPECT_EQ(cfg.cull_angle[0].expected, 0x240803FFu);
    EXPECT_EQ(cfg.cull_angle[1].expected, k_addi_t0_1);
    // A filled [widescreen.cull] table does not by itself create a cone. That takes the
    // aspect_cone table.
    EXPECT_TRUE(cfg.aspect_cone.empty());
}

TEST_F(WidescreenConfigTest, ReadsAspectCone) {
    // The three sites cover a threshold taken from the instruction, explicit per-site values, and
    // optional values of the wrong type. Their addresses differ even with the segment bits
    // removed, since A0020010 reduces to 00020010, so the duplicate check does not fire.
    const GameConfig cfg =
        load(cone_toml({}, cone_site("80020000", "28880040") +
                               cone_site("A0020010", "00A6102A",
                                         "cosine_threshold = 1023\nx_reg = 31\ny_reg = 0\n"
                                         "queue_guard = false\n") +
                               cone_site("80020020", "28880040",
                                         "cosine_threshold = \"9\"\nqueue_guard = \"no\"\n")));
    const ZandrelV4::WidescreenAspectConeConfig& cone = cfg.aspect_cone;
    EXPECT_EQ(cone.forward_addr, 0x800A0000u);
    EXPECT_EQ(cone.object_type_offset, 12u);
    EXPECT_EQ(cone.object_reg, 4u);
    EXPECT_EQ(cone.x_reg, 5u);
    EXPECT_EQ(cone.z_reg, 6u);
    EXPECT_EQ(cone.y_reg, 7u);
    EXPECT_EQ(cone.hysteresis_pixels, 8u);
    EXPECT_EQ(cone.queue_reserve, 2u);
    EXPECT_EQ(cone.queue_count_addrs,
              (std::array<uint32_t, 3>{0x800B0000, 0x800B0002, 0x800B0004}));
    EXPECT_EQ(cone.queue_capacities, (std::array<uint32_t, 3>{16, 32, 64}));
    // The masks are hex strings while the capacities are TOML integers, so "F0" reads as 0xF0 and
    // 64 as decimal 64.
    EXPECT_EQ(cone.queue_type_masks, (std::array<uint32_t, 3>{0x1, 0x6, 0xF0}));
    ASSERT_EQ(cone.sites.size(), 3u);

    // SLTI without a threshold takes its immediate; registers default to the table's.
    const auto& slti = cone.sites[0];
    EXPECT_EQ(slti.address, 0x80020000u);
    EXPECT_EQ(slti.expected, k_slti_t0_a0_64);
    // The word 28880040 ends in 0040, which gives 64. An SLT has no immediate, so the second site
    // has to state its threshold.
    EXPECT_EQ(slti.cosine_threshold, 64);
    EXPECT_EQ(slti.object_reg, 4u);
    EXPECT_EQ(slti.x_reg, 5u);
    EXPECT_EQ(slti.z_reg, 6u);
    EXPECT_EQ(slti.y_reg, 7u);
    EXPECT_TRUE(slti.queue_guard);

    const auto& slt = cone.sites[1];
    EXPECT_EQ(slt.address, 0xA0020010u);
    EXPECT_EQ(slt.expected, k_slt_v0_a1_a2);
    // 1023 is the highest threshold allowed. The registers 31 and 0 below are likewise the two
    // ends of the register range.
    EXPECT_EQ(slt.cosine_threshold, 1023);
    // This site sets x_reg and y_reg only, so object_reg still comes from the table. Inheritance
    // works register by register, not all or nothing.
    EXPECT_EQ(slt.object_reg, 4u);
    EXPECT_EQ(slt.x_reg, 31u);
    EXPECT_EQ(slt.y_reg, 0u);
    EXPECT_FALSE(slt.queue_guard);

    // Optional site values of the wrong type read as absent.
    EXPECT_EQ(cone.sites[2].cosine_threshold, 64);
    EXPECT_TRUE(cone.sites[2].queue_guard);
}

TEST_F(WidescreenConfigTest, AspectConeLenientExtrasAndEmptySites) {
    // Both keys hold the wrong TOML type, a string and a boolean, and read as 0 without an error.
    // An explicit empty sites array loads as well, although leaving the sites key out is refused.
    const GameConfig cfg = load(
        cone_toml({{"hysteresis_pixels", "\"12\""}, {"queue_reserve", "true"}}, "sites = []\n"));
    EXPECT_EQ(cfg.aspect_cone.hysteresis_pixels, 0u);
    EXPECT_EQ(cfg.aspect_cone.queue_reserve, 0u);
    EXPECT_TRUE(cfg.aspect_cone.sites.empty());
    EXPECT_EQ(cfg.aspect_cone.forward_addr, 0x800A0000u);

    // An empty override drops the key, so this load checks that two missing keys give the same
    // zeros as two mistyped ones.
    const GameConfig absent = load(cone_toml({{"hysteresis_pixels", ""}, {"queue_reserve", ""}}));
    EXPECT_EQ(absent.aspect_cone.hysteresis_pixels, 0u);
    EXPECT_EQ(absent.aspect_cone.queue_reserve, 0u);
    EXPECT_EQ(absent.aspect_cone.sites.size(), 1u);
}

// Boundary values that must load.
TEST_F(WidescreenConfigTest, AcceptsBoundaryValues) {
    // These sit on the inner side of the limits whose outer side is tested in malformed_cases.
    // 2147483648 is 2^31, the largest power of two that fits in 32 bits. Packet bounds 7 and 8
    // differ by one. Words 28880001 and 288803FF carry the immediates 1 and 1023. Capacities of 3
    // are just above the default reserve of 2.
    const std::vector<std::string> accepted = {
        "[widescreen]\nnw_textured_edge_scale = 0",
        "[widescreen]\nnw_textured_edge_scale = 100",
        "[widescreen]\nnw_textured_edge_scale = 400",
        "[widescreen]\nauto_ui_anchor = \"edges\"",
        "[widescreen]\nnw_left_hud_packet_lo = \"7\"\nnw_left_hud_packet_hi = \"8\"",
        "[[widescreen.signed_x_bound]]\naddress = \"80020000\"\nexpected = \"3C010000\"",
        "[widescreen.bg2d]\nring_cols = 1",
        "[widescreen.bg2d]\nring_cols = 2147483648",
        "[widescreen.cull]\nclip_edge_width = 1",
        "[[widescreen.cull.angle]]\naddress = \"80020000\"\nexpected = \"24080001\"",
        "[[widescreen.cull.keep]]\naddress = \"80020000\"\nexpected = \"00A6102B\"\nresult = 1",
        // The same address in different site arrays is fine.
        "[[widescreen.signed_x_bound]]\naddress = \"80020000\"\nexpected = \"3C010000\"\n"
        "[[widescreen.cull.keep]]\naddress = \"80020000\"\nexpected = \"28880040\"\nresult = 0\n"
        "[[widescreen.cull.angle]]\naddress = \"80020000\"\nexpected = \"24080200\"",
        cone_toml({}, cone_site("80020000", "28880001")),
        cone_toml({}, cone_site("80020000", "288803FF")),
        cone_toml({{"queue_capacities", "[3, 3, 32767]"}}),
    };
    // The fixture's load_error gives "<loaded>" when no exception occurs, so a refusal shows its
    // own message in the failed check.
    for (const std::string& text : accepted) EXPECT_EQ(load_error(text), "<loaded>") << text;
}

TEST_F(WidescreenConfigTest, MaskedRejectHoldsAtMost256Sites) {
    std::string text;
    // Addresses step by 4 because masked_reject wants aligned ones. The last is 0x80020000 + 4 *
    // 255 = 0x800203FC.
    for (uint32_t i = 0; i < 256; ++i)
        text += fmt::format(
            "[[widescreen.cull.masked_reject]]\naddress = \"{:08X}\"\nexpected = \"14400004\"\n"
            "reject_mask = \"1\"\n",
            0x80020000u + 4 * i);
    EXPECT_EQ(load(text).cull_masked_reject.size(), 256u);

    const std::string repeat =
        "[[widescreen.cull.masked_reject]]\naddress = \"00020000\"\nexpected = \"14400004\"\n"
        "reject_mask = \"1\"\n";
    // This 257th entry breaks two rules at once: 00020000 is the first site's address without its
    // segment bits, and the table is already full. The expected text fixes the order, with the
    // duplicate check ahead of the size limit.
    EXPECT_EQ(load_error(text + repeat), "duplicate masked_reject address");

    const std::string fresh =
        "[[widescreen.cull.masked_reject]]\naddress = \"80030000\"\nexpected = \"14400004\"\n"
        "reject_mask = \"1\"\n";
    // 80030000 lies beyond the range filled above, so here only the size limit can be the cause.
    EXPECT_EQ(load_error(text + fresh), "masked_reject supports at most 256 sites");
}

// One refusal case: the config text and the complete error it must give.
struct Malformed {
    // Shown when a check fails, to tell the cases apart within the single test that runs them.
    const char* what;
    std::string toml;
    // Some loader messages carry no path, such as those for bg2d and masked_reject, and their text
    // here has no "@".
    std::string message;  // "@" stands for the absolute game.toml path
};

// The trailing newline in this and the next three builders lets a case join two entries with +,
// which the duplicate-address cases rely on.
std::string masked(const char* address, const char* expected, const char* mask) {
    return fmt::format(
        "[[widescreen.cull.masked_reject]]\naddress = \"{}\"\nexpected = \"{}\"\nreject_mask = "
        "\"{}\"\n",
        address, expected, mask);
}

// The result is inserted without quotes, so it reaches the loader as a TOML integer. It is passed
// as text, which lets a case write -1 or 2 unchanged.
std::string keep(const char* address, const char* expected, const char* result) {
    return fmt::format(
        "[[widescreen.cull.keep]]\naddress = \"{}\"\nexpected = \"{}\"\nresult = {}\n", address,
        expected, result);
}

std::string angle(const char* address, const char* expected) {
    return fmt::format("[[widescreen.cull.angle]]\naddress = \"{}\"\nexpected = \"{}\"\n", address,
                       expected);
}

std::string bound(const char* address, const char* expected) {
    return fmt::format("[[widescreen.signed_x_bound]]\naddress = \"{}\"\nexpected = \"{}\"\n",
                       address, expected);
}

// This prefix belongs to errors about the cone table itself. Errors about a single site's word,
// threshold or registers use the one below. Misaligned and duplicate site addresses have a wording
// of their own with neither prefix.
const char* const k_cone = "@: [widescreen.cull.aspect_cone] ";
const char* const k_cone_sites = "@: [[widescreen.cull.aspect_cone.sites]] ";

// Some entries break two rules to fix the order of checks. ring_cols = 48 with stride 0 reports
// the stride, so ranges are tested before the power of two. Cone queues are checked one at a time,
// capacity first and then overlap with earlier masks. Masks 1, 2, 1 with capacities 16, 16, 0
// report the capacity, since queue 2 fails before its overlap is tested. Masks 3, 2, 4 with the
// same capacities report the overlap, since 3 and 2 share bit 1 and queue 1 comes before queue 2.
std::vector<Malformed> malformed_cases() {
    // The copies into std::string are needed because the entries append text with +, which does
    // not work on two character pointers.
    const std::string cone = k_cone;
    const std::string sites = k_cone_sites;
    // One text covers five faults: a second register (14430004), rs as zero (14000004), another
    // opcode (10400004), an address ending in 2, and a zero mask.
    const std::string need_bne = "masked_reject needs aligned BNE reg,zero and nonzero reject_mask";
    // Used for 0 and 1024 as immediates, for a non-zero rs (20880001 names register 4) and for
    // another opcode (28080001 is SLTI). A misaligned address has a different message.
    const std::string angle_word =
        "@: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, "
        "1023]";
    // The same text is expected for an SLTI immediate out of range, an SLT with no threshold, and
    // an explicit 0 or 1024. An explicit 0 is therefore refused and does not fall back to the
    // immediate 64.
    const std::string cosine =
        sites + "cosine_threshold must be in [1, 1023] (and is required for SLT)";
    // Values past 32 bits must be checked before narrowing: 4294967396 is 2^32 + 100, which would
    // be cut down to a valid scale of 100. The KSEG alias cases pair addresses that differ only in
    // the top segment bits, such as 80020000 and 00020000. They count as the same site, and where
    // the message names an address it is the second one as written. A negative capacity has its
    // own text, separate from the range text given for 0.
    return {
        // [widescreen]
        {"tag funcs without anchor", "[widescreen]\nsprite_tag_funcs = [\"80030000\"]",
         "@: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
        {"tag funcs with zero anchor",
         "[widescreen]\nsprite_tag_funcs = [\"80030000\"]\nsprite_anchor_addr = \"0\"",
         "@: [widescreen] sprite_tag_funcs requires sprite_anchor_addr"},
        {"anchor in capitals", "[widescreen]\nauto_ui_anchor = \"In_place\"",
         "@: [widescreen] auto_ui_anchor must be \"edges\" or \"in_place\", got \"In_place\""},
        {"state addr alone", "[widescreen]\ngameplay_state_addr = \"800E0000\"",
         "@: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
        {"state values alone", "[widescreen]\ngameplay_state_values = [\"1\"]",
         "@: [widescreen] gameplay_state_addr and gameplay_state_values must be set together"},
        {"state values empty",
         "[widescreen]\ngameplay_state_addr = \"800E0000\"\ngameplay_state_values = []",
         "@: [widescreen] gameplay_state_values must not be empty"},
        {"packet hi alone", "[widescreen]\nnw_left_hud_packet_hi = \"8\"",
         "@: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together"},
        {"packet range empty",
         "[widescreen]\nnw_left_hud_packet_lo = \"8\"\nnw_left_hud_packet_hi = \"8\"",
         "@: [widescreen] nw_left_hud_packet range is empty or reversed"},
        {"packet range reversed",
         "[widescreen]\nnw_left_hud_packet_lo = \"80000009\"\nnw_left_hud_packet_hi = \"8\"",
         "@: [widescreen] nw_left_hud_packet range is empty or reversed"},
        {"edge scale 99", "[widescreen]\nnw_textured_edge_scale = 99",
         "@: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {"edge scale 401", "[widescreen]\nnw_textured_edge_scale = 401",
         "@: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {"edge scale beyond 32 bits", "[widescreen]\nnw_textured_edge_scale = 4294967396",
         "@: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]"},
        {"bound ADDI", bound("80020000", "2008FF60"),
         "@: [[widescreen.signed_x_bound]] expected must be LUI or ADDIU/ORI"},
        {"bound rs not zero", bound("80020000", "2428FF60"),
         "@: [[widescreen.signed_x_bound]] ADDIU/ORI expected must use rs=$zero"},
        {"bound writes zero", bound("80020000", "3400FF60"),
         "@: [[widescreen.signed_x_bound]] ADDIU/ORI expected must not write $zero"},
        {"bound zero edge", bound("80020000", "24080000"),
         "@: [[widescreen.signed_x_bound]] ADDIU/ORI expected must have a non-zero signed screen "
         "edge"},
        {"bound KSEG alias", bound("80020000", "3C010000") + bound("00020000", "2408FF60"),
         "@: duplicate [[widescreen.signed_x_bound]] address 0x00020000"},
        {"ring_cols 0", "[widescreen.bg2d]\nring_cols = 0",
         "widescreen.bg2d.ring_cols must be a positive 32-bit integer"},
        {"packet_cap negative", "[widescreen.bg2d]\npacket_cap = -1",
         "widescreen.bg2d.packet_cap must be a positive 32-bit integer"},
        {"layer_count beyond 32 bits", "[widescreen.bg2d]\nlayer_count = 4294967296",
         "widescreen.bg2d.layer_count must be a positive 32-bit integer"},
        {"ring_cols 48", "[widescreen.bg2d]\nring_cols = 48",
         "widescreen.bg2d.ring_cols must be a power of two"},
        {"range before power of two", "[widescreen.bg2d]\nring_cols = 48\nlayer_struct_stride = 0",
         "widescreen.bg2d.layer_struct_stride must be a positive 32-bit integer"},

        // [widescreen.cull]
        {"clip width 0", "[widescreen.cull]\nclip_edge_width = 0",
         "@: [widescreen.cull] clip_edge_width must be 1..1024"},
        {"clip width 1025", "[widescreen.cull]\nclip_edge_width = 1025",
         "@: [widescreen.cull] clip_edge_width must be 1..1024"},
        {"clip width -1", "[widescreen.cull]\nclip_edge_width = -1",
         "@: [widescreen.cull] clip_edge_width must be 1..1024"},
        {"masked BNE two regs", masked("80020000", "14430004", "1"), need_bne},
        {"masked BNE rs zero", masked("80020000", "14000004", "1"), need_bne},
        {"masked not BNE", masked("80020000", "10400004", "1"), need_bne},
        {"masked misaligned", masked("80020002", "14400004", "1"), need_bne},
        {"masked zero mask", masked("80020000", "14400004", "0"), need_bne},
        {"masked KSEG alias",
         masked("80020000", "14400004", "1") + masked("A0020000", "14400004", "2"),
         "duplicate masked_reject address"},
        {"keep ADDU", keep("80020000", "00A61021", "0"),
         "@: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU"},
        {"keep word before result", keep("80020000", "00A61021", "2"),
         "@: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU"},
        {"keep result 2", keep("80020000", "28880040", "2"),
         "@: [[widescreen.cull.keep]] result must be 0 or 1"},
        {"keep result -1", keep("80020000", "28880040", "-1"),
         "@: [[widescreen.cull.keep]] result must be 0 or 1"},
        {"keep KSEG alias", keep("00020000", "28880040", "0") + keep("A0020000", "00A6102A", "1"),
         "@: duplicate [[widescreen.cull.keep]] address 0xA0020000"},
        {"angle imm 0", angle("80020000", "24080000"), angle_word},
        {"angle imm 1024", angle("80020000", "24080400"), angle_word},
        {"angle ADDI rs not zero", angle("80020000", "20880001"), angle_word},
        {"angle SLTI", angle("80020000", "28080001"), angle_word},
        {"angle misaligned", angle("80020002", "24080200"),
         "@: cull-angle address 0x80020002 is not instruction-aligned"},
        {"angle KSEG alias", angle("80020000", "24080200") + angle("00020000", "24080100"),
         "@: duplicate cull-angle address 0x00020000"},
        {"guard 257", "[widescreen.cull]\nguard_pixels = 257",
         "@: [widescreen.cull] guard_pixels must be in [0, 256]"},
        {"guard -1", "[widescreen.cull]\nguard_pixels = -1",
         "@: [widescreen.cull] guard_pixels must be in [0, 256]"},
        {"activation guard 300", "[widescreen.cull]\nactivation_guard_pixels = 300",
         "@: [widescreen.cull] activation_guard_pixels must be in [0, 256]"},

        // [widescreen.cull.aspect_cone]
        {"type offset 65536", cone_toml({{"object_type_offset", "65536"}}),
         cone + "object_type_offset must be in [0, 65535]"},
        {"type offset -1", cone_toml({{"object_type_offset", "-1"}}),
         cone + "object_type_offset must be in [0, 65535]"},
        {"z_reg 32", cone_toml({{"z_reg", "32"}}), cone + "register indices must be in [0, 31]"},
        {"object_reg -1", cone_toml({{"object_reg", "-1"}}),
         cone + "register indices must be in [0, 31]"},
        {"hysteresis 257", cone_toml({{"hysteresis_pixels", "257"}}),
         cone + "hysteresis_pixels and queue_reserve must be in [0, 256]"},
        {"reserve -1", cone_toml({{"queue_reserve", "-1"}}),
         cone + "hysteresis_pixels and queue_reserve must be in [0, 256]"},
        {"forward odd", cone_toml({{"forward_addr", "\"800A0001\""}}),
         cone + "forward_addr must be halfword-aligned"},
        {"two counters", cone_toml({{"queue_count_addrs", "[\"800B0000\", \"800B0002\"]"}}),
         cone + "queue_count_addrs must contain exactly three values"},
        {"two capacities", cone_toml({{"queue_capacities", "[10, 10]"}}),
         cone + "queue_capacities must contain exactly three values"},
        {"four masks", cone_toml({{"queue_type_masks", "[\"1\", \"2\", \"4\", \"8\"]"}}),
         cone + "queue_type_masks must contain exactly three values"},
        {"negative capacity", cone_toml({{"queue_capacities", "[10, -1, 10]"}}),
         cone + "queue_capacities values must be non-negative"},
        {"zero capacity", cone_toml({{"queue_capacities", "[10, 0, 10]"}}),
         cone + "queue_capacities values must be in [1, 32767]"},
        {"capacity 32768", cone_toml({{"queue_capacities", "[10, 10, 32768]"}}),
         cone + "queue_capacities values must be in [1, 32767]"},
        {"counter odd",
         cone_toml({{"queue_count_addrs", "[\"800B0000\", \"800B0003\", \"800B0004\"]"}}),
         cone + "queue_count_addrs values must be halfword-aligned"},
        {"reserve reaches queue 1",
         cone_toml({{"queue_reserve", "8"}, {"queue_capacities", "[16, 8, 16]"}}),
         cone + "queue_reserve must be smaller than every queue capacity"},
        {"masks 0 and 2 overlap", cone_toml({{"queue_type_masks", "[\"1\", \"2\", \"1\"]"}}),
         cone + "queue_type_masks must not overlap"},
        {"queue 2 tests before its overlap",
         cone_toml(
             {{"queue_type_masks", "[\"1\", \"2\", \"1\"]"}, {"queue_capacities", "[16, 16, 0]"}}),
         cone + "queue_capacities values must be in [1, 32767]"},
        {"masks 0 and 1 overlap before queue 2",
         cone_toml(
             {{"queue_type_masks", "[\"3\", \"2\", \"4\"]"}, {"queue_capacities", "[16, 16, 0]"}}),
         cone + "queue_type_masks must not overlap"},
        {"no sites", cone_toml({}, ""), cone + "requires at least one [[...sites]] entry"},
        {"site ADDIU", cone_toml({}, cone_site("80020000", "24080040")),
         sites + "expected must be signed SLTI or SLT"},
        {"site SLTIU", cone_toml({}, cone_site("80020000", "2C880040")),
         sites + "expected must be signed SLTI or SLT"},
        {"site SLT with shift",
         cone_toml({}, cone_site("80020000", "00A6106A", "cosine_threshold = 9\n")),
         sites + "expected must be signed SLTI or SLT"},
        {"SLTI imm 0", cone_toml({}, cone_site("80020000", "28880000")), cosine},
        {"SLTI imm 0x400", cone_toml({}, cone_site("80020000", "28880400")), cosine},
        {"SLT without threshold", cone_toml({}, cone_site("80020000", "00A6102A")), cosine},
        {"threshold 1024",
         cone_toml({}, cone_site("80020000", "00A6102A", "cosine_threshold = 1024\n")), cosine},
        {"threshold 0", cone_toml({}, cone_site("80020000", "28880040", "cosine_threshold = 0\n")),
         cosine},
        {"site x_reg 40", cone_toml({}, cone_site("80020000", "28880040", "x_reg = 40\n")),
         sites + "x_reg must be in [0, 31]"},
        {"site y_reg -1", cone_toml({}, cone_site("80020000", "28880040", "y_reg = -1\n")),
         sites + "y_reg must be in [0, 31]"},
        {"site misaligned", cone_toml({}, cone_site("80020002", "28880040")),
         "@: aspect-cone address 0x80020002 is not instruction-aligned"},
        {"site KSEG alias",
         cone_toml({}, cone_site("80020000", "28880040") + cone_site("00020000", "28880041")),
         "@: duplicate aspect-cone address 0x00020000"},

        // Hex labels name the table and key.
        {"anchor hex", "[widescreen]\nsprite_anchor_addr = \"zz\"",
         "config field 'widescreen.sprite_anchor_addr': expected hex string, got 'zz' (stoul)"},
        {"bound hex", bound("xyz", "3C010000"),
         "config field 'widescreen.signed_x_bound.address': expected hex string, got 'xyz' "
         "(stoul)"},
        {"bg2d hex", "[widescreen.bg2d]\ncap_site = \"\"",
         "config field 'widescreen.bg2d.cap_site': expected hex string, got '' (stoul)"},
        {"backdrop hex", "[widescreen.backdrop]\nx_sites = [\"q\"]",
         "config field 'widescreen.backdrop.x_sites': expected hex string, got 'q' (stoul)"},
        {"dome hex", "[widescreen.dome]\ncall_sites = [\"q\"]",
         "config field 'widescreen.dome.call_sites': expected hex string, got 'q' (stoul)"},
        {"cull list hex", "[widescreen.cull]\nbltz_sites = [\"q\"]",
         "config field 'widescreen.cull.bltz_sites': expected hex string, got 'q' (stoul)"},
        {"keep hex", keep("80020000", "q", "0"),
         "config field 'widescreen.cull.keep.expected': expected hex string, got 'q' (stoul)"},
        {"masked hex", masked("80020000", "14400004", "q"),
         "config field 'widescreen.cull.masked_reject.reject_mask': expected hex string, got 'q' "
         "(stoul)"},
        {"cone mask hex", cone_toml({{"queue_type_masks", "[\"1\", \"q\", \"4\"]"}}),
         "config field 'widescreen.cull.aspect_cone.queue_type_masks': expected hex string, got "
         "'q' (stoul)"},
        {"cone site hex", cone_toml({}, cone_site("q", "28880040")),
         "config field 'widescreen.cull.aspect_cone.sites.address': expected hex string, got 'q' "
         "(stoul)"},
    };
}

// The comparison is for the whole string, so any change of wording, prefix or check order in the
// loader needs a matching change in the table. EXPECT lets the loop go on after a mismatch, so one
// run reports all the differing cases.
TEST_F(WidescreenConfigTest, RefusesMalformedTablesWithExactTexts) {
    for (const Malformed& c : malformed_cases())
        EXPECT_EQ(load_error(c.toml), with_path(c.message)) << c.what;
}

// Wrong TOML types and missing required keys surface as the TOML library's own exceptions.
TEST_F(WidescreenConfigTest, TomlTypeErrorsPropagate) {
    // Types are strict here, unlike for the optional cone extras: guard_pixels = "4" throws, while
    // a quoted hysteresis_pixels reads as 0. The list [1, "2", 3] also holds a capacity below the
    // default reserve of 2, yet the type error is the one that must come out.
    const std::vector<std::string> cases = {
        "[widescreen]\nbg2d = 5",
        "[widescreen]\ncull = \"on\"",
        "[widescreen]\nnative_wide = \"yes\"",
        "[widescreen]\nsprite_tag_funcs = [1]",
        "[widescreen.cull]\nscreen_w_imms = \"140\"",
        "[widescreen.cull]\nguard_pixels = \"4\"",
        "[[widescreen.signed_x_bound]]\naddress = \"80020000\"",
        "[[widescreen.cull.keep]]\naddress = \"80020000\"\nexpected = \"28880040\"",
        cone_toml({{"x_reg", ""}}),
        cone_toml({{"queue_capacities", "[1, \"2\", 3]"}}),
        cone_toml({{"queue_capacities", ""}}),
    };
    for (const std::string& text : cases) {
        const std::string error = load_error(text);
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix. The rest of the message comes from the TOML library and is left open, so a
        // change in its wording does not break the test.
        EXPECT_EQ(error.rfind("<other exception>", 0), 0u) << text << "\n-> " << error;
    }
}

}  // namespace
