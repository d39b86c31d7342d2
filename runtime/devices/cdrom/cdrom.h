/* CD-ROM controller: the four guest ports 0x1F801800-0x1F801803, the command set with first and
 * second responses, the read pipeline (sector ring, INT1, speeds, warm routes, DMA words), XA-ADPCM
 * and CD-DA into the SPU's CD-audio input, its save-state section, disc roster and diagnostics.
 * One controller per process, main (guest) thread only. Plain C. */
#ifndef PSX_CDROM_H
#define PSX_CDROM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Ports and lifecycle ---- */
uint8_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint32_t value, int width);
void cdrom_init(const char* image_path);
int cdrom_has_disc(void);

/* ---- Time, read pipeline, DMA, speed ---- */
uint32_t cdrom_cycles_to_irq(uint32_t imask);
void cdrom_advance(uint32_t elapsed);
/* Whether cdrom_advance over a stretch without events equals the same stretch in shorter steps. */
int cdrom_advance_is_linear(void);
void cdrom_tick(void);
int cdrom_dma_ready(void);
uint32_t cdrom_dma_read(void);
uint32_t cdrom_dma_sector_word_count(void);
void cdrom_set_speed(int divisor);
void cdrom_set_game_speed(int divisor);
void cdrom_notify_game_started(void);
void cdrom_set_instant_rate(int rate);
int cdrom_get_instant_rate(void);
void cdrom_register_warm_route(int32_t arm_lba, const int32_t* lbas, int count, int rate);
void cdrom_warm_route_set_enabled(int enabled);
int cdrom_get_setloc_lba(void);
int cdrom_get_delivered_lba(void);
int cdrom_xa_stream_active(void);
int cdrom_fmv_stream_pending(void);
int cdrom_data_read_active(void);
int cdrom_load_in_progress(void);

/* ---- Audio helpers (XA-ADPCM decode, resampling to 44100 Hz, the 2x2 volume matrix) ---- */
#define CDROM_XA_MAX_DECODED 4032
#define CDROM_XA_MAX_RESAMPLED 9408
/* Decodes the 18 sound groups of a raw 2352-byte XA frame into interleaved stereo frames (a mono
 * sample is written to both channels). hist_l/hist_r: {last, second-to-last}; a mono stream keeps
 * one history, returned in both. Returns 2016 (stereo) or 4032 (mono). */
int cdrom_xa_decode_sector(const uint8_t* frame, int stereo, int32_t hist_l[2], int32_t hist_r[2],
                           int16_t* out);
/* Linear resampling of one sector's frames from source_rate to 44100 Hz; returns frames written. */
int cdrom_xa_resample(const int16_t* in, int in_frames, int source_rate, int16_t* out);
/* Applies the matrix {L->L, L->R, R->L, R->R} (0x80 = unity) in place; unity is skipped. */
void cdrom_apply_volume_matrix(int16_t* frames, int count, const uint8_t vol[4]);

/* ---- Save state (section 11), post-load boost, disc roster ---- */
#define CDROM_SNAPSHOT_BYTES 4919u
uint32_t cdrom_snapshot_bytes(void);
void cdrom_snapshot_write(uint8_t* buffer);
int cdrom_snapshot_read(const uint8_t* data, uint32_t length);
void cdrom_resync_deadlines_after_restore(void);
void cdrom_accelerate_after_savestate(void);
int cdrom_savestate_boost_vblank(void);
int cdrom_savestate_cd_wait_active(void);
int cdrom_savestate_boost_vblanks_remaining(void);
void cdrom_disc_roster_set(const char* const* paths, int count, int selected);
int cdrom_disc_roster_count(void);
const char* cdrom_disc_roster_path(int n);
int cdrom_disc_selected(void);
int cdrom_disc_select(int n);
void debug_force_cd_reinsert(void);
int cdrom_mounted_sector_count(void);
int cdrom_mounted_track_count(void);

/* ---- Diagnostics ---- */
#define CDROM_TRACE_ENTRIES 65536u
#define CDROM_COMMAND_HISTORY_ENTRIES 8192u
#define CDROM_SECTOR_HISTORY_ENTRIES 8192u
#define CDROM_TIMING_ENTRIES 4096u
#define CDROM_BURST_ENTRIES 128u

typedef struct CdromTraceEntry {
    uint64_t seq;
    uint32_t address;
    uint32_t value;
    uint32_t func;
    uint32_t store_pc;
    uint32_t frame;
    uint32_t i_stat;
    uint8_t kind;
    uint8_t width;
    uint8_t index_reg;
    uint8_t stat_reg;
    uint8_t irq_enable;
    uint8_t irq_flag;
    uint8_t param_count;
    uint8_t response_read;
    uint8_t response_count;
    uint8_t slot_unread;
    uint8_t request_reg;
    uint8_t mode_reg;
    uint8_t pending_cmd;
    uint8_t pending_active;
    uint8_t reading;
    uint8_t read_cmd;
    int32_t slot_pos;
    int32_t slot_size;
    int32_t pending_cycles_left;
    int32_t read_delay;
} CdromTraceEntry;

typedef struct CdromCommandRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t frame;
    uint32_t func;
    uint32_t store_pc;
    uint32_t i_stat;
    uint8_t kind; /* 0x43 executed, 0x51 queued */
    uint8_t cmd;
    uint8_t param_count;
    uint8_t params[16];
    uint8_t stat_reg;
    uint8_t request_reg;
    uint8_t irq_enable;
    uint8_t irq_flag;
    uint8_t mode_reg;
    uint8_t seek_min, seek_sec, seek_sect;
    uint8_t read_min, read_sec, read_sect;
    uint8_t read_cmd;
    uint8_t reading;
    uint8_t pending_cmd;
    uint8_t pending_active;
    uint8_t queued_cmd;
    uint8_t queued;
    uint8_t response_count;
    uint8_t response[16];
} CdromCommandRecord;

typedef struct CdromSectorRecord {
    uint64_t seq;
    int32_t lba;
    int32_t size;
    uint32_t frame;
    uint8_t mode_reg;
    uint8_t have_raw;
    uint8_t raw_mode;
    uint8_t xa_file, xa_channel, xa_submode, xa_coding;
    uint8_t delivered;
    uint8_t xa_consumed;
    uint8_t skipped;
    uint16_t lead_bytes; /* always 128 */
    uint8_t lead[128];
} CdromSectorRecord;

enum {
    CDROM_TIMING_DATA = 0x01,
    CDROM_TIMING_DMA_REFILL = 0x02,
    CDROM_TIMING_DEFERRED = 0x04,
    CDROM_TIMING_LOST = 0x08,
    CDROM_TIMING_IRQ_ARMED = 0x10,
    CDROM_TIMING_INTC = 0x20
};

typedef struct CdromTimingRecord {
    uint64_t seq;
    uint64_t scheduled;
    uint64_t delivered;
    uint64_t irq_armed;
    uint64_t intc_exposed;
    uint32_t frame;
    int32_t lba;
    uint8_t flags;
} CdromTimingRecord;

typedef struct CdromBurst {
    uint32_t start_frame;
    uint32_t end_frame;
    uint64_t start_ms;
    uint64_t end_ms;
    uint32_t sectors;
    uint32_t rate;
    uint32_t divisor;
} CdromBurst;

typedef struct CdromDebugSnapshot {
    uint64_t trace_seq;
    uint8_t index_reg, stat_reg, request_reg, irq_enable, irq_flag, mode_reg;
    uint8_t seek_min, seek_sec, seek_sect;
    uint8_t pending_cmd, queued_cmd, queued, queued_param_count;
    int32_t disc_present;
    int32_t param_count, response_read, response_count;
    int32_t slot_pos, slot_unread, slot_size, reading;
    int32_t read_min, read_sec, read_sect;
    uint8_t read_cmd, filter_file, filter_channel, cd_muted;
    int32_t read_delay;
    int32_t present_cycles_left;
    int32_t pending_active, pending_cycles_left, pending_marker, speed_divisor;
    uint32_t i_stat;
    int32_t last_sector_lba, last_sector_size, last_sector_frame;
    uint8_t last_sector_mode, last_sector_have_raw;
    uint64_t int1_pended, int1_lost, ring_starved, ring_dropped;
    uint64_t accel_waits, accel_wait_cycles;
    uint8_t pending_dataready;
} CdromDebugSnapshot;

typedef struct CdromLastSectorInfo {
    int32_t slot_unread, slot_pos, slot_size;
    int32_t last_lba, last_size, last_frame;
    uint8_t last_mode, last_have_raw;
} CdromLastSectorInfo;

uint64_t cdrom_debug_get_trace(const CdromTraceEntry** out);
/* The register trace switch: off unless PSX_CD_TRACE is set (not "0") or it is switched on here. */
int cdrom_trace_on(void);
void cdrom_trace_set_enabled(int on);
void cdrom_debug_clear_trace(void);
uint64_t cdrom_debug_get_command_history(const CdromCommandRecord** out);
void cdrom_debug_clear_command_history(void);
uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord** out);
void cdrom_debug_clear_sector_history(void);
/* Forgets the cached environment switches (tests). */
void cdrom_debug_reset_switches(void);
void cdrom_debug_snapshot(CdromDebugSnapshot* out);
uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t size, uint8_t* dst,
                                      CdromLastSectorInfo* info);
uint64_t cdrom_get_dataready_fires(void);
void cdrom_timing_reset(void);
uint64_t cdrom_timing_total(void);
int cdrom_timing_record(int64_t seq, CdromTimingRecord* out);
int cdrom_timing_stats_json(char* buffer, int size);
int cdrom_get_bursts(CdromBurst* out, int n, uint32_t* total, uint32_t* capacity);
uint32_t cdrom_get_burst_total(void);
/* Interrupt overwrites: how often a new interrupt code replaced one the guest had not yet
 * acknowledged, with the replaced and the new code and the frame of the first and last case.
 * They count over the whole run (a reset keeps them). */
extern uint32_t g_cd_overwrite_count;
extern uint8_t g_cd_overwrite_first_prev, g_cd_overwrite_first_new, g_cd_overwrite_last_prev,
    g_cd_overwrite_last_new;
extern uint32_t g_cd_overwrite_first_frame, g_cd_overwrite_last_frame;
int cdrom_warm_route_stats_json(char* buffer, int size);
/* The debug server's name of a trace kind ("unknown" for the unnamed ones). */
const char* cdrom_trace_kind_name(uint8_t kind);

#ifdef __cplusplus
}
#endif

#endif /* PSX_CDROM_H */
