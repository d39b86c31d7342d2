/* Interrupt, timer, DMA and CD-ROM state: the controllers as they are now, and their history
 * rings (record n in slot n mod capacity, valid only while the slot still carries n). Every list
 * is built in one buffer; an entry goes in only when it fits with the closing text. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cdrom.h"
#include "cpu_state.h"
#include "debug_hooks.h"
#include "debug_commands.h"
#include "debug_internal.h"
#include "mdec_decoder.h"
#include "dma_controller.h"
#include "exception_state.h"
#include "gpu_state.h"
#include "interrupts.h"
#include "root_counters.h"
#include "sio_port.h"

/* Answers client requests about the interrupt, timer, DMA, CD-ROM and movie hardware by copying
   state out of the modules that own it and printing it as JSON. State handlers take a snapshot and
   send one formatted line. Ring handlers borrow a const pointer and a running total from the
   owner, find the oldest record still held, open a list, add the records that pass their checks,
   and close it. Opening allocates the buffer and closing sends and frees it, so a handler whose
   open succeeded must reach the close. Request numbers are clamped to the ring's capacity before
   they size anything. */
static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }
/* Gives the lowest record number that can still be in the ring: a total of 300 with a capacity of
   256 gives 44, and a total of 100 gives 0. The comparison comes first because the unsigned
   subtraction would wrap while the ring is not yet full. */
static uint64_t oldest_of(uint64_t total, uint64_t cap) { return total >= cap ? total - cap : 0; }
/* Both ends are included and a negative bound is open, so lo 10 with hi -1 accepts frame 10 and
   everything after it. The sign tests must precede the casts, which would turn -1 into the largest
   unsigned value. */
static int in_window(uint32_t frame, int lo, int hi) {
    return (lo < 0 || frame >= (uint32_t)lo) && (hi < 0 || frame <= (uint32_t)hi);
}

void h_irq_state(int id, const char* req) {
    (void)req;
    /* Before a CPU exists the status register reads as 0, so the three flags below come out as 0
       instead of the handler failing. */
    const uint32_t sr = s_cpu ? s_cpu->cop0[PSX_COP0_SR] : 0;
    /* `pending` holds the sources that are both raised and enabled: i_stat 0x5 with i_mask 0x4
       gives 0x4. The CPU takes them only if the status register also allows it, which is why bit 0
       (IEc) and bit 10 (IM2) are split out. A register value of 0x401 reports both as 1, and BEV,
       bit 22, as 0. */
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pending\":\"0x%08X\","
        "\"cop0_sr\":\"0x%08X\","
        "\"IEc\":%d,\"IM2\":%d,\"BEV\":%d,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\"}",
        id, i_stat, i_mask, i_stat & i_mask, sr, (sr & 1u) ? 1 : 0, (sr & 0x400u) ? 1 : 0,
        (sr & 0x400000u) ? 1 : 0, dma_get_dpcr(), dma_get_dicr());
}

/* No rate is computed here. The reply carries the counters as they stand, so a client gets a rate
   by sampling twice and dividing the difference by the time between; the timing values in the same
   reply say what to expect. */
void h_vblank_rate(int id, const char* req) {
    (void)req;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"cycle_paced_raise\":%llu,\"delivered\":%llu,\"pollhack_raise\":%"
        "llu,\"doff_min\":%d,"
        "\"doff_max\":%d,\"doff_cnt\":%u,\"video_standard\":\"%s\",\"vblank_cycles\":%u,\"hblank_"
        "cycles\":%u,"
        "\"lines_per_frame\":%u,\"video_standard_changes\":%u}",
        id, (unsigned long long)g_vblank_raise_count, (unsigned long long)g_vblank_deliver_count,
        (unsigned long long)g_pollhack_vblank_count, g_gpu.g_doff_min_last, g_gpu.g_doff_max_last,
        (unsigned)g_gpu.g_doff_cnt_last, psx_video_timing_is_pal() ? "PAL" : "NTSC",
        g_psx_vblank_cycles, g_psx_hblank_cycles, g_psx_lines_per_frame,
        psx_video_timing_generation());
}

/* The overall figure and the per-device ones come from separate calls, so a client can set them
   side by side and see which device comes due first. The device calls are given i_mask. */
void h_cycles_to_next_event(int id, const char* req) {
    (void)req;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"cycles_to_next_"
        "event\":%u,\"timers\":%u,"
        "\"cdrom\":%u,\"dma\":%u,\"sio\":%u}",
        id, i_stat, i_mask, cycles_to_next_event(), timers_cycles_to_irq(i_mask),
        cdrom_cycles_to_irq(i_mask), dma_cycles_to_irq(i_mask), sio_cycles_to_irq(i_mask));
}

void h_timers_state(int id, const char* req) {
    (void)req;
    /* Zeroed so that a value the snapshot call does not fill prints as 0 rather than as stack
       contents. */
    uint16_t counts[3] = {0}, targets[3] = {0};
    uint32_t modes[3] = {0}, lines[3] = {0}, frac[3] = {0};
    timers_get_snapshot(counts, modes, targets, lines, frac);
    /* The longest possible entry is 96 characters, so 160 per channel leaves room. A new member in
       the format below has to be checked against this size, since snprintf would cut the text and
       break the JSON. */
    char list[3][160];
    for (int ch = 0; ch < 3; ++ch)
        snprintf(list[ch], sizeof list[ch],
                 "{\"ch\":%d,\"counter\":%u,\"mode\":\"0x%04X\",\"target\":%u,\"irq_line\":%d,"
                 "\"frac\":%u}",
                 ch, counts[ch], modes[ch] & 0xFFFFu, targets[ch], (int)lines[ch], frac[ch]);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"timers\":[%s,%s,%s]}", id, list[0], list[1],
                          list[2]);
}

void h_cdrom_state(int id, const char* req) {
    (void)req;
    CdromDebugSnapshot s;
    memset(&s, 0, sizeof s);
    cdrom_debug_snapshot(&s);
    /* Several keys differ from the snapshot's field names: `sector_available`, `sector_read_pos`
       and `sector_size` come from slot_unread, slot_pos and slot_size, and `phase` from
       pending_marker. present_cycles_left is signed and is raised to 0 when negative, because the
       cast for printing would otherwise show a huge count. */
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"seq\":%llu,\"has_disc\":%d,\"index\":%u,\"stat\":\"0x%02X\","
        "\"request\":\"0x%02X\","
        "\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param_count\":%d,"
        "\"response_read\":%d,"
        "\"response_count\":%d,\"sector_available\":%d,\"sector_read_pos\":%d,\"sector_size\":%d,"
        "\"reading\":%d,"
        "\"read_msf\":[%d,%d,%d],\"read_cmd\":\"0x%02X\",\"read_delay\":%d,\"read_hold_cycles\":%"
        "llu,"
        "\"read_hold_events\":%llu,\"int1_pended\":%llu,\"int1_lost\":%llu,\"int1_pending_now\":%u,"
        "\"accel_consumer_waits\":%llu,\"accel_consumer_wait_cycles\":%llu,\"ring_starved\":%llu,"
        "\"ring_dropped\":%llu,"
        "\"filter_file\":%u,\"filter_channel\":%u,\"muted\":%u,\"seek_msf\":[%u,%u,%u],"
        "\"pending\":{\"cmd\":\"0x%02X\",\"active\":%d,\"delay\":%d,\"phase\":%d},"
        "\"last_sector\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},"
        "\"i_stat\":\"0x%08X\"}",
        id, (unsigned long long)s.trace_seq, s.disc_present, s.index_reg, s.stat_reg, s.request_reg,
        s.irq_enable, s.irq_flag, s.mode_reg, s.param_count, s.response_read, s.response_count,
        s.slot_unread, s.slot_pos, s.slot_size, s.reading, s.read_min, s.read_sec, s.read_sect,
        s.read_cmd, s.read_delay,
        (unsigned long long)(s.present_cycles_left > 0 ? (uint64_t)s.present_cycles_left : 0), 0ull,
        (unsigned long long)s.int1_pended, (unsigned long long)s.int1_lost, s.pending_dataready,
        (unsigned long long)s.accel_waits, (unsigned long long)s.accel_wait_cycles,
        (unsigned long long)s.ring_starved, (unsigned long long)s.ring_dropped, s.filter_file,
        s.filter_channel, s.cd_muted, s.seek_min, s.seek_sec, s.seek_sect, s.pending_cmd,
        s.pending_active, s.pending_cycles_left, s.pending_marker, s.last_sector_lba,
        s.last_sector_size, (unsigned)s.last_sector_frame, s.last_sector_mode,
        s.last_sector_have_raw, s.i_stat);
}

void h_cdrom_sector_dump(int id, const char* req) {
    int offset = json_get_int(req, "offset", 0);
    /* The offset is passed on as unsigned, so a negative one would become a very large position. */
    if (offset < 0) offset = 0;
    /* The limit of 2340 is also the size of `bytes` and the base of the size of `hex`, so the
       three must change together. */
    const int len = clampi(json_get_int(req, "len", 128), 1, 2340);
    uint8_t bytes[2340];
    CdromLastSectorInfo info;
    memset(&info, 0, sizeof info);
    uint32_t n = cdrom_debug_copy_last_sector((uint32_t)offset, (uint32_t)len, bytes, &info);
    /* The returned count drives the loop that writes `hex`, so it is held to the requested length
       whatever the copy reports. */
    if (n > (uint32_t)len) n = (uint32_t)len;
    char hex[2 * 2340 + 1];
    /* Each call writes two digits and a terminator, and the next call overwrites that terminator.
       Bytes 0x0a and 0xff give "0aff". */
    for (uint32_t i = 0; i < n; ++i) snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    /* Needed for n of 0, when the loop writes nothing and `hex` would be printed uninitialised. */
    hex[2 * n] = '\0';
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"current\":{\"available\":%d,\"read_pos\":%d,\"size\":%d},"
        "\"last\":{\"lba\":%d,"
        "\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},\"offset\":%d,\"len\":%u,"
        "\"hex\":\"%s\"}",
        id, info.slot_unread, info.slot_pos, info.slot_size, info.last_lba, info.last_size,
        (unsigned)info.last_frame, info.last_mode, info.last_have_raw, offset, n, hex);
}

/* Shared acknowledgement of the clear commands. It goes out after the owner's clear call has
   returned, so a client that waits for it can send its next request knowing the call was made. */
static void ok(int id) { debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id); }
/* The clear commands go through the module that owns the ring, since this file sees the records
   through const pointers and does not hold the running total. */
void h_cdrom_sector_history_clear(int id, const char* req) {
    (void)req;
    cdrom_debug_clear_sector_history();
    ok(id);
}
void h_cdrom_command_history_clear(int id, const char* req) {
    (void)req;
    cdrom_debug_clear_command_history();
    ok(id);
}
void h_cdrom_trace_clear(int id, const char* req) {
    (void)req;
    cdrom_debug_clear_trace();
    ok(id);
}
void h_dma_trace_clear(int id, const char* req) {
    (void)req;
    dma_debug_clear_trace();
    ok(id);
}

/* The codes are ASCII letters, and case matters: 0x53 'S' is a sector and 0x73 's' a skipped one.
   The DMA trace uses the same letters with other meanings, 0x53 being "start" there, so the two
   mappings cannot be merged. */
static const char* cd_kind(uint8_t k) {
    switch (k) {
    case 0x41: return "xa_audio";
    case 0x43: return "cmd";
    case 0x44: return "dma";
    case 0x46: return "fire_irq";
    case 0x49: return "set_irq";
    case 0x4E: return "init";
    case 0x4F: return "overwrite";
    case 0x52: return "read";
    case 0x53: return "sector";
    case 0x57: return "write";
    case 0x58: return "xa_unsupported";
    case 0x61: return "xa_skip";
    case 0x66: return "irq_masked";
    case 0x73: return "sector_skip";
    default: return "unknown";
    }
}

/* Opens a list reply: header in a buffer of `cap` bytes; 0 after the oom refusal. */
static int list_open(DbgBuf* b, int id, size_t cap, uint64_t total, uint64_t oldest) {
    /* A failed allocation is answered here, so the caller must return without sending anything
       more. */
    if (!dbg_buf_init(b, cap)) {
        dbg_refuse(id, "oom");
        return 0;
    }
    /* Leaves the JSON array open. `oldest` lets a polling client notice a gap: if the last record
       it saw was 40 and `oldest` is now 44, records 41 to 43 are gone. */
    dbg_buf_add(b, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"entries\":[", id,
                (unsigned long long)total, (unsigned long long)oldest);
    return 1;
}

/* Closes the list; `extra` (members with their leading comma, or "") goes after its count. */
static void list_close_with(DbgBuf* b, int emitted, const char* extra) {
    /* The closing text reserves nothing, as it uses the room that the entries were made to leave.
       With an empty `extra` it takes at most 25 bytes with the terminator, within LIST_TAIL; a
       longer `extra` must be added to the reserve by the handler. */
    dbg_buf_add(b, 0, "],\"emitted\":%d%s}", emitted, extra);
    debug_server_send_line(b->p);
    dbg_buf_free(b);
}

static void list_close(DbgBuf* b, int emitted) { list_close_with(b, emitted, ""); }

/* Room kept for the closing text of a list. */
#define LIST_TAIL 40

/* The trace ring records only while switched on; an empty answer says why. */
static const char k_cd_trace_on[] = ",\"trace_on\":true";
/* This is the longer of the two endings, so its sizeof serves as the reserve for either one. */
static const char k_cd_trace_off[] =
    ",\"trace_on\":false,\"note\":\"the CD-ROM trace records only while PSX_CD_TRACE=1 is set\"";

void h_cdrom_trace_dump(int id, const char* req) {
    const int count = clampi(json_get_int(req, "count", 256), 1, (int)CDROM_TRACE_ENTRIES);
    const int lo = json_get_int(req, "frame_lo", -1), hi = json_get_int(req, "frame_hi", -1);
    const CdromTraceEntry* ring = NULL;
    const uint64_t total = cdrom_debug_get_trace(&ring);
    const uint64_t oldest = oldest_of(total, CDROM_TRACE_ENTRIES);
    DbgBuf b;
    if (!list_open(&b, id, (size_t)count * 360 + 256, total, oldest)) return;
    /* The slice is cut by record number before any frame test: a total of 1000 with a count of 256
       starts at 744, and the frame window then drops records from those 256. */
    uint64_t start = total > (uint64_t)count ? total - (uint64_t)count : 0;
    if (start < oldest) start = oldest;
    int emitted = 0;
    /* A null ring skips the loop, and the client gets an empty list instead of an error. */
    for (uint64_t seq = start; ring && seq < total; ++seq) {
        const CdromTraceEntry* e = &ring[seq % CDROM_TRACE_ENTRIES];
        /* A slot whose stored number differs from the one expected holds some other record, so it
           is passed over and not reported under the wrong number. */
        if (e->seq != seq || !in_window(e->frame, lo, hi)) continue;
        /* The reserve covers the closing text plus the longer trace note, because which note will
           be used is not decided until the list is closed. */
        if (!dbg_buf_add(
                &b, LIST_TAIL + sizeof k_cd_trace_off,
                "%s{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,"
                "\"func\":\"0x%08X\","
                "\"pc\":\"0x%08X\",\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":%u,\"stat\":\"0x%"
                "02X\","
                "\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":"
                "\"0x%02X\","
                "\"param\":%u,\"resp_read\":%u,\"resp_count\":%u,\"sector_avail\":%u,\"sector_"
                "pos\":%d,"
                "\"sector_size\":%d,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"pending_delay\":%d,"
                "\"reading\":%u,\"read_cmd\":\"0x%02X\",\"read_delay\":%d}",
                emitted ? "," : "", (unsigned long long)e->seq, cd_kind(e->kind), e->address,
                e->value, e->width, e->func, e->store_pc, e->frame, e->i_stat, e->index_reg,
                e->stat_reg, e->request_reg, e->irq_enable, e->irq_flag, e->mode_reg,
                e->param_count, e->response_read, e->response_count, e->slot_unread, e->slot_pos,
                e->slot_size, e->pending_cmd, e->pending_active, e->pending_cycles_left, e->reading,
                e->read_cmd, e->read_delay))
            break;
        ++emitted;
    }
    list_close_with(&b, emitted, cdrom_trace_on() ? k_cd_trace_on : k_cd_trace_off);
}

/* Writes up to 16 bytes as quoted hex separated by commas, without brackets, which the caller's
   format supplies: 0x02 and 0x1A give 13 characters. A larger `n` is cut to 16. */
static size_t byte_list(char* out, size_t size, const uint8_t* bytes, unsigned n) {
    size_t pos = 0;
    /* With no bytes the result must be an empty string, so that the caller prints an empty pair of
       brackets. */
    out[0] = '\0';
    for (unsigned i = 0; i < n && i < 16; ++i) {
        int k = snprintf(out + pos, size - pos, "%s\"0x%02X\"", i ? "," : "", bytes[i]);
        /* snprintf returns the length it wanted to write, so a result not below the remaining room
           means the text was cut. Stopping before `pos` moves keeps it inside the buffer. */
        if (k < 0 || (size_t)k >= size - pos) break;
        pos += (size_t)k;
    }
    return pos;
}

void h_cdrom_command_history(int id, const char* req) {
    const int count =
        clampi(json_get_int(req, "count", 128), 1, (int)CDROM_COMMAND_HISTORY_ENTRIES);
    const int lo = json_get_int(req, "frame_lo", -1), hi = json_get_int(req, "frame_hi", -1);
    const CdromCommandRecord* ring = NULL;
    const uint64_t total = cdrom_debug_get_command_history(&ring);
    const uint64_t oldest = oldest_of(total, CDROM_COMMAND_HISTORY_ENTRIES);
    DbgBuf b;
    if (!list_open(&b, id, (size_t)count * 800 + 256, total, oldest)) return;
    int emitted = 0;
    /* Walks back from the newest record, and `count` limits the matches, so a frame window can
       reach anywhere in the ring. The decrement comes first in the body because `seq` is unsigned:
       with a total of 5 and oldest 0 it visits 4 down to 0 and stops without wrapping. */
    for (uint64_t seq = total; ring && seq > oldest && emitted < count;) {
        --seq;
        const CdromCommandRecord* e = &ring[seq % CDROM_COMMAND_HISTORY_ENTRIES];
        if (e->seq != seq || !in_window(e->frame, lo, hi)) continue;
        /* A byte takes 7 characters with its comma, so 16 of them and a terminator fit. This
           matches the limit of 16 inside byte_list. */
        char params[16 * 7 + 1], resp[16 * 7 + 1];
        byte_list(params, sizeof params, e->params, e->param_count);
        byte_list(resp, sizeof resp, e->response, e->response_count);
        /* `param_count` is printed as recorded, while the list beside it stops at 16 values. */
        if (!dbg_buf_add(
                &b, LIST_TAIL,
                "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\","
                "\"param_count\":%u,"
                "\"params\":[%s],\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%"
                "02X\","
                "\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"seek_msf\":[%u,%u,%u],\"read_msf\":["
                "%u,%u,%u],"
                "\"read_cmd\":\"0x%02X\",\"reading\":%u,\"pending_cmd\":\"0x%02X\",\"pending\":%u,"
                "\"queued_cmd\":\"0x%02X\",\"queued\":%u,\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"i_"
                "stat\":\"0x%08X\","
                "\"response\":[%s]}",
                emitted ? "," : "", (unsigned long long)e->seq, (unsigned long long)e->cycle,
                e->frame,
                e->kind == 0x43   ? "exec"
                : e->kind == 0x51 ? "queued"
                                  : "unknown",
                e->cmd, e->param_count, params, e->stat_reg, e->request_reg, e->irq_enable,
                e->irq_flag, e->mode_reg, e->seek_min, e->seek_sec, e->seek_sect, e->read_min,
                e->read_sec, e->read_sect, e->read_cmd, e->reading, e->pending_cmd,
                e->pending_active, e->queued_cmd, e->queued, e->func, e->store_pc, e->i_stat, resp))
            break;
        ++emitted;
    }
    list_close(&b, emitted);
}

void h_cdrom_sector_history(int id, const char* req) {
    const int count = clampi(json_get_int(req, "count", 64), 1, (int)CDROM_SECTOR_HISTORY_ENTRIES);
    uint32_t want = 0;
    /* The presence of `lba` is kept apart from its value, so that sector 0 can be asked for like
       any other. */
    const int filter = dbg_get_hex(req, "lba", &want);
    const CdromSectorRecord* ring = NULL;
    const uint64_t total = cdrom_debug_get_sector_history(&ring);
    const uint64_t oldest = oldest_of(total, CDROM_SECTOR_HISTORY_ENTRIES);
    DbgBuf b;
    if (!list_open(&b, id, (size_t)count * 760 + 256, total, oldest)) return;
    int emitted = 0;
    for (uint64_t seq = total; ring && seq > oldest && emitted < count;) {
        --seq;
        const CdromSectorRecord* e = &ring[seq % CDROM_SECTOR_HISTORY_ENTRIES];
        /* The record's address is signed and the request's is not, so the cast lets 0xFFFFFF6A
           match a stored -150. */
        if (e->seq != seq || (filter && e->lba != (int32_t)want)) continue;
        /* The recorded length is held to the size of the stored lead bytes, and `bytes_len`
           reports this shortened number, not the sector's size. */
        const unsigned n =
            e->lead_bytes < sizeof e->lead ? e->lead_bytes : (unsigned)sizeof e->lead;
        /* Sized for 128 lead bytes; if the record's `lead` array grows past that, this buffer must
           grow with it. */
        char hex[2 * 128 + 1];
        for (unsigned i = 0; i < n; ++i) snprintf(hex + 2 * i, 3, "%02x", e->lead[i]);
        hex[2 * n] = '\0';
        if (!dbg_buf_add(&b, LIST_TAIL,
                         "%s{\"seq\":%llu,\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\","
                         "\"have_raw\":%u,"
                         "\"raw_mode\":\"0x%02X\",\"xa_file\":%u,\"xa_channel\":%u,\"xa_submode\":"
                         "\"0x%02X\","
                         "\"xa_coding\":\"0x%02X\",\"data_delivered\":%u,\"xa_audio_delivered\":%u,"
                         "\"skip_reason\":%u,"
                         "\"bytes_len\":%u,\"hex\":\"%s\"}",
                         emitted ? "," : "", (unsigned long long)e->seq, e->lba, e->size, e->frame,
                         e->mode_reg, e->have_raw, e->raw_mode, e->xa_file, e->xa_channel,
                         e->xa_submode, e->xa_coding, e->delivered, e->xa_consumed, e->skipped, n,
                         hex))
            break;
        ++emitted;
    }
    list_close(&b, emitted);
}

void h_dma_state(int id, const char* req) {
    (void)req;
    /* Both structures are cleared before the calls, so a member left unfilled prints as 0. */
    DmaDebugState s;
    memset(&s, 0, sizeof s);
    dma_debug_get_state(&s);
    DmaGpuOtStats ot;
    memset(&ot, 0, sizeof ot);
    dma_debug_get_gpu_ot_stats(&ot);
    DbgBuf b;
    if (!dbg_buf_init(&b, 8192)) {
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0,
                "{\"id\":%d,\"ok\":true,\"dpcr\":\"0x%08X\",\"dicr\":\"0x%08X\",\"channels\":[", id,
                s.dpcr, s.dicr);
    /* The channels must leave 2048 bytes free, which keeps room for the GPU totals and the list of
       cancelled walks that follow in the same buffer. */
    for (int ch = 0; ch < DMA_CHANNELS; ++ch)
        dbg_buf_add(
            &b, 2048,
            "%s{\"ch\":%d,\"madr\":\"0x%08X\",\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"active\":%u,"
            "\"remaining_words\":%u,\"cycles_accum\":%u}",
            ch ? "," : "", ch, s.ch[ch].madr, s.ch[ch].bcr, s.ch[ch].chcr, s.ch[ch].active,
            s.ch[ch].words, s.ch[ch].cycles);
    dbg_buf_add(
        &b, 0,
        "],\"gpu_ot\":{\"starts\":%llu,\"starts_dropped\":%llu,\"completes\":%llu,\"cancels\":%llu,"
        "\"nodes_last\":%u,\"nodes_max\":%u,\"words_last\":%u,\"words_max\":%u,\"cycles_last\":%"
        "llu,"
        "\"cycles_max\":%llu,\"active\":%u},\"gpu_ot_chcr\":{\"reads_total\":%llu,\"reads_in_"
        "walk\":%llu,"
        "\"cancel_ring_count\":%u,\"initiator_pc\":\"0x%08X\"},\"gpu_ot_cancels\":[",
        (unsigned long long)ot.walks_started, (unsigned long long)ot.starts_ignored,
        (unsigned long long)ot.walks_completed, (unsigned long long)ot.walks_cancelled,
        ot.last_nodes, ot.max_nodes, ot.last_words, ot.max_words,
        (unsigned long long)ot.last_cycles, (unsigned long long)ot.max_cycles, ot.walk_active,
        (unsigned long long)ot.chcr_reads, (unsigned long long)ot.chcr_reads_in_walk,
        ot.cancel_records, ot.initiator_pc);
    /* The cancel ring has 8 slots and its counter runs on past that. With 11 records, `kept` is 8
       and `first` is 3, so the loop reads slots 3 to 7 and then 0 to 2, oldest first; with 5 it
       reads slots 0 to 4. `cancel_ring_count` is therefore the running count, not the length of
       the list. */
    const uint32_t kept = ot.cancel_records < 8 ? ot.cancel_records : 8;
    const uint32_t first = ot.cancel_records - kept;
    for (uint32_t i = 0; i < kept; ++i) {
        const DmaGpuOtCancelRecord* c = &ot.cancels[(first + i) % 8];
        dbg_buf_add(&b, 8,
                    "%s{\"pc\":\"0x%08X\",\"chcr\":\"0x%08X\",\"nodes\":%u,\"words\":%u,\"cycles\":"
                    "%u,\"polls\":%u}",
                    i ? "," : "", c->store_pc, c->chcr, c->nodes, c->words_walked, c->cycles,
                    c->chcr_reads);
    }
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_dma_trace_dump(int id, const char* req) {
    const int count = clampi(json_get_int(req, "count", 256), 1, (int)DMA_TRACE_SIZE);
    const DmaTraceEntry* ring = NULL;
    const uint64_t total = dma_debug_get_trace(&ring);
    const uint64_t oldest = oldest_of(total, DMA_TRACE_SIZE);
    DbgBuf b;
    if (!list_open(&b, id, (size_t)count * 512 + 256, total, oldest)) return;
    uint64_t start = total > (uint64_t)count ? total - (uint64_t)count : 0;
    if (start < oldest) start = oldest;
    int emitted = 0;
    for (uint64_t seq = start; ring && seq < total; ++seq) {
        const DmaTraceEntry* e = &ring[seq % DMA_TRACE_SIZE];
        /* There is no frame window here, so stale slots are the sole reason for returning fewer
           than `count` entries while the buffer has room. */
        if (e->seq != seq) continue;
        /* The before and after values of DICR and i_stat let a client see whether the event
           changed the interrupt flags. A new record kind needs its own arm in the chain below, or
           it prints as "unknown". */
        if (!dbg_buf_add(&b, LIST_TAIL,
                         "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"ch\":%u,\"words\":%u,"
                         "\"madr\":\"0x%08X\","
                         "\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\",\"dpcr\":\"0x%08X\",\"dicr_"
                         "before\":\"0x%08X\","
                         "\"dicr_after\":\"0x%08X\",\"i_stat_before\":\"0x%08X\",\"i_stat_after\":"
                         "\"0x%08X\","
                         "\"func\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                         emitted ? "," : "", (unsigned long long)e->seq, e->frame,
                         e->kind == 0x53   ? "start"
                         : e->kind == 0x57 ? "write"
                         : e->kind == 0x43 ? "complete"
                                           : "unknown",
                         (unsigned)e->channel, e->words, e->madr, e->bcr, e->chcr, e->dpcr,
                         e->dicr_before, e->dicr_after, e->istat_before, e->istat_after, e->func,
                         e->store_pc))
            break;
        ++emitted;
    }
    list_close(&b, emitted);
}

void h_dma_cdrom_history(int id, const char* req) {
    const int count = clampi(json_get_int(req, "count", 256), 1, (int)DMA_CDROM_HISTORY_SIZE);
    const int lo = json_get_int(req, "frame_lo", -1), hi = json_get_int(req, "frame_hi", -1);
    const int newest = json_get_int(req, "newest", 0);
    const CdromDmaHistoryEntry* ring = NULL;
    const uint64_t total = dma_debug_get_cdrom_history(&ring);
    const uint64_t oldest = oldest_of(total, DMA_CDROM_HISTORY_SIZE);
    DbgBuf b;
    if (!list_open(&b, id, (size_t)count * 1152 + 256, total, oldest)) return;
    /* Without `newest` the walk starts at the oldest record and stops after `count` matches. If
       the ring still holds records 0 to 599 and `count` is 256, that gives 0 to 255, while
       `newest` gives 344 to 599 before the frame window is applied. */
    uint64_t start = oldest;
    if (newest) {
        start = total > (uint64_t)count ? total - (uint64_t)count : 0;
        if (start < oldest) start = oldest;
    }
    int emitted = 0;
    for (uint64_t seq = start; ring && seq < total && emitted < count; ++seq) {
        const CdromDmaHistoryEntry* e = &ring[seq % DMA_CDROM_HISTORY_SIZE];
        /* The window tests the frame in which the transfer started, so one that began in frame 99
           and ended in frame 100 is left out when `frame_lo` is 100. */
        if (e->seq != seq || !in_window(e->frame_start, lo, hi)) continue;
        /* A quoted word takes 13 characters with its comma, so 16 words need 208, and the other 8
           leave room for the brackets and the terminator. The formats below add no brackets of
           their own. */
        char first[16 * 13 + 8], last[16 * 13 + 8];
        size_t p1 = 0, p2 = 0;
        /* The recorded counts are cut to 16 to match the buffers. */
        append_word_array(first, sizeof first, &p1, e->first_words,
                          e->first_count < 16 ? e->first_count : 16);
        append_word_array(last, sizeof last, &p2, e->last_words,
                          e->last_count < 16 ? e->last_count : 16);
        /* The sector fields are cast to signed, so a stored 0xFFFFFFFF prints as -1. */
        if (!dbg_buf_add(
                &b, LIST_TAIL,
                "%s{\"seq\":%llu,\"frame_start\":%u,\"frame_end\":%u,\"start_addr\":\"0x%08X\","
                "\"final_addr\":\"0x%08X\","
                "\"requested_words\":%u,\"moved_words\":%u,\"bcr\":\"0x%08X\",\"chcr\":\"0x%08X\","
                "\"dpcr\":\"0x%08X\","
                "\"dicr_start\":\"0x%08X\",\"dicr_end\":\"0x%08X\",\"i_stat_start\":\"0x%08X\",\"i_"
                "stat_end\":\"0x%08X\","
                "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"lba\":%d,\"sector_size\":%d,\"sector_read_"
                "pos_start\":%d,"
                "\"sector_read_pos_end\":%d,\"mode\":\"0x%02X\",\"sector_available_start\":%u,"
                "\"sector_available_end\":%u,\"completed\":%u,\"first_words\":%s,\"last_words\":%"
                "s}",
                emitted ? "," : "", (unsigned long long)e->seq, e->frame_start, e->frame_end,
                e->start_address, e->end_address, e->words_requested, e->words_moved, e->bcr,
                e->chcr, e->dpcr, e->dicr_start, e->dicr_end, e->istat_start, e->istat_end, e->func,
                e->store_pc, (int32_t)e->sector_lba, (int32_t)e->sector_bytes,
                (int32_t)e->read_pos_start, (int32_t)e->read_pos_end, e->sector_mode,
                e->data_left_start, e->data_left_end, e->completed, first, last))
            break;
        ++emitted;
    }
    list_close(&b, emitted);
}

/* FMV state: the movie auto-skip configuration and the movie-related counters. */
void h_fmv_state(int id, const char* req) {
    (void)req;
    /* Starts at -1 so that a value the hook did not set can be told from 0, which means off, and
       from 1. */
    int auto_skip = -1;
    uint32_t table = 0, movie = 0, hold = 0;
    const char* path = NULL;
    debug_hook_fmv_config(&auto_skip, &table, &movie, &hold, &path);
    char esc[1024];
    /* The path is escaped because a quote or a backslash, common in Windows paths, would otherwise
       break the JSON string. A null path is shown as the text "(null)". */
    json_escape_string(esc, sizeof esc, path ? path : "(null)");
    MdecDebugState m;
    memset(&m, 0, sizeof m);
    mdec_debug_get_state(&m);
    /* The decode count comes from its own getter and the macroblock and output counts from the
       snapshot taken just before. `mdec_dma_out_words` is the snapshot's output_reads. */
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"config_path\":\"%s\",\"auto_skip_fmv\":%d,\"fmv_skip_no_xa_"
        "hold\":%d,"
        "\"fmv_skip_total_table\":\"0x%08X\",\"fmv_skip_movie_id\":\"0x%08X\",\"mdec_decode_"
        "count\":%u,"
        "\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,\"xa_stream_active\":%d,\"cd_"
        "dataready_fires\":%llu,"
        "\"cd_irq_delivered\":%llu,\"pad1\":\"0x%04X\"}",
        id, esc, auto_skip, (int)hold, table, movie, mdec_get_decode_count(), m.macroblocks,
        m.output_reads, cdrom_xa_stream_active(), (unsigned long long)cdrom_get_dataready_fires(),
        (unsigned long long)g_cdrom_deliver_count, sio_get_pad_buttons());
}
