/* CD-ROM command set: `exec_command` runs a command byte with the parameters the guest pushed,
 * answers its first response (INT3, or INT5 for an error) and schedules the second one (INT2),
 * which `process_pending` produces once due and acknowledged. Also the stop helpers that several
 * commands share. */
#include <stdlib.h>
#include <string.h>

#include "cdrom_internal.h"
#include "cpu_state.h"
#include "event_ring.h"
#include "spu_state.h"

/* Handlers take no arguments and read this copy of the parameter FIFO, which exec_command fills
   before each call. All 16 bytes are copied, so bytes past s_cmd_param_count are leftovers. A
   handler must check the count before it uses a byte. */
static uint8_t s_cmd_params[16];
static int s_cmd_param_count;
static int32_t s_log_tracks; /* GetTN's track count and GetTD's LBA for the bisection log */
static int32_t s_log_td_lba;

/* ---- Shared stops ----------------------------------------------------------------------------- */

void cd_stop_read(void) {
    /* The status register is left alone here, so a caller that stops a read has to correct the
       read, play and seek bits itself. */
    g_cd.reading = 0;
    g_cd.read_cmd = 0;
    g_cd.read_delay = 0;
    g_cd.s_cd_timing_next_due = 0;
    /* A data-ready notice still waiting goes with the read, so it cannot surface after the command
       that ended the stream. */
    g_cd.pending_dataready = 0;
    g_cd.pending_dataready_stat = 0;
    g_cd.pending_present_due = 0;
    cd_timing_drop_deferred();
}

void cd_stop_cdda(void) {
    g_cd.cdda_playing = 0;
    g_cd.cdda_track = 0;
    g_cd.cdda_delay = 0;
    /* Without this, process_cdda_stream would still send the track-end INT4 for playback that has
       been stopped. */
    g_cd.cdda_data_end_pending = 0;
}

void cd_reset_xa_stream(void) {
    /* ADPCM predicts each sample from the two before it. Old history would distort the first
       samples of the next stream. */
    g_cd.xa_hist_l[0] = g_cd.xa_hist_l[1] = 0;
    g_cd.xa_hist_r[0] = g_cd.xa_hist_r[1] = 0;
    g_cd.xa_stream_file = g_cd.xa_stream_channel = g_cd.xa_stream_coding = 0xFF;
    g_cd.xa_stream_active = 0;
}

/* CD-DA and XA stop together and the audio already queued in the SPU goes with them. */
void cd_stop_all_audio(void) {
    cd_stop_cdda();
    cd_reset_xa_stream();
    spu_cd_audio_reset();
}

/* ---- Helpers ---------------------------------------------------------------------------------- */

static int no_disc_or_tray_open(void) { return g_cd.iso_handle == NULL || cd_tray_open(); }

static void answer(const uint8_t* bytes, int n, uint8_t type) { cd_respond(bytes, n, type); }

/* The error bits go into the response byte only; stat_reg keeps its value, so the next command
   does not report them again. The extra byte is sent only when with_extra is set. */
static void answer_error(uint8_t stat_or, int extra, int with_extra) {
    uint8_t b[2] = {(uint8_t)(g_cd.stat_reg | stat_or), (uint8_t)extra};
    answer(b, with_extra ? 2 : 1, 5);
}

/* Scales a delay to the drive speed. A positive divisor divides it, so 30000 at divisor 4 becomes
   7500. Otherwise the given delay is ignored and one frame's cycles are split by
   g_instant_max_per_frame, which must then be nonzero. The result never falls below CD_MIN_PERIOD. */
static uint32_t divided(uint32_t delay) {
    uint32_t d;
    if (g_disc_speed_divisor > 0)
        d = delay / (uint32_t)g_disc_speed_divisor;
    else
        d = (uint32_t)CD_FRAME_CYCLES / (uint32_t)g_instant_max_per_frame;
    return d < CD_MIN_PERIOD ? (uint32_t)CD_MIN_PERIOD : d;
}

static int probe_of(uint8_t cmd) {
    switch (cmd) {
    case 0x15:
    case 0x16: return CD_PROBE_SEEK;
    case 0x09: return CD_PROBE_PAUSE;
    case 0x07: return CD_PROBE_MOTOR;
    case 0x08: return CD_PROBE_STOP;
    default: return -1;
    }
}

/* Fills the single slot for a second response. The due time is an absolute cycle count and only
   the earliest moment: process_pending also waits until the guest has acknowledged the current
   interrupt. Commands for which probe_of gives -1, such as Init or GetID, are scheduled without a
   probe. */
static void schedule_second(uint8_t cmd, uint32_t delay) {
    g_cd.pending.cmd = cmd;
    g_cd.pending.active = 1;
    g_cd.pending.marker = 1;
    g_cd.pending.due_cycle = psx_cycle_count + delay;
    const int probe = probe_of(cmd);
    if (probe >= 0) cd_probe_add(probe, delay);
}

static int32_t seek_position_lba(void) {
    return cd_msf_lba(g_cd.seek_min, g_cd.seek_sec, g_cd.seek_sect);
}

/* Splits a sector count into BCD minute, second and frame. It adds no offset, so callers pass LBA
   + 150 for a disc position and a plain distance for a track-relative one. LBA 16 is passed as 166
   and gives 00:02:16; negative input gives 00:00:00. */
static void msf_of(int32_t lba_plus_150, uint8_t out[3]) {
    const int32_t a = lba_plus_150 < 0 ? 0 : lba_plus_150;
    out[0] = cd_bcd(a / 4500);
    out[1] = cd_bcd((a / 75) % 60);
    out[2] = cd_bcd(a % 75);
}

/* ---- First responses -------------------------------------------------------------------------- */

static void cmd_getstat(void) {
    if (cdrom_has_disc())
        g_cd.stat_reg |= CD_STAT_MOTOR;
    else
        g_cd.stat_reg |= CD_STAT_SHELL;
    /* The answer has to go out before the latch is handled below, or the guest would never see the
       shell bit. */
    cd_respond_stat(3);
    /* The shell-open bit is shown once after the tray closed. */
    if (!cd_tray_open() && g_cd.s_lid.shell_latch) {
        g_cd.s_lid.shell_latch = 0;
        g_cd.stat_reg &= (uint8_t)~CD_STAT_SHELL;
    }
}

static void cmd_setloc(void) {
    if (s_cmd_param_count >= 3) {
        /* Taken before the seek fields are overwritten, because the old target stands in as the
           drive position while no sector has been read. */
        const int32_t prev = g_cd.last_sector_lba >= 0 ? g_cd.last_sector_lba : seek_position_lba();
        /* The guest sends BCD and the fields hold binary, so 0x12 is stored as 12. */
        g_cd.seek_min = (uint8_t)cd_unbcd(s_cmd_params[0]);
        g_cd.seek_sec = (uint8_t)cd_unbcd(s_cmd_params[1]);
        g_cd.seek_sect = (uint8_t)cd_unbcd(s_cmd_params[2]);
        g_cd.s_setloc_lba = seek_position_lba();
        /* Decides which delay the next seek is charged. From sector 1000, a target of 1016 is
           still near and 1017 is far. */
        g_cd.setloc_seek_far = abs(prev - g_cd.s_setloc_lba) > 16;
        g_cd.setloc_pending = 1;
        cd_warm_arm_on_setloc(g_cd.s_setloc_lba);
    }
    cd_respond_stat(3);
}

/* Keeps bits 0 and 2 to 4, drops read and seek, and sets play and motor. A status of 0x22 becomes
   0x82. */
static void begin_cdda_status(void) { g_cd.stat_reg = (uint8_t)((g_cd.stat_reg & 0x1Du) | 0x82u); }

/* Replaces a data read or earlier playback with CD-DA from lba. Nothing is played here:
   process_cdda_stream delivers the first sector one single-speed sector time later. The caller
   must have checked that the track is audio. */
void cd_start_cdda(int track, int32_t lba) {
    cd_stop_read();
    spu_cd_audio_reset();
    g_cd.cdda_playing = 1;
    g_cd.cdda_track = track;
    g_cd.cdda_lba = lba;
    g_cd.cdda_delay = CD_SECTOR_1X;
    g_cd.cdda_data_end_pending = 0;
    begin_cdda_status();
}

static void cmd_play(void) {
    IsoHandle h = g_cd.iso_handle;
    if (no_disc_or_tray_open()) {
        answer_error(CD_STAT_ERROR, 0, 0);
        return;
    }
    const int count = iso_track_count(h);
    /* The track number is BCD. A missing parameter and track 0 mean the same: play from the Setloc
       position. */
    const int track = (s_cmd_param_count >= 1) ? cd_unbcd(s_cmd_params[0]) : 0;
    if (track != 0) {
        if (track > count || !iso_track_is_audio(h, track)) {
            answer_error(CD_STAT_ERROR, 0x10, 1);
            return;
        }
        cd_start_cdda(track, (int32_t)iso_track_start_lba(h, track));
        cd_respond_stat(3);
        return;
    }
    int32_t pos = g_cd.s_setloc_lba >= 0 ? g_cd.s_setloc_lba : seek_position_lba();
    if (pos < 0) pos = 0;
    int found = 0;
    /* Finds the last track whose pregap begins at or before the position, so a position inside a
       pregap belongs to the track that follows it. */
    for (int n = 1; n <= count; ++n) {
        if ((int64_t)iso_track_pregap_lba(h, n) > pos) break;
        found = n;
    }
    if (found > 0 && iso_track_is_audio(h, found)) {
        cd_start_cdda(found, pos);
    } else {
        /* On a data track, or ahead of the first track, no new playback starts, yet the guest
           still gets INT3 with the play bit set. */
        cd_stop_read();
        g_cd.cdda_data_end_pending = 0;
        begin_cdda_status();
    }
    cd_respond_stat(3);
}

static void cmd_read(uint8_t cmd) {
    if (no_disc_or_tray_open()) {
        answer_error(CD_STAT_ERROR, 0, 0);
        return;
    }
    /* This counts from 00:00:00 while s_setloc_lba is an LBA, hence the 150 in the comparison.
       00:02:16 gives 166 and matches LBA 16. */
    const int32_t read_abs = g_cd.read_min * 4500 + g_cd.read_sec * 75 + g_cd.read_sect;
    if (g_cd.reading && (!g_cd.setloc_pending || read_abs == g_cd.s_setloc_lba + 150)) {
        /* read_continues_current_stream: the drive is already where the guest wants it. */
        g_cd.setloc_pending = 0;
        cd_respond_stat(3);
        return;
    }
    start_read_stream(cmd);
    cd_respond_stat(3);
}

static void cmd_motor_on(void) {
    if (g_cd.stat_reg & CD_STAT_MOTOR) {
        answer_error(CD_STAT_ERROR, 0x20, 1);
        return;
    }
    cd_respond_stat(3);
    /* An active XA stream keeps the full delay; the drive speed setting shortens it only
       otherwise. */
    schedule_second(0x07, g_cd.xa_stream_active ? 30000u : divided(30000u));
}

static void cmd_stop(void) {
    cd_stop_read();
    cd_stop_all_audio();
    /* Clears read, seek and play but keeps the motor bit, which goes only with the second
       response. */
    g_cd.stat_reg &= 0x1Fu;
    cd_respond_stat(3);
    schedule_second(0x08, divided(30000u));
}

/* Cycles until Pause completes, growing with the disc position. At LBA 4500 in double speed it is
   42596 + 1124584 = 1167180, and twice that in single speed. An idle drive needs 5000. The drive
   speed divisor is not applied. */
static uint32_t pause_delay(void) {
    int have = 0;
    int32_t p = 0;
    if (g_cd.reading) {
        p = cd_read_position_lba();
        have = 1;
    } else if (g_cd.stat_reg & (CD_STAT_READ | CD_STAT_PLAY)) {
        p = g_cd.last_sector_lba;
        have = 1;
    }
    if (!have) return 5000u;
    /* last_sector_lba is negative while no sector has been read. */
    if (p < 0) p = 0;
    /* The product needs 64 bits, as it passes the 32-bit range above LBA 100830. */
    uint64_t d = (uint64_t)p * 42596u / 4500u + 1124584u;
    if (!(g_cd.mode_reg & CD_MODE_DOUBLE)) d *= 2u;
    return d > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)d;
}

static void cmd_pause(void) {
    /* Must come before the stops, since it depends on the reading flag, the read position and the
       status bits they and the mask below clear. */
    const uint32_t delay = pause_delay();
    cd_stop_read();
    cd_stop_all_audio();
    g_cd.stat_reg &= 0x5Fu;
    cd_respond_stat(3);
    schedule_second(0x09, delay);
}

static void cmd_init(void) {
    cd_stop_read();
    cd_stop_all_audio();
    /* Assigned rather than merged, so error, seek, read and play bits all disappear. */
    g_cd.stat_reg = cdrom_has_disc() ? CD_STAT_MOTOR : CD_STAT_SHELL;
    cd_respond_stat(3);
    schedule_second(0x0A, 131072u);
}

static void cmd_mute(void) {
    /* CD-DA keeps running while muted: process_cdda_stream pushes zeroed frames, so position and
       timing go on. */
    g_cd.cd_muted = 1;
    cd_respond_stat(3);
}

static void cmd_demute(void) {
    g_cd.cd_muted = 0;
    cd_respond_stat(3);
}

static void cmd_setfilter(void) {
    if (s_cmd_param_count >= 2) {
        g_cd.filter_file = s_cmd_params[0];
        g_cd.filter_channel = s_cmd_params[1];
        /* The decoder history belongs to the stream chosen by the old filter. */
        cd_reset_xa_stream();
    }
    cd_respond_stat(3);
}

static void cmd_setmode(void) {
    if (s_cmd_param_count >= 1) {
        g_cd.mode_reg = s_cmd_params[0];
        /* Only a mode without the XA bit ends the stream and drops queued audio; other mode
           changes leave a running stream intact. */
        if (!(g_cd.mode_reg & CD_MODE_XA_ADPCM)) {
            cd_reset_xa_stream();
            spu_cd_audio_reset();
        }
    }
    cd_respond_stat(3);
}

static void cmd_getparam(void) {
    const uint8_t b[5] = {g_cd.stat_reg, g_cd.mode_reg, 0x00, g_cd.filter_file,
                          g_cd.filter_channel};
    answer(b, 5, 3);
}

static void cmd_getlocl(void) {
    const int32_t lba = g_cd.last_sector_lba >= 0 ? g_cd.last_sector_lba : cd_read_position_lba();
    uint8_t b[8];
    msf_of(lba + 150, b);
    b[3] = g_cd.last_sector_raw_mode ? g_cd.last_sector_raw_mode : 2u;
    /* A recorded mode of 0 is reported as mode 2. */
    b[4] = g_cd.last_sector_xa_file;
    b[5] = g_cd.last_sector_xa_channel;
    b[6] = g_cd.last_sector_xa_submode;
    b[7] = g_cd.last_sector_xa_coding;
    answer(b, 8, 3);
}

static void cmd_getlocp(void) {
    int track = 1;
    int32_t pos, rel;
    if (g_cd.cdda_playing) {
        track = g_cd.cdda_track;
        pos = g_cd.cdda_lba;
        rel = pos - (int32_t)iso_track_start_lba(g_cd.iso_handle, track);
    } else {
        if (g_cd.reading)
            pos = cd_read_position_lba();
        else if (g_cd.last_sector_lba >= 0)
            pos = g_cd.last_sector_lba;
        else
            pos = seek_position_lba();
        /* Outside CD-DA the answer names track 1 and uses the LBA itself as the relative time. LBA
           16 gives 00:00:16 relative and 00:02:16 absolute. */
        rel = pos;
    }
    /* In a pregap the position lies before the track start, and the relative time is held at zero. */
    if (rel < 0) rel = 0;
    uint8_t b[8];
    b[0] = cd_bcd(track);
    b[1] = 0x01;
    msf_of(rel, b + 2);
    msf_of(pos + 150, b + 5);
    answer(b, 8, 3);
}

static void cmd_gettn(void) {
    int count = g_cd.iso_handle != NULL ? iso_track_count(g_cd.iso_handle) : 1;
    /* Without a disc, or with an empty track list, one track is still reported. */
    if (count < 1) count = 1;
    s_log_tracks = count;
    const uint8_t b[3] = {g_cd.stat_reg, 0x01, cd_bcd(count)};
    answer(b, 3, 3);
}

static void cmd_gettd(void) {
    if (no_disc_or_tray_open()) {
        answer_error(CD_STAT_ERROR, 0x80, 1);
        return;
    }
    const uint8_t t = s_cmd_param_count >= 1 ? s_cmd_params[0] : 0;
    uint32_t lba;
    /* Track 0 and 0xAA both ask for the end of the disc; any other value is a BCD track number. */
    if (t == 0 || t == 0xAA)
        lba = iso_sector_count(g_cd.iso_handle);
    else
        lba = iso_track_start_lba(g_cd.iso_handle, cd_unbcd(t));
    if (s_cmd_param_count >= 1) s_log_td_lba = (int32_t)lba;
    uint8_t msf[3];
    msf_of((int32_t)lba + 150, msf);
    /* Only minute and second are returned and the frame is dropped. LBA 4500 becomes 4650, or
       01:02:00, and is sent as 0x01, 0x02. */
    const uint8_t b[3] = {g_cd.stat_reg, msf[0], msf[1]};
    answer(b, 3, 3);
}

static void cmd_seek(uint8_t cmd) {
    if (no_disc_or_tray_open()) {
        answer_error(CD_STAT_ERROR | 0x04u, 0, 0);
        return;
    }
    cd_stop_read();
    cd_stop_all_audio();
    /* The read position moves at once, while the seek bit stays set until the second response. */
    g_cd.read_min = g_cd.seek_min;
    g_cd.read_sec = g_cd.seek_sec;
    g_cd.read_sect = g_cd.seek_sect;
    g_cd.stat_reg = (uint8_t)((g_cd.stat_reg & 0x7Fu) | CD_STAT_SEEK);
    cd_respond_stat(3);
    /* A far target costs 1806336 cycles and a near one 2048, before the drive speed is applied. */
    schedule_second(cmd, divided(g_cd.setloc_seek_far ? 1806336u : 2048u));
}

static void cmd_test(void) {
    static const uint8_t version[4] = {0x94, 0x09, 0x19, 0xC0};
    if (s_cmd_param_count >= 1 && s_cmd_params[0] == 0x20)
        answer(version, 4, 3);
    else
        cd_respond_stat(3);
}

static void cmd_getid(void) {
    /* The first answer is INT3 even without a disc; the disc is checked when the second response
       is produced. */
    cd_respond_stat(3);
    schedule_second(0x1A, 33868u);
}

static void cmd_readtoc(void) {
    cd_respond_stat(3);
    schedule_second(0x1E, 30000000u);
}

static void cmd_invalid(void) { answer_error(CD_STAT_ERROR, 0, 0); }

/* ---- Second responses ------------------------------------------------------------------------- */

/* The licence text of the system area names the region the drive reports. */
static void region_letters(uint8_t out[4]) {
    static const struct {
        const char* key;
        const char* id;
    } kRegions[] = {{"Europe", "SCEE"}, {"Amer", "SCEA"}, {"Inc.", "SCEI"}};
    uint8_t sector[CD_USER_BYTES];
    const char* id = "SCEI";
    if (iso_read_sector(g_cd.iso_handle, 4, sector, CD_USER_BYTES)) {
        for (size_t r = 0; r < sizeof kRegions / sizeof kRegions[0]; ++r) {
            const size_t kl = strlen(kRegions[r].key);
            int hit = 0;
            for (size_t i = 0; i + kl <= 128 && !hit; ++i)
                hit = memcmp(sector + i, kRegions[r].key, kl) == 0;
            if (hit) {
                id = kRegions[r].id;
                break;
            }
        }
    }
    memcpy(out, id, 4);
}

/* Produces the delayed answer. process_pending has already emptied the slot and made sure that no
   interrupt is outstanding. */
static void second_response(uint8_t cmd) {
    switch (cmd) {
    case 0x07:
        g_cd.stat_reg |= CD_STAT_MOTOR;
        cd_respond_stat(2);
        break;
    case 0x08:
        g_cd.stat_reg &= 0x1Du;
        cd_respond_stat(2);
        break;
    case 0x09:
        g_cd.stat_reg &= 0xDFu;
        cd_respond_stat(2);
        break;
    case 0x0A:
    case 0x1E: cd_respond_stat(2); break;
    case 0x15:
    case 0x16:
        /* The seek has used up the Setloc target, so its distance is not charged to a later seek. */
        g_cd.setloc_seek_far = 0;
        g_cd.setloc_pending = 0;
        /* The read bit is set although no stream is running. A Pause issued now therefore computes
           its delay from last_sector_lba instead of taking the idle 5000 cycles. */
        g_cd.stat_reg = (uint8_t)((g_cd.stat_reg & ~CD_STAT_SEEK) | CD_STAT_READ);
        cd_respond_stat(2);
        break;
    case 0x1A:
        if (no_disc_or_tray_open()) {
            /* A missing disc or open tray turns the second response into INT5 instead of INT2. */
            answer_error(CD_STAT_ID_ERROR, 0x80, 1);
        } else {
            uint8_t b[8] = {g_cd.stat_reg, 0x00, 0x20, 0x00, 0, 0, 0, 0};
            region_letters(b + 4);
            answer(b, 8, 2);
        }
        break;
    case 0x06:
    case 0x1B: {
        /* Only a restored state carries one: it reads the sector it was waiting for. */
        const int delivered = read_sector_at(g_cd.read_min, g_cd.read_sec, g_cd.read_sect);
        /* The position moves on even when the sector was not delivered; only the INT1 depends on
           delivery. */
        cd_advance_read_position();
        if (delivered) {
            g_cd.s_ring_read = g_cd.s_ring_write;
            cd_respond_stat(1);
            cd_count_dataready();
        }
        break;
    }
    default: break;
    }
}

int cd_pending_due(void) {
    return g_cd.pending.active && psx_cycle_count >= g_cd.pending.due_cycle;
}

/* Does nothing until the delay has passed and irq_flag is 0, so a second response never overwrites
   an interrupt the guest has yet to acknowledge. A late acknowledgement simply postpones it. */
void process_pending(void) {
    if (!cd_pending_due() || g_cd.irq_flag != 0) return;
    /* Copied first, because clearing the slot wipes the command byte. */
    const uint8_t cmd = g_cd.pending.cmd;
    memset(&g_cd.pending, 0, sizeof g_cd.pending);
    cd_response_clear();
    second_response(cmd);
    cd_bisect_cmd_log("DONE", cmd, NULL, 0, 0, -1);
}

/* ---- Execution -------------------------------------------------------------------------------- */

typedef void (*CdCommandFn)(void);

static void cmd_readn(void) { cmd_read(0x06); }
static void cmd_reads(void) { cmd_read(0x1B); }
static void cmd_seekl(void) { cmd_seek(0x15); }
static void cmd_seekp(void) { cmd_seek(0x16); }

/* Indexed by command byte. Entries not listed are NULL, and exec_command answers them, like bytes
   from 0x20 up, with INT5. */
static const CdCommandFn kCommands[0x20] = {
    [0x01] = cmd_getstat,  [0x02] = cmd_setloc,  [0x03] = cmd_play,      [0x06] = cmd_readn,
    [0x07] = cmd_motor_on, [0x08] = cmd_stop,    [0x09] = cmd_pause,     [0x0A] = cmd_init,
    [0x0B] = cmd_mute,     [0x0C] = cmd_demute,  [0x0D] = cmd_setfilter, [0x0E] = cmd_setmode,
    [0x0F] = cmd_getparam, [0x10] = cmd_getlocl, [0x11] = cmd_getlocp,   [0x13] = cmd_gettn,
    [0x14] = cmd_gettd,    [0x15] = cmd_seekl,   [0x16] = cmd_seekp,     [0x19] = cmd_test,
    [0x1A] = cmd_getid,    [0x1B] = cmd_reads,   [0x1E] = cmd_readtoc,
};

void exec_command(uint8_t cmd) {
    trace_cdrom(CD_TR_CMD, 0, cmd, 0);
    event_ring_record_aux(EVENT_RING_ENQ, 17, cmd);
    if (g_cd.pending.active) {
        /* A new command silently replaces the second response still outstanding. */
        g_cd.pending.active = 0;
        trace_cdrom(CD_TR_XA_UNSUP, 0, g_cd.pending.cmd, 0);
    }
    /* Limits the count to the size of the copy, so handlers and the history record never look past
       16 bytes. */
    s_cmd_param_count = g_cd.param_count < 16 ? g_cd.param_count : 16;
    memcpy(s_cmd_params, g_cd.param_fifo, sizeof s_cmd_params);
    /* Reset for each command, so the log shows 0 tracks and LBA -1 unless GetTN or GetTD ran. */
    s_log_tracks = 0;
    s_log_td_lba = -1;
    cd_response_clear();
    const CdCommandFn fn = cmd < 0x20 ? kCommands[cmd] : NULL;
    if (fn != NULL)
        fn();
    else
        cmd_invalid();
    /* The parameters are used up whether or not the command was valid, so the next command starts
       with an empty FIFO. */
    g_cd.param_count = 0;
    present_cdrom_irq();
    /* Recorded after the handler, so the entry shows the state the command left behind. It takes
       the copied parameters because the FIFO count is already zero. */
    record_command_history(CD_TR_CMD, cmd, s_cmd_params, s_cmd_param_count);
    cd_bisect_cmd_log("ISSUE", cmd, s_cmd_params, s_cmd_param_count, s_log_tracks, s_log_td_lba);
}
