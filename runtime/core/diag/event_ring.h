/* Event ring: always-on flight recorder of interrupt and device events (raises, gates,
 * deliveries, DMA kicks, queue moves), stamped with guest cycle, code position and I_STAT/I_MASK;
 * read back as JSON by the debug server. */
#ifndef PSX_EVENT_RING_H
#define PSX_EVENT_RING_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum EventRingKind {
    EVENT_RING_NONE = 0,
    EVENT_RING_IRQ_DELIVER = 1,
    EVENT_RING_IRQ_GATE = 2,
    EVENT_RING_ISTAT_RAISE = 3,
    EVENT_RING_ISTAT_CHANGE = 4,
    EVENT_RING_DMA_KICK = 5,
    EVENT_RING_DMA_DONE = 6,
    EVENT_RING_MODE = 7,
    EVENT_RING_DMA_SCHED = 8,
    EVENT_RING_ENQ = 9,
    EVENT_RING_DEQ = 10
} EventRingKind;

typedef struct EventRingEntry {
    uint64_t seq;
    uint64_t cycle;
    uint32_t pc;
    uint32_t func;
    uint32_t ovl;
    uint32_t istat;
    uint32_t imask;
    uint32_t aux;
    uint16_t kind;
    uint8_t mode;
    uint8_t detail;
} EventRingEntry;

#define EVENT_RING_SIZE 65536u

void event_ring_record_aux(int kind, int detail, int aux);
void event_ring_record(int kind, int detail);
void event_ring_clear(void);
int event_ring_dump_file(const char* path);
int event_ring_dump_json(char* buf, int size, int n);
uint64_t event_ring_total(void);
/* Copies the entry with sequence number seq (seq & 0xFFFF); returns 0 when it was overwritten
 * or not yet written. */
int event_ring_get(uint64_t seq, EventRingEntry* out);

#ifdef __cplusplus
}
#endif

#endif
