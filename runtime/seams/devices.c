/* Stand-in for the peripheral devices (subsystem 8) until they are built: every register port
 * reads the neutral value and records the access, no device has an event (0xFFFFFFFF) unless a
 * test gives the serial stand-in one, and advancing changes no guest state. */
#include <stddef.h>
#include <stdint.h>

#include "seam_probe.h"

#define NO_EVENT 0xFFFFFFFFu

/* Serial port. The stand-in can be given one pending event (cycles until it, 0xFFFFFFFF for
 * none) and remembers the last 64 step sizes it was advanced by, so the device service's stepping
 * can be observed. */
uint32_t g_psx_seam_sio_event_in = 0xFFFFFFFFu;
uint64_t g_psx_seam_sio_events;
uint32_t g_psx_seam_sio_steps[64];
uint64_t g_psx_seam_sio_step_count;

uint32_t sio_read(uint32_t address) {
    psx_seam_probe_note("sio_read", address, g_psx_seam_read_value, 0);
    return g_psx_seam_read_value;
}
void sio_write(uint32_t address, uint32_t value, int width) {
    psx_seam_probe_note("sio_write", address, value, (uint32_t)width);
}
void sio_tick(int cycles) { (void)cycles; }
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
    (void)old_mask; (void)new_mask;
}
void sio_advance(uint32_t n) {
    if (n == 0u) return;
    g_psx_seam_sio_steps[g_psx_seam_sio_step_count++ & 63u] = n;
    if (g_psx_seam_sio_event_in == NO_EVENT) return;
    if (n >= g_psx_seam_sio_event_in) {
        g_psx_seam_sio_event_in = NO_EVENT;
        ++g_psx_seam_sio_events;
    } else {
        g_psx_seam_sio_event_in -= n;
    }
}
uint32_t sio_cycles_to_irq(uint32_t imask) {
    return (imask & 0x80u) ? g_psx_seam_sio_event_in : NO_EVENT;
}
uint32_t sio_get_seq(void) { return 0; }
int sio_card_protocol_active(void) { return 0; }
void sio_get_freeze_diag(int* irq_pending, int* irq_countdown, uint16_t* joy_stat,
                         uint16_t* joy_ctrl, int* card_active) {
    if (irq_pending) *irq_pending = 0;
    if (irq_countdown) *irq_countdown = 0;
    if (joy_stat) *joy_stat = 0;
    if (joy_ctrl) *joy_ctrl = 0;
    if (card_active) *card_active = 0;
}
uint32_t sio_get_tx_writes(void) { return 0; }
uint32_t sio_get_mc_max_state(void) { return 0; }

/* DMA controller. */
int g_dma_exec_depth;
uint32_t g_dma_initiator_pc;
uint32_t g_dma_cur_ch;
uint32_t g_dma_cur_madr;
uint32_t g_dma_cur_bcr;
uint32_t dma_read(uint32_t address) {
    psx_seam_probe_note("dma_read", address, g_psx_seam_read_value, 0);
    return g_psx_seam_read_value;
}
void dma_write(uint32_t address, uint32_t value) {
    psx_seam_probe_note("dma_write", address, value, 0xFFFFFFFFu);
}
void dma_write_masked(uint32_t address, uint32_t bits, uint32_t lane_mask) {
    psx_seam_probe_note("dma_write_masked", address, bits, lane_mask);
}
void dma_advance(uint32_t n) { (void)n; }
uint32_t dma_cycles_to_internal_event(void) { return NO_EVENT; }
uint32_t dma_cycles_to_deliverable_irq(uint32_t imask) { (void)imask; return NO_EVENT; }
uint32_t dma_cycles_to_irq(uint32_t imask) { (void)imask; return NO_EVENT; }
int dma_cdrom_transfer_active(void) { return 0; }

/* MDEC. */
uint32_t mdec_read(uint32_t address) {
    psx_seam_probe_note("mdec_read", address, g_psx_seam_read_value, 0);
    return g_psx_seam_read_value;
}
void mdec_write(uint32_t address, uint32_t value) {
    psx_seam_probe_note("mdec_write", address, value, 0);
}

/* CD-ROM controller. */
uint8_t cdrom_read(uint32_t address) {
    psx_seam_probe_note("cdrom_read", address, g_psx_seam_read_value & 0xFFu, 0);
    return (uint8_t)g_psx_seam_read_value;
}
void cdrom_write(uint32_t address, uint32_t value, int width) {
    psx_seam_probe_note("cdrom_write", address, value, (uint32_t)width);
}
void cdrom_advance(uint32_t n) { (void)n; }
uint32_t cdrom_cycles_to_irq(uint32_t imask) { (void)imask; return NO_EVENT; }
int cdrom_load_in_progress(void) { return 0; }
void cdrom_notify_game_started(void) {}

/* SPU. */
uint16_t spu_read(uint32_t address) {
    psx_seam_probe_note("spu_read", address, g_psx_seam_read_value & 0xFFFFu, 0);
    return (uint16_t)g_psx_seam_read_value;
}
void spu_write(uint32_t address, uint16_t value) {
    psx_seam_probe_note("spu_write", address, value, 0);
}
uint16_t spu_ctrl_read(void) { return 0; }

/* Stand-in for the GPU-facing queries of the peripheral devices (subsystem 8) until they are
 * built: no memory-card transfer ever holds a present and no MDEC movie is playing. */
int sio_hold_present_for_card(void) { return 0; }
int mdec_recently_active(int frames) {
    (void)frames;
    return 0;
}
