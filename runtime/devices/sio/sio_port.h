/* Serial port SIO0 (0x1F801040-0x1F80105F) with the controllers and memory cards behind it: the
 * registers and paced byte exchange with ACK and IRQ 7, the pad state interface the host drives,
 * the card protocol queries, the save-state payload (section 13) and the diagnostics. Plain C. */
#ifndef PSX_SIO_PORT_H
#define PSX_SIO_PORT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SIO_SNAPSHOT_BYTES 581u
#define SIO_SNAPSHOT_BYTES_NO_RUMBLE 549u
#define SIO_TRACE_SIZE 1048576u
#define SIO_IRQ_RING_SIZE 1048576u
#define SIO_CARD_TXN_RING_SIZE 65536u
#define SIO_CARD_HANDOFF_SIZE 256u

extern int g_sio_timing_active;

/* ---- Port ---- */
void sio_init(void);
uint32_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value, int width);
void sio_advance(uint32_t cycles);
void sio_tick(int cycles);
void sio_tick_quantum(void);
uint32_t sio_cycles_to_irq(uint32_t imask);
/* Whether sio_advance moves linearly up to its next event (the device service may defer it). */
int sio_advance_is_linear(void);
/* Whether a read of the status register would change nothing. */
int sio_stat_read_is_pure(void);
uint16_t sio_peek_stat(void);
uint16_t sio_peek_ctrl(void);
uint8_t sio_peek_rx_data(void);

/* ---- Controllers ---- */
void sio_connect_pad(int pad);
void sio_set_pad_connected(int pad, int connected);
void sio_set_pad_config_capable(int pad, int capable);
void sio_set_pad_state(uint16_t buttons);
void sio_set_pad_state_slot(int pad, uint16_t buttons);
void sio_set_pad_analog(int pad, int analog, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_sticks(int pad, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_request_pad_type(int pad, int analog);
uint16_t sio_get_pad_buttons(void);
int sio_get_pad_buttons_slot(int pad);
int sio_get_pad_connected(int pad);
int sio_get_pad_analog(int pad);
void sio_get_pad_sticks(int pad, uint8_t out[4]);
uint8_t sio_get_pad_rumble(int pad, uint8_t* small_motor, uint8_t* large_motor);
void sio_set_legacy_cfg(int on);
int sio_get_legacy_cfg(void);
void sio_set_multitap(int value);
void sio_set_multitap_port(int value);
int sio_get_multitap(void);
int sio_get_multitap_port(void);
int sio_pad_on_multitap(int pad);
void sio_set_multitap_analog(int on);
int sio_get_multitap_analog(void);
void sio_netplay_canonicalize_session_pads(int players);

/* ---- Card protocol queries ---- */
int sio_card_protocol_active(void);
int sio_hold_present_for_card(void);

/* ---- Save state (section 13) ---- */
typedef struct SioSnapshotSectionEnds {
    uint32_t registers, controllers, cards, pacing, total;
} SioSnapshotSectionEnds;

uint32_t sio_snapshot_bytes(void);
int sio_snapshot_write(uint8_t* buffer);
int sio_snapshot_validate(const uint8_t* buffer, uint32_t length);
int sio_snapshot_read(const uint8_t* buffer, uint32_t length);
void sio_snapshot_section_ends(SioSnapshotSectionEnds* out);

/* ---- Diagnostics ---- */
typedef struct SioTraceEntry {
    uint32_t seq;
    uint32_t bytes; /* tx, rx, card state before, after (from the low byte) */
    uint8_t device_before, device_after;
    uint16_t ctrl;
    uint32_t func;
    uint8_t abort_counted;
    uint8_t irq_countdown;
    uint8_t in_exception;
    uint8_t guest_7514;
    uint32_t sr;
    uint8_t slot_state[2];
} SioTraceEntry;

typedef struct SioIrqEvent {
    uint32_t irq_seq, byte_seq, istat_before, istat_after, card_state, device, ctrl, func,
        guest_7514;
    uint8_t source, port, delay;
} SioIrqEvent;

typedef struct SioCardTxn {
    uint32_t seq;
    uint32_t byte_seq_start, byte_seq_last;
    uint32_t func_start, func_end;
    uint8_t port, command;
    uint16_t sector;
    uint16_t acked_selections;
    uint8_t end_state, end_reason;
    uint16_t byte_count;
    uint8_t tx[256];
    uint8_t rx[256];
} SioCardTxn;

typedef struct SioCardHandoffEvent {
    uint8_t kind;
    uint8_t byte;
    uint16_t imask;
    uint32_t store_pc, func;
    uint16_t ctrl, stat;
    uint32_t card_state;
    uint64_t cycle;
} SioCardHandoffEvent;

typedef struct SioCardArmAudit {
    uint32_t tx_bytes, acks_armed, bytes_without_ack, acked_with_irq_off;
    uint32_t last_ctrl, last_stat_before, last_stat_after, last_countdown;
} SioCardArmAudit;

typedef struct SioPaceState {
    uint64_t v[16];
} SioPaceState;

uint32_t sio_get_trace(const SioTraceEntry** ring, uint32_t* index);
uint32_t sio_get_seq(void);
/* The counter sio_get_seq reads: bytes exchanged so far (the interrupt controller reads it in
 * place, per interrupt check, through the core's device table). */
extern uint32_t sio_byte_seq;
uint32_t sio_get_irq_ring(const SioIrqEvent** ring, uint32_t* index);
uint32_t sio_get_card_txns(const SioCardTxn** ring, uint32_t* index, int* open);
const SioCardTxn* sio_get_card_txn_live(void);
void sio_get_card_handoff(const SioCardHandoffEvent** ring, uint32_t* index, uint32_t* total);
uint32_t sio_card_handoff_cap(void);
int sio_card_handoff_armed(void);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
void sio_get_card_arm_audit(SioCardArmAudit out[3]);
uint32_t sio_get_card_arm_countdown_after(void);
void sio_card_arm_audit_record(int device, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after,
                               int armed, int countdown);
uint32_t sio_get_mc_probe_count(void);
uint32_t sio_get_mc_ack_count(void);
uint32_t sio_get_mc_cmd_count(void);
uint32_t sio_get_mc_read_count(void);
uint32_t sio_get_mc_read_done(void);
uint32_t sio_get_mc_last_caller(void);
uint32_t sio_get_mc_abort_count(void);
uint32_t sio_get_mc_abort_state(void);
uint32_t sio_get_mc_abort_ctrl(void);
uint32_t sio_get_mc_max_state(void);
uint32_t sio_get_tx_writes(void);
uint32_t sio_get_tx_gated(void);
uint32_t sio_get_last_ctrl_on_tx(void);
uint64_t sio_get_advance_called(void);
uint64_t sio_get_advance_with_work(void);
void sio_get_pace_state(SioPaceState* out);
void sio_get_freeze_diag(int* irq_pending, int* irq_countdown, uint16_t* joy_stat,
                         uint16_t* joy_ctrl, int* card_active);
void sio_get_burst_stats(uint8_t out[80]);

#ifdef __cplusplus
}
#endif

#endif
