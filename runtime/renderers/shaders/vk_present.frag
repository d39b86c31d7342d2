#version 450
// The present pass's picture: the source rectangle (normalised left, top, right, bottom) of the
// bound image stretched over the viewport, opaque. The sample point keeps half a texel inside the
// rectangle, so linear filtering at its edges never blends in the pixels around it (the picture
// image holds only the rectangle's); nearest sampling picks the same texels either way.
layout(location = 0) in vec2 uv;
layout(location = 0) out vec4 colour;
layout(set = 0, binding = 0) uniform sampler2D src;
layout(push_constant) uniform P { vec4 rect; } pc;

void main() {
    const vec2 half_texel = 0.5 / vec2(textureSize(src, 0));
    vec2 p = mix(pc.rect.xy, pc.rect.zw, uv);
    p = clamp(p, pc.rect.xy + half_texel, pc.rect.zw - half_texel);
    colour = vec4(texture(src, p).rgb, 1.0);
}
