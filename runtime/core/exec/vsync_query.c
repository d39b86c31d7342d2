/* VSync-query answer: replays the query path of the game's VSync(-1) routine on the CPU record
 * with the cycle cost compiled code would charge (fetches, timed loads, stack stores, interrupt
 * checks at the same block edges) without touching the GPU or timer registers; during a disc
 * load a call from a known polling loop first jumps guest time to the next device event. */
#include "psx_vsync_query.h"

#include "cpu_state.h"
#include "psx_exec_state.h"
#include "psx_validated_code.h"
#include "interrupts.h"
#include "json_writer.h"
#include "psx_device_hooks.h"

/* Answers a guest call without running the guest routine: psx_vsync_query_hle_try compares the
   address with the configured function and passes the stored addresses to
   psx_vsync_query_hle_enter. That function either declines with 0, before it has touched registers
   or guest time, or completes the call and returns 1 with cpu->pc at the caller. Configuration and
   polling sites must be set beforehand; until then no address matches. Each call adds to s_calls
   and to exactly one of s_handled and the three fallback counters, so those four add up to the
   calls. */
#define HORIZON_MIN 65u
#define HORIZON_MAX 1200000u
#define KSEG0_DATA 0x80090000u

/* Return addresses that identify polling loops, with the skips credited to them. The first count
   entries are nonzero and distinct; site_add ignores zero, duplicates and additions beyond 48. */
typedef struct SiteList {
    uint32_t ra[VSYNC_QUERY_MAX_SITES];
    int count;
    uint64_t hits, cycles;
} SiteList;

/* The configured query function, read by the game dispatch file before it calls in. */
uint32_t g_psx_vsync_query_func;
static uint32_t s_cfg_counter, s_cfg_gpustat_ptr, s_cfg_timer1_ptr, s_cfg_timer1_cache;
static int s_enabled = 1, s_horizon_enabled = 1, s_extra_horizon_enabled = 1, s_horizon_any;
static SiteList s_horizon, s_extra;
static uint64_t s_calls, s_handled, s_fallback_mode, s_fallback_diagnostic, s_fallback_layout;

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter_addr, uint32_t gpustat_ptr_addr,
                                   uint32_t timer1_ptr_addr, uint32_t timer1_cache_addr) {
    if (func != g_psx_vsync_query_func) {
        g_psx_vsync_query_func = func;
        validated_code_forget_all(); /* the call sites' proofs stand for the old function */
    }
    s_cfg_counter = counter_addr;
    s_cfg_gpustat_ptr = gpustat_ptr_addr;
    s_cfg_timer1_ptr = timer1_ptr_addr;
    s_cfg_timer1_cache = timer1_cache_addr;
}

void psx_vsync_query_hle_set_enabled(int on) { s_enabled = on != 0; }
void psx_vsync_query_hle_set_horizon_enabled(int on) { s_horizon_enabled = on != 0; }
void psx_vsync_query_hle_set_extra_horizon_enabled(int on) { s_extra_horizon_enabled = on != 0; }
int psx_vsync_query_hle_set_horizon_any(int on) {
    s_horizon_any = on != 0;
    return s_horizon_any;
}

static int site_in(const SiteList* l, uint32_t ra) {
    int i;
    for (i = 0; i < l->count; ++i)
        if (l->ra[i] == ra) return 1;
    return 0;
}

static void site_add(SiteList* l, uint32_t ra) {
    if (ra == 0u || site_in(l, ra) || l->count >= VSYNC_QUERY_MAX_SITES) return;
    l->ra[l->count++] = ra;
}

void psx_vsync_query_hle_add_event_horizon_site(uint32_t ra) { site_add(&s_horizon, ra); }
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t ra) { site_add(&s_extra, ra); }

int psx_vsync_query_hle_try(CPUState* cpu, uint32_t address) {
    /* Zero means not configured, and is tested first so that a call to address 0 does not match. */
    if (g_psx_vsync_query_func == 0u || address != g_psx_vsync_query_func) return 0;
    return psx_vsync_query_hle_enter(cpu, g_psx_vsync_query_func, s_cfg_counter, s_cfg_gpustat_ptr,
                                     s_cfg_timer1_ptr, s_cfg_timer1_cache);
}

/* A polling loop during a disc load spins until the next device event: charge the gap at once. */
static void horizon_skip(CPUState* cpu) {
    /* $ra tells which loop is asking. A site in both lists counts as class 1. */
    uint32_t ra = cpu->gpr[31], n;
    int cls = site_in(&s_horizon, ra) ? 1 : (site_in(&s_extra, ra) ? 2 : 0);
    SiteList* counted;
    if (!s_horizon_enabled || !psx_device_cd_load_in_progress()) return;
    /* With horizon_any set, callers outside both lists skip too and are credited to s_horizon. It
       also lets extra sites skip while their own switch is off. */
    if (!(s_horizon_any || cls == 1 || (cls == 2 && s_extra_horizon_enabled))) return;
    n = cycles_to_next_event();
    /* An event at most 64 cycles away is passed over in favour of the disc interrupt. If the next
       event is 40 cycles off and the disc interrupt 30000, 30000 cycles are charged; a result
       outside 65..1200000 skips nothing. */
    if (n <= 64u) n = psx_device_cd_cycles_to_irq(0xFFFFFFFFu);
    if (n < HORIZON_MIN || n > HORIZON_MAX) return;
    psx_advance_cycles(n);
    counted = cls == 2 ? &s_extra : &s_horizon;
    ++counted->hits;
    counted->cycles += n;
}

static void store(CPUState* cpu, uint32_t address, uint32_t value, uint32_t pc) {
    /* Set before the write, so that whatever the write triggers sees the guest PC of this store. */
    g_debug_last_store_pc = pc;
    cpu->write_word(address, value);
}

int psx_vsync_query_hle_enter(CPUState* cpu, uint32_t func, uint32_t counter, uint32_t gpustat_ptr,
                              uint32_t timer1_ptr, uint32_t timer1_cache) {
    ++s_calls;
    /* The query mode is the argument -1 in $a0; other arguments are left to the guest routine. */
    if (!s_enabled || cpu->gpr[4] != 0xFFFFFFFFu) {
        ++s_fallback_mode;
        return 0;
    }
    if (g_precise_mode) {
        ++s_fallback_diagnostic;
        return 0;
    }
    /* The two pointer words must hold the expected register addresses. If they do not, the data
       this replay relies on is not in place, and the call is declined. */
    if (cpu->read_word(gpustat_ptr) != VSYNC_QUERY_GPUSTAT ||
        cpu->read_word(timer1_ptr) != VSYNC_QUERY_TIMER1) {
        ++s_fallback_layout;
        return 0;
    }
    ++s_handled;
    horizon_skip(cpu);

    /* The routine's query path, instruction by instruction. */
    psx_icache_fetch(cpu, func);
    /* The last argument is a register mask, one bit per register the instruction uses. In the
       stores below, 0xA0000000 is bits 31 and 29, for $ra stored through $sp. */
    psx_cyc_step(cpu, 0x4);
    cpu->gpr[2] = KSEG0_DATA;
    cpu->gpr[2] = psx_cyc_load_word(cpu, gpustat_ptr, 2, 0x4);
    psx_cyc_step(cpu, 0x8);
    cpu->gpr[3] = KSEG0_DATA;
    cpu->gpr[3] = psx_cyc_load_word(cpu, timer1_ptr, 3, 0x8);
    /* Instruction-cache lines are 16 bytes, so a fetch is charged at each 0x10 step of the path,
       before the instructions on that line. */
    psx_icache_fetch(cpu, func + 0x10u);
    psx_cyc_step(cpu, 0x20000000);
    cpu->gpr[29] -= 32u;
    psx_cyc_step(cpu, 0xA0000000u);
    store(cpu, cpu->gpr[29] + 24u, cpu->gpr[31], func + 0x14u);
    psx_cyc_step(cpu, 0x20020000);
    store(cpu, cpu->gpr[29] + 20u, cpu->gpr[17], func + 0x18u);
    psx_cyc_step(cpu, 0x20010000);
    store(cpu, cpu->gpr[29] + 16u, cpu->gpr[16], func + 0x1Cu);
    psx_icache_fetch(cpu, func + 0x20u);
    /* The two device registers are charged for but not read, and 0 stands in for their values.
       With a cached timer value of 5, $s1 becomes (0 - 5) & 0xFFFF = 0xFFFB. The caller does not
       see this, since $s0 and $s1 are reloaded from the stack at the end. */
    psx_cyc_load_word_timing_only(cpu, VSYNC_QUERY_GPUSTAT, 16, 0x4);
    cpu->gpr[16] = 0;
    psx_cyc_load_word_timing_only(cpu, VSYNC_QUERY_TIMER1, 2, 0x8);
    cpu->gpr[2] = 0;
    psx_cyc_step(cpu, 0x8);
    cpu->gpr[3] = KSEG0_DATA;
    cpu->gpr[3] = psx_cyc_load_word(cpu, timer1_cache, 3, 0x8);
    psx_icache_fetch(cpu, func + 0x30u);
    psx_cyc_step(cpu, 0x1);
    psx_cyc_step(cpu, 0xC);
    cpu->gpr[2] = cpu->gpr[2] - cpu->gpr[3];
    psx_cyc_step(cpu, 0x10);
    psx_cyc_step(cpu, 0x20004);
    cpu->gpr[17] = cpu->gpr[2] & 0xFFFFu;
    /* Has to come before the counter load: an interrupt handler run here can still change the
       count that this call returns in $v0. */
    psx_check_interrupts_at(cpu, func + 0x40u);
    psx_icache_fetch(cpu, func + 0x40u);
    psx_cyc_step(cpu, 0x4);
    cpu->gpr[2] = KSEG0_DATA;
    cpu->gpr[2] = psx_cyc_load_word(cpu, counter, 2, 0x4);
    psx_cyc_step(cpu, 0);
    psx_cyc_step(cpu, 0x1);
    /* The query path branches from the block at 0x40 straight to the exit code at 0x130, so the
       next check and fetch are there. */
    psx_check_interrupts_at(cpu, func + 0x130u);
    psx_icache_fetch(cpu, func + 0x130u);
    cpu->gpr[31] = psx_cyc_load_word(cpu, cpu->gpr[29] + 24u, 31, 0x20000000);
    cpu->gpr[17] = psx_cyc_load_word(cpu, cpu->gpr[29] + 20u, 17, 0x20000000);
    cpu->gpr[16] = psx_cyc_load_word(cpu, cpu->gpr[29] + 16u, 16, 0x20000000);
    psx_cyc_step(cpu, 0x20000000);
    cpu->gpr[29] += 32u;
    psx_icache_fetch(cpu, func + 0x140u);
    psx_cyc_step(cpu, 0x80000001u);
    psx_cyc_step(cpu, 0x1);
    psx_check_interrupts_at(cpu, cpu->gpr[31]);
    /* Set last, after the final interrupt check at the return address. $v0 holds the counter and
       $v1 the cached timer word. */
    cpu->pc = cpu->gpr[31];
    return 1;
}

void psx_vsync_query_hle_stats_json(char* buf, int size) {
    JsonWriter w;
    /* A negative size becomes 0; cast directly to size_t it would turn into a huge capacity. */
    jw_init(&w, buf, size > 0 ? (size_t)size : 0u);
    jw_printf(&w,
              "\"enabled\":%d,\"horizon_enabled\":%d,\"extra_horizon_enabled\":%d,"
              "\"horizon_any\":%d,\"calls\":%llu,\"handled\":%llu,\"fallback_mode\":%llu,"
              "\"fallback_diagnostic\":%llu,\"fallback_layout\":%llu,\"horizon_sites\":%d,"
              "\"horizon_hits\":%llu,\"horizon_cycles\":%llu,\"extra_horizon_sites\":%d,"
              "\"extra_horizon_hits\":%llu,\"extra_horizon_cycles\":%llu",
              s_enabled, s_horizon_enabled, s_extra_horizon_enabled, s_horizon_any,
              (unsigned long long)s_calls, (unsigned long long)s_handled,
              (unsigned long long)s_fallback_mode, (unsigned long long)s_fallback_diagnostic,
              (unsigned long long)s_fallback_layout, s_horizon.count,
              (unsigned long long)s_horizon.hits, (unsigned long long)s_horizon.cycles,
              s_extra.count, (unsigned long long)s_extra.hits, (unsigned long long)s_extra.cycles);
    jw_finish(&w); /* all members or none */
}

/* Sums both site lists; either pointer may be null if that total is not wanted. */
void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles) {
    if (hits != NULL) *hits = s_horizon.hits + s_extra.hits;
    if (cycles != NULL) *cycles = s_horizon.cycles + s_extra.cycles;
}
