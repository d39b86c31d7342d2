/* CD-ROM diagnostics: the register trace, command and sector histories, per-sector timing records
 * with their statistics window, read bursts, counters, the one-shot snapshot and last-sector copy,
 * and the two investigation switches (PSX_CD_DMA_TRACE, PSX_RB_CD_BISECT). Recording is a few
 * stores into static rings; nothing allocates. */
#define _POSIX_C_SOURCE 200809L /* clock_gettime */

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "cdrom.h"
#include "cdrom_internal.h"
#include "cpu_state.h"
#include "interrupts.h"
#include "json_writer.h"
#include "psx_device_service.h"
#include "psx_core_hooks.h"
#include "psx_env.h"

/* The rings share one scheme: a 64-bit counter holds how many entries were written since the last
   clear, entry n sits at n modulo the ring size, and a full ring overwrites its oldest entry. The
   trace, command and sector rings are snapshots of `g_cd` taken at the moment of the call. Timing
   records are opened once per sector step and filled in later, found again by sequence number
   rather than by pointer, so a late update to an overwritten record is dropped. Bursts group
   sectors that lie close in frames. The plain counters only grow and are read through the snapshot
   or a getter. */
static CdromTraceEntry cdrom_trace[CDROM_TRACE_ENTRIES];
static uint64_t cdrom_trace_seq;
static CdromCommandRecord command_history[CDROM_COMMAND_HISTORY_ENTRIES];
static uint64_t command_history_seq;
static CdromSectorRecord sector_history[CDROM_SECTOR_HISTORY_ENTRIES];
static uint64_t sector_history_seq;
static CdromTimingRecord s_cd_timing[CDROM_TIMING_ENTRIES];
static uint64_t s_cd_timing_total;
static int64_t s_cd_timing_current_seq = -1; /* the record of the sector step in progress */
/* These two follow a record after its own sector step: `irq_seq` is the one whose interrupt was
   armed last, `pending_seq` the one whose interrupt still waits. -1 means none, and `timing_at`
   turns it into NULL. */
static int64_t s_cd_timing_irq_seq = -1;
static int64_t s_cd_timing_pending_seq = -1;
/* The start of the statistics window. A reset moves these marks and leaves the timing ring and its
   total alone, so sequence numbers held elsewhere keep their meaning. */
static uint64_t s_cd_timing_reset_seq, s_cd_timing_reset_cycle, s_cd_timing_stream_starts;
static uint64_t s_probe_count[CD_PROBE_COUNT], s_probe_cycles[CD_PROBE_COUNT];
static CdromBurst s_bursts[CDROM_BURST_ENTRIES];
static uint32_t s_burst_count;
static uint64_t s_dataready_fires, s_int1_pended, s_int1_lost, s_ring_starved, s_ring_dropped,
    s_accel_consumer_waits, s_accel_consumer_wait_cycles;
/* -1 means the environment has not been read yet; after the first query the value stays 0 or 1
   until `cdrom_debug_reset_switches`. */
static int s_dma_trace = -1, s_bisect = -1;

/* ---- Switches --------------------------------------------------------------------------------- */

static int switch_on(const char* name) {
    const char* v = psx_env(name);
    /* Only the first character counts: unset, empty, "0" and "01" are off, while "1" and even "no"
       are on. */
    return v != NULL && v[0] != '\0' && v[0] != '0';
}

int cd_dma_trace_on(void) {
    if (s_dma_trace < 0) s_dma_trace = switch_on("PSX_CD_DMA_TRACE");
    return s_dma_trace;
}

static int bisect_on(void) {
    if (s_bisect < 0) s_bisect = switch_on("PSX_RB_CD_BISECT");
    return s_bisect;
}

void cdrom_debug_reset_switches(void) {
    s_dma_trace = -1;
    s_bisect = -1;
}

int32_t cd_present_left(void) {
    const uint64_t due = g_cd.cdrom_irq_present_due;
    /* A due value of 0 stands for "nothing scheduled". Testing for a passed due time first also
       keeps the unsigned subtraction below from wrapping to a huge count. */
    if (due == 0 || psx_cycle_count >= due) return 0;
    return due - psx_cycle_count > 0x7FFFFFFFu ? 0x7FFFFFFF : (int32_t)(due - psx_cycle_count);
}

int32_t cd_pending_left(void) {
    if (!g_cd.pending.active || psx_cycle_count >= g_cd.pending.due_cycle) return 0;
    const uint64_t left = g_cd.pending.due_cycle - psx_cycle_count;
    /* The distance is 64-bit but the result is a signed 32-bit field, so a longer wait is reported
       as 0x7FFFFFFF instead of turning negative. */
    return left > 0x7FFFFFFFu ? 0x7FFFFFFF : (int32_t)left;
}

/* ---- Trace ring and histories ----------------------------------------------------------------- */

int g_cdrom_trace_enabled = -1;

int cdrom_trace_on(void) {
    /* The global is shared with the inline `trace_cdrom` in the header, which skips the call only
       when it is exactly 0. The initial -1 therefore gets through, and the first trace point
       settles the switch here. */
    if (g_cdrom_trace_enabled < 0) g_cdrom_trace_enabled = switch_on("PSX_CD_TRACE");
    return g_cdrom_trace_enabled;
}

void cdrom_trace_set_enabled(int on) {
    /* Stored as 0 or 1, never as -1, so an explicit choice also overrides PSX_CD_TRACE if that was
       not read yet. */
    g_cdrom_trace_enabled = on ? 1 : 0;
    psx_devices_note_touched(); /* a traced run does not defer */
}

void trace_cdrom_switched(uint8_t kind, uint32_t address, uint32_t value, uint8_t width) {
    /* Must ask again although the inline caller has tested the global, because that test also
       passes for -1, when the switch may turn out to be off. */
    if (cdrom_trace_on()) trace_cdrom_record(kind, address, value, width);
}

void trace_cdrom_record(uint8_t kind, uint32_t address, uint32_t value, uint8_t width) {
    const CdromSlot* slot = cd_current_slot();
    /* The slot is picked before the counter moves on the next line, so an entry's `seq` modulo the
       ring size is always its own index. */
    CdromTraceEntry* e = &cdrom_trace[cdrom_trace_seq % CDROM_TRACE_ENTRIES];
    e->seq = cdrom_trace_seq++;
    e->address = address;
    e->value = value;
    e->func = g_debug_current_func_addr;
    e->store_pc = g_debug_last_store_pc;
    e->frame = (uint32_t)s_frame_count;
    e->i_stat = i_stat;
    e->kind = kind;
    e->width = width;
    e->index_reg = g_cd.index_reg;
    e->stat_reg = g_cd.stat_reg;
    e->irq_enable = g_cd.irq_enable;
    e->irq_flag = g_cd.irq_flag;
    e->param_count = (uint8_t)g_cd.param_count;
    e->response_read = (uint8_t)g_cd.response_read;
    e->response_count = (uint8_t)g_cd.response_count;
    /* A yes/no flag, not a byte count; the number of bytes left is `slot_size` minus `slot_pos`
       when the flag is 1. */
    e->slot_unread = (uint8_t)cd_slot_unread(slot);
    e->request_reg = g_cd.request_reg;
    e->mode_reg = g_cd.mode_reg;
    e->pending_cmd = g_cd.pending.cmd;
    e->pending_active = (uint8_t)(g_cd.pending.active != 0);
    e->reading = (uint8_t)g_cd.reading;
    e->read_cmd = g_cd.read_cmd;
    e->slot_pos = slot->pos;
    e->slot_size = slot->size;
    e->pending_cycles_left = cd_pending_left();
    e->read_delay = g_cd.read_delay;
}

void record_command_history(uint8_t kind, uint8_t cmd, const uint8_t* params, int count) {
    CdromCommandRecord* r = &command_history[command_history_seq % CDROM_COMMAND_HISTORY_ENTRIES];
    /* Parameter and response bytes beyond their counts must read as zero, not as leftovers of the
       command that held this slot before. */
    memset(r, 0, sizeof *r);
    r->seq = command_history_seq++;
    r->cycle = psx_cycle_count;
    r->frame = (uint32_t)s_frame_count;
    r->func = g_debug_current_func_addr;
    r->store_pc = g_debug_last_store_pc;
    r->i_stat = i_stat;
    r->kind = kind;
    r->cmd = cmd;
    /* Limits the later copy to 16 bytes. With NULL `params` the clamped count is still recorded
       and the bytes stay zero. */
    r->param_count = (uint8_t)(count < 0 ? 0 : (count > 16 ? 16 : count));
    if (params != NULL) memcpy(r->params, params, r->param_count);
    r->stat_reg = g_cd.stat_reg;
    r->request_reg = g_cd.request_reg;
    r->irq_enable = g_cd.irq_enable;
    r->irq_flag = g_cd.irq_flag;
    r->mode_reg = g_cd.mode_reg;
    r->seek_min = g_cd.seek_min;
    r->seek_sec = g_cd.seek_sec;
    r->seek_sect = g_cd.seek_sect;
    r->read_min = (uint8_t)g_cd.read_min;
    r->read_sec = (uint8_t)g_cd.read_sec;
    r->read_sect = (uint8_t)g_cd.read_sect;
    r->read_cmd = g_cd.read_cmd;
    r->reading = (uint8_t)(g_cd.reading != 0);
    r->pending_cmd = g_cd.pending.cmd;
    r->pending_active = (uint8_t)(g_cd.pending.active != 0);
    r->queued_cmd = g_cd.queued_cmd.cmd;
    r->queued = (uint8_t)(g_cd.queued_cmd.queued != 0);
    /* The response FIFO holds 16 bytes, so the count is capped before it is used as a copy length.
       The copy starts at the FIFO's first byte, so it includes bytes the guest has already read. */
    r->response_count = (uint8_t)(g_cd.response_count > 16 ? 16 : g_cd.response_count);
    memcpy(r->response, g_cd.response_fifo, r->response_count);
}

void cd_record_sector(int32_t lba, int32_t size, uint8_t delivered, uint8_t consumed,
                      uint8_t skipped, const uint8_t* lead) {
    /* The raw mode and XA fields come from the `last_sector_*` members of `g_cd`, so the caller
       has to update those before calling, or the record mixes two sectors. */
    CdromSectorRecord* r = &sector_history[sector_history_seq % CDROM_SECTOR_HISTORY_ENTRIES];
    r->seq = sector_history_seq++;
    r->lba = lba;
    r->size = size;
    r->frame = (uint32_t)s_frame_count;
    r->mode_reg = g_cd.mode_reg;
    r->have_raw = g_cd.last_sector_have_raw;
    r->raw_mode = g_cd.last_sector_raw_mode;
    r->xa_file = g_cd.last_sector_xa_file;
    r->xa_channel = g_cd.last_sector_xa_channel;
    r->xa_submode = g_cd.last_sector_xa_submode;
    r->xa_coding = g_cd.last_sector_xa_coding;
    r->delivered = delivered;
    r->xa_consumed = consumed;
    r->skipped = skipped;
    r->lead_bytes = 128;
    /* Copies a fixed 128 bytes whatever `size` says: `lead` must not be NULL and must have that
       many readable bytes. */
    memcpy(r->lead, lead, 128);
}

uint64_t cdrom_debug_get_trace(const CdromTraceEntry** out) {
    /* Hands out the live ring, not a copy, so later trace points change what the pointer shows.
       The return value is the total written since the last clear and can exceed the ring size; in
       that case the oldest entry is at total modulo the ring size. */
    if (out != NULL) *out = cdrom_trace;
    return cdrom_trace_seq;
}

void cdrom_debug_clear_trace(void) {
    /* Zeroing the entries as well as the counter keeps old records from being taken for new ones
       once numbering restarts at 0. */
    memset(cdrom_trace, 0, sizeof cdrom_trace);
    cdrom_trace_seq = 0;
}

uint64_t cdrom_debug_get_command_history(const CdromCommandRecord** out) {
    if (out != NULL) *out = command_history;
    return command_history_seq;
}

void cdrom_debug_clear_command_history(void) {
    memset(command_history, 0, sizeof command_history);
    command_history_seq = 0;
}

uint64_t cdrom_debug_get_sector_history(const CdromSectorRecord** out) {
    if (out != NULL) *out = sector_history;
    return sector_history_seq;
}

void cdrom_debug_clear_sector_history(void) {
    memset(sector_history, 0, sizeof sector_history);
    sector_history_seq = 0;
}

void cd_debug_clear_on_init(void) {
    /* Clears only the three histories. Timing records, bursts, counters and the switches keep
       their values across an init. */
    cdrom_debug_clear_sector_history();
    cdrom_debug_clear_trace();
    cdrom_debug_clear_command_history();
}

const char* cdrom_trace_kind_name(uint8_t kind) {
    static const struct {
        uint8_t kind;
        const char* name;
    } kNames[] = {
        {CD_TR_INIT, "init"},
        {CD_TR_READ, "read"},
        {CD_TR_WRITE, "write"},
        {CD_TR_CMD, "cmd"},
        {CD_TR_XA_UNSUP, "xa_unsupported"},
        {CD_TR_XA_SKIP, "xa_skip"},
        {CD_TR_XA_AUDIO, "xa_audio"},
        {CD_TR_SECTOR, "sector"},
        {CD_TR_SECTOR_SKIP, "sector_skip"},
        {CD_TR_DMA, "dma"},
        {CD_TR_SET_IRQ, "set_irq"},
        {CD_TR_FIRE_IRQ, "fire_irq"},
        {CD_TR_IRQ_MASKED, "irq_masked"},
        {CD_TR_OVERWRITE, "overwrite"},
    };
    /* A linear search is enough for a name lookup. A kind without a row gives "unknown" rather
       than NULL, so the result can be printed directly. */
    for (size_t i = 0; i < sizeof kNames / sizeof kNames[0]; ++i)
        if (kNames[i].kind == kind) return kNames[i].name;
    return "unknown";
}

/* ---- Timing records --------------------------------------------------------------------------- */

static CdromTimingRecord* timing_at(int64_t seq) {
    /* Resolves a sequence number to its record, or NULL if it is negative, not yet written or
       already overwritten. With a total of ring size + 10, number 10 is the oldest still held and
       9 is refused. */
    if (seq < 0) return NULL;
    const uint64_t s = (uint64_t)seq;
    if (s >= s_cd_timing_total || s_cd_timing_total - s > CDROM_TIMING_ENTRIES) return NULL;
    CdromTimingRecord* r = &s_cd_timing[s % CDROM_TIMING_ENTRIES];
    return r->seq == s ? r : NULL;
}

void cd_timing_open(uint64_t scheduled, int32_t lba) {
    /* Starts the record for a sector step and makes it the current one. Delivery time is the
       present cycle, and all flags start clear; the statistics skip the record until
       CDROM_TIMING_DATA is set through `cd_timing_flag_current`. */
    CdromTimingRecord* r = &s_cd_timing[s_cd_timing_total % CDROM_TIMING_ENTRIES];
    memset(r, 0, sizeof *r);
    r->seq = s_cd_timing_total;
    r->scheduled = scheduled;
    r->delivered = psx_cycle_count;
    r->frame = (uint32_t)s_frame_count;
    r->lba = lba;
    /* The post-increment stores the number just given to the record; `timing_at` accepts it only
       because the total is one higher afterwards. */
    s_cd_timing_current_seq = (int64_t)s_cd_timing_total++;
}

void cd_timing_flag_current(uint8_t flags) {
    CdromTimingRecord* r = timing_at(s_cd_timing_current_seq);
    if (r != NULL) r->flags |= flags;
}

void cd_timing_arm_current(void) {
    CdromTimingRecord* r = timing_at(s_cd_timing_current_seq);
    /* Stores the time only. The statistics look at `irq_armed` just when CDROM_TIMING_IRQ_ARMED is
       set, and for a current record that flag goes on through `cd_timing_flag_current`. */
    if (r != NULL) r->irq_armed = psx_cycle_count;
    s_cd_timing_irq_seq = s_cd_timing_current_seq;
}

/* There is room for one deferred record. A second call replaces the first without marking it, so a
   replaced record counts as lost only if `cd_timing_lose_deferred` ran before. */
void cd_timing_defer_current(void) { s_cd_timing_pending_seq = s_cd_timing_current_seq; }

void cd_timing_lose_deferred(void) {
    CdromTimingRecord* r = timing_at(s_cd_timing_pending_seq);
    if (r != NULL) r->flags |= CDROM_TIMING_LOST;
    s_cd_timing_pending_seq = -1;
}

void cd_timing_arm_deferred(void) {
    CdromTimingRecord* r = timing_at(s_cd_timing_pending_seq);
    if (r != NULL) {
        /* Here the flag is set along with the time, since by now the waiting record may no longer
           be the current one. The arm delay then includes the wait: delivered at cycle 1000 and
           armed at 6000 gives 5000. */
        r->flags |= CDROM_TIMING_IRQ_ARMED;
        r->irq_armed = psx_cycle_count;
    }
    /* Done even if no record was found. The number is then -1 or outdated, `timing_at` returns
       NULL for it, and a later `cd_timing_note_intc` changes nothing instead of marking an older
       sector. */
    s_cd_timing_irq_seq = s_cd_timing_pending_seq;
    s_cd_timing_pending_seq = -1;
}

/* Forgets the waiting record without the lost flag, unlike `cd_timing_lose_deferred`, so it does
   not raise the "lost" figure. */
void cd_timing_drop_deferred(void) { s_cd_timing_pending_seq = -1; }

void cd_timing_note_intc(void) {
    CdromTimingRecord* r = timing_at(s_cd_timing_irq_seq);
    /* The flag makes the first exposure count: repeated calls for the same interrupt leave the
       earliest time in place. */
    if (r != NULL && !(r->flags & CDROM_TIMING_INTC)) {
        r->flags |= CDROM_TIMING_INTC;
        r->intc_exposed = psx_cycle_count;
    }
}

void cdrom_timing_reset(void) {
    /* Records before this number drop out of the statistics but can still be fetched with
       `cdrom_timing_record`. Bursts and the INT1 and ring counters are not part of the window and
       keep counting. */
    s_cd_timing_reset_seq = s_cd_timing_total;
    s_cd_timing_reset_cycle = psx_cycle_count;
    s_cd_timing_stream_starts = 0;
    memset(s_probe_count, 0, sizeof s_probe_count);
    memset(s_probe_cycles, 0, sizeof s_probe_cycles);
}

uint64_t cdrom_timing_total(void) { return s_cd_timing_total; }

int cdrom_timing_record(int64_t seq, CdromTimingRecord* out) {
    const CdromTimingRecord* r = timing_at(seq);
    /* Returns 0 for a number that is out of range or overwritten, leaving `*out` untouched;
       callers must check before using it. */
    if (r == NULL || out == NULL) return 0;
    *out = *r;
    return 1;
}

void cd_probe_add(int probe, uint32_t cycles) {
    /* The probe number indexes both arrays, so values outside the enum are ignored. */
    if (probe < 0 || probe >= CD_PROBE_COUNT) return;
    ++s_probe_count[probe];
    s_probe_cycles[probe] += cycles;
}

void cd_count_stream_start(void) { ++s_cd_timing_stream_starts; }

/* Members are added while each fits whole; the first that does not ends the list, which stays
 * valid JSON text. */
typedef struct JsonMembers {
    JsonWriter w;
    /* Once set it stays set. Without it a shorter member could still fit after a longer one was
       left out, and the list would have a hole instead of a clean end. */
    int full;
} JsonMembers;

static void json_member(JsonMembers* j, const char* text) {
    if (j->full) return;
    /* The separating comma counts towards the length, so it is never written without the member
       that follows it. */
    const size_t n = strlen(text) + (j->w.len > 0 ? 1 : 0);
    if (n >= jw_room(&j->w)) {
        j->full = 1;
        return;
    }
    jw_printf(&j->w, "%s%s", j->w.len > 0 ? "," : "", text);
}

static void json_u64(JsonMembers* j, const char* key, uint64_t v) {
    /* A 64-bit value needs up to 20 digits, and quotes, colon and terminator take 4 more, which
       leaves 72 characters for the key. A longer key would be cut off and break the JSON. */
    char m[96];
    snprintf(m, sizeof m, "\"%s\":%llu", key, (unsigned long long)v);
    json_member(j, m);
}

int cdrom_timing_stats_json(char* buffer, int size) {
    if (buffer == NULL || size <= 0) return 0;
    JsonMembers j;
    jw_init(&j.w, buffer, (size_t)size);
    j.full = 0;
    const uint64_t total = s_cd_timing_total;
    /* Counts every record opened since the reset, including those the ring no longer holds; the
       surplus over the ring size is reported as "dropped". */
    const uint64_t records = total - s_cd_timing_reset_seq;
    uint64_t first = s_cd_timing_reset_seq;
    /* Begins at the reset mark or at the oldest record still held, whichever is later. The first
       comparison keeps the subtraction from wrapping while the ring is not yet full. */
    if (total > CDROM_TIMING_ENTRIES && total - CDROM_TIMING_ENTRIES > first)
        first = total - CDROM_TIMING_ENTRIES;
    uint64_t data = 0, exact = 0, early = 0, late = 0, late_sum = 0, late_max = 0, bins[5] = {0};
    uint64_t armed = 0, arm_sum = 0, arm_max = 0, exposed = 0, exp_sum = 0, exp_max = 0,
             exp_over = 0;
    uint64_t pended = 0, lost = 0, refills = 0, earliest = UINT64_MAX, latest = 0;
    for (uint64_t s = first; s < total; ++s) {
        const CdromTimingRecord* r = timing_at((int64_t)s);
        /* Steps not flagged as data sectors are left out of all the figures below, though they do
           count in "records". */
        if (r == NULL || !(r->flags & CDROM_TIMING_DATA)) continue;
        ++data;
        if (r->scheduled < earliest) earliest = r->scheduled;
        if (r->delivered > latest) latest = r->delivered;
        /* Early deliveries are split off because the unsigned difference would wrap. They go into
           neither the lateness sum nor a bin. */
        if (r->delivered < r->scheduled) {
            ++early;
        } else {
            const uint64_t d = r->delivered - r->scheduled;
            if (d == 0)
                ++exact;
            else
                ++late;
            late_sum += d;
            if (d > late_max) late_max = d;
            /* The bins hold 0, 1 to 64, 65 to 1024, 1025 to 5000, and above 5000 cycles. A delay
               of 64 lands in bin 1, 65 in bin 2 and 5001 in bin 4. */
            bins[d == 0 ? 0 : d <= 64 ? 1 : d <= 1024 ? 2 : d <= 5000 ? 3 : 4]++;
        }
        if (r->flags & CDROM_TIMING_IRQ_ARMED) {
            /* Both this delay and the exposure delay below run from actual delivery, not from the
               schedule, so a late sector does not inflate them. */
            const uint64_t d = r->irq_armed - r->delivered;
            ++armed;
            arm_sum += d;
            if (d > arm_max) arm_max = d;
        }
        if (r->flags & CDROM_TIMING_INTC) {
            const uint64_t d = r->intc_exposed - r->delivered;
            ++exposed;
            exp_sum += d;
            if (d > exp_max) exp_max = d;
            /* Exposure later than 451584 cycles after delivery, one sector period at single speed,
               is counted separately. */
            if (d > (uint64_t)CD_SECTOR_1X) ++exp_over;
        }
        /* The flags are independent, so one sector can be counted as both pended and lost. */
        if (r->flags & CDROM_TIMING_DEFERRED) ++pended;
        if (r->flags & CDROM_TIMING_LOST) ++lost;
        if (r->flags & CDROM_TIMING_DMA_REFILL) ++refills;
    }
    json_u64(&j, "stream_starts", s_cd_timing_stream_starts);
    json_u64(&j, "records", records);
    json_u64(&j, "dropped", records > CDROM_TIMING_ENTRIES ? records - CDROM_TIMING_ENTRIES : 0);
    json_u64(&j, "data_sectors", data);
    json_u64(&j, "schedule_exact", exact);
    json_u64(&j, "schedule_early", early);
    json_u64(&j, "schedule_late", late);
    /* Averaged over the late sectors only; exact ones add 0 to the sum. Delays of 0, 100 and 300
       give 200, not 133. */
    json_u64(&j, "late_cycles_avg", late ? late_sum / late : 0);
    json_u64(&j, "late_cycles_max", late_max);
    char m[160];
    /* Goes through its own buffer because the value is an array. Five 20-digit numbers with the
       key and punctuation need 118 characters, so 160 is enough. */
    snprintf(m, sizeof m, "\"late_bins\":[%llu,%llu,%llu,%llu,%llu]", (unsigned long long)bins[0],
             (unsigned long long)bins[1], (unsigned long long)bins[2], (unsigned long long)bins[3],
             (unsigned long long)bins[4]);
    json_member(&j, m);
    json_u64(&j, "irq_armed", armed);
    json_u64(&j, "arm_delay_avg", armed ? arm_sum / armed : 0);
    json_u64(&j, "arm_delay_max", arm_max);
    json_u64(&j, "intc_exposed", exposed);
    json_u64(&j, "exposure_delay_avg", exposed ? exp_sum / exposed : 0);
    json_u64(&j, "exposure_delay_max", exp_max);
    json_u64(&j, "exposure_over_1x_sector", exp_over);
    json_u64(&j, "pended", pended);
    json_u64(&j, "lost", lost);
    json_u64(&j, "dma_refills", refills);
    /* Runs from the earliest schedule to the latest delivery. Without data sectors `earliest` is
       still UINT64_MAX, hence the guard. */
    json_u64(&j, "data_span_cycles", data && latest > earliest ? latest - earliest : 0);
    /* A restored cycle count can lie before the window's start. */
    json_u64(
        &j, "window_cycles",
        psx_cycle_count > s_cd_timing_reset_cycle ? psx_cycle_count - s_cd_timing_reset_cycle : 0);
    /* Rows follow the CD_PROBE_ enum order. A probe added to the enum needs a row here too, or its
       keys are NULL when they are formatted. */
    static const char* const kProbe[CD_PROBE_COUNT][2] = {{"read_start_count", "read_start_cycles"},
                                                          {"pause_count", "pause_cycles"},
                                                          {"seek_count", "seek_cycles"},
                                                          {"motor_count", "motor_cycles"},
                                                          {"stop_count", "stop_cycles"}};
    uint64_t upper = 0;
    for (int p = 0; p < CD_PROBE_COUNT; ++p) {
        json_u64(&j, kProbe[p][0], s_probe_count[p]);
        json_u64(&j, kProbe[p][1], s_probe_cycles[p]);
        upper += s_probe_cycles[p];
    }
    json_u64(&j, "latency_upper_cycles", upper);
    return jw_finish(&j.w);
}

/* ---- Bursts and counters ---------------------------------------------------------------------- */

static uint64_t monotonic_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    /* Whole milliseconds, rounded down: 2 s and 345678901 ns give 2345. The monotonic clock is not
       moved by changes to the system time. */
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

void cd_burst_note_sector(void) {
    const uint32_t frame = (uint32_t)s_frame_count;
    const uint64_t ms = monotonic_ms();
    CdromBurst* b = s_burst_count ? &s_bursts[(s_burst_count - 1) % CDROM_BURST_ENTRIES] : NULL;
    /* A sector joins the newest burst unless more than 30 frames have passed since that burst's
       last one. If it ended at frame 100, frame 130 continues it and 131 opens a new one. The
       64-bit sum cannot wrap near the top of the frame counter. */
    if (b == NULL || (uint64_t)b->end_frame + 30u < frame) {
        b = &s_bursts[s_burst_count++ % CDROM_BURST_ENTRIES];
        b->start_frame = frame;
        b->start_ms = ms;
        b->sectors = 0;
    }
    b->end_frame = frame;
    b->end_ms = ms;
    ++b->sectors;
    const int warm = cd_warm_active();
    /* Rewritten with each sector, so a burst shows the settings of its last sector. With a warm
       route active the rate is the route's and the divisor is 0; otherwise both come from the
       speed globals. */
    b->rate = warm ? cd_warm_rate() : (uint32_t)g_instant_max_per_frame;
    b->divisor = warm ? 0u : (uint32_t)g_disc_speed_divisor;
}

int cdrom_get_bursts(CdromBurst* out, int n, uint32_t* total, uint32_t* capacity) {
    /* The totals are filled in before the arguments are checked, so a call with NULL `out` or `n`
       of 0 can be used to ask for them alone. */
    if (total != NULL) *total = s_burst_count;
    if (capacity != NULL) *capacity = CDROM_BURST_ENTRIES;
    if (n <= 0 || out == NULL) return 0;
    uint32_t have = s_burst_count < CDROM_BURST_ENTRIES ? s_burst_count : CDROM_BURST_ENTRIES;
    if ((uint32_t)n < have) have = (uint32_t)n;
    /* Newest first: with three bursts written and `n` of 2, `out[0]` is the third and `out[1]` the
       second. */
    for (uint32_t i = 0; i < have; ++i)
        out[i] = s_bursts[(s_burst_count - 1 - i) % CDROM_BURST_ENTRIES];
    return (int)have;
}

uint32_t cdrom_get_burst_total(void) { return s_burst_count; }

int cdrom_load_in_progress(void) {
    /* An active XA stream is not taken for a load, even while `reading` is set, so this test has
       to come first. */
    if (g_cd.xa_stream_active) return 0;
    if (g_cd.reading) return 1;
    if (s_burst_count == 0) return 0;
    const CdromBurst* b = &s_bursts[(s_burst_count - 1) % CDROM_BURST_ENTRIES];
    /* Bridges the gaps between reads with the same 30-frame limit that keeps a burst open, so a
       load does not appear to end between two sectors of one burst. */
    return (uint64_t)b->end_frame + 30u >= (uint32_t)s_frame_count;
}

/* These run from program start: neither `cdrom_timing_reset` nor `cd_debug_clear_on_init` sets
   them back. To measure a span, compare two readings. */
void cd_count_dataready(void) { ++s_dataready_fires; }
void cd_count_int1_pended(void) { ++s_int1_pended; }
void cd_count_int1_lost(void) { ++s_int1_lost; }
void cd_count_starved(void) { ++s_ring_starved; }
void cd_count_dropped(void) { ++s_ring_dropped; }
void cd_count_accel_wait(uint32_t cycles) {
    ++s_accel_consumer_waits;
    s_accel_consumer_wait_cycles += cycles;
}
uint64_t cdrom_get_dataready_fires(void) { return s_dataready_fires; }

/* ---- Snapshot and last sector ----------------------------------------------------------------- */

void cdrom_debug_snapshot(CdromDebugSnapshot* out) {
    if (out == NULL) return;
    const CdromSlot* slot = cd_current_slot();
    memset(out, 0, sizeof *out);
    /* The number the next trace entry will get, which lets a reader place the snapshot among the
       trace entries. */
    out->trace_seq = cdrom_trace_seq;
    out->index_reg = g_cd.index_reg;
    out->stat_reg = g_cd.stat_reg;
    out->request_reg = g_cd.request_reg;
    out->irq_enable = g_cd.irq_enable;
    out->irq_flag = g_cd.irq_flag;
    out->mode_reg = g_cd.mode_reg;
    out->seek_min = g_cd.seek_min;
    out->seek_sec = g_cd.seek_sec;
    out->seek_sect = g_cd.seek_sect;
    out->pending_cmd = g_cd.pending.cmd;
    out->queued_cmd = g_cd.queued_cmd.cmd;
    out->queued = (uint8_t)(g_cd.queued_cmd.queued != 0);
    out->queued_param_count = (uint8_t)g_cd.queued_cmd.param_count;
    out->disc_present = cdrom_has_disc();
    out->param_count = g_cd.param_count;
    out->response_read = g_cd.response_read;
    out->response_count = g_cd.response_count;
    out->slot_pos = slot->pos;
    out->slot_unread = cd_slot_unread(slot);
    out->slot_size = slot->size;
    out->reading = g_cd.reading;
    out->read_min = g_cd.read_min;
    out->read_sec = g_cd.read_sec;
    out->read_sect = g_cd.read_sect;
    out->read_cmd = g_cd.read_cmd;
    out->filter_file = g_cd.filter_file;
    out->filter_channel = g_cd.filter_channel;
    out->cd_muted = g_cd.cd_muted;
    out->read_delay = g_cd.read_delay;
    out->present_cycles_left = cd_present_left();
    out->pending_active = g_cd.pending.active;
    /* Relative to the present cycle, and 0 both when the command is due and when none is pending;
       `pending_active` tells the two apart. */
    out->pending_cycles_left = cd_pending_left();
    out->pending_marker = g_cd.pending.marker;
    out->speed_divisor = g_disc_speed_divisor;
    out->i_stat = i_stat;
    out->last_sector_lba = g_cd.last_sector_lba;
    out->last_sector_size = g_cd.last_sector_size;
    out->last_sector_frame = (int32_t)g_cd.last_sector_frame;
    out->last_sector_mode = g_cd.last_sector_mode;
    out->last_sector_have_raw = g_cd.last_sector_have_raw;
    out->int1_pended = s_int1_pended;
    out->int1_lost = s_int1_lost;
    out->ring_starved = s_ring_starved;
    out->ring_dropped = s_ring_dropped;
    out->accel_waits = s_accel_consumer_waits;
    out->accel_wait_cycles = s_accel_consumer_wait_cycles;
    out->pending_dataready = g_cd.pending_dataready;
}

uint32_t cdrom_debug_copy_last_sector(uint32_t offset, uint32_t size, uint8_t* dst,
                                      CdromLastSectorInfo* info) {
    /* Filled whether or not any bytes are copied, so a caller can pass NULL `dst` to learn the
       sector's size first. */
    if (info != NULL) {
        const CdromSlot* slot = cd_current_slot();
        memset(info, 0, sizeof *info);
        info->slot_unread = cd_slot_unread(slot);
        info->slot_pos = slot->pos;
        info->slot_size = slot->size;
        info->last_lba = g_cd.last_sector_lba;
        info->last_size = g_cd.last_sector_size;
        info->last_frame = (int32_t)g_cd.last_sector_frame;
        info->last_mode = g_cd.last_sector_mode;
        info->last_have_raw = g_cd.last_sector_have_raw;
    }
    const int32_t last = g_cd.last_sector_size;
    /* The size is signed and must be known to be positive before the cast, or a negative one would
       pass as a very large limit. */
    if (dst == NULL || last <= 0 || offset >= (uint32_t)last) return 0;
    uint32_t n = (uint32_t)last - offset;
    /* Cuts the request at the sector's end: offset 2000 and size 100 in a 2048-byte sector copy 48
       bytes. The return value is the number copied, with 0 for an offset at or past the end. */
    if (size < n) n = size;
    memcpy(dst, g_cd.last_sector_buffer + offset, n);
    return n;
}

/* ---- Investigation logging -------------------------------------------------------------------- */

void cd_bisect_read_arm(int32_t first_delay) {
    /* Governed by PSX_RB_CD_BISECT, while `cd_bisect_cmd_log` asks the netplay hook instead, so
       either log can appear without the other. */
    if (!bisect_on()) return;
    fprintf(
        stderr,
        "zandrel: rb cd-bisect ReadN-arm cyc=%llu csv=%u rd0=%d mode=%02x div=%d cmd=%02x lba=%d "
        "seek=%02d:%02d:%02d irq_f=%02x present_d=%d\n",
        (unsigned long long)psx_cycle_count, interrupts_get_cycles_since_vblank(), first_delay,
        g_cd.mode_reg, g_disc_speed_divisor, g_cd.read_cmd, cd_read_position_lba(), g_cd.read_min,
        g_cd.read_sec, g_cd.read_sect, g_cd.irq_flag, cd_present_left());
    fflush(stderr);
}

static void hex_join(char* out, size_t size, const uint8_t* bytes, int count) {
    /* An empty list prints as "-" so that the field is never blank and the log line still splits
       at spaces. */
    if (bytes == NULL || count <= 0) {
        snprintf(out, size, "-");
        return;
    }
    size_t len = 0;
    out[0] = '\0';
    /* Stops at 16 bytes, or while a comma, two digits and the terminator still fit. Sixteen bytes
       take 47 characters, so the 64-byte buffers of the caller hold them all. */
    for (int i = 0; i < count && i < 16 && len + 4 < size; ++i)
        len += (size_t)snprintf(out + len, size - len, i ? ",%02x" : "%02x", bytes[i]);
}

void cd_bisect_cmd_log(const char* tag, uint8_t cmd, const uint8_t* params, int count,
                       int32_t tracks, int32_t td_lba) {
    /* Tested before any formatting, so the command path pays only for this call while the log is
       off. */
    if (!psx_core_netplay_cd_bisect_active()) return;
    char p[64], r[64];
    hex_join(p, sizeof p, params, count);
    /* Lists the response from the FIFO's start, whatever the guest has read so far. */
    hex_join(r, sizeof r, g_cd.response_fifo, g_cd.response_count);
    fprintf(stderr,
            "zandrel: rb cd-cmd %s sim=%u cyc=%llu csv=%u cmd=%02x n=%d params=%s stat=%02x rn=%d "
            "resp=%s "
            "irq_f=%02x mode=%02x reading=%d pend=%d/%d pend_cmd=%02x seek=%02d:%02d:%02d lba=%d "
            "rMSF=%02d:%02d:%02d tracks=%d td_lba=%d resim=%d\n",
            tag, psx_core_netplay_sim_tick(), (unsigned long long)psx_cycle_count,
            interrupts_get_cycles_since_vblank(), cmd, count, p, g_cd.stat_reg, g_cd.response_count,
            r, g_cd.irq_flag, g_cd.mode_reg, g_cd.reading, g_cd.pending.active, cd_pending_left(),
            g_cd.pending.cmd, g_cd.seek_min, g_cd.seek_sec, g_cd.seek_sect, g_cd.s_setloc_lba,
            g_cd.read_min, g_cd.read_sec, g_cd.read_sect, tracks, td_lba,
            psx_core_netplay_resimulating());
    fflush(stderr);
}
