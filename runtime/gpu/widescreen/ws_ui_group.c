/* HUD grouping: neighbouring HUD boxes join one group (union-find), and each group is anchored at
 * the screen's left edge, centre or right edge by where it sits, so the squeeze keeps the group
 * together at its edge. Also the axis-aligned quad test the squeeze and the prepass share. */
#include <stdlib.h>

#include "gpu_widescreen.h"

#define JOIN_GAP 24

/* Every vertex sits on a corner of the bounding box and the four corners are all taken. */
int ws_axis_aligned_quad(const int32_t x[4], const int32_t y[4]) {
    int32_t minx = x[0], maxx = x[0], miny = y[0], maxy = y[0];
    for (int i = 1; i < 4; ++i) {
        if (x[i] < minx) minx = x[i];
        if (x[i] > maxx) maxx = x[i];
        if (y[i] < miny) miny = y[i];
        if (y[i] > maxy) maxy = y[i];
    }
    int corners = 0;
    for (int i = 0; i < 4; ++i) {
        int cx = x[i] == minx ? 0 : x[i] == maxx ? 1 : -1;
        int cy = y[i] == miny ? 0 : y[i] == maxy ? 2 : -1;
        if (cx < 0 || cy < 0) return 0;
        corners |= 1 << (cx + cy);
    }
    return corners == 15;
}

/* Left third, middle or right third of the picture by six times the centre. */
int32_t ws_ui_anchor_for_bounds(int32_t x, int32_t w, int32_t width) {
    const int64_t d = 6 * (int64_t)x + 3 * (int64_t)w;
    return d < 2 * (int64_t)width ? 0 : d > 4 * (int64_t)width ? width : width / 2;
}

static int find_root(int* parent, int i) {
    while (parent[i] != i) {
        parent[i] = parent[parent[i]];
        i = parent[i];
    }
    return i;
}

static int32_t gap(int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
    /* Distance between [a0, a1) and [b0, b1); 0 when they overlap. */
    if (a1 <= b0) return b0 - a1;
    if (b1 <= a0) return a0 - b1;
    return 0;
}

void ws_ui_group_assign(WsUiGroupItem* items, int count, int32_t width, int dense, int in_place) {
    if (count <= 0 || width <= 0 || !items) return;
    if (dense) {
        for (int i = 0; i < count; ++i) {
            items[i].anchor = width / 2;
            items[i].root = i;
        }
        return;
    }
    int* parent = (int*)malloc(sizeof(int) * (size_t)count);
    if (!parent) {
        for (int i = 0; i < count; ++i) {
            WsUiGroupItem* it = &items[i];
            it->anchor =
                in_place ? it->x + it->w / 2 : ws_ui_anchor_for_bounds(it->x, it->w, width);
            it->root = i;
        }
        return;
    }
    for (int i = 0; i < count; ++i) parent[i] = i;
    for (int a = 0; a < count; ++a) {
        for (int b = a + 1; b < count; ++b) {
            const WsUiGroupItem* p = &items[a];
            const WsUiGroupItem* q = &items[b];
            const int overlap_x = p->x < q->x + q->w && q->x < p->x + p->w;
            const int32_t vgap = gap(p->y, p->y + p->h, q->y, q->y + q->h);
            int join;
            if (overlap_x) {
                join = vgap < 5 || p->key == q->key;
            } else {
                const int32_t g = gap(p->x, p->x + p->w, q->x, q->x + q->w);
                join = (p->key == q->key && g <= JOIN_GAP) ||
                       (b == a + 1 && g <= JOIN_GAP && vgap <= 4);
            }
            if (join) {
                const int ra = find_root(parent, a), rb = find_root(parent, b);
                if (ra != rb) parent[rb] = ra;
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        const int r = find_root(parent, i);
        int32_t left = items[i].x, right = items[i].x + items[i].w;
        for (int j = 0; j < count; ++j) {
            if (find_root(parent, j) != r) continue;
            if (items[j].x < left) left = items[j].x;
            if (items[j].x + items[j].w > right) right = items[j].x + items[j].w;
        }
        if (in_place) {
            items[i].anchor = left + (right - left) / 2;
        } else {
            const int64_t s = 3 * (int64_t)left + 3 * (int64_t)right;
            items[i].anchor = s < 2 * (int64_t)width   ? 0
                              : s > 4 * (int64_t)width ? width
                                                       : width / 2;
        }
        items[i].root = r;
    }
    free(parent);
}
