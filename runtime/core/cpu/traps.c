/* Guest exceptions and traps that generated code, the interpreter and loaded code call: SYSCALL
 * (critical sections here, change-thread in the scheduler, the rest through the guest vector),
 * the fatal traps, stub evaluation for dispatch targets without compiled code, and the bail
 * ledger and return-address tripwire diagnostics. */
#include "traps.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cpu_state.h"
#include "exception_state.h"
#include "interrupts.h"
#include "scheduler.h"
#include "psx_core_hooks.h"
#include "psx_report_sources.h"
#include "mips_insn.h"
#include "psx_env.h"

/* Set together with a zero cpu->pc to tell why there is no next address: 3 after a
   critical-section SYSCALL, 4 after a null target or an unknown one that was survived. Other paths
   here that zero the pc leave it alone, so it may still hold an older reason. */
uint32_t g_pc0_reason;
uint64_t g_sentinel_reach_traps;
/* -1 means the environment has not been read yet; afterwards 0 or 1. */
static int32_t s_fail_fast = -1;

uint64_t g_psx_bail_first;
uint64_t g_psx_bail_resolved;
uint64_t g_psx_bail_flattened;
uint64_t g_psx_bail_anomaly;

/* State of the first bail of the run, written once under s_bail_first_latched; later bails reach
   only the ledger. */
static uint32_t g_bail_first_wild_pc, g_bail_first_site_sp, g_bail_first_guest_sp,
    g_bail_first_frame;
uint32_t g_bail_first_site_ra;
static int32_t g_bail_first_in_exc;
static int s_bail_first_latched;

/* One distinct bail, keyed by site_ra and wild_pc together. The stack pointers and the frame are
   those of the first occurrence; repeats only raise count. */
typedef struct BailLedgerEntry {
    uint32_t site_ra, wild_pc, site_sp, guest_sp;
    uint64_t count;
    uint32_t frame;
    uint8_t used;
} BailLedgerEntry;
/* Must stay a power of two, because the hash and the probe wrap with BAIL_LEDGER_SIZE - 1 as a
   mask. */
#define BAIL_LEDGER_SIZE 1024u
static BailLedgerEntry s_bail_ledger[BAIL_LEDGER_SIZE];
static uint32_t s_bail_unique;

int32_t g_ra_tw_latched;
static uint32_t g_ra_tw_pc, g_ra_tw_frame, g_ra_tw_sp;
uint32_t g_ra_tw_site, g_ra_tw_prev_ra;
static int32_t g_ra_tw_in_exc;

enum {
    R_V0 = 2,
    R_V1 = 3,
    R_A0 = 4,
    R_A1 = 5,
    R_A2 = 6,
    R_A3 = 7,
    R_S0 = 16,
    R_S1 = 17,
    R_S2 = 18,
    R_T9 = 25,
    R_SP = 29,
    R_RA = 31
};

/* Does not return: psx_fatal_halt ends in exit. The file is therefore written and closed first,
   and a file that cannot be opened is skipped so that the halt still happens. */
void trap_crash(const char* message) {
    FILE* f = fopen("psx_crash.txt", "w");
    if (f) {
        fprintf(f, "%s\n", message ? message : "");
        fclose(f);
    }
    psx_fatal_halt(message);
}

int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != PSX_EXCEPTION_SENTINEL_PC; }

void traps_reset_switches(void) { s_fail_fast = -1; }

/* Fail-fast is the default: only a value starting with '0' turns it off. The answer is cached
   until traps_reset_switches. */
static int traps_fail_fast(void) {
    if (s_fail_fast < 0) {
        const char* v = psx_env("PSX_FAIL_FAST_UNKNOWN_DISPATCH");
        s_fail_fast = (v && v[0] == '0') ? 0 : 1;
    }
    return s_fail_fast;
}

/* The service is chosen by $a0, not by the instruction's code field. Returns 0 when a
   critical-section call was completed here, with cpu->pc zeroed, and 1 after the exception went
   through the guest vector. */
int psx_syscall(CPUState* cpu, uint32_t code) {
    (void)code;
    uint32_t* sr = &cpu->cop0[PSX_COP0_SR];
    switch (cpu->gpr[R_A0]) {
    case 1: /* EnterCriticalSection: report whether interrupts were enabled. */
        /* The old enable bit must be read before the next line clears it, since the guest uses it
           to decide whether to leave the section again. */
        cpu->gpr[R_V0] = *sr & 1u;
        *sr &= ~1u;
        g_pc0_reason = 3;
        cpu->pc = 0;
        return 0;
    /* 0x401 sets the current interrupt enable (bit 0) and the mask bit of the hardware interrupt
       line (bit 10); without the latter, device interrupts would stay masked. */
    case 2: /* ExitCriticalSection */
        *sr |= 0x401u;
        g_pc0_reason = 3;
        cpu->pc = 0;
        return 0;
    case 3: return psx_sched_change_thread(cpu);
    default: break;
    }
    /* A zero word at the RAM vector means that no handler was installed; dispatching there would
       run empty memory. */
    if (cpu->read_word(0x80000080u) == 0) {
        char msg[128];
        snprintf(msg, sizeof msg, "SYSCALL %u with no handler @ PC=0x%08X", cpu->gpr[R_A0],
                 cpu->pc);
        trap_crash(msg);
    }
    cpu->cop0[PSX_COP0_EPC] = cpu->pc;
    /* Clears the exception code in bits 2 to 6 and stores 8 (syscall), which shifted is 0x20. SR
       then pushes its three-level mode stack by two bits: low bits 0x01 become 0x04, so the
       handler starts with interrupts off and the old enable is kept for the return. */
    cpu->cop0[PSX_COP0_CAUSE] = (cpu->cop0[PSX_COP0_CAUSE] & 0xFFFFFF83u) | 0x20u;
    *sr = (*sr & ~0x3Fu) | ((*sr << 2) & 0x3Cu);
    /* SR bit 22 selects the ROM vector over the RAM one. */
    psx_dispatch(cpu, (*sr & (1u << 22)) ? 0xBFC00180u : 0x80000080u);
    return 1;
}

/* BREAK: the breakpoint exception through the guest's vector, as on the console, when the guest
 * has a handler there (the word at 0x80000080, as for SYSCALL); the caller leaves its code for
 * the vector. Without one it is the program's deliberate fatal stop. */
/* A program's BREAK goes to the guest's exception handler when it has one. A BREAK in the kernel's
 * own code (its 64 KiB of RAM or the ROM) is the kernel giving up, as SystemError does after an
 * unresolved exception: the console hangs there, so the run ends with the reason instead of
 * entering the handler again. */
void psx_break(CPUState* cpu, uint32_t code, uint32_t pc) {
    /* Dropping the segment bits makes cached and uncached addresses compare alike: 0x80001234 and
       0xA0001234 both give 0x1234, inside the kernel's 64 KiB. */
    const uint32_t phys = pc & 0x1FFFFFFFu;
    const int in_kernel = phys < 0x10000u || phys >= 0x1FC00000u;
    if (!in_kernel && cpu->read_word(0x80000080u) != 0) {
        /* The shift puts the exception code where the Cause register holds it, from bit 2 up. */
        psx_raise_guest_exception(cpu, PSX_EXC_BP << 2, pc, 0);
        return;
    }
    char msg[96];
    snprintf(msg, sizeof msg, "BREAK @ PC=0x%08X, code=0x%05X", pc, code);
    trap_crash(msg);
}

/* Unlike psx_break, this never tries the guest's handler: an overflow ends the run. */
void psx_arith_overflow(CPUState* cpu) {
    char msg[64];
    snprintf(msg, sizeof msg, "OVERFLOW @ PC=0x%08X", cpu->pc);
    trap_crash(msg);
}

/* Appends to a fixed buffer; output past the end is cut, never overflows. */
static void traps_appendf(char* buf, size_t size, size_t* len, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
/* Keeps *len at or below size - 1, the place of the terminator. With size 16 and *len 10, a
   9-character piece is cut to 5 and *len becomes 15; later calls then return at once. */
static void traps_appendf(char* buf, size_t size, size_t* len, const char* fmt, ...) {
    if (*len + 1 >= size) return;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(buf + *len, size - *len, fmt, ap);
    va_end(ap);
    if (n < 0) return;
    *len += (size_t)n < size - *len ? (size_t)n : size - *len - 1;
}

void psx_unaligned_access(CPUState* cpu, uint32_t address, uint32_t pc) {
    char text[1024];
    size_t len = 0;
    traps_appendf(text, sizeof text, &len,
                  "ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n"
                  "  Callback table at 0x800DFEE0:",
                  address, pc, cpu->gpr[R_RA], cpu->gpr[R_V0], cpu->gpr[R_A0], cpu->gpr[R_T9], 1);
    /* Eleven words, 0x800DFEE0 to 0x800DFF08; the mask printed below is the word right after them. */
    for (int i = 0; i <= 10; ++i)
        traps_appendf(text, sizeof text, &len, " [%d]=0x%08X", i,
                      cpu->read_word(0x800DFEE0u + 4u * (uint32_t)i));
    traps_appendf(text, sizeof text, &len, "\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X",
                  cpu->read_word(0x800DFF0Cu), cpu->gpr[R_S0], cpu->gpr[R_S1], cpu->gpr[R_S2]);
    trap_crash(text);
}

#define TRAPS_MISALIGNED_REPORT_SIZE 16384u

/* Lists where a value lies in guest RAM, to help trace the origin of a bad jump target. Only
   aligned words are compared, and it stops after 16 hits or when fewer than about 64 bytes are
   left. The buffer must have the full report size. */
static void traps_ram_scan(char* buf, size_t* len, uint32_t value) {
    traps_appendf(buf, TRAPS_MISALIGNED_REPORT_SIZE, len, "\n  RAM scan for 0x%08X:\n", value);
    int found = 0;
    for (uint32_t off = 0; off + 4 <= g_psx_ram_size && found < 16; off += 4) {
        if (*len + 64 >= TRAPS_MISALIGNED_REPORT_SIZE) return;
        uint32_t w;
        memcpy(&w, g_psx_ram + off, 4);
        if (w != value) continue;
        traps_appendf(buf, TRAPS_MISALIGNED_REPORT_SIZE, len, "    RAM[0x%08X] = 0x%08X\n",
                      0x80000000u + off, w);
        ++found;
    }
    if (!found)
        traps_appendf(buf, TRAPS_MISALIGNED_REPORT_SIZE, len, "    (not found in live PSX RAM)\n");
}

/* Composes the full register, dispatch and RAM report, then ends the run. The buffer is static to
   keep 16 KiB off the host stack. */
static void traps_misaligned_target(CPUState* cpu, uint32_t address, uint32_t physical) {
    static char text[TRAPS_MISALIGNED_REPORT_SIZE];
    size_t len = 0;
    traps_appendf(text, sizeof text, &len,
                  "DISPATCH FATAL: misaligned target 0x%08X\n  aligned form: 0x%08X\n"
                  "  physical:     0x%08X\n  cpu->pc:      0x%08X\n  $ra:          0x%08X\n"
                  "  $t9:          0x%08X\n  $v0:          0x%08X\n  $a0:          0x%08X\n"
                  "  $a1:          0x%08X\n  $a2:          0x%08X\n  $a3:          0x%08X\n"
                  "  COP0_EPC:     0x%08X\n  COP0_SR:      0x%08X\n  COP0_Cause:   0x%08X\n",
                  address, address & ~3u, physical, cpu->pc, cpu->gpr[R_RA], cpu->gpr[R_T9],
                  cpu->gpr[R_V0], cpu->gpr[R_A0], cpu->gpr[R_A1], cpu->gpr[R_A2], cpu->gpr[R_A3],
                  cpu->cop0[PSX_COP0_EPC], cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_CAUSE]);
    /* The running total marks the end of the ring, so the tail is read oldest first: with a total
       of 100, entries 68 to 99 are printed. */
    uint64_t total = psx_report_dispatch_ring_seq();
    int shown = total < 32 ? (int)total : 32;
    traps_appendf(text, sizeof text, &len, "\n  dispatch_tail (last %d of %llu):\n", shown,
                  (unsigned long long)total);
    for (int i = 0; i < shown; ++i)
        traps_appendf(text, sizeof text, &len, "    [%3d] 0x%08X\n", i,
                      psx_report_dispatch_ring_get(total - (uint64_t)shown + (uint64_t)i));
    traps_ram_scan(text, &len, address);
    traps_ram_scan(text, &len, address & ~3u);
    /* The whole text goes to standard error here because the fatal reason kept by psx_fatal_halt
       is cut to 1,024 bytes. */
    fputs(text, stderr);
    fflush(stderr);
    trap_crash(text);
}

static inline int is_jr(uint32_t w) { return mips_op(w) == 0 && mips_funct(w) == 8u; }
/* JR r with every other field zero. */
static inline int is_plain_jr(uint32_t w, uint32_t r) { return w == ((r << 21) | 8u); }

/* Register 0 is hardwired to zero on MIPS, so writes to it are dropped. */
static void traps_set_gpr(CPUState* cpu, uint32_t r, uint32_t v) {
    if (r != 0) cpu->gpr[r] = v;
}

/* Evaluates the small trampolines that jump elsewhere (J, JR, load-immediate + JR, LUI pairs and
 * bounded jump tables). Returns 1 with cpu->pc set when one matched. */
static int traps_eval_stub(CPUState* cpu, uint32_t address) {
    uint32_t w0 = cpu->read_word(address);
    uint32_t w1 = cpu->read_word(address + 4);
    uint32_t w2 = cpu->read_word(address + 8);
    if (mips_op(w0) == 2u) {
        cpu->pc = mips_jump_target(address, w0);
        return 1;
    }
    if (is_jr(w0)) {
        cpu->pc = cpu->gpr[mips_rs(w0)];
        return 1;
    }
    /* Load-immediate, JR, and optionally another load-immediate in the delay slot, which still
       executes before the target and so must be applied. For example, loading 0xA0, jumping, and
       loading 0x3F in the slot gives pc 0xA0 with 0x3F in the slot's register. */
    if (mips_op(w0) == 9u && mips_rs(w0) == 0 && is_plain_jr(w1, mips_rt(w0))) {
        if (mips_op(w2) == 9u && mips_rs(w2) == 0)
            traps_set_gpr(cpu, mips_rt(w2), mips_simm_u32(w2));
        cpu->pc = mips_simm_u32(w0);
        return 1;
    }
    if (mips_op(w0) == 0xFu) {
        uint32_t r = mips_rt(w0);
        uint32_t hi = mips_imm(w0) << 16;
        uint32_t value;
        /* ADDIU sign-extends and ORI does not: LUI 0x8002 with low half 0x8000 gives 0x80018000
           through ADDIU but 0x80028000 through ORI. */
        if (mips_op(w1) == 9u && mips_rs(w1) == r && mips_rt(w1) == r)
            value = hi + mips_simm_u32(w1);
        else if (mips_op(w1) == 0xDu && mips_rs(w1) == r && mips_rt(w1) == r)
            value = hi | mips_imm(w1);
        else
            return 0;
        if (is_plain_jr(w2, r)) {
            cpu->pc = value;
            return 1;
        }
        uint32_t w3 = cpu->read_word(address + 12);
        uint32_t w4 = cpu->read_word(address + 16);
        uint32_t w5 = cpu->read_word(address + 20);
        /* A zero word is a NOP filling the load delay slot, in which case the JR is one word
           further on. */
        uint32_t jr = w5 ? w5 : cpu->read_word(address + 24);
        int sll2 = mips_op(w2) == 0 && mips_funct(w2) == 0 && mips_shamt(w2) == 2u;
        int add = mips_op(w3) == 0 && (mips_funct(w3) == 0x20u || mips_funct(w3) == 0x21u) &&
                  mips_rd(w3) == r && mips_rs(w3) == r && mips_rt(w3) == mips_rd(w2);
        int lw = mips_op(w4) == 0x23u && mips_rs(w4) == r && mips_rt(w4) == r;
        if (sll2 && add && lw && is_plain_jr(jr, r)) {
            /* Reads the table entry with the live index register: base 0x80010000, index 3 and
               load offset 0x10 fetch the target from 0x8001001C. */
            cpu->pc = cpu->read_word(value + 4u * cpu->gpr[mips_rt(w2)] + mips_simm_u32(w4));
            return 1;
        }
    }
    return 0;
}

/* Handles a target in order: null, exception sentinel, misaligned, stub, then truly unknown. When
   it returns, cpu->pc is the address to continue at, or zero for none. */
void psx_unknown_dispatch(CPUState* cpu, uint32_t address, uint32_t physical) {
    if (address == 0) {
        g_pc0_reason = 4;
        cpu->pc = 0;
        return;
    }
    if (address == PSX_EXCEPTION_SENTINEL_PC) {
        /* Inside an exception the sentinel means that the handler has finished. The pc is cleared
           first because the long jump abandons this call. */
        if (psx_get_in_exception()) {
            cpu->pc = 0;
            psx_exception_longjmp();
            return;
        }
        ++g_sentinel_reach_traps;
    }
    if (physical == 0xE10u) {
        cpu->pc = 0;
        return;
    }
    /* The sentinel is exempt, as it is a marker and not a code address. Other misaligned targets
       end the run here, so they never reach stub evaluation. */
    if (address != PSX_EXCEPTION_SENTINEL_PC && (address & 3u))
        traps_misaligned_target(cpu, address, physical);
    if (traps_eval_stub(cpu, address)) return;
    /* Recorded before the fail-fast test, so the target is noted whether the run stops or
       continues. */
    psx_core_record_unknown_dispatch(address, physical, cpu->gpr[R_RA], cpu->gpr[R_A0],
                                     cpu->gpr[R_A1]);
    if (traps_fail_fast()) {
        char msg[768];
        psx_crash_trace_dump("fail_fast_unknown_dispatch");
        snprintf(
            msg, sizeof msg,
            "FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X a1=0x%08X"
            " \xE2\x80\x94 see psx_last_run_report.json\n(recompiler discovery gap: if addr is BIOS"
            " ROM, seed it \xE2\x80\x94 recompiler/seeds/ \xE2\x80\x94 and regen;"
            " PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)\n",
            address, physical, cpu->gpr[R_RA], cpu->gpr[R_A0], cpu->gpr[R_A1]);
        trap_crash(msg);
    }
    g_pc0_reason = 4;
    cpu->pc = 0;
}

void psx_bail_record(uint32_t site_ra, uint32_t site_sp, uint32_t wild_pc, uint32_t guest_sp) {
    if (!s_bail_first_latched) {
        s_bail_first_latched = 1;
        g_bail_first_site_ra = site_ra;
        g_bail_first_wild_pc = wild_pc;
        g_bail_first_site_sp = site_sp;
        g_bail_first_guest_sp = guest_sp;
        g_bail_first_frame = (uint32_t)s_frame_count;
        g_bail_first_in_exc = psx_get_in_exception();
    }
    /* Open addressing with at most 16 probes that wrap: a start at slot 1020 tries 1020 to 1023,
       then 0 to 11. */
    uint32_t h = ((site_ra * 0x9E3779B1u) ^ (wild_pc * 0x9E37u)) & (BAIL_LEDGER_SIZE - 1);
    for (uint32_t k = 0; k < 16; ++k) {
        BailLedgerEntry* e = &s_bail_ledger[(h + k) & (BAIL_LEDGER_SIZE - 1)];
        /* Entries are never removed, so a free slot proves that the pair is not stored further
           along. */
        if (!e->used) {
            e->site_ra = site_ra;
            e->wild_pc = wild_pc;
            e->site_sp = site_sp;
            e->guest_sp = guest_sp;
            e->count = 1;
            e->frame = (uint32_t)s_frame_count;
            e->used = 1;
            ++s_bail_unique;
            return;
        }
        if (e->site_ra == site_ra && e->wild_pc == wild_pc) {
            ++e->count;
            return;
        }
    }
    /* With all 16 slots taken by other pairs, the bail is counted on the home slot; no entry is
       added and s_bail_unique stays as it was. */
    ++s_bail_ledger[h].count;
}

/* Reports the entry with the highest count; on a tie the lower slot wins. Each output pointer may
   be null, and an empty ledger yields zeros. */
void psx_bail_ledger_top(uint32_t* site_ra, uint32_t* wild_pc, uint32_t* site_sp,
                         uint32_t* guest_sp, uint64_t* count, uint32_t* unique) {
    const BailLedgerEntry* best = NULL;
    for (uint32_t i = 0; i < BAIL_LEDGER_SIZE; ++i) {
        const BailLedgerEntry* e = &s_bail_ledger[i];
        if (e->used && (!best || e->count > best->count)) best = e;
    }
    if (site_ra) *site_ra = best ? best->site_ra : 0;
    if (wild_pc) *wild_pc = best ? best->wild_pc : 0;
    if (site_sp) *site_sp = best ? best->site_sp : 0;
    if (guest_sp) *guest_sp = best ? best->guest_sp : 0;
    if (count) *count = best ? best->count : 0;
    if (unique) *unique = s_bail_unique;
}

/* Catches the first change of $ra to 1 from some other value. A prev_ra already at 1 is ignored,
   so the latch names the site where the value appeared, not one that inherited it. */
void psx_ra_tripwire(CPUState* cpu, uint32_t prev_ra, uint32_t pc, uint32_t site) {
    if (g_ra_tw_latched || cpu->gpr[R_RA] != 1u || prev_ra == 1u) return;
    g_ra_tw_latched = 1;
    g_ra_tw_site = site;
    g_ra_tw_pc = pc;
    g_ra_tw_prev_ra = prev_ra;
    g_ra_tw_frame = (uint32_t)s_frame_count;
    g_ra_tw_in_exc = psx_get_in_exception();
    g_ra_tw_sp = cpu->gpr[R_SP];
}

uint32_t traps_parity_rw(CPUState* cpu, uint32_t address) { return cpu->read_word(address); }
