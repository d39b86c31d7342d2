/* Host fibers (ucontext) that carry guest threads when the HLE scheduler is off: each fiber has
 * its own stack and runs cooperatively; exactly one runs at a time. */
#define _GNU_SOURCE /* sigaltstack, sigaction, clock_gettime, ucontext */
#include <stdlib.h>
#include <ucontext.h>

#include "psx_chain.h"
#include "scheduler.h"

struct PsxFiber {
    ucontext_t ctx;
    void* stack;
    void (*entry)(void*);
    void* arg;
};

static PsxFiber* s_current;
static PsxFiber* s_thread_fiber; /* the emulation thread itself, made on first need */

PsxFiber* psx_fiber_convert_thread(void) {
    if (!s_current) {
        s_thread_fiber = (PsxFiber*)calloc(1, sizeof(PsxFiber));
        s_current = s_thread_fiber;
    }
    return s_current;
}

PsxFiber* psx_fiber_current(void) { return s_current; }

int psx_fiber_is_running(PsxFiber* f) {
    if (f == s_current) return 1;
    return f == NULL && s_current == s_thread_fiber;
}

static void psx_fiber_trampoline(void) {
    PsxFiber* self = s_current;
    self->entry(self->arg);
    /* A fiber has no successor context: returning would end the thread. */
    abort();
}

PsxFiber* psx_fiber_create(size_t stack_bytes, void (*entry)(void*), void* arg) {
    if (!entry) return NULL;
    if (stack_bytes < 8192) stack_bytes = 8192;
    /* getcontext returns twice in principle; keep f out of registers across it. */
    PsxFiber* volatile f = (PsxFiber*)calloc(1, sizeof(PsxFiber));
    if (!f) return NULL;
    f->stack = malloc(stack_bytes);
    if (!f->stack || getcontext(&f->ctx) != 0) {
        free(f->stack);
        free(f);
        return NULL;
    }
    f->ctx.uc_stack.ss_sp = f->stack;
    f->ctx.uc_stack.ss_size = stack_bytes;
    f->ctx.uc_link = NULL;
    f->entry = entry;
    f->arg = arg;
    makecontext(&f->ctx, psx_fiber_trampoline, 0);
    return f;
}

void psx_fiber_switch(PsxFiber* to) {
    if (!to || to == s_current) return;
    PsxFiber* from = psx_fiber_convert_thread();
    /* The chain state belongs to the dispatch this fiber is inside: another fiber's dispatches
     * leave theirs behind when they switch back. */
    const int chain_home = g_psx_chain_home;
    const uint32_t chain_stop = g_psx_chain_stop;
    const PsxRetMark ret = psx_ret_mark();
    s_current = to;
    swapcontext(&from->ctx, &to->ctx);
    g_psx_chain_home = chain_home;
    g_psx_chain_stop = chain_stop;
    psx_ret_restore(ret);
}

void psx_fiber_destroy(PsxFiber* f) {
    if (!f || f == s_current) return;
    free(f->stack);
    free(f);
}
