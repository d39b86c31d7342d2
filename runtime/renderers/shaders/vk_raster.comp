#version 450
// Draws one batch of spans into the VRAM buffer. Each workgroup owns one 64-pixel stretch of one
// VRAM, surface or scaled-target row and walks the spans binned there in submission order, so every pixel sees
// the batch's primitives in order without barriers. The per-pixel arithmetic is the software
// rasteriser's, step for step (single precision, no fused multiply-adds), so both give the same pixels.
layout(local_size_x = 64) in;

struct Span {
    int y, x0, x1, prim;
    int left, right, kind, scale;  // scale: S for a span of the scaled target, else 0
    float a[16];
};
struct Prim {
    uint flags;   // bits 0 semi on, 1-2 semi mode, 3 mask set, 4 mask check, 5-6 depth, 7 plain,
                  // 8 shaded, 9 perspective, 10 textured, 11 bilinear filter
    uint clut;    // x | y << 16
    uint page;    // texture page attribute
    uint window;  // mask x | mask y << 8 | off x << 16 | off y << 24
    uint modc;    // r | g << 8 | b << 16
    uint color;   // flat colour / data offset
    uint p0, p1;  // p0: filter clamp u lo | v lo << 8 | u hi << 16 | v hi << 24
};
struct Bin { uint bin, start, count, pad; };

layout(std430, set = 0, binding = 0) buffer Vram { uint px[]; } vram;
layout(std430, set = 0, binding = 1) readonly buffer Spans { Span s[]; } spans;
layout(std430, set = 0, binding = 2) readonly buffer Prims { Prim p[]; } prims;
layout(std430, set = 0, binding = 3) readonly buffer Bins { Bin b[]; } bins;
layout(std430, set = 0, binding = 4) readonly buffer Index { uint i[]; } idx;
layout(std430, set = 0, binding = 5) readonly buffer Data { uint d[]; } data;
layout(push_constant) uniform P { int scale; } pc;  // the internal scale (1 when none)

// The scaled target's first word and first bin (after VRAM and the surfaces).
const uint SCALED_BASE = 4718592u, SCALED_BIN0 = 73728u;

const int K_FLAT = 0, K_GOURAUD = 1, K_TEX = 2, K_SPRITE = 3, K_SCALED = 4, K_FILL = 5, K_UPLOAD = 6;

uint vram_at(uint x, uint y) { return vram.px[(y & 511u) * 1024u + (x & 1023u)]; }

uint blend(uint back, uint fore, uint mode) {
    int br = int(back & 31u), bg = int((back >> 5) & 31u), bb = int((back >> 10) & 31u);
    int fr = int(fore & 31u), fg = int((fore >> 5) & 31u), fb = int((fore >> 10) & 31u);
    int r, g, b;
    if (mode == 0u) { r = (br + fr) >> 1; g = (bg + fg) >> 1; b = (bb + fb) >> 1; }
    else if (mode == 1u) { r = min(br + fr, 31); g = min(bg + fg, 31); b = min(bb + fb, 31); }
    else if (mode == 2u) { r = max(br - fr, 0); g = max(bg - fg, 0); b = max(bb - fb, 0); }
    else { r = min(br + (fr >> 2), 31); g = min(bg + (fg >> 2), 31); b = min(bb + (fb >> 2), 31); }
    return uint(r | g << 5 | b << 10);
}

// The pixel write rule: mask test, semi-transparency, mask set.
uint put(uint back, uint c, bool do_blend, uint flags) {
    if ((flags & 16u) != 0u && (back & 0x8000u) != 0u) return back;
    if (do_blend && (flags & 1u) != 0u) c = blend(back, c, (flags >> 1) & 3u);
    return (c & 0x7FFFu) | ((flags & 8u) != 0u ? 0x8000u : 0u);
}

uint tex_fetch(Prim pr, uint u, uint v) {
    uint mx = pr.window & 255u, my = (pr.window >> 8) & 255u;
    uint ox = (pr.window >> 16) & 255u, oy = (pr.window >> 24) & 255u;
    u = (u & ~(mx * 8u)) | ((ox & mx) * 8u);
    v = (v & ~(my * 8u)) | ((oy & my) * 8u);
    uint tp = pr.page;
    uint row = (v + 256u * ((tp >> 4) & 1u)) & 511u;
    uint base = (tp & 15u) * 64u;
    uint depth = (pr.flags >> 5) & 3u;
    uint cx = pr.clut & 0xFFFFu, cy = (pr.clut >> 16) & 511u;
    if (depth == 0u) {
        uint w = vram.px[row * 1024u + ((base + u / 4u) & 1023u)];
        uint index = (w >> (4u * (u & 3u))) & 15u;
        return vram.px[cy * 1024u + ((cx + index) & 1023u)];
    }
    if (depth == 1u) {
        uint w = vram.px[row * 1024u + ((base + u / 2u) & 1023u)];
        uint index = (w >> (8u * (u & 1u))) & 255u;
        return vram.px[cy * 1024u + ((cx + index) & 1023u)];
    }
    return vram.px[row * 1024u + ((base + u) & 1023u)];
}

// The bilinear tap of the software rasteriser: four texels around (u, v) weighted in 1/256 steps,
// transparent taps left out, taps clamped to the primitive's texels when no window is set.
uint tex_bilinear(Prim pr, float u, float v) {
    precise float fu_floor = floor(u), fv_floor = floor(v);
    int iu = int(fu_floor), iv = int(fv_floor);
    precise float du = (u - fu_floor) * 256.0, dv = (v - fv_floor) * 256.0;
    int fu = int(du), fv = int(dv);
    int nu, nv, wu, wv;
    if (fu < 128) { nu = iu - 1; wu = 128 - fu; } else { nu = iu + 1; wu = fu - 128; }
    if (fv < 128) { nv = iv - 1; wv = 128 - fv; } else { nv = iv + 1; wv = fv - 128; }
    wu = min(wu, 128);
    wv = min(wv, 128);
    iu &= 255; iv &= 255; nu &= 255; nv &= 255;
    if ((pr.window & 0xFFFFu) == 0u) {
        int ulo = int(pr.p0 & 255u), vlo = int((pr.p0 >> 8) & 255u), uhi = int((pr.p0 >> 16) & 255u), vhi = int(pr.p0 >> 24);
        iu = clamp(iu, ulo, uhi); nu = clamp(nu, ulo, uhi);
        iv = clamp(iv, vlo, vhi); nv = clamp(nv, vlo, vhi);
    }
    uint t00 = tex_fetch(pr, uint(iu), uint(iv));
    if (t00 == 0u) return 0u;
    uint taps[4] = uint[4](t00, tex_fetch(pr, uint(nu), uint(iv)), tex_fetch(pr, uint(iu), uint(nv)), tex_fetch(pr, uint(nu), uint(nv)));
    int weights[4] = int[4]((256 - wu) * (256 - wv), wu * (256 - wv), (256 - wu) * wv, wu * wv);
    int n = 0, masked = 0, r = 0, g = 0, b = 0;
    for (int i = 0; i < 4; ++i) {
        if (taps[i] == 0u) continue;
        int w = weights[i];
        n += w;
        r += w * int(taps[i] & 31u);
        g += w * int((taps[i] >> 5) & 31u);
        b += w * int((taps[i] >> 10) & 31u);
        if ((taps[i] & 0x8000u) != 0u) masked += w;
    }
    return uint((r / n) | (g / n) << 5 | (b / n) << 10 | (2 * masked >= n ? 0x8000 : 0));
}

uint modulate(uint t, int mr, int mg, int mb) {
    int r = (int(t & 31u) * mr) >> 4, g = (int((t >> 5) & 31u) * mg) >> 4, b = (int((t >> 10) & 31u) * mb) >> 4;
    return uint(min(r, 31) | min(g, 31) << 5 | min(b, 31) << 10);
}

int clamp31(int c) { return c < 0 ? 0 : c > 31 ? 31 : c; }

// Returns the new pixel value, or 0x10000 to leave the pixel alone.
uint shade(Span sp, Prim pr, int x, uint back) {
    const uint keep = 0x10000u;
    if (sp.kind == K_FILL) return pr.color & 0xFFFFu;
    const int S = max(sp.scale, 1);
    // Upload spans of the scaled target start on a block: each word covers S pixels.
    if (sp.kind == K_UPLOAD) return data.d[pr.color + uint(sp.left) + uint((x - sp.x0) / S)] & 0xFFFFu;
    if (sp.kind == K_FLAT) return put(back, pr.color, true, pr.flags);
    if (sp.kind == K_GOURAUD) {
        precise float w = float(sp.right - sp.left);
        precise float s = float(x - sp.left) / w;
        precise float dr = sp.a[3] - sp.a[0], dg = sp.a[4] - sp.a[1], db = sp.a[5] - sp.a[2];
        precise float mr = dr * s, mg = dg * s, mb = db * s;
        int cr = clamp31(int(sp.a[0]) + int(mr));
        int cg = clamp31(int(sp.a[1]) + int(mg));
        int cb = clamp31(int(sp.a[2]) + int(mb));
        return put(back, uint(cr | cg << 5 | cb << 10), true, pr.flags);
    }
    uint texel;
    bool shaded = false;
    const bool filtered = (pr.flags & 2048u) != 0u;
    // The filter's sample offset: half a pixel of the target less 1/64 (0.484375 at 1x).
    const float off = 0.5 / float(S) - 0.015625;
    precise float s = 0.0;
    if (sp.kind == K_TEX) {
        // a: l.u l.v l.q l.uq l.vq l.fr l.fg l.fb, r.u ... (8 each)
        precise float w = sp.left == sp.right ? 1.0 : float(sp.right - sp.left);
        s = float(x - sp.left) / w;
        precise float u = sp.a[0] + (sp.a[8] - sp.a[0]) * s;
        precise float v = sp.a[1] + (sp.a[9] - sp.a[1]) * s;
        if ((pr.flags & 512u) != 0u) {
            precise float q = sp.a[2] + (sp.a[10] - sp.a[2]) * s;
            if (q > 1e-12) {
                precise float uq = sp.a[3] + (sp.a[11] - sp.a[3]) * s;
                precise float vq = sp.a[4] + (sp.a[12] - sp.a[4]) * s;
                u = uq / q;
                v = vq / q;
            }
        }
        if (filtered) {
            precise float su = u + off, sv = v + off;
            texel = tex_bilinear(pr, su, sv);
        } else {
            texel = tex_fetch(pr, uint(int(u)) & 255u, uint(int(v)) & 255u);
        }
        shaded = (pr.flags & 256u) != 0u;
    } else if (sp.kind == K_SPRITE) {
        // a (as ints): u, tv; column k = x - left (texels S pixels wide on the scaled target)
        int k = (x - sp.left) / S;
        if (filtered) {
            precise float su = float(x - sp.left) / float(S) + sp.a[0] + off;
            texel = tex_bilinear(pr, su, sp.a[2]);
        } else {
            texel = tex_fetch(pr, uint(int(sp.a[0]) + k) & 255u, uint(int(sp.a[1])));
        }
    } else {
        // scaled: u0, du, w, tv; j = x - left
        int j = x - sp.left;
        int u0 = int(sp.a[0]), du = int(sp.a[1]), w = int(sp.a[2]);
        if (filtered) {
            precise float su = float(du * j) / float(w) + sp.a[0] + off;
            texel = tex_bilinear(pr, su, sp.a[4]);
        } else {
            texel = tex_fetch(pr, uint(u0 + du * j / w) & 255u, uint(int(sp.a[3])));
        }
    }
    if (texel == 0u) return keep;
    uint c;
    if ((pr.flags & 128u) != 0u) {
        c = texel & 0x7FFFu;
    } else if (shaded) {
        precise float fr = sp.a[5] + (sp.a[13] - sp.a[5]) * s;
        precise float fg = sp.a[6] + (sp.a[14] - sp.a[6]) * s;
        precise float fb = sp.a[7] + (sp.a[15] - sp.a[7]) * s;
        c = modulate(texel, clamp31(int(fr)), clamp31(int(fg)), clamp31(int(fb)));
    } else {
        c = modulate(texel, int(pr.modc & 255u), int((pr.modc >> 8) & 255u), int((pr.modc >> 16) & 255u));
    }
    return put(back, c, (texel & 0x8000u) != 0u, pr.flags);
}

void main() {
    Bin bn = bins.b[gl_WorkGroupID.x + gl_WorkGroupID.y * 65535u];
    if (bn.count == 0u) return;
    // VRAM rows hold 16 bins of 64 pixels, 1024 words apart; surface rows (span rows from 512 on)
    // 32 bins, 2048 words apart after VRAM.
    // Scaled-target rows (from bin 73728 on) 16 S bins, 1024 S words apart after the surfaces.
    int x;
    uint at;
    if (bn.bin < 8192u) {
        x = int((bn.bin & 15u) * 64u + gl_LocalInvocationID.x);
        at = (bn.bin >> 4) * 1024u + uint(x);
    } else if (bn.bin >= SCALED_BIN0) {
        uint w = bn.bin - SCALED_BIN0, per_row = 16u * uint(pc.scale);
        x = int((w % per_row) * 64u + gl_LocalInvocationID.x);
        at = SCALED_BASE + (w / per_row) * (1024u * uint(pc.scale)) + uint(x);
    } else {
        uint w = bn.bin - 8192u;
        x = int((w & 31u) * 64u + gl_LocalInvocationID.x);
        at = 524288u + (w >> 5) * 2048u + uint(x);
    }
    uint cur = vram.px[at];
    uint orig = cur;
    for (uint k = 0u; k < bn.count; ++k) {
        const uint at_span = idx.i[bn.start + k];
        // Most spans of a stretch miss most of its pixels: test before loading the rest.
        if (x < spans.s[at_span].x0 || x >= spans.s[at_span].x1) continue;
        Span sp = spans.s[at_span];
        Prim pr = prims.p[sp.prim];
        uint nv = shade(sp, pr, x, cur);
        if (nv != 0x10000u) cur = nv;
    }
    if (cur != orig) vram.px[at] = cur;
}
