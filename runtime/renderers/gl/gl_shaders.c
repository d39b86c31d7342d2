/* The renderer's GLSL programs (version 330 core), kept as text in the program and built once at
 * context set-up: flat geometry, textured, blit, tile blit, pack, stencil, present and
 * interpolated present. All draw
 * programs work in VRAM pixels; colour targets hold 5-bit channels x 8 / 255 and the mask bit in
 * alpha, the raw image holds exact 16-bit PS1 pixels. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gl_internal.h"

/* Position transform shared by the flat and textured vertex stages: the backdrop stretch about
 * u_xcenter, then VRAM pixels (shifted so pixel centres meet the PS1 sampling grid) to clip
 * space. u_shift is (x, y). */
#define GLSL_POSITION                                                                       \
    "uniform vec2 u_shift;\n"                                                               \
    "uniform float u_xoff, u_xhalf, u_xscale, u_xcenter;\n"                                 \
    "vec4 vram_to_clip(vec2 p) {\n"                                                         \
    "    float xb = p.x;\n"                                                                 \
    "    if (u_xscale < 0.0) {\n"                                                           \
    "        float s = -u_xscale, h = u_xhalf / s, l = u_xcenter - h, r = u_xcenter + h;\n" \
    "        if (xb < l) xb = l + (xb - l) * s; else if (xb > r) xb = r + (xb - r) * s;\n"  \
    "    } else {\n"                                                                        \
    "        xb = (xb - u_xcenter) * u_xscale + u_xcenter;\n"                               \
    "    }\n"                                                                               \
    "    return vec4((xb + u_shift.x + u_xoff) / u_xhalf - 1.0,\n"                          \
    "                (p.y + u_shift.y) / 256.0 - 1.0, 0.0, 1.0);\n"                         \
    "}\n"

static const char* const k_geo_vs =
    "#version 330 core\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec4 a_col;\n"
    "layout(location = 2) in ivec4 a_tri;\n"
    "layout(location = 3) in int a_tri2;\n"
    "out vec4 v_col;\n"
    "flat out ivec4 v_tri;\n"
    "flat out int v_tri2;\n"
    "flat out ivec3 v_edge_d;\n" GLSL_POSITION
    /* The per-edge constant of the fragment shader's edge walk (see edge_x there): every vertex
     * carries the whole triangle, so each works out the same values once instead of every
     * fragment, where llvmpipe runs the integer divisions of the exact path for all of them. */
    "ivec2 vtx(int i) { int p = a_tri[i]; return ivec2((p << 16) >> 16, p >> 16); }\n"
    "int edge_d(ivec2 a, ivec2 b) {\n"
    "    int dx = b.x - a.x, dy = b.y - a.y;\n"
    "    if (dy <= 0 || dx <= 0) return 0;\n"
    "    uint m32 = (0xFFFFFFFFu % uint(dy) + 1u) % uint(dy);\n"
    "    uint r = (uint(dx % dy) * m32) % uint(dy);\n"
    "    return int((uint(dy) - r) % uint(dy));\n"
    "}\n"
    "void main() {\n"
    "    v_col = a_col; v_tri = a_tri; v_tri2 = a_tri2;\n"
    "    ivec2 top = vtx(0), mid = vtx(1), bot = vtx(2);\n"
    "    v_edge_d = ivec3(edge_d(top, bot), edge_d(top, mid), edge_d(mid, bot));\n"
    "    gl_Position = vram_to_clip(a_pos);\n"
    "}\n";

/* Colours are quantised to the PS1's 5 bits so that blending works on exact channel values.
 * u_semimode 3 (B + F/4) quarters the colour here, in whole 5-bit steps, and blends with one
 * and one: the sum then floors exactly as the PS1 does.
 * A Gouraud triangle carried whole (v_tri2 bit 15, only at 1x) takes the software rasteriser's
 * colour: the row's left and right edges from its exact 32.32 edge walker, the edge colours
 * truncated from the vertices' along the edges, then along the span, in single precision.
 * A line carried whole (v_tri2 bits 15-14 01, only at 1x: its ends in v_tri.xy, their colours in
 * v_tri.w) is drawn as one band around it, and a fragment stays only where the software walker
 * draws a pixel: a line visits each step of its major axis once, k steps from its first end at
 * minor offset floor((2 k minor + major) / (2 major)), with the walker's colour of step k.
 * GEO_GOURAUD 0 and GEO_LINES 0 (defined by the prologue) build the program for batches without
 * such triangles or lines, whose fragments then do not pay for their walks. */
static const char* const k_geo_fs =
    "in vec4 v_col;\n"
    "flat in ivec4 v_tri;\n"
    "flat in int v_tri2;\n"
    "flat in ivec3 v_edge_d;\n"
    "uniform int u_semimode;\n"
    "uniform int u_fragx;\n"
    "out vec4 frag;\n"
    "ivec2 vtx(int i) { int p = v_tri[i]; return ivec2((p << 16) >> 16, p >> 16); }\n"
    "ivec3 rgb(int c) { return ivec3(c & 31, (c >> 5) & 31, (c >> 10) & 31); }\n"
    /* x of edge a -> b at row y: a.x + 1 + floor((step k - 2048) / 2^32), step being dx 2^32 / dy
     * rounded away from zero and k = y - a.y, worked out in 32-bit integers; d is the edge's
     * (2^32 - dx 2^32 mod dy) mod dy from the vertex shader, n % dy is n - q dy (n >= 0). */
    "int edge_x(ivec2 a, ivec2 b, int y, int d) {\n"
    "    int dx = b.x - a.x, dy = b.y - a.y, k = y - a.y;\n"
    "    if (dy <= 0 || dx == 0 || k <= 0) return a.x;\n"
    "    int n = abs(dx) * k, q = n / dy;\n"
    "    if (dx < 0) return a.x - q;\n"
    "    if (n - q * dy != 0) return a.x + 1 + q;\n"
    "    return d * k >= 2048 * dy ? a.x + 1 + q : a.x + q;\n"
    "}\n"
    "ivec3 edge_c(ivec3 ca, ivec3 cb, float t) { return ca + ivec3(vec3(cb - ca) * t); }\n"
    "bool line_pixel(ivec2 p, out vec3 c) {\n"
    "    ivec2 a = vtx(0), b = vtx(1);\n"
    "    int dx = abs(b.x - a.x), dy = abs(b.y - a.y);\n"
    "    int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;\n"
    "    bool xmajor = dx >= dy;\n"
    "    int major = xmajor ? dx : dy, minor = xmajor ? dy : dx;\n"
    "    int k = xmajor ? (p.x - a.x) * sx : (p.y - a.y) * sy;\n"
    "    int off = xmajor ? (p.y - a.y) * sy : (p.x - a.x) * sx;\n"
    "    if (k < 0 || k > major) return false;\n"
    "    if (off != (major == 0 ? 0 : (2 * k * minor + major) / (2 * major))) return false;\n"
    "    ivec3 c0 = rgb(v_tri.w), d = rgb(v_tri.w >> 15) - c0;\n"
    "    int n = max(major, 1);\n"
    "    ivec3 t = k * abs(d) / n;\n"
    "    c = vec3(c0 + ivec3(d.x < 0 ? -t.x : t.x, d.y < 0 ? -t.y : t.y, d.z < 0 ? -t.z : t.z));\n"
    "    return true;\n"
    "}\n"
    "vec3 gouraud() {\n"
    "    ivec2 top = vtx(0), mid = vtx(1), bot = vtx(2);\n"
    "    ivec3 ct = rgb(v_tri.w), cm = rgb(v_tri.w >> 15), cb = rgb(v_tri2);\n"
    "    int x = int(gl_FragCoord.x) - u_fragx, y = int(gl_FragCoord.y);\n"
    "    int xl = edge_x(top, bot, y, v_edge_d.x);\n"
    "    bool upper = y < mid.y;\n"
    "    int xs = upper ? edge_x(top, mid, y, v_edge_d.y) : edge_x(mid, bot, y, v_edge_d.z);\n"
    "    ivec3 al = edge_c(ct, cb, float(y - top.y) / float(bot.y - top.y));\n"
    "    ivec3 as = upper ? edge_c(ct, cm, float(y - top.y) / float(mid.y - top.y))\n"
    "                     : edge_c(cm, cb, float(y - mid.y) / float(bot.y - mid.y));\n"
    "    bool long_left = xl <= xs;\n"
    "    int left = long_left ? xl : xs, right = long_left ? xs : xl;\n"
    "    ivec3 l = long_left ? al : as, r = long_left ? as : al;\n"
    "    float s = float(x - left) / float(right - left);\n"
    "    return vec3(clamp(l + ivec3(vec3(r - l) * s), 0, 31));\n"
    "}\n"
    "void main() {\n"
    "    vec3 c;\n"
    "    if (GEO_LINES != 0 && (v_tri2 & 0xC000) == 0x4000) {\n"
    "        if (!line_pixel(ivec2(int(gl_FragCoord.x) - u_fragx, int(gl_FragCoord.y)), c))\n"
    "            discard;\n"
    "    } else {\n"
    "        c = GEO_GOURAUD != 0 && (v_tri2 & 0x8000) != 0\n"
    "                ? gouraud()\n"
    "                : clamp(floor(v_col.rgb * (255.0 / 8.0) + 0.01), 0.0, 31.0);\n"
    "    }\n"
    "    if (u_semimode == 3) c = floor(c / 4.0);\n"
    "    frag = vec4(c * (8.0 / 255.0), v_col.a);\n"
    "}\n";

static const char* const k_tex_vs =
    "#version 330 core\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "layout(location = 1) in vec2 a_uv;\n"
    "layout(location = 2) in vec4 a_col;\n"
    "layout(location = 3) in vec2 a_page;\n"
    "layout(location = 4) in vec2 a_clut;\n"
    "layout(location = 5) in float a_depth;\n"
    "layout(location = 6) in float a_raw;\n"
    "layout(location = 7) in vec4 a_lim;\n"
    "layout(location = 8) in float a_semi;\n"
    "layout(location = 9) in float a_q;\n"
    "layout(location = 10) in float a_twin;\n"
    "noperspective out vec2 v_uv;\n"
    "smooth out vec2 v_uvp;\n"
    "noperspective out vec4 v_col;\n"
    "flat out ivec2 v_page;\n"
    "flat out ivec2 v_clut;\n"
    "flat out ivec4 v_info;\n" /* depth, raw, semi code, perspective */
    "flat out ivec4 v_lim;\n"
    "flat out int v_twin;\n" GLSL_POSITION
    "void main() {\n"
    "    vec4 p = vram_to_clip(a_pos);\n"
    "    int persp = a_q > 0.0 ? 1 : 0;\n"
    "    if (persp == 1) p *= 1.0 / a_q;\n"
    "    gl_Position = p;\n"
    "    v_uv = a_uv; v_uvp = a_uv; v_col = a_col;\n"
    "    v_page = ivec2(a_page + 0.5); v_clut = ivec2(a_clut + 0.5);\n"
    "    v_info = ivec4(int(a_depth + 0.5), int(a_raw + 0.5), int(a_semi + 0.5), persp);\n"
    "    v_lim = ivec4(floor(a_lim + 0.5));\n"
    "    v_twin = int(a_twin + 0.5);\n"
    "}\n";

/* Texels are fetched as integers from the raw VRAM image. The vertex shift puts the centre of
 * each block's first surface pixel on the VRAM pixel's corner, where the PS1 samples; the small
 * bias keeps whole coordinates whole against interpolation error.
 * The text follows a prologue that defines TEX_DEPTH (the texel depth of every primitive of the
 * batch, -1 when they differ), TEX_FILTER (the batch's filter, -1 to read u_filter) and TEX_TWIN
 * (0 when no primitive of the batch has a texture window): llvmpipe runs both sides of a branch
 * on a varying for every fragment, so a batch of one kind is drawn by a program built without
 * the other paths. */
static const char* const k_tex_fs =
    "noperspective in vec2 v_uv;\n"
    "smooth in vec2 v_uvp;\n"
    "noperspective in vec4 v_col;\n"
    "flat in ivec2 v_page;\n"
    "flat in ivec2 v_clut;\n"
    "flat in ivec4 v_info;\n"
    "flat in ivec4 v_lim;\n"
    "flat in int v_twin;\n"
    "uniform usampler2D u_vram;\n"
    "uniform usampler2D u_palette;\n"
    "uniform vec2 u_shift;\n"
    "uniform int u_semipass, u_semimode, u_maskset, u_filter;\n"
    "layout(location = 0, index = 0) out vec4 frag;\n"
    "layout(location = 0, index = 1) out vec4 blend_factor;\n"
    "uint vram_at(usampler2D t, int x, int y) {\n"
    "    ivec2 p = ivec2(x & 1023, y & 511);\n"
    "    ivec2 sz = textureSize(t, 0);\n"
    "    if (p.x >= sz.x || p.y >= sz.y) return 0u;\n"
    "    return texelFetch(t, p, 0).r;\n"
    "}\n"
    "uint fetch_texel(int u, int v) {\n"
    "    u &= 255; v &= 255;\n"
    "    int mx = v_twin & 31, my = (v_twin >> 5) & 31;\n"
    "    int ox = (v_twin >> 10) & 31, oy = (v_twin >> 15) & 31;\n"
    "    if (TEX_TWIN != 0 && (mx != 0 || my != 0)) {\n"
    "        u = (u & ~(mx * 8)) | ((ox & mx) * 8);\n"
    "        v = (v & ~(my * 8)) | ((oy & my) * 8);\n"
    "    } else {\n"
    "        u = clamp(u, v_lim.x, v_lim.z);\n"
    "        v = clamp(v, v_lim.y, v_lim.w);\n"
    "    }\n"
    "    int depth = TEX_DEPTH < 0 ? v_info.x : TEX_DEPTH;\n"
    "    if (depth == 0) {\n"
    "        uint w = vram_at(u_vram, v_page.x + (u >> 2), v_page.y + v);\n"
    "        int idx = int((w >> uint((u & 3) * 4)) & 15u);\n"
    "        return vram_at(u_palette, v_clut.x + idx, v_clut.y);\n"
    "    }\n"
    "    if (depth == 1) {\n"
    "        uint w = vram_at(u_vram, v_page.x + (u >> 1), v_page.y + v);\n"
    "        int idx = int((w >> uint((u & 1) * 8)) & 255u);\n"
    "        return vram_at(u_palette, v_clut.x + idx, v_clut.y);\n"
    "    }\n"
    "    return vram_at(u_vram, v_page.x + u, v_page.y + v);\n"
    "}\n"
    "uvec3 rgb_of(uint t) { return uvec3(t & 31u, (t >> 5) & 31u, (t >> 10) & 31u); }\n"
    "void main() {\n"
    "    vec2 uv = v_info.w == 1 ? v_uvp : v_uv;\n"
    "    uvec3 c; uint stp;\n"
    "    if (TEX_FILTER < 0 ? u_filter == 0 : TEX_FILTER == 0) {\n"
    "        vec2 f = floor(uv + 1.0 / 512.0);\n"
    "        uint t = fetch_texel(int(f.x), int(f.y));\n"
    "        if (t == 0u) discard;\n"
    "        c = rgb_of(t); stp = t >> 15;\n"
    "    } else {\n"
    /* Bilinear taps with 8-bit weights, transparent taps left out, sampled 0.5 / scale - 1/64
     * past the pixel's corner (u_shift is 0.5 / scale). */
    "        uv += u_shift - 1.0 / 64.0;\n"
    "        vec2 fl = floor(uv);\n"
    "        ivec2 i = ivec2(fl);\n"
    "        ivec2 fr = ivec2((uv - fl) * 256.0);\n"
    "        ivec2 n = ivec2(fr.x < 128 ? i.x - 1 : i.x + 1, fr.y < 128 ? i.y - 1 : i.y + 1);\n"
    "        ivec2 w = min(abs(fr - 128), ivec2(128));\n"
    "        uint t00 = fetch_texel(i.x, i.y);\n"
    "        if (t00 == 0u) discard;\n"
    "        uint taps[4] = uint[4](t00, fetch_texel(n.x, i.y), fetch_texel(i.x, n.y),\n"
    "                               fetch_texel(n.x, n.y));\n"
    "        int wt[4] = int[4]((256 - w.x) * (256 - w.y), w.x * (256 - w.y),\n"
    "                           (256 - w.x) * w.y, w.x * w.y);\n"
    "        int sum = 0, masked = 0; ivec3 acc = ivec3(0);\n"
    "        for (int k = 0; k < 4; ++k) {\n"
    "            if (taps[k] == 0u) continue;\n"
    "            sum += wt[k];\n"
    "            acc += wt[k] * ivec3(rgb_of(taps[k]));\n"
    "            if ((taps[k] & 0x8000u) != 0u) masked += wt[k];\n"
    "        }\n"
    "        c = uvec3(acc / sum); stp = 2 * masked >= sum ? 1u : 0u;\n"
    "    }\n"
    "    if (u_semipass == 1 && stp == 1u) discard;\n"
    "    if (u_semipass == 2 && stp == 0u) discard;\n"
    "    if (v_info.y == 0) {\n"
    "        uvec3 m = uvec3(clamp(floor(v_col.rgb * (255.0 / 8.0) + 0.01), 0.0, 31.0));\n"
    "        c = min((c * m) >> 4, uvec3(31u));\n"
    "    }\n"
    "    float factor = 0.0;\n"
    "    int code = v_info.z;\n"
    /* B + F/4 quarters F in whole 5-bit steps (both the one-pass and the two-pass form). */
    "    if (stp == 1u && ((u_semimode == 4 && code == 4) || u_semimode == 3)) c >>= 2u;\n"
    "    vec3 col = vec3(c) * (8.0 / 255.0);\n"
    "    if (u_semimode == 4 && code != 0 && stp == 1u) {\n"
    "        if (code == 1) { factor = 0.5; col *= 0.5; }\n"
    "        else { factor = 1.0; }\n"
    "    }\n"
    "    frag = vec4(col, (stp == 1u || u_maskset != 0) ? 1.0 : 0.0);\n"
    "    blend_factor = vec4(0.0, 0.0, 0.0, factor);\n"
    "}\n";

static const char* const k_blit_vs =
    "#version 330 core\n"
    "layout(location = 0) in vec2 a_pos;\n"
    "void main() { gl_Position = vec4(a_pos.x / 512.0 - 1.0, a_pos.y / 256.0 - 1.0, 0.0, 1.0); }\n";

static const char* const k_blit_fs =
    "#version 330 core\n"
    "uniform sampler2D u_src;\n"
    "uniform int u_stp_pass, u_maskset, u_src_div;\n"
    "uniform ivec2 u_src_off;\n"
    "out vec4 frag;\n"
    "void main() {\n"
    "    ivec2 p = ivec2(gl_FragCoord.xy);\n"
    "    vec4 t = texelFetch(u_src, p / u_src_div + u_src_off, 0);\n"
    "    bool stp = t.a >= 0.5;\n"
    "    if (u_stp_pass == 1 && stp) discard;\n"
    "    if (u_stp_pass == 2 && !stp) discard;\n"
    "    frag = vec4(t.rgb, (stp || u_maskset != 0) ? 1.0 : 0.0);\n"
    "}\n";

const char* gl_blit_fs_text(void) { return k_blit_fs; }

static const char* const k_fullscreen_vs =
    "#version 330 core\n"
    "void main() {\n"
    "    vec2 c = vec2(float((gl_VertexID & 1) << 1), float(gl_VertexID & 2));\n"
    "    gl_Position = vec4(c * 2.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

static const char* const k_pack_fs =
    "#version 330 core\n"
    "uniform sampler2D u_hr;\n"
    "uniform int u_scale;\n"
    "out uint o_pix;\n"
    "void main() {\n"
    "    vec4 t = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_scale, 0);\n"
    "    uvec3 c = uvec3(round(t.rgb * 255.0)) >> 3;\n"
    "    o_pix = c.r | (c.g << 5) | (c.b << 10) | (t.a >= 0.5 ? 0x8000u : 0u);\n"
    "}\n";

static const char* const k_stencil_fs =
    "#version 330 core\n"
    "uniform sampler2D u_src;\n"
    "uniform ivec2 u_off;\n"
    "out vec4 frag;\n"
    "void main() {\n"
    "    if (texelFetch(u_src, ivec2(gl_FragCoord.xy) - u_off, 0).a < 0.5) discard;\n"
    "    frag = vec4(0.0);\n"
    "}\n";

/* Present: one full-screen triangle over the viewport; v_uv runs across u_uv_rect, whose y is
 * sampled at the viewport's top edge and w at its bottom edge. */
static const char* const k_present_vs =
    "#version 330 core\n"
    "uniform vec4 u_uv_rect;\n"
    "out vec2 v_uv;\n"
    "void main() {\n"
    "    vec2 p = vec2(float((gl_VertexID & 1) << 1), float(gl_VertexID & 2));\n"
    "    v_uv = vec2(mix(u_uv_rect.x, u_uv_rect.z, p.x), mix(u_uv_rect.w, u_uv_rect.y, p.y));\n"
    "    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n"
    "}\n";

/* Sampling (u_sharp 0 plain, 1 sharp bilinear, 2 bicubic, 3 area resolve of a downscale), then
 * scanlines that fade in between 1x and 2x magnification and follow the texture's lines, then
 * post gamma. Samples stay inside u_uv_rect; a VRAM surface repeats, so a rectangle that runs
 * past its right or bottom edge shows the wrapped pixels, as the console's display does.
 * The prologue fixes the sampling (PRESENT_SHARP, -1 to read u_sharp) and whether the program has the scanline and
 * gamma steps (PRESENT_SCANLINE, PRESENT_GAMMA): on llvmpipe a branch on a uniform still runs
 * both sides for every pixel, so each present takes a program with only its own steps. */
static const char* const k_present_fs =
    "in vec2 v_uv;\n"
    "uniform sampler2D u_tex;\n"
    "uniform vec4 u_uv_rect;\n"
    "uniform vec2 u_tex_size, u_sharp_scale;\n"
    "uniform int u_sharp, u_scanline;\n"
    "uniform float u_gamma, u_scanline_strength, u_scanline_lines, u_scanline_scale;\n"
    "out vec4 frag;\n"
    "vec2 inside(vec2 uv) {\n"
    "    return clamp(uv, min(u_uv_rect.xy, u_uv_rect.zw), max(u_uv_rect.xy, u_uv_rect.zw));\n"
    "}\n"
    "vec3 sharp_bilinear() {\n"
    "    vec2 s = max(u_sharp_scale, vec2(1.0));\n"
    "    vec2 t = v_uv * u_tex_size;\n"
    "    vec2 c = fract(t) - 0.5;\n"
    "    vec2 band = 0.5 - 0.5 / s;\n"
    "    vec2 p = floor(t) + (c - clamp(c, -band, band)) * s + 0.5;\n"
    "    return texture(u_tex, inside(p / u_tex_size)).rgb;\n"
    "}\n"
    "vec3 bicubic() {\n"
    "    vec2 t = v_uv * u_tex_size - 0.5;\n"
    "    vec2 i = floor(t), f = t - i, f2 = f * f, f3 = f2 * f;\n"
    "    vec2 w0 = -0.5 * f + f2 - 0.5 * f3;\n"
    "    vec2 w1 = 1.0 - 2.5 * f2 + 1.5 * f3;\n"
    "    vec2 w2 = 0.5 * f + 2.0 * f2 - 1.5 * f3;\n"
    "    vec2 w3 = -0.5 * f2 + 0.5 * f3;\n"
    "    vec2 w12 = w1 + w2;\n"
    "    vec2 p[3] = vec2[3]((i - 0.5) / u_tex_size, (i + 0.5 + w2 / w12) / u_tex_size,\n"
    "                        (i + 2.5) / u_tex_size);\n"
    "    vec2 w[3] = vec2[3](w0, w12, w3);\n"
    "    vec3 acc = vec3(0.0);\n"
    "    for (int y = 0; y < 3; ++y)\n"
    "        for (int x = 0; x < 3; ++x)\n"
    "            acc += texture(u_tex, inside(vec2(p[x].x, p[y].y))).rgb * w[x].x * w[y].y;\n"
    "    return acc;\n"
    "}\n"
    "vec3 area_resolve() {\n"
    "    vec2 fp = 1.0 / max(u_sharp_scale, vec2(0.000001));\n"
    "    ivec2 n = ivec2(clamp(ceil(fp / 2.0), vec2(1.0), vec2(8.0)));\n"
    "    vec2 step = fp / vec2(n);\n"
    "    vec2 start = v_uv * u_tex_size - 0.5 * fp + 0.5 * step;\n"
    "    vec3 acc = vec3(0.0);\n"
    "    for (int y = 0; y < n.y; ++y)\n"
    "        for (int x = 0; x < n.x; ++x)\n"
    "            acc += texture(u_tex, inside((start + step * vec2(x, y)) / u_tex_size)).rgb;\n"
    "    return acc / float(n.x * n.y);\n"
    "}\n"
    "void main() {\n"
    "    int sharp = PRESENT_SHARP < 0 ? u_sharp : PRESENT_SHARP;\n"
    "    vec3 c = sharp == 1 ? sharp_bilinear() : sharp == 2 ? bicubic()\n"
    "           : sharp == 3 ? area_resolve() : texture(u_tex, v_uv).rgb;\n"
    "    if (PRESENT_SCANLINE != 0 && u_scanline != 0) {\n"
    "        float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);\n"
    "        if (gate > 0.0)\n"
    "            c *= 1.0 - u_scanline_strength * gate *\n"
    "                           (1.0 - sin(3.14159265 * fract(v_uv.y * u_scanline_lines)));\n"
    "    }\n"
    "    if (PRESENT_GAMMA != 0 && u_gamma > 0.0 && u_gamma != 1.0)\n"
    "        c = pow(max(c, vec3(0.0)), vec3(1.0 / u_gamma));\n"
    "    frag = vec4(c, 1.0);\n"
    "}\n";

/* Interpolated frame: the previous and the current guest frame mixed by u_alpha; the
 * change-adaptive mode switches strongly changed pixels at the halfway point instead of ghosting
 * them. Scanlines and gamma as in the present program. */
static const char* const k_interp_fs =
    "#version 330 core\n"
    "in vec2 v_uv;\n"
    "uniform sampler2D u_prev, u_curr;\n"
    "uniform float u_alpha, u_gamma, u_scanline_strength, u_scanline_lines, u_scanline_scale;\n"
    "uniform int u_blend_mode, u_scanline;\n"
    "out vec4 frag;\n"
    "void main() {\n"
    "    vec3 p = texture(u_prev, v_uv).rgb, c = texture(u_curr, v_uv).rgb;\n"
    "    float a = u_alpha;\n"
    "    if (u_blend_mode == 1) {\n"
    "        vec3 d = abs(c - p);\n"
    "        float safe = 1.0 - smoothstep(0.08, 0.20, max(d.r, max(d.g, d.b)));\n"
    "        a = mix(step(0.5, u_alpha), u_alpha, safe);\n"
    "    }\n"
    "    vec3 col = mix(p, c, a);\n"
    "    if (u_scanline != 0) {\n"
    "        float gate = clamp(u_scanline_scale - 1.0, 0.0, 1.0);\n"
    "        if (gate > 0.0)\n"
    "            col *= 1.0 - u_scanline_strength * gate *\n"
    "                             (1.0 - sin(3.14159265 * fract(v_uv.y * u_scanline_lines)));\n"
    "    }\n"
    "    if (u_gamma > 0.0 && u_gamma != 1.0) col = pow(max(col, vec3(0.0)), vec3(1.0 / "
    "u_gamma));\n"
    "    frag = vec4(col, 1.0);\n"
    "}\n";

GLuint gl_compile_shader(GLenum type, const char* source) {
    GLuint sh = glCreateShader(type);
    if (!sh) return 0;
    glShaderSource(sh, 1, &source, NULL);
    glCompileShader(sh);
    GLint ok = 0;
    glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024];
        GLsizei n = 0;
        glGetShaderInfoLog(sh, (GLsizei)sizeof log, &n, log);
        log[n < (GLsizei)sizeof log ? n : (GLsizei)sizeof log - 1] = '\0';
        printf("zandrel: GL shader compile failed: %s\n", log);
        glDeleteShader(sh);
        return 0;
    }
    return sh;
}

GLuint gl_build_program_ex(const char* vs, const char* fs, int dual_source) {
    GLuint v = gl_compile_shader(GL_VERTEX_SHADER, vs);
    if (!v) return 0;
    GLuint f = gl_compile_shader(GL_FRAGMENT_SHADER, fs);
    if (!f) {
        glDeleteShader(v);
        return 0;
    }
    GLuint p = glCreateProgram();
    glAttachShader(p, v);
    glAttachShader(p, f);
    if (dual_source) {
        glBindFragDataLocationIndexed(p, 0, 0, "frag");
        glBindFragDataLocationIndexed(p, 0, 1, "blend_factor");
    }
    glLinkProgram(p);
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(p, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[1024];
        GLsizei n = 0;
        glGetProgramInfoLog(p, (GLsizei)sizeof log, &n, log);
        log[n < (GLsizei)sizeof log ? n : (GLsizei)sizeof log - 1] = '\0';
        printf("zandrel: GL program link failed: %s\n", log);
        return 0;
    }
    return p;
}

static void lookup(GlProgram* p) {
    GLuint id = p->id;
    p->u_shift = glGetUniformLocation(id, "u_shift");
    p->u_xoff = glGetUniformLocation(id, "u_xoff");
    p->u_xhalf = glGetUniformLocation(id, "u_xhalf");
    p->u_xscale = glGetUniformLocation(id, "u_xscale");
    p->u_xcenter = glGetUniformLocation(id, "u_xcenter");
    p->u_fragx = glGetUniformLocation(id, "u_fragx");
    p->u_vram = glGetUniformLocation(id, "u_vram");
    p->u_palette = glGetUniformLocation(id, "u_palette");
    p->u_semipass = glGetUniformLocation(id, "u_semipass");
    p->u_semimode = glGetUniformLocation(id, "u_semimode");
    p->u_maskset = glGetUniformLocation(id, "u_maskset");
    p->u_filter = glGetUniformLocation(id, "u_filter");
    p->u_src = glGetUniformLocation(id, "u_src");
    p->u_stp_pass = glGetUniformLocation(id, "u_stp_pass");
    p->u_src_div = glGetUniformLocation(id, "u_src_div");
    p->u_src_off = glGetUniformLocation(id, "u_src_off");
    p->u_hr = glGetUniformLocation(id, "u_hr");
    p->u_scale = glGetUniformLocation(id, "u_scale");
    p->u_off = glGetUniformLocation(id, "u_off");
}

/* Builds vs with the prologue (the version line and the defines that fix the program's batch
 * kind) and then fs; 1 when built. */
static int build_with_prologue(GlProgram* p, const char* vs, const char* prologue, const char* fs,
                               int dual) {
    const size_t np = strlen(prologue), nf = strlen(fs);
    char* text = (char*)malloc(np + nf + 1);
    p->id = 0;
    if (text) {
        memcpy(text, prologue, np);
        memcpy(text + np, fs, nf + 1);
        p->id = gl_build_program_ex(vs, text, dual);
        free(text);
    }
    if (!p->id) return 0;
    lookup(p);
    return 1;
}

/* Builds the program with a prologue defining the fragment stage's n batch-kind switches. */
static int build_defined(GlProgram* p, const char* vs, const char* fs, int dual, int n,
                         const char* const* names, const int* values) {
    char prologue[192] = "#version 330 core\n";
    for (int i = 0; i < n; ++i) {
        const size_t used = strlen(prologue);
        snprintf(prologue + used, sizeof prologue - used, "#define %s %d\n", names[i], values[i]);
    }
    return build_with_prologue(p, vs, prologue, fs, dual);
}

static int build_textured(GlProgram* p, int depth, int filter, int twin) {
    static const char* const names[3] = {"TEX_DEPTH", "TEX_FILTER", "TEX_TWIN"};
    const int values[3] = {depth, filter, twin};
    return build_defined(p, k_tex_vs, k_tex_fs, 1, 3, names, values);
}

static int build_flat(GlProgram* p, int gouraud, int lines) {
    static const char* const names[2] = {"GEO_GOURAUD", "GEO_LINES"};
    const int values[2] = {gouraud, lines};
    return build_defined(p, k_geo_vs, k_geo_fs, 0, 2, names, values);
}

static int build_present(GlProgram* p, int sharp, int scanline, int gamma) {
    static const char* const names[3] = {"PRESENT_SHARP", "PRESENT_SCANLINE", "PRESENT_GAMMA"};
    const int values[3] = {sharp, scanline, gamma};
    return build_defined(p, k_present_vs, k_present_fs, 0, 3, names, values);
}

/* The kinds' programs: each kind number packs the switches its builder takes apart. */
static int build_textured_kind(GlProgram* p, int kind) {
    return build_textured(p, (kind & 3) - 1, (kind >> 2) & 1, (kind >> 3) & 1);
}
static int build_flat_kind(GlProgram* p, int kind) {
    return build_flat(p, kind & 1, (kind >> 1) & 1);
}
static int build_present_kind(GlProgram* p, int kind) {
    return build_present(p, kind & 3, (kind >> 2) & 1, (kind >> 3) & 1);
}

/* Values every draw assumes of the flat and textured programs. */
static void canonical_draw_uniforms(const GlProgram* p) {
    glUseProgram(p->id);
    glUniform2f(p->u_shift, gl_rs.shift_x, gl_rs.shift_y);
    glUniform1f(p->u_xoff, 0.0f);
    glUniform1f(p->u_xhalf, 512.0f);
    glUniform1f(p->u_xscale, 1.0f);
    glUniform1f(p->u_xcenter, 0.0f);
    glUniform1i(p->u_vram, 0);
    glUniform1i(p->u_palette, 1);
}

static void present_uniforms(const GlProgram* p) {
    glUseProgram(p->id);
    glUniform1i(glGetUniformLocation(p->id, "u_tex"), 0);
    glUseProgram(0);
}

enum { TEX_KINDS = 16, FLAT_KINDS = 4 };

/* The program of `kind` in table, built on first use and given its uniforms by ready; the
 * general program when its build failed, now or before (a failure is not tried again). */
static const GlProgram* program_of_kind(GlProgram* table, unsigned* failed, int kind,
                                        const GlProgram* general, int (*build)(GlProgram*, int),
                                        void (*ready)(const GlProgram*)) {
    GlProgram* p = &table[kind];
    if (p->id) return p;
    if (*failed & (1u << kind)) return general;
    if (!build(p, kind)) {
        *failed |= 1u << kind;
        return general;
    }
    ready(p);
    return p;
}

const GlProgram* gl_flat_program_for(int gouraud, int lines) {
    return program_of_kind(gl_rs.geo_kinds, &gl_rs.geo_kinds_failed,
                           (gouraud ? 1 : 0) | (lines ? 2 : 0), &gl_rs.geo, build_flat_kind,
                           canonical_draw_uniforms);
}

GLuint gl_present_program(int sharp, int scanline, int gamma) {
    return program_of_kind(gl_rs.present_kinds, &gl_rs.present_kinds_failed,
                           (sharp & 3) | (scanline ? 4 : 0) | (gamma ? 8 : 0), &gl_rs.present,
                           build_present_kind, present_uniforms)
        ->id;
}

const GlProgram* gl_tex_program_for(unsigned depth_mask, int filter, int twin_any) {
    const int depth = depth_mask == 1u ? 0 : depth_mask == 2u ? 1 : depth_mask == 4u ? 2 : -1;
    return program_of_kind(gl_rs.tex_kinds, &gl_rs.tex_kinds_failed,
                           (depth + 1) | (filter ? 4 : 0) | (twin_any ? 8 : 0), &gl_rs.tex,
                           build_textured_kind, canonical_draw_uniforms);
}

int gl_build_draw_programs(void) {
    memset(gl_rs.tex_kinds, 0, sizeof gl_rs.tex_kinds);
    memset(gl_rs.present_kinds, 0, sizeof gl_rs.present_kinds);
    memset(gl_rs.geo_kinds, 0, sizeof gl_rs.geo_kinds);
    gl_rs.tex_kinds_failed = gl_rs.present_kinds_failed = gl_rs.geo_kinds_failed = 0;
    if (!build_textured(&gl_rs.tex, -1, -1, 1)) return 0;
    if (!build_flat(&gl_rs.geo, 1, 1) || !build_present(&gl_rs.present, -1, 1, 1)) return 0;
    struct {
        GlProgram* p;
        const char *vs, *fs;
        int dual;
    } table[] = {
        {&gl_rs.blit, k_blit_vs, k_blit_fs, 0},
        {&gl_rs.pack, k_fullscreen_vs, k_pack_fs, 0},
        {&gl_rs.stencil, k_fullscreen_vs, k_stencil_fs, 0},
        {&gl_rs.interp, k_present_vs, k_interp_fs, 0},
    };
    for (size_t i = 0; i < sizeof table / sizeof table[0]; ++i) {
        table[i].p->id = gl_build_program_ex(table[i].vs, table[i].fs, table[i].dual);
        if (!table[i].p->id) return 0;
        lookup(table[i].p);
    }
    return 1;
}

/* Values every draw assumes; special draws restore them afterwards. */
void gl_set_canonical_uniforms(void) {
    canonical_draw_uniforms(&gl_rs.geo);
    for (int i = 0; i < FLAT_KINDS; ++i)
        if (gl_rs.geo_kinds[i].id) canonical_draw_uniforms(&gl_rs.geo_kinds[i]);
    canonical_draw_uniforms(&gl_rs.tex);
    for (int i = 0; i < TEX_KINDS; ++i)
        if (gl_rs.tex_kinds[i].id) canonical_draw_uniforms(&gl_rs.tex_kinds[i]);
    glUseProgram(gl_rs.blit.id);
    glUniform1i(gl_rs.blit.u_src, 0);
    glUseProgram(gl_rs.pack.id);
    glUniform1i(gl_rs.pack.u_hr, 0);
    glUseProgram(gl_rs.stencil.id);
    glUniform1i(gl_rs.stencil.u_src, 0);
    glUseProgram(gl_rs.present.id);
    glUniform1i(glGetUniformLocation(gl_rs.present.id, "u_tex"), 0);
    glUseProgram(0);
}
