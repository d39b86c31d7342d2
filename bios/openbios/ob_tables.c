/* The A0, B0 and C0 function tables (copied to RAM with the kernel, so programs may patch
 * them) and the thin B0/C0 wrappers around the event, thread and GPU services. */
#include "ob_kernel.h"

/* The tables start from "unknown call" and name the provided calls over it. */
#pragma GCC diagnostic ignored "-Woverride-init"

/* Helpers defined in the other kernel modules. */
void* memcpy(void* dst, const void* src, size_t n);
void* memset(void* dst, int c, size_t n);
void* memmove(void* dst, const void* src, size_t n);
int memcmp(const void* a, const void* b, size_t n);
void* memchr(const void* src, int c, size_t n);
size_t strlen(const char* s);
char* strcpy(char* d, const char* s);
char* strncpy(char* d, const char* s, size_t n);
char* strcat(char* d, const char* s);
char* strncat(char* d, const char* s, size_t n);
int strcmp(const char* a, const char* b);
int strncmp(const char* a, const char* b, size_t n);
char* strchr(const char* s, int c);
char* strrchr(const char* s, int c);
char* strpbrk(const char* s, const char* l);
size_t strspn(const char* s, const char* l);
size_t strcspn(const char* s, const char* l);
char* strtok(char* s, const char* l);
char* strstr(const char* s, const char* sub);
int toupper(int c);
int tolower(int c);
uint32_t strtoul(const char* s, char** e, int b);
int32_t strtol(const char* s, char** e, int b);
/* These are declared with an empty parameter list because only their addresses are used here, to
   fill table slots. Their real signatures live elsewhere, so a direct C call through these
   declarations would pass no arguments. */
void ob_bcopy(void), ob_bzero(void), ob_bcmp(void), ob_todigit(void), ob_atoi(void), ob_abs(void);
void ob_rand(void), ob_srand(void), ob_qsort(void), ob_bsearch(void), ob_lsearch(void);
void ob_setjmp(void), ob_longjmp(void), ob_getchar(void), ob_gets(void);
void ob_open(void), ob_lseek(void), ob_read(void), ob_write(void), ob_close(void), ob_putc(void);
void ob_cd_get_lbn(void), ob_cd_read_sector(void), ob_bad_call(void);
void ob_a0_unimpl(void), ob_b0_unimpl(void), ob_c0_unimpl(void), ob_exception_entry(void);

/* One slot type for functions of many signatures. The caller's arguments stay in the registers and
   stack slots where the program put them, so the table needs no common signature. F() also
   silences type checking: a function placed in the wrong slot still compiles. */
typedef void (*ObFn)(void);
#define F(x) ((ObFn)(x))

/* Stands in a slot whose call should simply succeed with 0. A slot left out of the table reaches
   the unknown-call handler instead, so listing this function is a real choice and not a default. */
static uint32_t ob_ret0(void) { return 0; }
static uint32_t ob_ret1(void) { return 1; }

/* Programs pass only the call's own arguments. Each event wrapper puts the shared g_ob_events
   table in front of them, so the event module keeps no global of its own and every B0 event call
   works on the same table. */
static uint32_t ob_b_deliver(uint32_t c, uint32_t s) {
    return ob_event_deliver(&g_ob_events, c, s);
}
static uint32_t ob_b_undeliver(uint32_t c, uint32_t s) {
    return ob_event_undeliver(&g_ob_events, c, s);
}
/* With the table in front this becomes a five-argument call, whose last argument travels on the
   stack under the MIPS o32 convention. The wrapper therefore has to be a real function and not
   just a register shuffle. */
static uint32_t ob_b_open_event(uint32_t c, uint32_t s, uint32_t m, uint32_t h) {
    return ob_event_open(&g_ob_events, c, s, m, h);
}
static uint32_t ob_b_close_event(uint32_t e) { return ob_event_close(&g_ob_events, e); }
static uint32_t ob_b_wait_event(uint32_t e) { return ob_event_wait(&g_ob_events, e); }
static uint32_t ob_b_test_event(uint32_t e) { return ob_event_test(&g_ob_events, e); }
static uint32_t ob_b_enable_event(uint32_t e) { return ob_event_enable(&g_ob_events, e); }
static uint32_t ob_b_disable_event(uint32_t e) { return ob_event_disable(&g_ob_events, e); }
static uint32_t ob_c_free_evcb(void) { return ob_event_free_slot(&g_ob_events); }

/* A B-call runs with its caller's SR: the new thread inherits the caller's COP2 enable, as a
 * program that set CU2 before it made its threads expects the GTE to work in them. */
static uint32_t ob_b_open_thread(uint32_t pc, uint32_t sp, uint32_t gp) {
    uint32_t sr;
    /* COP0 register 12 is the status register. ob_thread_open keeps only bit 30 of it: a caller SR
       of 0x40000401 gives the new thread a saved SR of 0x40000404, and one of 0x00000401 gives
       0x00000404. */
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    return ob_thread_open(&g_ob_threads, pc, sp, gp, sr);
}
static uint32_t ob_b_close_thread(uint32_t h) { return ob_thread_close(&g_ob_threads, h); }
/* An unused or invalid handle returns 0 instead of switching into garbage. */
static uint32_t ob_b_change_thread(uint32_t h) {
    volatile ObTCB* t = ob_thread_tcb(&g_ob_threads, h);
    if (t == NULL) return 0;
    /* The syscall takes the address of the TCB, not the handle, so the handle must be resolved
       first. */
    return ob_syscall_change_thread((uint32_t)(uintptr_t)t);
}
static uint32_t ob_c_free_tcb(void) { return ob_thread_free_slot(&g_ob_threads); }

/* 512 words, or 2048 bytes, in one static array. s_kernel_pool_used counts words, not bytes; it
   only grows and never passes 512, which keeps the subtraction in the allocator from wrapping. */
static uint32_t s_kernel_pool[512];
static uint32_t s_kernel_pool_used;
/* B(00h): a small bump allocator for kernel memory; B(01h) frees nothing. */
static void* ob_b_alloc_kernel(uint32_t size) {
    /* Rounds up to whole words so that the next block stays word-aligned: 5 bytes take (5 + 3) / 4
       = 2 words. */
    uint32_t words = (size + 3u) / 4u;
    /* Comparing with the words left avoids adding to the used count. With 510 words used, a
       request for 12 bytes needs 3 words but 2 remain, so it returns NULL and leaves the pool as
       it was; a request for 8 bytes still fits. */
    if (size == 0 || words > 512u - s_kernel_pool_used) return NULL;
    void* p = &s_kernel_pool[s_kernel_pool_used];
    s_kernel_pool_used += words;
    return p;
}

/* The same address is GP1 when written and the GPU status when read, which is why ob_a_gpu_status
   uses it too. */
static void ob_a_gp1(uint32_t v) { OB_IO32(0x1F801814u) = v; }
static void ob_a_gp0(uint32_t v) { OB_IO32(0x1F801810u) = v; }
/* Sends the words in source order, since GP0 takes a command word followed by its parameters. A
   count of 0 writes nothing. */
static void ob_a_gp0_list(const uint32_t* src, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) OB_IO32(0x1F801810u) = src[i];
}
static uint32_t ob_a_gpu_status(void) { return OB_IO32(0x1F801814u); }
static uint32_t ob_a_set_mem(uint32_t mb) {
    /* Only 2 and 8 are accepted. Another value leaves the RAM word at 0x60 unchanged, and the
       caller gets 0 either way. */
    if (mb == 2u || mb == 8u) OB_IO32(0x80000060u) = mb;
    return 0;
}
static void ob_a_install_vectors(void) {
    ob_install_vectors();
    /* The flush has to come after the vectors are written: the CPU's instruction cache does not
       follow stores to RAM, so it could go on running the old instructions at those addresses.
       Both A(45h) and C(07h) come through here. */
    ob_flush_cache();
}
static uint32_t ob_a_exit(uint32_t code) {
    ob_printf("OpenBIOS: exit(%d)\n", code);
    return 0;
}
static void ob_a_system_error(uint32_t type, uint32_t code) { ob_system_error(type, code); }
static void ob_a_init_heap(void* a, uint32_t n) { ob_init_heap(a, n); }
static uint32_t ob_a_cd_init(void) { return (uint32_t)ob_cd_init(); }

/* Declared ahead of the definitions because the two getters below need the addresses and the B0
   table in turn needs the getters. The sizes must match those of the definitions. */
extern ObFn ob_b0_table[0x5E];
extern ObFn ob_c0_table[0x1E];
/* Returns the address of the live table, not a copy, so an entry the program writes through it is
   the one the next call finds. The cast only fits the address into the common slot type. */
static ObFn ob_b_get_c0_table(void) { return (ObFn)ob_c0_table; }
static ObFn ob_b_get_b0_table(void) { return (ObFn)ob_b0_table; }

/* Calls not listed go to the per-vector report of an unknown call. The A0 table has its own
 * section, which the linker script places at 0x200 where programs patch its entries. */
__attribute__((section(".a0table"))) ObFn ob_a0_table[0xB5] = {
    [0 ... 0xB4] = ob_a0_unimpl,
    [0x00] = F(ob_open),
    [0x01] = F(ob_lseek),
    [0x02] = F(ob_read),
    [0x03] = F(ob_write),
    [0x04] = F(ob_close),
    [0x05] = F(ob_ret0),
    [0x06] = F(ob_a_exit),
    [0x07] = F(ob_ret0),
    [0x08] = F(ob_getchar),
    [0x09] = F(ob_putc),
    [0x0A] = F(ob_todigit),
    [0x0C] = F(strtoul),
    [0x0D] = F(strtol),
    [0x0E] = F(ob_abs),
    [0x0F] = F(ob_abs),
    [0x10] = F(ob_atoi),
    [0x11] = F(ob_atoi),
    [0x13] = F(ob_setjmp),
    [0x14] = F(ob_longjmp),
    [0x15] = F(strcat),
    [0x16] = F(strncat),
    [0x17] = F(strcmp),
    [0x18] = F(strncmp),
    [0x19] = F(strcpy),
    [0x1A] = F(strncpy),
    [0x1B] = F(strlen),
    [0x1C] = F(strchr),
    [0x1D] = F(strrchr),
    [0x1E] = F(strchr),
    [0x1F] = F(strrchr),
    [0x20] = F(strpbrk),
    [0x21] = F(strspn),
    [0x22] = F(strcspn),
    [0x23] = F(strtok),
    [0x24] = F(strstr),
    [0x25] = F(toupper),
    [0x26] = F(tolower),
    [0x27] = F(ob_bcopy),
    [0x28] = F(ob_bzero),
    [0x29] = F(ob_bcmp),
    [0x2A] = F(memcpy),
    [0x2B] = F(memset),
    [0x2C] = F(memmove),
    [0x2D] = F(memcmp),
    [0x2E] = F(memchr),
    [0x2F] = F(ob_rand),
    [0x30] = F(ob_srand),
    [0x31] = F(ob_qsort),
    [0x33] = F(ob_malloc),
    [0x34] = F(ob_free),
    [0x35] = F(ob_lsearch),
    [0x36] = F(ob_bsearch),
    [0x37] = F(ob_calloc),
    [0x38] = F(ob_realloc),
    [0x39] = F(ob_a_init_heap),
    [0x3A] = F(ob_a_exit),
    [0x3B] = F(ob_getchar),
    [0x3C] = F(ob_putchar),
    [0x3D] = F(ob_gets),
    [0x3E] = F(ob_puts),
    [0x3F] = F(ob_printf),
    [0x40] = F(ob_unresolved_exception),
    [0x41] = F(ob_load_test),
    [0x42] = F(ob_load),
    [0x43] = F(ob_exec),
    [0x44] = F(ob_flush_cache),
    [0x45] = F(ob_a_install_vectors),
    [0x48] = F(ob_a_gp1),
    [0x49] = F(ob_a_gp0),
    [0x4A] = F(ob_a_gp0_list),
    [0x4D] = F(ob_a_gpu_status),
    [0x4E] = F(ob_ret0),
    [0x51] = F(ob_load_exec),
    [0x54] = F(ob_a_cd_init),
    [0x55] = F(ob_bu_init),
    [0x56] = F(ob_ret0),
    [0x57] = F(ob_ret0),
    [0x58] = F(ob_ret0),
    [0x59] = F(ob_ret0),
    [0x5A] = F(ob_ret0),
    [0x70] = F(ob_bu_init),
    [0x71] = F(ob_a_cd_init),
    [0x72] = F(ob_ret0),
    [0x73] = F(ob_ret0),
    [0x74] = F(ob_ret0),
    [0x75] = F(ob_ret0),
    [0x76] = F(ob_ret0),
    [0x77] = F(ob_ret0),
    [0x9C] = F(ob_set_conf),
    [0x9D] = F(ob_get_conf),
    [0x9F] = F(ob_a_set_mem),
    [0xA1] = F(ob_a_system_error),
    [0xA4] = F(ob_cd_get_lbn),
    [0xA5] = F(ob_cd_read_sector),
    [0xA6] = F(ob_cd_get_status),
    [0xAB] = F(ob_card_info),
    [0xAC] = F(ob_ret1),
    [0xAD] = F(ob_ret0),
    [0xB4] = F(ob_ret0),
};

/* The range initialiser must stay first: in C a later designator overrides an earlier one, so at
   the end it would wipe out every named call. Slots without a line, such as 0x11 and 0x1A to 0x1F,
   keep ob_b0_unimpl. B(32h) to B(3Bh) hold the same functions as A(00h) to A(09h), but each table
   has its own pointers, so patching one leaves the other alone. */
ObFn ob_b0_table[0x5E] = {
    [0 ... 0x5D] = ob_b0_unimpl,
    [0x00] = F(ob_b_alloc_kernel),
    [0x01] = F(ob_ret0),
    [0x02] = F(ob_init_timer),
    [0x03] = F(ob_get_timer),
    [0x04] = F(ob_enable_timer_irq),
    [0x05] = F(ob_disable_timer_irq),
    [0x06] = F(ob_restart_timer),
    [0x07] = F(ob_b_deliver),
    [0x08] = F(ob_b_open_event),
    [0x09] = F(ob_b_close_event),
    [0x0A] = F(ob_b_wait_event),
    [0x0B] = F(ob_b_test_event),
    [0x0C] = F(ob_b_enable_event),
    [0x0D] = F(ob_b_disable_event),
    [0x0E] = F(ob_b_open_thread),
    [0x0F] = F(ob_b_close_thread),
    [0x10] = F(ob_b_change_thread),
    [0x12] = F(ob_init_pad2),
    [0x13] = F(ob_start_pad2),
    [0x14] = F(ob_stop_pad2),
    [0x15] = F(ob_pad_init2),
    [0x16] = F(ob_pad_dr),
    [0x17] = F(ob_return_from_exception),
    [0x18] = F(ob_reset_entry_int),
    [0x19] = F(ob_hook_entry_int),
    [0x20] = F(ob_b_undeliver),
    [0x32] = F(ob_open),
    [0x33] = F(ob_lseek),
    [0x34] = F(ob_read),
    [0x35] = F(ob_write),
    [0x36] = F(ob_close),
    [0x37] = F(ob_ret0),
    [0x38] = F(ob_a_exit),
    [0x39] = F(ob_ret0),
    [0x3A] = F(ob_getchar),
    [0x3B] = F(ob_putc),
    [0x3C] = F(ob_getchar),
    [0x3D] = F(ob_putchar),
    [0x3E] = F(ob_gets),
    [0x3F] = F(ob_puts),
    [0x4A] = F(ob_init_card2),
    [0x4B] = F(ob_start_card2),
    [0x4C] = F(ob_stop_card2),
    [0x4D] = F(ob_card_info),
    [0x4E] = F(ob_card_write),
    [0x4F] = F(ob_card_read),
    [0x50] = F(ob_new_card),
    [0x54] = F(ob_ret0),
    [0x55] = F(ob_ret0),
    [0x58] = F(ob_card_chan),
    [0x5B] = F(ob_ret0),
    [0x5C] = F(ob_card_status),
    [0x5D] = F(ob_card_wait),
    [0x56] = F(ob_b_get_c0_table),
    [0x57] = F(ob_b_get_b0_table),
};

/* Built like the B0 table, with 0x0B, 0x15 to 0x1B and 0x1D left to ob_c0_unimpl. Entries 0x07 and
   0x08 share their wrappers with A(45h) and A(39h). */
ObFn ob_c0_table[0x1E] = {
    [0 ... 0x1D] = ob_c0_unimpl,
    [0x00] = F(ob_ret0),
    [0x01] = F(ob_ret0),
    [0x02] = F(ob_sys_enq_int_rp),
    [0x03] = F(ob_sys_deq_int_rp),
    [0x04] = F(ob_c_free_evcb),
    [0x05] = F(ob_c_free_tcb),
    [0x06] = F(ob_exception_entry),
    [0x07] = F(ob_a_install_vectors),
    [0x08] = F(ob_a_init_heap),
    [0x09] = F(ob_ret0),
    [0x0A] = F(ob_change_clear_rcnt),
    [0x0C] = F(ob_ret0),
    [0x0D] = F(ob_ret0),
    [0x0E] = F(ob_ret0),
    [0x0F] = F(ob_ret0),
    [0x10] = F(ob_ret0),
    [0x11] = F(ob_ret0),
    [0x12] = F(ob_ret0),
    [0x13] = F(ob_ret0),
    [0x14] = F(ob_ret0),
    [0x1C] = F(ob_ret0),
};
