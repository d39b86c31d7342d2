/* The geometry of the aspect cone and of angle widening, in double precision: whether an object's
 * offset from the camera lies inside a view cone widened by a side margin, and the half-angle that
 * covers a picture widened by a margin. Angles use 4096 units per turn; the cone's cosine
 * threshold is in units of 1/1024. */
#include <math.h>

#include "gpu_widescreen.h"

int psx_ws_aspect_cone_contains(int32_t x, int32_t z, int32_t y, int32_t fx, int32_t fz, int32_t fy,
                                int32_t cosine, int32_t margin) {
    if (cosine < 1 || cosine > 1023 || margin < 0) return 0;
    const double h = hypot((double)fx, (double)fz);
    if (h < 1.0) return 0;
    const double d = ((double)fx * x + (double)fz * z + (double)fy * y) / 4096.0;
    if (d <= 0.0) return 0;
    const double c = cosine / 1024.0;
    const double t = sqrt((1.0 - c * c) / (c * c));
    const double v = ((double)fx * fy * x - (double)y * h * h + (double)fy * fz * z) / (4096.0 * h);
    if (fabs(v) > t * d) return 0;
    const double s = fabs(((double)fz * x - (double)fx * z) / h);
    return ((160.0 + margin) / 160.0) * t * d >= s;
}

uint32_t psx_ws_widen_angle_q12(uint32_t a, int32_t margin) {
    if (margin <= 0 || a == 0) return a;
    if (a > 1023u) return 1023u;
    const double two_pi = 6.283185307179586476925286766559;
    const double r = atan(((margin + 160.0) / 160.0) * tan(a * two_pi / 4096.0)) * 4096.0 / two_pi;
    double q = r >= 0.0 ? floor(r + 0.5) : -floor(-r + 0.5);
    if (q < 1.0) q = 1.0;
    if (q > 1023.0) q = 1023.0;
    return (uint32_t)q;
}
