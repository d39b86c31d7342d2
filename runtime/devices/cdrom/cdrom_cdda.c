/* CD-DA playback of the CD-ROM controller: after Play, one 2352-byte audio sector (588 stereo
 * frames) every 451584 cycles at any drive speed, through mute and the volume matrix into the
 * SPU's CD-audio input, with position reports (INT1) and the track-end rules (INT4). */
#include <string.h>

#include "cdrom_internal.h"
#include "spu_state.h"

#define CDDA_FRAMES 588
#define CDDA_MAX_PER_CALL 16

static void report_position(const int16_t* frames) {
    const int32_t abs_lba = g_cd.cdda_lba + 150 < 0 ? 0 : g_cd.cdda_lba + 150;
    const int sector = abs_lba % 75;
    if (sector % 10 != 0) return;
    const int32_t start = (int32_t)iso_track_start_lba(g_cd.iso_handle, g_cd.cdda_track);
    int peak = 0;
    for (int i = 0; i < CDDA_FRAMES; ++i) {
        int v = frames[i * 2];
        if (v < 0) v = -v;
        if (v > peak) peak = v;
    }
    if (peak > 0x7FFF) peak = 0x7FFF;
    uint8_t b[8];
    b[0] = g_cd.stat_reg;
    b[1] = cd_bcd(g_cd.cdda_track);
    b[2] = g_cd.cdda_lba >= start ? 1 : 0;
    if ((sector / 10) % 2 == 0) {
        b[3] = cd_bcd(abs_lba / 4500);
        b[4] = cd_bcd((abs_lba / 75) % 60);
        b[5] = cd_bcd(abs_lba % 75);
    } else {
        /* Odd tens report the distance into (or before) the track, flagged in the seconds byte. */
        int32_t rel = g_cd.cdda_lba - start;
        if (rel < 0) rel = -rel;
        b[3] = cd_bcd(rel / 4500);
        b[4] = (uint8_t)(cd_bcd((rel / 75) % 60) + 0x80u);
        b[5] = cd_bcd(rel % 75);
    }
    b[6] = (uint8_t)(peak & 0xFF);
    b[7] = (uint8_t)(peak >> 8);
    cd_respond(b, 8, 1);
}

/* Returns 1 when playback goes on, 0 when it stopped at this track end. */
static int track_end_step(void) {
    IsoHandle h = g_cd.iso_handle;
    const int count = iso_track_count(h);
    uint32_t end;
    if (g_cd.cdda_track >= 1 && g_cd.cdda_track <= count - 1)
        end = iso_track_pregap_lba(h, g_cd.cdda_track + 1);
    else
        end = iso_sector_count(h);
    if (end != 0 && g_cd.cdda_lba < (int64_t)end) return 1;
    const int next = g_cd.cdda_track + 1;
    if ((g_cd.mode_reg & CD_MODE_AUTOPAUSE) || next > count || !iso_track_is_audio(h, next)) {
        g_cd.stat_reg &= 0x7Fu;
        g_cd.cdda_playing = 0;
        g_cd.cdda_track = 0;
        g_cd.cdda_delay = 0;
        g_cd.cdda_data_end_pending = 1;
        if (g_cd.irq_flag == 0) {
            cd_respond_stat(4);
            g_cd.cdda_data_end_pending = 0;
        }
        return 0;
    }
    g_cd.cdda_track = next;
    return 1;
}

void process_cdda_stream(uint32_t elapsed) {
    if (g_cd.cdda_playing) {
        const int64_t left = (int64_t)g_cd.cdda_delay - (int64_t)elapsed;
        g_cd.cdda_delay = left < INT32_MIN ? INT32_MIN : (int32_t)left;
        int played = 0;
        while (g_cd.cdda_playing && g_cd.cdda_delay <= 0) {
            if (played == CDDA_MAX_PER_CALL) {
                /* A long stall drops the backlog instead of bursting it out. */
                g_cd.cdda_delay = CD_SECTOR_1X;
                break;
            }
            uint8_t raw[CD_RAW_BYTES];
            int16_t frames[CDDA_FRAMES * 2];
            if (g_cd.cdda_lba < 0 ||
                !iso_read_raw_sector(g_cd.iso_handle, (uint32_t)g_cd.cdda_lba, raw, CD_RAW_BYTES))
                memset(raw, 0, sizeof raw);
            for (int i = 0; i < CDDA_FRAMES * 2; ++i)
                frames[i] = (int16_t)(uint16_t)(raw[i * 2] | raw[i * 2 + 1] << 8);
            if ((g_cd.mode_reg & CD_MODE_REPORT) && g_cd.irq_flag == 0) report_position(frames);
            if (g_cd.cd_muted) memset(frames, 0, sizeof frames);
            cdrom_apply_volume_matrix(frames, CDDA_FRAMES, g_cd.cd_decode_vol);
            spu_cd_audio_push(frames, CDDA_FRAMES);
            ++g_cd.cdda_sectors_played;
            trace_cdrom(CD_TR_XA_SKIP, 0, (uint32_t)g_cd.cdda_lba, (uint8_t)g_cd.cdda_track);
            g_cd.cdda_delay += CD_SECTOR_1X;
            ++g_cd.cdda_lba;
            ++played;
            if (!track_end_step()) break;
        }
    }
    if (g_cd.cdda_data_end_pending && g_cd.irq_flag == 0) {
        cd_respond_stat(4);
        g_cd.cdda_data_end_pending = 0;
    }
}
