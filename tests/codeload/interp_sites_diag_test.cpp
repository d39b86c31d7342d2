// The draw-distance clamp table (cap, order, lookups, switch) and the interpreter diagnostics:
// the xprobe watch list and its frame trip, the probe report and the hot-site report.
#include "interp_fixture.h"

extern "C" {
#include "interp_api.h"
}

#include <string>
#include <vector>

namespace {

// The site table and the switch outlive a test, so both are emptied here; otherwise the next test
// would start with this one's sites.
class ClampSites : public ::testing::Test {
  protected:
    void TearDown() override {
        psx_draw_distance_set_clamp_sites(nullptr, 0);
        psx_mod_set_draw_distance_clamp(0);
    }
};

TEST_F(ClampSites, AtMost256SitesAreKeptInConfigurationOrderThenSorted) {
    std::vector<PSXDrawDistanceClampSite> sites;
    // The loop index goes into the word's low half and into max, so a site that is found tells
    // which turn of the loop made it.
    for (uint32_t i = 0; i < 300;
         ++i)  // descending addresses; the first 256 are 0x80010000 + 4*(299..44)
        sites.push_back({0x80010000u + 4u * (299u - i), 0x24020000u + i, 2u, (int32_t)i});
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(sites.data(), 300), 256);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zandrel: [[draw_distance.clamp]] lists 300 sites; keeping the first 256\n");
    EXPECT_EQ(psx_draw_distance_clamp_site_count(), 256);
    // Kept: i = 0..255, i.e. addresses for 299..44; 0x80010000 + 4*44 is the lowest kept.
    const PSXDrawDistanceClampSite* low =
        psx_draw_distance_clamp_find(0x800100B0u, 0x24020000u + 255u);
    ASSERT_NE(low, nullptr);
    EXPECT_EQ(low->address, 0x000100B0u);  // stored physical
    EXPECT_EQ(low->max, 255);
    // Index 256 is the first past the cap, at 4 * (299 - 256) = 0xAC. Sorting before the cut would
    // have kept this low address and lost the high ones instead.
    EXPECT_EQ(psx_draw_distance_clamp_find(0x800100ACu, 0x24020000u + 256u), nullptr);  // dropped
    EXPECT_EQ(psx_draw_distance_clamp_find(0xA00100B0u, 0x24020000u + 255u), low);  // any segment
    // The address alone is not enough: the instruction word must match too, so different code at
    // the same place finds no site.
    EXPECT_EQ(psx_draw_distance_clamp_find(0x800100B0u, 0x24020001u), nullptr);     // other word
}

TEST_F(ClampSites, TheSwitchMakesTheClampLiveWithoutReinstalling) {
    const PSXDrawDistanceClampSite site = {0x80020000u, 0x24420001u, 2u, 100};
    // Switched off before the install, so the next lines show that installing sites alone does not
    // make the clamp live.
    psx_mod_set_draw_distance_clamp(0);
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(&site, 1), 1);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 0);
    EXPECT_EQ(psx_mod_set_draw_distance_clamp(1), 1);
    EXPECT_EQ(psx_mod_draw_distance_clamp_enabled(), 1);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 1);
    // The result is 1 although the clamp goes off: in these cases it follows whether sites are
    // installed, not the state just set.
    EXPECT_EQ(psx_mod_set_draw_distance_clamp(0), 1);
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 0);
    // A negative count empties the table even with a valid pointer.
    EXPECT_EQ(psx_draw_distance_set_clamp_sites(&site, -1), 0);
    EXPECT_EQ(psx_draw_distance_clamp_site_count(), 0);
    EXPECT_EQ(psx_mod_set_draw_distance_clamp(1), 0);  // no sites: not live
    EXPECT_EQ(g_psx_draw_distance_clamp_live, 0);
}

TEST(InterpDiag, WatchListParsesMixedBasesAndKeeps32) {
    // Comma, space and semicolon all separate entries, and each entry picks its own base. Without
    // a 0x prefix, 80046264 is decimal, that is 0x04C568B8.
    dirty_ram_xprobe_watch_set("0x8001A954, 80046264;0x1000");
    ASSERT_EQ(dirty_ram_xprobe_watch_count(), 3);
    uint32_t v = 0;
    EXPECT_EQ(dirty_ram_xprobe_watch_get(0, &v), 1);
    // Entries are kept as physical addresses, with the segment bits of 0x8001A954 removed.
    EXPECT_EQ(v, 0x0001A954u);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(1, &v), 1);
    EXPECT_EQ(v, 80046264u & 0x1FFFFFFFu);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(2, nullptr), 1);
    EXPECT_EQ(dirty_ram_xprobe_watch_get(3, &v), 0);
    std::string many;
    // One value more than the list holds, so a count of 32 shows the cap and not the length of the
    // input.
    for (int i = 0; i < 33; ++i) many += std::to_string(i + 1) + ",";
    dirty_ram_xprobe_watch_set(many.c_str());
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 32);
    dirty_ram_xprobe_watch_set(nullptr);
    EXPECT_EQ(dirty_ram_xprobe_watch_count(), 0);
}

TEST(InterpDiag, TheProbeReportStaysValidWithNoEvents) {
    // Emptied first so that the report does not depend on what an earlier test watched.
    dirty_ram_xprobe_watch_set(nullptr);
    std::vector<char> buf(65536);
    const int n = dirty_ram_xprobe_json(buf.data(), buf.size());
    const std::string text(buf.data(), (size_t)n);
    EXPECT_EQ(text.front(), '{');
    EXPECT_NE(text.find("\"watched\": []"), std::string::npos) << text;
    EXPECT_NE(text.find("\"detail\": []"), std::string::npos) << text;
    // The closing characters show that the report was finished, not cut off.
    EXPECT_EQ(text.substr(text.size() - 5), "]\n  }");
    // A tiny buffer is never overrun.
    char tiny[16];
    // The result must be the length written; the length needed, as snprintf returns it, would
    // exceed 16 here.
    EXPECT_LT(dirty_ram_xprobe_json(tiny, sizeof tiny), (int)sizeof tiny);
}

TEST(InterpDiag, TheFrameTripHaltsOnTheCrossingPastTheThreshold) {
    ThreadsafeDeathTestsGuard style;
    // The block runs in a child process, so the armed trip, the watch list and the frame number do
    // not reach other tests. With a threshold of 3 the fourth crossing must end the process with
    // code 1; if it returned, exit(0) would fail the expected code.
    EXPECT_EXIT(
        {
            CPUState cpu{};
            dirty_ram_xprobe_watch_set("0x80046264");
            dirty_ram_xprobe_arm(3, 0, 0);
            s_frame_count = 7;
            for (int i = 0; i < 3; ++i)
                dirty_ram_xprobe_call_note(&cpu, 0x80046264u, 0x80010000u, 0);
            fprintf(stderr, "three crossings pass\n");
            dirty_ram_xprobe_call_note(&cpu, 0x80046264u, 0x80010000u, 0);
            fprintf(stderr, "not reached\n");
            exit(0);
        },
        testing::ExitedWithCode(1), "three crossings pass");
}

TEST(InterpDiag, HotSitesReportPerFrameHistory) {
    std::vector<char> buf(8192);
    dirty_ram_re954_json(buf.data(), buf.size());
    const std::string before(buf.data());
    // Position 0 means that the text opens with its key, not a brace: it is a fragment of a larger
    // JSON object.
    EXPECT_EQ(before.find("  \"reentry_interp_8001A954\": {"), 0u);
    EXPECT_NE(before.find("\"dispatch_80046264\""), std::string::npos);
    // With no buffer and size 0, nothing is written and the length is 0.
    EXPECT_EQ(dirty_ram_re954_json(nullptr, 0), 0);
}

}  // namespace
