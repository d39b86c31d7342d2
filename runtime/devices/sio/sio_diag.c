/* Serial-port diagnostics: the per-byte trace, the interrupt ring, memory-card transactions, the
 * card hand-off recorder, the synchronous-mode acknowledge audit and the counters, with their
 * readers for the debug server, freeze dumps and the interrupt code. */
#include <string.h>

#include "cpu_state.h"
#include "interrupts.h"
#include "psx_device_service.h"
#include "psx_memory.h"
#include "sio_internal.h"

/* Observes the serial port without driving it: the exchange code calls in after each byte, at each
   interrupt and when a card command starts or ends, and the records go into fixed rings that
   overwrite their oldest entry. sio_byte_seq is stamped on trace, interrupt and transaction
   records so that they can be matched. A card transaction is gathered in sio_txn_live and reaches
   its ring only when it is closed. Hand-off records start once the recorder is armed. Readers get
   pointers into the live rings, not copies, together with the next write position. */
SioCounters sio_counters;
uint32_t sio_byte_seq;

static SioTraceEntry sio_trace[SIO_TRACE_SIZE];
/* Points at the next entry to write, which is also the oldest one once the ring has wrapped. The
   other ring indexes work the same way. */
static uint32_t sio_trace_index;
static SioIrqEvent sio_irq_ring[SIO_IRQ_RING_SIZE];
static uint32_t sio_irq_index;
static uint32_t sio_irq_seq;
static SioCardTxn sio_txn_ring[SIO_CARD_TXN_RING_SIZE];
static uint32_t sio_txn_index;
static SioCardTxn sio_txn_live;
static int sio_txn_open_flag;
static uint32_t sio_txn_seq;
static SioCardHandoffEvent sio_handoff[SIO_CARD_HANDOFF_SIZE];
static uint32_t sio_handoff_index;
static uint32_t sio_handoff_total;
/* Set by a 0x81 written while the port is selected, or by a read command that ends after three
   bytes. Once set it stays set, through sio_init as well. */
static int sio_handoff_armed_flag;
/* Entry 0 counts card bytes, 1 controller bytes and 2 bytes written when neither was active. */
static SioCardArmAudit sio_audit[3];

/* Drops a transaction left open without filing it. Rings and sequence numbers stay, so the history
   runs on across an init. */
void sio_diag_reset_for_init(void) { sio_txn_open_flag = 0; }

static uint8_t guest_7514(void) {
    const uint8_t* ram = memory_get_ram_ptr();
    return ram ? ram[0x7514] : 0;
}

/* Must run after the device has handled the byte: the received byte and the card state are read
   here as results, while the earlier states can only come in as arguments. */
void sio_trace_byte(uint8_t tx, int device_before, int card_state_before, int abort_counted) {
    SioTraceEntry* e = &sio_trace[sio_trace_index];
    sio_trace_index = (sio_trace_index + 1u) % SIO_TRACE_SIZE;
    e->seq = sio_byte_seq;
    /* Packs sent byte, received byte, card state before and card state after from the lowest byte
       up. Sending 0x81, receiving 0xFF and going from state 0 to 1 gives 0x0100FF81. */
    e->bytes = (uint32_t)tx | (uint32_t)sio_rx_data << 8 |
               (uint32_t)(uint8_t)card_state_before << 16 | (uint32_t)(uint8_t)mc_live.state << 24;
    e->device_before = (uint8_t)device_before;
    e->device_after = (uint8_t)sio_active_device;
    e->ctrl = sio_ctrl;
    e->func = g_debug_current_func_addr;
    e->abort_counted = (uint8_t)(abort_counted != 0);
    /* Clamped to fit a byte, so 300 is stored as 255 and a negative count as 0. */
    e->irq_countdown = (uint8_t)(sio_irq_countdown > 255 ? 255
                                 : sio_irq_countdown < 0 ? 0
                                                         : sio_irq_countdown);
    e->in_exception = (uint8_t)(psx_get_in_exception() != 0);
    e->guest_7514 = guest_7514();
    e->sr = memory_get_sr();
    e->slot_state[0] = (uint8_t)mc_slots[0].state;
    e->slot_state[1] = (uint8_t)mc_slots[1].state;
}

/* Call this after raising the interrupt and pass the i_stat saved before it; the entry then shows
   whether the bit was new or already pending. */
void sio_irq_ring_record(uint32_t istat_before) {
    SioIrqEvent* e = &sio_irq_ring[sio_irq_index];
    sio_irq_index = (sio_irq_index + 1u) % SIO_IRQ_RING_SIZE;
    e->irq_seq = sio_irq_seq++;
    e->byte_seq = sio_byte_seq;
    e->istat_before = istat_before;
    e->istat_after = i_stat;
    e->card_state = (uint32_t)mc_live.state;
    e->device = (uint32_t)sio_active_device;
    e->ctrl = sio_ctrl;
    e->func = g_debug_current_func_addr;
    e->guest_7514 = guest_7514();
    /* The notes are written when a byte completes, ahead of its delayed acknowledge, so they
       describe the byte that caused the interrupt rather than the moment it fires. */
    e->source = sio_irq_notes.source;
    e->port = sio_irq_notes.port;
    e->delay = sio_irq_notes.delay;
}

/* ---- Card transactions ---- */

int sio_txn_is_open(void) { return sio_txn_open_flag; }

void sio_txn_open(void) {
    memset(&sio_txn_live, 0, sizeof sio_txn_live);
    sio_txn_live.seq = sio_txn_seq++;
    /* 0xFFFF marks that no sector has been seen, because 0 is a valid sector number. */
    sio_txn_live.sector = 0xFFFFu;
    sio_txn_live.byte_seq_start = sio_byte_seq;
    sio_txn_live.port = (uint8_t)sio_selected_slot;
    sio_txn_live.func_start = g_debug_current_func_addr;
    sio_txn_open_flag = 1;
}

/* Does nothing when no transaction is open. Call it before the card state is reset, since the end
   state is read from mc_live here. */
void sio_txn_close(int reason) {
    if (!sio_txn_open_flag) return;
    SioCardTxn* t = &sio_txn_live;
    t->end_reason = (uint8_t)reason;
    t->end_state = (uint8_t)mc_live.state;
    t->func_end = g_debug_current_func_addr;
    sio_txn_ring[sio_txn_index] = *t;
    sio_txn_index = (sio_txn_index + 1u) % SIO_CARD_TXN_RING_SIZE;
    sio_txn_open_flag = 0;
    /* Catches a read command, 0x81 then 0x52, that stopped after its third byte, and arms the
       recorder so that what follows is kept. */
    if (reason == SIO_TXN_OTHER && t->byte_count == 3u && t->tx[0] == 0x81 && t->tx[1] == 0x52) {
        sio_handoff_armed_flag = 1;
        sio_handoff_record(1, 0x52);
    }
}

void sio_txn_after_byte(uint8_t tx, int card_state_before) {
    if (!sio_txn_open_flag) return;
    SioCardTxn* t = &sio_txn_live;
    /* Only the first 256 bytes are stored, but the count goes on to 65535 and stays there, so a
       long transfer still shows its length up to that limit. */
    if (t->byte_count < 256u) {
        t->tx[t->byte_count] = tx;
        t->rx[t->byte_count] = sio_rx_data;
    }
    if (t->byte_count < 0xFFFFu) ++t->byte_count;
    t->byte_seq_last = sio_byte_seq;
    /* Keeps the first command seen, even if the card clears its own copy later. */
    if (!t->command && mc_live.cmd) t->command = mc_live.cmd;
    if (mc_live.state > 5) t->sector = mc_live.sector;
    if (tx == 0x81 && card_state_before == 0 && mc_live.state == 1) ++t->acked_selections;
    if (mc_live.state == 0) {
        /* The card is idle again: the state it left tells how the command ended. */
        int prev = card_state_before;
        sio_txn_close((prev == 12 || prev == 18 || prev == 22) ? SIO_TXN_SUCCESS
                      : prev == 1                              ? SIO_TXN_BAD_COMMAND
                                                               : SIO_TXN_OTHER);
    }
}

void sio_count_abort(int state) {
    /* sio_ctrl already holds the new value when a control write causes the abort, so the stored
       word is the one that ended the command. */
    ++sio_counters.mc_abort;
    sio_counters.mc_abort_state = (uint32_t)state;
    sio_counters.mc_abort_ctrl = sio_ctrl;
}

/* Each pointer may be null. The result counts the transactions opened so far, including one still
   running, which is not in the ring yet. */
uint32_t sio_get_card_txns(const SioCardTxn** ring, uint32_t* index, int* open) {
    if (ring) *ring = sio_txn_ring;
    if (index) *index = sio_txn_index;
    if (open) *open = sio_txn_open_flag;
    return sio_txn_seq;
}

const SioCardTxn* sio_get_card_txn_live(void) { return sio_txn_open_flag ? &sio_txn_live : NULL; }

/* ---- Hand-off recorder ---- */

void sio_handoff_record(uint8_t kind, uint8_t byte) {
    /* Kinds: 1 a read command cut short, 2 the serial interrupt unmasked, 3 masked, 4 a byte
       written, 5 an acknowledge. The total never wraps with the index, so a total above the
       capacity tells how many entries were overwritten. */
    SioCardHandoffEvent* e = &sio_handoff[sio_handoff_index];
    sio_handoff_index = (sio_handoff_index + 1u) % SIO_CARD_HANDOFF_SIZE;
    ++sio_handoff_total;
    e->kind = kind;
    e->byte = byte;
    e->imask = (uint16_t)(i_mask & 0x7FFu);
    e->store_pc = g_debug_last_store_pc;
    e->func = g_debug_current_func_addr;
    e->ctrl = sio_ctrl;
    e->stat = sio_stat;
    e->card_state = (uint32_t)mc_live.state;
    e->cycle = psx_cycle_count;
}

void sio_handoff_on_tx(uint8_t b) {
    /* Arming comes before the test below, so the 0x81 that arms the recorder is itself recorded. */
    if (b == 0x81 && (sio_ctrl & SIO_CTRL_SELECT)) sio_handoff_armed_flag = 1;
    if (sio_handoff_armed_flag && (b == 0x81 || b == 0x52 || b == 0x53 || b == 0x57))
        sio_handoff_record(4, b);
}

/* Like every other hand-off record, an acknowledge is kept only while the recorder is armed. */
void sio_handoff_on_ack(uint8_t byte) {
    if (sio_handoff_armed_flag) sio_handoff_record(5, byte);
}

void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
    if (!sio_handoff_armed_flag) return;
    /* Bit 7 of the mask is the serial port's interrupt. Only a change is recorded: 0x80 to 0x00
       gives kind 3, while 0x80 to 0x81 gives nothing. */
    if ((old_mask & 0x80u) && !(new_mask & 0x80u))
        sio_handoff_record(3, 0);
    else if (!(old_mask & 0x80u) && (new_mask & 0x80u))
        sio_handoff_record(2, 0);
}

void sio_get_card_handoff(const SioCardHandoffEvent** ring, uint32_t* index, uint32_t* total) {
    if (ring) *ring = sio_handoff;
    if (index) *index = sio_handoff_index;
    if (total) *total = sio_handoff_total;
}

uint32_t sio_card_handoff_cap(void) { return SIO_CARD_HANDOFF_SIZE; }
int sio_card_handoff_armed(void) { return sio_handoff_armed_flag; }

/* ---- Synchronous-mode acknowledge audit ---- */

void sio_card_arm_audit_record(int device, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after,
                               int armed, int countdown) {
    int i = device == SIO_DEV_CARD ? 0 : device == SIO_DEV_PAD ? 1 : 2;
    SioCardArmAudit* a = &sio_audit[i];
    ++a->tx_bytes;
    if (armed) ++a->acks_armed;
    /* An armed acknowledge has been taken out of the status word to be delivered later, so both
       signs must be absent before the byte counts as unanswered. */
    if (!(stat_after & SIO_STAT_ACK) && !armed) ++a->bytes_without_ack;
    if ((armed || (stat_after & SIO_STAT_ACK)) && !(ctrl & SIO_CTRL_ACK_IRQ))
        ++a->acked_with_irq_off;
    a->last_ctrl = ctrl;
    a->last_stat_before = stat_before;
    a->last_stat_after = stat_after;
    a->last_countdown = (uint32_t)countdown;
}

void sio_audit_sync(int device, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after,
                    int armed) {
    sio_card_arm_audit_record(device, ctrl, stat_before, stat_after, armed, sio_irq_countdown);
}

void sio_get_card_arm_audit(SioCardArmAudit out[3]) {
    if (out) memcpy(out, sio_audit, sizeof sio_audit);
}
uint32_t sio_get_card_arm_countdown_after(void) { return sio_audit[0].last_countdown; }

/* ---- Readers ---- */

uint32_t sio_get_trace(const SioTraceEntry** ring, uint32_t* index) {
    if (ring) *ring = sio_trace;
    if (index) *index = sio_trace_index;
    return sio_byte_seq;
}
uint32_t sio_get_seq(void) { return sio_byte_seq; }
uint32_t sio_get_irq_ring(const SioIrqEvent** ring, uint32_t* index) {
    if (ring) *ring = sio_irq_ring;
    if (index) *index = sio_irq_index;
    return sio_irq_seq;
}

uint32_t sio_get_mc_probe_count(void) { return sio_counters.mc_probe; }
uint32_t sio_get_mc_ack_count(void) { return sio_counters.mc_ack; }
uint32_t sio_get_mc_cmd_count(void) { return sio_counters.mc_cmd; }
uint32_t sio_get_mc_read_count(void) { return sio_counters.mc_read; }
uint32_t sio_get_mc_read_done(void) { return sio_counters.mc_read_done; }
uint32_t sio_get_mc_last_caller(void) { return sio_counters.mc_last_caller; }
uint32_t sio_get_mc_abort_count(void) { return sio_counters.mc_abort; }
uint32_t sio_get_mc_abort_state(void) { return sio_counters.mc_abort_state; }
uint32_t sio_get_mc_abort_ctrl(void) { return sio_counters.mc_abort_ctrl; }
uint32_t sio_get_mc_max_state(void) { return sio_counters.mc_max_state; }
uint32_t sio_get_tx_writes(void) { return sio_counters.tx_writes; }
uint32_t sio_get_tx_gated(void) { return sio_counters.tx_gated; }
uint32_t sio_get_last_ctrl_on_tx(void) { return sio_counters.last_ctrl_on_tx; }
uint64_t sio_get_advance_called(void) { return sio_counters.advance_called; }
uint64_t sio_get_advance_with_work(void) { return sio_counters.advance_with_work; }

void sio_get_pace_state(SioPaceState* out) {
    if (!out) return;
    psx_devices_settle(); /* the counters as the guest last saw them */
    /* Readers find these values by position, so the order must stay as it is. The remaining cycles
       are sign-extended, which keeps a negative count recognisable in 64 bits. */
    const uint64_t v[16] = {1u,
                            64u,
                            (uint64_t)sio_shift_active,
                            (uint64_t)(int64_t)sio_shift_remaining,
                            (uint64_t)sio_tx_buffered,
                            (uint64_t)sio_pending_ack,
                            (uint64_t)(int64_t)sio_ack_remaining,
                            (uint64_t)sio_bus_owner,
                            sio_bus_byte_index,
                            sio_counters.writes_buffered,
                            sio_counters.dropped_busy,
                            0u,
                            sio_counters.promoted,
                            sio_counters.promoted_in_card,
                            sio_counters.pad_bytes_in_card_data,
                            0u};
    memcpy(out->v, v, sizeof v);
}

void sio_get_freeze_diag(int* irq_pending, int* irq_countdown, uint16_t* joy_stat,
                         uint16_t* joy_ctrl, int* card_active) {
    if (irq_pending) *irq_pending = sio_irq_pending;
    if (irq_countdown) *irq_countdown = sio_irq_countdown;
    if (joy_stat) *joy_stat = sio_stat;
    if (joy_ctrl) *joy_ctrl = sio_ctrl;
    if (card_active) *card_active = mc_live.state != 0;
}

void sio_get_burst_stats(uint8_t out[80]) {
    /* Only zeros are reported; the caller must provide all 80 bytes. */
    if (out) memset(out, 0, 80);
}
