#version 450
// Flat and Gouraud primitives: positions in native VRAM pixels mapped to clip space (the draw
// side's viewport covers the scaled target); the colour (alpha = mask bit) is not perspective
// interpolated. xshift and xhalf move and narrow the mapping for the native-wide passes.
// A Gouraud triangle carried whole (tri2 bit 15, only at 1x) hands the fragment stage its sorted
// vertices and colours, the VRAM position, and the per-edge constants of the edge walk: every
// vertex carries the whole triangle, so each works out the same values once instead of every
// fragment doing the integer divisions.
layout(location = 0) in vec2 pos;
layout(location = 1) in vec4 col;
layout(location = 2) in ivec4 tri;
layout(location = 3) in int tri2;
layout(location = 0) noperspective out vec4 v_col;
layout(location = 1) noperspective out vec2 v_pos;
layout(location = 2) flat out ivec4 v_tri;
layout(location = 3) flat out int v_tri2;
layout(location = 4) flat out ivec3 v_edge_d;
layout(push_constant) uniform GeoPush {
    float bias;
    float xshift;
    float xhalf;
} pc;

ivec2 vtx(int i) { int p = tri[i]; return ivec2((p << 16) >> 16, p >> 16); }

// (2^32 - dx 2^32 mod dy) mod dy of the edge a -> b, for the fragment stage's edge_x.
int edge_d(ivec2 a, ivec2 b) {
    int dx = b.x - a.x, dy = b.y - a.y;
    if (dy <= 0 || dx <= 0) return 0;
    uint m32 = (0xFFFFFFFFu % uint(dy) + 1u) % uint(dy);
    uint r = (uint(dx % dy) * m32) % uint(dy);
    return int((uint(dy) - r) % uint(dy));
}

void main() {
    gl_Position = vec4((pos.x + pc.bias + pc.xshift) / pc.xhalf - 1.0, (pos.y + pc.bias) / 256.0 - 1.0,
                       0.0, 1.0);
    v_col = col;
    v_pos = pos;
    v_tri = tri;
    v_tri2 = tri2;
    v_edge_d = ivec3(0);
    if ((tri2 & 0x8000) != 0) {
        ivec2 top = vtx(0), mid = vtx(1), bot = vtx(2);
        v_edge_d = ivec3(edge_d(top, bot), edge_d(top, mid), edge_d(mid, bot));
    }
}
