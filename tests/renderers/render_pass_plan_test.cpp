// Render-pass planning arithmetic: present ticks of the next guest frame become phases, thinned
// evenly and limited by the time budget; images bracketing a present; the pass cost estimate.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

extern "C" {
#include "render_pass_plan.h"
}

namespace {

// Tick values exact in binary floating point, so that no walk lands a hair before the frame end.

RenderPassPlanInput input(double present_start, double period, double span, uint32_t max) {
    RenderPassPlanInput in{};
    in.present_start = present_start;
    in.present_period = period;
    in.frame_start = 0.0;
    in.frame_span = span;
    in.pass_cost = 0.0;
    in.budget = -1.0;
    in.max_phases = max;
    return in;
}

TEST(RenderPassPlan, PresentTicksBecomePhasesMovedPastTheFrameStart) {
    uint32_t ph[64] = {}, raw = 9;
    // 120 presents/s over a 60 Hz frame, the next present at the frame start: moved one period on.
    RenderPassPlanInput in = input(0.0, 1000.0, 2000.0, 16);
    ASSERT_EQ(render_pass_plan_phases(&in, ph, &raw), 1u);
    EXPECT_EQ(raw, 1u);
    EXPECT_EQ(ph[0], 32768u);
    // A present start long before the frame: the first tick strictly after it.
    in = input(-10250.0, 1000.0, 4000.0, 16);
    ASSERT_EQ(render_pass_plan_phases(&in, ph, &raw), 4u);
    EXPECT_EQ(ph[0], 12288u);  // 0.1875
    EXPECT_EQ(ph[3], 61440u);  // 0.9375
    // Nothing before the frame end; no input; no room.
    in = input(5000.0, 1000.0, 2000.0, 16);
    EXPECT_EQ(render_pass_plan_phases(&in, ph, &raw), 0u);
    EXPECT_EQ(render_pass_plan_phases(nullptr, ph, &raw), 0u);
    in = input(0.0, 1000.0, 2000.0, 0);
    EXPECT_EQ(render_pass_plan_phases(&in, ph, &raw), 0u);
}

TEST(RenderPassPlan, FortyRawPhasesAreThinnedEvenlyToSixteen) {
    uint32_t ph[64] = {}, raw = 0;
    // 41 ticks per frame: 40 phases at k/41 (the first below 1/64 is skipped).
    RenderPassPlanInput in = input(0.0, 1000.0, 41000.0, 16);  // first tick 1/41 (>= 1/64)
    ASSERT_EQ(render_pass_plan_phases(&in, ph, &raw), 16u);
    EXPECT_EQ(raw, 40u);
    const int expect[16] = {1, 3, 6, 8, 11, 13, 16, 18, 21, 23, 26, 28, 31, 33, 36, 38};
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(ph[k], (expect[k] + 1) / 41.0 * 65536.0, 1.0) << k;
}

TEST(RenderPassPlan, BudgetAndCostLimitTheCount) {
    uint32_t ph[64] = {}, raw = 0;
    RenderPassPlanInput in = input(0.0, 1000.0, 4000.0, 16);  // three phases; ticks of 1 ms
    in.budget = 10.0;
    in.pass_cost = 4.0;
    EXPECT_EQ(render_pass_plan_phases(&in, ph, &raw), 2u);
    in.pass_cost = 0.0;
    EXPECT_EQ(render_pass_plan_phases(&in, ph, &raw), 1u) << "one pass while no estimate exists";
    in.budget = 0.0;
    EXPECT_EQ(render_pass_plan_phases(&in, ph, &raw), 0u);
    EXPECT_EQ(raw, 3u) << "the raw count stays as found";
    struct Budget {
        double a, b, f, q, want;
    } budgets[] = {{0, 0, 100, 0.8, 80}, {10, 20, 100, 0.5, 15}, {200, 0, 100, 1.5, 100},
                   {-5, 10, 100, 1, 10}, {10, 10, 0, 1, 0},      {10, 10, 100, 0, 0}};
    for (const Budget& b : budgets)
        EXPECT_DOUBLE_EQ(render_pass_budget(b.a, b.b, b.f, b.q), b.want);
}

TEST(RenderPassPlan, SelectionBracketsThePresentPosition) {
    const uint32_t t[3] = {16384, 32768, 49152};
    struct Case {
        double x;
        int ok;
        uint32_t lo, hi;
        float f;
    } cases[] = {
        {0.6, 1, 1, 2, 0.4f},    {0.1, 1, 0, 0, 0.0f},
        {0.9, 1, 2, 2, 0.0f},    {0.5001, 1, 1, 1, 0.0f},  // within 1/256 of an image
        {0.7498, 1, 2, 2, 0.0f},                           // within 1/256 of the next
        {4.5, 0, 0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        uint32_t lo = 9, hi = 9;
        float f = -1.0f;
        EXPECT_EQ(render_pass_gen_select(t, 3, &lo, &hi, &f, c.x), c.ok) << c.x;
        if (!c.ok) continue;
        EXPECT_EQ(lo, c.lo) << c.x;
        EXPECT_EQ(hi, c.hi) << c.x;
        EXPECT_NEAR(f, c.f, 1e-4) << c.x;
    }
    EXPECT_EQ(render_pass_gen_select(nullptr, 3, nullptr, nullptr, nullptr, 0.5), 0);
    EXPECT_EQ(render_pass_select(t, 3, nullptr, nullptr, nullptr, 6.0), 1) << "no limit on x";
}

TEST(RenderPassPlan, CostModelTakesTheMedianThenAveragesAndRemeasures) {
    RenderPassCostModel m{};
    render_pass_cost_add(&m, 1, 100.0);  // a warm-up sample is only counted as skipped
    EXPECT_EQ(m.warmup_skipped, 1u);
    render_pass_cost_add(&m, 0, 5.0);
    render_pass_cost_add(&m, 0, 9.0);
    EXPECT_EQ(render_pass_cost_estimate(&m), 0.0);
    render_pass_cost_add(&m, 0, 7.0);
    EXPECT_EQ(render_pass_cost_estimate(&m), 7.0);
    render_pass_cost_add(&m, 0, 3.0);
    EXPECT_EQ(render_pass_cost_estimate(&m), 6.0);
    render_pass_cost_add(&m, 0, -1.0);
    EXPECT_EQ(render_pass_cost_estimate(&m), 6.0);
    // After 30 plans a re-measurement starts; a median of 70 % of the old estimate keeps 30, one
    // of 90 % doubles the interval.
    int restarts = 0;
    for (int i = 0; i < 30; ++i) restarts += render_pass_cost_note_plan(&m);
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(render_pass_cost_estimate(&m), 0.0);
    for (double s : {4.2, 4.2, 4.2}) render_pass_cost_add(&m, 0, s);
    EXPECT_EQ(m.replan_interval, 0u);
    for (int i = 0; i < 30; ++i) restarts += render_pass_cost_note_plan(&m);
    EXPECT_EQ(restarts, 2);
    for (double s : {3.9, 3.9, 3.9}) render_pass_cost_add(&m, 0, s);
    EXPECT_EQ(m.replan_interval, 60u);
    EXPECT_DOUBLE_EQ(render_pass_ema(0.0, 8.0), 8.0);
    EXPECT_DOUBLE_EQ(render_pass_ema(8.0, 4.0), 7.0);
}

}  // namespace
