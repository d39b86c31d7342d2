/* The built-in rows of the machine's life cycle: the core's (CPU record, I-cache, clock, bus,
 * dispatch state, interrupts, root counters), the interpreter's lockstep shadow, the GPU's and the
 * devices'. Their order is the boot
 * order: the clock first, since the devices time their first events from it. */
#include <string.h>

#include "cdrom.h"
#include "dma_controller.h"
#include "gpu_state.h"
#include "interp_api.h"
#include "interrupts.h"
#include "machine_internal.h"
#include "mdec_decoder.h"
#include "psx_device_service.h"
#include "psx_exec_state.h"
#include "psx_icache.h"
#include "psx_latency_rings.h"
#include "psx_memory.h"
#include "root_counters.h"
#include "scheduler.h"
#include "sio_port.h"
#include "spu_state.h"

/* The console's reset values (pc at the reset vector, SR with BEV, LZCR 32); the bus reads SR
 * from this record. */
static void cpu_reset(void) {
    CPUState* cpu = psx_machine_cpu();
    psx_cpu_state_reset_for_boot(cpu);
    memory_set_sr_ptr(&cpu->cop0[PSX_COP0_SR]);
}

/* The controller is bound to the record's CAUSE only once its lines are clear: binding copies the
 * pending lines into CAUSE at once, and a stale IP2 would outlive the reset. */
static void interrupts_reset(void) {
    interrupts_init();
    psx_irq_set_cause_ptr(&psx_machine_cpu()->cop0[PSX_COP0_CAUSE]);
}

static uint32_t icache_save(uint8_t* out) {
    if (out) psx_icache_snapshot_write(out);
    return PSX_ICACHE_SNAPSHOT_BYTES;
}
static int icache_load(const uint8_t* in, uint32_t length) {
    if (length != PSX_ICACHE_SNAPSHOT_BYTES) return 0;
    psx_icache_snapshot_read(in);
    return 1;
}

static uint32_t timers_save(uint8_t* out) {
    if (out) timers_snapshot_write(out);
    return PSX_TIMERS_SNAPSHOT_BYTES;
}

/* The clock at cycle 0 with no device service in progress (a run that stopped inside one left the
 * mark set). */
static void clock_reset(void) {
    psx_in_device_service = 0;
    psx_cycles_reset_for_boot();
}

/* No dispatch in progress, no call unit open and no guest thread for the scheduler to resume or
 * return to; the debug marks and the starvation ring of the previous run forgotten. */
static void exec_reset(void) {
    g_psx_dispatch_depth = 0;
    g_call_unit_depth = 0;
    psx_scheduler_top_level_resume_clear();
    g_sched_return_tcb = 0;
    g_debug_current_func_addr = 0;
    g_debug_last_store_pc = 0;
    starvation_ring_reset();
}

static void gpu_reset(void) {
    gpu_set_power_on_video_mode(psx_machine_config()->pal);
    gpu_init();
    gpu_vblank_clear_deferred_present();
}
static uint32_t gpu_save(uint8_t* out) {
    if (out) gpu_snapshot_write(out);
    return gpu_snapshot_bytes();
}

static uint32_t dma_save(uint8_t* out) {
    if (out) (void)dma_snapshot_write(out);
    return dma_snapshot_bytes();
}
static uint32_t mdec_save(uint8_t* out) {
    if (out) (void)mdec_snapshot_write(out);
    return mdec_snapshot_bytes();
}
static uint32_t sio_save(uint8_t* out) {
    if (out) (void)sio_snapshot_write(out);
    return sio_snapshot_bytes();
}
static uint32_t spu_save(uint8_t* out) {
    if (out) spu_snapshot_write(out);
    return spu_snapshot_bytes();
}

static void cdrom_reset(void) { cdrom_init(psx_machine_config()->disc_path); }
static uint32_t cdrom_save(uint8_t* out) {
    if (out) cdrom_snapshot_write(out);
    return cdrom_snapshot_bytes();
}

static const PsxMachineModule k_builtin_modules[] = {
    {"cpu", cpu_reset, NULL, NULL},
    {"icache", psx_icache_reset, icache_save, icache_load},
    {"clock", clock_reset, NULL, NULL},
    {"memory", memory_reset, NULL, NULL},
    {"exec", exec_reset, NULL, NULL},
    {"lockstep", ls_shadow_abort, NULL, NULL},
    {"gpu", gpu_reset, gpu_save, gpu_snapshot_read},
    {"dma", dma_init, dma_save, dma_snapshot_read},
    {"mdec", mdec_init, mdec_save, mdec_snapshot_read},
    {"timers", timers_init, timers_save, timers_snapshot_read},
    {"interrupts", interrupts_reset, NULL, NULL},
    {"sio", sio_init, sio_save, sio_snapshot_read},
    {"spu", spu_init, spu_save, spu_snapshot_read},
    {"cdrom", cdrom_reset, cdrom_save, cdrom_snapshot_read},
};

int machine_builtin_count(void) {
    return (int)(sizeof k_builtin_modules / sizeof k_builtin_modules[0]);
}

const PsxMachineModule* machine_builtin_at(int index) { return &k_builtin_modules[index]; }
