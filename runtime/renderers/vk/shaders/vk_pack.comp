#version 450
// The raw mirror from the scaled VRAM image: each native pixel takes the top-left sample of its
// scaled block (no averaging), 8-bit channels rounded and cut to 5 bits, alpha >= 0.5 as bit 15.
layout(local_size_x = 8, local_size_y = 8, local_size_z = 1) in;
layout(set = 0, binding = 0) uniform sampler2D vram;
layout(set = 0, binding = 1, r16ui) uniform writeonly uimage2D raw_vram;
layout(push_constant) uniform PackPush {
    int scale;
    int origin_x;
    int origin_y;
} pc;

void main() {
    const ivec2 p = ivec2(gl_GlobalInvocationID.xy) + ivec2(pc.origin_x, pc.origin_y);
    if (p.x >= 1024 || p.y >= 512) return;
    const vec4 c = texelFetch(vram, p * pc.scale, 0);
    const uvec3 q = uvec3(c.rgb * 255.0 + 0.5) >> 3u;
    const uint word = q.r | (q.g << 5) | (q.b << 10) | (c.a >= 0.5 ? 0x8000u : 0u);
    imageStore(raw_vram, p, uvec4(word, 0u, 0u, 0u));
}
