/* SIO0 registers and byte exchange: JOY_TX/RX, STAT, MODE, CTRL, BAUD; the shifter with its
 * one-byte transmit buffer, the device's acknowledge 170 cycles after a byte and its IRQ 7, the
 * selection and deselection of the controller or memory card behind the addressed port. */
#include <stdlib.h>
#include <string.h>

#include "event_ring.h"
#include "interrupts.h"
#include "sio_internal.h"
#include "psx_env.h"

/* A write to JOY_TX puts a byte in the shifter, or in the one-byte buffer behind it, and time
   passed in through sio_advance or the tick functions carries it to its end. Only then does the
   addressed device see the byte and set the reply; an acknowledge it gives is held back and
   delivered later with the interrupt. The first byte after selection picks the device, which keeps
   the port until JOY_CTRL deselects or resets it, or an idle card gets another address.
   g_sio_timing_active must be set while a byte or acknowledge is in flight, because sio_advance
   returns early without it. In synchronous mode controller bytes skip the shifter and are answered
   during the write. */
uint8_t sio_tx_data;
uint8_t sio_rx_data = 0xFF;
uint16_t sio_stat = 5, sio_mode, sio_ctrl, sio_baud;
int sio_active_device;
int sio_selected_slot;
int sio_shift_active;
uint8_t sio_shift_byte;
int32_t sio_shift_remaining;
/* Keeps the interrupt enable as it was when the byte was written, so clearing it before the
   acknowledge does not lose the interrupt. The buffered byte and the pending acknowledge carry
   their own copies. */
int sio_shift_ack_irq_en;
int sio_tx_buffered;
uint8_t sio_tx_buffer;
int sio_tx_buffer_ack_irq_en;
int sio_pending_ack;
int32_t sio_ack_remaining;
int sio_pending_ack_irq_en;
/* 0 is a free bus; otherwise the first byte decides: 1 for a card, 2 for a controller, 3 for
   another address. */
int sio_bus_owner;
uint32_t sio_bus_byte_index;
int g_sio_timing_active;
/* Status reads that will still show the acknowledge bit; the last one clears it. */
int sio_ack_visible_reads;
int sio_irq_pending;
int sio_irq_countdown;
SioIrqNotes sio_irq_notes;
static int sio_debug_poll_counter;
/* -1 until the environment has been read, then 0 or 1. */
static int sio_sync_mode = -1;

/* Leaves the status word and g_sio_timing_active alone, so each caller has to bring those in line
   itself. */
static void clear_exchange(void) {
    sio_shift_active = 0;
    sio_shift_remaining = 0;
    sio_shift_ack_irq_en = 0;
    sio_tx_buffered = 0;
    sio_tx_buffer_ack_irq_en = 0;
    sio_pending_ack = 0;
    sio_ack_remaining = 0;
    sio_pending_ack_irq_en = 0;
}

static void free_bus(void) {
    sio_bus_owner = 0;
    sio_bus_byte_index = 0;
}

/* Shared by sio_init and the reset bit of JOY_CTRL. Connected pads and the last received byte are
   not touched, so a guest reset does not unplug anything. */
static void reset_port(void) {
    sio_stat = 5;
    sio_mode = sio_ctrl = sio_baud = 0;
    pad_protocol_idle();
    mc_proto_idle(&mc_live);
    mc_proto_idle(&mc_slots[0]);
    mc_proto_idle(&mc_slots[1]);
    sio_active_device = SIO_DEV_NONE;
    sio_irq_pending = 0;
    sio_irq_countdown = 0;
    sio_ack_visible_reads = 0;
    clear_exchange();
    free_bus();
    g_sio_timing_active = 0;
}

void sio_init(void) {
    sio_tx_data = 0;
    sio_rx_data = 0xFF;
    pad_reset();
    mc_reset();
    reset_port();
    memset(&sio_irq_notes, 0, sizeof sio_irq_notes);
    sio_diag_reset_for_init();
}

/* Pending-interrupt countdown, armed only by a save-state load: one step per register access. */
static void countdown_step(void) {
    if (!sio_irq_pending || sio_irq_countdown <= 0) return;
    /* A count of 3 fires on the third step. The acknowledge then stays visible for two status
       reads, as it does after a normal exchange. */
    if (--sio_irq_countdown > 0) return;
    uint32_t istat_before = i_stat;
    sio_stat |= SIO_STAT_TX_READY | SIO_STAT_TX_IDLE | SIO_STAT_ACK | SIO_STAT_IRQ;
    sio_irq_pending = 0;
    sio_ack_visible_reads = 2;
    psx_irq_raise(PSX_IRQ_SIO0, 1);
    event_ring_record_aux(EVENT_RING_DEQ, 28, 1);
    sio_irq_ring_record(istat_before);
}

static void poll_bookkeeping(void) {
    if (++sio_debug_poll_counter >= 1024) {
        sio_debug_poll_counter = 0;
        psx_core_poll_debug_server();
    }
}

/* ---- Device selection ---- */

static void no_answer(void) { sio_answer(0xFF, 0); }

static void select_controller(uint8_t b) {
    if (mc_live.state >= 10 && mc_live.state <= 12) ++sio_counters.pad_bytes_in_card_data;
    if (mc_live.state != 0) {
        /* The unfinished card state is parked in its slot before mc_live is reset, so the
           controller runs with an idle card while the trace can still show where the card stood. */
        mc_slots[mc_slot] = mc_live;
        mc_proto_idle(&mc_live);
    }
    sio_active_device = SIO_DEV_PAD;
    pad_process_byte(b);
}

static void select_card(uint8_t b) {
    mc_live = mc_slots[sio_selected_slot];
    if (mc_live.state != 0) {
        /* A new 0x81 restarts the card, so a command left unfinished in this slot counts as
           aborted. Count and close come before the reset because both record the state being
           abandoned. */
        sio_count_abort(mc_live.state);
        if (sio_txn_is_open()) sio_txn_close(SIO_TXN_RESELECT);
        mc_proto_idle(&mc_live);
    }
    mc_slot = sio_selected_slot;
    sio_active_device = SIO_DEV_CARD;
    /* Also closes a transaction whose card was already idle, so that two selections never share
       one record. */
    if (sio_txn_is_open()) sio_txn_close(SIO_TXN_RESELECT);
    sio_txn_open();
    mc_process_byte(b);
}

static void process_from_none(uint8_t b) {
    sio_selected_slot = (sio_ctrl & SIO_CTRL_PORT) ? 1 : 0;
    if (b == 0x01) {
        select_controller(b);
        return;
    }
    if (b == 0x81) {
        select_card(b);
        return;
    }
    int last_port = mc_slot;
    McProtoState loaded = mc_slots[sio_selected_slot];
    /* A byte that is no address can still belong to a card command under way, but only on the port
       that was used last; otherwise nobody answers. */
    if (loaded.state != 0 && last_port == sio_selected_slot) {
        mc_live = loaded;
        sio_active_device = SIO_DEV_CARD;
        if (!sio_txn_is_open()) sio_txn_open();
        mc_process_byte(b);
        return;
    }
    if (mc_live.state != 0 || loaded.state != 0) {
        if (sio_txn_is_open()) sio_txn_close(SIO_TXN_OTHER_PORT);
    }
    no_answer();
    mc_proto_idle(&mc_live);
}

static void sio_process_byte(uint8_t b) {
    int device_before = sio_active_device;
    int card_before = mc_live.state;
    uint32_t aborts_before = sio_counters.mc_abort;
    /* Advanced before the dispatch, so whatever is recorded while handling this byte carries its
       number. */
    ++sio_byte_seq;
    switch (sio_active_device) {
    case SIO_DEV_PAD: pad_process_byte(b); break;
    case SIO_DEV_CARD:
        /* In the middle of a command each value is data, so 0x01 or 0x81 goes to the card too.
           Only an idle card lets the byte select a device again. */
        if (mc_live.state != 0) {
            mc_process_byte(b);
        } else if (b == 0x81) {
            if (!sio_txn_is_open()) sio_txn_open();
            mc_process_byte(b);
        } else {
            sio_active_device = SIO_DEV_NONE;
            sio_selected_slot = (sio_ctrl & SIO_CTRL_PORT) ? 1 : 0;
            if (b == 0x01)
                select_controller(b);
            else
                no_answer();
        }
        break;
    default: process_from_none(b); break;
    }
    /* Looking at the device both before and after includes the byte that selects the card as well
       as one that makes the port leave it. */
    if (device_before == SIO_DEV_CARD || sio_active_device == SIO_DEV_CARD)
        sio_txn_after_byte(b, card_before);
    sio_trace_byte(b, device_before, card_before, sio_counters.mc_abort != aborts_before);
}

/* ---- Exchange timing ---- */

static int in_flight(void) { return sio_shift_active || sio_tx_buffered || sio_pending_ack; }

static void start_shift(uint8_t b, int latch) {
    sio_shift_active = 1;
    sio_shift_byte = b;
    sio_shift_remaining = SIO_BYTE_CYCLES;
    sio_shift_ack_irq_en = latch;
}

static void complete_byte(void) {
    int latch = sio_shift_ack_irq_en;
    sio_process_byte(sio_shift_byte);
    ++sio_counters.bytes_completed;
    sio_shift_active = 0;
    sio_irq_notes.delay = SIO_ACK_CYCLES;
    sio_irq_notes.source = sio_active_device == SIO_DEV_CARD ? 1 : 2;
    sio_irq_notes.port = (uint8_t)sio_selected_slot;
    sio_irq_notes.card_state = (uint8_t)mc_live.state;
    sio_irq_notes.byte_seq = sio_byte_seq;
    int acked = (sio_stat & SIO_STAT_ACK) != 0;
    /* The device's acknowledge is withdrawn here and set again by fire_ack after the delay, so the
       guest sees the received byte before the acknowledge. */
    sio_stat &= (uint16_t)~SIO_STAT_ACK;
    if (acked) {
        sio_pending_ack = 1;
        sio_ack_remaining = SIO_ACK_CYCLES;
        sio_pending_ack_irq_en = latch;
    }
    /* The buffered byte starts in the same cycle, with the interrupt enable saved when it was
       written. Ready stays clear because the shifter is busy again, and idle returns because the
       buffer is empty. */
    if (sio_tx_buffered) {
        sio_tx_buffered = 0;
        start_shift(sio_tx_buffer, sio_tx_buffer_ack_irq_en);
        sio_tx_buffer_ack_irq_en = 0;
        ++sio_bus_byte_index;
        ++sio_counters.promoted;
        if (sio_active_device == SIO_DEV_CARD) ++sio_counters.promoted_in_card;
        sio_stat |= SIO_STAT_RX_READY | SIO_STAT_TX_IDLE;
    } else {
        sio_stat |= SIO_STAT_TX_READY | SIO_STAT_RX_READY | SIO_STAT_TX_IDLE;
        /* A pending acknowledge still needs the clock, so timing stops only when none is left. */
        if (!sio_pending_ack) g_sio_timing_active = 0;
    }
}

static void fire_ack(void) {
    sio_pending_ack = 0;
    sio_stat |= SIO_STAT_ACK;
    sio_ack_visible_reads = 2;
    ++sio_counters.acks_fired;
    /* Either enable is enough: the one saved with the byte, or one the guest has switched on
       since. */
    if (sio_pending_ack_irq_en || (sio_ctrl & SIO_CTRL_ACK_IRQ)) {
        uint32_t istat_before = i_stat;
        sio_stat |= SIO_STAT_IRQ;
        sio_pending_ack_irq_en = 0;
        psx_irq_raise(PSX_IRQ_SIO0, 0);
        event_ring_record_aux(EVENT_RING_DEQ, 28, 0);
        sio_irq_ring_record(istat_before);
        if (sio_active_device == SIO_DEV_CARD) sio_handoff_on_ack(sio_tx_data);
    }
    if (!in_flight()) g_sio_timing_active = 0;
}

/* Jumps from event to event, so one long walk ends like several short ones. With 100 cycles left
   in the shifter, an acknowledge delay of 170 and n at 250, the first step of 100 completes the
   byte and the remaining 150 leave 20 cycles before the acknowledge. */
static void sio_pace_walk(int32_t n) {
    for (;;) {
        if (sio_shift_active && sio_shift_remaining <= 0) {
            complete_byte();
            continue;
        }
        if (sio_pending_ack && sio_ack_remaining <= 0) {
            fire_ack();
            continue;
        }
        /* Tested after the events, so one that falls due exactly on the last cycle is still
           handled in this call. */
        if (n <= 0) return;
        int32_t due = INT32_MAX;
        if (sio_shift_active) due = sio_shift_remaining;
        if (sio_pending_ack && sio_ack_remaining < due) due = sio_ack_remaining;
        if (due == INT32_MAX) return;
        int32_t step = due < n ? due : n;
        if (sio_shift_active) sio_shift_remaining -= step;
        if (sio_pending_ack) sio_ack_remaining -= step;
        n -= step;
    }
}

static void walk_u32(uint32_t n) {
    while (n > 0u) {
        /* Steps must fit a signed 32-bit value: 0xFFFFFFFF is walked as 0x7FFFFFFF twice and then
           1. */
        int32_t step = n > 0x7FFFFFFFu ? 0x7FFFFFFF : (int32_t)n;
        sio_pace_walk(step);
        n -= (uint32_t)step;
    }
}

void sio_advance(uint32_t n) {
    if (n == 0u) return;
    ++sio_counters.advance_called;
    if (!g_sio_timing_active) return;
    ++sio_counters.advance_with_work;
    walk_u32(n);
}

/* Unlike sio_advance this also moves the interrupt countdown by one step, even when cycles is 0 or
   negative. */
void sio_tick(int cycles) {
    if (cycles > 0) sio_pace_walk(cycles);
    countdown_step();
}

void sio_tick_quantum(void) {
    sio_pace_walk(64);
    countdown_step();
}

/* No interrupt counting down (a countdown moves with register reads, not with the clock). A
 * paced exchange then moves linearly between its events (one long walk ends where several
 * shorter ones would, and its registers change only at a byte's end or its acknowledge), and
 * those events are in sio_cycles_to_irq: the device service may defer it like the clock-only
 * devices. */
int sio_advance_is_linear(void) { return !(sio_irq_pending && sio_irq_countdown > 0); }

/* A status read then changes nothing: no acknowledge bit is counting down its visible reads. */
int sio_stat_read_is_pure(void) { return sio_advance_is_linear() && sio_ack_visible_reads <= 0; }

uint32_t sio_cycles_to_irq(uint32_t imask) {
    /* With bit 7 of the mask clear the port cannot interrupt, and 0xFFFFFFFF stands for no event. */
    if (!(imask & 0x80u)) return 0xFFFFFFFFu;
    uint32_t ev = 0xFFFFFFFFu;
    if (sio_irq_pending && sio_irq_countdown > 0) ev = (uint32_t)sio_irq_countdown;
    if (g_sio_timing_active) {
        if (sio_pending_ack && sio_ack_remaining > 0 && (uint32_t)sio_ack_remaining < ev)
            ev = (uint32_t)sio_ack_remaining;
        /* The end of a byte raises no interrupt itself but may start the acknowledge delay, so it
           has to bound the wait: 40 cycles left in the shifter and 170 to an acknowledge give 40. */
        if (sio_shift_active && sio_shift_remaining > 0 && (uint32_t)sio_shift_remaining < ev)
            ev = (uint32_t)sio_shift_remaining;
    }
    return ev;
}

/* ---- Register writes ---- */

static int sync_mode_on(void) {
    if (sio_sync_mode < 0) {
        const char* v = psx_env("PSX_SIO_PAD_SYNC_RX");
        sio_sync_mode = v && v[0] == '1';
    }
    return sio_sync_mode;
}

/* Synchronous mode: a controller byte is answered at the moment it is written. */
static void exchange_now(uint8_t b) {
    uint16_t stat_before = sio_stat;
    ++sio_bus_byte_index;
    /* An acknowledge still waiting from the previous byte is dropped here, since the new byte
       takes its place. */
    clear_exchange();
    sio_bus_owner = 2;
    g_sio_timing_active = 0;
    /* Taken before the byte is handled, so the 0x01 that selects a controller is audited under no
       device. */
    int device = sio_active_device;
    sio_process_byte(b);
    int armed = 0;
    if ((sio_stat & SIO_STAT_ACK) && (sio_ctrl & SIO_CTRL_ACK_IRQ)) {
        /* The reply is already readable, but the acknowledge is hidden and the port shown busy
           until fire_ack, so the interrupt does not arrive inside the write. With the interrupt
           disabled the acknowledge bit simply stays set. */
        sio_stat &= (uint16_t) ~(SIO_STAT_TX_READY | SIO_STAT_TX_IDLE | SIO_STAT_ACK);
        sio_pending_ack = 1;
        sio_ack_remaining = SIO_SYNC_ACK_CYCLES;
        sio_pending_ack_irq_en = 1;
        g_sio_timing_active = 1;
        event_ring_record_aux(EVENT_RING_ENQ, 28, SIO_SYNC_ACK_CYCLES);
        sio_irq_notes.source = 2;
        sio_irq_notes.delay = SIO_ACK_CYCLES;
        armed = 1;
    } else {
        sio_stat |= SIO_STAT_TX_READY | SIO_STAT_TX_IDLE;
    }
    sio_audit_sync(device, sio_ctrl, stat_before, sio_stat, armed);
}

static void write_tx(uint8_t b) {
    ++sio_counters.tx_writes;
    sio_tx_data = b;
    sio_counters.last_ctrl_on_tx = sio_ctrl;
    sio_handoff_on_tx(b);
    /* With the transmitter off the byte is lost, not queued; it has already been counted and
       offered to the hand-off recorder. */
    if (!(sio_ctrl & SIO_CTRL_TX_ENABLE)) {
        ++sio_counters.tx_gated;
        return;
    }
    /* A selected card stays on timed exchange even in this mode. A controller is recognised by
       being active, by owning the bus or by its address 0x01. */
    if (sync_mode_on() && sio_active_device != SIO_DEV_CARD &&
        (sio_active_device == SIO_DEV_PAD || sio_bus_owner == 2 || b == 0x01)) {
        exchange_now(b);
        return;
    }
    if (sio_bus_byte_index == 0u) sio_bus_owner = b == 0x81 ? 1 : b == 0x01 ? 2 : 3;
    ++sio_bus_byte_index;
    /* Of three quick writes 0x01, 0x42, 0x00, the first enters the shifter, the second the buffer,
       and the third is dropped and counted. */
    if (!sio_shift_active) {
        sio_stat &= (uint16_t) ~(SIO_STAT_TX_READY | SIO_STAT_TX_IDLE);
        start_shift(b, (sio_ctrl & SIO_CTRL_ACK_IRQ) != 0);
        g_sio_timing_active = 1;
    } else if (!sio_tx_buffered) {
        sio_stat &= (uint16_t)~SIO_STAT_TX_IDLE;
        sio_tx_buffered = 1;
        sio_tx_buffer = b;
        sio_tx_buffer_ack_irq_en = (sio_ctrl & SIO_CTRL_ACK_IRQ) != 0;
        ++sio_counters.writes_buffered;
    } else {
        ++sio_counters.dropped_busy;
    }
}

static void cancel_in_flight(void) {
    clear_exchange();
    sio_stat |= SIO_STAT_TX_READY | SIO_STAT_TX_IDLE;
    g_sio_timing_active = 0;
}

static void deselect(void) {
    if (sio_active_device == SIO_DEV_CARD) {
        if (mc_live.state != 0) {
            /* Deselecting in the middle of a command is an abort, and it must be recorded before
               the resets below erase the state. */
            sio_count_abort(mc_live.state);
            if (sio_txn_is_open()) sio_txn_close(SIO_TXN_OTHER);
        }
        /* The next selection loads mc_live from the slot, so the flag has to be written back there
           to survive deselection. */
        mc_slots[mc_slot].flag = mc_live.flag;
    }
    sio_stat |= SIO_STAT_TX_READY | SIO_STAT_TX_IDLE;
    mc_proto_idle(&mc_live);
    mc_proto_idle(&mc_slots[0]);
    mc_proto_idle(&mc_slots[1]);
    pad_protocol_idle();
    sio_active_device = SIO_DEV_NONE;
    clear_exchange();
    free_bus();
    g_sio_timing_active = 0;
}

static void write_ctrl(uint16_t value) {
    uint16_t old = sio_ctrl;
    sio_ctrl = value;
    if (value & SIO_CTRL_ACK) {
        sio_stat &= (uint16_t) ~(SIO_STAT_ACK | SIO_STAT_IRQ);
        sio_ack_visible_reads = 0;
    }
    if (value & SIO_CTRL_RESET) {
        /* The bookkeeping comes first because reset_port clears both the card state and sio_ctrl.
           The code after it goes on with the saved old and value, and finds nothing in flight any
           more. */
        if (mc_live.state != 0) sio_count_abort(mc_live.state);
        if (sio_txn_is_open()) sio_txn_close(SIO_TXN_RESET);
        reset_port();
    }
    int tx_dropped = (old & SIO_CTRL_TX_ENABLE) && !(value & SIO_CTRL_TX_ENABLE) && in_flight();
    if (old & SIO_CTRL_SELECT) {
        if (tx_dropped) {
            cancel_in_flight();
            if (!(value & SIO_CTRL_SELECT)) free_bus();
        }
        /* While select stays on, the device keeps its place in the command, even if dropping the
           transmit enable has just cancelled a byte. */
        if (value & SIO_CTRL_SELECT) return;
        deselect();
    } else if (value & SIO_CTRL_SELECT) {
        /* A new selection restarts the byte count, so the next byte written decides who owns the
           bus. */
        free_bus();
        if (tx_dropped) cancel_in_flight();
    } else if (tx_dropped) {
        cancel_in_flight();
        free_bus();
    }
}

void sio_write(uint32_t address, uint32_t value, int width) {
    (void)width;
    poll_bookkeeping();
    psx_core_record_sio_write(address, value);
    switch (address) {
    case 0x1F801040u: write_tx((uint8_t)value); break;
    case 0x1F801048u: sio_mode = (uint16_t)value; break;
    case 0x1F80104Au: write_ctrl((uint16_t)value); break;
    case 0x1F80104Eu: sio_baud = (uint16_t)value; break;
    default: break;
    }
    countdown_step();
}

uint32_t sio_read(uint32_t address) {
    poll_bookkeeping();
    /* Stepped before the register is read, so a status read already shows an interrupt that this
       access triggers. Writes step it afterwards. */
    countdown_step();
    switch (address) {
    case 0x1F801040u: {
        uint8_t v = sio_rx_data;
        /* Only the ready bit is consumed; reading again returns the same byte until a new reply
           replaces it. */
        sio_stat &= (uint16_t)~SIO_STAT_RX_READY;
        if (sio_active_device == SIO_DEV_CARD && mc_live.state >= 10 && mc_live.state <= 12)
            card_data_writes_arm(v, mc_live.state, mc_live.data_idx, mc_slot);
        return v;
    }
    case 0x1F801044u: {
        /* The value is copied before the bit is dropped: with two visible reads left, both return
           the acknowledge and the third does not. */
        uint16_t v = sio_stat;
        if (sio_ack_visible_reads > 0 && --sio_ack_visible_reads == 0)
            sio_stat &= (uint16_t)~SIO_STAT_ACK;
        return v;
    }
    case 0x1F801048u: return sio_mode;
    case 0x1F80104Au: return sio_ctrl;
    case 0x1F80104Eu: return sio_baud;
    default: return 0;
    }
}

/* The peek functions read without side effects: no countdown step, no visible read used up and no
   ready bit cleared. */
uint16_t sio_peek_stat(void) { return sio_stat; }
uint16_t sio_peek_ctrl(void) { return sio_ctrl; }
uint8_t sio_peek_rx_data(void) { return sio_rx_data; }
