/* Render-pass planning arithmetic: which present times of the next guest frame get an in-between
 * image, how many the time budget allows, which images bracket a present, and the running cost
 * estimate of one pass. Pure functions in counter ticks; phases are 16.16 fractions of a frame. */
#ifndef RENDER_PASS_PLAN_H
#define RENDER_PASS_PLAN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct RenderPassPlanInput {
    double present_start, present_period, frame_start, frame_span, pass_cost, budget;
    uint32_t max_phases;
} RenderPassPlanInput;

typedef struct RenderPassCostModel {
    double estimate;
    double first[3];
    uint32_t samples, warmup_skipped, plans_since, replan_interval;
    double previous;
} RenderPassCostModel;

uint32_t render_pass_plan_phases(const RenderPassPlanInput* in, uint32_t* phases,
                                 uint32_t* raw_count);
int render_pass_gen_select(const uint32_t* table, uint32_t count, uint32_t* lower, uint32_t* upper,
                           float* fraction, double x);
int render_pass_select(const uint32_t* table, uint32_t count, uint32_t* lower, uint32_t* upper,
                       float* fraction, double x);
double render_pass_ema(double previous, double sample);
void render_pass_cost_add(RenderPassCostModel* m, int warmup, double ticks);
double render_pass_cost_estimate(const RenderPassCostModel* m);
int render_pass_cost_note_plan(RenderPassCostModel* m);
double render_pass_budget(double idle, double pass, double span, double fraction);

#ifdef __cplusplus
}
#endif

#endif
