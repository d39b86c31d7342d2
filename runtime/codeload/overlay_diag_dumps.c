/* The loader's diagnostics for the debug server: the native-call ring every native call writes,
 * and the JSON dumps of the ring and of the candidate table. Each dump stops listing items when
 * less than its margin is left, then closes the text. */
#include <string.h>

#include "cpu_state.h"
#include "json_writer.h"
#include "overlay_internal.h"

#define RING_CAP 16384u

typedef struct NativeRingRecord {
    uint32_t addr, crc, frame;
    uint64_t seq; /* 0: empty */
    uint32_t returned;
} NativeRingRecord;

static NativeRingRecord s_ring[RING_CAP];
static uint64_t s_ring_seq;

void ovl_native_ring_clear(void) {
    memset(s_ring, 0, sizeof s_ring);
    s_ring_seq = 0;
}

int ovl_native_ring_begin(uint32_t addr, uint32_t crc) {
    const uint64_t seq = ++s_ring_seq;
    const int slot = (int)(seq % RING_CAP);
    s_ring[slot] = (NativeRingRecord){addr, crc, (uint32_t)s_frame_count, seq, 0};
    return slot;
}

void ovl_native_ring_returned(int slot) {
    if (slot >= 0 && (uint32_t)slot < RING_CAP) s_ring[slot].returned = 1;
}

int overlay_loader_dump_native_ring(char* buf, size_t size) {
    JsonWriter o;
    jw_init(&o, buf, size);
    jw_printf(&o,
              "{\"native_exec\":%d,\"calls_total\":%llu,\"would_run\":%llu,\"in_progress\":\"0x%"
              "08X\",\"recent\":[",
              overlay_loader_get_native_exec(),
              (unsigned long long)overlay_loader_native_calls_total(),
              (unsigned long long)overlay_loader_would_run(), overlay_loader_native_inprogress());
    int first = 1;
    for (uint64_t k = 0; k < RING_CAP && k < s_ring_seq && jw_room(&o) >= 140; ++k) {
        const NativeRingRecord* r = &s_ring[(s_ring_seq - k) % RING_CAP];
        if (!r->seq) break;
        jw_printf(
            &o,
            "%s{\"addr\":\"0x%08X\",\"crc\":\"0x%08X\",\"frame\":%u,\"seq\":%llu,\"returned\":%d}",
            first ? "" : ",", r->addr, r->crc, r->frame, (unsigned long long)r->seq,
            (int)r->returned);
        first = 0;
    }
    jw_printf(&o, "]}");
    return jw_finish(&o);
}

typedef struct LiveCheck {
    uint32_t live;
    int match;
    int32_t gen;
} LiveCheck;

static LiveCheck live_check(const PsxOverlayCandidate* c) {
    LiveCheck k;
    int ok = 0;
    k.live = ovl_ranges_crc(c->lo, c->len, c->nranges, &ok);
    if (!ok) k.live = 0;
    k.match = ok && k.live == c->crc;
    k.gen = ovl_ranges_gen_sum(c->lo, c->len, c->nranges);
    return k;
}

int overlay_loader_dump_candidates(char* buf, size_t size) {
    JsonWriter o;
    jw_init(&o, buf, size);
    jw_printf(&o, "[");
    for (int ci = 0; ci < g_ovl_cand_n && jw_room(&o) >= 160; ++ci) {
        const PsxOverlayCandidate* c = &g_ovl_cand[ci];
        const LiveCheck k = live_check(c);
        jw_printf(&o,
                  "%s{\"addr\":\"0x%08X\",\"state\":%d,\"nranges\":%d,\"crc\":\"0x%08X\",\"live\":"
                  "\"0x%08X\","
                  "\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_passes\":%u}",
                  ci ? "," : "", c->entry, c->state, c->nranges, c->crc, k.live, k.match,
                  (unsigned)c->val_gen, (unsigned)k.gen, c->dll, c->diff_passes);
    }
    jw_printf(&o, "]");
    return jw_finish(&o);
}

int overlay_loader_dump_candidates_at(uint32_t address, char* buf, size_t size) {
    const uint32_t p = address & 0x1FFFFFFFu;
    JsonWriter o;
    jw_init(&o, buf, size);
    jw_printf(&o, "[");
    int first = 1;
    for (int ci = 0; ci < g_ovl_cand_n && jw_room(&o) >= 180; ++ci) {
        const PsxOverlayCandidate* c = &g_ovl_cand[ci];
        if (c->entry != p) continue;
        const LiveCheck k = live_check(c);
        jw_printf(&o,
                  "%s{\"index\":%d,\"addr\":\"0x%08X\",\"seg\":\"0x%08X\",\"state\":%d,\"nranges\":"
                  "%d,\"crc\":\"0x%08X\","
                  "\"live\":\"0x%08X\",\"match\":%d,\"val_gen\":%u,\"gen\":%u,\"dll\":%d,\"diff_"
                  "passes\":%u,"
                  "\"device_touch\":%d}",
                  first ? "" : ",", ci, c->entry, c->seg, c->state, c->nranges, c->crc, k.live,
                  k.match, (unsigned)c->val_gen, (unsigned)k.gen, c->dll, c->diff_passes,
                  c->device_touch);
        first = 0;
    }
    jw_printf(&o, "]");
    return jw_finish(&o);
}
