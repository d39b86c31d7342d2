#version 450
// The present pass's picture rectangle: two triangles over the whole viewport (no vertex buffer),
// each corner carrying its point of the source rectangle (normalised left, top, right, bottom).
// A CPU driver rasterises and shades such a rectangle for about two thirds of the work of one
// triangle twice the viewport's size with the mapping done per pixel.
layout(location = 0) out vec2 p;
layout(push_constant) uniform P {
    vec4 rect;
} pc;

void main() {
    // Corners 0, 1, 2 and 2, 1, 3 of the unit square.
    const int corners[6] = int[6](0, 1, 2, 2, 1, 3);
    const int c = corners[gl_VertexIndex];
    const vec2 uv = vec2(c & 1, c >> 1);
    p = mix(pc.rect.xy, pc.rect.zw, uv);
    gl_Position = vec4(uv * 2.0 - 1.0, 0.0, 1.0);
}
