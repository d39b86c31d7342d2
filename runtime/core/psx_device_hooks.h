/* What the machine core asks of the peripheral devices above it (serial port, CD-ROM, DMA, SPU):
 * their clock steps and event distances for the device service, and the few facts the interrupt
 * controller, the bus registers, the traces and the freeze dump need. A const table the devices
 * register once at start-up; unset tables and entries behave as written beside each entry (the
 * program has no such device). Consulted per device step, I/O access or interrupt check. */
#ifndef PSX_DEVICE_HOOKS_H
#define PSX_DEVICE_HOOKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The serial port's state as a freeze dump reports it. */
typedef struct PsxSerialFacts {
    int irq_pending, irq_countdown, card_active;
    uint16_t joy_stat, joy_ctrl;
    uint32_t tx_writes, mc_max_state;
} PsxSerialFacts;

typedef struct PsxDeviceHooks {
    /* Steps the serial port, the CD-ROM and DMA n cycles, in that order. Unset: nothing moves. */
    void (*advance)(uint32_t n);
    /* Cycles to their nearest event of any kind, every line counted. Unset: none (UINT32_MAX). */
    uint32_t (*cycles_to_event)(void);
    /* Cycles to their nearest interrupt on a line in mask, as raised; and as the CPU would first
     * see it (a DMA completion held back counts from its delivery). Unset: none (UINT32_MAX). */
    uint32_t (*cycles_to_irq)(uint32_t mask);
    uint32_t (*cycles_to_deliverable_irq)(uint32_t mask);
    /* Every device moves linearly (one long step ends where several short ones would) and none
     * is traced. Unset: 1. */
    int (*advance_is_linear)(void);
    /* An I_STAT read: the serial port ticks its interrupt countdown; whether that changes
     * nothing a catch-up would not. Unset: nothing ticks; 1. */
    void (*istat_read)(void);
    int (*istat_read_is_pure)(void);
    /* I_MASK changed from old to now (the memory card's hand-off watches it). Unset: nothing. */
    void (*imask_changed)(uint32_t old, uint32_t now);
    /* The serial port's progress counter, and whether a memory-card transfer runs. Unset: 0. */
    uint32_t (*serial_progress)(void);
    int (*card_transfer_active)(void);
    /* The serial port's state for a freeze dump. Unset: all 0. */
    void (*serial_facts)(PsxSerialFacts* out);
    /* The SPU control register. Unset: 0 (SPU off: no sample events). */
    uint16_t (*spu_ctrl)(void);
    /* Whether a disc load is in progress; the CD-ROM's cycles to its next interrupt on a line in
     * mask; whether a CD-ROM DMA transfer runs. Unset: 0, UINT32_MAX, 0. */
    int (*cd_load_in_progress)(void);
    uint32_t (*cd_cycles_to_irq)(uint32_t mask);
    int (*cd_dma_active)(void);
    /* The game's own code has started (its first dispatch). Unset: nothing. */
    void (*game_started)(void);
} PsxDeviceHooks;

/* Registration: the table must outlive the run; NULL unregisters. */
void psx_core_register_device_hooks(const PsxDeviceHooks* hooks);

/* Forwarders with the unset behaviour above. */
void psx_device_advance(uint32_t n);
uint32_t psx_device_cycles_to_event(void);
uint32_t psx_device_cycles_to_irq(uint32_t mask);
uint32_t psx_device_cycles_to_deliverable_irq(uint32_t mask);
int psx_device_advance_is_linear(void);
void psx_device_istat_read(void);
int psx_device_istat_read_is_pure(void);
void psx_device_imask_changed(uint32_t old, uint32_t now);
uint32_t psx_device_serial_progress(void);
int psx_device_card_transfer_active(void);
void psx_device_serial_facts(PsxSerialFacts* out);
uint16_t psx_device_spu_ctrl(void);
int psx_device_cd_load_in_progress(void);
uint32_t psx_device_cd_cycles_to_irq(uint32_t mask);
int psx_device_cd_dma_active(void);
void psx_device_game_started(void);

#ifdef __cplusplus
}
#endif

#endif
