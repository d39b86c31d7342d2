/* What the bus, the clock and the device service call outside their own files: the register
 * ports and catch-up entry points of the GPU and the peripheral devices, and the machine-core
 * modules that own RAM store effects, diagnostics and traces.
 * Declarations only; the owners define them. */
#ifndef PSX_BUS_NEIGHBOURS_H
#define PSX_BUS_NEIGHBOURS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* ---- GPU (subsystem 6) ---- */
uint32_t gpu_read_gpuread(void);
uint32_t gpu_read_gpustat(void);
void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);
void gpu_set_gp0_source(uint32_t address);
void gpu_vblank_tick(void);
void gpu_vblank_clear_deferred_present(void);

/* ---- Peripheral devices (subsystem 8) ---- */
uint32_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value, int width);
void sio_tick(int cycles);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
void sio_advance(uint32_t n);
uint32_t sio_cycles_to_irq(uint32_t imask);
int sio_timing_quiet(void);
int sio_stat_read_is_pure(void);
uint32_t dma_read(uint32_t address);
void dma_write(uint32_t address, uint32_t value);
void dma_write_masked(uint32_t address, uint32_t bits, uint32_t lane_mask);
void dma_advance(uint32_t n);
uint32_t dma_cycles_to_internal_event(void);
uint32_t dma_cycles_to_deliverable_irq(uint32_t imask);
int dma_is_idle(void);
uint32_t mdec_read(uint32_t address);
void mdec_write(uint32_t address, uint32_t value);
uint8_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint32_t value, int width);
void cdrom_advance(uint32_t n);
uint32_t cdrom_cycles_to_irq(uint32_t imask);
int cdrom_advance_is_linear(void);
int cdrom_trace_on(void);
uint16_t spu_read(uint32_t address);
void spu_write(uint32_t address, uint16_t value);
extern int g_dma_exec_depth;

/* ---- Interrupt controller and root counters (machine core) ---- */
void psx_irq_raise(int line, int detail);
uint32_t psx_irq_refresh_cause_ip2(void);
int psx_get_in_exception(void);
void interrupts_service_scheduled_events(void);
void interrupts_advance_cycles(uint32_t n);
uint32_t interrupts_cycles_to_vblank(void);
uint32_t psx_spu_sample_event_cycles_to_next(void);
void psx_spu_sample_event_service(void);
uint32_t timers_read(uint32_t address);
void timers_write(uint32_t address, uint32_t value);
void timers_advance(uint32_t cycles);
uint32_t timers_cycles_to_irq(uint32_t select);

/* ---- Run-time code loading, host, save states, debug server ---- */
extern int g_ls_suppress_record;
extern int g_idle_note_suppress;
extern int g_precise_mode;
extern void (*g_overlay_flush_pending_cycles)(void);
extern int32_t g_shadow_mmio_watch;
extern int g_ram_read_watch_active;
extern struct CPUState* debug_cpu_ptr;
uint32_t ls_read_hook(uint32_t address, int size, uint32_t value);
void ls_write_hook(uint32_t address, int size, uint32_t value);
void ls_shadow_record_unreplayable(void);
void dirty_ram_ld_delay_discard(void);
void dirty_ram_irq_ambient_resync_after_restore(void);
int psx_selfcheck_enabled(void);
struct RenderPassStoreTarget;
int render_pass_store_to(struct RenderPassStoreTarget* target, uint32_t address, uint32_t value,
                         int size);
void debug_server_trace_mmio_read(uint32_t address, uint32_t value, int width);
void debug_server_trace_mmio_write(uint32_t address, uint32_t value, int width);
void debug_server_trace_ram_read_watch(uint32_t address, uint32_t value, ...);
/* Set while the debug server's write traces record: every RAM store that lands is reported with
 * its physical address, the value before and the value stored. */
extern int g_ram_write_trace_active;
void debug_server_trace_ram_write(uint32_t phys, uint32_t old, uint32_t value, int size);

/* ---- Machine-core modules built later ---- */
/* RAM store effects and store filters: returns non-zero when the store lands. */
int psx_ram_store_effects(uint32_t phys, uint32_t value, int size);
void dirty_ram_reset_for_boot(void);
void psx_kernel_bless_reset_for_boot(void);
void ds_note_read(uint32_t address, int size);
void ds_note_write(uint32_t address, int size);
void ds_note_dma_write(void);
void starvation_watchdog_check(void);
void starvation_ring_pc_sample(void);
/* The active BIOS image's CRC-32 (0 when no backend is active). */
uint32_t psx_bios_active_image_crc32(void);

#ifdef __cplusplus
}
#endif

#endif
