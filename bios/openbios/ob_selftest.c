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

    st_printf("selftest %s\n", s_fails ? "FAILED" : "done");
    return s_fails;
}
