// The guest-facing widescreen functions reach the GPU: primitive roles a plug-in tags are what
// the GPU finds for the packet it executes, and the backdrop preload switch is the GPU's.
#include <gtest/gtest.h>

extern "C" {
#include "gpu_internal.h"
#include "gpu_widescreen.h"
#include "psx_mod_guest.h"
#include "ws_internal.h"
}

namespace {

// The role the GPU sees for the packet whose tag word sits at tag_address.
struct Role {
    int found = 0;
    uint8_t side = 0, world = 0;
};
Role role_of_packet_after(uint32_t tag_address) {
    Role r;
    g_gpu.gp0_cmd_source_addr = tag_address + 4u;
    r.found = ws_role_lookup(&r.side, &r.world);
    g_gpu.gp0_cmd_source_addr = 0xFFFFFFFFu;
    return r;
}

TEST(WidescreenForwarders, TaggedPrimitivesReachTheGpuRoleTable) {
    EXPECT_EQ(role_of_packet_after(0x80070300u).found, 0);
    psx_mod_tag_hud_primitive(0x80070300u, -1);
    Role r = role_of_packet_after(0x80070300u);
    ASSERT_EQ(r.found, 1);
    EXPECT_EQ(r.side, 255u) << "left";
    EXPECT_EQ(r.world, 0u);

    psx_mod_tag_world_primitive(0x80070300u, 1);
    r = role_of_packet_after(0x80070300u);
    EXPECT_EQ(r.side, 255u) << "a world tag in the same frame keeps the HUD side";
    EXPECT_EQ(r.world, 1u);

    psx_mod_tag_hud_primitive(0x80070400u, 3);
    r = role_of_packet_after(0x80070400u);
    ASSERT_EQ(r.found, 1);
    EXPECT_EQ(r.side, 1u) << "right";
}

TEST(WidescreenForwarders, AdaptiveBackdropPreloadIsTheGpuSwitch) {
    psx_mod_set_adaptive_backdrop_preload(1);
    EXPECT_EQ(gpu_ws_backdrop_margin(), -2);
    psx_mod_set_adaptive_backdrop_preload(0);
    EXPECT_EQ(gpu_ws_backdrop_margin(), 0);
}

}  // namespace
