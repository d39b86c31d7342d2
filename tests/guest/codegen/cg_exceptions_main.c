/* Guest exceptions of single instructions (cg_exceptions.S): for each case the program prints what
   its handler saw (how many exceptions, CAUSE.ExcCode, CE and BD, whether EPC named the faulting
   word or its branch, BadVaddr as an offset into the test buffer) and the routine's result, and
   checks that the faulting access changed no register or memory. Under a kernel that owns the
   exception vector (the open BIOS) the handler hooks A(40h) in the A0 table, the way programs
   catch their own exceptions there; without one it installs its own vector. The host build
   prints the table's expected values: the table is the model of the console's rules. */
#include "cg_platform.h"

volatile uint32_t cg_exc_count, cg_exc_cause_seen, cg_exc_epc_seen, cg_exc_bad_seen, cg_exc_resume;
static uint32_t s_buf[4];

typedef uint32_t (*CgExcRoutine)(uint32_t* buf);

typedef struct CgExcCase {
    const char* name;
    CgExcRoutine run;
    const void* site; /* the faulting word, or the branch whose delay slot holds it */
    uint32_t count;   /* exceptions taken */
    uint32_t code, ce, bd;
    int32_t bad;     /* BadVaddr - buffer, or -1: BadVaddr keeps what it held */
    uint32_t result; /* $v0; 0xFFFFFFFF: the buffer's first word */
} CgExcCase;

#define CG_EXC_ROUTINE(n)               \
    uint32_t cg_exc_##n(uint32_t* buf); \
    extern const char cg_exc_##n##_site[];

#ifdef ZANDREL_GUEST_HOST
#define CG_EXC_HOST_ROUTINE(n)                  \
    static uint32_t cg_exc_##n(uint32_t* buf) { \
        (void)buf;                              \
        return 0;                               \
    }                                           \
    static const char cg_exc_##n##_site[1];
CG_EXC_HOST_ROUTINE(lw)
CG_EXC_HOST_ROUTINE(lh)
CG_EXC_HOST_ROUTINE(lhu)
CG_EXC_HOST_ROUTINE(sw)
CG_EXC_HOST_ROUTINE(sh)
CG_EXC_HOST_ROUTINE(pair)
CG_EXC_HOST_ROUTINE(sw_slot)
CG_EXC_HOST_ROUTINE(lwc2)
CG_EXC_HOST_ROUTINE(swc2)
CG_EXC_HOST_ROUTINE(break)
CG_EXC_HOST_ROUTINE(break_slot)
CG_EXC_HOST_ROUTINE(syscall)
CG_EXC_HOST_ROUTINE(syscall_slot)
CG_EXC_HOST_ROUTINE(cu2)
CG_EXC_HOST_ROUTINE(cop1)
CG_EXC_HOST_ROUTINE(mfc0)
CG_EXC_HOST_ROUTINE(ri_slot)
static uint32_t cg_exc_gte0(uint32_t* buf) {
    (void)buf;
    return 0;
}
static uint32_t cg_exc_cause(uint32_t* buf) {
    (void)buf;
    return 0;
}
#else
CG_EXC_ROUTINE(lw)
CG_EXC_ROUTINE(lh)
CG_EXC_ROUTINE(lhu)
CG_EXC_ROUTINE(sw)
CG_EXC_ROUTINE(sh)
CG_EXC_ROUTINE(pair)
CG_EXC_ROUTINE(sw_slot)
CG_EXC_ROUTINE(lwc2)
CG_EXC_ROUTINE(swc2)
CG_EXC_ROUTINE(break)
CG_EXC_ROUTINE(break_slot)
CG_EXC_ROUTINE(syscall)
CG_EXC_ROUTINE(syscall_slot)
CG_EXC_ROUTINE(cu2)
CG_EXC_ROUTINE(cop1)
CG_EXC_ROUTINE(mfc0)
CG_EXC_ROUTINE(ri_slot)
uint32_t cg_exc_gte0(uint32_t* buf);
uint32_t cg_exc_cause(uint32_t* buf);
void cg_exc_handler(void);
#endif

#define CASE(n, count, code, ce, bd, bad, result) \
    { #n, cg_exc_##n, cg_exc_##n##_site, count, code, ce, bd, bad, result }
static const CgExcCase k_cases[] = {
    CASE(lw, 1, 4, 0, 0, 3, 0x5A5A),
    CASE(lh, 1, 4, 0, 0, 1, 0x5A5A),
    CASE(lhu, 1, 4, 0, 0, 5, 0x5A5A),
    CASE(sw, 1, 5, 0, 0, 2, 0xFFFFFFFFu),
    CASE(sh, 1, 5, 0, 0, 7, 3),
    CASE(pair, 1, 4, 0, 0, 1, 0xFFFFFFFFu),
    CASE(sw_slot, 1, 5, 0, 1, 2, 3),
    CASE(lwc2, 1, 4, 0, 0, 1, 3),
    CASE(swc2, 1, 5, 0, 0, 6, 3),
    CASE(break, 1, 9, 0, 0, -1, 3),
    CASE(break_slot, 1, 9, 0, 1, -1, 3),
    CASE(syscall, 1, 8, 0, 0, -1, 3),
    CASE(syscall_slot, 1, 8, 0, 1, -1, 3),
    CASE(cu2, 1, 11, 2, 0, -1, 0x5A5A),
    CASE(cop1, 1, 11, 1, 0, -1, 0x5A5A),
    CASE(mfc0, 1, 10, 0, 0, -1, 0x5A5A),
    CASE(ri_slot, 1, 10, 0, 1, -1, 3),
    {"gte0", cg_exc_gte0, 0, 0, 0, 0, 0, -1, 0x1234},
    {"cause", cg_exc_cause, 0, 0, 0, 0, 0, -1, 0x300},
};
#define CG_EXC_CASES (sizeof k_cases / sizeof k_cases[0])

#define A0_TABLE ((volatile uint32_t*)0x80000200u)
#define EXC_VECTOR ((volatile uint32_t*)0x80000080u)

#ifdef ZANDREL_GUEST_HOST
static uint32_t read_sr(void) { return 0; }
static void write_sr(uint32_t sr) { (void)sr; }
static uint32_t install(void) { return 0; }
static void uninstall(uint32_t how) { (void)how; }
static uint32_t bad_vaddr(void) { return 0; }
/* The console's rules as the table states them. */
static void run_case(const CgExcCase* c) {
    cg_exc_count = c->count;
    cg_exc_cause_seen = (c->code << 2) | (c->ce << 28) | (c->bd << 31);
    cg_exc_epc_seen = (uint32_t)(uintptr_t)c->site;
    cg_exc_bad_seen = c->bad < 0 ? 0xB0B0B0B0u : (uint32_t)(uintptr_t)s_buf + (uint32_t)c->bad;
    guest_check(c->name, 1);
}
#else
static uint32_t read_sr(void) {
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    return sr;
}
static void write_sr(uint32_t sr) { __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" : : "r"(sr)); }
static uint32_t bad_vaddr(void) {
    uint32_t v;
    __asm__ volatile("mfc0 %0, $8\n\tnop" : "=r"(v));
    return v;
}

/* A(40h) under the kernel: the exception's CAUSE and EPC are in the current thread's saved
   context (process control block at 0x108, its first word the TCB), which ReturnFromException
   resumes. */
static void a40_hook(void) {
    volatile uint32_t* tcb =
        *(volatile uint32_t* volatile*)*(volatile uint32_t* volatile*)0x80000108u;
    cg_exc_cause_seen = tcb[0x98 / 4];
    cg_exc_epc_seen = tcb[0x88 / 4];
    cg_exc_bad_seen = bad_vaddr();
    cg_exc_count++;
    const uint32_t resume = cg_exc_resume;
    cg_exc_resume = 0;
    tcb[0x88 / 4] = resume ? resume : tcb[0x88 / 4] + 4u;
}

/* The kernel handles SYSCALL itself: it steps EPC past the SYSCALL and delivers the event
   F0000010h/4000h for a function it has not, whose callback sees the saved context. */
static void unknown_syscall_hook(void) {
    volatile uint32_t* tcb =
        *(volatile uint32_t* volatile*)*(volatile uint32_t* volatile*)0x80000108u;
    cg_exc_cause_seen = tcb[0x98 / 4];
    cg_exc_epc_seen = tcb[0x88 / 4] - 4u;
    cg_exc_count++;
    const uint32_t resume = cg_exc_resume;
    cg_exc_resume = 0;
    if (resume) tcb[0x88 / 4] = resume;
}

#define BIOS_CALL(name, vector, number)                                                     \
    __asm__(".pushsection .text\n.set push\n.set noreorder\n.globl " #name "\n.type " #name \
            ", @function\n" #name ":\n    addiu $t2, $zero, " #vector                       \
            "\n    jr $t2\n"                                                                \
            "    addiu $t1, $zero, " #number "\n.size " #name ", . - " #name                \
            "\n.set pop\n.popsection\n")
uint32_t bios_open_event(uint32_t cls, uint32_t spec, uint32_t mode, void (*func)(void));
uint32_t bios_close_event(uint32_t event);
uint32_t bios_enable_event(uint32_t event);
BIOS_CALL(bios_open_event, 0xB0, 0x08);
BIOS_CALL(bios_close_event, 0xB0, 0x09);
BIOS_CALL(bios_enable_event, 0xB0, 0x0C);

static uint32_t s_saved[4], s_syscall_event;
/* 1: hooked A(40h) and the unknown-syscall event; 0: installed the vector. */
static uint32_t install(void) {
    if (EXC_VECTOR[0] != 0) {
        s_saved[0] = A0_TABLE[0x40];
        A0_TABLE[0x40] = (uint32_t)(uintptr_t)a40_hook;
        s_syscall_event = bios_open_event(0xF0000010u, 0x4000u, 0x1000u, unknown_syscall_hook);
        bios_enable_event(s_syscall_event);
        return 1;
    }
    const uint32_t h = (uint32_t)(uintptr_t)&cg_exc_handler;
    for (int i = 0; i < 4; i++) s_saved[i] = EXC_VECTOR[i];
    EXC_VECTOR[0] = 0x3C1A0000u | (((h + 0x8000u) >> 16) & 0xFFFFu); /* lui $k0, %hi */
    EXC_VECTOR[1] = 0x275A0000u | (h & 0xFFFFu);                     /* addiu $k0, $k0, %lo */
    EXC_VECTOR[2] = 0x03400008u;                                     /* jr $k0 */
    EXC_VECTOR[3] = 0;
    return 0;
}
static void uninstall(uint32_t how) {
    if (how) {
        A0_TABLE[0x40] = s_saved[0];
        bios_close_event(s_syscall_event);
    } else
        for (int i = 0; i < 4; i++) EXC_VECTOR[i] = s_saved[i];
}
static void run_case(const CgExcCase* c) {
    cg_exc_count = 0;
    cg_exc_bad_seen = 0xB0B0B0B0u;
    __asm__ volatile("mtc0 %0, $8" : : "r"(0xB0B0B0B0u));
    const uint32_t r = c->run(s_buf);
    const uint32_t want = c->result == 0xFFFFFFFFu ? s_buf[0] : c->result;
    guest_check(c->name, r == want);
}
#endif

int main(void) {
    const uint32_t sr = read_sr();
    /* Interrupts off while the handler is the test's; the GTE on. */
    write_sr((sr & ~1u) | 0x40000000u);
    const uint32_t how = install();
    for (uint32_t i = 0; i < CG_EXC_CASES; i++) {
        const CgExcCase* c = &k_cases[i];
        /* The kernel resumes a SYSCALL at EPC + 4, which for one in a delay slot is itself. */
        if (how && c->run == cg_exc_syscall_slot) continue;
        s_buf[0] = 0x11223344u;
        s_buf[1] = 0x55667788u;
        s_buf[2] = s_buf[3] = 0;
        run_case(c);
        const uint32_t cause = cg_exc_cause_seen;
        const int epc_ok = c->count == 0 || cg_exc_epc_seen == (uint32_t)(uintptr_t)c->site;
        const int32_t bad = (int32_t)(cg_exc_bad_seen - (uint32_t)(uintptr_t)s_buf);
        const int bad_ok =
            c->count == 0 || (c->bad < 0 ? cg_exc_bad_seen == 0xB0B0B0B0u : bad == c->bad);
        const uint32_t code = c->count ? (cause >> 2) & 0x1Fu : 0u;
        /* CE is defined for coprocessor-unusable only (it keeps its value otherwise). */
        guest_printf("%s: exceptions %u code %u ce %u bd %u epc %s badvaddr %s\n", c->name,
                     cg_exc_count, code, code == 11u ? (cause >> 28) & 3u : 0u,
                     c->count ? cause >> 31 : 0u, epc_ok ? "ok" : "wrong", bad_ok ? "ok" : "wrong");
        guest_check("exc_memory_kept",
                    s_buf[0] == 0x11223344u && s_buf[1] == 0x55667788u && !s_buf[2] && !s_buf[3]);
    }
    uninstall(how);
    write_sr(sr);
    guest_printf("exceptions: %u cases\n", (unsigned)CG_EXC_CASES);
    return 0;
}
