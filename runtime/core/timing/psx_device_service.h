/* The device service: catches every device up to the guest clock in steps bounded by the nearest
 * device event, sets the service horizon, synchronises devices before I/O accesses, resets and
 * resynchronises the clock, and skips guest idle loops in bulk. */
#ifndef PSX_DEVICE_SERVICE_H
#define PSX_DEVICE_SERVICE_H

#include <stdint.h>

#include "cpu_state.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_SERVICE_HORIZON_CAP 0x4000u
#define PSX_WATCHDOG_INTERVAL 0x10000u
#define PSX_PC_SAMPLE_INTERVAL 0x100000u

extern int g_plp_cycle_diag;
extern uint64_t g_plp_svc_calls;
extern uint64_t g_idle_skip_cycles;
extern uint64_t g_idle_skip_count;
extern uint32_t g_idle_skip_last_pc;
extern uint32_t g_idle_skip_last_quantum;
/* Above 0 while the idle-loop detector must take no note (the overlay loader's interrupt checks). */
extern int g_idle_note_suppress;
/* Service points (I/O reads and horizon calls) that found nothing due and moved no device. */
extern uint64_t g_devices_deferred_services;

/* psx_devices_service_to_now is declared in cpu_state.h. */
void psx_devices_mmio_sync(void);
/* Before an I/O read that changes no device state: flushes pending charges and returns 1 when
 * no device event is due, so the access needs no catch-up; else 0 (call psx_devices_mmio_sync). */
int psx_devices_mmio_defer(void);
/* After anything but the clock may have changed device state: the next service catches up. */
void psx_devices_note_touched(void);
/* Moves on whenever device state may have changed by anything but the clock reaching a deferred
 * service point; equal values around a stretch of guest code mean its deferred reads all saw the
 * same device state. */
uint64_t psx_devices_epoch(void);
/* Flushes pending charges; when no device event is due before it and every device moves
 * linearly (so a charge up to it changes nothing the guest could see), returns the cycle of the
 * devices' next event (UINT64_MAX: none); otherwise 0. */
uint64_t psx_devices_quiet_until(void);
/* Brings the devices to the last service point before their state is read or changed from
 * outside the device service (queries, snapshots, host-side changes). */
void psx_devices_settle(void);
/* The catch-up core: steps every device from the sync point to psx_cycle_count. */
void psx_devices_catch_up(void);
/* One device step of n cycles (psx_cycle_count must already include them). */
void psx_devices_step(uint32_t n);
uint64_t psx_devices_synced_cycle(void);
void psx_devices_set_synced_cycle(uint64_t cycle);
int psx_idle_skip_is_enabled(void);
void psx_idle_note_check(CPUState* cpu, uint32_t pc);
uint32_t psx_idle_cycles_to_next_observable_event(void);
void psx_cycles_watchdog_fire(void);
void psx_cycles_pc_sample_fire(void);
void psx_cycles_reset_for_boot(void);
void psx_cycles_resync_after_restore(CPUState* cpu);

#ifdef __cplusplus
}
#endif

#endif
