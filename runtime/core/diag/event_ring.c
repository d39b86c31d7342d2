/* Event ring: a 65,536-entry static ring of interrupt and device events with a 64-bit running
 * total; every call records (no arming), and the JSON dumps copy the newest entries oldest
 * first. Recorded by the interrupt controller, delivery, root counters and devices. */
#include "event_ring.h"

#include <stdio.h>
#include <string.h>

#include "cpu_state.h"
#include "psx_exec_state.h"
#include "psx_exec_hooks.h"
#include "interrupts.h"
#include "json_writer.h"
#include "psx_runtime.h"

static EventRingEntry s_ring[EVENT_RING_SIZE];
static uint64_t s_seq;

static const char* const kEventKindNames[] = {
    "NONE",     "IRQ_DELIVER", "IRQ_GATE",  "ISTAT_RAISE", "ISTAT_CHANGE", "DMA_KICK",
    "DMA_DONE", "MODE",        "DMA_SCHED", "ENQ",         "DEQ",
};
static const char* const kEventModeNames[] = {"UNKNOWN", "STATIC", "NATIVE_OVERLAY", "INTERP"};

void event_ring_record_aux(int kind, int detail, int aux) {
    uint64_t seq = s_seq++;
    EventRingEntry* e = &s_ring[seq & (EVENT_RING_SIZE - 1)];
    uint32_t ovl = psx_exec_overlay_inprogress();
    e->seq = seq;
    e->cycle = psx_get_cycle_count();
    e->pc = g_debug_last_store_pc;
    e->func = g_debug_current_func_addr;
    e->ovl = ovl;
    e->istat = i_stat;
    e->imask = i_mask;
    e->aux = (uint32_t)aux;
    e->kind = (uint16_t)kind;
    e->detail = (uint8_t)detail;
    e->mode = ovl ? 2 : (g_dirty_interp_active ? 3 : 1);
}

void event_ring_record(int kind, int detail) { event_ring_record_aux(kind, detail, 0); }

void event_ring_clear(void) {
    s_seq = 0;
    memset(s_ring, 0, sizeof s_ring);
}

uint64_t event_ring_total(void) { return s_seq; }

int event_ring_get(uint64_t seq, EventRingEntry* out) {
    if (seq >= s_seq || s_seq - seq > EVENT_RING_SIZE) return 0;
    if (out) *out = s_ring[seq & (EVENT_RING_SIZE - 1)];
    return 1;
}

/* One event as a JSON object into a 512-byte piece; returns its length. */
static int event_ring_format(const EventRingEntry* e, char piece[512]) {
    const char* kind = e->kind <= EVENT_RING_DEQ ? kEventKindNames[e->kind] : "NONE";
    const char* mode = e->mode <= 3 ? kEventModeNames[e->mode] : "UNKNOWN";
    int n =
        snprintf(piece, 512,
                 "{\"seq\":%llu,\"cycle\":%llu,\"kind\":\"%s\",\"mode\":\"%s\",\"pc\":\"0x%08X\","
                 "\"func\":\"0x%08X\",\"ovl\":\"0x%08X\",\"istat\":\"0x%08X\",\"imask\":\"0x%08X\","
                 "\"detail\":%u,\"aux\":\"0x%08X\"}",
                 (unsigned long long)e->seq, (unsigned long long)e->cycle, kind, mode, e->pc,
                 e->func, e->ovl, e->istat, e->imask, (unsigned)e->detail, e->aux);
    return (n < 0 || n >= 512) ? 0 : n;
}

int event_ring_dump_file(const char* path) {
    FILE* f = fopen(path ? path : "event_ring.json", "w");
    if (!f) return -1;
    uint64_t total = s_seq;
    uint64_t first = (total > EVENT_RING_SIZE ? total : EVENT_RING_SIZE) - EVENT_RING_SIZE;
    char piece[512];
    int written = 0;
    fputc('[', f);
    for (uint64_t seq = first; seq < total; ++seq) {
        int n = event_ring_format(&s_ring[seq & (EVENT_RING_SIZE - 1)], piece);
        if (written) fputs(",\n", f);
        fwrite(piece, 1, (size_t)n, f);
        ++written;
    }
    fputs("]\n", f);
    fclose(f);
    return written;
}

int event_ring_dump_json(char* buf, int size, int n) {
    JsonWriter w;
    uint64_t total = s_seq;
    jw_init(&w, buf, size > 0 ? (size_t)size : 0u);
    jw_printf(&w, "{\"total\":%llu,\"events\":[", (unsigned long long)total);
    if (n <= 0) n = 256;
    uint64_t first = total > (uint64_t)n ? total - (uint64_t)n : 0;
    /* Entries older than the ring holds are gone. */
    if (total - first > EVENT_RING_SIZE) first = total - EVENT_RING_SIZE;
    char piece[512];
    int count = 0;
    for (uint64_t seq = first; seq < total; ++seq) {
        if (jw_room(&w) <= 600) break;
        int plen = event_ring_format(&s_ring[seq & (EVENT_RING_SIZE - 1)], piece);
        /* The closing "]}" and the terminator always stay free. */
        if ((size_t)(count ? 1 : 0) + (size_t)plen + 3 > jw_room(&w)) break;
        jw_printf(&w, "%s%s", count ? "," : "", piece);
        ++count;
    }
    jw_printf(&w, "]}");
    return jw_finish(&w); /* a buffer too small even for the frame stays empty */
}
