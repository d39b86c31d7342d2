/* The exception dispatch behind ob_exception_entry: interrupts run the priority chains with the
 * kernel's own VBlank, root-counter and pad handlers in them; system calls 1-3 are the critical
 * section and the thread switch; other system calls and unresolved exceptions deliver their
 * events; after an interrupt the entry continues at the exit hook that B(19h) sets. Root counters
 * and VBlank deliver F2000000h..F2000003h with spec 2. */
#include "ob_kernel.h"

#define OB_TIMER_BASE 0x1F801100u
#define OB_EXC_INT 0u
#define OB_EXC_SYSCALL 8u

volatile uint32_t g_ob_vsync_count;
uint32_t ob_exc_stack[1024];

/* Chains: element words [0] next, [1] second function, [2] first function. */
static uint32_t* s_chain[4];
/* ChangeClearRCnt flags for timers 0..2 and VBlank (3): acknowledge and end the handling. */
static uint32_t s_clear_rcnt[4] = {1, 1, 1, 1};

typedef uint32_t (*ObChainFn)(uint32_t);

int ob_sys_enq_int_rp(int prio, uint32_t* elem) {
    if (prio < 0 || prio > 3 || elem == NULL) return 0;
    for (uint32_t* e = s_chain[prio]; e; e = (uint32_t*)(uintptr_t)e[0])
        if (e == elem) return 0; /* already queued: a second link would make a cycle */
    elem[0] = (uint32_t)(uintptr_t)s_chain[prio];
    s_chain[prio] = elem;
    return 1;
}

/* Removes the element wherever it is in its chain. */
int ob_sys_deq_int_rp(int prio, uint32_t* elem) {
    if (prio < 0 || prio > 3 || elem == NULL) return 0;
    uint32_t** link = &s_chain[prio];
    while (*link) {
        if (*link == elem) {
            *link = (uint32_t*)(uintptr_t)elem[0];
            elem[0] = 0;
            return 1;
        }
        link = (uint32_t**)(uintptr_t)*link;
    }
    return 0;
}

static void ob_run_chain(int prio) {
    uint32_t guard = 0;
    for (uint32_t* e = s_chain[prio]; e && guard < 64u; e = (uint32_t*)(uintptr_t)e[0], guard++) {
        ObChainFn first = (ObChainFn)(uintptr_t)e[2];
        ObChainFn second = (ObChainFn)(uintptr_t)e[1];
        uint32_t r = first ? first(0) : 0;
        if (r != 0 && second) second(r);
    }
}

static void ob_ack(uint32_t bits) { OB_IO32(OB_I_STAT) = ~bits; }

static void ob_timer_irqs(void) {
    uint32_t pend = OB_IO32(OB_I_STAT) & OB_IO32(OB_I_MASK);
    if (pend & 1u) {
        g_ob_vsync_count++;
        ob_pad_card_vblank();
        ob_event_deliver(&g_ob_events, 0xF2000003u, 2u);
        if (s_clear_rcnt[3]) ob_ack(1u);
    }
    for (uint32_t t = 0; t < 3u; t++) {
        uint32_t bit = 0x10u << t;
        if (pend & bit) {
            ob_event_deliver(&g_ob_events, 0xF2000000u + t, 2u);
            if (s_clear_rcnt[t]) ob_ack(bit);
        }
    }
}

static void ob_irq_service(void) {
    ob_run_chain(0);
    ob_run_chain(1);
    ob_timer_irqs();
    ob_run_chain(2);
    ob_run_chain(3);
}

static volatile ObTCB* ob_current_tcb(void) { return (volatile ObTCB*)(uintptr_t)g_ob_pcb[0]; }

static void ob_syscall(volatile ObTCB* tcb) {
    tcb->epc += 4u; /* resume after the SYSCALL */
    switch (tcb->reg[4]) {
    case 0: break;
    case 1: /* EnterCriticalSection: IEp and IM2 of the saved SR */
        tcb->reg[2] = (tcb->sr & 0x404u) == 0x404u;
        tcb->sr &= ~0x404u;
        break;
    case 2: /* ExitCriticalSection */ tcb->sr |= 0x404u; break;
    case 3: { /* ChangeThreadSubFunction: the new TCB becomes current; its context returns */
        uint32_t next = tcb->reg[5];
        uint32_t base = (uint32_t)(uintptr_t)g_ob_threads.base;
        uint32_t off = next - base;
        tcb->reg[2] = 1;
        if (off < g_ob_threads.count * (uint32_t)sizeof(ObTCB) && off % sizeof(ObTCB) == 0 &&
            g_ob_threads.base[off / sizeof(ObTCB)].status == OB_TCB_USED)
            g_ob_pcb[0] = next;
        break;
    }
    default: ob_event_deliver(&g_ob_events, 0xF0000010u, 0x4000u); break;
    }
}

/* Returns 1 when the exception was an interrupt, so the entry continues at the exit hook.
 * Other exceptions go through the A0 table's entry 40h, which programs may replace. */
uint32_t ob_exception_dispatch(void) {
    volatile ObTCB* tcb = ob_current_tcb();
    uint32_t code = (tcb->cause >> 2) & 0x1Fu;
    if (code == OB_EXC_INT) {
        ob_irq_service();
        return 1;
    }
    if (code == OB_EXC_SYSCALL) {
        ob_syscall(tcb);
    } else {
        ob_event_deliver(&g_ob_events, 0xF0000010u, 0x1000u);
        ((void (*)(void))(uintptr_t)ob_a0_table[0x40])();
    }
    return 0;
}

/* A(40h) as the kernel installs it: reports the exception and stops. */
void ob_unresolved_exception(void) {
    volatile ObTCB* tcb = ob_current_tcb();
    ob_printf("OpenBIOS: unresolved exception %u at 0x%08X (cause 0x%08X)\n",
              (tcb->cause >> 2) & 0x1Fu, tcb->epc, tcb->cause);
    ob_system_error('U', 0x40);
}

/* The default exit hook, laid out as a setjmp buffer: ReturnFromException on the exception
 * stack (its top minus 4), the saved registers zero. */
static uint32_t s_default_exit_hook[12];
uint32_t* g_ob_exit_hook = s_default_exit_hook;

uint32_t* ob_reset_entry_int(void) {
    for (uint32_t i = 0; i < 12u; i++) s_default_exit_hook[i] = 0;
    s_default_exit_hook[0] = (uint32_t)(uintptr_t)ob_return_from_exception;
    s_default_exit_hook[1] = (uint32_t)(uintptr_t)&ob_exc_stack[1019];
    g_ob_exit_hook = s_default_exit_hook;
    return s_default_exit_hook;
}

/* A null hook would send every interrupt to address 0: it restores the default instead. */
void ob_hook_entry_int(uint32_t* hook) {
    if (hook == NULL)
        ob_reset_entry_int();
    else
        g_ob_exit_hook = hook;
}

void ob_irq_init(void) {
    ob_reset_entry_int();
    for (int i = 0; i < 4; i++) {
        s_chain[i] = NULL;
        s_clear_rcnt[i] = 1;
    }
    g_ob_vsync_count = 0;
    ob_ack(0x7FFu);
    OB_IO32(OB_I_MASK) = 1u; /* VBlank drives the VSync event and pad polling */
}

uint32_t ob_change_clear_rcnt(uint32_t t, uint32_t flag) {
    if (t > 3u) return 0;
    uint32_t old = s_clear_rcnt[t];
    s_clear_rcnt[t] = flag;
    return old;
}

int ob_init_timer(uint32_t t, uint32_t reload, uint32_t flags) {
    if (t > 2u) return 0;
    uint32_t base = OB_TIMER_BASE + t * 16u;
    OB_IO16(base + 4u) = 0;
    OB_IO16(base + 8u) = (uint16_t)reload;
    uint16_t mode = (flags & 0x10u) ? 0x49u : 0x48u;
    if (!(flags & 1u)) mode |= 0x100u;
    if (flags & 0x1000u) mode |= 0x10u;
    OB_IO16(base + 4u) = mode;
    return 1;
}

int ob_get_timer(uint32_t t) {
    if (t > 2u) return 0;
    return OB_IO16(OB_TIMER_BASE + t * 16u);
}

int ob_enable_timer_irq(uint32_t t) {
    if (t > 3u) return 0;
    OB_IO32(OB_I_MASK) |= (t == 3u) ? 1u : (0x10u << t);
    return t == 3u ? 0 : 1;
}

int ob_disable_timer_irq(uint32_t t) {
    if (t <= 3u) OB_IO32(OB_I_MASK) &= ~((t == 3u) ? 1u : (0x10u << t));
    return 1;
}

int ob_restart_timer(uint32_t t) {
    if (t > 2u) return 0;
    OB_IO16(OB_TIMER_BASE + t * 16u) = 0;
    return 1;
}

/* Waits for n VBlank interrupts; interrupts must be enabled. */
void ob_wait_vsyncs(uint32_t n) {
    uint32_t start = g_ob_vsync_count;
    while (g_ob_vsync_count - start < n) {}
}
