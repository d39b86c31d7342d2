/* Hand-written guest code in the shape the recompilers emit, run against the machine core: a
 * word-summing loop with timed loads and per-instruction steps, a multiply whose result is read
 * early, a store and a byte load back. Prints the results and the guest cycles charged. Built by
 * the core tests with every C compiler on PATH; all must print the same line. */
#include <stdio.h>

#include "interrupts.h"
#include "psx_clock.h"
#include "psx_device_service.h"
#include "psx_icache.h"
#include "psx_memory.h"
#include "psx_runtime.h"
#include "root_counters.h"

/* MIPS register numbers, used as indexes into cpu->gpr. M(r) makes the one-bit mask by which the
   timing calls are told which registers an instruction reads. */
#define R_V0 2
#define R_V1 3
#define R_A0 4
#define R_A1 5
#define R_A2 6
#define R_T0 8
#define R_T1 9
#define M(r) (1u << (r))

/* loop: lw t0,0(a0); addiu a0,a0,4; addu v0,v0,t0; addiu a1,a1,-1; bne a1,zero,loop; nop
 * then: multu v0,a2; mflo v1; sw v1,0x400(zero); lbu t1,0x400(zero); jr ra; nop */
static void func_80010000(CPUState* cpu) {
#if defined(PSX_ENABLE_BLOCK_CYCLES) && (defined(__GNUC__) || defined(__clang__))
    /* The cleanup attribute makes the compiler call psx_cyc_bb_defer_cleanup when the function's
       scope is left, whichever way that happens, so the deferral begun on the next line is always
       paired with its end. The variable exists only to carry the attribute. */
    __attribute__((cleanup(psx_cyc_bb_defer_cleanup))) int _psx_cyc_bb_guard = 1;
    psx_cyc_bb_defer_begin();
#endif
    uint32_t lat;
loop:
    /* Instruction cache lines are 16 bytes, so this fetch covers the first four instructions of
       the loop, 0x80010000 to 0x8001000C. The branch and its delay slot lie in the next line and
       have their own fetch below. */
    psx_icache_fetch(cpu, 0x80010000u);
    /* The load uses a0 before the addiu advances it, so the two must stay in this order. */
    cpu->gpr[R_T0] = psx_cyc_load_word(cpu, cpu->gpr[R_A0], R_T0, M(R_A0));
    psx_cyc_step(cpu, M(R_A0));
    cpu->gpr[R_A0] += 4u;
    /* The mask includes t0, the register the lw above has just loaded, so the timing model can see
       that this instruction depends on the load. */
    psx_cyc_step(cpu, M(R_V0) | M(R_T0));
    cpu->gpr[R_V0] += cpu->gpr[R_T0];
    psx_cyc_step(cpu, M(R_A1));
    cpu->gpr[R_A1] -= 1u;
    psx_icache_fetch(cpu, 0x80010010u);
    /* The branch and the nop in its delay slot are both charged before the test, because the delay
       slot runs whether or not the branch is taken. */
    psx_cyc_step(cpu, M(R_A1));
    psx_cyc_step(cpu, 0);
    /* The count is tested after it is decremented, so the body runs at least once. An initial a1
       of 0 would wrap to 0xFFFFFFFF and loop 2^32 times; the caller must pass 1 or more. */
    if (cpu->gpr[R_A1] != 0u) goto loop;

    psx_icache_fetch(cpu, 0x80010018u);
    psx_cyc_step(cpu, M(R_V0) | M(R_A2));
    {
        /* One operand is widened first so that the product keeps all 64 bits for hi and lo. With
           the values from main it is 2080 * 3 = 6240, which leaves hi at 0. */
        uint64_t p = (uint64_t)cpu->gpr[R_V0] * cpu->gpr[R_A2];
        cpu->lo = (uint32_t)p;
        cpu->hi = (uint32_t)(p >> 32);
    }
    /* The latency depends on the value of the first operand, v0. The result is already in cpu->lo,
       so the set and stall calls affect only the time: mflo follows multu at once and has to wait
       for the multiplier. */
    lat = psx_mult_latency_u(cpu->gpr[R_V0]);
    psx_muldiv_set(cpu, lat);
    psx_muldiv_stall(cpu);
    psx_cyc_step(cpu, M(R_V1));
    cpu->gpr[R_V1] = cpu->lo;
    psx_cyc_step(cpu, M(R_V1));
    psx_store_cycle_barrier();
    /* The same RAM word as 0x400(zero), written through its 0x80000000 mirror. */
    cpu->write_word(0x80000400u, cpu->gpr[R_V1]);
    /* Reads the low byte of the little-endian word just stored: 6240 is 0x1860, so t1 becomes
       0x60, or 96. The mask is 0 because the base is register zero. */
    cpu->gpr[R_T1] = psx_cyc_load_byte(cpu, 0x80000400u, R_T1, 0);
    /* The batched cycles are flushed before the interrupt check, which gets the return address in
       ra as its guest address. */
    psx_cyc_batch_flush();
    psx_check_interrupts_at(cpu, cpu->gpr[31]);
}

/* Every entry point the runtime headers declare must resolve when generated code links. */
typedef void (*PsxAnyFn)(void);
/* The cast lets functions of different signatures share one table. The pointers are only compared
   with null; calling through this type would be undefined. */
#define F(fn) (PsxAnyFn)(fn)
static PsxAnyFn const k_interface[] = {
    F(psx_advance_cycles_slow),
    F(psx_devices_service_to_now),
    F(psx_get_cycle_count),
    F(psx_read_word),
    F(psx_read_half),
    F(psx_read_byte),
    F(psx_write_word),
    F(psx_write_half),
    F(psx_write_byte),
    F(psx_host_write_word),
    F(psx_host_write_half),
    F(psx_host_write_byte),
    F(psx_mod_gpu_dma_resolve_address),
    F(psx_cyc_load_word_slow),
    F(psx_cyc_load_half_slow),
    F(psx_cyc_load_byte),
    F(psx_cyc_load_word_timing_only),
    F(psx_cyc_lwc2_read),
    F(psx_load_delay_enabled),
    F(psx_muldiv_set),
    F(psx_muldiv_stall),
    F(psx_mult_latency_s),
    F(psx_mult_latency_u),
    F(psx_gte_cmd_latency),
    F(psx_gte_set),
    F(psx_gte_stall),
    F(psx_gte_read),
    F(psx_icache_fetch),
    F(psx_check_interrupts),
    F(psx_check_interrupts_at),
    F(psx_check_interrupts_dispatch_entry),
    F(psx_check_interrupts_chain_entry),
    F(psx_rfe_mark_escape),
    F(psx_rfe_escape_check),
    F(psx_restore_state_escape),
    F(psx_get_in_exception),
    F(psx_compiled_irq_resume_pc),
    F(psx_last_irq_check_pc),
    F(psx_irq_raise),
    F(psx_syscall),
    F(psx_break),
    F(psx_arith_overflow),
    F(psx_unaligned_access),
    F(psx_unknown_dispatch),
    F(gte_execute),
    F(gte_read_data),
    F(gte_read_ctrl),
    F(gte_write_data),
    F(gte_write_ctrl),
    F(gte_precision_store_word),
    F(gte_ws_set_suppress),
    F(gte_nclip_precise_bltz),
    F(psx_kernel_bless_dispatchable),
    F(dirty_ram_is_dirty),
    F(dirty_ram_text_native_ok),
    F(dirty_ram_text_native_ok_ranges),
    F(dirty_ram_text_native_ok_ranges_from),
    F(fntrace_is_game_started),
    F(fntrace_record),
    F(psx_vsync_query_hle_try),
    F(psx_vsync_query_hle_enter),
    F(psx_datashard_enter),
    F(psx_datashard_ret),
    F(psx_dispatch),
    F(psx_dispatch_call),
    F(dirty_ram_dispatch),
    F(psx_slice_block_impl),
    F(debug_server_log_probe),
    F(debug_server_trace_dispatch),
    F(psx_game_text_native_ok),
    F(psx_game_address_in_text),
    F(psx_mod_function_entry),
    F(psx_game_option_store),
    F(psx_segment_miss_record_kind),
    F(psx_segment_miss_record),
    F(psx_segment_miss_note),
    F(psx_segment_miss_home),
    F(psx_segment_miss_total),
    F(psx_segment_miss_unique),
    F(psx_segment_miss_get),
    F(psx_segment_miss_kind_name),
    F(psx_segment_miss_summary),
    F(psx_segment_miss_reset),
};

/* Taking these addresses makes the linker resolve each symbol, so an absent one normally fails the
   link before this count is ever made. */
static unsigned interface_resolved(void) {
    unsigned i, n = 0;
    const void* globals[] = {&psx_cycle_count,
                             &psx_next_service_cycle,
                             &psx_in_device_service,
                             &g_psx_cyc_batch,
                             &g_psx_cyc_batch_limit,
                             &g_psx_local_acc,
                             &g_psx_cyc_bb_defer,
                             &g_event_step_conservative,
                             &g_psx_render_pass_active,
                             &g_psx_load_delay,
                             &g_psx_ram,
                             &g_psx_ram_mask,
                             &g_psx_ram_size,
                             &g_ls_mode,
                             &g_ls_replay_active,
                             &g_ds_recording,
                             &g_psx_call_bail,
                             &g_psx_bail_first,
                             &g_psx_bail_resolved,
                             &g_psx_bail_flattened,
                             &g_psx_bail_anomaly,
                             &g_psx_bios_hle_hook,
                             &g_psx_precise_slice,
                             &g_psx_dispatch_depth,
                             &g_dispatch_static_hits,
                             &g_psx_cps_mode,
                             &g_psx_draw_distance_clamp,
                             &g_psx_last_fn_entry,
                             &g_debug_last_store_pc,
                             &g_debug_current_func_addr,
                             &s_frame_count};
    for (i = 0; i < sizeof k_interface / sizeof k_interface[0]; ++i) n += k_interface[i] != 0;
    for (i = 0; i < sizeof globals / sizeof globals[0]; ++i) n += globals[i] != 0;
    return n == sizeof k_interface / sizeof k_interface[0] + sizeof globals / sizeof globals[0];
}

int main(void) {
    /* Static storage starts zeroed, and the guest loop relies on it: v0 is never set before the
       first addition. */
    static CPUState cpu;
    uint32_t i;
    /* Registers are numbered 0 to 31, so 32 names none of them; a zero here would name register 0. */
    cpu.ld_which_t = 32;
    cpu.read_word = psx_read_word;
    cpu.write_word = psx_write_word;
    cpu.read_half = psx_read_half;
    cpu.write_half = psx_write_half;
    cpu.read_byte = psx_read_byte;
    cpu.write_byte = psx_write_byte;
    g_psx_load_delay = 1;
    g_psx_icache_active = 1;
    interrupts_init();
    timers_init();
    psx_icache_reset();
    /* Set again after the init and reset calls, so that the cache model is on for the run whatever
       they leave in the flag. */
    g_psx_icache_active = 1;
    psx_cycles_reset_for_boot();
    /* Stores 1 to 64, whose sum is 64 * 65 / 2 = 2080. The array ends at 0x800010FF, clear of the
       word the guest writes at 0x80000400. */
    for (i = 0; i < 64u; ++i) psx_host_write_word(0x80001000u + 4u * i, i + 1u);
    cpu.gpr[R_A0] = 0x80001000u;
    cpu.gpr[R_A1] = 64u;
    cpu.gpr[R_A2] = 3u;
    cpu.gpr[31] = 0x80010100u;
    func_80010000(&cpu);
    /* guest_c_test.cpp compares this line as a whole, so any change to its format must be made
       there too. */
    printf("sum=%u lo=%u byte=%u cycles=%llu interface=%s\n", cpu.gpr[R_V0], cpu.gpr[R_V1],
           cpu.gpr[R_T1], (unsigned long long)psx_get_cycle_count(),
           interface_resolved() ? "linked" : "missing");
    return 0;
}
