/* Guest program: for each input case, loads the GTE's control registers with CTC2, and before
   every command its data registers with LWC2 and MTC2; runs the command with a COP2 instruction
   and stores the data registers (MFC2 and SWC2) and FLAG (CFC2) to a RAM buffer whose address
   main returns, for the runner to compare with the host's GTE. */
#include "guest.h"

#include "gte_guest_cases.h"

static uint32_t s_results[GTE_GUEST_RESULT_WORDS];

/* Register numbers are part of the instruction words, hence one statement per register. The
   nops keep each transfer clear of the GTE's load and move delays. */
#define LOAD_CTRL(n) __asm__ volatile("ctc2 %0, $" #n "\n\tnop\n\tnop" ::"r"(c->ctrl[n]));
#define READ_CTRL(n)                                           \
    {                                                          \
        uint32_t v;                                            \
        __asm__ volatile("cfc2 %0, $" #n "\n\tnop" : "=r"(v)); \
        out[n] = v;                                            \
    }
#define LOAD_LWC2(n) __asm__ volatile("lwc2 $" #n ", %0\n\tnop\n\tnop" ::"m"(c->data[n]));
#define LOAD_MTC2(n) __asm__ volatile("mtc2 %0, $" #n "\n\tnop\n\tnop" ::"r"(c->data[n]));
#define STORE_SWC2(n) __asm__ volatile("swc2 $" #n ", %0" : "=m"(out[n]));
#define READ_MFC2(n)                                           \
    {                                                          \
        uint32_t v;                                            \
        __asm__ volatile("mfc2 %0, $" #n "\n\tnop" : "=r"(v)); \
        out[n] = v;                                            \
    }

static void load_ctrl(const GteGuestCase* c) { GTE_GUEST_ALL_32(LOAD_CTRL) }
static void read_ctrl(uint32_t* out) { GTE_GUEST_ALL_32(READ_CTRL) }
static void load_data(const GteGuestCase* c) {
    GTE_GUEST_LWC2_REGS(LOAD_LWC2)
    GTE_GUEST_MTC2_REGS(LOAD_MTC2)
}
static void store_results(uint32_t* out) {
    uint32_t flag;
    GTE_GUEST_SWC2_REGS(STORE_SWC2)
    GTE_GUEST_MFC2_REGS(READ_MFC2)
    __asm__ volatile("cfc2 %0, $31\n\tnop" : "=r"(flag));
    out[32] = flag;
}

/* One command: reload the data registers, issue COP2 with the command field, store. */
#define RUN_COMMAND(name, word)                                                         \
    load_data(c);                                                                       \
    __asm__ volatile("nop\n\tnop\n\t.word %0\n\tnop\n\tnop" ::"i"(0x4A000000u | (word)) \
                     : "memory");                                                       \
    store_results(out);                                                                 \
    out += GTE_GUEST_BLOCK_WORDS;

int main(void) {
    uint32_t* out = s_results + GTE_GUEST_HEADER_WORDS;
    uint32_t sr;
    unsigned i;

    /* Coprocessor 2 usable. */
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    sr |= 0x40000000u;
    __asm__ volatile("mtc0 %0, $12\n\tnop\n\tnop" ::"r"(sr));

    for (i = 0; i < GTE_GUEST_CASE_COUNT; ++i) {
        const GteGuestCase* c = &gte_guest_cases[i];
        load_ctrl(c);
        read_ctrl(out);
        out += 32;
        GTE_GUEST_COMMANDS(RUN_COMMAND)
    }
    s_results[0] = GTE_GUEST_MAGIC;
    s_results[1] = GTE_GUEST_CASE_COUNT;
    s_results[2] = GTE_GUEST_COMMAND_COUNT;
    s_results[3] = (uint32_t)(out - s_results);
    guest_printf("gte guest: %u cases x %u commands, results at 0x%08x\n", i,
                 (unsigned)GTE_GUEST_COMMAND_COUNT, (unsigned)(uintptr_t)s_results);
    return (int)(uintptr_t)s_results;
}
