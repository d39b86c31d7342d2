// Coherence rules of the OpenGL renderer that need no GPU: the upload queue's merging of CPU
// rectangles, and its collapse while the GPU pipeline is not ready.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

extern "C" {
#include "gl_internal.h"
#include "cpu_state.h"
}

namespace {

using Rect = std::array<int, 4>;

std::vector<Rect> queued() {
    std::vector<Rect> out;
    for (int i = 0; i < gl_rs.up_nrects; ++i) {
        const GlDirtyRect& r = gl_rs.up_rects[i];
        out.push_back({r.x0, r.y0, r.x1, r.y1});
    }
    return out;
}

TEST(GlUploadQueue, MergesOnlyExactUnions) {
    ASSERT_EQ(gl_rs.raster_ok, 0);
    struct Step {
        Rect add;
        std::vector<Rect> after;
    };
    const Step steps[] = {
        {{0, 0, 9, 9}, {{0, 0, 9, 9}}},
        {{10, 0, 19, 9}, {{0, 0, 19, 9}}},                     // same rows, touching: one rectangle
        {{0, 10, 19, 12}, {{0, 0, 19, 12}}},                   // same columns, touching
        {{5, 5, 6, 6}, {{0, 0, 19, 12}}},                      // inside: nothing changes
        {{21, 0, 30, 12}, {{0, 0, 19, 12}, {21, 0, 30, 12}}},  // a one-column gap stays apart
        {{-5, -5, 40, 20}, {{0, 0, 40, 20}, {21, 0, 30, 12}}},  // clamped, then takes in the first
    };
    gl_rs.up_nrects = 0;
    for (const Step& s : steps) {
        gl_up_add(s.add[0], s.add[1], s.add[2], s.add[3]);
        EXPECT_EQ(queued(), s.after) << s.add[0] << "," << s.add[1];
    }
    gl_rs.up_nrects = 0;
}

TEST(GlUploadQueue, TransferSplitsAtTheVramEdges) {
    gl_rs.up_nrects = 0;
    gl_up_add_transfer(1000, 500, 48, 24);
    const std::vector<Rect> want = {
        {1000, 500, 1023, 511}, {0, 500, 23, 511}, {1000, 0, 1023, 11}, {0, 0, 23, 11}};
    EXPECT_EQ(queued(), want);
    gl_rs.up_nrects = 0;
}

TEST(GlUploadQueue, SeventeenthRectangleBeforeTheGpuIsReadyCollapsesToTheBoundingBox) {
    ASSERT_EQ(gl_rs.raster_ok, 0);
    gl_rs.up_nrects = 0;
    for (int i = 0; i < 17; ++i) gl_up_add(i * 20, i * 10, i * 20 + 5, i * 10 + 3);
    EXPECT_EQ(queued(), std::vector<Rect>({{0, 0, 16 * 20 + 5, 16 * 10 + 3}}));
    gl_rs.up_nrects = 0;
}

}  // namespace

namespace {

TEST(GlSettings, PostGammaAndModesAreClampedAsStored) {
    const struct {
        float in, out;
    } gammas[] = {{1.003f, 1.0f}, {0.2f, 0.5f}, {7.0f, 3.0f}, {1.8f, 1.8f}, {NAN, 1.0f}};
    for (const auto& g : gammas) {
        gl_renderer_set_post_gamma(g.in);
        EXPECT_FLOAT_EQ(gl_renderer_get_post_gamma(), g.out) << g.in;
    }
    gl_renderer_set_ws_ablate(2);
    EXPECT_EQ(gl_renderer_get_ws_ablate(), 2u);
    gl_renderer_set_ws_ablate(9);
    EXPECT_EQ(gl_renderer_get_ws_ablate(), 0u);
    EXPECT_EQ(gl_renderer_set_bezel(nullptr, 0, 0), 1);  // removing needs no context
    const uint8_t px[4] = {1, 2, 3, 4};
    EXPECT_EQ(gl_renderer_set_bezel(px, 1, 1), 0);  // making one does
    EXPECT_EQ(gl_renderer_has_bezel(), 0);
}

// 320 wide at 16:9 widens to 426; at scale 4 a 1600 limit caps it at 400, so 4:3 is stretched to
// 4 x 399 : 3 x 320 = 133:80; a 2000 limit (cap 500) fits and leaves 16:9.
TEST(GlSettings, WideAspectIsLoweredToWhatTheGpuLimitAllows) {
    ASSERT_EQ(gl_rs.raster_ok, 0);
    int num = 16, den = 9;
    EXPECT_EQ(gl_renderer_fit_wide_aspect(320, &num, &den), 0);  // no GPU raster
    gl_rs.raster_ok = 1;
    gl_rs.out_scale = 4;
    gl_rs.gl_max_dim = 1600;
    EXPECT_EQ(gl_renderer_fit_wide_aspect(320, &num, &den), 1);
    EXPECT_EQ(num, 133);
    EXPECT_EQ(den, 80);
    num = 16, den = 9;
    gl_rs.gl_max_dim = 2000;
    EXPECT_EQ(gl_renderer_fit_wide_aspect(320, &num, &den), 0);
    EXPECT_EQ(num, 16);
    EXPECT_EQ(den, 9);
    gl_rs.raster_ok = 0;
    gl_rs.out_scale = 1;
    gl_rs.gl_max_dim = 0;
}

}  // namespace

namespace {

TEST(GlSizing, BudgetSettingIsReadAsWholeMebibytes) {
    const uint64_t two_gib = 2147483648ull;
    const struct {
        const char* env;
        uint64_t bytes;
    } cases[] = {{nullptr, two_gib},       {"", two_gib},         {"0", 0},
                 {"64", 64ull << 20},      {"512", 512ull << 20}, {"12x", two_gib},
                 {"99999999999", two_gib}, {"-5", two_gib}};
    for (const auto& c : cases)
        EXPECT_EQ(gl_vram_budget_from(c.env), c.bytes) << (c.env ? c.env : "(unset)");
}

// The full-VRAM scale: the largest request that fits the GPU limit (1024 x scale columns) and the
// budget (4 MiB x scale^2), with the reasons it was lowered.
TEST(GlSizing, FullVramScaleFitsTheLimitAndTheBudget) {
    const uint64_t mib = 1048576ull;
    const struct {
        int request, limit;
        uint64_t budget;
        int scale, reason;
    } cases[] = {
        {48, 16384, 0, 16, 1 | 4},        // texture limit and the 32x ceiling
        {8, 0, 64 * mib, 4, 2},           // 4 MiB x 16 = 64 MiB fits, 25 x 4 MiB does not
        {16, 1 << 20, 512 * mib, 11, 2},  // 484 MiB fits, 576 MiB does not
        {8, 8192, 2048 * mib, 8, 0},      // fits as asked
        {8, 4096, 2048 * mib, 4, 1},      // 4096 columns stop at 4x
        {1, 512, 0, 1, 0},                // 1x is never lowered
        {3, 1000, 0, 1, 1},               // not even 2x fits
    };
    for (const auto& c : cases) {
        int reason = -1;
        EXPECT_EQ(gl_full_vram_scale(c.request, c.limit, c.budget, &reason), c.scale)
            << c.request << " " << c.limit;
        EXPECT_EQ(reason, c.reason) << c.request << " " << c.limit;
    }
}

// Fills, copies, draws and uploads mark the 16 x 16 tiles they touch (clamped to VRAM) for the
// presenter; packs, copy sources and read-backs do not.
TEST(GlPresentDirty, EventsMarkTheirTilesClampedToVram) {
    gl_rs.raster_ok = 1;
    for (auto& w : gl_rs.present_dirty) w = 0;
    gl_coh_record(2, 10, 0, 40, 15);  // fill: tiles 0..2 of band 0
    EXPECT_EQ(gl_rs.present_dirty[0], 0x7ull);
    EXPECT_EQ(gl_renderer_present_rect_dirty(48, 0, 16, 16), 0);
    EXPECT_EQ(gl_renderer_present_rect_dirty(32, 15, 1, 1), 1);
    gl_coh_record(6, 100, 100, 200, 200);  // pack
    gl_coh_record(3, 100, 100, 200, 200);  // copy source
    gl_coh_record(7, 100, 100, 200, 200);  // read-back
    EXPECT_EQ(gl_renderer_present_rect_dirty(100, 100, 100, 100), 0);
    gl_coh_record(5, -5, 30, 3, 33);  // a draw partly left of VRAM: tile 0 of band 1
    EXPECT_EQ(gl_rs.present_dirty[1], 0x1ull);
    gl_coh_record(1, 2000, 600, 2100, 700);  // an upload wholly outside: nothing
    EXPECT_EQ(gl_rs.present_dirty[31], 0ull);
    gl_coh_record(4, 0, 500, 1023, 511);  // a copy across a whole row of tiles
    EXPECT_EQ(gl_rs.present_dirty[31], ~0ull);
    EXPECT_EQ(gl_renderer_present_rect_dirty(-100, -100, 5000, 5000), 1);
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 0, 10), 0);  // empty
    gl_rs.raster_ok = 0;
    EXPECT_EQ(gl_renderer_present_rect_dirty(0, 0, 16, 16), 0);  // no GPU raster
    for (auto& w : gl_rs.present_dirty) w = 0;
}

}  // namespace

namespace {

// The ring keeps the last 65536 events: event n is overwritten by event n + 65536. Each carries
// the low half of the host frame counter.
TEST(GlCoherenceRing, KeepsTheLast65536EventsWithTheirFrame) {
    const uint64_t first = gl_renderer_coh_total();
    s_frame_count = 0x1234567890ull;
    for (int i = 0; i <= 65536; ++i) gl_coh_record(6, i & 1023, 7, (i & 1023) + 1, 8);
    s_frame_count = 0;
    EXPECT_EQ(gl_renderer_coh_total(), first + 65537);
    GlCoherenceEvent e{};
    EXPECT_EQ(gl_renderer_coh_get(first, &e), 0);
    ASSERT_EQ(gl_renderer_coh_get(first + 1, &e), 1);
    EXPECT_EQ(e.kind, 6);
    EXPECT_EQ(e.x0, 1);
    EXPECT_EQ(e.x1, 2);
    EXPECT_EQ(e.frame, 0x34567890u);
    ASSERT_EQ(gl_renderer_coh_get(first + 65536, &e), 1);
    EXPECT_EQ(e.x0, 0);  // 65536 & 1023
    EXPECT_EQ(gl_renderer_coh_get(first + 65537, &e), 0);
}

}  // namespace
