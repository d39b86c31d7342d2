// GTE lighting and colour commands: the four shared steps (light transform, light colour, colour
// multiply, depth cue), the colour FIFO push, and the twelve commands built from them. FLAG is
// cleared once per command and accumulates over the three vertices of the triple forms.
#include "gte_arith.h"
#include "gte_state.h"

namespace Zandrel::GTE {
namespace {

void begin(GTEState* s) { s->flag = 0; }
void finish(GTEState* s) {
    if (s->flag & kFlagErrorMask) s->flag |= 0x80000000u;
}

// Depth-cue input (c_k * IR_k) << 4 with c from RGBC and IR as it stands.
void depth_cue_scaled_ir(GTEState* s, uint32_t cmd) {
    int64_t in[3];
    for (int row = 1; row <= 3; ++row) in[row - 1] = (colour_byte(s->rgbc, row) * s->ir[row]) * 16;
    depth_cue_from_mac(s, in[0], in[1], in[2], cmd);
}

// Depth-cue input c_k << 16 from a colour word.
void depth_cue_colour(GTEState* s, uint32_t colour, uint32_t cmd) {
    depth_cue_from_mac(s, colour_byte(colour, 1) << 16, colour_byte(colour, 2) << 16,
                       colour_byte(colour, 3) << 16, cmd);
}

}  // namespace

void push_rgb_from_mac(GTEState* s) {
    uint32_t c[3];
    for (int row = 1; row <= 3; ++row) {
        const int32_t x = s->mac[row] >> 4;
        if (x < 0 || x > 0xFF) s->flag |= 1u << (22 - row);  // 21, 20, 19
        c[row - 1] = static_cast<uint32_t>(x < 0 ? 0 : x > 0xFF ? 0xFF : x);
    }
    s->rgb[0] = s->rgb[1];
    s->rgb[1] = s->rgb[2];
    s->rgb[2] = c[0] | c[1] << 8 | c[2] << 16 | (s->rgbc & 0xFF000000u);
}

void light_transform(GTEState* s, const GTEVertex* v, uint32_t cmd) {
    const int32_t shift = cmd_shift(cmd);
    const bool lm = cmd_lm(cmd);
    for (int row = 1; row <= 3; ++row) {
        const int16_t* m = &s->llm[(row - 1) * 3];
        const int64_t sum = int64_t(m[0]) * v->vx + int64_t(m[1]) * v->vy + int64_t(m[2]) * v->vz;
        set_mac_ir(s, row, wrap44(sum), shift, lm);
    }
}

void light_color(GTEState* s, uint32_t cmd) {
    const int32_t shift = cmd_shift(cmd);
    const bool lm = cmd_lm(cmd);
    const int64_t in[3] = {s->ir[1], s->ir[2], s->ir[3]};  // all read before any is replaced
    for (int row = 1; row <= 3; ++row) {
        const int16_t* m = &s->lcm[(row - 1) * 3];
        int64_t acc = shl12(s->bk[row - 1]);
        for (int i = 0; i < 3; ++i) acc = a44(s, acc + m[i] * in[i], row);
        set_mac_ir(s, row, acc, shift, lm);
    }
}

void color_multiply(GTEState* s, uint32_t cmd) {
    const int32_t shift = cmd_shift(cmd);
    const bool lm = cmd_lm(cmd);
    for (int row = 1; row <= 3; ++row) {
        const int64_t sum = (colour_byte(s->rgbc, row) * s->ir[row]) * 16;
        set_mac_ir(s, row, wrap44(sum), shift, lm);
    }
}

void depth_cue_from_mac(GTEState* s, int64_t in1, int64_t in2, int64_t in3, uint32_t cmd) {
    const int32_t shift = cmd_shift(cmd);
    const bool lm = cmd_lm(cmd);
    const int64_t in[3] = {in1, in2, in3};
    for (int row = 1; row <= 3; ++row) {
        // Interpolate from in toward the far colour by IR0 / 0x1000. The difference passes
        // through the 32-bit MAC before it is shifted, so a far colour of 2^19 or more wraps
        // there; it then saturates as if lm were clear.
        const int64_t t = a44(s, shl12(s->fc[row - 1]) - in[row - 1], row);
        s->ir[row] = lim_ir(s, trunc32(t) >> shift, row, false);
        const int64_t sum = wrap44(in[row - 1] + int64_t(s->ir[row]) * s->ir[0]);
        set_mac_ir(s, row, sum, shift, lm);
    }
}

void gte_ncs_internal(GTEState* s, const GTEVertex* v, uint32_t cmd) {
    light_transform(s, v, cmd);
    light_color(s, cmd);
    push_rgb_from_mac(s);
}

void gte_nccs_internal(GTEState* s, const GTEVertex* v, uint32_t cmd) {
    light_transform(s, v, cmd);
    light_color(s, cmd);
    color_multiply(s, cmd);
    push_rgb_from_mac(s);
}

void gte_ncds_internal(GTEState* s, const GTEVertex* v, uint32_t cmd) {
    light_transform(s, v, cmd);
    light_color(s, cmd);
    depth_cue_scaled_ir(s, cmd);
    push_rgb_from_mac(s);
}

void gte_ncs(GTEState* s, uint32_t cmd) {
    begin(s);
    gte_ncs_internal(s, &s->v[0], cmd);
    finish(s);
}

void gte_nct(GTEState* s, uint32_t cmd) {
    begin(s);
    for (int i = 0; i < 3; ++i) gte_ncs_internal(s, &s->v[i], cmd);
    finish(s);
}

void gte_nccs(GTEState* s, uint32_t cmd) {
    begin(s);
    gte_nccs_internal(s, &s->v[0], cmd);
    finish(s);
}

void gte_ncct(GTEState* s, uint32_t cmd) {
    begin(s);
    for (int i = 0; i < 3; ++i) gte_nccs_internal(s, &s->v[i], cmd);
    finish(s);
}

void gte_ncds(GTEState* s, uint32_t cmd) {
    begin(s);
    gte_ncds_internal(s, &s->v[0], cmd);
    finish(s);
}

void gte_ncdt(GTEState* s, uint32_t cmd) {
    begin(s);
    for (int i = 0; i < 3; ++i) gte_ncds_internal(s, &s->v[i], cmd);
    finish(s);
}

void gte_cc(GTEState* s, uint32_t cmd) {
    begin(s);
    light_color(s, cmd);
    color_multiply(s, cmd);
    push_rgb_from_mac(s);
    finish(s);
}

void gte_cdp(GTEState* s, uint32_t cmd) {
    begin(s);
    light_color(s, cmd);
    depth_cue_scaled_ir(s, cmd);
    push_rgb_from_mac(s);
    finish(s);
}

void gte_dpcs(GTEState* s, uint32_t cmd) {
    begin(s);
    depth_cue_colour(s, s->rgbc, cmd);
    push_rgb_from_mac(s);
    finish(s);
}

void gte_dpct(GTEState* s, uint32_t cmd) {
    begin(s);
    // Reads the FIFO front each time, so the three entries are processed in order.
    for (int i = 0; i < 3; ++i) {
        depth_cue_colour(s, s->rgb[0], cmd);
        push_rgb_from_mac(s);
    }
    finish(s);
}

void gte_dpcl(GTEState* s, uint32_t cmd) {
    begin(s);
    depth_cue_scaled_ir(s, cmd);
    push_rgb_from_mac(s);
    finish(s);
}

void gte_intpl(GTEState* s, uint32_t cmd) {
    begin(s);
    depth_cue_from_mac(s, int64_t(s->ir[1]) * 4096, int64_t(s->ir[2]) * 4096,
                       int64_t(s->ir[3]) * 4096, cmd);
    push_rgb_from_mac(s);
    finish(s);
}

}  // namespace Zandrel::GTE
