#version 450
// VRAM-to-VRAM copy, one workgroup per row: the row is read whole before it is written (as the
// software rasteriser copies), source and destination wrap at the VRAM edges, and the mask bits
// apply. Rows that may overlap are dispatched one at a time by the caller.
layout(local_size_x = 256) in;
layout(std430, set = 0, binding = 0) buffer Vram { uint px[]; } vram;
layout(push_constant) uniform P { int sx, sy, dx, dy, w, row0, set_bit, check_bit; } pc;
shared uint row_px[1024];

void main() {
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
