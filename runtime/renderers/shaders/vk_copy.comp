#version 450
// VRAM-to-VRAM copy, one workgroup per row: the row is read whole before it is written (as the
// software rasteriser copies), source and destination wrap at the VRAM edges, and the mask bits
// apply. Rows that may overlap are dispatched one at a time by the caller. With a scale S the
// same runs over the scaled target (coordinates in its pixels); with expand set it rebuilds the
// scaled target from the 1x VRAM instead, each pixel an S x S block (one workgroup per row).
layout(local_size_x = 256) in;
layout(std430, set = 0, binding = 0) buffer Vram { uint px[]; } vram;
layout(push_constant) uniform P { int sx, sy, dx, dy, w, row0, set_bit, check_bit, scale, expand; } pc;
shared uint row_px[4096];

const uint SCALED_BASE = 4718592u;  // the scaled target's first word (after VRAM and the surfaces)

void main() {
    if (pc.scale > 1) {
        const int S = pc.scale, W = 1024 * S, H = 512 * S;
        const int r = pc.row0 + int(gl_WorkGroupID.x);
        if (pc.expand != 0) {
            for (int i = int(gl_LocalInvocationID.x); i < W; i += 256)
                vram.px[SCALED_BASE + uint(r * W + i)] = vram.px[(r / S) * 1024 + i / S];
            return;
        }
        const int sy = (pc.sy + r) % H, dy = (pc.dy + r) % H;
        for (int i = int(gl_LocalInvocationID.x); i < pc.w; i += 256)
            row_px[i] = vram.px[SCALED_BASE + uint(sy * W + (pc.sx + i) % W)];
        barrier();
        for (int i = int(gl_LocalInvocationID.x); i < pc.w; i += 256) {
            uint at = SCALED_BASE + uint(dy * W + (pc.dx + i) % W);
            if (pc.check_bit != 0 && (vram.px[at] & 0x8000u) != 0u) continue;
            vram.px[at] = (row_px[i] & 0xFFFFu) | (pc.set_bit != 0 ? 0x8000u : 0u);
        }
        return;
    }
    int r = pc.row0 + int(gl_WorkGroupID.x);
    int sy = (pc.sy + r) & 511, dy = (pc.dy + r) & 511;
    for (int i = int(gl_LocalInvocationID.x); i < pc.w; i += 256)
        row_px[i] = vram.px[sy * 1024 + ((pc.sx + i) & 1023)];
    barrier();
    for (int i = int(gl_LocalInvocationID.x); i < pc.w; i += 256) {
        uint at = uint(dy * 1024 + ((pc.dx + i) & 1023));
        if (pc.check_bit != 0 && (vram.px[at] & 0x8000u) != 0u) continue;
        vram.px[at] = (row_px[i] & 0xFFFFu) | (pc.set_bit != 0 ? 0x8000u : 0u);
    }
}
