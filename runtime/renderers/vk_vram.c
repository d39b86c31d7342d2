/* VRAM memory operations on the GPU copy: fills and uploads as batch spans (wrapping at the VRAM
 * edges, ignoring the drawing area and the mask bits as the software rasteriser does), copies by
 * the copy program (honouring the mask bits), and the read-back that makes the CPU copy current
 * before any CPU-side read. */
#include <string.h>

#include "vk_internal.h"
#include "vk_renderer.h"

/* Spans of a wrapped rectangle: each row in up to two pieces. data_base (>= 0) gives upload
 * spans their source offsets, rows of w words. */
static void wrapped_spans(int32_t x, int32_t y, int32_t w, int32_t h, int kind) {
    x &= VKR_VRAM_W - 1;
    y &= VKR_VRAM_H - 1;
    for (int32_t r = 0; r < h; ++r) {
        const int32_t row = (y + r) & (VKR_VRAM_H - 1);
        const int32_t first = x + w <= VKR_VRAM_W ? w : VKR_VRAM_W - x;
        VkrSpan* s = vkr_span_add(row, x, x + first, kind);
        s->left = r * w;
        vkr_scaled_piece(row, x, x + first, r * w, kind);
        if (first < w) {
            s = vkr_span_add(row, 0, w - first, kind);
            s->left = r * w + first;
            vkr_scaled_piece(row, 0, w - first, r * w + first, kind);
        }
    }
}

void vkr_fill_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t color) {
    if (w <= 0 || h <= 0) return;
    if (w > VKR_VRAM_W) w = VKR_VRAM_W;
    if (h > VKR_VRAM_H) h = VKR_VRAM_H;
    VkrPrim* p = vkr_prim_new(0);
    if (!p) return;
    p->color = color;
    wrapped_spans(x, y, w, h, VKR_FILL);
}

void vkr_vram_write(int32_t x, int32_t y, uint16_t value) {
    VkrPrim* p = vkr_prim_new(0);
    if (!p) return;
    p->color = value;
    wrapped_spans(x, y, 1, 1, VKR_FILL);
}

void vkr_transfer_in(int32_t x, int32_t y, int32_t w, int32_t h, const uint16_t* src) {
    if (!src || w <= 0 || h <= 0 || !vkr.ctx_ok) return;
    if (w > VKR_VRAM_W) {
        /* Rows wider than VRAM wrap onto themselves (later pixels win): rare, pixel by pixel. */
        for (int32_t r = 0; r < h; ++r)
            for (int32_t c = 0; c < w; ++c) vkr_vram_write(x + c, y + r, src[(size_t)r * w + c]);
        return;
    }
    if ((uint64_t)w * (uint64_t)h > VKR_VRAM_W * VKR_VRAM_H) {
        /* Only the last VRAM's worth of rows survives the wrap. */
        const int32_t rows = VKR_VRAM_H;
        vkr_transfer_in(x, y + (h - rows), w, rows, src + (size_t)(h - rows) * w);
        return;
    }
    if (!vkr_prim_new(0)) return;
    const uint32_t n = (uint32_t)w * (uint32_t)h;
    const uint32_t at = vkr_data_reserve(n);
    uint32_t* d = (uint32_t*)vkr.data.map + at;
    for (uint32_t i = 0; i < n; ++i) d[i] = src[i];
    vkr_cur_prim()->color = at;
    ++vkr.perf_cur.upload;
    wrapped_spans(x, y, w, h, VKR_UPLOAD);
}

/* Reads VRAM back into the CPU copy when the GPU holds newer pixels. */
void vkr_sync_cpu(void) {
    if (!vkr.ctx_ok) return;
    vkr_flush();
    if (!vkr.gpu_ahead || !vkr.cpu_vram) return;
    if (!vkr_begin()) return;
    VkBufferCopy region = {.size = (VkDeviceSize)VKR_VRAM_W * VKR_VRAM_H * 4};
    vkCmdCopyBuffer(vkr.cmd, vkr.vram.buf, vkr.out.buf, 1, &region);
    vkr_barrier(vkr.cmd);
    if (!vkr_submit_wait()) return;
    const uint32_t* src = (const uint32_t*)vkr.out.map;
    for (size_t i = 0; i < (size_t)VKR_VRAM_W * VKR_VRAM_H; ++i) vkr.cpu_vram[i] = (uint16_t)src[i];
    vkr.gpu_ahead = 0;
    ++vkr.readbacks;
}

void vk_renderer_sync_cpu(void) { vkr_sync_cpu(); }

/* The whole CPU VRAM to the GPU, replacing what it holds. */
void vkr_upload_all(void) {
    if (!vkr.ctx_ok || !vkr.cpu_vram) return;
    /* Drawn first: the batch may hold a native-wide surface's work, and its uploads read the data
     * buffer that this copy reuses. */
    vkr_flush();
    uint32_t* d = (uint32_t*)vkr.data.map;
    for (size_t i = 0; i < (size_t)VKR_VRAM_W * VKR_VRAM_H; ++i) d[i] = vkr.cpu_vram[i];
    if (!vkr_begin()) return;
    VkBufferCopy region = {.size = (VkDeviceSize)VKR_VRAM_W * VKR_VRAM_H * 4};
    vkCmdCopyBuffer(vkr.cmd, vkr.data.buf, vkr.vram.buf, 1, &region);
    vkr_barrier(vkr.cmd);
    vkr_scaled_expand();
    vkr_submit_wait();
    vkr.gpu_ahead = 0;
}

void vk_renderer_restage_vram_after_savestate(void) {
    if (!vkr.ctx_ok) return;
    vkr_upload_all();
}

uint16_t vkr_vram_read(int32_t x, int32_t y) {
    if (!vkr.cpu_vram) return 0;
    vkr_sync_cpu();
    return vkr.cpu_vram[(size_t)(y & (VKR_VRAM_H - 1)) * VKR_VRAM_W + (x & (VKR_VRAM_W - 1))];
}

void vkr_transfer_out(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t* dst) {
    if (!dst || !vkr.cpu_vram || w <= 0 || h <= 0) return;
    vkr_sync_cpu();
    for (int32_t r = 0; r < h; ++r) {
        const uint16_t* srow = vkr.cpu_vram + (size_t)((y + r) & (VKR_VRAM_H - 1)) * VKR_VRAM_W;
        for (int32_t c = 0; c < w; ++c) dst[(size_t)r * w + c] = srow[(x + c) & (VKR_VRAM_W - 1)];
    }
}

static int copy_overlaps(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
    /* Rows of the destination that a later source row reads, with wrap: compare on the torus. */
    const int32_t ddx = (dx - sx) & (VKR_VRAM_W - 1), ddy = (dy - sy) & (VKR_VRAM_H - 1);
    const int x_apart = ddx >= w && (VKR_VRAM_W - ddx) >= w;
    const int y_apart = ddy >= h && (VKR_VRAM_H - ddy) >= h;
    return !(x_apart || y_apart);
}

void vkr_copy_rect(int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t w, int32_t h) {
    if (!vkr.ctx_ok || w <= 0 || h <= 0) return;
    if (w > VKR_VRAM_W) w = VKR_VRAM_W;
    if (h > VKR_VRAM_H) h = VKR_VRAM_H;
    vkr_flush();
    if (!vkr_begin()) return;
    vkCmdBindPipeline(vkr.cmd, VK_PIPELINE_BIND_POINT_COMPUTE, vkr.pipe_copy);
    vkCmdBindDescriptorSets(vkr.cmd, VK_PIPELINE_BIND_POINT_COMPUTE, vkr.layout, 0, 1, &vkr.set, 0,
                            NULL);
    int32_t pc[10] = {sx, sy, dx, dy, w, 0, vkr.st.mask_set ? 1 : 0, vkr.st.mask_check ? 1 : 0,
                      0,  0};
    const int overlaps = copy_overlaps(sx, sy, dx, dy, w, h);
    if (!overlaps) {
        vkCmdPushConstants(vkr.cmd, vkr.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof pc, pc);
        vkCmdDispatch(vkr.cmd, (uint32_t)h, 1, 1);
    } else {
        /* Row by row, each reading what the rows before it wrote. */
        for (int32_t r = 0; r < h; ++r) {
            pc[5] = r;
            vkCmdPushConstants(vkr.cmd, vkr.layout, VK_SHADER_STAGE_COMPUTE_BIT, 0, sizeof pc, pc);
            vkCmdDispatch(vkr.cmd, 1, 1, 1);
            vkr_barrier(vkr.cmd);
        }
    }
    vkr_barrier(vkr.cmd);
    /* The same copy at S times the resolution (it reads only the scaled target). */
    vkr_scaled_copy(sx, sy, dx, dy, w, h, overlaps);
    vkr_barrier(vkr.cmd);
    vkr_submit_wait();
    vkr.gpu_ahead = 1;
    ++vkr.copies;
    ++vkr.perf_cur.copy;
}

/* Display pixels for CPU-side users (screenshots, the debug server): from the current CPU copy. */
int vkr_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
    if (!out || !vkr.cpu_vram || w <= 0 || h <= 0) return 0;
    vkr_sync_cpu();
    for (int r = 0; r < h; ++r) {
        const uint16_t* src = vkr.cpu_vram + (size_t)((y + r) & (VKR_VRAM_H - 1)) * VKR_VRAM_W;
        uint32_t* dst = (uint32_t*)((uint8_t*)out + (size_t)r * pitch);
        for (int c = 0; c < w; ++c) {
            const uint16_t p = src[(x + c) & (VKR_VRAM_W - 1)];
            uint32_t R = p & 31u, G = (p >> 5) & 31u, B = (p >> 10) & 31u;
            R = R << 3 | R >> 2;
            G = G << 3 | G >> 2;
            B = B << 3 | B >> 2;
            dst[c] = 0xFF000000u | R << 16 | G << 8 | B;
        }
    }
    return w * h;
}
