/* OpenTh, CloseTh and the handle checks of ChangeTh on the TCB table. The switch itself is
 * SYSCALL 3 (ob_entry.S) so that it saves and restores through the exception path. */
#include "ob_threads.h"

void ob_threads_reset(ObThreadTable* t) {
    for (uint32_t i = 0; i < t->count; i++) {
        volatile ObTCB* c = &t->base[i];
        volatile uint32_t* w = (volatile uint32_t*)c;
        /* Clears word by word through a volatile pointer, so the compiler keeps each store as a
           32-bit write. */
        for (uint32_t k = 0; k < sizeof(ObTCB) / 4u; k++) w[k] = 0;
        c->status = OB_TCB_FREE;
    }
    if (t->count > 0) {
        t->base[0].status = OB_TCB_USED;
        t->base[0].mode = OB_TCB_FREE;
    }
}

uint32_t ob_thread_free_slot(const ObThreadTable* t) {
    /* The lowest free index wins. A null base or a count of 0 skips the loop and gives OB_TH_FAIL. */
    for (uint32_t i = 0; t->base != NULL && i < t->count; i++)
        if (t->base[i].status != OB_TCB_USED) return i;
    return OB_TH_FAIL;
}

uint32_t ob_thread_open(ObThreadTable* t, uint32_t pc, uint32_t sp, uint32_t gp,
                        uint32_t caller_sr) {
    uint32_t i = ob_thread_free_slot(t);
    if (i == OB_TH_FAIL) return OB_TH_FAIL;
    volatile ObTCB* c = &t->base[i];
    c->mode = OB_TCB_FREE;
    c->epc = pc;
    /* Only gp, sp and r30 are set; the other registers keep what the slot's last thread left in
       them. */
    c->reg[28] = gp;
    c->reg[29] = sp;
    c->reg[30] = sp;
    c->sr = OB_TCB_NEW_SR | (caller_sr & OB_SR_CU2);
    /* Written last: until then ob_thread_tcb refuses the slot's handle. */
    c->status = OB_TCB_USED;
    return OB_TH_HANDLE_BASE | i;
}

volatile ObTCB* ob_thread_tcb(ObThreadTable* t, uint32_t handle) {
    uint32_t i = handle & 0xFFFFu;
    /* Handle 0xFF000002 passes the top-byte test and names TCB 2. */
    if ((handle & 0xFF000000u) != OB_TH_HANDLE_BASE || t->base == NULL || i >= t->count)
        return NULL;
    if (t->base[i].status != OB_TCB_USED) return NULL;
    return &t->base[i];
}

uint32_t ob_thread_close(ObThreadTable* t, uint32_t handle) {
    uint32_t i = handle & 0xFFFFu;
    if (t->base != NULL && i < t->count) t->base[i].status = OB_TCB_FREE;
    /* The result is 1 even when the index is out of range. */
    return 1;
}
