/* Memory-card side of the serial exchange: the read ('R'), write ('W') and identify ('S')
 * commands as a 23-state machine with the flag byte, checksums and acknowledged bytes, the saved
 * protocol state of each port, and the presentation hold while a card transfer progresses. */
#include <string.h>

#include "cpu_state.h"
#include "memcard_files.h"
#include "sio_internal.h"

/* mc_process_byte advances only mc_live, and mc_slot picks the card image it reads and commits to,
   so the two must be switched together. */
McProtoState mc_live;
int mc_slot;
McProtoState mc_slots[2];

/* hold_seq and hold_cycle mark the last byte seen and when it was seen; they mean something only
   while hold_tracking is set. */
static uint32_t hold_seq;
static uint64_t hold_cycle;
static int hold_tracking;

/* 10 NTSC frames of guest time without progress releases the hold. */
#define MC_HOLD_CYCLES 5644800u

/* Leaves flag and data alone, so abandoning an exchange does not change what the next command
   reports as its flag. */
void mc_proto_idle(McProtoState* s) {
    s->state = 0;
    s->cmd = 0;
    s->sector = 0;
    s->sector_msb = 0;
    s->sector_lsb = 0;
    s->data_idx = 0;
    s->checksum = 0;
}

void mc_reset(void) {
    memset(&mc_live, 0, sizeof mc_live);
    memset(mc_slots, 0, sizeof mc_slots);
    mc_live.flag = 0x08;
    mc_slots[0].flag = mc_slots[1].flag = 0x08;
    mc_slot = 0;
    hold_tracking = 0;
}

/* XOR of both address bytes and the 128 data bytes: sector 0x0012 with all-zero data gives 0x12. */
static uint8_t sector_checksum(const McProtoState* s) {
    uint8_t x = (uint8_t)(s->sector_msb ^ s->sector_lsb);
    for (int i = 0; i < 128; ++i) x ^= s->data[i];
    return x;
}

/* Each ack of 0 here goes with next state 0, so a refused acknowledge also ends the exchange. */
static void answer(int next, uint8_t rx, int ack) {
    mc_live.state = next;
    sio_answer(rx, ack);
}

static void load_sector(void) {
    McProtoState* s = &mc_live;
    s->sector = (uint16_t)(s->sector_msb << 8 | s->sector_lsb);
    /* A sector that cannot be read still gets a consistent checksum: 128 equal bytes cancel out,
       so sector 0x0400 yields 0x04, and state 12 then ends with 0xFF. */
    if (s->sector >= MEMCARD_SECTORS || memcard_read_sector(mc_slot, s->sector, s->data) != 0)
        memset(s->data, 0xFF, sizeof s->data);
    s->checksum = sector_checksum(s);
}

/* From here on checksum holds the end status rather than a checksum; it waits there until state 18
   sends it. */
static void decide_write_status(uint8_t received) {
    McProtoState* s = &mc_live;
    s->sector = (uint16_t)(s->sector_msb << 8 | s->sector_lsb);
    int big = s->sector >= MEMCARD_SECTORS;
    if (received != sector_checksum(s)) {
        s->checksum = big ? 0xFF : 'N';
    } else if (big) {
        s->checksum = 0xFF;
    } else {
        /* 'G' only once the sector is in the card's file: a save the host could not keep
         * (read-only card, full disk) ends like a sector the card cannot write. */
        s->checksum = memcard_commit_sector(mc_slot, s->sector, s->data) == 0 ? 'G' : 0xFF;
    }
}

/* Each call takes one byte and answers exactly once; the reply belongs to the state held on entry,
   and answer() sets the state for the next byte. */
void mc_process_byte(uint8_t b) {
    McProtoState* s = &mc_live;
    if ((uint32_t)s->state > sio_counters.mc_max_state)
        sio_counters.mc_max_state = (uint32_t)s->state;
    switch (s->state) {
    case 0:
        if (b == 0x81) {
            ++sio_counters.mc_probe;
            sio_counters.mc_last_caller = g_debug_current_func_addr;
            if (memcard_is_present(mc_slot)) {
                ++sio_counters.mc_ack;
                answer(1, 0xFF, 1);
            } else {
                answer(0, 0xFF, 0);
            }
        } else {
            answer(0, 0xFF, 0);
        }
        return;
    case 1:
        ++sio_counters.mc_cmd;
        if (b == 'R' || b == 'S' || b == 'W') {
            s->cmd = b;
            if (b == 'R') ++sio_counters.mc_read;
            answer(2, s->flag, 1);
        } else {
            answer(0, 0xFF, 0);
        }
        return;
    case 2: answer(3, 0x5A, 1); return;
    case 3: answer(s->cmd == 'S' ? 19 : 4, 0x5D, 1); return;
    case 4:
        s->sector_msb = b;
        answer(5, 0x00, 1);
        return;
    case 5:
        s->sector_lsb = b;
        s->sector = (uint16_t)(s->sector_msb << 8 | b);
        s->data_idx = 0;
        if (s->cmd == 'R') {
            load_sector();
            answer(6, 0x00, 1);
        } else {
            /* A write echoes the address one byte late: the low byte goes out in state 13, while
               data byte 0 is already arriving, which leaves 127 bytes for state 14. */
            answer(13, s->sector_msb, 1);
        }
        return;
    case 6: answer(7, 0x5C, 1); return;
    case 7: answer(8, 0x5D, 1); return;
    case 8: answer(9, s->sector_msb, 1); return;
    case 9:
        s->data_idx = 0;
        answer(10, s->sector_lsb, 1);
        return;
    case 10: {
        /* The mask keeps the access inside the 128-byte buffer whatever data_idx holds; the count
           itself runs on to 128 to leave the state. */
        uint8_t v = s->data[s->data_idx & 127];
        ++s->data_idx;
        answer(s->data_idx >= 128 ? 11 : 10, v, 1);
        return;
    }
    case 11: answer(12, s->checksum, 1); return;
    case 12:
        answer(0, s->sector >= MEMCARD_SECTORS ? 0xFF : 'G', 0);
        ++sio_counters.mc_read_done;
        card_read_summary_record(mc_slot, s->cmd, s->sector, s->checksum, s->data_idx, s->data);
        return;
    case 13:
        s->data[0] = b;
        s->data_idx = 1;
        answer(14, s->sector_lsb, 1);
        return;
    case 14:
        s->data[s->data_idx & 127] = b;
        ++s->data_idx;
        answer(s->data_idx >= 128 ? 15 : 14, 0x00, 1);
        return;
    case 15:
        decide_write_status(b);
        answer(16, 0x00, 1);
        return;
    case 16: answer(17, 0x5C, 1); return;
    case 17: answer(18, 0x5D, 1); return;
    case 18:
        answer(0, s->checksum, 0);
        /* Later commands answer 0x00 in state 1 instead of the 0x08 set by mc_reset. */
        s->flag = 0x00;
        return;
    case 19: answer(20, 0x04, 1); return;
    case 20: answer(21, 0x00, 1); return;
    case 21: answer(22, 0x00, 1); return;
    case 22: answer(0, 0x80, 0); return;
    default: answer(0, 0xFF, 0); return;
    }
}

/* Checks the saved ports too, so an exchange parked by a port switch still counts as active. */
int sio_card_protocol_active(void) {
    return mc_live.state != 0 || mc_slots[0].state != 0 || mc_slots[1].state != 0;
}

int sio_hold_present_for_card(void) {
    if (!sio_card_protocol_active()) {
        hold_tracking = 0;
        return 0;
    }
    if (!hold_tracking || sio_byte_seq != hold_seq) {
        hold_tracking = 1;
        hold_seq = sio_byte_seq;
        hold_cycle = psx_cycle_count;
        return 1;
    }
    /* Tracking stays set after the limit, so an expired hold resumes only when sio_byte_seq
       changes, not on the next call. */
    return psx_cycle_count - hold_cycle < MC_HOLD_CYCLES;
}
