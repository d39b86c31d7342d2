/* The kernel-call fixture of the black-box tests: a program that uses the kernel as homebrew
 * SDKs do. It installs its interrupt dispatcher through B(19h) HookEntryInt with the kernel's
 * VBlank acknowledge off and counts the VBlank callbacks it runs, hooks A(40h) by writing the
 * A0 table entry at 0x200, checks which slot B(5Ch) _card_status answers for, runs the GTE in a
 * thread it opened with COP2 enabled, and prints a table of formats through A(3Fh) printf. */
#include "guest.h"

#define BIOS_CALL(name, vector, number)                                                     \
    __asm__(".pushsection .text\n.set push\n.set noreorder\n.globl " #name "\n.type " #name \
            ", @function\n" #name ":\n    addiu $t2, $zero, " #vector                       \
            "\n    jr $t2\n"                                                                \
            "    addiu $t1, $zero, " #number "\n.size " #name ", . - " #name                \
            "\n.set pop\n.popsection\n")

int bios_printf(const char* fmt, ...);
void bios_unresolved_exception(void);
void bios_return_from_exception(void) __attribute__((noreturn));
uint32_t* bios_reset_entry_int(void);
void bios_hook_entry_int(uint32_t* hook);
uint32_t bios_change_clear_rcnt(uint32_t t, uint32_t flag);
BIOS_CALL(bios_printf, 0xA0, 0x3F);
BIOS_CALL(bios_unresolved_exception, 0xA0, 0x40);
BIOS_CALL(bios_return_from_exception, 0xB0, 0x17);
BIOS_CALL(bios_reset_entry_int, 0xB0, 0x18);
BIOS_CALL(bios_hook_entry_int, 0xB0, 0x19);
BIOS_CALL(bios_change_clear_rcnt, 0xC0, 0x0A);
uint32_t bios_card_read(uint32_t port, uint32_t sector, uint8_t* dst);
uint32_t bios_card_status(uint32_t slot);
BIOS_CALL(bios_card_read, 0xB0, 0x4F);
BIOS_CALL(bios_card_status, 0xB0, 0x5C);
uint32_t bios_open_th(uint32_t pc, uint32_t sp, uint32_t gp);
uint32_t bios_close_th(uint32_t handle);
uint32_t bios_change_th(uint32_t handle);
uint32_t bios_open_event(uint32_t cls, uint32_t spec, uint32_t mode, void* handler);
uint32_t bios_close_event(uint32_t event);
uint32_t bios_test_event(uint32_t event);
uint32_t bios_enable_event(uint32_t event);
uint32_t bios_card_info(uint32_t port);
uint32_t bios_card_chan(void);
BIOS_CALL(bios_open_event, 0xB0, 0x08);
BIOS_CALL(bios_close_event, 0xB0, 0x09);
BIOS_CALL(bios_test_event, 0xB0, 0x0B);
BIOS_CALL(bios_enable_event, 0xB0, 0x0C);
BIOS_CALL(bios_card_info, 0xA0, 0xAB);
BIOS_CALL(bios_card_chan, 0xB0, 0x58);
BIOS_CALL(bios_open_th, 0xB0, 0x0E);
BIOS_CALL(bios_close_th, 0xB0, 0x0F);
BIOS_CALL(bios_change_th, 0xB0, 0x10);

#define I_STAT (*(volatile uint32_t*)0x1F801070u)
#define I_MASK (*(volatile uint32_t*)0x1F801074u)
#define A0_TABLE ((volatile uint32_t*)0x80000200u)

static volatile uint32_t s_vblanks, s_entries, s_unresolved;
static uint32_t s_stack[256];
static uint32_t s_hook[12]; /* ra, sp, fp, s0-s7, gp: the setjmp layout */

/* The dispatcher: the VBlank callback of an SDK, its acknowledge, back to the program. */
static void __attribute__((noreturn)) dispatcher(void) {
    s_entries++;
    if (I_STAT & I_MASK & 1u) {
        s_vblanks++;
        I_STAT = ~1u;
    }
    bios_return_from_exception();
}

static void unresolved_handler(void) { s_unresolved++; }

static uint32_t read_sr(void) {
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    return sr;
}

static void write_sr(uint32_t sr) { __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr)); }

static void hook_test(void) {
    uint32_t gp;
    __asm__ volatile("move %0, $gp" : "=r"(gp));
    s_hook[0] = (uint32_t)(uintptr_t)dispatcher;
    s_hook[1] = (uint32_t)(uintptr_t)&s_stack[252];
    s_hook[11] = gp;
    uint32_t* def = bios_reset_entry_int();
    guest_check("kernel_reset_entry_int", def != NULL && def[0] != 0u && def[1] != 0u);
    bios_hook_entry_int(s_hook);
    bios_change_clear_rcnt(3, 0);
    write_sr(read_sr() | 0x401u);
    for (uint32_t i = 0; i < 40000000u && s_vblanks < 4u; i++) {}
    guest_check("kernel_hook_entry_int_vblanks", s_vblanks >= 4u);
    bios_change_clear_rcnt(3, 1);
    bios_reset_entry_int();
    const uint32_t entries = s_entries;
    for (volatile uint32_t i = 0; i < 2000000u; i++) {}
    guest_check("kernel_reset_entry_int_unhooks", s_entries == entries);
}

static void a0_hook_test(void) {
    const uint32_t saved = A0_TABLE[0x40];
    A0_TABLE[0x40] = (uint32_t)(uintptr_t)unresolved_handler;
    bios_unresolved_exception();
    A0_TABLE[0x40] = saved;
    guest_check("kernel_a0_40_hook", s_unresolved == 1u);
}

/* _card_status takes the slot (port / 10h) and answers 01h ready or 21h failed: a refused read
   on slot 1 (sector 401h) leaves slot 0's good read ready. Both slots hold a card. */
static void card_status_test(void) {
    static uint8_t sector[128];
    const uint32_t good = bios_card_read(0x00, 0, sector);
    const uint32_t refused = bios_card_read(0x10, 0x401, sector);
    const uint32_t s0 = bios_card_status(0), s1 = bios_card_status(1);
    guest_printf("KC1[%u %u %02X %02X]\n", good, refused, s0, s1);
    guest_check("kernel_card_status", good == 1u && refused == 0u && s0 == 0x01u && s1 == 0x21u);
}

/* The card events an SDK's card library waits for: per call, bit i of each figure is the event
   (low-level class F0000011h, higher-level F4000001h) with spec 4, 100h, 2000h, 8000h in that
   order. Printed for the test to compare with what the run's cards are. */
static const uint32_t k_card_specs[4] = {0x0004u, 0x0100u, 0x2000u, 0x8000u};
static uint32_t s_card_events[2][4];

static uint32_t card_events_seen(int level) {
    uint32_t bits = 0;
    for (int i = 0; i < 4; i++)
        if (bios_test_event(s_card_events[level][i]) == 1u) bits |= 1u << i;
    return bits;
}

static void card_events_test(void) {
    static uint8_t sector[128];
    for (int level = 0; level < 2; level++)
        for (int i = 0; i < 4; i++) {
            s_card_events[level][i] =
                bios_open_event(level ? 0xF4000001u : 0xF0000011u, k_card_specs[i], 0x2000u, NULL);
            bios_enable_event(s_card_events[level][i]);
        }
    uint32_t seen[8];
    (void)card_events_seen(0), (void)card_events_seen(1);
    for (uint32_t port = 0; port <= 0x10u; port += 0x10u) {
        uint32_t* at = &seen[port ? 4 : 0];
        bios_card_read(port, 0, sector);
        at[0] = card_events_seen(0) | card_events_seen(1) << 4;
        at[1] = bios_card_status(port >> 4);
        bios_card_info(port);
        at[2] = card_events_seen(0) | card_events_seen(1) << 4;
        at[3] = bios_card_chan();
    }
    guest_printf("KE1[%02X %02X %02X %02X] KE2[%02X %02X %02X %02X]\n", seen[0], seen[1], seen[2],
                 seen[3], seen[4], seen[5], seen[6], seen[7]);
    for (int level = 0; level < 2; level++)
        for (int i = 0; i < 4; i++) bios_close_event(s_card_events[level][i]);
}

/* A thread opened while COP2 is enabled may use the GTE: a register written and read back in it
   (IR1 keeps a sign-extended halfword), then back to the boot thread. */
static volatile uint32_t s_thread_sr, s_thread_ir1;
static uint32_t s_thread_stack[256];

static void thread_body(void) {
    s_thread_sr = read_sr();
    uint32_t back;
    __asm__ volatile("mtc2 %1, $9\n\tnop\n\tnop\n\tmfc2 %0, $9\n\tnop" : "=r"(back) : "r"(0x1234u));
    s_thread_ir1 = back;
    bios_change_th(0xFF000000u);
    for (;;) {}
}

static void thread_test(void) {
    uint32_t gp;
    __asm__ volatile("move %0, $gp" : "=r"(gp));
    write_sr(read_sr() | 0x40000000u);
    const uint32_t h = bios_open_th((uint32_t)(uintptr_t)thread_body,
                                    (uint32_t)(uintptr_t)&s_thread_stack[252], gp);
    bios_change_th(h);
    bios_close_th(h);
    guest_printf("KT1[%08X %08X %04X]\n", h, s_thread_sr & 0x40000000u, s_thread_ir1);
    guest_check("kernel_thread_takes_cu2",
                (h >> 24) == 0xFFu && (s_thread_sr & 0x40000000u) && s_thread_ir1 == 0x1234u);
}

static void printf_table(void) {
    int n = 0;
    bios_printf("KG1[%#10x] KG2[%#X] KG3[%#o]\n", 0x1234u, 0xBEEFu, 8u);
    bios_printf("KG4[%+d|% d] KG5[%*d|%*d] KG6[%6-d]\n", 5, 7, 6, 42, -6, 42, 42);
    bios_printf("KG7[%.*s] KG8[%#010x] KG9[%+05d]%n\n", 3, "abcdef", 0x1Fu, -12, &n);
    bios_printf("KG10[%d]\n", n);
}

int main(void) {
    hook_test();
    a0_hook_test();
    card_status_test();
    thread_test();
    card_events_test();
    printf_table();
    guest_printf("kernel guest: %u vblank callbacks\n", s_vblanks);
    return 0;
}
