/* Machine set-up and run loop of the recompiled-guest harness: loads a PS-X EXE's text into guest
 * RAM, sets up the CPU record as start-up would (stack from the header, $ra at a sentinel), and
 * runs the program through the generated game dispatch table until it returns to the sentinel.
 * Exception vectors the machine core dispatches run through the same table. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "harness_runtime.h"

#include "interp_api.h"
#include "psx_clock.h"
#include "psx_dirty_ram.h"
#include "psx_dispatch_hook_gate.h"
#include "psx_guest_tty.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_runtime.h"

/* The generated dispatch file. */
int psx_dispatch_game_compiled(CPUState* cpu, uint32_t addr);
const void* psx_game_valid_entry(uint32_t addr);
int psx_game_run_valid_entry(CPUState* cpu, const void* entry, uint32_t addr);

typedef void (*PsxSeamDispatchFn)(CPUState* cpu, uint32_t address);
void psx_seam_set_dispatch(PsxSeamDispatchFn fn);
typedef void (*PsxSeamDispatchCallFn)(CPUState* cpu, uint32_t addr, uint32_t return_addr);
void psx_seam_set_dispatch_call(PsxSeamDispatchCallFn fn);

uint64_t g_harness_dispatches;
uint64_t g_harness_step_limit = 200000000ull;

/* The RAM exception vector's "lui $k0, hi; addiu $k0, $k0, lo; jr $k0" stub, as the core decodes it
 * for interrupts: the handler address, also left in $k0. */
static int harness_vector_target(CPUState* cpu, uint32_t* target) {
    const uint32_t w0 = cpu->read_word(0x80000080u), w1 = cpu->read_word(0x80000084u);
    if ((w0 & 0xFFFF0000u) != 0x3C1A0000u || (w1 & 0xFFFF0000u) != 0x275A0000u) return 0;
    *target = (w0 << 16) + (uint32_t)(int32_t)(int16_t)(w1 & 0xFFFFu);
    cpu->gpr[26] = *target;
    return 1;
}

/* Runs compiled code from address, one continuation at a time, until the sentinel is reached;
 * an exception frame is left through the core's RFE escape. Code compiled with nested calls
 * (the dispatch file sets no continuation-passing marker) returns to its caller with no PC
 * left behind: the call it serves (the program's entry, or a nested call through
 * psx_dispatch) is then complete. An address with no row goes to the run-time fallback,
 * which interprets it: code the program wrote into RAM, and in nested code any address inside
 * a function (a computed jump's target, a call's return point).
 * A nested call whose callee did not come back to it starts a bail: inner runs return so that
 * the compiled frames unwind, and the outermost one goes on with the guest's real flow. */
/* The same, stopping at stop (when not 0): a nested call by address ends at its own return
 * address, with no PC left behind, as the program's dispatcher ends it. */
static void harness_run_until(CPUState* cpu, uint32_t address, uint32_t stop) {
    const int outermost = g_psx_dispatch_depth == 0;
    uint32_t pc = address;
    while (pc != HARNESS_SENTINEL_PC) {
        if (stop != 0 && pc == stop) {
            cpu->pc = 0;
            return;
        }
        int ran;
        uint32_t target;
        const void* entry;
        if (++g_harness_dispatches > g_harness_step_limit) {
            fprintf(stderr, "harness: step limit reached at 0x%08X\n", pc);
            exit(2);
        }
        ++g_psx_dispatch_depth;
        cpu->pc = 0;
        /* The way the program's dispatcher enters compiled code, so that its transfers chain. */
        entry = psx_game_valid_entry(pc);
        ran = entry ? psx_game_run_valid_entry(cpu, entry, pc) : 0;
        /* The exception vector holds no compiled code, only the guest's own jump stub. */
        if (!ran && pc == 0x80000080u && harness_vector_target(cpu, &target)) {
            --g_psx_dispatch_depth;
            pc = target;
            continue;
        }
        if (!ran) ran = dirty_ram_dispatch(cpu, pc, stop);
        --g_psx_dispatch_depth;
        if (!ran) {
            fprintf(stderr, "harness: no compiled code at 0x%08X\n", pc);
            exit(2);
        }
        psx_rfe_escape_check(cpu);
        if (g_psx_call_bail) {
            if (!outermost) return;
            g_psx_call_bail = 0;
        }
        pc = cpu->pc;
        if (pc == 0 && !g_psx_cps_mode) return;
        if (pc == 0) {
            fprintf(stderr, "harness: compiled code left no continuation\n");
            exit(2);
        }
    }
}

void harness_run_from(CPUState* cpu, uint32_t address) { harness_run_until(cpu, address, 0); }

static void harness_call_from(CPUState* cpu, uint32_t address, uint32_t return_address) {
    harness_run_until(cpu, address, return_address);
}

static uint32_t le32(const unsigned char* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static int harness_load_exe(const char* path, uint32_t* entry, uint32_t* stack) {
    unsigned char header[2048];
    FILE* f = fopen(path, "rb");
    uint32_t load, size;
    if (!f) {
        fprintf(stderr, "harness: cannot open %s\n", path);
        return 0;
    }
    if (fread(header, 1, sizeof header, f) != sizeof header || memcmp(header, "PS-X EXE", 8) != 0) {
        fprintf(stderr, "harness: %s is no PS-X EXE\n", path);
        fclose(f);
        return 0;
    }
    *entry = le32(header + 0x10);
    load = le32(header + 0x18);
    size = le32(header + 0x1C);
    *stack = le32(header + 0x30) ? le32(header + 0x30) + le32(header + 0x34) : 0x801FFFF0u;
    if ((load & 0x1FFFFFFFu) + (uint64_t)size > PSX_RAM_2MB) {
        fprintf(stderr, "harness: text of %s does not fit main RAM\n", path);
        fclose(f);
        return 0;
    }
    if (fread(memory_get_ram_ptr() + (load & 0x1FFFFFFFu), 1, size, f) != size) {
        fprintf(stderr, "harness: %s is shorter than its header says\n", path);
        fclose(f);
        return 0;
    }
    fclose(f);
    /* As start-up does: the loaded text is the reference compiled code is checked against. */
    dirty_ram_register_text_image(load & 0x1FFFFFFFu, memory_get_ram_ptr() + (load & 0x1FFFFFFFu),
                                  size);
    return 1;
}

int harness_boot(CPUState* cpu, const char* exe_path, uint32_t* entry) {
    uint32_t stack = 0;
    /* The machine's boot, as start-up does it, with no ROM: the program's text stands in for the
     * BIOS. */
    PsxMachineConfig machine = {0};
    machine.cpu = cpu;
    if (!psx_machine_boot(&machine)) return 0;
    cpu->cop0[PSX_COP0_SR] = 0; /* BEV off: exceptions use the RAM vector at 0x80000080 */
    g_psx_load_delay = 1;
    psx_guest_tty_reset();
    if (!harness_load_exe(exe_path, entry, &stack)) return 0;
    psx_seam_set_dispatch(harness_run_from);
    psx_seam_set_dispatch_call(harness_call_from);
    /* The harness runs no mods and no text translation: their dispatch hooks have no work. */
    psx_dispatch_hook_set_idle(PSX_DISPATCH_HOOK_MODS | PSX_DISPATCH_HOOK_TRANSLATION, 1);
    cpu->gpr[29] = stack;
    cpu->gpr[31] = HARNESS_SENTINEL_PC;
    return 1;
}
