#version 450
// The present pass's picture: the source rectangle (normalised left, top, right, bottom) of the
// bound image stretched over the viewport, opaque, at the point the vertex stage interpolates
// (no arithmetic per pixel before nearest sampling). Filtered, the sample point keeps half a
// texel inside the rectangle, so linear filtering at its edges never blends in the pixels around it (the picture
// image holds only the rectangle's); nearest sampling picks the same texels either way. A wide
// surface's levels (bytes c << 3) are shown as c << 3 | c >> 2 like the software road's wide
// picture: exact for whole levels, filtered values keep their fraction.
layout(location = 0) in vec2 p_in;
layout(location = 0) out vec4 colour;
layout(set = 0, binding = 0) uniform sampler2D src;
layout(push_constant) uniform P {
    vec4 rect;  // for the clamp; the vertex stage maps the corners
} pc;
// Fixed per pipeline, so that a CPU driver runs no path the picture does not take: linear
// filtering (nearest sampling needs no clamp: a point inside the rectangle's first or last half
// texel picks that texel either way), and a wide surface's levels.
layout(constant_id = 0) const int k_linear = 1;
layout(constant_id = 1) const int k_wide_levels = 0;

void main() {
    vec2 p = p_in;
    if (k_linear != 0) {
        const vec2 half_texel = 0.5 / vec2(textureSize(src, 0));
        p = clamp(p, pc.rect.xy + half_texel, pc.rect.zw - half_texel);
    }
    vec3 c = texture(src, p).rgb;
    if (k_wide_levels != 0) {
        const vec3 level = c * (255.0 / 8.0);
        c = min((level * 8.0 + floor(floor(level + 0.5) / 4.0)) / 255.0, vec3(1.0));
    }
    colour = vec4(c, 1.0);
}
