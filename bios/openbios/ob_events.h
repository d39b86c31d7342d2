/* Event control blocks (EvCB) as the kernel keeps them and the runtime reads them: 28-byte
 * entries at the address stored in low RAM word 0x120, with the byte size at 0x124. */
#ifndef OB_EVENTS_H
#define OB_EVENTS_H

#include "ob_types.h"

#define OB_EV_FREE 0x0000u
#define OB_EV_DISABLED 0x1000u
#define OB_EV_ENABLED 0x2000u   /* enabled, waiting (busy) */
#define OB_EV_DELIVERED 0x4000u /* enabled, ready */
#define OB_EV_MODE_CALL 0x1000u
#define OB_EV_MODE_MARK 0x2000u
#define OB_EV_HANDLE_BASE 0xF1000000u
#define OB_EV_FAIL 0xFFFFFFFFu

typedef struct ObEvCB {
    uint32_t cls;
    uint32_t status;
    uint32_t spec;
    uint32_t mode;
    uint32_t handler;
    uint32_t unused[2];
} ObEvCB;

/* call runs a guest handler (mode 0x1000); idle is called while WaitEvent spins (may be null). */
typedef struct ObEventTable {
    volatile ObEvCB* base;
    uint32_t count;
    uint32_t (*call)(uint32_t handler);
    void (*idle)(void);
} ObEventTable;

uint32_t ob_event_open(ObEventTable* t, uint32_t cls, uint32_t spec, uint32_t mode,
                       uint32_t handler);
uint32_t ob_event_close(ObEventTable* t, uint32_t ev);
uint32_t ob_event_enable(ObEventTable* t, uint32_t ev);
uint32_t ob_event_disable(ObEventTable* t, uint32_t ev);
uint32_t ob_event_test(ObEventTable* t, uint32_t ev);
uint32_t ob_event_wait(ObEventTable* t, uint32_t ev);
uint32_t ob_event_deliver(ObEventTable* t, uint32_t cls, uint32_t spec);
uint32_t ob_event_undeliver(ObEventTable* t, uint32_t cls, uint32_t spec);
/* Index of the first free entry, or 0xFFFFFFFF (C(04h) get_free_EvCB_slot). */
uint32_t ob_event_free_slot(const ObEventTable* t);

#endif
