/* Where a Vulkan present puts its picture: the letterbox rectangle of the display aspect, that of
 * a native-wide surface, the share of a short CPU frame and the clipping of an overlay copy. Pure
 * integer rules, kept apart so they are tested without a GPU. */
#include "vk_internal.h"

/* The picture of aspect num:den fitted into sw x sh: full height when the window is wider than
 * the picture, else full width, centred. */
static void fit(int64_t num, int64_t den, int sw, int sh, int32_t out[4]) {
    const int64_t m = den * sw / num;
    if (sh < m) {
        const int32_t w = (int32_t)(num * sh / den);
        out[0] = (sw - w) / 2;
        out[1] = 0;
        out[2] = out[0] + w;
        out[3] = sh;
    } else {
        out[0] = 0;
        out[1] = (int32_t)((sh - m) / 2);
        out[2] = sw;
        out[3] = out[1] + (int32_t)m;
    }
}

void vk_letterbox(int num, int den, int sw, int sh, int32_t out[4]) {
    if (num <= 0 || den <= 0) num = 4, den = 3;
    fit(num, den, sw, sh, out);
}

void vk_wide_letterbox(int surface_w, int offset, int sw, int sh, int32_t out[4]) {
    const int f = surface_w > 0 ? surface_w : 1;
    int v = f - 2 * offset;
    if (v <= 0) v = f;
    fit(4 * (int64_t)f, 3 * (int64_t)v, sw, sh, out);
}

void vk_cpu_rows(int rows, int32_t box[4]) {
    if (rows < 1 || rows > 239) return;
    const int64_t b = box[3] - box[1];
    const int64_t n = rows * b <= 239 ? 1 : rows * b / 240;
    box[1] += (int32_t)((b - n) / 2);
    box[3] = box[1] + (int32_t)n;
}

int vk_osd_clip(int w, int h, int x, int y, int sw, int sh, int32_t out[6]) {
    if (w <= 0 || h <= 0) return 0;
    /* A panel partly above or left of the image (a rewind strip taller than the window) keeps
     * the part that is on it. */
    const int sx = x < 0 ? -x : 0, sy = y < 0 ? -y : 0;
    const int dx = x < 0 ? 0 : x, dy = y < 0 ? 0 : y;
    int cw = w - sx, ch = h - sy;
    if (dx + cw > sw) cw = sw - dx;
    if (dy + ch > sh) ch = sh - dy;
    if (cw <= 0 || ch <= 0) return 0;
    out[0] = sx;
    out[1] = sy;
    out[2] = dx;
    out[3] = dy;
    out[4] = cw;
    out[5] = ch;
    return 1;
}
