#version 450
// One source texel per target pixel (window coordinate / divisor + offset, no filtering); the
// source alpha is its mask bit, which the pass mode can select on and the set-mask flag forces.
layout(set = 0, binding = 0) uniform sampler2D src;
layout(push_constant) uniform BlitPush {
    float bias;
    int pass;
    int mask_set;
    int divisor;
    ivec2 offset;
    int unused0;
    int unused1;
    ivec4 dst;
} pc;
layout(location = 0) out vec4 frag;

void main() {
    const vec4 t = texelFetch(src, ivec2(gl_FragCoord.xy) / pc.divisor + pc.offset, 0);
    const bool m = t.a >= 0.5;
    if (pc.pass == 1 && m) discard;
    if (pc.pass == 2 && !m) discard;
    frag = vec4(t.rgb, (m || pc.mask_set != 0) ? 1.0 : 0.0);
}
