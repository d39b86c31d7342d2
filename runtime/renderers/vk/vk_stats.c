/* Per-present statistics of the Vulkan renderer: the counters of the frame being built, a fixed
 * ring of the 256 newest closed records, their JSON form for the debug server, and the running
 * totals the benchmark reads. */
#include <SDL3/SDL.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "vk_internal.h"
#include "vk_renderer.h"

VkPerfRecord s_perf_cur;
uint32_t s_present_idx;
static VkPerfRecord s_perf_ring[VK_PERF_RING];
uint32_t s_perf_head;
uint64_t s_readbacks;

/* Totals of records already closed; the open record is added when they are read. */
static uint64_t s_total_batches, s_total_copies;

uint32_t vk_elapsed_us(uint64_t from, uint64_t to) {
    const uint64_t freq = SDL_GetPerformanceFrequency();
    if (freq == 0 || to <= from) return 0;
    const uint64_t us = (to - from) * 1000000u / freq;
    return us > UINT32_MAX ? UINT32_MAX : (uint32_t)us;
}

void vk_perf_close(void) {
    s_perf_cur.f = s_present_idx++;
    s_perf_cur.qpc = SDL_GetPerformanceCounter();
    s_total_batches += (uint64_t)s_perf_cur.geo + s_perf_cur.tex;
    s_total_copies += s_perf_cur.copy;
    s_perf_ring[s_perf_head & (VK_PERF_RING - 1)] = s_perf_cur;
    ++s_perf_head;
    memset(&s_perf_cur, 0, sizeof s_perf_cur);
}

/* Appends with a bounded print; the length grows by what was written, never past size - 1. */
static int put(char* buf, int size, int len, const char* fmt, ...) {
    if (len >= size - 1) return len;
    va_list ap;
    va_start(ap, fmt);
    const int n = vsnprintf(buf + len, (size_t)(size - len), fmt, ap);
    va_end(ap);
    if (n < 0) return len;
    return n >= size - len ? size - 1 : len + n;
}

int vk_perf_json(char* buf, int size, int count) {
    if (!buf || size <= 0) return 0;
    buf[0] = '\0';
    uint32_t n = (uint32_t)(count < 0 ? 0 : count);
    if (n > s_perf_head) n = s_perf_head;
    if (n > VK_PERF_RING) n = VK_PERF_RING;
    int len = put(buf, size, 0, "[");
    for (uint32_t i = 0; i < n; ++i) {
        if (size - len <= 256) break; /* within 256 bytes of the end: no more records */
        const VkPerfRecord* r = &s_perf_ring[(s_perf_head - n + i) & (VK_PERF_RING - 1)];
        char rec[512];
        const int k =
            snprintf(rec, sizeof rec,
                     "%s{\"f\":%u,\"qpc\":%llu,\"wait_us\":%u,\"acquire_us\":%u,\"present_us\":%u,"
                     "\"alloc\":%u,\"alloc_kb\":%u,\"oneshot\":%u,\"submit\":%u,\"sync\":%u,"
                     "\"pack\":%u,\"blit\":%u,\"upload\":%u,\"copy\":%u,\"geo\":%u,\"tex\":%u,"
                     "\"wide\":%u,\"wclr\":%u}",
                     i ? "," : "", r->f, (unsigned long long)r->qpc, r->wait_us, r->acquire_us,
                     r->present_us, r->alloc, r->alloc_kb, r->oneshot, r->submit, r->sync, r->pack,
                     r->blit, r->upload, r->copy, r->geo, r->tex, r->wide, r->wclr);
        /* A record goes in whole or not at all, with room left for the closing bracket, so the
         * text stays valid JSON. */
        if (k < 0 || len + k + 2 > size) break;
        len = put(buf, size, len, "%s", rec);
    }
    return put(buf, size, len, "]");
}

void vk_renderer_counters(uint64_t* batches, uint64_t* copies, uint64_t* readbacks,
                          uint64_t* presents) {
    if (batches) *batches = s_total_batches + s_perf_cur.geo + s_perf_cur.tex;
    if (copies) *copies = s_total_copies + s_perf_cur.copy;
    if (readbacks) *readbacks = s_readbacks;
    if (presents) *presents = s_present_idx;
}
