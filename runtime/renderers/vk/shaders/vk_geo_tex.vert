#version 450
// Textured primitives: the geo mapping, scaled by w = 1 / q for a perspective-weighted vertex so
// the perspective-correct coordinate (location 7) interpolates with weight q while location 0
// stays affine. Texture page, CLUT, depth, raw flag and clamp rectangle go flat as integers.
layout(location = 0) in vec2 pos;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 col;
layout(location = 3) in vec2 page;
layout(location = 4) in vec2 clut;
layout(location = 5) in float depth;
layout(location = 6) in float raw;
layout(location = 7) in vec4 lim;
layout(location = 8) in float q;

layout(location = 0) noperspective out vec2 v_uv;
layout(location = 7) smooth out vec2 v_uvp;
layout(location = 1) noperspective out vec4 v_col;
layout(location = 2) flat out ivec2 v_page;
layout(location = 3) flat out ivec2 v_clut;
layout(location = 4) flat out int v_depth;
layout(location = 5) flat out int v_raw;
layout(location = 6) flat out ivec4 v_lim;
layout(location = 8) flat out int v_persp;

layout(push_constant) uniform TexPush {
    float bias;
    float xshift;
    float xhalf;
    int pass;
    int mask_set;
    int unused0;
    int unused1;
    int unused2;
    ivec4 window;
} pc;

void main() {
    const float w = q > 0.0 ? 1.0 / q : 1.0;
    const vec2 ndc = vec2((pos.x + pc.bias + pc.xshift) / pc.xhalf - 1.0,
                          (pos.y + pc.bias) / 256.0 - 1.0);
    gl_Position = vec4(ndc * w, 0.0, w);
    v_uv = uv;
    v_uvp = uv;
    v_col = col;
    v_page = ivec2(page + 0.5);
    v_clut = ivec2(clut + 0.5);
    v_depth = int(depth + 0.5);
    v_raw = int(raw + 0.5);
    v_lim = ivec4(floor(lim + 0.5));
    v_persp = q > 0.0 ? 1 : 0;
}
