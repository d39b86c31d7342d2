/* Kernel self-test, linked only into the test ROM in place of the CD boot: calls the kernel
 * through its call vectors as a program would (strings, heap, printf, VSync and root-counter
 * events, a callback event, DeliverEvent, a thread switch) and prints "PASS name" or
 * "FAIL name" lines for the test that runs the recompiled ROM on the machine core. */
#include "ob_kernel.h"

uint32_t st_strlen(const char* s);
int st_strcmp(const char* a, const char* b);
void* st_memcpy(void* d, const void* s, uint32_t n);
void st_init_heap(void* addr, uint32_t size);
void* st_malloc(uint32_t size);
void st_free(void* p);
int st_printf(const char* fmt, ...);
int st_init_timer(uint32_t t, uint32_t reload, uint32_t flags);
int st_enable_timer_irq(uint32_t t);
int st_disable_timer_irq(uint32_t t);
uint32_t st_deliver_event(uint32_t cls, uint32_t spec);
uint32_t st_open_event(uint32_t cls, uint32_t spec, uint32_t mode, uint32_t handler);
uint32_t st_close_event(uint32_t ev);
uint32_t st_wait_event(uint32_t ev);
uint32_t st_test_event(uint32_t ev);
uint32_t st_enable_event(uint32_t ev);
uint32_t st_open_thread(uint32_t pc, uint32_t sp, uint32_t gp);
uint32_t st_close_thread(uint32_t h);
uint32_t st_change_thread(uint32_t h);
uint32_t st_free_evcb_slot(void);
int st_init_pad2(uint8_t* b1, uint32_t s1, uint8_t* b2, uint32_t s2);
int st_start_pad2(void);
int st_stop_pad2(void);
int st_card_write(uint32_t port, uint32_t sector, const uint8_t* src);
int st_card_read(uint32_t port, uint32_t sector, uint8_t* dst);
void st_unresolved_exception(void);
void st_return_from_exception(void) __attribute__((noreturn));
uint32_t* st_reset_entry_int(void);
void st_hook_entry_int(uint32_t* hook);
uint32_t st_change_clear_rcnt(uint32_t t, uint32_t flag);

static int s_fails;
static volatile uint32_t s_callbacks;
static volatile uint32_t s_thread_runs;
static uint32_t s_thread_stack[256];
static uint8_t s_heap[2048];
static uint8_t s_pad[2][0x22];
static uint8_t s_card_out[128], s_card_in[128];

static void st_check(const char* name, int ok) {
    st_printf("%s %s\n", ok ? "PASS" : "FAIL", name);
    if (!ok) s_fails++;
}

static uint32_t st_vsync_callback(void) {
    s_callbacks++;
    return 0;
}

/* Second thread: notes each time it runs and hands the CPU back to the boot thread; like any
 * thread it never returns. */
static void st_thread(void) {
    for (;;) {
        s_thread_runs++;
        st_printf("thread: running on its own stack\n");
        st_change_thread(0xFF000000u);
    }
}

/* An interrupt dispatcher installed through HookEntryInt, as homebrew SDKs do: with the
 * kernel's VBlank acknowledge off it sees the VBlank pending, counts it as its callback,
 * acknowledges it and leaves through ReturnFromException. It runs on its own stack. */
static volatile uint32_t s_hook_vblanks, s_hook_entries;
static uint32_t s_hook_stack[256];
static uint32_t s_hook[12];

static void __attribute__((noreturn)) st_exit_hook(void) {
    s_hook_entries++;
    if (OB_IO32(OB_I_STAT) & OB_IO32(OB_I_MASK) & 1u) {
        s_hook_vblanks++;
        OB_IO32(OB_I_STAT) = ~1u;
    }
    st_return_from_exception();
}

static void st_hook_test(uint32_t vs) {
    uint32_t gp;
    __asm__ volatile("move %0, $gp" : "=r"(gp));
    s_hook[0] = (uint32_t)(uintptr_t)st_exit_hook;
    s_hook[1] = (uint32_t)(uintptr_t)&s_hook_stack[252];
    s_hook[11] = gp;
    uint32_t* def = st_reset_entry_int();
    st_check("reset_entry_int_default",
             def && def[0] == (uint32_t)(uintptr_t)ob_return_from_exception && def[1] != 0);
    st_hook_entry_int(s_hook);
    st_change_clear_rcnt(3, 0);
    uint32_t start = g_ob_vsync_count;
    for (uint32_t i = 0; i < 0x800000u && s_hook_vblanks < 4u; i++) {}
    st_check("hook_entry_int_vblank_callbacks",
             s_hook_vblanks >= 4u && g_ob_vsync_count - start >= 4u);
    st_change_clear_rcnt(3, 1);
    st_reset_entry_int();
    uint32_t entries = s_hook_entries;
    st_wait_event(vs);
    st_wait_event(vs);
    st_check("reset_entry_int_unhooks", s_hook_entries == entries);
}

/* A program's replacement for A(40h), written into the A0 table at 0x200: it notes the cause
 * of the exception from the current TCB. */
static volatile uint32_t s_unresolved_calls, s_unresolved_code;

static void st_unresolved_handler(void) {
    volatile ObTCB* tcb = (volatile ObTCB*)(uintptr_t)g_ob_pcb[0];
    s_unresolved_calls++;
    s_unresolved_code = (tcb->cause >> 2) & 0x1Fu;
}

static void st_unresolved_test(void) {
    volatile uint32_t* entry = (volatile uint32_t*)(uintptr_t)(0x80000200u + 0x40u * 4u);
    st_check("a0_table_at_200",
             *(volatile uint32_t*)(uintptr_t)0x80000200u == (uint32_t)(uintptr_t)ob_a0_table[0] &&
                 *entry == (uint32_t)(uintptr_t)ob_unresolved_exception);
    uint32_t saved = *entry;
    *entry = (uint32_t)(uintptr_t)st_unresolved_handler;
    st_unresolved_exception();
    st_check("a0_40_hook_through_vector", s_unresolved_calls == 1u);
    /* A breakpoint exception as the entry saves it: the dispatch reaches A(40h) through the
     * table. The current TCB is put back afterwards. */
    volatile ObTCB* tcb = (volatile ObTCB*)(uintptr_t)g_ob_pcb[0];
    uint32_t cause = tcb->cause;
    tcb->cause = 9u << 2;
    uint32_t was_irq = ob_exception_dispatch();
    tcb->cause = cause;
    st_check("unresolved_exception_reaches_a0_40",
             was_irq == 0 && s_unresolved_calls == 2u && s_unresolved_code == 9u);
    *entry = saved;
}

/* printf formats: each line is "PF<n>[...]" for the test to compare. */
static void st_printf_table(void) {
    st_printf("PF1[%#10x]\n", 0x1234u);
    st_printf("PF2[%#X]\n", 0xBEEFu);
    st_printf("PF3[%#o]\n", 8u);
    st_printf("PF4[%+d|%+d]\n", 5, -5);
    st_printf("PF5[% d|% d]\n", 7, -7);
    st_printf("PF6[%*d]\n", 6, 42);
    st_printf("PF7[%*d]\n", -6, 42);
    st_printf("PF8[%6-d]\n", 42);
    st_printf("PF9[%.*s]\n", 3, "abcdef");
    st_printf("PF10[%-#8x]\n", 0xABu);
    st_printf("PF11[%#010x]\n", 0x1Fu);
    st_printf("PF12[%+05d]\n", -12);
    st_printf("PF13[%5s|%-5s]\n", "ab", "cd");
    st_printf("PF14[%hd|%hu]\n", 0x1FFFFu, 0x12345u);
    st_printf("PF15[%c%%%p]\n", 'Q', 0xC0DEu);
    int n = 0;
    st_printf("PF16[abc%n]", &n);
    st_printf("[%d]\n", n);
}

/* Polls an event for at most `spins` iterations. */
static int st_poll_event(uint32_t ev, uint32_t spins) {
    for (uint32_t i = 0; i < spins; i++)
        if (st_test_event(ev)) return 1;
    return 0;
}

int ob_selftest_main(void) {
    st_check("a0_strings", st_strlen("kernel") == 6 && st_strcmp("abc", "abd") < 0);
    st_init_heap(s_heap, sizeof s_heap);
    char* a = st_malloc(100);
    char* b = st_malloc(100);
    st_check("a0_heap",
             a && b && a != b && st_memcpy(a, "xyz", 4) == a && st_strcmp(a, "xyz") == 0);
    st_free(a);
    st_free(b);

    uint32_t vs = st_open_event(0xF2000003u, 2, OB_EV_MODE_MARK, 0);
    st_check("open_event", (vs & 0xFFFF0000u) == OB_EV_HANDLE_BASE);
    st_check("wait_event_disabled", st_wait_event(vs) == 0);
    st_enable_event(vs);
    st_check("vsync_wait_event", st_wait_event(vs) == 1);
    st_check("test_event_consumed", st_test_event(vs) == 0);
    st_check("vsync_test_event", st_poll_event(vs, 0x400000u));

    uint32_t cb =
        st_open_event(0xF2000003u, 2, OB_EV_MODE_CALL, (uint32_t)(uintptr_t)st_vsync_callback);
    st_enable_event(cb);
    uint32_t before = s_callbacks;
    for (int i = 0; i < 3; i++) st_wait_event(vs);
    st_check("vsync_callback_event", s_callbacks - before >= 3u);
    st_close_event(cb);
    before = s_callbacks;
    st_wait_event(vs);
    st_wait_event(vs);
    st_check("closed_event_quiet", s_callbacks == before);

    /* Pads are read at every VBlank once started: pad 1 answers as a digital pad. */
    st_init_pad2(s_pad[0], 0x22, s_pad[1], 0x22);
    st_start_pad2();
    st_wait_event(vs);
    st_wait_event(vs);
    st_check("pad_digital", s_pad[0][0] == 0x00 && s_pad[0][1] == 0x41);
    st_stop_pad2();

    /* One card sector written and read back; each transfer delivers F0000011h / 4. */
    uint32_t card = st_open_event(0xF0000011u, 4, OB_EV_MODE_MARK, 0);
    st_enable_event(card);
    for (uint32_t i = 0; i < 128u; i++) s_card_out[i] = (uint8_t)(i * 7u + 3u);
    st_card_write(0x00, 5, s_card_out);
    st_check("card_write", st_test_event(card) == 1);
    st_card_read(0x00, 5, s_card_in);
    int same = 1;
    for (uint32_t i = 0; i < 128u; i++) same &= s_card_in[i] == s_card_out[i];
    st_check("card_read_back", st_test_event(card) == 1 && same);
    st_close_event(card);

    uint32_t user = st_open_event(0xF3000001u, 0x10, OB_EV_MODE_MARK, 0);
    st_enable_event(user);
    st_deliver_event(0xF3000001u, 0x20);
    st_check("deliver_event_spec_mismatch", st_test_event(user) == 0);
    st_deliver_event(0xF3000001u, 0x10);
    st_check("deliver_event", st_test_event(user) == 1 && st_test_event(user) == 0);
    st_close_event(user);

    uint32_t rc = st_open_event(0xF2000002u, 2, OB_EV_MODE_MARK, 0);
    st_enable_event(rc);
    st_init_timer(2, 0x2000, 0x1000);
    st_enable_timer_irq(2);
    st_check("root_counter_event", st_poll_event(rc, 0x400000u));
    st_disable_timer_irq(2);
    st_close_event(rc);
    st_close_event(vs);
    st_check("events_all_closed", st_free_evcb_slot() == 0);

    uint32_t th = st_open_thread((uint32_t)(uintptr_t)st_thread,
                                 (uint32_t)(uintptr_t)&s_thread_stack[252], 0);
    st_check("open_thread", th == 0xFF000001u);
    uint32_t r = st_change_thread(th);
    st_check("change_thread", s_thread_runs == 1 && r == 1);
    r = st_change_thread(th);
    st_check("change_thread_again", s_thread_runs == 2 && r == 1);
    st_check("close_thread", st_close_thread(th) == 1);
    st_check("change_to_closed_thread_refused", st_change_thread(th) == 0 && s_thread_runs == 2);

    uint32_t hook_vs = st_open_event(0xF2000003u, 2, OB_EV_MODE_MARK, 0);
    st_enable_event(hook_vs);
    st_hook_test(hook_vs);
    st_close_event(hook_vs);
    st_unresolved_test();
    st_printf_table();

    st_printf("selftest %s\n", s_fails ? "FAILED" : "done");
    return s_fails;
}
