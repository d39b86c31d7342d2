/* Event calls of the B0 vector on the EvCB table: open, close, enable, disable, test, wait,
 * deliver and undeliver. Handles are 0xF1000000 | index; an index outside the table is
 * ignored (the call still answers as the retail kernel does) so no write leaves the table. */
#include "ob_events.h"

static volatile ObEvCB* ob_event_entry(ObEventTable* t, uint32_t ev) {
    uint32_t i = ev & 0xFFFFu;
    if (t->base == NULL || i >= t->count) return NULL;
    return &t->base[i];
}

uint32_t ob_event_free_slot(const ObEventTable* t) {
    for (uint32_t i = 0; t->base != NULL && i < t->count; i++)
        if (t->base[i].status == OB_EV_FREE) return i;
    return OB_EV_FAIL;
}

uint32_t ob_event_open(ObEventTable* t, uint32_t cls, uint32_t spec, uint32_t mode,
                       uint32_t handler) {
    uint32_t i = ob_event_free_slot(t);
    if (i == OB_EV_FAIL) return OB_EV_FAIL;
    volatile ObEvCB* e = &t->base[i];
    e->cls = cls;
    e->spec = spec;
    e->mode = mode;
    e->handler = handler;
    e->status = OB_EV_DISABLED; /* written last: the entry is complete before it is taken */
    return OB_EV_HANDLE_BASE | i;
}

uint32_t ob_event_close(ObEventTable* t, uint32_t ev) {
    volatile ObEvCB* e = ob_event_entry(t, ev);
    if (e) e->status = OB_EV_FREE;
    return 1;
}

uint32_t ob_event_enable(ObEventTable* t, uint32_t ev) {
    volatile ObEvCB* e = ob_event_entry(t, ev);
    if (e && e->status != OB_EV_FREE) e->status = OB_EV_ENABLED;
    return 1;
}

uint32_t ob_event_disable(ObEventTable* t, uint32_t ev) {
    volatile ObEvCB* e = ob_event_entry(t, ev);
    if (e && e->status != OB_EV_FREE) e->status = OB_EV_DISABLED;
    return 1;
}

uint32_t ob_event_test(ObEventTable* t, uint32_t ev) {
    volatile ObEvCB* e = ob_event_entry(t, ev);
    if (e && e->status == OB_EV_DELIVERED) {
        e->status = OB_EV_ENABLED;
        return 1;
    }
    return 0;
}

uint32_t ob_event_wait(ObEventTable* t, uint32_t ev) {
    volatile ObEvCB* e = ob_event_entry(t, ev);
    if (e == NULL) return 0;
    for (;;) {
        uint32_t s = e->status;
        if (s == OB_EV_DELIVERED) break;
        /* A disabled or closed event can never become ready: do not hang. */
        if (s != OB_EV_ENABLED) return 0;
        if (t->idle) t->idle();
    }
    e->status = OB_EV_ENABLED;
    return 1;
}

/* Every matching waiting entry, in table order; entries are re-read after each handler so a
 * handler that changes the table is seen by the entries after it. */
uint32_t ob_event_deliver(ObEventTable* t, uint32_t cls, uint32_t spec) {
    for (uint32_t i = 0; t->base != NULL && i < t->count; i++) {
        volatile ObEvCB* e = &t->base[i];
        if (e->status != OB_EV_ENABLED || e->cls != cls || e->spec != spec) continue;
        if (e->mode == OB_EV_MODE_MARK) {
            e->status = OB_EV_DELIVERED;
        } else if (e->mode == OB_EV_MODE_CALL && e->handler != 0 && t->call) {
            t->call(e->handler);
        }
    }
    return 0;
}

uint32_t ob_event_undeliver(ObEventTable* t, uint32_t cls, uint32_t spec) {
    for (uint32_t i = 0; t->base != NULL && i < t->count; i++) {
        volatile ObEvCB* e = &t->base[i];
        if (e->status == OB_EV_DELIVERED && e->mode == OB_EV_MODE_MARK && e->cls == cls &&
            e->spec == spec)
            e->status = OB_EV_ENABLED;
    }
    return 0;
}
