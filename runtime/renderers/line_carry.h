/* The band both hardware renderers draw a line as at 1x, and the record its fragment stage walks to
 * keep only the software walker's pixels and colours. The band holds every pixel centre of the
 * walk strictly inside it: along the major axis from half a step before the first end to half a
 * step past the last, and one pixel to either side of the straight line across (the walk strays
 * at most half a pixel from it). Pixel centres lie on whole vertex coordinates. Every vertex of
 * the band carries both ends (x | y << 16 in tri[0] and tri[1]), both colours (15 bits each in
 * tri[3]) and the line flag in tri2. */
#ifndef LINE_CARRY_H
#define LINE_CARRY_H

#include <stdint.h>

#define LINE_CARRY_FLAG 0x4000

typedef struct LineCarry {
    float xy[6][2]; /* two triangles */
    int32_t ends[2], colours;
} LineCarry;

static inline void line_carry_band(int32_t x0, int32_t y0, uint16_t c0, int32_t x1, int32_t y1,
                                   uint16_t c1, LineCarry* out) {
    const float dx = (float)x1 - (float)x0, dy = (float)y1 - (float)y0;
    const float adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const int xmajor = adx >= ady;
    const float major = xmajor ? adx : ady;
    const float hx = major == 0.0f ? 1.0f : 0.5f * dx / major,
                hy = major == 0.0f ? 0.0f : 0.5f * dy / major;
    const float nx = xmajor ? 0.0f : 1.0f, ny = xmajor ? 1.0f : 0.0f;
    const float sx = (float)x0 - hx, sy = (float)y0 - hy, ex = (float)x1 + hx, ey = (float)y1 + hy;
    const float p[4][2] = {
        {sx - nx, sy - ny}, {ex - nx, ey - ny}, {sx + nx, sy + ny}, {ex + nx, ey + ny}};
    static const int order[6] = {0, 1, 2, 1, 2, 3};
    for (int i = 0; i < 6; ++i) {
        out->xy[i][0] = p[order[i]][0];
        out->xy[i][1] = p[order[i]][1];
    }
    out->ends[0] = (int32_t)((uint32_t)(x0 & 0xFFFF) | (uint32_t)y0 << 16);
    out->ends[1] = (int32_t)((uint32_t)(x1 & 0xFFFF) | (uint32_t)y1 << 16);
    out->colours = (int32_t)((uint32_t)(c0 & 0x7FFF) | (uint32_t)(c1 & 0x7FFF) << 15);
}

#endif /* LINE_CARRY_H */
