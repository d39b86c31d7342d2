/* CD-ROM save state (section 11, 4919 bytes, deadlines stored as delays from the saving cycle),
 * the post-load boost that caps the controller's waits for 180 VBlanks, and the multi-disc roster
 * with disc changes through the tray cycle. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cdrom_internal.h"
#include "cpu_state.h"
#include "psx_device_service.h"
#include "pst_cursor.h"
#include "psx_core_hooks.h"
#include "psx_env.h"

/* Saves and reloads the CD-ROM controller, shortens its waits for a while after a load, and swaps
   disc images. cdrom_snap_emit and cdrom_snap_parse walk the same field sequence, one writing from
   g_cd, the other filling a staging struct that cdrom_snapshot_read checks before it touches g_cd.
   Absolute deadlines leave as remaining cycles and come back added to the current psx_cycle_count,
   so the boost has to be armed after a restore, when the new deadlines exist. The roster only
   stores paths until cdrom_disc_select mounts one and clears what the previous disc left in the
   controller. */
#define BOOST_VBLANKS 180
/* Longest wait, in psx_cycle_count units, that a boosted deadline may still have when the caps are
   applied. */
#define BOOST_CAP 4096u
#define ROSTER_SLOTS 8
/* Includes the terminating zero, so the longest path that fits has 1023 characters. */
#define ROSTER_PATH_BYTES 1024

/* Entries are packed from index 0, while the public functions number discs from 1: disc n sits at
   index n - 1. */
static char s_disc_roster[ROSTER_SLOTS][ROSTER_PATH_BYTES];
static int s_disc_roster_count;
/* Disc number counted from 1; 0 means that none is selected. */
static int s_disc_selected;
/* VBlanks left in the boost; 0 means it is off. */
static int s_savestate_cd_boost_vblanks;

/* ---- Payload ---------------------------------------------------------------------------------- */

static uint32_t delay_left(uint64_t due) {
    /* Zero stands for "no deadline" and a deadline already reached also gives 0, so the
       subtraction below cannot wrap. With the counter at 1000, a due value of 1500 gives 500 and
       one of 900 gives 0. */
    if (due == 0 || psx_cycle_count >= due) return 0;
    const uint64_t left = due - psx_cycle_count;
    /* The cap keeps the delay positive when the restore reads it back as a signed 32-bit number. */
    return left > 0x7FFFFFFFu ? 0x7FFFFFFFu : (uint32_t)left;
}

static int w8(PstCursor* c, uint8_t v) { return pst_w_bytes(c, &v, 1); }

/* Writes the payload field by field, so struct padding and layout never reach the file. The
   results are joined with `&` and not `&&`, which means a failed write does not skip the ones
   after it. No write is conditional on controller state, so the length is constant, and
   cdrom_snapshot_bytes relies on that. A field added here needs its counterpart at the same place
   in cdrom_snap_parse. */
static int cdrom_snap_emit(PstCursor* c) {
    /* The current slot is the one slot of the sector ring that is saved; the restore rebuilds the
       ring around it. */
    const CdromSlot* slot = cd_current_slot();
    int ok = 1;
    ok &= w8(c, g_cd.index_reg) & w8(c, g_cd.stat_reg) & w8(c, g_cd.request_reg);
    ok &= w8(c, g_cd.irq_enable) & w8(c, g_cd.irq_flag);
    ok &= pst_w_u32(c, (uint32_t)g_cd.cdrom_intc_request_latched);
    ok &= pst_w_u32(c, (uint32_t)g_cd.cdrom_irq_generation);
    ok &= pst_w_u32(c, (uint32_t)g_cd.cdrom_intc_latched_generation);
    ok &= pst_w_u32(c, delay_left(g_cd.cdrom_irq_present_due));
    ok &= pst_w_bytes(c, g_cd.param_fifo, 16) & pst_w_u32(c, (uint32_t)g_cd.param_count);
    ok &= pst_w_bytes(c, g_cd.response_fifo, 16);
    ok &= pst_w_u32(c, (uint32_t)g_cd.response_read) & pst_w_u32(c, (uint32_t)g_cd.response_count);
    ok &= pst_w_bytes(c, slot->data, CD_SLOT_BYTES) & pst_w_u32(c, (uint32_t)slot->pos);
    /* Derived from pos and size: 1 while unread bytes remain in the slot. The parser reads it into
       a throwaway variable, but it still occupies four bytes of the layout. */
    ok &= pst_w_u32(c, (slot->size >= 1 && slot->pos < slot->size) ? 1u : 0u);
    ok &= pst_w_u32(c, (uint32_t)slot->size);
    ok &= pst_w_bytes(c, g_cd.last_sector_buffer, CD_SLOT_BYTES);
    ok &= pst_w_u32(c, (uint32_t)g_cd.last_sector_lba) &
          pst_w_u32(c, (uint32_t)g_cd.last_sector_size);
    /* Fills the place that cdrom_snap_parse reads as last_sector_frame, so a state written here
       restores that field as 0. */
    ok &= pst_w_u32(c, 0);
    ok &= w8(c, g_cd.last_sector_mode) & w8(c, g_cd.last_sector_have_raw) &
          w8(c, g_cd.last_sector_raw_mode);
    ok &= w8(c, g_cd.last_sector_xa_file) & w8(c, g_cd.last_sector_xa_channel);
    ok &= w8(c, g_cd.last_sector_xa_submode) & w8(c, g_cd.last_sector_xa_coding);
    ok &= w8(c, g_cd.seek_min) & w8(c, g_cd.seek_sec) & w8(c, g_cd.seek_sect);
    ok &= pst_w_u32(c, (uint32_t)g_cd.s_setloc_lba) & pst_w_u32(c, (uint32_t)g_cd.setloc_seek_far);
    ok &= pst_w_u32(c, (uint32_t)g_cd.reading);
    ok &= pst_w_u32(c, (uint32_t)g_cd.read_min) & pst_w_u32(c, (uint32_t)g_cd.read_sec);
    ok &= pst_w_u32(c, (uint32_t)g_cd.read_sect);
    ok &= w8(c, g_cd.mode_reg) & w8(c, g_cd.read_cmd) & pst_w_u32(c, (uint32_t)g_cd.read_delay);
    ok &= w8(c, g_cd.filter_file) & w8(c, g_cd.filter_channel) & w8(c, g_cd.cd_muted);
    ok &= pst_w_u32(c, (uint32_t)g_cd.cdda_playing) & pst_w_u32(c, (uint32_t)g_cd.cdda_track);
    ok &= pst_w_u32(c, (uint32_t)g_cd.cdda_lba) & pst_w_u32(c, (uint32_t)g_cd.cdda_delay);
    ok &= pst_w_u32(c, (uint32_t)g_cd.cdda_data_end_pending);
    ok &= pst_w_u32(c, (uint32_t)g_cd.xa_data_end_pending);
    ok &= pst_w_u32(c, (uint32_t)g_cd.cdda_sectors_played);
    /* The 64-bit counter goes out as two words, low half first; the parser joins them in the same
       order. */
    ok &= pst_w_u32(c, (uint32_t)(g_cd.cdda_sectors_played >> 32));
    ok &= pst_w_u32(c, (uint32_t)g_cd.xa_hist_l[0]) & pst_w_u32(c, (uint32_t)g_cd.xa_hist_l[1]);
    ok &= pst_w_u32(c, (uint32_t)g_cd.xa_hist_r[0]) & pst_w_u32(c, (uint32_t)g_cd.xa_hist_r[1]);
    ok &= w8(c, g_cd.xa_stream_file) & w8(c, g_cd.xa_stream_channel) & w8(c, g_cd.xa_stream_coding);
    ok &= pst_w_u32(c, (uint32_t)g_cd.xa_stream_active);
    ok &= pst_w_u32(c, (uint32_t)g_disc_speed_divisor) & pst_w_u32(c, (uint32_t)g_game_divisor);
    ok &= pst_w_u32(c, (uint32_t)g_instant_max_per_frame);
    ok &= w8(c, g_cd.pending.cmd) & pst_w_u32(c, (uint32_t)g_cd.pending.active);
    /* due_cycle counts only while a command is pending; otherwise a leftover value is kept out of
       the payload by writing 0. */
    ok &= pst_w_u32(c, g_cd.pending.active ? delay_left(g_cd.pending.due_cycle) : 0u);
    ok &= pst_w_u32(c, (uint32_t)g_cd.pending.marker);
    ok &= w8(c, g_cd.queued_cmd.cmd) & pst_w_bytes(c, g_cd.queued_cmd.params, 16);
    ok &= pst_w_u32(c, (uint32_t)g_cd.queued_cmd.param_count);
    ok &= pst_w_u32(c, (uint32_t)g_cd.queued_cmd.queued);
    ok &= w8(c, g_cd.pending_dataready) & w8(c, g_cd.pending_dataready_stat);
    return ok;
}

/* Runs the real emitter on a sizing cursor and returns the bytes it counted, so the size follows
   any change to the field list without a second table to maintain. */
uint32_t cdrom_snapshot_bytes(void) {
    PstCursor c = pst_cursor_sizing();
    cdrom_snap_emit(&c);
    return (uint32_t)c.count;
}

/* Settles the devices before anything is emitted, so whatever that call changes in the controller
   is part of the payload. The buffer must hold CDROM_SNAPSHOT_BYTES; with NULL the emitter still
   runs, but on a sizing cursor. The emitter's result is not passed on to the caller. */
void cdrom_snapshot_write(uint8_t* buffer) {
    psx_devices_settle();
    PstCursor c =
        buffer != NULL ? pst_cursor_over(buffer, CDROM_SNAPSHOT_BYTES) : pst_cursor_sizing();
    cdrom_snap_emit(&c);
}

/* ---- Restore ---------------------------------------------------------------------------------- */

typedef struct CdromSnap {
    /* Staging copy of the controller: a payload refused halfway through parsing leaves g_cd
       untouched. */
    CdromController cd;
    CdromSlot slot;
    /* Remaining cycles, not deadlines. They stay outside cd because its due fields hold absolute
       cycles, which cdrom_snapshot_read works out later. */
    uint32_t present_left, pending_left;
    /* These belong to globals outside g_cd, so they need a place of their own until the payload is
       accepted. */
    int32_t speed_divisor, game_divisor, instant_rate;
} CdromSnap;

static int r8(PstCursor* c, uint8_t* v) { return pst_r_bytes(c, v, 1); }
/* Takes the 32 bits unchanged, so a stored word above 0x7FFFFFFF arrives as a negative number.
   That is why cdrom_snap_valid tests lower bounds as well as upper ones. */
static int ri(PstCursor* c, int32_t* v) { return pst_r_u32(c, (uint32_t*)v); }

/* Mirror of cdrom_snap_emit. The payload has no field tags, so two fields swapped in just one of
   the functions would still pass the length check and load into the wrong members. */
static int cdrom_snap_parse(PstCursor* c, CdromSnap* s) {
    CdromController* d = &s->cd;
    uint32_t skip, lo = 0, hi = 0;
    int ok = 1;
    ok &= r8(c, &d->index_reg) & r8(c, &d->stat_reg) & r8(c, &d->request_reg);
    ok &= r8(c, &d->irq_enable) & r8(c, &d->irq_flag);
    ok &= ri(c, &d->cdrom_intc_request_latched) & ri(c, &d->cdrom_irq_generation);
    ok &= ri(c, &d->cdrom_intc_latched_generation) & pst_r_u32(c, &s->present_left);
    ok &= pst_r_bytes(c, d->param_fifo, 16) & ri(c, &d->param_count);
    ok &=
        pst_r_bytes(c, d->response_fifo, 16) & ri(c, &d->response_read) & ri(c, &d->response_count);
    /* The word read into skip is the derived "bytes remain" flag; it is consumed only to keep the
       following fields aligned. */
    ok &= pst_r_bytes(c, s->slot.data, CD_SLOT_BYTES) & ri(c, &s->slot.pos) & pst_r_u32(c, &skip);
    ok &= ri(c, &s->slot.size);
    ok &= pst_r_bytes(c, d->last_sector_buffer, CD_SLOT_BYTES);
    ok &= ri(c, &d->last_sector_lba) & ri(c, &d->last_sector_size) &
          pst_r_u32(c, &d->last_sector_frame);
    ok &= r8(c, &d->last_sector_mode) & r8(c, &d->last_sector_have_raw) &
          r8(c, &d->last_sector_raw_mode);
    ok &= r8(c, &d->last_sector_xa_file) & r8(c, &d->last_sector_xa_channel);
    ok &= r8(c, &d->last_sector_xa_submode) & r8(c, &d->last_sector_xa_coding);
    ok &= r8(c, &d->seek_min) & r8(c, &d->seek_sec) & r8(c, &d->seek_sect);
    ok &= ri(c, &d->s_setloc_lba) & ri(c, &d->setloc_seek_far) & ri(c, &d->reading);
    ok &= ri(c, &d->read_min) & ri(c, &d->read_sec) & ri(c, &d->read_sect);
    ok &= r8(c, &d->mode_reg) & r8(c, &d->read_cmd) & ri(c, &d->read_delay);
    ok &= r8(c, &d->filter_file) & r8(c, &d->filter_channel) & r8(c, &d->cd_muted);
    ok &= ri(c, &d->cdda_playing) & ri(c, &d->cdda_track) & ri(c, &d->cdda_lba);
    ok &= ri(c, &d->cdda_delay) & ri(c, &d->cdda_data_end_pending) & ri(c, &d->xa_data_end_pending);
    ok &= pst_r_u32(c, &lo) & pst_r_u32(c, &hi);
    /* The cast has to come before the shift, since shifting a 32-bit value by 32 is undefined.
       With hi = 1 and lo = 5 the result is 0x100000005. Both halves start at 0, so the value is
       defined even when a read fails. */
    d->cdda_sectors_played = (uint64_t)hi << 32 | lo;
    ok &= ri(c, &d->xa_hist_l[0]) & ri(c, &d->xa_hist_l[1]) & ri(c, &d->xa_hist_r[0]) &
          ri(c, &d->xa_hist_r[1]);
    ok &= r8(c, &d->xa_stream_file) & r8(c, &d->xa_stream_channel) & r8(c, &d->xa_stream_coding);
    ok &= ri(c, &d->xa_stream_active);
    ok &= ri(c, &s->speed_divisor) & ri(c, &s->game_divisor) & ri(c, &s->instant_rate);
    ok &= r8(c, &d->pending.cmd) & ri(c, &d->pending.active) & pst_r_u32(c, &s->pending_left);
    ok &= ri(c, &d->pending.marker);
    ok &= r8(c, &d->queued_cmd.cmd) & pst_r_bytes(c, d->queued_cmd.params, 16);
    ok &= ri(c, &d->queued_cmd.param_count) & ri(c, &d->queued_cmd.queued);
    ok &= r8(c, &d->pending_dataready) & r8(c, &d->pending_dataready_stat);
    return ok;
}

/* Positions as the guest can set them (BCD bytes decode to at most 165) with room to spare. */
static int lba_sane(int32_t lba) { return lba > -(1 << 24) && lba < (1 << 24); }

/* Counts and indices that later index arrays, divide or feed position arithmetic: a state with
 * any out of range is refused whole, so a damaged file cannot corrupt the controller. */
static int cdrom_snap_valid(const CdromSnap* s) {
    /* response_read may equal response_count, which is a response read to its end. The slot's own
       size and pos are not tested here, because cdrom_snapshot_read resets bad values to 0 instead
       of refusing the state. */
    const CdromController* d = &s->cd;
    return d->read_min >= 0 && d->read_min < 10000 && d->read_sec >= 0 && d->read_sec <= 255 &&
           d->read_sect >= 0 && d->read_sect <= 255 && lba_sane(d->last_sector_lba) &&
           lba_sane(d->s_setloc_lba) && lba_sane(d->cdda_lba) && d->cdda_track >= 0 &&
           d->cdda_track <= 99 && d->index_reg <= 3 && d->param_count >= 0 &&
           d->param_count <= 16 && d->response_count >= 0 && d->response_count <= 16 &&
           d->response_read >= 0 && d->response_read <= d->response_count &&
           d->last_sector_size >= 0 && d->last_sector_size <= CD_SLOT_BYTES &&
           d->queued_cmd.param_count >= 0 && d->queued_cmd.param_count <= 16 &&
           s->speed_divisor >= 0 && s->game_divisor >= 0 && s->instant_rate >= 1 &&
           s->instant_rate <= 4096;
}

/* Returns 1 when the state was applied and 0 when it was refused, in which case the controller is
   as it was. All checks come before the first write to g_cd, and that order must be kept. */
int cdrom_snapshot_read(const uint8_t* data, uint32_t length) {
    /* The length has to match exactly: a shorter or longer payload comes from another layout, and
       its fields would be read at wrong offsets. */
    if (data == NULL || length == 0 || length != cdrom_snapshot_bytes()) return 0;
    /* Static storage keeps the struct, with its sector buffers, off the stack. The function is
       therefore not reentrant, and the struct is cleared on each call so nothing from an earlier
       load remains. */
    static CdromSnap snap;
    memset(&snap, 0, sizeof snap);
    PstCursor c = pst_cursor_over((uint8_t*)(uintptr_t)data, length);
    if (!cdrom_snap_parse(&c, &snap) || !cdrom_snap_valid(&snap)) return 0;

    /* What the payload does not carry stays as it is. */
    const CdromController* d = &snap.cd;
    /* One reading of the counter is the base for every deadline below, so the distances between
       them survive the restore. */
    const uint64_t now = psx_cycle_count;
    g_cd.index_reg = d->index_reg;
    g_cd.stat_reg = d->stat_reg;
    g_cd.request_reg = d->request_reg;
    g_cd.irq_enable = d->irq_enable;
    g_cd.irq_flag = d->irq_flag;
    g_cd.cdrom_intc_request_latched = d->cdrom_intc_request_latched;
    g_cd.cdrom_irq_generation = d->cdrom_irq_generation;
    g_cd.cdrom_intc_latched_generation = d->cdrom_intc_latched_generation;
    memcpy(g_cd.param_fifo, d->param_fifo, 16);
    g_cd.param_count = d->param_count;
    memcpy(g_cd.response_fifo, d->response_fifo, 16);
    g_cd.response_read = d->response_read;
    g_cd.response_count = d->response_count;
    memcpy(g_cd.last_sector_buffer, d->last_sector_buffer, CD_SLOT_BYTES);
    g_cd.last_sector_lba = d->last_sector_lba;
    g_cd.last_sector_size = d->last_sector_size;
    g_cd.last_sector_frame = d->last_sector_frame;
    g_cd.last_sector_mode = d->last_sector_mode;
    g_cd.last_sector_have_raw = d->last_sector_have_raw;
    g_cd.last_sector_raw_mode = d->last_sector_raw_mode;
    g_cd.last_sector_xa_file = d->last_sector_xa_file;
    g_cd.last_sector_xa_channel = d->last_sector_xa_channel;
    g_cd.last_sector_xa_submode = d->last_sector_xa_submode;
    g_cd.last_sector_xa_coding = d->last_sector_xa_coding;
    g_cd.seek_min = d->seek_min;
    g_cd.seek_sec = d->seek_sec;
    g_cd.seek_sect = d->seek_sect;
    g_cd.s_setloc_lba = d->s_setloc_lba;
    g_cd.setloc_seek_far = d->setloc_seek_far;
    g_cd.reading = d->reading;
    g_cd.read_min = d->read_min;
    g_cd.read_sec = d->read_sec;
    g_cd.read_sect = d->read_sect;
    g_cd.mode_reg = d->mode_reg;
    g_cd.read_cmd = d->read_cmd;
    g_cd.read_delay = d->read_delay;
    g_cd.filter_file = d->filter_file;
    g_cd.filter_channel = d->filter_channel;
    g_cd.cd_muted = d->cd_muted;
    g_cd.cdda_playing = d->cdda_playing;
    g_cd.cdda_track = d->cdda_track;
    g_cd.cdda_lba = d->cdda_lba;
    g_cd.cdda_delay = d->cdda_delay;
    g_cd.cdda_data_end_pending = d->cdda_data_end_pending;
    g_cd.xa_data_end_pending = d->xa_data_end_pending;
    g_cd.cdda_sectors_played = d->cdda_sectors_played;
    memcpy(g_cd.xa_hist_l, d->xa_hist_l, sizeof g_cd.xa_hist_l);
    memcpy(g_cd.xa_hist_r, d->xa_hist_r, sizeof g_cd.xa_hist_r);
    g_cd.xa_stream_file = d->xa_stream_file;
    g_cd.xa_stream_channel = d->xa_stream_channel;
    g_cd.xa_stream_coding = d->xa_stream_coding;
    g_cd.xa_stream_active = d->xa_stream_active;
    /* These three are globals and not controller members: loading a state also replaces the disc
       speed settings in force. */
    g_disc_speed_divisor = snap.speed_divisor;
    g_game_divisor = snap.game_divisor;
    g_instant_max_per_frame = snap.instant_rate;
    /* due_cycle is left out here because the payload holds only a delay; it is set further down,
       together with the other deadlines. */
    g_cd.pending.cmd = d->pending.cmd;
    g_cd.pending.active = d->pending.active;
    g_cd.pending.marker = d->pending.marker;
    g_cd.queued_cmd = d->queued_cmd;
    g_cd.pending_dataready = d->pending_dataready;
    g_cd.pending_dataready_stat = d->pending_dataready_stat;

    /* 1. The saved slot becomes slot 0 of an otherwise empty ring. */
    cd_ring_empty();
    CdromSlot* slot0 = &g_cd.s_sector_ring[0];
    memcpy(slot0->data, snap.slot.data, CD_SLOT_BYTES);
    /* Checked before pos, since pos is compared with the corrected size. A size of 100 with a pos
       of 150 keeps the 100 and starts again at 0; a negative size gives an empty slot at position
       0. */
    slot0->size = (snap.slot.size < 0 || snap.slot.size > CD_SLOT_BYTES) ? 0 : snap.slot.size;
    slot0->pos = (snap.slot.pos < 0 || snap.slot.pos > slot0->size) ? 0 : snap.slot.pos;
    /* Slot 0 is the one just filled, so a deferred data-ready has to refer to it, whatever slot it
       named when the state was saved. */
    g_cd.pending_dataready_slot = 0;
    g_cd.pending_present_due = 0;
    /* A state saved after the acknowledge but before the deferred INT1 came has no interrupt left
     * to acknowledge: it is presented as that acknowledge would have. */
    if (g_cd.pending_dataready && g_cd.irq_flag == 0) g_cd.pending_present_due = now + 500u;
    cd_timing_drop_deferred();
    /* 2-5. Deadlines re-based on the current cycle. */
    g_cd.setloc_pending = 0;
    /* A delay of 0 means nothing was scheduled, and so does a word with the top bit set, which the
       cast makes negative. At cycle 1000000, a saved 800 becomes a deadline of 1000800. */
    g_cd.cdrom_irq_present_due = (int32_t)snap.present_left > 0 ? now + snap.present_left : 0;
    if (g_cd.pending.active) {
        const int32_t left = (int32_t)snap.pending_left;
        /* Unlike the present deadline, a delay of 0 does not cancel anything here: the command is
           still active and falls due at the current cycle. */
        g_cd.pending.due_cycle = now + (uint64_t)(left > 0 ? left : 0);
    } else {
        g_cd.pending.due_cycle = 0;
    }
    /* The next sector's deadline is not in the payload; it is worked out again from reading and
       read_delay. */
    if (!g_cd.reading)
        g_cd.s_cd_timing_next_due = 0;
    else if (g_cd.read_delay > 0)
        g_cd.s_cd_timing_next_due = now + (uint64_t)g_cd.read_delay;
    /* 6. An open tray closes again a full cycle after the restore. */
    memset(&g_cd.s_lid, 0, sizeof g_cd.s_lid);
    g_cd.s_lid_irq_pending = 0;
    /* Without a mounted image the cleared lid state stands and no tray close is scheduled. */
    if (g_cd.iso_handle != NULL) {
        /* Comparing with the mask demands both bits. A plain non-zero test would accept either one
           and schedule a close for states that belong in the branch below. */
        if ((g_cd.stat_reg & 0x11u) == 0x11u) {
            g_cd.s_lid.close_due = now + CD_TRAY_CYCLE;
            g_cd.s_lid.closing = 1;
            g_cd.s_lid.shell_latch = 1;
        } else if (g_cd.stat_reg & CD_STAT_SHELL) {
            /* The shell bit alone sets the latch but schedules no close. */
            g_cd.s_lid.shell_latch = 1;
        }
    }
    return 1;
}

/* Derives the read deadline again from read_delay and the cycle counter as it stands at this call,
   which matters if the counter has changed since the snapshot was read. pending.due_cycle and
   cdrom_irq_present_due are not touched. */
void cdrom_resync_deadlines_after_restore(void) {
    if (!g_cd.reading)
        g_cd.s_cd_timing_next_due = 0;
    else if (g_cd.read_delay > 0)
        g_cd.s_cd_timing_next_due = psx_cycle_count + (uint64_t)g_cd.read_delay;
    memset(&g_cd.s_lid, 0, sizeof g_cd.s_lid);
    g_cd.s_lid_irq_pending = 0;
}

/* ---- Post-load boost -------------------------------------------------------------------------- */

static int post_load_probe(void) {
    /* Controls logging only. Any value starting with '1' turns it on; an unset variable or another
       first character leaves it off. */
    const char* v = psx_env("PSX_POST_LOAD_PROBE");
    return v != NULL && v[0] == '1';
}

/* Only ever shortens waits: one within BOOST_CAP of the current cycle stays as it is. At cycle
   1000000, a deadline of 1300000 becomes 1004096, while 1002000 is kept. */
static void apply_boost_caps(int log) {
    const uint64_t now = psx_cycle_count;
    if (g_cd.pending.active && g_cd.pending.due_cycle > now + BOOST_CAP) {
        if (log)
            fprintf(stderr, "cdrom: savestate clamped pending cmd=0x%02X delay %d -> %d\n",
                    g_cd.pending.cmd,
                    (int)(g_cd.pending.due_cycle - now > 0x7FFFFFFF ? 0x7FFFFFFF
                                                                    : g_cd.pending.due_cycle - now),
                    (int)BOOST_CAP);
        g_cd.pending.due_cycle = now + BOOST_CAP;
    }
    /* An active XA stream is left at its own pace, because its sectors carry audio that would
       otherwise arrive faster than it plays. */
    if (g_cd.reading && !g_cd.xa_stream_active && g_cd.read_delay > (int32_t)BOOST_CAP) {
        if (log)
            fprintf(stderr, "cdrom: savestate clamped read_delay %d -> %d\n", g_cd.read_delay,
                    (int)BOOST_CAP);
        /* The delay and its deadline change together: a snapshot stores read_delay, and the resync
           computes the deadline from it. */
        g_cd.read_delay = (int32_t)BOOST_CAP;
        g_cd.s_cd_timing_next_due = now + BOOST_CAP;
    }
    /* Needs no test for "none": a deadline of 0 can never lie beyond the cap. */
    if (g_cd.cdrom_irq_present_due > now + BOOST_CAP) g_cd.cdrom_irq_present_due = now + BOOST_CAP;
}

/* Applies the caps at once, without waiting for the next VBlank, then leaves the repeats to
   cdrom_savestate_boost_vblank. Calling it during a boost starts the count again at 180. */
void cdrom_accelerate_after_savestate(void) {
    const int log = post_load_probe();
    s_savestate_cd_boost_vblanks = BOOST_VBLANKS;
    apply_boost_caps(log);
    if (log) {
        fprintf(stderr, "cdrom: savestate boost armed for %d vblanks (delay cap %d)\n",
                BOOST_VBLANKS, (int)BOOST_CAP);
        fflush(stderr);
    }
}

/* Meant to run once per VBlank. Waits begun since the last call are capped too, so the whole
   loading sequence speeds up and not just what was pending at the restore. The first call after
   arming returns 179, the 180th returns 0, and later calls do nothing. */
int cdrom_savestate_boost_vblank(void) {
    if (s_savestate_cd_boost_vblanks > 0) {
        apply_boost_caps(0);
        --s_savestate_cd_boost_vblanks;
    }
    return s_savestate_cd_boost_vblanks;
}

/* Tells whether the drive still has work the guest may be waiting for, and only during the boost.
   A command counts until its deadline is reached; a read counts as long as it runs, unless an XA
   stream is active. */
int cdrom_savestate_cd_wait_active(void) {
    if (s_savestate_cd_boost_vblanks <= 0) return 0;
    if (g_cd.pending.active && g_cd.pending.due_cycle != 0 &&
        g_cd.pending.due_cycle > psx_cycle_count)
        return 1;
    return g_cd.reading && !g_cd.xa_stream_active;
}

int cdrom_savestate_boost_vblanks_remaining(void) { return s_savestate_cd_boost_vblanks; }

/* ---- Disc roster ------------------------------------------------------------------------------ */

void cdrom_disc_roster_set(const char* const* paths, int count, int selected) {
    /* The old roster goes first, so NULL paths or a count of 0 leave it empty. Paths are only
       recorded here; no image is opened. */
    memset(s_disc_roster, 0, sizeof s_disc_roster);
    s_disc_roster_count = 0;
    s_disc_selected = 0;
    if (paths == NULL || count <= 0) return;
    const int n = count > ROSTER_SLOTS ? ROSTER_SLOTS : count;
    for (int i = 0; i < n; ++i) {
        /* Skipped entries leave no gap, so later discs move up: {A, NULL, B} is stored as A = 1
           and B = 2. The selected number is checked against this packed list. */
        if (paths[i] == NULL) continue;
        const size_t len = strlen(paths[i]);
        /* An overlong path is dropped and not cut, since a shortened path would name a different
           file. A length of exactly 1024 is refused as well, as the terminator would not fit. */
        if (len >= ROSTER_PATH_BYTES) continue;
        memcpy(s_disc_roster[s_disc_roster_count++], paths[i], len + 1);
    }
    if (selected >= 1 && selected <= s_disc_roster_count) s_disc_selected = selected;
}

int cdrom_disc_roster_count(void) { return s_disc_roster_count; }

/* The pointer leads into the roster itself, so the text behind it changes at the next
   cdrom_disc_roster_set. Numbers outside 1 to the count give NULL. */
const char* cdrom_disc_roster_path(int n) {
    return (n >= 1 && n <= s_disc_roster_count) ? s_disc_roster[n - 1] : NULL;
}

int cdrom_disc_selected(void) { return s_disc_selected; }

/* Starts the same tray cycle as a disc change but keeps the mounted image. */
void debug_force_cd_reinsert(void) { begin_tray_open_cycle(); }

/* A bad number or an empty path is refused before anything changes. Once the tray cycle has
   started, the old image is closed before the new one is opened, so if opening fails the function
   returns 0 with no disc mounted and none selected. */
int cdrom_disc_select(int n) {
    if (n < 1 || n > s_disc_roster_count || s_disc_roster[n - 1][0] == '\0') return 0;
    begin_tray_open_cycle();
    if (g_cd.iso_handle != NULL) iso_close(g_cd.iso_handle);
    g_cd.iso_handle = iso_open(s_disc_roster[n - 1]);
    if (g_cd.iso_handle == NULL) {
        s_disc_selected = 0;
        return 0;
    }
    /* Clears bit 7 and leaves the other request bits. With the ring emptied next, no sector of the
       previous disc stays available to the guest. */
    g_cd.request_reg &= 0x7Fu;
    cd_ring_empty();
    /* The same LBA exists on both discs, so the remembered sector must not match a request for the
       new one. The value -1 still passes lba_sane, so a state saved now can be loaded. */
    g_cd.last_sector_lba = -1;
    g_cd.last_sector_size = 0;
    g_cd.s_setloc_lba = -1;
    /* Drops the progress made through a warm route on the old disc; the registered routes stay. */
    cd_warm_reset_arming();
    s_disc_selected = n;
    /* The disc number is passed on only for a roster of two or more: disc 2 of 3 gives 2, a single
       disc gives 0. */
    psx_core_savestate_disc_scope(s_disc_roster_count >= 2 ? n : 0);
    trace_cdrom(CD_TR_DISC_SELECT, (uint32_t)n, 1, 0);
    return 1;
}

int cdrom_mounted_sector_count(void) {
    return g_cd.iso_handle != NULL ? (int)iso_sector_count(g_cd.iso_handle) : 0;
}

int cdrom_mounted_track_count(void) {
    return g_cd.iso_handle != NULL ? iso_track_count(g_cd.iso_handle) : 0;
}
