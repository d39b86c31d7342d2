/* Serial-port save state (section 13): registers, controller protocol, card protocol with both
 * saved port states, exchange pacing and the rumble tail, 581 bytes (549 without the tail).
 * A payload is decoded whole into a scratch copy and applied only when every field is there. */
#include <string.h>

#include "psx_device_service.h"
#include "pst_cursor.h"
#include "sio_internal.h"

/* Everything the payload carries, in payload order. */
typedef struct SioSaved {
    /* Fields are unsigned and of the width they have in the payload, whatever the type of the live
       variable, so one set of helpers can move them all. The two exceptions are the int members of
       McProtoState, which io_card converts. */
    uint8_t tx, rx;
    uint16_t stat, mode, ctrl, baud;
    uint8_t analog[4];
    uint8_t connected;
    uint32_t pad_state;
    uint32_t port;
    uint8_t response[8];
    uint8_t response_len, response_idx, current_cmd;
    uint8_t in_config[4];
    /* Widened from the live int8_t with its sign: -1 is stored as 0xFFFF, and loading keeps the
       low byte, 0xFF, which is -1 again. */
    uint16_t type_req[4];
    McProtoState live;
    uint32_t card_port;
    McProtoState slots[2];
    uint32_t device, timing, shift_active;
    uint8_t shift_byte;
    uint32_t shift_remaining;
    uint32_t buffered;
    uint8_t buffer;
    uint32_t shift_latch, buffer_latch;
    uint32_t pending_ack, ack_remaining, ack_latch;
    uint32_t bus_owner, bus_index;
    uint32_t irq_pending, irq_countdown, ack_visible;
    SioIrqNotes notes;
    uint8_t rumble_map[4][6];
    uint8_t small[4], large[4];
} SioSaved;

/* In these four helpers the same pointer is the source when write is set and the destination when
   it is not. That lets io_payload list the layout once, so writer and reader cannot drift apart. */
static void io_u8(PstCursor* c, int write, uint8_t* v) {
    if (write)
        pst_w_bytes(c, v, 1);
    else
        pst_r_bytes(c, v, 1);
}
static void io_u16(PstCursor* c, int write, uint16_t* v) {
    if (write)
        pst_w_u16(c, *v);
    else
        pst_r_u16(c, v);
}
static void io_u32(PstCursor* c, int write, uint32_t* v) {
    if (write)
        pst_w_u32(c, *v);
    else
        pst_r_u32(c, v);
}
static void io_bytes(PstCursor* c, int write, void* p, size_t n) {
    if (write)
        pst_w_bytes(c, p, n);
    else
        pst_r_bytes(c, p, n);
}

/* The live copy passes its port word and takes 147 bytes; a saved slot passes NULL and takes 143,
   since its index already names the port. */
static void io_card(PstCursor* c, int write, McProtoState* s, uint32_t* port) {
    /* The int members travel through unsigned locals. When reading, these first take the old
       values, which is why the caller must hand in an initialised struct; when writing, the
       assignments at the end put back what was there. */
    uint32_t state = (uint32_t)s->state, idx = (uint32_t)s->data_idx;
    io_u32(c, write, &state);
    if (port) io_u32(c, write, port);
    io_u8(c, write, &s->cmd);
    io_u16(c, write, &s->sector);
    io_u8(c, write, &s->sector_msb);
    io_u8(c, write, &s->sector_lsb);
    io_bytes(c, write, s->data, 128);
    io_u32(c, write, &idx);
    io_u8(c, write, &s->checksum);
    io_u8(c, write, &s->flag);
    s->state = (int)state;
    s->data_idx = (int)idx;
}

/* One walk over the layout serves writing and reading; with_rumble adds the 32-byte tail. */
static void io_payload(PstCursor* c, int write, SioSaved* s, int with_rumble) {
    /* The order and width of these calls are the saved format. A field added or resized moves
       everything behind it and makes existing states unreadable, and it must be matched in both
       SIO_SNAPSHOT_BYTES constants and in sio_snapshot_section_ends. */
    io_u8(c, write, &s->tx);
    io_u8(c, write, &s->rx);
    io_u16(c, write, &s->stat);
    io_u16(c, write, &s->mode);
    io_u16(c, write, &s->ctrl);
    io_u16(c, write, &s->baud);
    io_bytes(c, write, s->analog, 4);
    io_u8(c, write, &s->connected);
    io_u32(c, write, &s->pad_state);
    io_u32(c, write, &s->port);
    io_bytes(c, write, s->response, 8);
    io_u8(c, write, &s->response_len);
    io_u8(c, write, &s->response_idx);
    io_u8(c, write, &s->current_cmd);
    io_bytes(c, write, s->in_config, 4);
    for (int i = 0; i < 4; ++i) io_u16(c, write, &s->type_req[i]);
    io_card(c, write, &s->live, &s->card_port);
    io_card(c, write, &s->slots[0], NULL);
    io_card(c, write, &s->slots[1], NULL);
    /* This word still counts as part of the cards section: 46 + 147 + 2 * 143 = 479, and its 4
       bytes bring the end to 483. */
    io_u32(c, write, &s->device);
    io_u32(c, write, &s->timing);
    io_u32(c, write, &s->shift_active);
    io_u8(c, write, &s->shift_byte);
    io_u32(c, write, &s->shift_remaining);
    io_u32(c, write, &s->buffered);
    io_u8(c, write, &s->buffer);
    io_u32(c, write, &s->shift_latch);
    io_u32(c, write, &s->buffer_latch);
    io_u32(c, write, &s->pending_ack);
    io_u32(c, write, &s->ack_remaining);
    io_u32(c, write, &s->ack_latch);
    io_u32(c, write, &s->bus_owner);
    io_u32(c, write, &s->bus_index);
    io_u32(c, write, &s->irq_pending);
    io_u32(c, write, &s->irq_countdown);
    io_u32(c, write, &s->ack_visible);
    /* The notes go out member by member, so padding and host byte order inside SioIrqNotes never
       reach the payload. */
    io_u8(c, write, &s->notes.source);
    io_u8(c, write, &s->notes.port);
    io_u8(c, write, &s->notes.delay);
    io_u8(c, write, &s->notes.card_state);
    io_u32(c, write, &s->notes.byte_seq);
    /* 549 bytes have passed at this point, which is the whole of the shorter form. */
    if (!with_rumble) return;
    io_bytes(c, write, s->rumble_map, sizeof s->rumble_map);
    io_bytes(c, write, s->small, 4);
    io_bytes(c, write, s->large, 4);
}

/* Copies the live variables without advancing anything, so a deferred exchange has to be settled
   before the call. */
static void capture(SioSaved* s) {
    memset(s, 0, sizeof *s);
    s->tx = sio_tx_data;
    s->rx = sio_rx_data;
    s->stat = sio_stat;
    s->mode = sio_mode;
    s->ctrl = sio_ctrl;
    s->baud = sio_baud;
    memcpy(s->analog, pad_analog, 4);
    s->connected = pad_connected;
    s->pad_state = (uint32_t)pad_state;
    s->port = (uint32_t)sio_selected_slot;
    memcpy(s->response, pad_response, 8);
    s->response_len = pad_response_len;
    s->response_idx = pad_response_idx;
    s->current_cmd = pad_current_cmd;
    memcpy(s->in_config, pad_in_config, 4);
    for (int i = 0; i < 4; ++i) s->type_req[i] = (uint16_t)(int16_t)pad_type_req[i];
    s->live = mc_live;
    s->card_port = (uint32_t)mc_slot;
    s->slots[0] = mc_slots[0];
    s->slots[1] = mc_slots[1];
    s->device = (uint32_t)sio_active_device;
    s->timing = (uint32_t)g_sio_timing_active;
    s->shift_active = (uint32_t)sio_shift_active;
    s->shift_byte = sio_shift_byte;
    s->shift_remaining = (uint32_t)sio_shift_remaining;
    s->buffered = (uint32_t)sio_tx_buffered;
    s->buffer = sio_tx_buffer;
    s->shift_latch = (uint32_t)sio_shift_ack_irq_en;
    s->buffer_latch = (uint32_t)sio_tx_buffer_ack_irq_en;
    s->pending_ack = (uint32_t)sio_pending_ack;
    s->ack_remaining = (uint32_t)sio_ack_remaining;
    s->ack_latch = (uint32_t)sio_pending_ack_irq_en;
    s->bus_owner = (uint32_t)sio_bus_owner;
    s->bus_index = sio_bus_byte_index;
    s->irq_pending = (uint32_t)sio_irq_pending;
    s->irq_countdown = (uint32_t)sio_irq_countdown;
    s->ack_visible = (uint32_t)sio_ack_visible_reads;
    s->notes = sio_irq_notes;
    memcpy(s->rumble_map, pad_rumble_map, sizeof s->rumble_map);
    memcpy(s->small, pad_rumble_small, 4);
    memcpy(s->large, pad_rumble_large, 4);
}

/* Always the size with the rumble tail; the 549-byte form is accepted for reading but never
   written. */
uint32_t sio_snapshot_bytes(void) { return SIO_SNAPSHOT_BYTES; }

/* The buffer must have room for 581 bytes, as no length is passed in. Returns 1 when the walk
   produced exactly that many, and 0 for a null buffer or a layout that no longer matches the
   constant. */
int sio_snapshot_write(uint8_t* buffer) {
    if (!buffer) return 0;
    SioSaved s;
    psx_devices_settle(); /* a deferred stretch of a paced exchange */
    capture(&s);
    PstCursor c = pst_cursor_over(buffer, SIO_SNAPSHOT_BYTES);
    io_payload(&c, 1, &s, 1);
    return c.count == SIO_SNAPSHOT_BYTES;
}

/* Checks the pointer and the length alone. A 581-byte payload naming port 7 passes here and is
   refused later by sio_snapshot_read. */
int sio_snapshot_validate(const uint8_t* buffer, uint32_t length) {
    return buffer && (length == SIO_SNAPSHOT_BYTES || length == SIO_SNAPSHOT_BYTES_NO_RUMBLE);
}

int sio_snapshot_read(const uint8_t* buffer, uint32_t length) {
    if (!sio_snapshot_validate(buffer, length)) return 0;
    /* The length is the only sign of which form this is; the payload has no version or flag of its
       own. */
    int with_rumble = length == SIO_SNAPSHOT_BYTES;
    SioSaved s;
    /* io_card reads the state and index before it overwrites them, and the shorter form leaves the
       rumble fields unread, so both need defined values. */
    memset(&s, 0, sizeof s);
    /* The cursor type serves both directions and takes a writable pointer; with write 0 the walk
       only reads from the buffer. */
    PstCursor c = pst_cursor_over((uint8_t*)(uintptr_t)buffer, length);
    io_payload(&c, 0, &s, with_rumble);
    /* The walk must end exactly at the end of the payload. Up to the range checks below, a refusal
       leaves the running port as it was, because only the scratch copy has been filled. */
    if (c.cur != c.end) return 0;
    /* Indices that select ports, devices and protocol states must name real ones. */
    if (s.port > 1u || s.card_port > 1u || s.device > 2u || (uint32_t)s.live.state > 22u ||
        (uint32_t)s.slots[0].state > 22u || (uint32_t)s.slots[1].state > 22u)
        return 0;
    /* From here on nothing can fail, so the port is never left half old and half new. */
    sio_tx_data = s.tx;
    sio_rx_data = s.rx;
    sio_stat = s.stat;
    sio_mode = s.mode;
    sio_ctrl = s.ctrl;
    sio_baud = s.baud;
    memcpy(pad_analog, s.analog, 4);
    pad_connected = s.connected;
    pad_state = (int)s.pad_state;
    sio_selected_slot = (int)s.port;
    pad_active_logical = (int)s.port;
    memcpy(pad_response, s.response, 8);
    pad_response_len = s.response_len;
    pad_response_idx = s.response_idx;
    pad_current_cmd = s.current_cmd;
    /* A length of 9 or more points past the 8 bytes just restored, so the response is dropped; 8
       or less carries on where it was saved. */
    if (pad_response_len > 8u) pad_protocol_idle();
    memcpy(pad_in_config, s.in_config, 4);
    for (int i = 0; i < 4; ++i) pad_type_req[i] = (int8_t)(uint8_t)s.type_req[i];
    mc_live = s.live;
    mc_slot = (int)s.card_port;
    mc_slots[0] = s.slots[0];
    mc_slots[1] = s.slots[1];
    sio_active_device = (int)s.device;
    g_sio_timing_active = (int)s.timing;
    sio_shift_active = (int)s.shift_active;
    sio_shift_byte = s.shift_byte;
    sio_shift_remaining = (int32_t)s.shift_remaining;
    sio_tx_buffered = (int)s.buffered;
    sio_tx_buffer = s.buffer;
    sio_shift_ack_irq_en = (int)s.shift_latch;
    sio_tx_buffer_ack_irq_en = (int)s.buffer_latch;
    sio_pending_ack = (int)s.pending_ack;
    sio_ack_remaining = (int32_t)s.ack_remaining;
    sio_pending_ack_irq_en = (int)s.ack_latch;
    sio_bus_owner = (int)s.bus_owner;
    sio_bus_byte_index = s.bus_index;
    sio_irq_pending = (int)s.irq_pending;
    sio_irq_countdown = (int)s.irq_countdown;
    sio_ack_visible_reads = (int)s.ack_visible;
    sio_irq_notes = s.notes;
    /* The running byte counter has no field of its own and continues from the number held in the
       notes. */
    sio_byte_seq = s.notes.byte_seq;
    if (with_rumble) {
        memcpy(pad_rumble_map, s.rumble_map, sizeof s.rumble_map);
        memcpy(pad_rumble_small, s.small, 4);
        memcpy(pad_rumble_large, s.large, 4);
    } else {
        /* The shorter form says nothing about rumble, so all four pads get the same fixed map and
           both motors are set to 0. Without this they would keep the values from before the load. */
        static const uint8_t classic_map[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
        for (int p = 0; p < 4; ++p) memcpy(pad_rumble_map[p], classic_map, 6);
        memset(pad_rumble_small, 0, 4);
        memset(pad_rumble_large, 0, 4);
    }
    psx_devices_note_touched(); /* a deferral judged on the old pacing ends */
    return 1;
}

/* Each value is the offset just past its section, counted from the start of the payload. Registers
   are 2 + 4 * 2 = 10 bytes, and pacing is 14 words and 2 single bytes, 483 + 58 = 541. The
   interrupt notes (8) and the rumble tail (32) then lead to 581. */
void sio_snapshot_section_ends(SioSnapshotSectionEnds* out) {
    if (!out) return;
    out->registers = 10;
    out->controllers = 46;
    out->cards = 483;
    out->pacing = 541;
    out->total = SIO_SNAPSHOT_BYTES;
}
