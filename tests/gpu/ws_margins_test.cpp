// Widescreen configuration, the side margin M with its cull and bound hooks, the cull-site tables
// and the backdrop hooks, on synthetic sites: each table row is one configuration and the results
// the hooks must give.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gpu_test_support.h"

extern "C" {
#include "gpu_widescreen.h"
#include "psx_memory.h"
#include "ws_internal.h"
}

namespace {

// Puts the GPU and each widescreen setting these tests change back to neutral: 320 pixels wide,
// 4:3, no guards, hooks off. A margin override of -1 means none, whereas 0 would force M to 0. The
// table test also calls it before each row.
void clear_ws() {
    gputest::reset(GPU_BACKEND_SOFTWARE);
    gpu_write_gp1(0x08000001u);  // 320 wide
    gpu_write_gp1(0x06000000u | 0x260u | 0xC60u << 12);
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_set_full_2d(0);
    gpu_ws_set_margin_override(-1);
    gpu_ws_set_cull_guard_pixels(0);
    gpu_ws_set_activation_guard_pixels(0);
    gpu_ws_set_view_anchor(0, 0, 0, 0);
    gpu_ws_set_auto_hooks(0, 0);
    gpu_ws_set_backdrop_margin(0);
}

class WsMargins : public ::testing::Test {
  protected:
    void SetUp() override { clear_ws(); }
    void TearDown() override { clear_ws(); }
};

TEST_F(WsMargins, ConfigureDerivesTheSqueezeOnlyInProjectionMode) {
    // The squeeze is 4:3 divided by the wanted aspect, in lowest terms: 16:9 gives 36/48 = 3/4 and
    // 21:9 gives 36/63 = 4/7. An aspect of 0:0 falls back to 4:3. Mode 2 stores the aspect but
    // keeps the ratio at 1/1.
    struct Case {
        int num, den, mode, xnum, xden, cfg_num, cfg_den;
    } cases[] = {
        {16, 9, 1, 3, 4, 16, 9}, {21, 9, 1, 4, 7, 21, 9}, {4, 3, 1, 1, 1, 4, 3},
        {0, 0, 1, 1, 1, 4, 3},   {16, 9, 2, 1, 1, 16, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.num) + ":" + std::to_string(c.den) + " mode " +
                     std::to_string(c.mode));
        gpu_ws_configure(c.num, c.den, 0, 0, c.mode);
        EXPECT_EQ(ws_xnum, c.xnum);
        EXPECT_EQ(ws_xden, c.xden);
        EXPECT_EQ(ws_cfg_num, c.cfg_num);
        EXPECT_EQ(ws_cfg_den, c.cfg_den);
    }
}

// Every hook against one margin set-up; the values are the guest's own when M is 0.
TEST_F(WsMargins, CullAndBoundHooksWidenByTheMargin) {
    // At 320 wide, 16:9 gives M 53 and 21:9 gives 120, with the guard added on top: 124. Squeeze
    // mode has a margin only in gameplay, native-wide mode in both states. A view camera can put
    // all the extra picture on one side, so M there covers both sides: 2 x 53 + 2 = 108.
    struct Setup {
        const char* name;
        int num, den, mode, override_px, guard, full_2d;
        uint32_t camera;
        int margin;
    } setups[] = {
        {"off", 4, 3, 0, -1, 0, 0, 0, 0},
        {"squeeze 16:9 in gameplay", 16, 9, 1, -1, 0, 1, 0, 53},
        {"squeeze 21:9 with guard 4", 21, 9, 1, -1, 4, 1, 0, 124},
        {"squeeze 16:9 on a 4:3 menu", 16, 9, 1, -1, 0, 0, 0, 0},
        {"native-wide 16:9, shown 4:3 or not", 16, 9, 2, -1, 0, 0, 0, 53},
        {"native-wide 16:9 with a view camera", 16, 9, 2, -1, 2, 1, 0x80010000u, 108},
        {"override 0 in native-wide", 16, 9, 2, 0, 0, 1, 0, 0},
    };
    for (const Setup& s : setups) {
        SCOPED_TRACE(s.name);
        // Each row starts from the neutral state, or a guard, camera or override from the row
        // before would change its M.
        clear_ws();
        gpu_ws_configure(s.num, s.den, 0, 0, s.mode);
        gpu_ws_set_full_2d(s.full_2d);
        gpu_ws_set_margin_override(s.override_px);
        gpu_ws_set_cull_guard_pixels(s.guard);
        gpu_ws_set_view_anchor((int)s.camera, 0, 0, 0);
        const int m = s.margin;
        ASSERT_EQ(psx_ws_x_margin(), m);
        // The activation guard is added only on top of a real margin: with M 0 the result stays 0
        // and not 3, so the game's own range is unchanged.
        gpu_ws_set_activation_guard_pixels(3);
        EXPECT_EQ(psx_ws_activation_margin(), m > 0 ? m + 3 : 0);
        // The hook tests x + M in place of x. With M 53, -40 becomes 13 and is no longer negative,
        // so the object is kept. The next line puts x one pixel past the margin, where each row
        // must still reject it.
        EXPECT_EQ(psx_ws_cull_bltz((uint32_t)-40), m > 40 ? 0 : 1);
        EXPECT_EQ(psx_ws_cull_bltz((uint32_t)(-m - 1)), 1);
        EXPECT_EQ(psx_ws_cull_bgez((uint32_t)-40), m >= 40 ? 1 : 0);
        // The limit moves right by M: 360 is outside 320 but inside 320 + 53 = 373.
        EXPECT_EQ(psx_ws_cull_slti(360, 320), m > 40 ? 1 : 0);
        EXPECT_EQ(psx_ws_cull_slti((uint32_t)-5, 0), 1);
        // A lower limit moves the other way. The immediate 0xFFF0 is sign-extended to -16, and
        // with M 53 the limit is -69, so -40 no longer counts as below it. The turning point is 40
        // - 16 = 24.
        EXPECT_EQ(psx_ws_cull_slti_lower((uint32_t)-40, 0xFFF0u), m > 24 ? 0 : 1);
        EXPECT_EQ(psx_ws_xclip_bound(100), m > 0 ? 0x7FFFFFFFu : 100u);
        // Only the two screen edges move, 0 to -M and the width to width + M. A value between
        // them, such as 100, is no edge and passes through.
        EXPECT_EQ(psx_ws_clip_edge_x(0, 320), (uint32_t)-m);
        EXPECT_EQ(psx_ws_clip_edge_x(320, 320), 320u + (uint32_t)m);
        EXPECT_EQ(psx_ws_clip_edge_x(100, 320), 100u);
        EXPECT_EQ(psx_ws_screen_x_bound(-160), -160 - m);
        EXPECT_EQ(psx_ws_screen_x_bound(0), 0);
        EXPECT_EQ(psx_ws_player_x_bound(160), m > 0 ? 160 * (320 + 2 * m) / 320 : 160);
        // Without a margin any set flag rejects. With one, only the flags in the mask count, and
        // 0x3 & 0x4 is 0, so the object stays.
        EXPECT_EQ(psx_ws_masked_reject(0x3, 0x4), m > 0 ? 0 : 1);
        EXPECT_EQ(psx_ws_cull_keep_result(0, 1), m > 0 ? 1u : 0u);
        // The edge in a LUI: -16 moves out to -16 - M, 320 to 320 + M, 0 stays.
        EXPECT_EQ(psx_ws_cull_lui_hi(0xFFF0u), (uint32_t)(uint16_t)(-16 - m) << 16);
        EXPECT_EQ(psx_ws_cull_lui_hi(320), (uint32_t)(320 + m) << 16);
        EXPECT_EQ(psx_ws_cull_lui_hi(0), 0u);
    }
}

TEST_F(WsMargins, SqueezeMarginMatchesTheWorkedValues) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    EXPECT_EQ(psx_ws_x_margin(), 53);
    // The bound grows with the picture: 160 x (320 + 106) / 320 = 213.
    EXPECT_EQ(psx_ws_player_x_bound(160), 213);
    // The depth bound is divided by the squeeze, 1000 x 4 / 3 = 1333, and mirrors for negative
    // values. The plane normal's x is multiplied by it, 4096 x 3 / 4 = 3072.
    EXPECT_EQ(psx_ws_depth_bound(1000), 1333);
    EXPECT_EQ(psx_ws_depth_bound(-1000), -1333);
    EXPECT_EQ(psx_ws_plane_nx(4096), 3072);
    // As an unsigned number -16 is huge and would fail the game's own test. Adding M first brings
    // it to 37, which lies inside the widened range.
    EXPECT_EQ(psx_ws_cull_sltiu(0xFFF0u, 320), 1) << "-16 + 53 < 320 + 106";
    EXPECT_EQ(psx_ws_cull_vxrange(0xFFF0u, 320), 1);
    gpu_ws_configure(21, 9, 0, 0, 1);
    EXPECT_EQ(psx_ws_x_margin(), 120);
}

TEST_F(WsMargins, GteProjectionsStampWorldFramesFromFortyEightVertices) {
    const uint64_t saved = s_frame_count;
    s_frame_count = 5000;
    // The calls add up within a frame: 40 vertices stay below 48, and the third call brings 60.
    // The first call of frame 5001 moves that 60 to the previous frame's total and starts again at
    // 47, so one more vertex reaches the limit.
    psx_ws_note_gte_project(20);
    psx_ws_note_gte_project(20);
    EXPECT_NE(ws_last_world3d_stamp, 5000u);
    psx_ws_note_gte_project(20);
    EXPECT_EQ(ws_last_world3d_stamp, 5000u);
    s_frame_count = 5001;
    psx_ws_note_gte_project(47);
    EXPECT_EQ(ws_last_world3d_stamp, 5000u) << "47 vertices are no world frame";
    EXPECT_EQ(ws_gte_prev_verts, 60u);
    psx_ws_note_gte_project(1);
    EXPECT_EQ(ws_last_world3d_stamp, 5001u);
    EXPECT_EQ(ws_sust_world3d_stamp, 5001u) << "two world frames in a row";
    s_frame_count = saved;
}

TEST_F(WsMargins, ExplicitSiteTablesMaskSortAndCap) {
    // The first two addresses differ only in their segment bits, so they are one site and the
    // count is 2. Lookups mask the address too, which is why the 0xA0 form is found.
    const uint32_t lower[] = {0x80012340u, 0x00012340u, 0x80001000u};
    EXPECT_EQ(gpu_ws_set_slti_lower_cull_sites(lower, 3), 2);
    EXPECT_EQ(psx_ws_is_cull_slti_lower_site(0x00012340u), 1);
    EXPECT_EQ(psx_ws_is_cull_slti_lower_site(0xA0012340u), 1);
    EXPECT_EQ(psx_ws_is_cull_slti_lower_site(0x80001000u), 1);
    EXPECT_EQ(psx_ws_is_cull_slti_lower_site(0x80001004u), 0);

    std::vector<uint32_t> many;
    // Of the 300 sites the first 256 are kept, so index 255 is found and 256 is not. The surplus
    // is reported on stderr, hence the capture around the call.
    for (uint32_t i = 0; i < 300; ++i) many.push_back(0x80100000u + 4u * i);
    testing::internal::CaptureStderr();
    gpu_ws_set_explicit_cull_sites(many.data(), 300, nullptr, 0, nullptr, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[widescreen] bias_sites: 300 sites exceed the interpreter cap of 256"),
              std::string::npos)
        << err;
    EXPECT_EQ(psx_ws_is_cull_bias_site(0x80100000u + 4u * 255u), 1);
    EXPECT_EQ(psx_ws_is_cull_bias_site(0x80100000u + 4u * 256u), 0);

    // The order in which sites are passed must not matter to the lookup, so they go in from high
    // to low here.
    const uint32_t descending[] = {0x80030000u, 0x80020000u, 0x80010000u};
    gpu_ws_set_bias_lower_cull_sites(descending, 3);
    for (uint32_t pc : descending) EXPECT_EQ(psx_ws_is_cull_bias_lower_site(pc), 1);

    // The last argument is the edge width. Passing 0 reads back as 320.
    gpu_ws_set_clip_edge_x_load_sites(descending, 1, 0);
    EXPECT_EQ(psx_ws_clip_edge_width(), 320u);
    // Empty lists replace the tables, so this removes the 256 bias sites stored above.
    gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    EXPECT_EQ(psx_ws_is_cull_bias_site(0x80100000u), 0);
}

TEST_F(WsMargins, PayloadSitesAnswerOnlyAtTheirWordAndWithAMargin) {
    // A site answers only when both its address and its instruction word match, so code later
    // loaded at the same address is not taken for it. The 9 passed below is the guest's own
    // result, handed back when there is no match, and the 7 in out shows whether the hook wrote to
    // it.
    const uint32_t pc = 0x80012000u, bne = 0x14400004u, slt = 0x0109482Au, one = 1, mask = 4;
    gpu_ws_set_masked_reject_sites(&pc, &bne, &mask, 1);
    gpu_ws_set_cull_keep_sites(&pc, &slt, &one, 1);
    uint32_t out = 7;
    EXPECT_EQ(psx_ws_masked_reject_site(pc, bne, 0x3, 9), 1) << "M 0: flags != 0";
    EXPECT_EQ(psx_ws_masked_reject_site(pc, bne + 1, 0x3, 9), 9) << "other word: vanilla";
    EXPECT_EQ(psx_ws_cull_keep_site(pc, slt, 0, &out), 1);
    EXPECT_EQ(out, 0u);
    gpu_ws_set_margin_override(53);
    // The address comes without its segment bits and still matches. With M 53 only mask bit 4
    // counts, and the flags 0x3 don't have it.
    EXPECT_EQ(psx_ws_masked_reject_site(0x00012000u, bne, 0x3, 9), 0);
    EXPECT_EQ(psx_ws_cull_keep_site(pc, slt, 0, &out), 1);
    EXPECT_EQ(out, 1u);
    out = 7;
    // A null output is allowed: the site is still reported as handled. On the next line the word
    // doesn't match, so the result is 0 and out keeps its 7.
    EXPECT_EQ(psx_ws_cull_keep_site(pc, slt, 0, nullptr), 1);
    EXPECT_EQ(psx_ws_cull_keep_site(pc, bne, 0, &out), 0);
    EXPECT_EQ(out, 7u);
    // The NCLIP branch keeps the guest's decision without precise NCLIP.
    const uint32_t blez = 0x19000004u;
    psx_mod_set_native_wide_nclip_sites(&pc, &blez, 1);
    EXPECT_EQ(psx_ws_nclip_branch(pc, blez, 5, 1), 1);
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 0u);
}

// These helpers build MIPS instruction words for the scanner tests. The fields are ORed in without
// masks, so registers must be below 32 and immediates must fit in 16 bits.
uint32_t slti_w(uint32_t rt, uint32_t rs, uint32_t imm) {
    return 10u << 26 | rs << 21 | rt << 16 | imm;
}
uint32_t sltiu_w(uint32_t rt, uint32_t rs, uint32_t imm) {
    return 11u << 26 | rs << 21 | rt << 16 | imm;
}
// The function code 0x21 is ADDU and 0x23 is SUBU; rd is the register written.
uint32_t rtype(uint32_t fn, uint32_t rs, uint32_t rt, uint32_t rd) {
    return rs << 21 | rt << 16 | rd << 11 | fn;
}
uint32_t bltz_w(uint32_t rs) { return 1u << 26 | rs << 21 | 4u; }

TEST_F(WsMargins, ScreenCullScannersNeedBothDimensionsAndTheSplitSumForm) {
    const uint32_t w[] = {320}, h[] = {240};
    gpu_ws_set_cull_imms(w, 1, h, 1);
    // The function compares against both 240 and 320. Scanning from the second word on leaves only
    // the width, which isn't enough to count as a screen cull.
    const uint32_t both[] = {slti_w(1, 2, 240), sltiu_w(1, 2, 320)};
    EXPECT_EQ(psx_ws_func_has_screen_cull(both, 2), 1);
    EXPECT_EQ(psx_ws_func_has_screen_cull(both + 1, 1), 0);
    EXPECT_EQ(psx_ws_is_cull_w_imm(320), 1);
    EXPECT_EQ(psx_ws_is_cull_w_imm(240), 0);
    // The sum of registers 2 and 3 is the right edge and their difference the left edge. The
    // function tests the sum against 0 and the difference against 320. The BLTZ at index 1 counts
    // because it reads register 4, where the sum went.
    const uint32_t split[] = {rtype(0x21, 2, 3, 4), bltz_w(4), rtype(0x23, 2, 3, 5),
                              slti_w(1, 5, 320)};
    EXPECT_EQ(psx_ws_cull_bltz_at(split, 4, 1), 1);
    // The sum now goes to register 6, so the BLTZ on register 4 tests something unrelated and must
    // not be widened.
    const uint32_t other[] = {rtype(0x21, 2, 3, 6), bltz_w(4), rtype(0x23, 2, 3, 5),
                              slti_w(1, 5, 320)};
    EXPECT_EQ(psx_ws_cull_bltz_at(other, 4, 1), 0);
    // In the second accepted form one register is tested against 0 and, in the branch's delay
    // slot, against the width.
    const uint32_t delay[] = {bltz_w(4), sltiu_w(1, 4, 320)};
    EXPECT_EQ(psx_ws_cull_bltz_at(delay, 2, 0), 1);
}

TEST_F(WsMargins, BackdropWindowPreloadAndReprojection) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    gpu_ws_set_auto_hooks(0, 1);
    gpu_ws_set_adaptive_backdrop_preload(1);
    ASSERT_EQ(psx_ws_backdrop_preload(), 1);
    ASSERT_EQ(ws_disp_w(), 320);
    char before[128];
    // The ring is global and other tests write to it, so the check below compares the sequence
    // number with this starting value, not with 0.
    psx_ws_backdrop_ring_json(before, sizeof before);
    unsigned seq0 = 0;
    ASSERT_EQ(std::sscanf(before, "\"seq\":%u", &seq0), 1);
    // A lower bound moves down by the four columns, 100 to 96. Further below, the upper bound
    // 0x7FFE would pass 0x7FFF with the same four and is capped there.
    EXPECT_EQ(psx_ws_backdrop_value(100, 0, -20), 96u) << "(320 + 20 x 53 - 1) / 320 = 4 columns";
    // The flag marks one call as the interpreter's and clears itself. If it stayed set, the next
    // call would leave no entry either and the count would come out one short.
    g_ws_bd_from_interp = 1;
    EXPECT_EQ(psx_ws_backdrop_value(100, 0, -20), 96u);
    EXPECT_EQ(g_ws_bd_from_interp, 0);
    EXPECT_EQ(psx_ws_backdrop_value(0x7FFE, 1, -20), 0x7FFFu);
    static char json[200000];
    psx_ws_backdrop_ring_json(json, sizeof json);
    unsigned seq1 = 0;
    ASSERT_EQ(std::sscanf(json, "\"seq\":%u", &seq1), 1);
    EXPECT_EQ(seq1, seq0 + 2u) << "the interpreter's call writes no entry";
    EXPECT_NE(std::string(json).find("\"pc\":\"00000000\",\"k\":1,\"wc\":20,\"o\":100,\"fin\":96,"),
              std::string::npos);
    // A margin of -1 opens the whole range: any upper bound becomes 0x7FFF and any lower bound 0.
    gpu_ws_set_backdrop_margin(-1);
    EXPECT_EQ(psx_ws_backdrop_value(500, 1, 20), 0x7FFFu);
    EXPECT_EQ(psx_ws_backdrop_value(500, 0, 20), 0u);
    // In native-wide mode the screen's left edge moves out by 53 while the centre stays put. In
    // squeeze mode below, positions draw in about the centre: 160 - 160 x 3 / 4 = 40, and 320
    // becomes 280.
    EXPECT_EQ(psx_ws_backdrop_x(0), -53);
    EXPECT_EQ(psx_ws_backdrop_x(160), 160);
    gpu_ws_configure(16, 9, 0, 0, 1);
    EXPECT_EQ(psx_ws_backdrop_x(0), 40);
    EXPECT_EQ(psx_ws_backdrop_x(320), 280);
    gpu_ws_set_auto_hooks(0, 0);
    EXPECT_EQ(psx_ws_backdrop_value(100, 0, -20), 100u) << "preload off";

    std::vector<uint32_t> sites;
    for (uint32_t i = 0; i < 17; ++i) sites.push_back(0x80040000u + 4u * i);
    // The call returns the 17 it was given, but the table holds 16: index 15 is found and 16 is
    // not.
    EXPECT_EQ(psx_ws_set_backdrop_sites(sites.data(), 17), 17);
    EXPECT_EQ(psx_ws_is_backdrop_site(sites[15]), 1);
    EXPECT_EQ(psx_ws_is_backdrop_site(sites[16]), 0);
}

TEST_F(WsMargins, BackdropRingJsonKeepsTheLast512AndAlwaysCloses) {
    // 600 notes into 512 slots overwrite the first 88, numbers 0 to 87, along with anything other
    // tests left. The oldest survivor is 88, or 0x58. The loop index serves as the address, so
    // each entry can be told apart in the JSON.
    for (int i = 0; i < 600; ++i) psx_ws_backdrop_ring_note((uint32_t)i, 1, 2, 3, 4, 5, 6, 7, 8, 9);
    static char json[200000];
    const int n = psx_ws_backdrop_ring_json(json, sizeof json);
    const std::string s(json, (size_t)n);
    EXPECT_NE(s.find("\"n\":512,"), std::string::npos);
    EXPECT_EQ(s.find("\"pc\":\"00000057\""), std::string::npos) << "note 87 was overwritten";
    EXPECT_NE(s.find("\"pc\":\"00000058\""), std::string::npos);
    EXPECT_EQ(s.back(), ']');
    // 300 bytes can't hold 512 entries. The writer has to drop whatever doesn't fit and still end
    // with the closing bracket, within the buffer; the returned length is what locates that last
    // character.
    char small[300];
    const int m = psx_ws_backdrop_ring_json(small, sizeof small);
    EXPECT_LT(m, (int)sizeof small);
    EXPECT_EQ(small[m - 1], ']');
}

}  // namespace
