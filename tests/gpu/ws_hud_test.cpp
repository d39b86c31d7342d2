// Widescreen HUD and picture features on synthetic packets in guest RAM: the frame decision, the
// auto-UI prepass with its grouping and squeeze, sprite and content tags, the native-wide HUD
// shift and geometry, the split-screen local viewport, the camera view and the aspect cone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gpu_test_support.h"

extern "C" {
#include "gpu_internal.h"
#include "gpu_widescreen.h"
#include "psx_memory.h"
#include "ws_internal.h"
}

namespace {

// Guest addresses in the cached segment, far enough apart that the list, the anchor and the cone
// data never overlap in the 2 MB of RAM.
constexpr uint32_t kList = 0x80050000u, kAnchor = 0x80060000u, kCone = 0x80061000u;

// Packs a GP0 vertex: x in the low half, y in the high half, each cut to 11 bits of two's
// complement. A negative coordinate therefore can't spill into its neighbour: -1 becomes 0x7FF.
uint32_t vtx(int32_t x, int32_t y) { return (uint32_t)(x & 0x7FF) | (uint32_t)(y & 0x7FF) << 16; }

// Copies words into guest RAM at the address's low 21 bits, so any segment's address works. Only
// the start is masked: the words must end before the top of the 2 MB.
void put(uint32_t address, const std::vector<uint32_t>& words) {
    std::memcpy(memory_get_ram_ptr() + (address & 0x1FFFFFu), words.data(), 4 * words.size());
}

// Sets the 320-pixel mode and a horizontal range from 0x260 to 0xC60. That is 2560 video clocks,
// which at 8 clocks a pixel gives 320 pixels. The margins and thirds expected below are worked out
// from this width.
void set_320() {
    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x06000000u | 0x260u | 0xC60u << 12);
}

// The executing GP0 packet, as the command path sees it.
void executing(uint32_t source, const std::vector<uint32_t>& words) {
    // The source is the address of the packet's first command word. For the first packet of a node
    // it is the node address plus 4, since the node starts with its tag word; the tests tag by
    // node and execute at node + 4.
    g_gpu.gp0_cmd_source_addr = source;
    g_gpu.gp0_words_needed = (int32_t)words.size();
    std::memcpy(g_gpu.gp0_cmd_buf, words.data(), 4 * words.size());
}

// The frame counter and the widescreen settings are global, so SetUp brings each to a known value
// and TearDown restores the counter it saved. The display mode is written after the reset, so it
// lands on the fresh GPU state. Clearing all of RAM removes packets and gate words left by an
// earlier test.
class WsHud : public ::testing::Test {
  protected:
    uint64_t saved_frame = 0;
    void SetUp() override {
        saved_frame = s_frame_count;
        // Freshness is judged by the distance between a stamp and this counter. Starting at 1000
        // keeps a stamp of 0 far in the past, which lets a test write 0 to mean that nothing was
        // seen.
        s_frame_count = 1000;
        gputest::reset(GPU_BACKEND_SOFTWARE);
        set_320();
        std::memset(memory_get_ram_ptr(), 0, 0x200000);
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        gpu_ws_set_auto_ui_squash(0);
        gpu_ws_set_nw_hud_corners(0);
        gpu_ws_set_nw_backdrop(0);
        gpu_ws_set_gameplay_state_gate(0, nullptr, 0);
        gpu_ws_set_netplay_local_viewport(0, 0);
        gpu_ws_set_view_anchor(0, 0, 0, 0);
        // -1 means no override, so M is worked out from the configuration; 0 would be a real
        // override that forces M to 0.
        gpu_ws_set_margin_override(-1);
    }
    void TearDown() override {
        gpu_ws_configure(4, 3, 0, 0, 0);
        gpu_ws_set_full_2d(0);
        gpu_ws_set_auto_ui_squash(0);
        gpu_ws_set_nw_hud_corners(0);
        gpu_ws_set_netplay_local_viewport(0, 0);
        gpu_ws_set_view_anchor(0, 0, 0, 0);
        s_frame_count = saved_frame;
    }
};

TEST_F(WsHud, FrameDecisionFollowsGameplayTagsGateAndTheOverheadLatch) {
    gpu_ws_configure(16, 9, kAnchor, 0, 1);
    EXPECT_EQ(gpu_ws_present_native_43(), 1) << "no gameplay seen: 4:3";
    // A HUD tag makes the frame gameplay for two frames; a sustained overhead scene widens it.
    CPUState cpu{};
    // The tag hook reads the anchor from guest memory through this callback and takes the packet's
    // address from register 4, so both must be set before the call.
    cpu.read_word = psx_read_word;
    cpu.gpr[4] = 0x80070000u;
    psx_ws_sprite_tag(&cpu);
    EXPECT_EQ(ws_last_tag_stamp, 1000u);
    // The tag was stamped at 1000. At 1002 its age is 2 and the frame still counts as gameplay; at
    // 1003 the age is 3 and it no longer does.
    s_frame_count = 1002;
    EXPECT_EQ(ws_game_mode(), 1);
    s_frame_count = 1003;
    EXPECT_EQ(ws_game_mode(), 0);

    // Gameplay with an overhead scene latched at frame 1003, then no world geometry.
    s_frame_count = 1003;
    psx_ws_sprite_tag(&cpu);
    ws_sust_ovh_stamp = 1003;
    EXPECT_EQ(gpu_ws_present_native_43(), 0);
    // With the scene's stamp cleared, only what the call above latched at frame 1003 can keep the
    // picture wide. The loop tags a sprite in each frame so that gameplay itself never lapses.
    // Frames 1004 to 1009 are at most 6 away and stay wide; 1010 is 7 away and falls back to 4:3.
    ws_sust_ovh_stamp = 0;
    for (uint32_t f = 1004; f <= 1010; ++f) {
        s_frame_count = f;
        psx_ws_sprite_tag(&cpu);
        EXPECT_EQ(gpu_ws_present_native_43(), f - 1003 <= 6 ? 0 : 1) << "frame " << f;
    }

    // A gameplay gate decides alone.
    const uint32_t values[] = {7, 9};
    // The word at the address is compared with the list: 9 is in it and 8 is not. Frame 2000 lies
    // 990 frames after the last tag, so the tag can't be what makes the first answer 1.
    gpu_ws_set_gameplay_state_gate(0x80060100u, values, 2);
    put(0x80060100u, {9});
    s_frame_count = 2000;
    EXPECT_EQ(ws_game_mode(), 1);
    put(0x80060100u, {8});
    EXPECT_EQ(ws_game_mode(), 0);
    gpu_ws_set_gameplay_state_gate(0, values, 2);
    gpu_ws_set_full_2d(1);
    EXPECT_EQ(ws_game_mode(), 1) << "a gate at address 0 is ignored";
}

TEST_F(WsHud, SpriteTagsStayFreshTwoFramesAndCarryTheAnchorHalfword) {
    gpu_ws_configure(16, 9, kAnchor, 0, 1);
    gpu_ws_set_full_2d(1);
    // Only the low halfword is the anchor, read as signed: 0xFFFF gives -1. The 1 in the high half
    // would show up if a whole word were read.
    put(kAnchor, {0x0001FFFFu});
    CPUState cpu{};
    cpu.read_word = psx_read_word;
    cpu.gpr[4] = 0x80070010u;
    psx_ws_sprite_tag(&cpu);
    executing(0x80070014u, {0x7C808080u, vtx(10, 10), 0});
    int32_t anchor = 0;
    s_frame_count = 1002;
    EXPECT_EQ(ws_tagged_anchor(&anchor), 1);
    EXPECT_EQ(anchor, -1);
    s_frame_count = 1003;
    EXPECT_EQ(ws_tagged_anchor(&anchor), 0);
    s_frame_count = 999;
    EXPECT_EQ(ws_tagged_anchor(&anchor), 0) << "a tag from the future is not fresh";
    // With an anchor address of 0 the hook has nowhere to read from. The second packet has an
    // address of its own, so the tag stored for the first one can't answer for it.
    gpu_ws_configure(16, 9, 0, 0, 1);
    s_frame_count = 1000;
    const uint32_t stamp = ws_last_tag_stamp;
    cpu.gpr[4] = 0x80070100u;
    psx_ws_sprite_tag(&cpu);
    executing(0x80070104u, {0x7C808080u, vtx(10, 10), 0});
    EXPECT_EQ(ws_tagged_anchor(&anchor), 0) << "no anchor address: nothing stored";
    EXPECT_EQ(ws_last_tag_stamp, stamp);
}

// HUD squeeze with 3/4 (16:9): worked values of the fixed-size sprite transform.
TEST_F(WsHud, FixedSpritesSqueezeAboutTheirAnchor) {
    // The new x is anchor + (x - anchor) x 3 / 4, with halves rounded away from zero. 300 about
    // 320 gives 320 - 15 = 305; 10 about 0 gives 7.5, so 8; 150 about 160 gives 160 - 7.5, so 152.
    // Untagged, the sprite at 304 would go to 308 by its right-hand anchor, so 228 shows that the
    // tag wins over position.
    struct Case {
        const char* name;
        int32_t x, size;
        bool tag_anchor_0;
        int32_t new_x, new_w;
    } cases[] = {
        {"right third, anchored at 320", 300, 16, false, 305, 12},
        {"tagged with anchor 0", 304, 16, true, 228, 12},
        {"one pixel stays one pixel", 10, 1, false, 8, 1},
        {"centre, anchored at 160", 150, 20, false, 152, 15},
    };
    uint32_t packet = 0x80070200u;  // each case its own packet
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The frame doesn't advance between cases, so a tag from one case would still be fresh in
        // the next. A new address for each packet keeps it from matching.
        packet += 0x100u;
        gpu_ws_configure(16, 9, c.tag_anchor_0 ? kAnchor : 0, 1, 1);
        gpu_ws_set_full_2d(1);
        put(kAnchor, {0});
        executing(packet + 4u, {0x7C808080u, vtx(c.x, 10), 0});
        if (c.tag_anchor_0) {
            CPUState cpu{};
            cpu.read_word = psx_read_word;
            cpu.gpr[4] = packet;
            psx_ws_sprite_tag(&cpu);
        }
        int32_t x = c.x;
        EXPECT_EQ(ws_sprt_fixed_transform(&x, 10, c.size), c.new_w);
        EXPECT_EQ(x, c.new_x);
    }
    // At 4:3 the ratio is 1/1. The result 0 tells the caller to draw the sprite as it is, and x
    // must be left untouched.
    gpu_ws_configure(4, 3, 0, 1, 1);
    int32_t x = 300;
    EXPECT_EQ(ws_sprt_fixed_transform(&x, 10, 16), 0) << "squeeze 1/1: nothing to do";
    EXPECT_EQ(x, 300);
}

// An ordering table: environment, an empty node, a HUD node with two bars and a full-screen fade.
TEST_F(WsHud, PrepassFindsTheHudGroupsItAndSqueezesThemUntilThePacketChanges) {
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_full_2d(1);
    gpu_ws_set_auto_ui_squash(1);
    const uint32_t env = kList, empty = kList + 0x40, hud = kList + 0x80;
    // A node's tag word holds the count of data words in its top 8 bits and the next node's
    // address in the low 24; 0xFFFFFF ends the list. The first node sets a drawing area of 320 x
    // 240. The empty node has a count of 0 and must be stepped over, not taken for the end.
    put(env, {2u << 24 | (empty & 0xFFFFFFu), 0xE3000000u, 0xE4000000u | 239u << 10 | 319u});
    put(empty, {hud & 0xFFFFFFu});
    // Nine words hold three rectangles of three words each: colour, corner, then height over
    // width. Both bars are 64 x 10. The fade covers the whole drawing area, so it is counted as
    // too big and stays out of the HUD items.
    put(hud, {9u << 24 | 0xFFFFFFu, 0x60FF0000u, vtx(8, 8), 10u << 16 | 64u,  // left bar
              0x6000FF00u, vtx(248, 8), 10u << 16 | 64u,                      // right bar
              0x60000000u, vtx(0, 0), 240u << 16 | 320u});                    // fade
    // The prepass runs inside an open list walk and collects the rectangles by address. The
    // transforms below then look up the executing packet by its source address, so the lookups
    // depend on the prepass having seen that same node.
    gpu_ws_begin_linked_list();
    gpu_ws_prepass_linked_list(env);
    char json[4096];
    psx_ws_ui_groups_json(json, sizeof json);
    const std::string s(json);
    EXPECT_NE(s.find("\"too_big\":1"), std::string::npos) << s;
    EXPECT_NE(s.find("\"n\":2,"), std::string::npos) << s;
    EXPECT_NE(s.find("\"rank\":0,"), std::string::npos) << s;

    executing(hud + 4, {0x60FF0000u, vtx(8, 8), 10u << 16 | 64u});
    int32_t x = 8, w = 64;
    ASSERT_EQ(ws_auto_ui_transform_rect(&x, 8, &w, 10), 1);
    // The left bar is anchored at 0: 8 x 3 / 4 = 6, and its width 64 x 3 / 4 = 48.
    EXPECT_EQ(x, 6);
    EXPECT_EQ(w, 48);
    // The second rectangle starts three words after the first, at hud + 4 + 12.
    executing(hud + 16, {0x6000FF00u, vtx(248, 8), 10u << 16 | 64u});
    x = 248;
    w = 64;
    ASSERT_EQ(ws_auto_ui_transform_rect(&x, 8, &w, 10), 1);
    EXPECT_EQ(x, 266) << "anchored at the right edge: 320 + round(-72 x 3 / 4)";

    // The guest rewrites a word of the HUD node before the walk reaches it: stale.
    gpu_ws_validate_linked_list_node(env, 2);
    // The word at hud + 8 is the left bar's corner, so x goes from 8 to 9 after the prepass
    // recorded the node. Validation over all 9 words finds the change and the transform then
    // declines with 0, leaving the guest's own position. The untouched environment node adds
    // nothing to the stale count.
    put(hud + 8, {vtx(9, 8)});
    gpu_ws_validate_linked_list_node(hud, 9);
    executing(hud + 4, {0x60FF0000u, vtx(9, 8), 10u << 16 | 64u});
    x = 9;
    w = 64;
    EXPECT_EQ(ws_auto_ui_transform_rect(&x, 8, &w, 10), 0);
    psx_ws_ui_groups_json(json, sizeof json);
    EXPECT_NE(std::string(json).find("\"stale\":1"), std::string::npos);
    gpu_ws_end_linked_list();
}

TEST_F(WsHud, GroupsJoinWithinTwentyFourPixelsAndAnchorByThirds) {
    // The items span 0 to 20, 44 to 64 and 89 to 109, so the gaps are 24 and 25. The distance is
    // taken from the neighbouring item's edge, not from the first item: the second reaches to 64,
    // and 89 is still one pixel too far.
    WsUiGroupItem items[] = {
        {5, 0, 20, 0, 10, 0, 0}, {5, 44, 20, 0, 10, 0, 0}, {5, 89, 20, 0, 10, 0, 0}};
    ws_ui_group_assign(items, 3, 320, 0, 0);
    EXPECT_EQ(items[1].root, items[0].root) << "24 pixels apart";
    EXPECT_NE(items[2].root, items[0].root) << "25 pixels apart";
    EXPECT_EQ(ws_ui_anchor_for_bounds(0, 20, 320), 0);
    // With x 100 and width 13 the centre is 106.5, and 6 x 106.5 = 639 is just below 2 x 320 =
    // 640, so the item stays left. Width 14 moves the centre to 107, which gives 642 and the
    // middle anchor. At 300 with width 16 the centre is 308, in the right third.
    EXPECT_EQ(ws_ui_anchor_for_bounds(100, 13, 320), 0);
    EXPECT_EQ(ws_ui_anchor_for_bounds(100, 14, 320), 160) << "6 x centre = 2 x W is the middle";
    EXPECT_EQ(ws_ui_anchor_for_bounds(300, 16, 320), 320);
    // By thirds these two would go to 0 and 320. The fourth argument, 1 here, overrides that and
    // anchors every item at the middle, 160.
    WsUiGroupItem dense[] = {{1, 0, 10, 0, 10, 0, 0}, {2, 300, 10, 0, 10, 0, 0}};
    ws_ui_group_assign(dense, 2, 320, 1, 0);
    EXPECT_EQ(dense[0].anchor, 160);
    EXPECT_EQ(dense[1].anchor, 160);
    // The corners run left to right and then top to bottom, as in a GP0 quad. The second call has
    // the same x values but no height, and a quad without area is no rectangle.
    const int32_t qx[] = {0, 10, 0, 10}, qy[] = {0, 0, 5, 5}, flat[] = {0, 10, 0, 10},
                  zero_h[] = {0, 0, 0, 0};
    EXPECT_EQ(ws_axis_aligned_quad(qx, qy), 1);
    EXPECT_EQ(ws_axis_aligned_quad(flat, zero_h), 0);
}

TEST_F(WsHud, NativeWideOffsetsShiftHudToTheEdgesAndStretchBackdrops) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    ASSERT_EQ(ws_native_wide_active(), 1);
    // At 16:9 the picture would be 320 x 4 / 3 = 426 pixels wide, so each side gains (426 - 320) /
    // 2 = 53, and the present width is 320 + 2 x 53.
    EXPECT_EQ(ws_nw_configured_offset(), 53);
    EXPECT_EQ(ws_nw_present_width(), 426);
    gpu_ws_set_nw_hud_corners(1);
    // The role is looked up by the executing packet, so one must be in place before the shift is
    // asked for. The centres 28, 160 and 300 fall in the left, middle and right thirds, which
    // gives -53, 0 and 53.
    executing(0x80070300u, {0x60808080u, vtx(8, 8), 10u << 16 | 40u});
    EXPECT_EQ(ws_nw_hud_shift(8, 40), -53);
    EXPECT_EQ(ws_nw_hud_shift(140, 40), 0);
    EXPECT_EQ(ws_nw_hud_shift(280, 40), 53);
    // A world role suppresses the shift under a host arena.
    gpu_ws_bg2d_set_host_arena(0x80080000u, 0x1000);
    // The role is stored under the node address, 4 below the command word that executing() was
    // given. The call repeats the arguments that gave -53 above, so only the tag and the arena
    // account for the 0.
    gpu_ws_tag_world_primitive(0x800702FCu, 1);
    EXPECT_EQ(ws_nw_hud_shift(8, 40), 0);
    gpu_ws_bg2d_set_host_arena(0, 0);
    gpu_ws_set_nw_hud_corners(0);

    gpu_ws_set_nw_backdrop(1);
    // A quad over the full 320 x 240 has both outer edges pushed out by the offset: 0 to -53 and
    // 320 to 373. The two quads after it are each just too small in one direction and must come
    // back unchanged.
    int32_t x[4] = {0, 320, 0, 320};
    const int32_t y[4] = {0, 0, 240, 240};
    ws_nw_backdrop_stretch_quad(x, y);
    EXPECT_EQ(x[0], -53);
    EXPECT_EQ(x[1], 373);
    int32_t low[4] = {0, 320, 0, 320};
    const int32_t short_y[4] = {0, 0, 63, 63};
    ws_nw_backdrop_stretch_quad(low, short_y);
    EXPECT_EQ(low[0], 0) << "63 pixels tall is no backdrop";
    int32_t narrow[4] = {0, 295, 0, 295};
    ws_nw_backdrop_stretch_quad(narrow, y);
    EXPECT_EQ(narrow[0], 0) << "25 pixels short of the right edge";

    gpu_ws_configure(21, 9, 0, 0, 2);
    // 320 x (21 / 9) / (4 / 3) = 560, and (560 - 320) / 2 = 120.
    EXPECT_EQ(ws_nw_configured_offset(), 120);
    gpu_ws_configure(4, 3, 0, 0, 2);
    EXPECT_EQ(ws_nw_configured_offset(), 0);
}

TEST_F(WsHud, LocalViewportHalvesTheSplitScreenAndWidensOneHalf) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    gpu_write_gp1(0x03000000u);
    gpu_ws_set_netplay_local_viewport(1, 1);
    EXPECT_EQ(gpu_ws_netplay_local_viewport_width(), 0) << "no split seen yet";
    // The split counts as present while both halves were drawn recently. An age of 8 still passes;
    // 9, set further down, ends it, and the display width goes back from 160 to 320.
    g_gpu.split_recent_left_age = 0;
    g_gpu.split_recent_right_age = 8;
    int32_t base = 0, half = 0, local = 0, side = 0;
    ASSERT_EQ(ws_local_viewport_layout(&base, &half, &local, &side), 1);
    // One half is 160 wide and is widened to the full 426: (426 - 160) / 2 = 133 more on each
    // side. The base of 160 picks the right half of the screen.
    EXPECT_EQ(half, 160);
    EXPECT_EQ(side, 133);
    EXPECT_EQ(local, 426);
    EXPECT_EQ(base, 160);
    EXPECT_EQ(ws_disp_w(), 160);
    g_gpu.split_recent_right_age = 9;
    EXPECT_EQ(gpu_last_frame_vertical_split_screen(), 0);
    EXPECT_EQ(ws_disp_w(), 320);
}

TEST_F(WsHud, CameraViewRevealsOnlyWhatTheLevelHas) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    // The four addresses overlay two words: signed halfwords for the camera, its minimum and its
    // maximum, then a byte that says whether they are valid. The loop packs its rows in this
    // layout.
    const uint32_t cam = 0x80090000u, mn = cam + 2, mx = cam + 4, active = cam + 6;
    gpu_ws_set_view_anchor((int)cam, (int)mn, (int)mx, (int)active);
    // The extra 106 pixels are shared by what the level has on each side. Camera 20 over minimum 0
    // leaves 20 on the left, so the right gets 86 and the picture shifts by 20 - 53 = -33. With
    // the maximum at 50 only 20 + 30 exist, and the missing 56 become two pads of 28. A camera
    // outside its range, or an inactive one, gives the even 53 and 53.
    struct Case {
        int16_t camera, lo, hi;
        uint8_t active;
        WsView view;
    } cases[] = {
        {20, 0, 1000, 1, {20, 86, -33, 0, 0}},
        {20, 0, 50, 1, {20, 30, -5, 28, 28}},
        {2000, 0, 1000, 1, {53, 53, 0, 0, 0}},
        {20, 0, 1000, 0, {53, 53, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        put(cam, {(uint32_t)(uint16_t)c.camera | (uint32_t)(uint16_t)c.lo << 16,
                  (uint32_t)(uint16_t)c.hi | (uint32_t)c.active << 16});
        // The view is read from guest memory here, and ws_view_current returns what was stored, so
        // each row has to be sampled before it is read.
        ws_view_sample();
        WsView v;
        ws_view_current(&v);
        EXPECT_EQ(v.left, c.view.left);
        EXPECT_EQ(v.right, c.view.right);
        EXPECT_EQ(v.shift, c.view.shift);
        EXPECT_EQ(v.pad_left, c.view.pad_left);
        EXPECT_EQ(v.pad_right, c.view.pad_right);
    }
    s_frame_count += 2;
    WsView v;
    ws_view_current(&v);
    EXPECT_EQ(v.left, 53) << "a view sampled two frames ago is not used";
}

// Forward (0, 4096, 0), a cone of about 45 degrees (cosine 724), M 53.
TEST_F(WsHud, AspectConeKeepsWhatTheWiderPictureShowsAndGuardsTheQueues) {
    // The forward vector uses 4096 for 1, the cosine 1024 for 1: 512 is 60 degrees and 724 is 45.
    // Widening scales the tangent by (160 + M) / 160. At depth 1000 the limit moves from about
    // 1000 to 1331 with M 53, so 1100 is out without a margin and in with it.
    EXPECT_EQ(psx_ws_aspect_cone_contains(0, 1000, 0, 0, 4096, 0, 512, 0), 1) << "straight ahead";
    EXPECT_EQ(psx_ws_aspect_cone_contains(1100, 1000, 0, 0, 4096, 0, 724, 0), 0);
    EXPECT_EQ(psx_ws_aspect_cone_contains(1100, 1000, 0, 0, 4096, 0, 724, 53), 1);
    EXPECT_EQ(psx_ws_aspect_cone_contains(0, -1000, 0, 0, 4096, 0, 724, 53), 0) << "behind";
    EXPECT_EQ(psx_ws_aspect_cone_contains(0, 1000, 0, 0, 4096, 0, 0, 53), 0) << "no threshold";
    // Angles use 4096 for a full turn. 512 is 45 degrees; its tangent times 213 / 160 gives 53.1
    // degrees, or 604. Zero stays zero, an angle past the quarter turn is capped at 1023, and M 0
    // returns the input.
    const struct {
        uint32_t a;
        int32_t m;
        uint32_t widened;
    } angles[] = {{512, 53, 604}, {256, 53, 329}, {0, 53, 0}, {2000, 53, 1023}, {512, 0, 512}};
    for (const auto& a : angles) EXPECT_EQ(psx_ws_widen_angle_q12(a.a, a.m), a.widened) << a.a;

    // The forward vector is stored as halfwords: x 0, y 4096, z 0.
    put(kCone, {4096u << 16, 0});
    const uint32_t pc = 0x80012340u, word = 0x0109482Au, queue_count = kCone + 0x10;
    const int32_t cosine = 724;
    // Bit 3 in the first mask sends objects of type 3 to the first queue. It holds 10, of which 2
    // stay in reserve, so objects are accepted while the count is below 8.
    const uint32_t caps[3] = {10, 0, 0}, masks[3] = {1u << 3, 0, 0},
                   counts[3] = {queue_count, 0, 0};
    gpu_ws_set_aspect_cone(&pc, &word, &cosine, nullptr, nullptr, nullptr, nullptr, nullptr, 1,
                           kCone, 0, 40, 2, counts, caps, masks);
    const uint32_t object = 0x800A0000u;
    put(object, {3});  // type 3: the first queue
    // The second argument is the game's own verdict, and the result uses the same sense: 1 rejects
    // the object, 0 keeps it.
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, object, 1100, 1000, 0), 1u) << "M 0: the game's own";
    gpu_ws_set_margin_override(53);
    gpu_ws_set_cull_guard_pixels(20);
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 0, object, 1100, 1000, 0), 0u) << "the game keeps it";
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, object, 1300, 1000, 0), 0u)
        << "in the guard band, the queue has room (0 < 10 - 2)";
    put(queue_count, {8});
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, object, 1300, 1000, 0), 1u) << "queue full";
    put(queue_count, {0});
    // This call also matters for the next one: it leaves the object marked as kept, which the
    // hysteresis band requires.
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, object, 1300, 1000, 0), 0u);
    // Just outside the outer cone (1331) but inside the hysteresis band (93 pixels): kept.
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, object, 1400, 1000, 0), 0u);
    // The band limit at depth 1000 is 1000 x (160 + 93) / 160, about 1581, so 1700 is rejected.
    // That also drops the kept mark, which is why 1400, accepted a moment ago, now fails.
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, object, 1700, 1000, 0), 1u) << "beyond the band";
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, object, 1400, 1000, 0), 1u) << "not kept last time";
    EXPECT_EQ(psx_ws_aspect_cone_result(pc, 1, 0, 1300, 1000, 0), 1u) << "no object to queue";
    GpuWsAspectConeSiteDebug d{};
    ASSERT_EQ(gpu_ws_get_aspect_cone_site_debug(pc, &d), 1);
    EXPECT_EQ(d.address, 0x80012340u);
    // Each of the nine calls lands in exactly one counter. The two queue rejects are the full
    // queue and the object at address 0; the two outside rejects are 1700 and the second 1400.
    // Adding or moving a call above changes these numbers.
    EXPECT_EQ(d.identity_43, 1u);
    EXPECT_EQ(d.vanilla_keep, 1u);
    EXPECT_EQ(d.guard_keep, 2u);
    EXPECT_EQ(d.hysteresis_keep, 1u);
    EXPECT_EQ(d.queue_reject, 2u);
    EXPECT_EQ(d.outside_reject, 2u);
    gpu_ws_set_margin_override(-1);
    gpu_ws_set_cull_guard_pixels(0);
}

TEST_F(WsHud, BackgroundColumnHooksWidenOnlyAWidenedNativeWideFrame) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_full_2d(1);
    // The side view (53, 53): four more columns on each side.
    EXPECT_EQ(psx_ws_qrv4_bg_cols(21), 29);
    EXPECT_EQ(psx_ws_qrv4_bg_startcol(10), 6);
    EXPECT_EQ(psx_ws_qrv4_bg_startcol(2), 62) << "modulo 64";
    EXPECT_EQ(psx_ws_qrv4_bg_startx(100), 36);
    EXPECT_EQ(psx_ws_qrv4_bg_stream_left(100), 36);
    EXPECT_EQ(psx_ws_qrv4_bg_stream_right(300), 364);
    EXPECT_EQ(psx_ws_bg2d_undercap(1100, 1200), 0) << "the configured cap replaces the game's";
    EXPECT_EQ(psx_ws_qrv4_bg_bufbase(0x12345), 0x12345);
    gpu_ws_bg2d_set_host_arena(0x80080000u, 0x1000);
    EXPECT_EQ(psx_ws_qrv4_bg_cols(21), 21) << "host arena: the game's own";
    EXPECT_EQ(psx_ws_qrv4_bg_startx(100), 100);
    gpu_ws_bg2d_set_host_arena(0x80080010u, 0x1000);
    EXPECT_EQ(psx_ws_qrv4_bg_cols(21), 29) << "an unaligned arena is off";
    gpu_ws_bg2d_set_host_arena(0, 0);
    gpu_ws_set_full_2d(0);
    EXPECT_EQ(psx_ws_qrv4_bg_cols(21), 21) << "shown 4:3";
    // The start column is wrapped modulo 64 even when nothing is widened: 70 gives 6. The game's
    // own cap of 1000 applies again below.
    EXPECT_EQ(psx_ws_qrv4_bg_startcol(70), 6);
    EXPECT_EQ(psx_ws_qrv4_bg_undercap(999), 1);
    EXPECT_EQ(psx_ws_qrv4_bg_undercap(1000), 0);
}

TEST_F(WsHud, StageInitClearsTheMarginsOncePerFrame) {
    gpu_ws_configure(16, 9, 0, 0, 2);
    gpu_ws_set_clear_reveal(1);
    const uint32_t g0 = g_qrv4_void_generation;
    psx_ws_qrv4_bg_stage_init();
    psx_ws_qrv4_bg_stage_init();
    EXPECT_EQ(g_qrv4_void_generation, g0 + 1u);
    s_frame_count += 1;
    psx_ws_qrv4_bg_stage_init();
    EXPECT_EQ(g_qrv4_void_generation, g0 + 2u);
    gpu_ws_set_clear_reveal(0);
    // The frame has to advance first. Within the same frame the once-per-frame rule alone would
    // hold the generation back, and the switch would go untested.
    s_frame_count += 1;
    psx_ws_qrv4_bg_stage_init();
    EXPECT_EQ(g_qrv4_void_generation, g0 + 2u);
}

}  // namespace
