/* CD-ROM read pipeline: read streams, the per-sector step with INT1 raised, deferred or skipped,
 * sector reading into the eight-slot ring, the drive speeds (real, divided, instant budget), the
 * device-service entry points `cdrom_cycles_to_irq` / `cdrom_advance`, the DMA word interface and
 * the read-state queries. */
#include <string.h>

#include "cdrom.h"
#include "cdrom_internal.h"
#include "cpu_state.h"
#include "dma_controller.h"
#include "event_ring.h"
#include "psx_device_service.h"
#include "spu_state.h"

/* One means the real drive speed, larger values divide the sector period, and zero or less selects
   the instant period built from `g_instant_max_per_frame`. XA streams ignore it. */
int32_t g_disc_speed_divisor = 1;
int32_t g_game_divisor = 1;
int32_t g_instant_max_per_frame = 32;

/* ---- Speed settings and queries --------------------------------------------------------------- */

/* The speed decides how a read waits for a slow guest, so a deferred stretch of the device
 * service is settled at the old speed first. */
static void set_divisor(int divisor) {
    psx_devices_settle();
    g_disc_speed_divisor = divisor;
    psx_devices_note_touched();
}

void cdrom_set_speed(int divisor) { set_divisor(divisor); }
/* Only stored here; `cdrom_notify_game_started` makes it the speed in force. */
void cdrom_set_game_speed(int divisor) { g_game_divisor = divisor; }
void cdrom_notify_game_started(void) { set_divisor(g_game_divisor); }

void cdrom_set_instant_rate(int rate) {
    /* `instant_period` divides by this value, so the lower bound of 1 also keeps that division
       defined. */
    g_instant_max_per_frame = rate < 1 ? 1 : (rate > 4096 ? 4096 : rate);
}
int cdrom_get_instant_rate(void) { return g_instant_max_per_frame; }

int cdrom_get_setloc_lba(void) { return g_cd.s_setloc_lba; }
/* Follows each sector that `read_sector_at` reads, including those kept from the guest, and is -1
   after a reset. */
int cdrom_get_delivered_lba(void) { return g_cd.last_sector_lba; }
int cdrom_xa_stream_active(void) { return g_cd.xa_stream_active != 0; }

int cdrom_fmv_stream_pending(void) {
    if (g_cd.xa_stream_active) return 1;
    return g_cd.reading &&
           (g_cd.mode_reg & (CD_MODE_XA_FILTER | CD_MODE_WHOLE | CD_MODE_XA_ADPCM)) != 0;
}

int cdrom_data_read_active(void) { return g_cd.reading && !g_cd.xa_stream_active; }

/* ---- Ring ------------------------------------------------------------------------------------- */

void cd_ring_empty(void) {
    for (int i = 0; i < CD_RING_SLOTS; ++i) {
        /* A size of 0 marks the slot empty; its data bytes stay behind. With both indices at 0 the
           first sector lands in slot 1, because the write index moves before the sector is stored. */
        g_cd.s_sector_ring[i].size = 0;
        g_cd.s_sector_ring[i].pos = 0;
    }
    g_cd.s_ring_read = 0;
    g_cd.s_ring_write = 0;
}

/* The guest still owes the controller the last sector: its INT1 waits, or the interrupt is
 * unacknowledged and no DMA is draining the ring. */
int cd_guest_unconsumed(void) {
    return g_cd.pending_dataready || (g_cd.irq_flag != 0 && !dma_cdrom_transfer_active());
}

/* Such streams keep the real sector period whatever the speed setting, so their sectors arrive at
   the pace of a real drive. */
static int xa_paced(void) {
    return g_cd.xa_stream_active || (g_cd.mode_reg & (CD_MODE_XA_FILTER | CD_MODE_XA_ADPCM)) != 0;
}

static int32_t instant_period(void) {
    return cd_max_i(CD_FRAME_CYCLES / g_instant_max_per_frame, CD_MIN_PERIOD);
}

/* ---- Start of a stream ------------------------------------------------------------------------ */

void start_read_stream(uint8_t cmd) {
    /* With bit 0x80 off, the data port and DMA give zeros until the guest requests data for the
       new read. */
    g_cd.request_reg &= 0x7Fu;
    g_cd.cdda_playing = 0;
    g_cd.cdda_track = 0;
    g_cd.cdda_delay = 0;
    g_cd.cdda_data_end_pending = 0;
    g_cd.stat_reg &= (uint8_t)~CD_STAT_PLAY;
    /* Emptying the ring and dropping the held INT1 belong together: an announcement left from the
       former read would point at an emptied slot. */
    cd_ring_empty();
    g_cd.pending_dataready = 0;
    g_cd.pending_dataready_stat = 0;
    g_cd.pending_present_due = 0;
    cd_timing_drop_deferred();
    if (g_cd.mode_reg & CD_MODE_XA_ADPCM) {
        cd_reset_xa_stream();
        spu_cd_audio_reset();
    }
    g_cd.setloc_pending = 0;
    g_cd.read_cmd = cmd;
    g_cd.read_min = g_cd.seek_min;
    g_cd.read_sec = g_cd.seek_sec;
    g_cd.read_sect = g_cd.seek_sect;
    /* The first sector takes longer than the rest: two `CD_SECTOR_1X` at single speed, or one at
       double speed, where later sectors take `CD_SECTOR_2X`. A divisor of 4 cuts this to a
       quarter, but not below `CD_MIN_PERIOD`. */
    int32_t delay = (g_cd.mode_reg & CD_MODE_DOUBLE) ? CD_SECTOR_1X : 2 * CD_SECTOR_1X;
    if (!g_cd.xa_stream_active && !(g_cd.mode_reg & (CD_MODE_XA_FILTER | CD_MODE_XA_ADPCM))) {
        if (cd_warm_active())
            delay = cd_warm_period();
        else if (g_disc_speed_divisor > 0)
            delay = cd_max_i(delay / g_disc_speed_divisor, CD_MIN_PERIOD);
        else
            delay = instant_period();
    }
    g_cd.read_delay = delay;
    g_cd.s_cd_timing_next_due = psx_cycle_count + (uint64_t)delay;
    cd_probe_add(CD_PROBE_READ_START, (uint32_t)delay);
    cd_count_stream_start();
    g_cd.reading = 1;
    g_cd.stat_reg = (uint8_t)((g_cd.stat_reg & 0x7Fu) | CD_STAT_READ);
    event_ring_record_aux(EVENT_RING_ENQ, 18, delay);
    cd_bisect_read_arm(delay);
}

/* ---- Reading one sector ----------------------------------------------------------------------- */

void cd_advance_read_position(void) {
    /* Frames run from 0 to 74 and seconds from 0 to 59, so 00:59:74 steps to 01:00:00. */
    if (++g_cd.read_sect > 74) {
        g_cd.read_sect = 0;
        if (++g_cd.read_sec > 59) {
            g_cd.read_sec = 0;
            ++g_cd.read_min;
        }
    }
}

/* Leaves the ring and `xa_data_end_pending` alone, so buffered sectors stay readable and the end
   interrupt still goes out. `read_step` finds `reading` clear afterwards and plans no further
   sector. */
static void stop_read_for_autopause(void) {
    g_cd.reading = 0;
    g_cd.read_cmd = 0;
    g_cd.read_delay = 0;
    g_cd.s_cd_timing_next_due = 0;
    g_cd.pending_dataready = 0;
    g_cd.pending_dataready_stat = 0;
    g_cd.pending_present_due = 0;
    cd_timing_drop_deferred();
}

/* Returns 1 when the sector went into the ring and 0 when it was kept from the guest. Moving
   `s_ring_read` and the read position and answering with an interrupt are left to `read_step`. A
   negative address or a failed read is delivered as a sector of zeros. */
int read_sector_at(int m, int s, int f) {
    static uint8_t raw[CD_RAW_BYTES];
    uint8_t user[CD_USER_BYTES];
    const int32_t lba = cd_msf_lba(m, s, f);
    int have_raw = 0;
    uint8_t raw_mode = 0, file = 0, channel = 0, submode = 0, coding = 0;
    memset(user, 0, sizeof user);
    if (g_cd.iso_handle != NULL) {
        /* The raw read comes first because only it carries the subheader. After the plain
           fallback, file, channel and submode stay 0, so the sector cannot count as XA audio. */
        if (lba >= 0 && iso_read_raw_sector(g_cd.iso_handle, (uint32_t)lba, raw, CD_RAW_BYTES)) {
            have_raw = 1;
            /* In a mode 2 sector the user data follows 12 sync, 4 header and 8 subheader bytes,
               hence 24. */
            memcpy(user, raw + 24, CD_USER_BYTES);
            raw_mode = raw[15];
            if (raw_mode == 2) {
                file = raw[16];
                channel = raw[17];
                submode = raw[18];
                coding = raw[19];
            }
        } else if (lba < 0 ||
                   !iso_read_sector(g_cd.iso_handle, (uint32_t)lba, user, CD_USER_BYTES)) {
            memset(user, 0, sizeof user);
        }
    }

    const int consumed =
        have_raw ? maybe_deliver_xa_audio(raw, lba, raw_mode, file, channel, submode, coding) : 0;
    const uint8_t mode = g_cd.mode_reg;
    const int xa_audio_sector = raw_mode == 2 && (submode & 0x44u) == 0x44u;
    /* Both bits must be set, end of file and audio. Submode 0x64 is an audio sector in mid-stream,
       0xE4 also ends the stream, and 0x89 has the end bit without audio and does not count. */
    const int eof = (submode & 0x84u) == 0x84u;
    const int filter_match = file == g_cd.filter_file && channel == g_cd.filter_channel;
    int delivered, xa_end;
    /* A sector taken as audio never reaches the ring. Without the filter, any other sector does.
       With the filter on, XA audio that was not consumed is withheld too, while data sectors pass
       whatever their file and channel; there the filter match decides only whether an end mark
       counts. */
    if (consumed) {
        delivered = 0;
        xa_end = eof && (!(mode & CD_MODE_XA_FILTER) || filter_match);
    } else if (!(mode & CD_MODE_XA_FILTER)) {
        delivered = 1;
        xa_end = eof;
    } else {
        delivered = !xa_audio_sector;
        xa_end = eof && filter_match;
    }
    /* The end is only noted here. `read_step` answers it with INT4, or `cdrom_advance` does so
       later if an interrupt is still unacknowledged. */
    if (xa_end) {
        g_cd.xa_data_end_pending = 1;
        if (mode & CD_MODE_AUTOPAUSE) stop_read_for_autopause();
    }

    const uint8_t* lead;
    if (delivered) {
        /* The index moves first, so `s_ring_write` names the newest sector; after slot 7 comes
           slot 0. A full ring does not stop the drive: an unread slot is counted as dropped and
           overwritten. */
        const int idx = (g_cd.s_ring_write + 1) % CD_RING_SLOTS;
        CdromSlot* slot = &g_cd.s_sector_ring[idx];
        if (cd_slot_unread(slot)) cd_count_dropped();
        memset(slot->data, 0, sizeof slot->data);
        if ((mode & CD_MODE_WHOLE) && have_raw) {
            memcpy(slot->data, raw + 12, CD_SLOT_BYTES);
            slot->size = CD_SLOT_BYTES;
        } else if (mode & CD_MODE_WHOLE) {
            /* Without raw data the header is rebuilt from the address, which starts 150 sectors
               into the disc: LBA 0 becomes 00:02:00 and LBA 4350 becomes 01:00:00. Bytes 4 to 11,
               the place of the subheader, stay zero. */
            const int32_t a = lba + 150 < 0 ? 0 : lba + 150;
            slot->data[0] = cd_bcd(a / 4500);
            slot->data[1] = cd_bcd((a / 75) % 60);
            slot->data[2] = cd_bcd(a % 75);
            slot->data[3] = 2;
            memcpy(slot->data + 12, user, CD_USER_BYTES);
            slot->size = 12 + CD_USER_BYTES;
        } else {
            memcpy(slot->data, user, CD_USER_BYTES);
            slot->size = CD_USER_BYTES;
        }
        slot->pos = 0;
        g_cd.s_ring_write = idx;
        memcpy(g_cd.last_sector_buffer, slot->data, (size_t)slot->size);
        /* Clearing the tail keeps bytes of a longer earlier sector from showing behind a shorter
           one. */
        memset(g_cd.last_sector_buffer + slot->size, 0,
               sizeof g_cd.last_sector_buffer - (size_t)slot->size);
        g_cd.last_sector_size = slot->size;
        cd_burst_note_sector();
        if (cd_warm_active()) cd_warm_note_sector();
        lead = slot->data;
    } else {
        memset(g_cd.last_sector_buffer, 0, sizeof g_cd.last_sector_buffer);
        memcpy(g_cd.last_sector_buffer, user, CD_USER_BYTES);
        g_cd.last_sector_size = CD_USER_BYTES;
        lead = user;
    }
    g_cd.last_sector_lba = lba;
    g_cd.last_sector_mode = mode;
    g_cd.last_sector_raw_mode = raw_mode;
    g_cd.last_sector_frame = (uint32_t)s_frame_count;
    g_cd.last_sector_have_raw = (uint8_t)have_raw;
    g_cd.last_sector_xa_file = file;
    g_cd.last_sector_xa_channel = channel;
    g_cd.last_sector_xa_submode = submode;
    g_cd.last_sector_xa_coding = coding;
    cd_record_sector(lba, g_cd.last_sector_size, (uint8_t)delivered, (uint8_t)consumed,
                     (uint8_t)(!delivered && xa_audio_sector), lead);
    trace_cdrom(CD_TR_SECTOR, 0, (uint32_t)lba, 0);
    if (!delivered)
        trace_cdrom(
            CD_TR_SECTOR_SKIP, 0,
            (uint32_t)file << 24 | (uint32_t)channel << 16 | (uint32_t)submode << 8 | coding, 0);
    return delivered;
}

/* ---- The sector step -------------------------------------------------------------------------- */

void cd_deliver_deferred_dataready(void) {
    /* The status sent is the one saved when the sector came in, not the current one. The caller
       must have checked that `irq_flag` is 0, or this response would replace one the guest still
       has to take. */
    cd_respond(&g_cd.pending_dataready_stat, 1, 1);
    g_cd.s_ring_read = g_cd.pending_dataready_slot & 7;
    g_cd.pending_dataready = 0;
    cd_timing_arm_deferred();
    cd_count_dataready();
}

static void next_period(void) {
    /* Each sector gets a fresh allowance for waiting on a slow guest. */
    g_cd.s_accel_block_accum = 0;
    const int32_t base = (g_cd.mode_reg & CD_MODE_DOUBLE) ? CD_SECTOR_2X : CD_SECTOR_1X;
    int32_t p;
    if (xa_paced())
        p = base;
    else if (cd_warm_active())
        p = cd_warm_period();
    else if (g_disc_speed_divisor > 0)
        p = cd_max_i(base / g_disc_speed_divisor, CD_MIN_PERIOD);
    else
        p = instant_period();
    /* Adding to a negative remainder keeps the long-run rate exact when steps overshoot. */
    g_cd.read_delay += p;
    /* A drive late by more than a period drops its backlog instead of sending a burst. With a
       period of 1000, a remainder of -300 gives 700, but -1500 would give -500 and is replaced by
       1000. */
    if (g_cd.read_delay <= 0) g_cd.read_delay = p;
    g_cd.s_cd_timing_next_due = psx_cycle_count + (uint64_t)g_cd.read_delay;
}

/* Reads at most one sector per call, however large `elapsed` is; the overshoot stays in
   `read_delay` as a negative remainder for `next_period`. */
static void read_step(uint32_t elapsed) {
    /* A warm read waits for the guest without a limit, and its delay does not run down meanwhile. */
    if (cd_warm_active() && cd_guest_unconsumed()) {
        cd_warm_note_wait(elapsed);
        return;
    }
    if (!g_cd.xa_stream_active &&
        !(g_cd.mode_reg & (CD_MODE_XA_FILTER | CD_MODE_WHOLE | CD_MODE_XA_ADPCM)) &&
        (g_disc_speed_divisor != 1 || cdrom_savestate_boost_vblanks_remaining() > 0) &&
        cd_guest_unconsumed()) {
        const int32_t normal = (g_cd.mode_reg & CD_MODE_DOUBLE) ? CD_SECTOR_2X : CD_SECTOR_1X;
        if (g_cd.s_accel_block_accum < normal) {
            /* An accelerated drive (a faster disc speed, or the catch-up after a state load) still
             * waits, up to one real period, for a slow guest: a sector must not overwrite one the
             * guest has not taken yet. */
            const int64_t acc = (int64_t)g_cd.s_accel_block_accum + elapsed;
            g_cd.s_accel_block_accum = acc > 0x7FFFFFFF ? 0x7FFFFFFF : (int32_t)acc;
            cd_count_accel_wait(elapsed);
            return;
        }
    }
    /* `elapsed` may exceed the signed 32-bit range, so the subtraction is done in 64 bits and
       clamped before it is stored. */
    const int64_t left = (int64_t)g_cd.read_delay - (int64_t)elapsed;
    g_cd.read_delay = left < INT32_MIN ? INT32_MIN : (int32_t)left;
    if (g_cd.read_delay > 0) return;

    cd_timing_open(g_cd.s_cd_timing_next_due ? g_cd.s_cd_timing_next_due : psx_cycle_count,
                   cd_read_position_lba());
    /* The drive keeps turning while an interrupt is outstanding. If DMA is draining the ring, the
       new sector is simply made current without an INT1; otherwise its INT1 is held until
       `acknowledge` gives it a due time. */
    if (g_cd.irq_flag != 0) {
        const int dma = dma_cdrom_transfer_active();
        const int delivered = read_sector_at(g_cd.read_min, g_cd.read_sec, g_cd.read_sect);
        cd_advance_read_position();
        if (delivered) {
            g_cd.s_ring_read = g_cd.s_ring_write;
            if (dma) {
                cd_timing_flag_current(CDROM_TIMING_DATA | CDROM_TIMING_DMA_REFILL);
            } else {
                cd_timing_flag_current(CDROM_TIMING_DATA | CDROM_TIMING_DEFERRED);
                /* Only one INT1 can be held. A second sector arriving meanwhile takes its place,
                   and the first is counted as lost. */
                if (g_cd.pending_dataready) {
                    cd_count_int1_lost();
                    trace_cdrom(CD_TR_INT1_LOST, 0, (uint32_t)g_cd.last_sector_lba, 0);
                    cd_timing_lose_deferred();
                }
                g_cd.pending_dataready = 1;
                g_cd.pending_dataready_stat = g_cd.stat_reg;
                g_cd.pending_dataready_slot = g_cd.s_ring_write;
                cd_timing_defer_current();
                cd_count_int1_pended();
            }
        }
    } else {
        CdromSlot* cur = cd_current_slot();
        if (cd_slot_unread(cur)) trace_cdrom(CD_TR_OVERWRITE, 0, (uint32_t)cur->pos, 0);
        const int delivered = read_sector_at(g_cd.read_min, g_cd.read_sec, g_cd.read_sect);
        cd_advance_read_position();
        /* The end of an XA stream is answered with INT4 in place of INT1, even when the last
           sector also went into the ring. */
        if (g_cd.xa_data_end_pending) {
            cd_respond_stat(4);
            g_cd.xa_data_end_pending = 0;
            cd_timing_flag_current(CDROM_TIMING_DATA | CDROM_TIMING_IRQ_ARMED);
            cd_timing_arm_current();
        } else if (delivered) {
            cd_respond_stat(1);
            g_cd.s_ring_read = g_cd.s_ring_write;
            cd_count_dataready();
            cd_timing_flag_current(CDROM_TIMING_DATA | CDROM_TIMING_IRQ_ARMED);
            cd_timing_arm_current();
        }
    }
    /* Autopause may have stopped the read inside `read_sector_at`; planning another period would
       then set the delay again. */
    if (g_cd.reading) next_period();
}

/* ---- Device service --------------------------------------------------------------------------- */

static uint32_t min_left(uint32_t r, uint64_t due) {
    /* The subtraction is unsigned, so `due` must not lie in the past: it would wrap to a huge
       distance. Callers test for that and use 0 instead. */
    const uint64_t left = due - psx_cycle_count;
    const uint32_t l = left > 0x7FFFFFFFu ? 0x7FFFFFFFu : (uint32_t)left;
    return l < r ? l : r;
}

uint32_t cdrom_cycles_to_irq(uint32_t imask) {
    if (!(imask & 4u)) return 0xFFFFFFFFu;
    uint32_t r = 0xFFFFFFFFu;
    if ((g_cd.irq_flag & g_cd.irq_enable & 7u) != 0 && !g_cd.cdrom_intc_request_latched) {
        /* Once the line is raised nothing more is due for this response. */
        if (g_cd.cdrom_irq_present_due == 0 || psx_cycle_count >= g_cd.cdrom_irq_present_due)
            r = 0;
        else
            r = min_left(r, g_cd.cdrom_irq_present_due);
    }
    if (g_cd.pending.active) {
        if (psx_cycle_count < g_cd.pending.due_cycle)
            r = min_left(r, g_cd.pending.due_cycle);
        else if (g_cd.irq_flag == 0)
            r = 0;
    }
    if (g_cd.pending_present_due != 0) {
        if (psx_cycle_count >= g_cd.pending_present_due)
            r = 0;
        else
            r = min_left(r, g_cd.pending_present_due);
    }
    if (g_cd.s_lid_irq_pending && g_cd.irq_flag == 0) r = 0;
    if (g_cd.s_lid.closing && !g_cd.s_lid_irq_pending) {
        if (psx_cycle_count >= g_cd.s_lid.close_due)
            r = 0;
        else
            r = min_left(r, g_cd.s_lid.close_due);
    }
    if (g_cd.reading) {
        /* The delay of a waiting warm read stands still, so it is no deadline. */
        if (cd_warm_active() && cd_guest_unconsumed()) return r;
        if (g_cd.read_delay > 0 && (uint32_t)g_cd.read_delay < r) r = (uint32_t)g_cd.read_delay;
    }
    if (g_cd.cdda_playing) {
        if (g_cd.cdda_delay <= 0)
            r = 0;
        else if ((uint32_t)g_cd.cdda_delay < r)
            r = (uint32_t)g_cd.cdda_delay;
    }
    if ((g_cd.xa_data_end_pending || g_cd.cdda_data_end_pending || g_cd.queued_cmd.queued) &&
        g_cd.irq_flag == 0)
        r = 0;
    return r;
}

/* Whether one long step without events ends where several shorter ones would: not while a read
 * waits for a slow guest (the wait is counted apart from the read delay, in whole steps), while CD
 * audio streams, or while the lid moves. */
int cdrom_advance_is_linear(void) {
    if (g_cd.cdda_playing || g_cd.s_lid.closing || g_cd.s_lid_irq_pending) return 0;
    return !g_cd.reading || (g_disc_speed_divisor == 1 && !cd_warm_active());
}

/* The read and CD audio count down by `elapsed`, while the other deadlines are compared with
   `psx_cycle_count`. Order sets priority: tray notice, due `pending` work, queued command, held
   INT1, then the next sector. Whichever raises an interrupt first makes the others wait. */
void cdrom_advance(uint32_t elapsed) {
    process_lid_state();
    present_cdrom_irq();
    int skip_queue = 0;
    if (cd_pending_due()) {
        if (g_cd.irq_flag != 0)
            skip_queue = 1;
        else
            process_pending();
    }
    if (!skip_queue) cd_run_queued();
    if (g_cd.pending_present_due != 0 && psx_cycle_count >= g_cd.pending_present_due) {
        /* The due time is used up even if an interrupt blocks the delivery; the held INT1 stays
           pending and the next `acknowledge` sets a new time. */
        g_cd.pending_present_due = 0;
        if (g_cd.pending_dataready && g_cd.irq_flag == 0) cd_deliver_deferred_dataready();
    }
    if (g_cd.reading) read_step(elapsed);
    process_cdda_stream(elapsed);
    /* Catches an end mark found while an earlier interrupt was unacknowledged, which `read_step`
       could not answer. */
    if (g_cd.xa_data_end_pending && g_cd.irq_flag == 0) {
        cd_respond_stat(4);
        g_cd.xa_data_end_pending = 0;
    }
    process_lid_state();
    present_cdrom_irq();
}

void cdrom_tick(void) { cdrom_advance(33868u); }

/* ---- DMA words -------------------------------------------------------------------------------- */

int cdrom_dma_ready(void) {
    if (!(g_cd.request_reg & 0x80u)) return 0;
    const CdromSlot* slot = cd_current_slot();
    /* A whole word must be left: with 2048 bytes the last one starts at 2044, as 2047 is still
       below the size. A tail of one to three bytes can be read only through the data port. */
    if (slot->size > 0 && slot->pos + 3 < slot->size) return 1;
    if (cd_slot_unread(slot)) return 0;
    if (g_cd.s_ring_read != g_cd.s_ring_write) cd_count_starved();
    return 0;
}

uint32_t cdrom_dma_read(void) {
    if (!(g_cd.request_reg & 0x80u)) return 0;
    CdromSlot* slot = cd_current_slot();
    if (!(slot->size > 0 && slot->pos + 3 < slot->size)) {
        if (!cd_slot_unread(slot) && g_cd.s_ring_read != g_cd.s_ring_write) cd_count_starved();
        return 0;
    }
    const uint8_t* p = slot->data + slot->pos;
    /* The word is built byte by byte in little-endian order, so neither the host's byte order nor
       the alignment of `pos` matters. */
    const uint32_t w =
        (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    slot->pos += 4;
    if (cd_dma_trace_on()) trace_cdrom_record(CD_TR_DMA, 0, w, 4);
    return w;
}

uint32_t cdrom_dma_sector_word_count(void) {
    const CdromSlot* slot = cd_current_slot();
    /* Counts the whole sector, not what is left of it: 2048 bytes give 512 words and 2340 give
       585. An empty slot falls back on the size the current mode would deliver. */
    if (slot->size > 0) return ((uint32_t)slot->size + 3u) / 4u;
    return (g_cd.mode_reg & CD_MODE_WHOLE) ? 585u : 512u;
}
