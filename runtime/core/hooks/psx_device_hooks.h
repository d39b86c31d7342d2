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
    /* The serial port's progress counter, read in place (it is read per interrupt check), and
     * whether a memory-card transfer runs. Unset: 0 and 0. */
    const uint32_t* serial_progress;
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

/* The registered table; never null (with none registered, a table of unset entries). */
extern const PsxDeviceHooks* g_psx_device_hooks;

/* Forwarders with the unset behaviour above; inline, as the device service calls them per
 * device step. */
#define PSX_DEVICE_HOOK(entry) (g_psx_device_hooks->entry)

static inline void psx_device_advance(uint32_t n) {
    if (PSX_DEVICE_HOOK(advance)) PSX_DEVICE_HOOK(advance)(n);
}
static inline uint32_t psx_device_cycles_to_event(void) {
    return PSX_DEVICE_HOOK(cycles_to_event) ? PSX_DEVICE_HOOK(cycles_to_event)() : UINT32_MAX;
}
static inline uint32_t psx_device_cycles_to_irq(uint32_t mask) {
    return PSX_DEVICE_HOOK(cycles_to_irq) ? PSX_DEVICE_HOOK(cycles_to_irq)(mask) : UINT32_MAX;
}
static inline uint32_t psx_device_cycles_to_deliverable_irq(uint32_t mask) {
    return PSX_DEVICE_HOOK(cycles_to_deliverable_irq)
               ? PSX_DEVICE_HOOK(cycles_to_deliverable_irq)(mask)
               : UINT32_MAX;
}
static inline int psx_device_advance_is_linear(void) {
    return PSX_DEVICE_HOOK(advance_is_linear) ? PSX_DEVICE_HOOK(advance_is_linear)() : 1;
}
static inline void psx_device_istat_read(void) {
    if (PSX_DEVICE_HOOK(istat_read)) PSX_DEVICE_HOOK(istat_read)();
}
static inline int psx_device_istat_read_is_pure(void) {
    return PSX_DEVICE_HOOK(istat_read_is_pure) ? PSX_DEVICE_HOOK(istat_read_is_pure)() : 1;
}
static inline void psx_device_imask_changed(uint32_t old, uint32_t now) {
    if (PSX_DEVICE_HOOK(imask_changed)) PSX_DEVICE_HOOK(imask_changed)(old, now);
}
static inline uint32_t psx_device_serial_progress(void) {
    return PSX_DEVICE_HOOK(serial_progress) ? *PSX_DEVICE_HOOK(serial_progress) : 0u;
}
static inline int psx_device_card_transfer_active(void) {
    return PSX_DEVICE_HOOK(card_transfer_active) ? PSX_DEVICE_HOOK(card_transfer_active)() : 0;
}
static inline uint16_t psx_device_spu_ctrl(void) {
    return PSX_DEVICE_HOOK(spu_ctrl) ? PSX_DEVICE_HOOK(spu_ctrl)() : (uint16_t)0u;
}
static inline int psx_device_cd_load_in_progress(void) {
    return PSX_DEVICE_HOOK(cd_load_in_progress) ? PSX_DEVICE_HOOK(cd_load_in_progress)() : 0;
}
static inline uint32_t psx_device_cd_cycles_to_irq(uint32_t mask) {
    return PSX_DEVICE_HOOK(cd_cycles_to_irq) ? PSX_DEVICE_HOOK(cd_cycles_to_irq)(mask) : UINT32_MAX;
}
static inline int psx_device_cd_dma_active(void) {
    return PSX_DEVICE_HOOK(cd_dma_active) ? PSX_DEVICE_HOOK(cd_dma_active)() : 0;
}
static inline void psx_device_game_started(void) {
    if (PSX_DEVICE_HOOK(game_started)) PSX_DEVICE_HOOK(game_started)();
}
/* Zeroes out first. */
void psx_device_serial_facts(PsxSerialFacts* out);

#ifdef __cplusplus
}
#endif

#endif
