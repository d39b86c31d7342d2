#version 450
// The interpolated colour as drawn; its alpha is the mask bit the pixel receives. The vertex
// colour is a 5-bit level c / 31; the VRAM image holds every level as the byte c << 3, as the
// uploads write it: blending is then exact in 5-bit steps (the pack pass's >> 3 drops no carry),
// drawn and uploaded pixels share one scale, and the display shows c << 3 as the software road
// does. 248 / 255 maps c / 31 to 8c / 255 exactly and, being linear, commutes with interpolation.
// Under blend type 4 (B + F / 4) the colour is cut to whole multiples of 4 levels first, so the
// quarter the blender adds is the whole level F >> 2 the software rasteriser adds, and the
// byte keeps no fraction of a level for later blends to carry.
// A Gouraud triangle carried whole (v_tri2 bit 15, only at 1x) takes the software rasteriser's
// colour instead: the row's left and right edges from its exact 32.32 edge walker, the edge
// colours truncated from the vertices' along the edges, then along the span, in single precision.
// A line carried whole (v_tri2 bits 15..14 = 01, in the same variant) keeps the walker's pixels
// of the band it is drawn as, each in the colour of its step.
layout(constant_id = 0) const int k_blend = 0;
// What the batch carries whole (at 1x only): bit 0 Gouraud triangles, bit 1 lines; the walk of a
// clear bit is compiled out (0: both).
layout(constant_id = 1) const int k_walk = 0;
layout(location = 0) noperspective in vec4 v_col;
layout(location = 1) noperspective in vec2 v_pos;
layout(location = 2) flat in ivec4 v_tri;
layout(location = 3) flat in int v_tri2;
layout(location = 4) flat in ivec3 v_edge_d;
layout(location = 0) out vec4 frag;

ivec2 vtx(int i) { int p = v_tri[i]; return ivec2((p << 16) >> 16, p >> 16); }
ivec3 rgb5(int c) { return ivec3(c & 31, (c >> 5) & 31, (c >> 10) & 31); }

// n / d for 0 <= n < 2^24 and 0 < d < 2^24, exact: the single-precision quotient is off by at
// most one, which the products put right (the driver has no vector integer division, and would
// divide lane by lane).
int quot(int n, int d) {
    int q = int(float(n) / float(d));
    q -= q * d > n ? 1 : 0;
    return (q + 1) * d <= n ? q + 1 : q;
}
ivec3 quot(ivec3 n, int d) {
    ivec3 q = ivec3(vec3(n) / float(d));
    q -= ivec3(greaterThan(q * d, n));
    return q + ivec3(lessThanEqual((q + 1) * d, n));
}

// x of edge a -> b at row y: a.x + 1 + floor((step k - 2048) / 2^32), step being dx 2^32 / dy
// rounded away from zero and k = y - a.y, worked out in 32-bit integers; d is the edge's
// (2^32 - dx 2^32 mod dy) mod dy from the vertex stage, n % dy is n - q dy (n >= 0).
int edge_x(ivec2 a, ivec2 b, int y, int d) {
    int dx = b.x - a.x, dy = b.y - a.y, k = y - a.y;
    if (dy <= 0 || dx == 0 || k <= 0) return a.x;
    int n = abs(dx) * k, q = quot(n, dy);
    if (dx < 0) return a.x - q;
    if (n - q * dy != 0) return a.x + 1 + q;
    return d * k >= 2048 * dy ? a.x + 1 + q : a.x + q;
}

ivec3 edge_c(ivec3 ca, ivec3 cb, float t) { return ca + ivec3(vec3(cb - ca) * t); }

// The walker's 5-bit colour of the pixel at VRAM (x, y).
vec3 gouraud(int x, int y) {
    ivec2 top = vtx(0), mid = vtx(1), bot = vtx(2);
    ivec3 ct = rgb5(v_tri.w), cm = rgb5(v_tri.w >> 15), cb = rgb5(v_tri2);
    int xl = edge_x(top, bot, y, v_edge_d.x);
    // The short edge of the row's half, picked before it is walked: one walk and one colour per
    // pixel, not both halves' chosen between after.
    bool upper = y < mid.y;
    ivec2 sa = upper ? top : mid, sb = upper ? mid : bot;
    ivec3 csa = upper ? ct : cm, csb = upper ? cm : cb;
    int xs = edge_x(sa, sb, y, upper ? v_edge_d.y : v_edge_d.z);
    ivec3 al = edge_c(ct, cb, float(y - top.y) / float(bot.y - top.y));
    ivec3 as = edge_c(csa, csb, float(y - sa.y) / float(sb.y - sa.y));
    bool long_left = xl <= xs;
    int left = long_left ? xl : xs, right = long_left ? xs : xl;
    ivec3 l = long_left ? al : as, r = long_left ? as : al;
    float s = float(x - left) / float(right - left);
    return vec3(clamp(l + ivec3(vec3(r - l) * s), 0, 31));
}

// Whether the pixel at VRAM p is one of the walk's from end 0 to end 1 (v_tri.x, v_tri.y), and
// its 5-bit colour: step k of the major axis is offset floor((2k minor + major) / (2 major))
// along the minor one, and its channels are c0 + k (c1 - c0) / max(major, 1) truncated toward
// zero (v_tri.w holds c0 and c1 << 15).
bool line_pixel(ivec2 p, out vec3 c) {
    ivec2 a = vtx(0), b = vtx(1);
    int dx = abs(b.x - a.x), dy = abs(b.y - a.y);
    int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    bool xmajor = dx >= dy;
    int major = xmajor ? dx : dy, minor = xmajor ? dy : dx;
    int k = xmajor ? (p.x - a.x) * sx : (p.y - a.y) * sy;
    int off = xmajor ? (p.y - a.y) * sy : (p.x - a.x) * sx;
    if (k < 0 || k > major) return false;
    // off = floor(n / m), tested without dividing.
    int n = 2 * k * minor + major, m = 2 * major;
    if (major == 0 ? off != 0 : off < 0 || off * m > n || n >= off * m + m) return false;
    ivec3 c0 = rgb5(v_tri.w), d = rgb5(v_tri.w >> 15) - c0;
    ivec3 t = quot(k * abs(d), max(major, 1));
    c = vec3(c0 + ivec3(d.x < 0 ? -t.x : t.x, d.y < 0 ? -t.y : t.y, d.z < 0 ? -t.z : t.z));
    return true;
}

void main() {
    if (k_walk != 0 && (v_tri2 & 0xC000) != 0) {
        // The pixel is sampled at its corner: the interpolated position is its VRAM coordinate.
        ivec2 p = ivec2(floor(v_pos + 0.5));
        vec3 c;
        if (k_walk == 1 || (k_walk == 3 && (v_tri2 & 0x8000) != 0))
            c = gouraud(p.x, p.y);
        else if (!line_pixel(p, c))
            discard;
        vec3 rgb = k_blend == 4 ? floor(c / 4.0) * (32.0 / 255.0) : c * (8.0 / 255.0);
        frag = vec4(rgb, v_col.a);
        return;
    }
    vec3 rgb = v_col.rgb * (248.0 / 255.0);
    if (k_blend == 4) rgb = floor(clamp(v_col.rgb, 0.0, 1.0) * (31.0 / 4.0) + 1.0 / 256.0) * (32.0 / 255.0);
    frag = vec4(rgb, v_col.a);
}
