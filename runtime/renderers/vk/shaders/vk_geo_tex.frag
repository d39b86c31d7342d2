#version 450
// Textured primitives, texel for texel as the software rasteriser: words fetched as integers
// from the raw VRAM mirror, texture window or clamp rectangle, 4/8/15-bit lookups, texel 0
// transparent, the semi bit from bit 15, modulation in 5-bit steps (128 neutral, saturating) and
// bilinear taps in 1/256 steps that leave transparent neighbours out. Each whole 5-bit level c
// is written as the byte c << 3, the scale of the uploads and of the geo program, so the pack
// pass reads back exactly the word the software path writes and blending over it is exact.
// Built again with STENCIL_EXPORT: the fragment then hands its mask bit to the stencil too, so an
// opaque batch stamps every texel's bit in its one colour draw.
#ifdef STENCIL_EXPORT
#extension GL_ARB_shader_stencil_export : require
#endif
layout(location = 0) noperspective in vec2 v_uv;
layout(location = 7) smooth in vec2 v_uvp;
layout(location = 1) noperspective in vec4 v_col;
layout(location = 2) flat in ivec2 v_page;
layout(location = 3) flat in ivec2 v_clut;
layout(location = 4) flat in int v_depth;
layout(location = 5) flat in int v_raw;
layout(location = 6) flat in ivec4 v_lim;
layout(location = 8) flat in int v_persp;

layout(set = 0, binding = 0) uniform usampler2D raw_vram;

// The pipeline's blend type: under 4 (B + F / 4) the colour is cut to whole multiples of 4
// levels, so the blender adds exactly the software rasteriser's F >> 2.
layout(constant_id = 0) const int k_blend = 0;
// What the batch holds, fixed per pipeline so that the driver compiles only the paths it takes (a
// CPU driver runs every side of a branch on a per-primitive value): the texel depth (0 4-bit,
// 1 8-bit, 2 15-bit, 3 mixed: each primitive's own, from v_depth), bilinear filtering, and
// whether a texture window replaces the clamp rectangle.
layout(constant_id = 1) const int k_depth = 3;
layout(constant_id = 2) const int k_filter = 0;
layout(constant_id = 3) const int k_window = 0;

layout(push_constant) uniform TexPush {
    float bias;
    float xshift;
    float xhalf;
    int pass;
    int mask_set;
    int unused0;
    int unused1;
    int unused2;
    ivec4 window; // mask x, mask y, offset x, offset y
} pc;

layout(location = 0) out vec4 frag;

uint word_at(int x, int y) { return texelFetch(raw_vram, ivec2(x & 1023, y & 511), 0).r; }

uint texel_at(int u, int v) {
    u &= 255;
    v &= 255;
    if (k_window != 0) {
        u = (u & ~(pc.window.x * 8)) | ((pc.window.z & pc.window.x) * 8);
        v = (v & ~(pc.window.y * 8)) | ((pc.window.w & pc.window.y) * 8);
    } else {
        u = clamp(u, v_lim.x, v_lim.z);
        v = clamp(v, v_lim.y, v_lim.w);
    }
    const int depth = k_depth == 3 ? v_depth : k_depth;
    if (depth == 0) {
        const uint w = word_at(v_page.x + (u >> 2), v_page.y + v);
        const int index = int((w >> uint((u & 3) * 4)) & 15u);
        return word_at(v_clut.x + index, v_clut.y);
    }
    if (depth == 1) {
        const uint w = word_at(v_page.x + (u >> 1), v_page.y + v);
        const int index = int((w >> uint((u & 1) * 8)) & 255u);
        return word_at(v_clut.x + index, v_clut.y);
    }
    return word_at(v_page.x + u, v_page.y + v);
}

uvec3 rgb_of(uint t) { return uvec3(t & 31u, (t >> 5) & 31u, (t >> 10) & 31u); }

void main() {
    const vec2 uv = v_persp != 0 ? v_uvp : v_uv;
    // The vertices sit bias (0.5 / scale - 1/64) right of and below their pixels' corners, so the
    // coordinate at a sample is 1/64 of a VRAM pixel's step past the software walker's there
    // (which keeps whole coordinates whole for the nearest fetch). The filter's sample point takes
    // that step back (the scale, samples per VRAM pixel, is 0.5 / (bias + 1/64)), so its taps and
    // weights are the walker's. Taken before any discard: derivatives need the whole quad.
    const vec2 step_back = (dFdx(uv) + dFdy(uv)) * (0.5 / (pc.bias + 1.0 / 64.0)) / 64.0;
    uvec3 c;
    uint semi;
    if (k_filter == 0) {
        const uint t = texel_at(int(floor(uv.x)), int(floor(uv.y)));
        if (t == 0u) discard;
        c = rgb_of(t);
        semi = t >> 15;
    } else {
        const vec2 p = uv - step_back + pc.bias;
        const vec2 fl = floor(p);
        const ivec2 i = ivec2(fl);
        // 128 = the texel's centre. The walker's whole coordinates give whole 1/256 steps, which
        // interpolation may miss by a hair: an eighth of a step keeps them whole.
        const ivec2 f = ivec2((p - fl) * 256.0 + 0.125);
        const ivec2 d = ivec2(f.x < 128 ? -1 : 1, f.y < 128 ? -1 : 1);
        const ivec2 a = min(abs(f - 128), ivec2(128)); // neighbour weight, 1/256 units
        const uint t0 = texel_at(i.x, i.y);
        if (t0 == 0u) discard;
        const uint taps[4] =
            uint[4](t0, texel_at(i.x + d.x, i.y), texel_at(i.x, i.y + d.y), texel_at(i.x + d.x, i.y + d.y));
        const int weights[4] = int[4]((256 - a.x) * (256 - a.y), a.x * (256 - a.y), (256 - a.x) * a.y,
                                      a.x * a.y);
        int total = 0, masked = 0;
        ivec3 sum = ivec3(0);
        for (int k = 0; k < 4; ++k) {
            if (taps[k] == 0u) continue;
            total += weights[k];
            sum += weights[k] * ivec3(rgb_of(taps[k]));
            if ((taps[k] & 0x8000u) != 0u) masked += weights[k];
        }
        // total >= 128 * 128: the centre tap is opaque.
        c = uvec3(sum / total);
        semi = 2 * masked >= total ? 1u : 0u;
    }
    if (pc.pass == 1 && semi == 1u) discard;
    if (pc.pass == 2 && semi == 0u) discard;
    if (v_raw == 0) {
        const uvec3 m = uvec3(clamp(floor(v_col.rgb * (255.0 / 8.0) + 0.01), 0.0, 31.0));
        c = min((c * m) >> 4u, uvec3(31u));
    }
    if (k_blend == 4) c &= uvec3(~3u);
    const bool mask_bit = semi == 1u || pc.mask_set != 0;
    frag = vec4(vec3(c) * (8.0 / 255.0), mask_bit ? 1.0 : 0.0);
#ifdef STENCIL_EXPORT
    gl_FragStencilRefARB = mask_bit ? 1 : 0;
#endif
}
