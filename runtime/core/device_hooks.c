/* The registered device table of psx_device_hooks.h and its forwarders; each forwarder carries
 * the behaviour the table documents for a program without that device. */
#include "psx_device_hooks.h"

#include <string.h>

/* Null until a table is registered. Only the pointer is kept, so the table must outlive its use
   here. */
static const PsxDeviceHooks* s_devices;

/* Replaces any earlier table; passing null brings back the defaults for a program without devices. */
void psx_core_register_device_hooks(const PsxDeviceHooks* hooks) { s_devices = hooks; }

/* Tests the table and then the entry, so a table may leave entries null and still get the default
   for each of them. */
#define HAS(entry) (s_devices && s_devices->entry)

void psx_device_advance(uint32_t n) {
    if (HAS(advance)) s_devices->advance(n);
}
/* UINT32_MAX stands for no event in sight, so a caller taking the minimum of several distances is
   not held back by a missing device. */
uint32_t psx_device_cycles_to_event(void) {
    return HAS(cycles_to_event) ? s_devices->cycles_to_event() : UINT32_MAX;
}
uint32_t psx_device_cycles_to_irq(uint32_t mask) {
    return HAS(cycles_to_irq) ? s_devices->cycles_to_irq(mask) : UINT32_MAX;
}
uint32_t psx_device_cycles_to_deliverable_irq(uint32_t mask) {
    return HAS(cycles_to_deliverable_irq) ? s_devices->cycles_to_deliverable_irq(mask) : UINT32_MAX;
}
/* Defaults to 1: without an advance hook, advancing does nothing, so splitting or joining steps
   makes no difference. */
int psx_device_advance_is_linear(void) {
    return HAS(advance_is_linear) ? s_devices->advance_is_linear() : 1;
}
void psx_device_istat_read(void) {
    if (HAS(istat_read)) s_devices->istat_read();
}
int psx_device_istat_read_is_pure(void) {
    return HAS(istat_read_is_pure) ? s_devices->istat_read_is_pure() : 1;
}
void psx_device_imask_changed(uint32_t old, uint32_t now) {
    if (HAS(imask_changed)) s_devices->imask_changed(old, now);
}
uint32_t psx_device_serial_progress(void) {
    return HAS(serial_progress) ? s_devices->serial_progress() : 0u;
}
int psx_device_card_transfer_active(void) {
    return HAS(card_transfer_active) ? s_devices->card_transfer_active() : 0;
}
/* Cleared first, so the caller reads zeros when there is no hook, and also in fields that a hook
   leaves unset. */
void psx_device_serial_facts(PsxSerialFacts* out) {
    memset(out, 0, sizeof *out);
    if (HAS(serial_facts)) s_devices->serial_facts(out);
}
uint16_t psx_device_spu_ctrl(void) { return HAS(spu_ctrl) ? s_devices->spu_ctrl() : 0u; }
int psx_device_cd_load_in_progress(void) {
    return HAS(cd_load_in_progress) ? s_devices->cd_load_in_progress() : 0;
}
uint32_t psx_device_cd_cycles_to_irq(uint32_t mask) {
    return HAS(cd_cycles_to_irq) ? s_devices->cd_cycles_to_irq(mask) : UINT32_MAX;
}
int psx_device_cd_dma_active(void) { return HAS(cd_dma_active) ? s_devices->cd_dma_active() : 0; }
void psx_device_game_started(void) {
    if (HAS(game_started)) s_devices->game_started();
}
