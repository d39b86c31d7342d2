#version 450
// The displayed VRAM area as 0xFFRRGGBB pixels, each 5-bit channel c shown as c << 3 as the
// software road shows it, wrapping at the VRAM edges, for the presenter to copy into its picture
// image.
layout(local_size_x = 64) in;
layout(std430, set = 0, binding = 0) readonly buffer Vram { uint px[]; } vram;
layout(std430, set = 0, binding = 6) writeonly buffer Out { uint px[]; } outp;
layout(push_constant) uniform P { int x, y, w, h; } pc;

void main() {
    int c = int(gl_GlobalInvocationID.x), r = int(gl_GlobalInvocationID.y);
    if (c >= pc.w || r >= pc.h) return;
    uint p = vram.px[((pc.y + r) & 511) * 1024 + ((pc.x + c) & 1023)];
    uint R = p & 31u, G = (p >> 5) & 31u, B = (p >> 10) & 31u;
    outp.px[r * pc.w + c] = 0xFF000000u | R << 19 | G << 11 | B << 3;
}
