/* The guest CPU record CPUState and the runtime interface that recompiled code (game, BIOS,
 * overlay shards, BIOS modules) is compiled against: the clock globals, the static-inline cycle
 * and timed-load routines, and declarations of everything else generated code calls.
 * Plain C for gcc, clang and tcc, and usable from C++. */
#ifndef PSX_CPU_STATE_H
#define PSX_CPU_STATE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- The record ------------------------------------------------------------------------------
 * Generated code addresses these fields directly; order and widths are part of the interface.
 * The first 131 words (gpr through gte_ctrl) are the CPU section of a saved machine state. */
typedef struct CPUState {
    uint32_t gpr[32];
    uint32_t pc;
    uint32_t hi;
    uint32_t lo;
    uint32_t cop0[32];
    uint32_t gte_data[32];
    uint32_t gte_ctrl[32];
    uint32_t (*read_word)(uint32_t address);
    void (*write_word)(uint32_t address, uint32_t value);
    uint16_t (*read_half)(uint32_t address);
    void (*write_half)(uint32_t address, uint16_t value);
    uint8_t (*read_byte)(uint32_t address);
    void (*write_byte)(uint32_t address, uint8_t value);
    uint64_t muldiv_ready_cycle;
    uint64_t gte_ready_cycle;
    /* Element 32 is a sink for the branch-free writes of "no register": never read. */
    uint8_t ld_delay[33];
    uint8_t ld_cur;
    uint8_t ld_which_prev;
    uint8_t ld_which_t;
    /* The pending load's countdown length: read only while one is pending (ld_which_t is not
     * PSX_LD_NONE), so it holds anything otherwise. */
    uint32_t ld_absorb;
    /* Bit r: ld_delay[r] may be non-zero; a clear bit is a countdown known to be zero. Set where a
     * countdown may start, cleared with the countdown, so that 0 (and no load pending) lets the
     * fast cycle form skip the countdown tests and clears of a run. */
    uint32_t ld_live;
} CPUState;

#define PSX_CPU_SAVED_WORDS 131u
#define PSX_CPU_SAVED_BYTES (PSX_CPU_SAVED_WORDS * 4u)
#define PSX_LD_NONE 32u
#define PSX_COP0_SR 12
#define PSX_COP0_CAUSE 13
#define PSX_COP0_EPC 14

/* ---- Mode switches --------------------------------------------------------------------------
 * The switches that every charge, timed load and block edge tests live in one record, so that
 * each of those tests is one load of a word and a mask. Code names them by their own names (the
 * macros below); a switch added here needs its bit in the masks of the tests that must see it.
 * Word 0 holds the clock's and the timed loads' switches (four of the batch test's five in its low
 * half) with whether a local accumulator is armed (a charge then goes to it instead of the batch;
 * its address is g_psx_local_acc), word 1 the block-edge check's and nothing else. */
typedef union PsxSwitches {
    struct {
        uint8_t ls_replay_active;        /* lock-step replay is running */
        uint8_t event_step_conservative; /* charges step the devices one cycle at a time */
        uint8_t in_device_service;       /* the device service is running */
        uint8_t defer_off;               /* no charge deferral (g_psx_cyc_bb_defer <= 0) */
        uint8_t precise_slice;           /* block heads may end the function for a slice */
        uint8_t ls_mode;                 /* lock-step: 0 off, 1 recording, 2 replaying */
        uint8_t ds_recording;            /* a data shard records the bus */
        uint8_t local_acc_on;            /* g_psx_local_acc is set (psx_cyc_set_local_acc) */
        uint8_t render_pass_active;      /* a render pass runs with the clock frozen */
        uint8_t irq_defer_switch_pending;
        int8_t idle_skip_enabled; /* -1 until the switch has been read */
        uint8_t spare1;
        uint32_t in_exception; /* the guest exception level */
    } f;
    uint64_t w[2];
} PsxSwitches;
extern PsxSwitches g_psx_switches;
/* A block edge of game code at a clock below until finds no interrupt line pending (i_stat &
 * i_mask), no software interrupt requested (CAUSE bits 8-9), no device event due and every switch
 * above clear, so its quiet path makes one compare instead of reading the interrupt registers and
 * the switches (psx_runtime.h). The edge's slow path sets it to the next device event when it
 * finds all four so; whatever changes the lines or the mask, sets the next device event or moves
 * the clock other than forward forgets it, and so do turning any switch on, a write of CAUSE
 * (mtc0, a state load), the end of a dispatch (the guest code it ran may have written CAUSE) and
 * entering game code from outside. below is until less the clock (0 when until is not above it):
 * the open batch below it puts the clock as the guest reads it below until, so the edge compares
 * the batch alone. Whatever moves the clock works it out again (psx_irq_quiet_clock_moved). */
typedef struct PsxIrqQuiet {
    uint64_t until; /* first, where it was when this was the clock limit alone */
    uint32_t below;
} PsxIrqQuiet;
extern PsxIrqQuiet g_psx_irq_quiet;
#define g_psx_irq_quiet_until (g_psx_irq_quiet.until)
static inline void psx_irq_quiet_forget(void) {
    g_psx_irq_quiet.until = 0u;
    g_psx_irq_quiet.below = 0u;
}
/* The co-simulation build's check of the rule above failed at a quiet edge: reports and aborts. */
void psx_sw_quiet_limit_broken(void);
/* The armed function-local cycle accumulator, or NULL; set only through psx_cyc_set_local_acc,
 * which keeps the record's local_acc_on in step. */
extern uint32_t* g_psx_local_acc;

#define g_ls_replay_active (g_psx_switches.f.ls_replay_active)
#define g_event_step_conservative (g_psx_switches.f.event_step_conservative)
#define psx_in_device_service (g_psx_switches.f.in_device_service)
#define g_ls_mode (g_psx_switches.f.ls_mode)
#define g_ds_recording (g_psx_switches.f.ds_recording)
#define g_psx_precise_slice (g_psx_switches.f.precise_slice)
#define g_psx_cyc_defer_off (g_psx_switches.f.defer_off)
#define psx_in_exception (g_psx_switches.f.in_exception)
#define g_psx_render_pass_active (g_psx_switches.f.render_pass_active)
#define g_psx_cyc_local_acc ((uint32_t*)g_psx_local_acc) /* read only: see the setter */
#define g_psx_cyc_local_acc_on (g_psx_switches.f.local_acc_on)
#define g_psx_irq_defer_switch_pending (g_psx_switches.f.irq_defer_switch_pending)
#define g_idle_skip_enabled (g_psx_switches.f.idle_skip_enabled)

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the switch masks assume a little-endian host"
#endif

/* The bits of a field within its word. */
#define PSX_SW_BITS(field)                                             \
    ((((uint64_t)1 << (8u * sizeof(((PsxSwitches*)0)->f.field))) - 1u) \
     << (8u * (offsetof(PsxSwitches, f.field) & 7u)))
/* Word 0: replayed loads and conservative stepping route every charge through the slow path;
 * those two, a running device service and an armed local accumulator keep a charge from only
 * growing the batch; lock-step and shard recording send timed loads out of line. */
#define PSX_SW_SLOW_MASK (PSX_SW_BITS(ls_replay_active) | PSX_SW_BITS(event_step_conservative))
#define PSX_SW_CHARGE_MASK \
    (PSX_SW_SLOW_MASK | PSX_SW_BITS(in_device_service) | PSX_SW_BITS(local_acc_on))
#define PSX_SW_LOAD_MASK (PSX_SW_BITS(ls_mode) | PSX_SW_BITS(ds_recording))
/* A charge only grows the batch when, besides the charge's switches, deferral is on. */
#define PSX_SW_BATCH_MASK (PSX_SW_CHARGE_MASK | PSX_SW_BITS(defer_off))
/* Word 1: anything that keeps a block edge's interrupt check off its quiet path (idle skipping
 * counts as on until its switch is read as off): the whole word, its spare byte always zero, so
 * the test needs no mask. */
#define PSX_SW_EDGE_MASK (~(uint64_t)0)

/* A guest store's hooks (lock-step, shard recording, a render pass) are among the four bytes from
 * ls_mode on, across words 0 and 1, so that the store's short path tests them with one load. */
#define PSX_SW_STORE_FIRST offsetof(PsxSwitches, f.ls_mode)
#define PSX_SW_STORE_BYTE(field)                                       \
    ((((uint32_t)1 << (8u * sizeof(((PsxSwitches*)0)->f.field))) - 1u) \
     << (8u * (offsetof(PsxSwitches, f.field) - PSX_SW_STORE_FIRST)))
#define PSX_SW_STORE_MASK                                           \
    (PSX_SW_STORE_BYTE(ls_mode) | PSX_SW_STORE_BYTE(ds_recording) | \
     PSX_SW_STORE_BYTE(render_pass_active))
static inline int psx_sw_store_hooked(void) {
    uint32_t v;
    memcpy(&v, (const unsigned char*)&g_psx_switches + PSX_SW_STORE_FIRST, sizeof v);
    return (v & PSX_SW_STORE_MASK) != 0u;
}

/* Whether timed loads must go out of line, and whether a block edge's interrupt check may take
 * its quiet path as far as the switches go. */
#define PSX_SW_LOADS_OUT_OF_LINE() ((g_psx_switches.w[0] & PSX_SW_LOAD_MASK) != 0u)
#define PSX_SW_EDGE_MAY_BE_QUIET() ((g_psx_switches.w[1] & PSX_SW_EDGE_MASK) == 0u)

/* Whether a charge's switches, the local accumulator's among them, all leave the batch alone. */
#define PSX_SW_CHARGE_PLAIN() ((g_psx_switches.w[0] & PSX_SW_CHARGE_MASK) == 0u)

/* Arms the function-local accumulator acc (NULL disarms it). */
static inline void psx_cyc_set_local_acc(uint32_t* acc) {
    g_psx_local_acc = acc;
    g_psx_cyc_local_acc_on = (uint8_t)(acc != NULL);
    if (acc != NULL) psx_irq_quiet_forget();
}

/* ---- Guest clock ---------------------------------------------------------------------------- */
extern uint64_t psx_cycle_count;
extern uint64_t psx_next_service_cycle;

/* The quiet limit's distance from the clock, after anything moved the clock (or set the limit):
 * no further than a 32-bit batch reaches, which only makes an edge leave its quiet path sooner. */
static inline void psx_irq_quiet_clock_moved(void) {
    const uint64_t until = g_psx_irq_quiet.until, now = psx_cycle_count;
    const uint64_t room = until > now ? until - now : 0u;
    g_psx_irq_quiet.below = room < UINT32_MAX ? (uint32_t)room : UINT32_MAX;
}
/* Sets the quiet limit (only the block edge's slow path does, on the terms above). */
static inline void psx_irq_quiet_arm(uint64_t until) {
    g_psx_irq_quiet.until = until;
    psx_irq_quiet_clock_moved();
}
/* Moves the clock forward by n. */
static inline void psx_clock_add(uint64_t n) {
    psx_cycle_count += n;
    psx_irq_quiet_clock_moved();
}
/* Sets the clock. */
static inline void psx_clock_set(uint64_t now) {
    psx_cycle_count = now;
    psx_irq_quiet_clock_moved();
}
extern uint32_t g_psx_cyc_batch;
extern uint32_t g_psx_cyc_batch_limit;
/* The part of the open batch that quiet block edges of generated game code carried into later
 * blocks (psx_runtime.h): counted as folded by whatever drops the batch instead of folding it.
 * Zero whenever the batch is. */
extern uint32_t g_psx_cyc_batch_kept;
/* Empties the batch with its limit and carried part (folded or dropped by the caller). */
static inline void psx_cyc_batch_clear(void) {
    g_psx_cyc_batch = 0u;
    g_psx_cyc_batch_limit = 0u;
    g_psx_cyc_batch_kept = 0u;
}
extern int g_psx_cyc_bb_defer;
/* The deferral count is set only here: the switch record mirrors whether it is positive, so a
 * charge's batch test stays one masked word. */
static inline void psx_cyc_set_bb_defer(int n) {
    g_psx_cyc_bb_defer = n;
    g_psx_cyc_defer_off = (uint8_t)(n <= 0);
    if (n <= 0) psx_irq_quiet_forget();
}
extern int g_psx_load_delay; /* -1 until PSX_LOAD_DELAY has been read */

#define PSX_CYC_BATCH_CAP 64u
#define PSX_CYC_LOCAL_CAP 0x0FFFFFFFu

void psx_advance_cycles_slow(uint32_t n);
void psx_devices_service_to_now(void);
uint64_t psx_get_cycle_count(void);

/* ---- Memory ---------------------------------------------------------------------------------- */
/* Main RAM's array, fixed for the process: const, so that generated code reads the pointer once
 * instead of again after every guest store (a store through it could otherwise alias it). */
extern uint8_t* const g_psx_ram;
/* The RAM's size less one (2 or 8 MiB, never more than the array g_psx_ram points at): an address
 * masked with it is inside the array whatever its segment bits. */
extern uint32_t g_psx_ram_mask;
extern uint32_t g_psx_ram_size;

uint32_t psx_read_word(uint32_t address);
uint16_t psx_read_half(uint32_t address);
uint8_t psx_read_byte(uint32_t address);
void psx_write_word(uint32_t address, uint32_t value);
void psx_write_half(uint32_t address, uint16_t value);
void psx_write_byte(uint32_t address, uint8_t value);
void psx_host_write_word(uint32_t address, uint32_t value);
void psx_host_write_half(uint32_t address, uint16_t value);
void psx_host_write_byte(uint32_t address, uint8_t value);
uint32_t psx_mod_gpu_dma_resolve_address(uint32_t address);

/* ---- Timed loads ---------------------------------------------------------------------------- */
uint32_t psx_cyc_load_word_slow(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask);
uint32_t psx_cyc_load_half_slow(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask);
uint32_t psx_cyc_load_byte(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask);
void psx_cyc_load_word_timing_only(CPUState* cpu, uint32_t address, uint32_t rt, uint32_t mask);
uint32_t psx_cyc_lwc2_read(CPUState* cpu, uint32_t address);
int psx_load_delay_enabled(void);

/* ---- Static-inline cycle accounting ----------------------------------------------------------
 * The true current cycle is psx_cycle_count + g_psx_cyc_batch + the armed local accumulator.
 * Charges collect in the batch until it reaches a limit no further than the next device event, so
 * the common per-instruction path is a few loads and stores with no call. */

/* The per-instruction helpers run millions of times a second: in optimised builds gcc and clang
 * must not turn them into calls even where their size heuristics would. Unoptimised builds (the
 * sanitizer build compiles generated C at -O0) keep them as calls: forced into every guest
 * instruction of a whole BIOS image, they would make one file take the compiler many minutes.
 * Other compilers get plain static inline. */
/* Their rare paths stay out of line, one copy per file that includes this header. */
#if (defined(__GNUC__) || defined(__clang__)) && defined(__OPTIMIZE__)
#define PSX_CYC_HOT static inline __attribute__((always_inline))
#define PSX_CYC_COLD static __attribute__((noinline, cold, unused))
#define PSX_CYC_APART static __attribute__((noinline, unused))
#elif defined(__GNUC__) || defined(__clang__)
#define PSX_CYC_HOT static inline
#define PSX_CYC_COLD static __attribute__((noinline, cold, unused))
#define PSX_CYC_APART static __attribute__((noinline, unused))
#else
#define PSX_CYC_HOT static inline
#define PSX_CYC_COLD static inline
#define PSX_CYC_APART static inline
#endif

/* Branch hints for the per-instruction paths, so the usual case runs straight through. */
#if defined(__GNUC__) || defined(__clang__)
#define PSX_CYC_LIKELY(x) __builtin_expect(!!(x), 1)
#define PSX_CYC_UNLIKELY(x) __builtin_expect(!!(x), 0)
#else
#define PSX_CYC_LIKELY(x) (x)
#define PSX_CYC_UNLIKELY(x) (x)
#endif

/* ---- Counters changed in place ---------------------------------------------------------------
 * Generated code is compiled at -O1, where gcc turns "change a global, then test it" into a load,
 * the operation, a store and a test, with a register to hold the value. On x86-64 with gcc or
 * clang the change below is the one read-modify-write instruction; where the compiler can take
 * the instruction's flags as an output, the test that follows is the branch on them, otherwise it
 * compares the memory word. The test stays in C either way, so that the compiler knows which way
 * it usually goes and lays the usual case out straight. */
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__)) && defined(__OPTIMIZE__)
#define PSX_RMW_ASM 1
#ifdef __GCC_ASM_FLAG_OUTPUTS__
#define PSX_RMW_FLAGS 1
#endif
#endif

/* *p += n (modulo 2^32). */
PSX_CYC_HOT void psx__add_in_place(uint32_t* p, uint32_t n) {
#ifdef PSX_RMW_ASM
    __asm__("addl %1, %0" : "+m"(*p) : "ir"(n) : "cc");
#else
    *p += n;
#endif
}

/* *p -= n (modulo 2^32). */
PSX_CYC_HOT void psx__sub_in_place(uint32_t* p, uint32_t n) { psx__add_in_place(p, 0u - n); }

/* --*p unless *p is zero: 1 when taken, 0 (*p still zero) when it was. */
PSX_CYC_HOT int psx__take_one(uint32_t* p) {
#ifdef PSX_RMW_FLAGS
    int borrow;
    __asm__("subl $1, %0" : "+m"(*p), "=@ccc"(borrow));
    if (PSX_CYC_LIKELY(!borrow)) return 1;
    *p = 0u;
    return 0;
#else
    if (*p == 0u) return 0;
    psx__sub_in_place(p, 1u);
    return 1;
#endif
}

/* *p += n unless the sum wraps: 1 when added, 0 (*p unchanged) when it would wrap (the sum is
 * then below n). */
PSX_CYC_HOT int psx__add_unless_wrap(uint32_t* p, uint32_t n) {
#ifdef PSX_RMW_FLAGS
    int wrapped;
    __asm__("addl %2, %0" : "+m"(*p), "=@ccc"(wrapped) : "ir"(n));
    if (PSX_CYC_LIKELY(!wrapped)) return 1;
#else
    psx__add_in_place(p, n);
    if (PSX_CYC_LIKELY(*p >= n)) return 1;
#endif
    *p -= n;
    return 0;
}

/* --*p: 1 when the result is above zero. */
PSX_CYC_HOT int psx__dec_positive(int32_t* p) {
#if defined(PSX_RMW_FLAGS)
    int positive;
    __asm__("decl %0" : "+m"(*p), "=@ccg"(positive));
    return positive;
#else
    return --*p > 0;
#endif
}

/* --*p: 1 when the result is not zero. */
PSX_CYC_HOT int psx__dec_nonzero(int32_t* p) {
#if defined(PSX_RMW_FLAGS)
    int nonzero;
    __asm__("decl %0" : "+m"(*p), "=@ccnz"(nonzero));
    return nonzero;
#elif defined(PSX_RMW_ASM)
    __asm__("decl %0" : "+m"(*p) : : "cc");
    return *p != 0;
#else
    --*p;
    return *p != 0;
#endif
}

/* Replayed loads and conservative stepping route every charge through the slow path. */
#define PSX_CYC_SLOW_MODE() ((g_psx_switches.w[0] & PSX_SW_SLOW_MASK) != 0u)

/* Whether a charge now only grows the batch (the usual case inside a generated function). */
/* And, besides, whether timed loads stay inline. */
#define PSX_CYC_BATCH_ONLY() ((g_psx_switches.w[0] & PSX_SW_BATCH_MASK) == 0u)
#define PSX_CYC_BATCH_ONLY_LOADS_INLINE() \
    ((g_psx_switches.w[0] & (PSX_SW_BATCH_MASK | PSX_SW_LOAD_MASK)) == 0u)

/* Every switch of word 0 clear: the batch's, the loads' and precise slicing, a test of the whole
 * word with no mask. A block head asks for it (so that a block whose head finds the usual state
 * needs no slice test either), and so do the inline paths of runs, edges and loads that a block
 * takes once per block: wider than each of those needs, it only sends them to their exact paths,
 * which give the same result, in the modes that are on for a stretch at most (lock-step, shard
 * recording, precise slicing). */
#define PSX_SW_HEAD_PLAIN() (g_psx_switches.w[0] == 0u)

/* Whether the clock as the guest reads it, with an open batch of b and no local accumulator armed,
 * stays short of the next device event. The quiet limit lies no later than that event while it is
 * armed, so its distance from the clock answers in one compare most of the time. */
PSX_CYC_HOT int psx_cyc_short_of_service(uint32_t b) {
    return PSX_CYC_LIKELY(b < g_psx_irq_quiet.below) ||
           psx_cycle_count + b < psx_next_service_cycle;
}

PSX_CYC_HOT void psx_cyc__add_and_service(uint32_t n) {
    psx_clock_add(n);
    if (!psx_in_device_service && psx_cycle_count >= psx_next_service_cycle)
        psx_devices_service_to_now();
}

/* Charge n now (the open batch folded in first) and service devices when the horizon is reached. */
static inline void psx_advance_cycles(uint32_t n) {
    uint32_t b = g_psx_cyc_batch;
    if (b != 0u) {
        psx_cyc_batch_clear();
        if ((uint32_t)(b + n) >= b) {
            n += b;
        } else {
            /* The 32-bit sum would wrap: add the batch on its own, then n. */
            psx_clock_add(b);
            if (psx_in_device_service) {
                if (PSX_CYC_SLOW_MODE())
                    psx_advance_cycles_slow(n);
                else
                    psx_clock_add(n);
                return;
            }
            if (psx_cycle_count < psx_next_service_cycle) {
                if (PSX_CYC_SLOW_MODE())
                    psx_advance_cycles_slow(n);
                else
                    psx_cyc__add_and_service(n);
                return;
            }
            psx_devices_service_to_now();
            goto charge;
        }
    }
    if (n == 0u) return;
charge:
    if (PSX_CYC_SLOW_MODE()) {
        psx_advance_cycles_slow(n);
        return;
    }
    psx_cyc__add_and_service(n);
}

/* Every case of a charge: slow mode, device service, the local accumulator, a wrapping sum, and
 * a batch outside deferral (limit test, opening a batch). */
static inline void psx_cyc__charge_general(uint32_t n) {
    uint32_t b, s, lim;
    uint64_t gap;
    if (PSX_CYC_SLOW_MODE()) {
        psx_advance_cycles(n);
        return;
    }
    if (psx_in_device_service) {
        psx_clock_add(n);
        return;
    }
    if (g_psx_cyc_local_acc != NULL) {
        uint32_t* acc = g_psx_cyc_local_acc;
        uint32_t v = *acc;
        s = v + n;
        if (s >= v && s <= PSX_CYC_LOCAL_CAP) {
            *acc = s;
            return;
        }
        *acc = 0u;
        psx_cyc_set_local_acc(NULL);
        psx_advance_cycles(v);
        psx_cyc_set_local_acc(acc);
        *acc = n;
        return;
    }
    b = g_psx_cyc_batch;
    s = b + n;
    if (s < b) {
        psx_advance_cycles(n);
        return;
    }
    if (g_psx_cyc_bb_defer > 0) {
        g_psx_cyc_batch = s;
        return;
    }
    if (b != 0u) {
        if (s < g_psx_cyc_batch_limit)
            g_psx_cyc_batch = s;
        else
            psx_advance_cycles(n);
        return;
    }
    if (psx_cycle_count >= psx_next_service_cycle) {
        g_psx_cyc_batch_limit = 1u;
        psx_advance_cycles(n);
        return;
    }
    gap = psx_next_service_cycle - psx_cycle_count;
    lim = gap < PSX_CYC_BATCH_CAP ? (uint32_t)gap : PSX_CYC_BATCH_CAP;
    g_psx_cyc_batch_limit = lim;
    if (n < lim)
        g_psx_cyc_batch = n;
    else
        psx_cyc__add_and_service(n);
}

/* Charge n through the local accumulator or the batch. Inside a generated function (deferral on,
 * nothing armed) the charge only grows the batch: that case is tested first in one go. */
/* 1 when n only grew the batch (deferral on, nothing armed, no wrap); 0 leaves it untouched. */
PSX_CYC_HOT int psx_cyc__batch_grow(uint32_t n) {
    return PSX_CYC_LIKELY(PSX_CYC_BATCH_ONLY()) &&
           PSX_CYC_LIKELY(psx__add_unless_wrap(&g_psx_cyc_batch, n));
}

PSX_CYC_HOT void psx_cyc_charge(uint32_t n) {
    if (PSX_CYC_LIKELY(psx_cyc__batch_grow(n))) return;
    psx_cyc__charge_general(n);
}

/* Fold an armed, non-empty local accumulator into the clock; kept out of the block-exit path. */
PSX_CYC_COLD void psx_cyc__flush_local(uint32_t* acc) {
    uint32_t v = *acc;
    *acc = 0u;
    psx_cyc_set_local_acc(NULL);
    psx_advance_cycles(v);
    psx_cyc_set_local_acc(acc);
}

/* Fold the local accumulator and the batch into the clock. */
PSX_CYC_HOT void psx_cyc_batch_flush(void) {
    uint32_t* acc = g_psx_cyc_local_acc;
    uint32_t b;
    if (acc != NULL && *acc != 0u) psx_cyc__flush_local(acc);
    b = g_psx_cyc_batch;
    if (b != 0u) {
        psx_cyc_batch_clear();
        if (PSX_CYC_SLOW_MODE())
            psx_advance_cycles_slow(b);
        else
            psx_cyc__add_and_service(b);
    }
}

/* Nested generated functions (the count already positive) only move the count: the switch
 * follows the count, so it is already off. */
static inline void psx_cyc_bb_defer_begin(void) {
    if (PSX_CYC_LIKELY(g_psx_cyc_bb_defer > 0)) {
        psx__add_in_place((uint32_t*)&g_psx_cyc_bb_defer, 1u);
    } else {
        psx_cyc_set_bb_defer(g_psx_cyc_bb_defer + 1);
        psx_irq_quiet_forget(); /* whoever ran before may have changed the lines directly */
    }
}
static inline void psx_cyc_bb_defer_flush(void) { psx_cyc_batch_flush(); }
/* The end of the outermost function, or of one with deferral already off: the count is put back
 * to what it was before the nested case's decrement, then ends as that count says. */
PSX_CYC_COLD void psx_cyc__bb_defer_end_outer(void) {
    const int n = g_psx_cyc_bb_defer + 1;
    g_psx_cyc_bb_defer = n;
    if (n > 0) psx_cyc_set_bb_defer(n - 1);
    if (g_psx_cyc_bb_defer == 0) psx_cyc_batch_flush();
}
static inline void psx_cyc_bb_defer_end(void) {
    /* Nested (the count above 1): one decrement, whose flags say so. */
    if (PSX_CYC_LIKELY(psx__dec_positive(&g_psx_cyc_bb_defer))) return;
    psx_cyc__bb_defer_end_outer();
}
static inline void psx_cyc_bb_defer_cleanup(int* guard) {
    (void)guard;
    psx_cyc_bb_defer_end();
}

/* A function-local accumulator: the one armed before is flushed first, and the new one is
 * flushed and disarmed by the guard's exit hook before its storage ends. */
static inline void psx_cyc_local_begin(uint32_t* acc) {
    if (g_psx_cyc_local_acc != NULL && g_psx_cyc_local_acc != acc) psx_cyc_batch_flush();
    psx_cyc_set_local_acc(acc);
}
static inline void psx_cyc_local_cleanup(uint32_t** guard) {
    uint32_t* acc = guard ? *guard : NULL;
    if (acc == NULL || g_psx_cyc_local_acc != acc) return;
    psx_cyc_set_local_acc(NULL);
    if (*acc != 0u) {
        uint32_t v = *acc;
        *acc = 0u;
        psx_advance_cycles(v);
    }
}

/* Guest stores need no clock work in this runtime. */
#define psx_store_cycle_barrier() \
    do {                          \
    } while (0)

/* ---- Load delay (inline) ---------------------------------------------------------------------
 * A load charges its access time at once and leaves a countdown that the following instructions
 * absorb one cycle each, until one of them names the loaded register. */

/* Clear the countdowns of the registers named in mask. */
PSX_CYC_HOT void psx_cyc__clear_mask(CPUState* cpu, uint32_t mask) {
    cpu->ld_live &= ~mask;
#if defined(__GNUC__) || defined(__clang__)
    while (mask != 0u) {
        cpu->ld_delay[__builtin_ctz(mask)] = 0u;
        mask &= mask - 1u;
    }
#else
    uint32_t r;
    for (r = 0u; mask != 0u; ++r, mask >>= 1)
        if (mask & 1u) cpu->ld_delay[r] = 0u;
#endif
}

/* Every countdown zero and no load pending: what most steps and loads find. */
PSX_CYC_HOT int psx_cyc__all_idle(const CPUState* cpu) {
    return cpu->ld_live == 0u && cpu->ld_which_t == PSX_LD_NONE;
}

/* The countdown start of a step that follows no load (most instructions): only prev moves. */
PSX_CYC_HOT void psx_cyc__start_none(CPUState* cpu) { cpu->ld_which_prev = (uint8_t)PSX_LD_NONE; }

/* The countdown start of a step that follows a load of register t (not PSX_LD_NONE): kept out
 * of line, so that every step site stays small. */
PSX_CYC_APART void psx_cyc__start_load_countdown_of(CPUState* cpu, uint32_t t) {
    if (t > PSX_LD_NONE) t = PSX_LD_NONE;
    cpu->ld_delay[t] = (uint8_t)cpu->ld_absorb;
    if (t < PSX_LD_NONE) cpu->ld_live |= 1u << t;
    cpu->ld_which_t = (uint8_t)PSX_LD_NONE;
    cpu->ld_which_prev = (uint8_t)t;
    /* OR, not assignment: a countdown started by MFC0 or a latency routine keeps the old bits. */
    cpu->ld_cur = (uint8_t)((cpu->ld_cur | (t & 31u)) & 31u);
}

/* The end of every instruction's step: start the countdown of the load issued by the previous
 * instruction. */
PSX_CYC_HOT void psx_cyc__start_load_countdown(CPUState* cpu) {
    const uint32_t t = cpu->ld_which_t;
    if (PSX_CYC_LIKELY(t == PSX_LD_NONE))
        psx_cyc__start_none(cpu);
    else
        psx_cyc__start_load_countdown_of(cpu, t);
}

/* One cycle absorbed by the current countdown, which is not zero. */
PSX_CYC_HOT void psx_cyc__absorb_one(CPUState* cpu, uint8_t* cur) {
    if (--*cur == 0u) cpu->ld_live &= ~(1u << (cpu->ld_cur & 31u));
}

/* A stall of n cycles absorbed by the current countdown, down to zero at most. */
PSX_CYC_HOT void psx_cyc__absorb_stall(CPUState* cpu, uint32_t n) {
    uint8_t* cur = &cpu->ld_delay[cpu->ld_cur & 31u];
    *cur = n >= *cur ? 0u : (uint8_t)(*cur - n);
    if (*cur == 0u) cpu->ld_live &= ~(1u << (cpu->ld_cur & 31u));
}

/* Once per guest instruction: absorb or charge its cycle, cancel the countdowns of the registers
 * it names, and start the countdown of the load issued by the previous instruction. */
PSX_CYC_APART void psx_cyc__step_any(CPUState* cpu, uint32_t mask) {
    uint8_t* cur = &cpu->ld_delay[cpu->ld_cur & 31u];
    if (PSX_CYC_UNLIKELY(*cur != 0u))
        psx_cyc__absorb_one(cpu, cur);
    else
        psx_cyc_charge(1u);
    psx_cyc__clear_mask(cpu, mask & ~1u);
    psx_cyc__start_load_countdown(cpu);
}
PSX_CYC_HOT void psx_cyc_step(CPUState* cpu, uint32_t mask) {
    if (PSX_CYC_LIKELY(psx_cyc__all_idle(cpu))) {
        /* The usual case: a charge, nothing to clear. */
        psx_cyc_charge(1u);
        psx_cyc__start_none(cpu);
        return;
    }
    psx_cyc__step_any(cpu, mask);
}

/* A load's retirement when nothing is pending: only element 32 and prev move (the current
 * countdown, zero, ends). */
PSX_CYC_HOT void psx_cyc__retire_none(CPUState* cpu) {
    psx_cyc__start_none(cpu);
    cpu->ld_cur = 0u;
}

/* A load's retirement of the one before it (prev: its register, 0 when parked, 32 for none):
 * prev's countdown starts, then the current one (as prev extends it) ends. */
PSX_CYC_HOT void psx_cyc__retire_countdowns(CPUState* cpu, uint32_t prev) {
    const uint32_t ended = (cpu->ld_cur | (prev & 31u)) & 31u;
    cpu->ld_delay[prev] = (uint8_t)cpu->ld_absorb;
    if (prev < PSX_LD_NONE) cpu->ld_live |= 1u << prev;
    cpu->ld_which_prev = (uint8_t)prev;
    cpu->ld_delay[ended] = 0u;
    cpu->ld_live &= ~(1u << ended);
    cpu->ld_cur = 0u;
}

/* The start of every timed load: consume the instruction's cycle, clear the countdowns of the
 * registers in mask, and retire the previous instruction's load (a new load ends its overlap).
 * Returns the retired target: 32 when none was pending, 0 when rt reloads the pending register
 * (its countdown is parked in element 0). */
PSX_CYC_APART uint32_t psx_cyc__retire_for_load_any(CPUState* cpu, uint32_t rt, uint32_t mask) {
    uint8_t* cur = &cpu->ld_delay[cpu->ld_cur & 31u];
    uint32_t prev;
    if (*cur != 0u)
        --*cur;
    else
        psx_cyc_charge(1u);
    psx_cyc__clear_mask(cpu, mask);
    prev = cpu->ld_which_t;
    if (prev > PSX_LD_NONE) prev = PSX_LD_NONE;
    if (prev == rt) prev = 0u;
    psx_cyc__retire_countdowns(cpu, prev);
    cpu->ld_which_t = (uint8_t)PSX_LD_NONE;
    return prev;
}
/* Every countdown zero and nothing pending (the usual case) inline, the rest out of line. */
PSX_CYC_HOT uint32_t psx_cyc__retire_for_load(CPUState* cpu, uint32_t rt, uint32_t mask) {
    if (PSX_CYC_LIKELY(psx_cyc__all_idle(cpu))) {
        psx_cyc_charge(1u);
        psx_cyc__retire_none(cpu);
        return PSX_LD_NONE;
    }
    return psx_cyc__retire_for_load_any(cpu, rt, mask);
}

/* The timing of an inline RAM load: retire, then charge 5 (7 when no load was retired at this
 * boundary) through the batch and make rt the pending load. When charges only grow the batch,
 * the instruction cycle and the access time go in as one sum: nothing between them can see the
 * difference, since no device runs. */
PSX_CYC_APART void psx_cyc__ram_load_timing_general(CPUState* cpu, uint32_t rt, uint32_t mask) {
    uint32_t prev;
    if (PSX_CYC_LIKELY(PSX_CYC_BATCH_ONLY())) {
        uint8_t* cur = &cpu->ld_delay[cpu->ld_cur & 31u];
        uint32_t one = 0u, n, b;
        if (*cur != 0u)
            --*cur;
        else
            one = 1u;
        psx_cyc__clear_mask(cpu, mask);
        prev = cpu->ld_which_t;
        if (prev > PSX_LD_NONE) prev = PSX_LD_NONE;
        if (prev == rt) prev = 0u;
        psx_cyc__retire_countdowns(cpu, prev);
        cpu->ld_absorb = 5u;
        n = prev == PSX_LD_NONE ? 7u : 5u;
        b = g_psx_cyc_batch;
        if (PSX_CYC_LIKELY((uint32_t)(b + one + n) >= b)) {
            g_psx_cyc_batch = b + one + n;
        } else {
            if (one) psx_cyc_charge(1u);
            psx_cyc_charge(n);
        }
        cpu->ld_which_t = (uint8_t)(rt & 31u);
        return;
    }
    prev = psx_cyc__retire_for_load(cpu, rt, mask);
    cpu->ld_absorb = 5u;
    psx_cyc_charge(prev == PSX_LD_NONE ? 7u : 5u);
    cpu->ld_which_t = (uint8_t)(rt & 31u);
}

/* The state the general form most often finds, charges only growing the batch: nothing pending
 * and only the current countdown running, which absorbs the load's own cycle and then ends as no
 * load retires (a caller's block after its callee restored registers in its last instructions).
 * Leaves what the general form leaves; 0, with nothing changed, in any other state. */
PSX_CYC_HOT int psx_cyc__ram_load_ends_countdown(CPUState* cpu, uint32_t rt, uint32_t mask) {
    const uint32_t c = cpu->ld_cur & 31u, b = g_psx_cyc_batch;
    if (!(PSX_CYC_BATCH_ONLY() && cpu->ld_which_t == PSX_LD_NONE && cpu->ld_live == 1u << c &&
          cpu->ld_delay[c] != 0u && (uint32_t)(b + 7u) >= b))
        return 0;
    psx_cyc__clear_mask(cpu, mask);
    cpu->ld_delay[PSX_LD_NONE] = (uint8_t)cpu->ld_absorb;
    cpu->ld_which_prev = (uint8_t)PSX_LD_NONE;
    cpu->ld_delay[c] = 0u;
    cpu->ld_live = 0u;
    cpu->ld_cur = 0u;
    cpu->ld_absorb = 5u;
    g_psx_cyc_batch = b + 7u;
    cpu->ld_which_t = (uint8_t)(rt & 31u);
    return 1;
}

/* Every state the inline form leaves out. */
PSX_CYC_APART void psx_cyc__ram_load_timing_any(CPUState* cpu, uint32_t rt, uint32_t mask) {
    if (PSX_CYC_LIKELY(psx_cyc__ram_load_ends_countdown(cpu, rt, mask))) return;
    psx_cyc__ram_load_timing_general(cpu, rt, mask);
}

/* The usual cases inline, charges only growing the batch and every countdown zero: nothing
 * pending (the instruction's cycle and the 7 of a load that retires none), or the load before
 * retired with no countdown current (a run of loads: 1 + 5, and the retired countdown ends as it
 * starts). Every other state goes out of line, so that each load site stays small. */
PSX_CYC_HOT void psx_cyc__ram_load_timing(CPUState* cpu, uint32_t rt, uint32_t mask) {
    const uint32_t b = g_psx_cyc_batch, t = cpu->ld_which_t;
    if (PSX_CYC_LIKELY(PSX_CYC_BATCH_ONLY() && cpu->ld_live == 0u &&
                       (t == PSX_LD_NONE || (t < PSX_LD_NONE && cpu->ld_cur == 0u)) &&
                       (uint32_t)(b + 8u) >= b)) {
        if (t == PSX_LD_NONE) {
            psx_cyc__retire_none(cpu);
            g_psx_cyc_batch = b + 8u;
        } else {
            cpu->ld_which_prev = (uint8_t)(t == rt ? 0u : t);
            cpu->ld_cur = 0u;
            g_psx_cyc_batch = b + 6u;
        }
        cpu->ld_absorb = 5u;
        cpu->ld_which_t = (uint8_t)(rt & 31u);
        return;
    }
    psx_cyc__ram_load_timing_any(cpu, rt, mask);
}

/* Callers pass aligned addresses; the RAM array's slack past its last word keeps a stray one's
 * bytes inside it (PSX_RAM_ARRAY_SLACK). */
static inline uint32_t psx_cyc__ram_word(uint32_t address) {
    uint32_t v;
#if defined(__GNUC__) || defined(__clang__)
    memcpy(&v, g_psx_ram + (address & g_psx_ram_mask), 4);
#else
    v = *(const uint32_t*)(const void*)(g_psx_ram + (address & g_psx_ram_mask & 0x1FFFFFFCu));
#endif
    return v;
}

static inline uint32_t psx_cyc__ram_half(uint32_t address) {
    uint16_t v;
#if defined(__GNUC__) || defined(__clang__)
    memcpy(&v, g_psx_ram + (address & g_psx_ram_mask), 2);
#else
    v = *(const uint16_t*)(const void*)(g_psx_ram + (address & g_psx_ram_mask & 0x1FFFFFFEu));
#endif
    return v;
}

static inline int psx_cyc__load_delay_on(void) {
    return g_psx_load_delay > 0 || (g_psx_load_delay < 0 && psx_load_delay_enabled());
}

/* Timed word load: main RAM inline, every other region (and recording) out of line. */
PSX_CYC_HOT uint32_t psx_cyc_load_word(CPUState* cpu, uint32_t address, uint32_t rt,
                                       uint32_t mask) {
    if (PSX_SW_LOADS_OUT_OF_LINE() || (address & 0x1F800000u) != 0u)
        return psx_cyc_load_word_slow(cpu, address, rt, mask);
    if (psx_cyc__load_delay_on()) psx_cyc__ram_load_timing(cpu, rt, mask);
    return psx_cyc__ram_word(address);
}

/* Timed half-word load; the result is zero-extended. */
PSX_CYC_HOT uint32_t psx_cyc_load_half(CPUState* cpu, uint32_t address, uint32_t rt,
                                       uint32_t mask) {
    if (PSX_SW_LOADS_OUT_OF_LINE() || (address & 0x1F800000u) != 0u)
        return psx_cyc_load_half_slow(cpu, address, rt, mask);
    if (psx_cyc__load_delay_on()) psx_cyc__ram_load_timing(cpu, rt, mask);
    return psx_cyc__ram_half(address);
}

/* Charge n > 0 now, exactly as psx_advance_cycles: the usual case (no slow mode, no 32-bit wrap)
 * inline, the rest out of line. */
PSX_CYC_COLD void psx_cyc__advance_cold(uint32_t n) { psx_advance_cycles(n); }

PSX_CYC_HOT void psx_cyc__advance_hot(uint32_t n) {
    uint32_t b = g_psx_cyc_batch;
    if (PSX_CYC_SLOW_MODE() || (uint32_t)(b + n) < b) {
        psx_cyc__advance_cold(n);
        return;
    }
    if (b != 0u) psx_cyc_batch_clear();
    psx_cyc__add_and_service(b + n);
}

/* Whether an inline byte load may read main RAM at address: the RAM window (physical below
 * 8 MiB) of KSEG0, KSEG1 and KUSEG below 0x40000000, in one test. KSEG2 and the rest of KUSEG go
 * out of line, which times every address as the guest sees it. */
#define PSX_CYC_BYTE_RAM_WINDOW(address) (((address)&0x5F800000u) == 0u)

/* Timed byte load from main RAM, the same charges as the out-of-line form: a byte load charges its
 * wait at once (the open batch folded in), not through the batch. Every other case (another
 * region, KSEG2 or upper KUSEG, lock-step, the delay switch off or unread, PSX_POLL_PROOF set or unread) goes
 * out of line. (psx_cyc_load_byte) is the real function. */
extern int g_psx_poll_proof; /* -1 until PSX_POLL_PROOF has been read */
PSX_CYC_HOT uint32_t psx_cyc__load_byte_inline(CPUState* cpu, uint32_t address, uint32_t rt,
                                               uint32_t mask) {
    uint32_t prev;
    if (g_ls_mode != 0 || !PSX_CYC_BYTE_RAM_WINDOW(address) || g_psx_poll_proof != 0 ||
        g_psx_load_delay <= 0)
        return (psx_cyc_load_byte)(cpu, address, rt, mask);
    prev = psx_cyc__retire_for_load(cpu, rt, mask & ~1u);
    cpu->ld_absorb = 5u;
    psx_cyc__advance_hot(prev == PSX_LD_NONE ? 7u : 5u);
    cpu->ld_which_t = (uint8_t)(rt & 31u);
    return g_psx_ram[address & g_psx_ram_mask];
}
#define psx_cyc_load_byte(cpu, address, rt, mask) \
    psx_cyc__load_byte_inline((cpu), (address), (rt), (mask))

/* ---- Multiply/divide and GTE latency -------------------------------------------------------- */
void psx_muldiv_set(CPUState* cpu, uint32_t latency);
void psx_muldiv_stall(CPUState* cpu);
/* The stall with the batch already folded. */
void psx_muldiv_stall_folded(CPUState* cpu);
uint32_t psx_mult_latency_s(int32_t operand);
uint32_t psx_mult_latency_u(uint32_t operand);
uint32_t psx_gte_cmd_latency(uint32_t command);
void psx_gte_set(CPUState* cpu, uint32_t latency);
void psx_gte_stall(CPUState* cpu);
void psx_gte_read(CPUState* cpu, uint8_t rt);

/* ---- Instruction cache ----------------------------------------------------------------------
 * A hit (the word's tag equals the fetch address) costs nothing and changes nothing, so calls
 * from generated code test it inline and only a miss (or the model being off) goes out of line.
 * The function keeps its address for callback tables: (psx_icache_fetch) is the real symbol. */
extern uint32_t g_psx_icache_tv[1024];
void psx_icache_fetch(CPUState* cpu, uint32_t pc);
static inline void psx_icache__fetch_inline(CPUState* cpu, uint32_t pc) {
    if (g_psx_icache_tv[(pc >> 2) & 0x3FFu] != pc) (psx_icache_fetch)(cpu, pc);
}
#define psx_icache_fetch(cpu, pc) psx_icache__fetch_inline((cpu), (pc))

/* ---- Runs of plain instructions ---------------------------------------------------------------
 * The fast form of generated code times a run of plain instructions (arithmetic, branches,
 * stores: nothing that reads or starts a load countdown, nothing that stalls) in one go instead
 * of one fetch test and one psx_cyc_step per instruction, with the same result:
 *   - the run may take its timing at once when charges only grow the batch (no device runs
 *     between its steps), no load is pending (so no step retires one), every I-cache fetch of
 *     the run hits (a hit changes nothing) and the cache is not isolated (only then could a
 *     store of the run rewrite a tag);
 *   - a run led by the instruction after a load takes that first step on its own, as
 *     psx_cyc_step would, with the pending load allowed; the rest is then a run as above;
 *   - the steps then absorb min(countdown, position of the first instruction naming the counted
 *     register) cycles of the current countdown and charge the rest one by one; they clear the
 *     countdowns of the registers the run names and retire nothing; the usual countdowns (none,
 *     or the one a led run's first step started, long enough) give constant charges, tested
 *     first (psx_cyc_run_idle, psx_cyc_run_counts);
 *   - a store observes the clock, so the charges of a run are made in pieces, each just before
 *     the store that ends it (or at the run's start for the first piece);
 *   - otherwise every fetch and step of each piece runs in order (psx_cyc_run_exact).
 * Tables of the exact form hold (fetch address or 0, register mask) per instruction. */

/* n single-cycle charges, exactly as n calls of psx_cyc_charge (1). */
PSX_CYC_COLD void psx_cyc__charge_ones(uint32_t n) {
    while (n-- != 0u) psx_cyc_charge(1u);
}
PSX_CYC_HOT void psx_cyc_charge_n(uint32_t n) {
    if (PSX_CYC_LIKELY(psx_cyc__batch_grow(n))) return;
    psx_cyc__charge_ones(n);
}

/* Whether a run may take its timing at once; the caller also tests the run's fetch tags. Only
 * while charges just grow the batch (PSX_SW_HEAD_PLAIN asks for that and more): then no device
 * runs between the steps of the run. Tested in turn: all hold in the usual case, and the branches
 * cost fewer instructions than the flags. */
PSX_CYC_HOT int psx_cyc_run_ready(const CPUState* cpu) {
    return PSX_SW_HEAD_PLAIN() && cpu->ld_which_t == PSX_LD_NONE &&
           (cpu->cop0[PSX_COP0_SR] & 0x10000u) == 0u;
}

/* A led run starts with the step after a load, which retires it: the same test without the
 * pending load, since that step is taken on its own (psx_cyc_run_lead) before the others. */
PSX_CYC_HOT int psx_cyc_run_ready_led(const CPUState* cpu) {
    return PSX_SW_HEAD_PLAIN() && (cpu->cop0[PSX_COP0_SR] & 0x10000u) == 0u;
}

/* The first step of a led run, exactly as psx_cyc_step, except that its cycle is not charged but
 * returned (1, or 0 when the current countdown absorbs it) for the run's first charge. */
PSX_CYC_HOT uint32_t psx_cyc_run_lead(CPUState* cpu, uint32_t mask) {
    uint8_t* cur = &cpu->ld_delay[cpu->ld_cur & 31u];
    uint32_t one = 0u;
    if (*cur != 0u)
        psx_cyc__absorb_one(cpu, cur);
    else
        one = 1u;
    psx_cyc__clear_mask(cpu, mask & ~1u);
    psx_cyc__start_load_countdown(cpu);
    return one;
}

/* The batch at the head of a block timed at once, with every charge of the block made, stays at or
 * below this bound, and a quiet block edge finds it below (psx_runtime.h): a head entered warm
 * then has room for its block's charges without testing for it. The batch of the blocks that fall
 * through into each other between two edges adds less than a quarter of the range to it. */
#define PSX_CYC_BATCH_BOUND 0x40000000u

/* The first charges of a run whose readiness was just tested: they only grow the batch, which
 * cannot wrap there. Whatever leaves the batch open (a quiet edge or entry, an inline multiply,
 * divide or byte load) finds the clock with it short of the next device service, which lies at
 * most PSX_SERVICE_HORIZON_CAP past the folded clock; a fold empties it; and what is charged
 * between two such points is a block's charges. */
void psx_cyc_run_batch_broken(uint32_t n);
PSX_CYC_HOT void psx_cyc_run_add(uint32_t n) {
#ifdef PSX_COSIM
    if (g_psx_cyc_batch > 2u * PSX_CYC_BATCH_BOUND) psx_cyc_run_batch_broken(n);
#endif
    psx__add_in_place(&g_psx_cyc_batch, n);
}
#define psx_cyc_run_hit(pc) (g_psx_icache_tv[((pc) >> 2) & 0x3FFu] == (pc))
/* Several fetch tests of one site in one: once they all hit, they hit until a tag is written
 * (which moves g_psx_icache_gen), so while the generation stands one compare answers for them. */
#ifndef PSX_OVERLAY_SHARD
extern uint64_t g_psx_icache_gen;
#define psx_cyc_run_hits(tests)                                                                  \
    __extension__({                                                                              \
        static uint64_t _psx_hits_gen = UINT64_MAX;                                              \
        _psx_hits_gen == g_psx_icache_gen || ((tests) && (_psx_hits_gen = g_psx_icache_gen, 1)); \
    })
#else
#define psx_cyc_run_hits(tests) (tests) /* shards reach the tags through their table alone */
#endif

/* The cycles that a run's steps absorb from the current countdown, which is left as the steps
 * leave it (before their masks clear it). first[r]: where the run's first step naming register r
 * stands (1-based; bit 0 of the masks left out), or the run's length when no step before its
 * last does. */
PSX_CYC_APART uint32_t psx_cyc_run_absorb(CPUState* cpu, const uint8_t* first) {
    uint32_t c = cpu->ld_cur & 31u, d = cpu->ld_delay[c], j, a;
    if (d == 0u) {
        cpu->ld_live &= ~(1u << c);
        return 0u;
    }
    j = first[c];
    a = d < j ? d : j;
    cpu->ld_delay[c] = (uint8_t)(d - a);
    if (a == d) cpu->ld_live &= ~(1u << c);
    return a;
}

/* Whether every countdown is known to be zero: a plain run then neither absorbs nor clears any
 * (its usual case, tested before the two tests below). */
PSX_CYC_HOT int psx_cyc_run_quiet(const CPUState* cpu) { return cpu->ld_live == 0u; }

/* Whether the current countdown is zero: the run's steps then absorb nothing and each charges
 * one cycle (a plain run's usual case, tested before psx_cyc_run_absorb). */
PSX_CYC_HOT int psx_cyc_run_idle(const CPUState* cpu) {
    return cpu->ld_delay[cpu->ld_cur & 31u] == 0u;
}

/* Whether the current countdown is register r's and holds at least j cycles, j being where the
 * first step naming r stands in the run (or the run's length when none does): the steps then
 * absorb exactly j cycles (a led run's usual case, the countdown its first step started). */
PSX_CYC_HOT int psx_cyc_run_counts(const CPUState* cpu, uint32_t r, uint32_t j) {
    return (cpu->ld_cur & 31u) == r && cpu->ld_delay[r] >= j;
}

/* What every step of a run without a pending load retires. */
PSX_CYC_HOT void psx_cyc_run_retire(CPUState* cpu) { psx_cyc__start_none(cpu); }

/* The charges of the run's steps lo+1..hi when a of its first steps were absorbed. */
PSX_CYC_HOT uint32_t psx_cyc_run_span(uint32_t a, uint32_t lo, uint32_t hi) {
    return (hi - lo) - ((a < hi ? a : hi) - (a < lo ? a : lo));
}

/* The exact form of n instructions of a run: each one's fetch (when it has one) and step. */
PSX_CYC_COLD void psx_cyc_run_exact(CPUState* cpu, const uint32_t* steps, uint32_t n) {
    uint32_t i;
    for (i = 0u; i < n; ++i) {
        if (steps[2u * i] != 0u) psx_icache_fetch(cpu, steps[2u * i]);
        psx_cyc_step(cpu, steps[2u * i + 1u]);
    }
}

/* ---- A RAM load and the run it leads, timed together -----------------------------------------
 * A RAM load whose successor leads a run: in the usual state the load's timing and the led run's
 * head give a result the emitter can write down (the steps above, unrolled):
 *   - usual: charges only grow the batch (and the load stays inline), no load is pending, the
 *     current countdown and the parked element 0 are zero, the cache is not isolated, every
 *     fetch of the run hits, and the batch takes the whole charge without wrapping;
 *   - then the load charges 1 + 7, the lead 1 and the run its first piece (total), the load's
 *     countdown (5) is the current one, counted as the led run's usual case, and the pending
 *     load, its register and the retired element are left as the run's head leaves them.
 * The load tests the usual state and, when it holds, only reads RAM, leaving the timing to the
 * run's head (psx_cyc_led_finish); nothing runs between the two. */
PSX_CYC_HOT int psx_cyc__led_usual(const CPUState* cpu, uint32_t address, uint32_t total) {
    const uint32_t b = g_psx_cyc_batch;
    return PSX_SW_HEAD_PLAIN() && (address & 0x1F800000u) == 0u && g_psx_load_delay > 0 &&
           cpu->ld_which_t == PSX_LD_NONE &&
           (cpu->ld_live == 0u ||
            (cpu->ld_delay[cpu->ld_cur & 31u] == 0u && cpu->ld_delay[0] == 0u)) &&
           (cpu->cop0[PSX_COP0_SR] & 0x10000u) == 0u && (uint32_t)(b + total) >= b;
}

/* The load of such a pair: *led (the run's fetch tests) becomes whether the usual state held, in
 * which case the load is untimed; otherwise it is the plain timed load. */
PSX_CYC_HOT uint32_t psx_cyc_load_word_led(int* led, uint32_t total, CPUState* cpu,
                                           uint32_t address, uint32_t rt, uint32_t mask) {
    if (PSX_CYC_LIKELY(*led && psx_cyc__led_usual(cpu, address, total)))
        return psx_cyc__ram_word(address);
    *led = 0;
    return psx_cyc_load_word(cpu, address, rt, mask);
}
PSX_CYC_HOT uint32_t psx_cyc_load_half_led(int* led, uint32_t total, CPUState* cpu,
                                           uint32_t address, uint32_t rt, uint32_t mask) {
    if (PSX_CYC_LIKELY(*led && psx_cyc__led_usual(cpu, address, total)))
        return psx_cyc__ram_half(address);
    *led = 0;
    return psx_cyc_load_half(cpu, address, rt, mask);
}

/* A byte load charges its wait at once with the open batch folded in (psx_cyc__load_byte_inline):
 * its usual case also needs the fold (the batch, the instruction's cycle and the wait: fold) to
 * stay short of the next device event, so that no device runs. */
PSX_CYC_HOT uint32_t psx_cyc_load_byte_led(int* led, uint32_t fold, CPUState* cpu, uint32_t address,
                                           uint32_t rt, uint32_t mask) {
    if (PSX_CYC_LIKELY(*led && address <= 0xBFFFFFFFu && g_psx_poll_proof == 0 &&
                       psx_cyc__led_usual(cpu, address, fold) &&
                       psx_cyc_short_of_service(g_psx_cyc_batch + fold)))
        return g_psx_ram[address & g_psx_ram_mask];
    *led = 0;
    return psx_cyc_load_byte(cpu, address, rt, mask);
}

/* The rest of the usual case, after the caller cleared the countdowns the load, the lead and the
 * run name and set the loaded register's: rt's countdown is current, nothing pending or retired,
 * and the whole charge is in the batch. */
PSX_CYC_HOT void psx_cyc__led_state(CPUState* cpu, uint32_t rt) {
    cpu->ld_which_prev = (uint8_t)PSX_LD_NONE;
    cpu->ld_cur = (uint8_t)rt;
}
PSX_CYC_HOT void psx_cyc_led_finish(CPUState* cpu, uint32_t rt, uint32_t total) {
    psx_cyc__led_state(cpu, rt);
    g_psx_cyc_batch += total;
}
/* After a byte load: the batch and the load's fold went into the clock, and the batch holds only
 * the run's charge (after). */
PSX_CYC_HOT void psx_cyc_led_finish_byte(CPUState* cpu, uint32_t rt, uint32_t fold,
                                         uint32_t after) {
    psx_cyc__led_state(cpu, rt);
    psx_clock_add((uint64_t)g_psx_cyc_batch + fold);
    psx_cyc_batch_clear();
    g_psx_cyc_batch = after;
}

/* ---- A whole block timed at once ---------------------------------------------------------------
 * Most blocks start in the usual state: charges only grow the batch and timed loads stay inline,
 * every countdown is zero and no load is pending, the cache is not isolated, the load delay is on,
 * every fetch of the block hits and the batch takes the block's largest charge without wrapping.
 * From there, while every load reads RAM, the block's timing and load-delay state are the same
 * whatever it computes: the recompiler works them out and the block only tests the usual state at
 * its head (_bf), reads RAM at its loads, adds the charges made so far to the batch before each
 * store and at its end, and writes the load-delay fields its steps would have left. Whatever
 * breaks the usual state on the way (a load outside RAM, a byte load that would reach the next
 * device event, a store after which the switches no longer allow it, an instruction the
 * recompiler does not time this way) first writes the state as the steps so far would have left
 * it (psx_cyc_block_leave) and hands the rest of the block to the per-instruction forms, which
 * test !_bf. */

/* The load-delay state at a point of such a block, and the charges not yet in the batch. -1: the
 * field as the block found it. The countdowns of registers 0-31 are all zero at the head, so the
 * table holds all of them. */
typedef struct PsxCycLeave {
    uint32_t charge, live;
    int16_t cur, absorb, prev;
    uint8_t which_t;
    uint8_t delay[32];
} PsxCycLeave;

PSX_CYC_COLD void psx_cyc_block_leave(CPUState* cpu, const PsxCycLeave* s) {
    memcpy(cpu->ld_delay, s->delay, sizeof s->delay);
    cpu->ld_live = s->live;
    cpu->ld_which_t = s->which_t;
    if (s->cur >= 0) cpu->ld_cur = (uint8_t)s->cur;
    if (s->absorb >= 0) cpu->ld_absorb = (uint32_t)s->absorb;
    if (s->prev >= 0) cpu->ld_which_prev = (uint8_t)s->prev;
    g_psx_cyc_batch += s->charge; /* the head made room for every charge of the block */
}

/* The readiness of a run at a block's head that also makes the block's slice test: that of
 * psx_cyc_run_ready, whose switch test includes precise slicing, so that a ready run needs no
 * slice test. */
#define psx_cyc_run_ready_head(cpu) psx_cyc_run_ready(cpu)

/* The co-simulation build's check that a head entered warm found the load delay on and the batch
 * within its bound, as every way in warm ensures: reports and aborts otherwise. */
void psx_cyc_warm_head_broken(void);

/* The head's test of a block timed at once; total bounds every charge the block makes. */
PSX_CYC_HOT int psx_cyc_block_usual(const CPUState* cpu, uint32_t total) {
    const uint32_t b = g_psx_cyc_batch;
    return PSX_SW_HEAD_PLAIN() && cpu->ld_live == 0u && cpu->ld_which_t == PSX_LD_NONE &&
           (cpu->cop0[PSX_COP0_SR] & 0x10000u) == 0u && g_psx_load_delay > 0 &&
           b <= PSX_CYC_BATCH_BOUND - total;
}

/* The same test at a head entered warm (psx_runtime.h): the switches, the pending load and the
 * cache isolation were found as the test wants them there, so what is left is what the block
 * before may have changed, the countdowns. The load delay was on at the head of a block timed at
 * once before, or where the quiet limit was armed, and stays as it was first read; the batch is
 * below its bound after a quiet edge, or as a head found it plus the charges of the blocks it
 * fell through since. */
PSX_CYC_HOT int psx_cyc_block_usual_warm(const CPUState* cpu) {
#ifdef PSX_COSIM
    if (g_psx_load_delay <= 0 || g_psx_cyc_batch > 2u * PSX_CYC_BATCH_BOUND)
        psx_cyc_warm_head_broken();
#endif
    return cpu->ld_live == 0u;
}

/* The test at the idle entry of a run's head, which a warm edge takes from a block that ends with
 * no countdown running, no load pending and none retired (a block timed at once whose model ends
 * so, or one plain run whose head found no countdown running, also by falling through): nothing
 * is left to test. The co-simulation build checks what a run relies on there. */
PSX_CYC_HOT int psx_cyc_run_usual_idle(const CPUState* cpu) {
#ifdef PSX_COSIM
    if (cpu->ld_live != 0u || cpu->ld_which_t != PSX_LD_NONE || cpu->ld_which_prev != PSX_LD_NONE)
        psx_cyc_warm_head_broken();
#else
    (void)cpu;
#endif
    return 1;
}

/* The same at the idle entry of a head timed at once, which only an edge reaches: that edge also
 * found the load delay on and the batch within its bound, which the co-simulation build checks
 * as well. */
PSX_CYC_HOT int psx_cyc_block_usual_idle(const CPUState* cpu) {
#ifdef PSX_COSIM
    if (g_psx_load_delay <= 0 || g_psx_cyc_batch > 2u * PSX_CYC_BATCH_BOUND)
        psx_cyc_warm_head_broken();
#endif
    return psx_cyc_run_usual_idle(cpu);
}

/* The test at a head that a run falls into warm: the run's own head tests neither the load delay
 * nor the batch, so this does. */
PSX_CYC_HOT int psx_cyc_block_usual_after_run(const CPUState* cpu, uint32_t total) {
    return cpu->ld_live == 0u && g_psx_load_delay > 0 &&
           g_psx_cyc_batch <= PSX_CYC_BATCH_BOUND - total;
}

/* The second test of such a block whose head found a countdown running, just after its first
 * load, timed on its own: the state there is the one the block's model has after that load when
 * rt is pending with the countdown of a RAM load, prev the retired register and nothing running,
 * which the load leaves after ending the countdown the head found. Then the record is left as a
 * head that held leaves it, no load pending (the block's model holds it until the block writes
 * its state), and the model's charges before the load (pre, which such a head would not have
 * added yet) come out of the batch, which holds them as charged one by one (the model's less what
 * the countdown absorbed): the rest of the block adds them back with its own. */
PSX_CYC_HOT int psx_cyc_block_usual_after_load(CPUState* cpu, uint32_t total, uint32_t rt,
                                               uint32_t prev, uint32_t pre) {
    const uint32_t b = g_psx_cyc_batch;
    if (PSX_SW_HEAD_PLAIN() && cpu->ld_live == 0u && cpu->ld_which_t == rt && cpu->ld_cur == 0u &&
        cpu->ld_which_prev == prev && cpu->ld_absorb == 5u &&
        (cpu->cop0[PSX_COP0_SR] & 0x10000u) == 0u && g_psx_load_delay > 0 && b >= pre &&
        b <= PSX_CYC_BATCH_BOUND - total) {
        g_psx_cyc_batch = b - pre;
        cpu->ld_which_t = (uint8_t)PSX_LD_NONE;
        return 1;
    }
    return 0;
}

/* A MULT or DIV of such a block: the batch is not folded first. The result's ready cycle counts
 * the batch and the block's charges not yet added to it (pending), as the folded clock would. */
PSX_CYC_HOT void psx_muldiv_set_block(int bf, CPUState* cpu, uint32_t pending, uint32_t latency) {
    if (PSX_CYC_LIKELY(bf)) {
        cpu->muldiv_ready_cycle = psx_cycle_count + g_psx_cyc_batch + pending + latency;
        return;
    }
    psx_muldiv_set(cpu, latency);
}

/* The longest wait a multiply or divide can leave (a division's). */
#define PSX_MULDIV_MAX_WAIT 37u

/* An MFHI or MFLO of such a block, whose current countdown the model knows to be zero (a stall
 * absorbs nothing): the wait for the result joins the batch. Past the longest wait the block
 * leaves the usual state here (at, the state after the instruction's step) for the exact stall. */
PSX_CYC_HOT void psx_muldiv_stall_block(int* bf, CPUState* cpu, uint32_t pending,
                                        const PsxCycLeave* at) {
    if (PSX_CYC_LIKELY(*bf)) {
        const uint64_t now = psx_cycle_count + g_psx_cyc_batch + pending;
        const uint64_t ready = cpu->muldiv_ready_cycle;
        if (PSX_CYC_LIKELY(now >= ready)) return;
        {
            const uint64_t wait = ready - now;
            if (wait == 1u) {
                /* A single outstanding cycle is absorbed. */
                cpu->muldiv_ready_cycle = now;
                return;
            }
            if (PSX_CYC_LIKELY(wait <= PSX_MULDIV_MAX_WAIT)) {
                g_psx_cyc_batch += (uint32_t)wait;
                return;
            }
        }
        psx_cyc_block_leave(cpu, at);
        *bf = 0;
    }
    psx_muldiv_stall(cpu);
}

/* A word or half-word load of such a block: 1 when it only reads RAM; else the block leaves the
 * usual state here (at, the state before the load) and the load is timed as usual. */
PSX_CYC_HOT int psx_cyc_block_ram(int* bf, CPUState* cpu, uint32_t address, const PsxCycLeave* at) {
    if (PSX_CYC_LIKELY(*bf)) {
        if (PSX_CYC_LIKELY((address & 0x1F800000u) == 0u)) return 1;
        psx_cyc_block_leave(cpu, at);
        *bf = 0;
    }
    return 0;
}

/* A byte load charges its wait at once, the batch folded in (psx_cyc__load_byte_inline): held is
 * what the batch would hold by then (the block's charges not yet in it, the load's own cycle
 * included) and wait the load's wait. Only while that reaches no device event; else as
 * psx_cyc_block_ram. With no device event reached the fold would service nothing, so the charges
 * stay in the batch, marked as carried (an escape counts them, as it would folded ones): every
 * reader of the clock takes the batch in, and the head's room test covers the sum. */
PSX_CYC_HOT int psx_cyc_block_byte(int* bf, CPUState* cpu, uint32_t address, uint32_t held,
                                   uint32_t wait, const PsxCycLeave* at) {
    if (PSX_CYC_LIKELY(*bf)) {
        const uint32_t b = g_psx_cyc_batch + held + wait;
        if (PSX_CYC_LIKELY(PSX_CYC_BYTE_RAM_WINDOW(address) && g_psx_poll_proof == 0 &&
                           psx_cyc_short_of_service(b))) {
            g_psx_cyc_batch = b;
            g_psx_cyc_batch_kept = b;
            return 1;
        }
        psx_cyc_block_leave(cpu, at);
        *bf = 0;
    }
    return 0;
}
#define psx_cyc_block_ram_byte(address) (g_psx_ram[(address)&g_psx_ram_mask])

/* After a store (an I/O port may have run anything): the block leaves the usual state when the
 * switches no longer allow it (at, the state after the store). */
PSX_CYC_HOT void psx_cyc_block_stored(int* bf, CPUState* cpu, const PsxCycLeave* at) {
    if (PSX_CYC_UNLIKELY(*bf && !PSX_SW_HEAD_PLAIN())) {
        psx_cyc_block_leave(cpu, at);
        *bf = 0;
    }
}

/* ---- Interrupts and exception escapes ------------------------------------------------------- */
void psx_check_interrupts(CPUState* cpu);
void psx_check_interrupts_at(CPUState* cpu, uint32_t resume_pc);
void psx_check_interrupts_dispatch_entry(CPUState* cpu, uint32_t resume_pc);
/* The same with the clock (psx_get_cycle_count()) already read: a chained entry's (psx_chain.h). */
void psx_check_interrupts_chain_entry(CPUState* cpu, uint32_t resume_pc, uint64_t now);
int psx_rfe_mark_escape(void);
void psx_rfe_escape_check(CPUState* cpu);
void psx_restore_state_escape(void);
int psx_get_in_exception(void);
uint32_t psx_compiled_irq_resume_pc(void);
uint32_t psx_last_irq_check_pc(void);
void psx_irq_raise(int line, int detail);

/* ---- Guest exceptions and traps ------------------------------------------------------------- */
int psx_syscall(CPUState* cpu, uint32_t code);
void psx_break(CPUState* cpu, uint32_t code, uint32_t pc);
void psx_arith_overflow(CPUState* cpu);
void psx_unaligned_access(CPUState* cpu, uint32_t address, uint32_t pc);
void psx_unknown_dispatch(CPUState* cpu, uint32_t address, uint32_t physical);

/* Guest exception codes that generated code and the interpreter raise themselves, and the CAUSE
 * bit of an instruction in a branch delay slot. */
#define PSX_EXC_ADEL 4u
#define PSX_EXC_ADES 5u
#define PSX_EXC_BP 9u
#define PSX_EXC_RI 10u
#define PSX_EXC_CPU 11u
#define PSX_EXC_BD 0x80000000u

/* Enters the guest exception of cause (ExcCode << 2, PSX_EXC_BD, and for CpU the coprocessor in
 * bits 28-29) for the instruction at epc (with BD: in the delay slot of the branch at epc), as the
 * R3000A does: EPC, CAUSE, BadVaddr for the address errors (nothing else touches it), the SR mode
 * push, and pc at the vector. The caller leaves its code for the vector; nothing of the faulting
 * instruction has happened. */
PSX_CYC_COLD void psx_raise_guest_exception(CPUState* cpu, uint32_t cause, uint32_t epc,
                                            uint32_t bad_vaddr) {
    const uint32_t sr = cpu->cop0[PSX_COP0_SR], code = (cause >> 2) & 0x1Fu;
    const uint32_t keep = code == PSX_EXC_CPU ? ~0xB000007Cu : ~0x8000007Cu;
    if (code == PSX_EXC_ADEL || code == PSX_EXC_ADES) cpu->cop0[8] = bad_vaddr;
    cpu->cop0[PSX_COP0_EPC] = epc;
    cpu->cop0[PSX_COP0_CAUSE] = (cpu->cop0[PSX_COP0_CAUSE] & keep) | cause;
    cpu->cop0[PSX_COP0_SR] = (sr & ~0x3Fu) | ((sr << 2) & 0x3Cu);
    cpu->pc = (sr & 0x00400000u) ? 0xBFC00180u : 0x80000080u;
}

/* The switches a chained transfer (psx_chain.h) tests together, kept in one 8-byte word so that
 * the test is one compare with a small constant; each keeps its own name. quiet and home are 1 or
 * 0 (any other value only refuses chaining), the others 0 or not:
 *   - quiet: no diagnostic that must see every dispatched transfer is armed, every per-dispatch
 *     hook is idle and the game phase has begun (sampled on refill). A hook that gets work and a
 *     game range set anew drop it at once, so a chained transfer never skips what the dispatcher
 *     would do for them; a diagnostic armed takes effect at the next sample;
 *   - home: the running compiled code was entered by the dispatcher itself (set by the game
 *     dispatch file's entry paths): only a transfer that would go back to that dispatcher is
 *     chained;
 *   - escape_pending: an RFE's escape is waiting for the dispatcher;
 *   - ring: the dispatch tail records every transfer (fntrace.h: g_disp_tail_on). It does not
 *     refuse chaining, only the paths that leave the record out (PSX_CHAIN_GATE_SETTLED);
 *   - call_bail: a directly called function does not return to its call site, and the callers'
 *     frames unwind to the outermost dispatch. */
typedef union PsxChainGate {
    struct {
        uint8_t quiet;
        uint8_t home;
        uint8_t escape_pending;
        uint8_t ring;
        int call_bail; /* an int: overlay shards reach it through an int pointer */
    } f;
    uint64_t w;
} PsxChainGate;
typedef char psx_chain_gate_is_one_word[sizeof(PsxChainGate) == 8u ? 1 : -1];
extern PsxChainGate g_psx_chain_gate;
#define g_psx_chain_quiet (g_psx_chain_gate.f.quiet)
#define g_psx_chain_home (g_psx_chain_gate.f.home)
#define g_rfe_escape_pending (g_psx_chain_gate.f.escape_pending)
#ifndef PSX_OVERLAY_SHARD
#define g_psx_call_bail (g_psx_chain_gate.f.call_bail)
#else
extern int g_psx_call_bail; /* a shard reaches the bail through its slot (psx_overlay_shard.h) */
#endif
/* Whether the gate lets a transfer be chained: quiet, home, no escape pending and no bail (the
 * ring's byte aside). */
#define PSX_CHAIN_GATE_OPEN() ((g_psx_chain_gate.w & ~(uint64_t)0xFF000000u) == 0x0101u)
/* The same with the dispatch tail not recording either: the one test of the paths that make no
 * entry in it. */
#define PSX_CHAIN_GATE_SETTLED() (g_psx_chain_gate.w == 0x0101u)
extern uint64_t g_psx_bail_first;
extern uint64_t g_psx_bail_resolved;
extern uint64_t g_psx_bail_flattened;
extern uint64_t g_psx_bail_anomaly;

/* ---- GTE, its enhancement hooks and precise geometry ---------------------------------------- */
void gte_execute(CPUState* cpu, uint32_t command);
uint32_t gte_read_data(CPUState* cpu, uint32_t reg);
uint32_t gte_read_ctrl(CPUState* cpu, uint32_t reg);
void gte_write_data(CPUState* cpu, uint32_t reg, uint32_t value);
void gte_write_ctrl(CPUState* cpu, uint32_t reg, uint32_t value);
void gte_precision_store_word(uint32_t address, uint32_t reg);
int gte_ws_set_suppress(int on);
int gte_nclip_precise_bltz(int32_t mac0);

/* Precise values are tracked only for interpreted code: in compiled code the hooks vanish. */
#define PGXP_ALU(word, dst, a, b) ((void)(word), (void)(dst), (void)(a), (void)(b))
#define PGXP_MULDIV(word, hi, lo, rs, rt) \
    ((void)(word), (void)(hi), (void)(lo), (void)(rs), (void)(rt))
#define PGXP_LOAD(word, address, value) ((void)(word), (void)(address), (void)(value))
#define PGXP_STORE(word, address, value) ((void)(word), (void)(address), (void)(value))
#define PGXP_COP2(word, value, address) ((void)(word), (void)(value), (void)(address))

/* ---- Kernel bless, stale-code guards ------------------------------------------------------- */
/* Return check of a nested call (nested-mode generated code and the BIOS dispatchers). */
int psx_call_contract(CPUState* cpu, uint32_t expected_ra, uint32_t sp_before);

int psx_kernel_bless_dispatchable(uint32_t physical);
int dirty_ram_is_dirty(uint32_t physical);
int dirty_ram_text_native_ok(uint32_t physical);
int dirty_ram_text_native_ok_ranges(const uint32_t* lo_len_pairs, uint32_t count);
int dirty_ram_text_native_ok_ranges_from(const uint32_t* lo_len_pairs, uint32_t count,
                                         uint32_t exec_pc);

/* ---- Function trace, VSync-query shortcut, data shards, BIOS HLE ---------------------------- */
int fntrace_is_game_started(void);
void fntrace_record(CPUState* cpu, uint32_t target);
int psx_vsync_query_hle_try(CPUState* cpu, uint32_t address);
int psx_vsync_query_hle_enter(CPUState* cpu, uint32_t func, uint32_t counter_addr,
                              uint32_t status_ptr_addr, uint32_t timer_ptr_addr,
                              uint32_t timer_cache_addr);
int psx_datashard_enter(CPUState* cpu, uint32_t key);
void psx_datashard_ret(CPUState* cpu);
extern int (*g_psx_bios_hle_hook)(CPUState* cpu, uint32_t physical);

/* ---- Dispatch and run-time code ------------------------------------------------------------- */
void psx_dispatch(CPUState* cpu, uint32_t address);
void psx_dispatch_call(CPUState* cpu, uint32_t address, uint32_t return_address);
/* Nested-mode generated code runs a guest address to its return; overlay-mode code reports an
 * entry at an address its function does not serve. */
void call_by_address(CPUState* cpu, uint32_t address);
void psx_native_bad_entry(CPUState* cpu, uint32_t owner, uint32_t entry_pc);
int dirty_ram_dispatch(CPUState* cpu, uint32_t address, uint32_t stop_address);
int psx_slice_block_impl(CPUState* cpu, uint32_t pc, uint32_t count, int flag);
extern int g_psx_dispatch_depth;
extern uint64_t g_dispatch_static_hits;
extern int g_psx_cps_mode;
extern uint32_t g_psx_draw_distance_clamp;

/* True only when precise slicing is on and the slice asks the caller to return. */
#define psx_slice_block(cpu, pc, count, flag) \
    (g_psx_precise_slice != 0 && psx_slice_block_impl((cpu), (pc), (count), (flag)) != 0)

/* ---- Debug globals and hooks ---------------------------------------------------------------- */
extern uint32_t g_psx_last_fn_entry;
/* The PC of the last guest store that went through the bus (every store the interpreter makes,
 * and every store of generated code but those that took the short path into plain RAM, which
 * nothing attributes). */
extern uint32_t g_debug_last_store_pc;
extern uint32_t g_debug_current_func_addr;
extern uint64_t s_frame_count;
void debug_server_log_probe(uint32_t pc, CPUState* cpu);
void debug_server_trace_dispatch(uint32_t function_address);

#ifdef __cplusplus
}
#endif

#endif
