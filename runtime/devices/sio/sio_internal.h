/* State shared by the serial port, controller, memory-card protocol, save-state and diagnostic
 * files, with the headers of the services they call (the core's hooks and memory-card
 * diagnostics). Not for use outside those files. */
#ifndef PSX_SIO_INTERNAL_H
#define PSX_SIO_INTERNAL_H

#include <stdint.h>

#include "psx_core_hooks.h"
#include "psx_memcard_diag.h"
#include "sio_port.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SIO_STAT_TX_READY 0x0001u
#define SIO_STAT_RX_READY 0x0002u
#define SIO_STAT_TX_IDLE 0x0004u
#define SIO_STAT_ACK 0x0080u
#define SIO_STAT_IRQ 0x0200u
#define SIO_CTRL_TX_ENABLE 0x0001u
#define SIO_CTRL_SELECT 0x0002u
#define SIO_CTRL_ACK 0x0010u
#define SIO_CTRL_RESET 0x0040u
#define SIO_CTRL_ACK_IRQ 0x1000u
#define SIO_CTRL_PORT 0x2000u

#define SIO_BYTE_CYCLES 1088
#define SIO_ACK_CYCLES 170
/* This is the sum of the two delays above, 1088 + 170 = 1258, written out by hand, so a change to
   either one has to be repeated here. */
#define SIO_SYNC_ACK_CYCLES 1258

/* The device number goes into the save state as it stands, and sio_snapshot_read refuses anything
   above 2. A new device needs that bound raised, and renumbering the old ones would change the
   meaning of saved states. */
enum { SIO_DEV_NONE = 0, SIO_DEV_PAD = 1, SIO_DEV_CARD = 2 };
enum {
    SIO_TXN_OPEN = 0,
    SIO_TXN_SUCCESS = 1,
    SIO_TXN_RESELECT = 2,
    SIO_TXN_RESET = 3,
    SIO_TXN_OTHER_PORT = 4,
    SIO_TXN_BAD_COMMAND = 5,
    SIO_TXN_OTHER = 6
};

/* ---- Port registers and exchange (sio_exchange.c) ---- */
extern uint8_t sio_tx_data;
extern uint8_t sio_rx_data;
extern uint16_t sio_stat, sio_mode, sio_ctrl, sio_baud;
extern int sio_active_device;
extern int sio_selected_slot;
extern int sio_shift_active;
extern uint8_t sio_shift_byte;
/* Signed here but stored as an unsigned 32-bit word in the save state; the casts both ways bring a
   negative count back unchanged. */
extern int32_t sio_shift_remaining;
extern int sio_shift_ack_irq_en;
extern int sio_tx_buffered;
extern uint8_t sio_tx_buffer;
extern int sio_tx_buffer_ack_irq_en;
extern int sio_pending_ack;
extern int32_t sio_ack_remaining;
extern int sio_pending_ack_irq_en;
extern int sio_bus_owner;
extern uint32_t sio_bus_byte_index;
extern int sio_ack_visible_reads;
extern int sio_irq_pending;
extern int sio_irq_countdown;

/* The save state carries all five fields, and loading one also sets sio_byte_seq from byte_seq. */
typedef struct SioIrqNotes {
    uint8_t source, port, delay, card_state;
    uint32_t byte_seq;
} SioIrqNotes;
extern SioIrqNotes sio_irq_notes;

/* Every answer: RX and JOY_STAT bits 0-2, plus bit 7 when the device acknowledges. */
static inline void sio_answer(uint8_t rx, int ack) {
    /* Status bits are only ORed in, never cleared. With ack 0 a bit 7 that is already set stays
       set, so an answer alone does not withdraw an earlier acknowledge. From a clear register the
       result is 0x0007, or 0x0087 with ack. */
    sio_rx_data = rx;
    sio_stat |= SIO_STAT_TX_READY | SIO_STAT_RX_READY | SIO_STAT_TX_IDLE;
    if (ack) sio_stat |= SIO_STAT_ACK;
}

/* ---- Controllers (pad_protocol.c) ---- */
extern uint8_t pad_analog[4];
extern uint8_t pad_connected;
extern uint8_t pad_in_config[4];
extern int8_t pad_type_req[4];
extern uint8_t pad_rumble_map[4][6];
extern uint8_t pad_rumble_small[4], pad_rumble_large[4];
extern int pad_state;
/* Not part of the save state: loading sets it to the restored sio_selected_slot. */
extern int pad_active_logical;
extern uint8_t pad_current_cmd;
/* Only the first 8 of these 34 bytes are saved. A state taken with a longer response cannot resume
   it, and loading falls back to pad_protocol_idle. */
extern uint8_t pad_response[34];
extern uint8_t pad_response_len, pad_response_idx;
void pad_process_byte(uint8_t b);
void pad_protocol_idle(void);
void pad_reset(void);

/* ---- Memory-card protocol (memcard_protocol.c) ---- */
typedef struct McProtoState {
    /* Loading accepts states 0 to 22 only, for the live copy and both slots; a new state beyond 22
       needs that check widened. A field added to this struct is not saved until io_card walks it
       too. */
    int state;
    uint8_t cmd;
    uint16_t sector;
    uint8_t sector_msb, sector_lsb;
    uint8_t data[128];
    int data_idx;
    uint8_t checksum;
    uint8_t flag;
} McProtoState;
extern McProtoState mc_live;
extern int mc_slot;
extern McProtoState mc_slots[2];
void mc_process_byte(uint8_t b);
void mc_reset(void);
/* Clears state, command, sector, data index and checksum; the flag byte and data stay. */
void mc_proto_idle(McProtoState* s);

/* ---- Diagnostics (sio_diag.c) ---- */
typedef struct SioCounters {
    uint32_t mc_probe, mc_ack, mc_cmd, mc_read, mc_read_done, mc_last_caller;
    uint32_t mc_abort, mc_abort_state, mc_abort_ctrl, mc_max_state;
    uint32_t tx_writes, tx_gated, last_ctrl_on_tx;
    uint64_t acks_fired, bytes_completed, pad_bytes_in_card_data, promoted_in_card, promoted,
        dropped_busy, writes_buffered, advance_called, advance_with_work;
} SioCounters;
extern SioCounters sio_counters;
void sio_diag_reset_for_init(void);
void sio_trace_byte(uint8_t tx, int device_before, int card_state_before, int abort_counted);
void sio_irq_ring_record(uint32_t istat_before);
void sio_txn_open(void);
void sio_txn_after_byte(uint8_t tx, int card_state_before);
void sio_txn_close(int reason);
int sio_txn_is_open(void);
void sio_count_abort(int state);
void sio_handoff_on_tx(uint8_t b);
void sio_handoff_record(uint8_t kind, uint8_t byte);
void sio_handoff_on_ack(uint8_t byte);
void sio_audit_sync(int device, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after,
                    int armed);

#ifdef __cplusplus
}
#endif

#endif
