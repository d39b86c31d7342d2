/* Shared state of the CD-ROM controller's files (ports, commands, read pipeline, audio, save
 * state, diagnostics): one record `g_cd` plus the speed globals, and the helpers the files call in
 * each other. Not included outside runtime/devices/cdrom/. */
#ifndef PSX_CDROM_INTERNAL_H
#define PSX_CDROM_INTERNAL_H

#include <stdint.h>

#include "cdrom.h"
#include "psx_iso.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CD_RING_SLOTS 8
#define CD_SLOT_BYTES 2340
#define CD_RAW_BYTES 2352
#define CD_USER_BYTES 2048
#define CD_PRESENT_DELAY 5000u
#define CD_TRAY_CYCLE 67737600u
#define CD_SECTOR_2X 225792
#define CD_SECTOR_1X 451584
#define CD_FRAME_CYCLES 564480
#define CD_MIN_PERIOD 500

/* Status byte bits. */
#define CD_STAT_ERROR 0x01u
#define CD_STAT_MOTOR 0x02u
#define CD_STAT_ID_ERROR 0x08u
#define CD_STAT_SHELL 0x10u
#define CD_STAT_READ 0x20u
#define CD_STAT_SEEK 0x40u
#define CD_STAT_PLAY 0x80u

/* Mode bits. */
#define CD_MODE_AUTOPAUSE 0x02u
#define CD_MODE_REPORT 0x04u
#define CD_MODE_XA_FILTER 0x08u
#define CD_MODE_WHOLE 0x20u
#define CD_MODE_XA_ADPCM 0x40u
#define CD_MODE_DOUBLE 0x80u

/* Trace kinds (character codes). */
#define CD_TR_INIT 0x4E
#define CD_TR_READ 0x52
#define CD_TR_WRITE 0x57
#define CD_TR_CMD 0x43
#define CD_TR_QUEUE 0x51
#define CD_TR_XA_UNSUP 0x58
#define CD_TR_XA_SKIP 0x61
#define CD_TR_XA_AUDIO 0x41
#define CD_TR_SECTOR 0x53
#define CD_TR_SECTOR_SKIP 0x73
#define CD_TR_DMA 0x44
#define CD_TR_SET_IRQ 0x49
#define CD_TR_FIRE_IRQ 0x46
#define CD_TR_IRQ_MASKED 0x66
#define CD_TR_OVERWRITE 0x4F
#define CD_TR_INT1_LOST 0x50
#define CD_TR_TRAY_CLOSED 0x77
#define CD_TR_DISC_SELECT 0x4D

typedef struct CdromSlot {
    uint8_t data[CD_SLOT_BYTES];
    int32_t size; /* 0 empty, 2048, 2060 or 2340 */
    int32_t pos;  /* next byte the guest reads */
} CdromSlot;

typedef struct CdromPending {
    uint8_t cmd;
    int32_t active;
    int32_t marker;
    uint64_t due_cycle;
} CdromPending;

typedef struct CdromQueued {
    uint8_t cmd;
    uint8_t params[16];
    int32_t param_count;
    int32_t queued;
} CdromQueued;

typedef struct CdromLid {
    uint64_t close_due;
    uint8_t closing;
    uint8_t shell_latch;
} CdromLid;

typedef struct CdromController {
    /* Registers and FIFOs. */
    uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag, mode_reg;
    uint8_t param_fifo[16];
    int32_t param_count;
    uint8_t response_fifo[16];
    int32_t response_read, response_count;
    uint64_t cdrom_irq_present_due;
    int32_t cdrom_intc_request_latched;
    int32_t cdrom_irq_generation;
    int32_t cdrom_intc_latched_generation;
    CdromPending pending;
    CdromQueued queued_cmd;
    uint8_t seek_min, seek_sec, seek_sect;
    int32_t s_setloc_lba;
    int32_t setloc_pending, setloc_seek_far;
    uint8_t filter_file, filter_channel, cd_muted;
    uint8_t cd_pending_vol[4], cd_decode_vol[4];
    CdromLid s_lid;
    int32_t s_lid_irq_pending;
    IsoHandle iso_handle;

    /* Read stream. */
    int32_t reading;
    uint8_t read_cmd;
    int32_t read_min, read_sec, read_sect;
    int32_t read_delay;
    uint64_t s_cd_timing_next_due;
    uint8_t pending_dataready, pending_dataready_stat;
    int32_t pending_dataready_slot;
    uint64_t pending_present_due;
    int32_t s_accel_block_accum;

    /* Sector ring and the last sector read. */
    CdromSlot s_sector_ring[CD_RING_SLOTS];
    int32_t s_ring_write, s_ring_read;
    uint8_t last_sector_buffer[CD_SLOT_BYTES];
    int32_t last_sector_lba, last_sector_size;
    uint32_t last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw, last_sector_raw_mode;
    uint8_t last_sector_xa_file, last_sector_xa_channel, last_sector_xa_submode,
        last_sector_xa_coding;

    /* XA-ADPCM stream. */
    int32_t xa_stream_active;
    uint8_t xa_stream_file, xa_stream_channel, xa_stream_coding;
    int32_t xa_hist_l[2], xa_hist_r[2];
    int32_t xa_data_end_pending;

    /* CD-DA. */
    int32_t cdda_playing, cdda_track, cdda_lba, cdda_delay, cdda_data_end_pending;
    uint64_t cdda_sectors_played;
} CdromController;

extern CdromController g_cd;
extern int32_t g_disc_speed_divisor;
extern int32_t g_game_divisor;
extern int32_t g_instant_max_per_frame;

/* ---- Small helpers ---- */
static inline uint8_t cd_bcd(int n) { return (uint8_t)((n / 10) * 16 + n % 10); }
static inline int cd_unbcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }
static inline int32_t cd_msf_lba(int m, int s, int f) { return (m * 60 + s) * 75 + f - 150; }
static inline int cd_max_i(int a, int b) { return a > b ? a : b; }
static inline int cd_slot_unread(const CdromSlot* s) { return s->size > 0 && s->pos < s->size; }
static inline CdromSlot* cd_current_slot(void) { return &g_cd.s_sector_ring[g_cd.s_ring_read & 7]; }
int cd_read_position_lba(void);
int cd_tray_open(void);

/* ---- Responses and interrupts (cdrom_ports.c) ---- */
void cd_response_clear(void);
void cd_response_push(uint8_t b);
/* Replaces the response FIFO with the bytes and sets interrupt type `type` (INTn). */
void cd_respond(const uint8_t* bytes, int n, uint8_t type);
void cd_respond_stat(uint8_t type);
void present_cdrom_irq(void);
void process_lid_state(void);
void begin_tray_open_cycle(void);
void cd_run_queued(void);

/* ---- Commands (cdrom_commands.c) ---- */
void exec_command(uint8_t cmd);
void process_pending(void);
int cd_pending_due(void);
void cd_stop_read(void);
void cd_stop_cdda(void);
void cd_reset_xa_stream(void);
void cd_stop_all_audio(void);

/* ---- Read pipeline (cdrom_read.c) ---- */
void start_read_stream(uint8_t cmd);
int read_sector_at(int m, int s, int f);
void cd_advance_read_position(void);
void cd_ring_empty(void);
int cd_guest_unconsumed(void);
void cd_deliver_deferred_dataready(void);

/* ---- Warm routes (cdrom_warm_routes.c) ---- */
void cd_warm_routes_clear(void);
void cd_warm_reset_arming(void);
void cd_warm_arm_on_setloc(int32_t target_lba);
int cd_warm_active(void);
/* Sector period of the active route: max(564480 / rate, 500), or 17640 for an invalid index. */
int32_t cd_warm_period(void);
uint32_t cd_warm_rate(void);
void cd_warm_note_sector(void);
void cd_warm_note_wait(uint32_t cycles);

/* ---- Audio (xa_adpcm.c, cdrom_cdda.c) ---- */
int maybe_deliver_xa_audio(const uint8_t* frame, int32_t lba, uint8_t mode_byte, uint8_t file,
                           uint8_t channel, uint8_t submode, uint8_t coding);
void process_cdda_stream(uint32_t elapsed);
void cd_start_cdda(int track, int32_t lba);

/* ---- Diagnostics (cdrom_debug.c) ---- */
/* The trace ring records only while switched on (PSX_CD_TRACE, or cdrom_trace_set_enabled);
 * -1 until the switch is read. Off, a trace point costs one load and a branch.
 * trace_cdrom_record records whatever the switch says (the DMA-word trace has its own). */
extern int g_cdrom_trace_enabled;
void trace_cdrom_switched(uint8_t kind, uint32_t address, uint32_t value, uint8_t width);
void trace_cdrom_record(uint8_t kind, uint32_t address, uint32_t value, uint8_t width);
static inline void trace_cdrom(uint8_t kind, uint32_t address, uint32_t value, uint8_t width) {
    if (g_cdrom_trace_enabled != 0) trace_cdrom_switched(kind, address, value, width);
}
void record_command_history(uint8_t kind, uint8_t cmd, const uint8_t* params, int count);
void cd_record_sector(int32_t lba, int32_t size, uint8_t delivered, uint8_t consumed,
                      uint8_t skipped, const uint8_t* lead);
void cd_timing_open(uint64_t scheduled, int32_t lba);
void cd_timing_flag_current(uint8_t flags);
void cd_timing_arm_current(void);
/* The current step's record becomes the deferred one (or is marked lost beside it). */
void cd_timing_defer_current(void);
void cd_timing_lose_deferred(void);
void cd_timing_arm_deferred(void);
void cd_timing_note_intc(void);
void cd_timing_drop_deferred(void);
void cd_burst_note_sector(void);
void cd_probe_add(int probe, uint32_t cycles);
void cd_count_stream_start(void);
void cd_count_dataready(void);
void cd_count_int1_pended(void);
void cd_count_int1_lost(void);
void cd_count_starved(void);
void cd_count_dropped(void);
void cd_count_accel_wait(uint32_t cycles);
int cd_dma_trace_on(void);
void cd_bisect_read_arm(int32_t first_delay);
void cd_bisect_cmd_log(const char* tag, uint8_t cmd, const uint8_t* params, int count,
                       int32_t tracks, int32_t td_lba);
void cd_debug_clear_on_init(void);
int32_t cd_present_left(void);
int32_t cd_pending_left(void);

enum {
    CD_PROBE_READ_START = 0,
    CD_PROBE_PAUSE,
    CD_PROBE_SEEK,
    CD_PROBE_MOTOR,
    CD_PROBE_STOP,
    CD_PROBE_COUNT
};

#ifdef __cplusplus
}
#endif

#endif /* PSX_CDROM_INTERNAL_H */
