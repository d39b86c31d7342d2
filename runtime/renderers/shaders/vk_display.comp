#version 450
// The displayed picture as 0xFFRRGGBB pixels for the presenter to copy into its picture image.
// Layer 0 is VRAM: the display area wraps at its edges and each 5-bit channel c shows as c << 3,
// as the software road shows it. A native-wide surface (layer 1 to 4, below VRAM in the buffer,
// 2048 words a row) is read as the software road reads its surfaces: rows past the surface repeat
// its edge rows and channels widen with their top bits. With a scale S, layer 0 is the scaled
// target (1024 S x 512 S after the surfaces; the area in its pixels), wrapping as VRAM does.
layout(local_size_x = 64) in;
layout(std430, set = 0, binding = 0) readonly buffer Vram { uint px[]; } vram;
layout(std430, set = 0, binding = 6) writeonly buffer Out { uint px[]; } outp;
layout(push_constant) uniform P { int x, y, w, h, layer, scale; } pc;

void main() {
    int c = int(gl_GlobalInvocationID.x), r = int(gl_GlobalInvocationID.y);
    if (c >= pc.w || r >= pc.h) return;
    if (pc.layer == 0 && pc.scale > 1) {
        const int W = 1024 * pc.scale, H = 512 * pc.scale;
        uint p = vram.px[4718592u + uint(((pc.y + r) % H) * W + (pc.x + c) % W)];
        uint R = p & 31u, G = (p >> 5) & 31u, B = (p >> 10) & 31u;
        outp.px[r * pc.w + c] = 0xFF000000u | R << 19 | G << 11 | B << 3;
    } else if (pc.layer == 0) {
        uint p = vram.px[((pc.y + r) & 511) * 1024 + ((pc.x + c) & 1023)];
        uint R = p & 31u, G = (p >> 5) & 31u, B = (p >> 10) & 31u;
        outp.px[r * pc.w + c] = 0xFF000000u | R << 19 | G << 11 | B << 3;
    } else {
        uint p = vram.px[524288 + ((pc.layer - 1) * 512 + clamp(pc.y + r, 0, 511)) * 2048 + c];
        uint R = p & 31u, G = (p >> 5) & 31u, B = (p >> 10) & 31u;
        R = R << 3 | R >> 2;
        G = G << 3 | G >> 2;
        B = B << 3 | B >> 2;
        outp.px[r * pc.w + c] = 0xFF000000u | R << 16 | G << 8 | B;
    }
}
