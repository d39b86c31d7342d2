#version 450
// The destination rectangle (native VRAM pixels, exclusive far edges) as two triangles made from
// the vertex index; no vertex buffer.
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

const vec2 k_corners[6] = vec2[6](vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 0), vec2(0, 1), vec2(1, 1));

void main() {
    const vec2 c = k_corners[gl_VertexIndex % 6];
    const float x = float(pc.dst.x) + float(pc.dst.z - pc.dst.x) * c.x;
    const float y = float(pc.dst.y) + float(pc.dst.w - pc.dst.y) * c.y;
    gl_Position = vec4((x + pc.bias) / 512.0 - 1.0, (y + pc.bias) / 256.0 - 1.0, 0.0, 1.0);
}
