/* The devices' answers to what the machine core asks of them (psx_device_hooks.h): the serial
 * port, the CD-ROM and DMA stepped and asked for their event distances together, and the facts
 * the interrupt controller, the bus and the reports read. */
#include "cdrom.h"
#include "devices_core_link.h"
#include "dma_controller.h"
#include "psx_device_hooks.h"
#include "sio_port.h"
#include "spu_state.h"

static uint32_t min_u32(uint32_t a, uint32_t b) { return a < b ? a : b; }

static void advance(uint32_t n) {
    sio_advance(n);
    cdrom_advance(n);
    dma_advance(n);
}

static uint32_t cycles_to_event(void) {
    uint32_t ev = cdrom_cycles_to_irq(0xFFFFFFFFu);
    ev = min_u32(ev, dma_cycles_to_internal_event());
    return min_u32(ev, sio_cycles_to_irq(0xFFFFFFFFu));
}

static uint32_t cycles_to_irq(uint32_t mask) {
    uint32_t ev = cdrom_cycles_to_irq(mask);
    ev = min_u32(ev, dma_cycles_to_irq(mask));
    return min_u32(ev, sio_cycles_to_irq(mask));
}

static uint32_t cycles_to_deliverable_irq(uint32_t mask) {
    uint32_t ev = cdrom_cycles_to_irq(mask);
    ev = min_u32(ev, dma_cycles_to_deliverable_irq(mask));
    return min_u32(ev, sio_cycles_to_irq(mask));
}

/* Traced runs never defer, so the CD-ROM trace records the state of the moment. */
static int advance_is_linear(void) {
    return sio_advance_is_linear() && dma_is_idle() && cdrom_advance_is_linear() &&
           !cdrom_trace_on();
}

static void istat_read(void) { sio_tick(0); }

static void serial_facts(PsxSerialFacts* out) {
    sio_get_freeze_diag(&out->irq_pending, &out->irq_countdown, &out->joy_stat, &out->joy_ctrl,
                        &out->card_active);
    out->tx_writes = sio_get_tx_writes();
    out->mc_max_state = sio_get_mc_max_state();
}

static const PsxDeviceHooks k_device_hooks = {
    .advance = advance,
    .cycles_to_event = cycles_to_event,
    .cycles_to_irq = cycles_to_irq,
    .cycles_to_deliverable_irq = cycles_to_deliverable_irq,
    .advance_is_linear = advance_is_linear,
    .istat_read = istat_read,
    .istat_read_is_pure = sio_advance_is_linear,
    .imask_changed = sio_card_handoff_on_imask,
    .serial_progress = &sio_byte_seq,
    .card_transfer_active = sio_card_protocol_active,
    .serial_facts = serial_facts,
    .spu_ctrl = spu_ctrl_read,
    .cd_load_in_progress = cdrom_load_in_progress,
    .cd_cycles_to_irq = cdrom_cycles_to_irq,
    .cd_dma_active = dma_cdrom_transfer_active,
    .game_started = cdrom_notify_game_started,
};

int devices_register_with_core(void) {
    psx_core_register_device_hooks(&k_device_hooks);
    return devices_register_io_ports();
}
