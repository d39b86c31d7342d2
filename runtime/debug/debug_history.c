/* Frame history: once per frame a compact record of the machine (registers, interrupt
 * registers, display geometry, pad and serial state, four 128-byte memory windows) goes into a
 * ring of the last 36,000 frames; the displayed picture and the whole VRAM go into a 64-frame
 * display ring. The host's frame advances the frame counter; this hook records the frame that
 * has just ended. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cpu_state.h"
#include "debug_commands.h"
#include "debug_internal.h"
#include "gpu_state.h"
#include "interrupts.h"
#include "psx_netplay.h"
#include "psx_selfcheck.h"
#include "sio_port.h"
#include "psx_env.h"

/* Keeps a rewindable record of the machine for the debug server and answers its queries. The frame
   hook applies scripted input, then stores the frame that just ended in the history ring at its
   number modulo the ring size, and its picture and VRAM in a smaller ring. s_history_count is one
   past the newest frame number, and the span that can be asked for follows from it. A slot may
   still hold an older frame, so readers compare the stored frame number before they use an entry.
   The h_ functions parse a request, look frames up and send one JSON reply or a refusal. */
#define HIST_CAP 36000u
/* One slot of the history ring. With usual alignment it takes 752 bytes, 512 of them the four
   memory windows, so the whole ring is about 27 MB; a field added here is paid for 36,000 times. */
typedef struct FrameHistoryEntry {
    /* Low 32 bits of the frame number, and the slot's identity: readers trust the rest of the
       entry only when this matches the frame they asked for. */
    uint32_t frame;
    /* -1 means no verdict and 0 a failed one; h_first_failure looks for 0 only. */
    int32_t verify_pass;
    int32_t diff_count;
    uint32_t gpr[32];
    uint32_t sr, cause, epc;
    uint32_t i_stat, i_mask;
    uint16_t x, y, w, h;
    uint8_t disabled;
    uint16_t pad;
    uint16_t sio_stat, sio_ctrl;
    uint32_t dispatch_count;
    uint64_t total_dispatches;
    char last_func[32];
    /* Window addresses as they were when this frame was recorded, so moving a window later does
       not change what older snapshots claim to be. */
    uint32_t snap_addr[4];
    uint8_t snap[4][128];
} FrameHistoryEntry;

static FrameHistoryEntry* s_frame_history;
/* The frame counter at the last record, not the number of entries held: after 36,010 frames it is
   36,010, while the ring spans frames 10 to 36,009. */
static uint64_t s_history_count;
/* Start addresses of the four memory windows; 0 means the slot is unused. */
static uint32_t s_snapshot_addrs[4];

#define DISP_SLOTS 64u
#define DISP_PX (640u * 256u)
#define VRAM_PX (1024u * 512u)
DisplayRingEntry s_disp_ring[DISP_SLOTS];
/* One allocation backs all slots, each a display area followed by a full VRAM copy. That is 64 *
   (163,840 + 524,288) pixels of 2 bytes, or 84 MiB, so it is made only at the first capture. */
uint16_t* s_disp_ring_px;
/* -1 until the environment has been read, then 0 or 1 for the rest of the run; s_fmv_quiet_allowed
   works the same way. */
static int s_disp_switch = -1;
static int s_fmv_quiet;
static int s_fmv_quiet_allowed = -1;

/* May be called again: the ring is kept and only the count and the windows are reset. If the
   allocation fails the pointer stays NULL, recording does nothing, and lookups refuse. */
void dbg_history_init(void) {
    if (!s_frame_history) s_frame_history = calloc(HIST_CAP, sizeof *s_frame_history);
    s_history_count = 0;
    memset(s_snapshot_addrs, 0, sizeof s_snapshot_addrs);
}

/* Quiet mode stops debug_server_record_frame from storing anything. The environment can veto it: a
   value starting with '0' keeps it off whatever the caller passes, while an unset variable or
   another value allows it. */
void debug_server_set_fmv_quiet(int on) {
    if (s_fmv_quiet_allowed < 0) {
        const char* v = psx_env("PSX_DEBUG_FMV_QUIET");
        s_fmv_quiet_allowed = !(v && v[0] == '0');
    }
    s_fmv_quiet = on && s_fmv_quiet_allowed;
}
int debug_server_fmv_quiet(void) { return s_fmv_quiet ? 1 : 0; }

/* Fills the display ring slot for frame n, so frame 130 lands in slot 2 and replaces frame 66. It
   does nothing when the switch is off or memory is short. */
static void capture_display(uint32_t n) {
    if (s_disp_switch < 0) {
        const char* v = psx_env("PSX_DISPLAY_RING");
        s_disp_switch = !(v && v[0] == '0');
    }
    if (!s_disp_switch) return;
    if (!s_disp_ring_px) {
        s_disp_ring_px = malloc((size_t)DISP_SLOTS * (DISP_PX + VRAM_PX) * sizeof(uint16_t));
        /* The pointer is still NULL after a failure, so the next frame tries again. Once it is
           non-NULL, every slot's display and vram pointers are set. */
        if (!s_disp_ring_px) return;
        for (uint32_t i = 0; i < DISP_SLOTS; ++i) {
            s_disp_ring[i].display = s_disp_ring_px + (size_t)i * (DISP_PX + VRAM_PX);
            s_disp_ring[i].vram = s_disp_ring[i].display + DISP_PX;
        }
    }
    DisplayRingEntry* e = &s_disp_ring[n % DISP_SLOTS];
    e->frame = n;
    /* The slot is marked invalid before any of it is overwritten and valid again only after the
       VRAM copy, so the flag never vouches for a mix of two frames. */
    e->valid = 0;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    /* A disabled or empty display leaves the size at 0 by 0, but the VRAM is still copied and the
       slot still becomes valid. */
    e->width = e->height = 0;
    e->depth24 = d.depth24 ? 1 : 0;
    if (!d.disabled && d.width > 0 && d.height > 0) {
        /* The size is clamped to the 640 by 256 pixels a slot has room for; a 640 by 480 picture
           keeps its top 256 rows. Rows are packed at the clamped width, so a reader must step by
           width, not by 640. */
        const int w = d.width < 640 ? d.width : 640;
        const int h = d.height < 256 ? d.height : 256;
        e->width = (uint16_t)w;
        e->height = (uint16_t)h;
        for (int i = 0; i < h; ++i)
            for (int j = 0; j < w; ++j)
                e->display[i * w + j] =
                    gpu_vram_peek((uint32_t)(d.display_x + j), (uint32_t)(d.display_y + i));
    }
    memcpy(e->vram, gpu_get_vram(), VRAM_PX * sizeof(uint16_t));
    e->valid = 1;
}

/* Called once per host frame, after the frame counter's advance: records frame counter - 1. */
void debug_server_record_frame(void) {
    const uint64_t next = s_frame_count;
    /* The count moves on although nothing is stored, so skipped frames fall inside the span while
       their slots keep older data. If frame 40,000 is skipped, slot 4,000 may still hold frame
       4,000, and held() rejects it by its number. */
    if (s_fmv_quiet) {
        s_history_count = next;
        return;
    }
    /* At counter 0 no frame has ended yet, and the subtraction below would wrap around. */
    if (!s_frame_history || !s_cpu || next == 0) return;
    const uint64_t n = next - 1;
    FrameHistoryEntry* e = &s_frame_history[n % HIST_CAP];
    e->frame = (uint32_t)n;
    e->verify_pass = -1;
    e->diff_count = 0;
    memcpy(e->gpr, s_cpu->gpr, sizeof e->gpr);
    e->sr = s_cpu->cop0[PSX_COP0_SR];
    e->cause = s_cpu->cop0[PSX_COP0_CAUSE];
    e->epc = s_cpu->cop0[PSX_COP0_EPC];
    e->i_stat = i_stat;
    e->i_mask = i_mask;
    GpuDisplayInfo d;
    gpu_get_display_info(&d);
    e->x = (uint16_t)d.display_x;
    e->y = (uint16_t)d.display_y;
    e->w = (uint16_t)d.width;
    e->h = (uint16_t)d.height;
    e->disabled = (uint8_t)d.disabled;
    e->pad = sio_get_pad_buttons();
    e->sio_stat = sio_peek_stat();
    e->sio_ctrl = sio_peek_ctrl();
    e->dispatch_count = 0;
    e->total_dispatches = n;
    /* A window that is unset or cannot be read is stored as zeros; otherwise the slot would keep
       the bytes of the frame that occupied it before. */
    for (int i = 0; i < 4; ++i) {
        e->snap_addr[i] = s_snapshot_addrs[i];
        if (!s_snapshot_addrs[i] || !dbg_peek_bytes(s_snapshot_addrs[i], e->snap[i], 128))
            memset(e->snap[i], 0, 128);
    }
    snprintf(e->last_func, sizeof e->last_func, "(no tracking)");
    capture_display((uint32_t)n);
    /* The fingerprint gets the advanced counter, one more than the frame number stored in the
       entry. */
    dbg_fingerprint_push((uint32_t)next);
    s_history_count = next;
}

/* The host frame's one call into the server: scripted input for this frame's pad read, then
 * the record of the frame that ended. */
void debug_server_frame_hook(void) {
    /* Scripted input is held back during a netplay session or a self-check re-simulation; the
       frame is recorded either way. */
    if (!psx_netplay_active() && !psx_selfcheck_resim_active())
        debug_server_apply_input_injection();
    debug_server_record_frame();
}

/* Before the ring has filled, the span starts at frame 0. After that it trails the count by the
   ring size, because older slots have been reused. */
static uint64_t oldest_frame(void) {
    return s_history_count >= HIST_CAP ? s_history_count - HIST_CAP : 0;
}

/* The entry of frame f, or NULL with *why set. */
static const FrameHistoryEntry* held(int64_t f, const char** why) {
    /* Oldest is never negative, so a negative f already fails the first comparison and never
       reaches the unsigned cast. */
    if (!s_frame_history || f < (int64_t)oldest_frame() || (uint64_t)f >= s_history_count) {
        *why = "frame not in buffer";
        return NULL;
    }
    const FrameHistoryEntry* e = &s_frame_history[(uint64_t)f % HIST_CAP];
    /* Being inside the span is not enough: a frame passed over in quiet mode has no entry of its
       own, and its slot may belong to an earlier frame. */
    if (e->frame != (uint32_t)f) {
        *why = "frame record mismatch";
        return NULL;
    }
    return e;
}

/* With nothing recorded, oldest and newest are both 0, the same as with just frame 0 held; count
   tells the two apart. */
void h_history(int id, const char* req) {
    (void)req;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%llu,\"oldest\":%llu,\"newest\":%llu}",
                          id, (unsigned long long)s_history_count,
                          (unsigned long long)oldest_frame(),
                          (unsigned long long)(s_history_count ? s_history_count - 1 : 0));
}

void h_get_frame(int id, const char* req) {
    const int f = json_get_int(req, "frame", -1);
    if (f < 0) {
        dbg_refuse(id, "missing frame");
        return;
    }
    const char* why = NULL;
    const FrameHistoryEntry* e = held(f, &why);
    if (!e) {
        dbg_refuse(id, why);
        return;
    }
    /* Each register takes 12 characters with its quotes, plus a comma for all but the first: 32 *
       12 + 31 = 415 and the terminator, which fits the 420 bytes. A wider format needs a larger
       buffer. */
    char gpr[32 * 13 + 4];
    size_t pos = 0;
    for (int i = 0; i < 32; ++i)
        pos +=
            (size_t)snprintf(gpr + pos, sizeof gpr - pos, "%s\"0x%08X\"", i ? "," : "", e->gpr[i]);
    char func[80];
    json_escape_string(func, sizeof func, e->last_func);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frame\":%u,\"verify_pass\":%d,\"diff_count\":%d,\"cop0_sr\":\"0x%"
        "08X\","
        "\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%"
        "08X\","
        "\"display\":{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"disabled\":%d},\"pad_buttons\":\"0x%"
        "04X\","
        "\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_"
        "dispatches\":%llu,"
        "\"last_func\":\"%s\",\"gpr\":[%s]}",
        id, e->frame, e->verify_pass, e->diff_count, e->sr, e->cause, e->epc, e->i_stat, e->i_mask,
        e->x, e->y, e->w, e->h, e->disabled, e->pad, e->sio_stat, e->sio_ctrl, e->dispatch_count,
        (unsigned long long)e->total_dispatches, func, gpr);
}

/* Reads the inclusive span for the two range queries. On 0 the refusal has already been sent, so
   the caller must just return. */
static int read_span(int id, const char* req, int* start, int* end) {
    *start = json_get_int(req, "start", -1);
    *end = json_get_int(req, "end", -1);
    if (*start < 0 || *end < 0) {
        dbg_refuse(id, "missing start/end");
        return 0;
    }
    /* Both ends count, so 100 to 299 is exactly 200 frames and passes, while 100 to 300 is
       refused. An end before the start also passes and gives an empty array, since the callers'
       loops never run. */
    if (*end >= *start && *end - *start >= 200) {
        dbg_refuse(id, "max 200 frames per request");
        return 0;
    }
    return 1;
}

/* Sends one array element per requested frame, in order. A frame that is not held still gets an
   element marked unavailable, so element i is always frame start + i. */
void h_frame_range(int id, const char* req) {
    int start, end;
    if (!read_span(id, req, &start, &end)) return;
    DbgBuf b;
    if (!dbg_buf_init(&b, 51456)) {
        dbg_refuse(id, "alloc failed");
        return;
    }
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"frames\":[", id);
    for (int f = start; f <= end; ++f) {
        const char* why;
        const FrameHistoryEntry* e = held(f, &why);
        if (e)
            dbg_buf_add(&b, 4,
                        "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"i_stat\":\"0x%08X\","
                        "\"pad\":\"0x%04X\"}",
                        f > start ? "," : "", e->frame, e->verify_pass, e->sr, e->i_stat, e->pad);
        else
            dbg_buf_add(&b, 4, "%s{\"frame\":%d,\"available\":false}", f > start ? "," : "", f);
    }
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

/* The compact form of h_frame_range with the interrupt mask and dispatch count added; a frame that
   is not held becomes null, which keeps positions aligned with frame numbers. */
void h_frame_timeseries(int id, const char* req) {
    int start, end;
    if (!read_span(id, req, &start, &end)) return;
    DbgBuf b;
    if (!dbg_buf_init(&b, 64256)) {
        dbg_refuse(id, "alloc failed");
        return;
    }
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"ts\":[", id);
    for (int f = start; f <= end; ++f) {
        const char* why;
        const FrameHistoryEntry* e = held(f, &why);
        if (e)
            dbg_buf_add(&b, 4,
                        "%s{\"f\":%u,\"v\":%d,\"sr\":\"0x%08X\",\"ist\":\"0x%08X\",\"imk\":\"0x%"
                        "08X\",\"pad\":\"0x%04X\",\"dc\":%u}",
                        f > start ? "," : "", e->frame, e->verify_pass, e->sr, e->i_stat, e->i_mask,
                        e->pad, e->dispatch_count);
        else
            dbg_buf_add(&b, 4, "%snull", f > start ? "," : "");
    }
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

/* Scans from the oldest held frame upwards, so the first match is the earliest failure still in
   the ring. Finding none is a successful answer with frame -1, not a refusal. */
void h_first_failure(int id, const char* req) {
    (void)req;
    for (uint64_t f = oldest_frame(); s_frame_history && f < s_history_count; ++f) {
        const FrameHistoryEntry* e = &s_frame_history[f % HIST_CAP];
        if (e->frame == (uint32_t)f && e->verify_pass == 0) {
            debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%u,\"diff_count\":%d}", id,
                                  e->frame, e->diff_count);
            return;
        }
    }
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":-1,\"message\":\"no failures found\"}",
                          id);
}

/* Reads guest memory as it was at a past frame, from that frame's stored windows only. The length
   is clamped to 1 through 128, the size of a window. */
void h_read_frame_ram(int id, const char* req) {
    const int f = json_get_int(req, "frame", -1);
    if (f < 0) {
        dbg_refuse(id, "missing frame");
        return;
    }
    if (!s_frame_history) {
        dbg_refuse(id, "ring buffer not allocated");
        return;
    }
    uint32_t addr;
    if (!dbg_get_hex(req, "addr", &addr)) {
        dbg_refuse(id, "missing addr");
        return;
    }
    int len = json_get_int(req, "len", 1);
    if (len < 1) len = 1;
    if (len > 128) len = 128;
    const char* why;
    const FrameHistoryEntry* e = held(f, &why);
    if (!e) {
        dbg_refuse(id, why);
        return;
    }
    for (int k = 0; k < 4; ++k) {
        const uint32_t a = e->snap_addr[k];
        /* The whole range must lie in one window; ranges are not joined across two. With a window
           at 0x80010000, address 0x80010070 and length 16 end exactly at its edge and fit, while
           length 17 does not. The sums are 64-bit so that a window near the top of the address
           space does not wrap. Addresses are compared as plain numbers, so a mirror of the same
           memory does not match. */
        if (a == 0 || a > addr || (uint64_t)addr + (uint64_t)len > (uint64_t)a + 128u) continue;
        /* Two digits for each of up to 128 bytes plus the terminator. Each snprintf also writes a
           terminator, which the next pair overwrites. */
        char hex[257];
        for (int i = 0; i < len; ++i)
            snprintf(hex + 2 * i, 3, "%02x", e->snap[k][addr - a + (uint32_t)i]);
        hex[2 * len] = '\0';
        debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"frame\":%d,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"%s\"}",
            id, f, addr, len, hex);
        return;
    }
    dbg_refuse(id, "address not in any snapshot region for this frame");
}

/* Takes effect from the next recorded frame; entries already in the ring keep their own addresses
   and bytes. Address 0 clears the slot. */
void h_set_snapshot(int id, const char* req) {
    const int slot = json_get_int(req, "slot", -1);
    if (slot < 0 || slot > 3) {
        dbg_refuse(id, "invalid slot (0-3)");
        return;
    }
    uint32_t addr;
    if (!dbg_get_hex(req, "addr", &addr)) {
        dbg_refuse(id, "missing addr");
        return;
    }
    uint8_t probe[128];
    /* All 128 bytes must be readable before the address is accepted, and a refusal leaves the
       slot's former window in place. */
    if (addr && !dbg_peek_bytes(addr, probe, sizeof probe)) {
        dbg_refuse(id, DBG_IO_REFUSAL);
        return;
    }
    s_snapshot_addrs[slot] = addr;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"addr\":\"0x%08X\"}", id, slot,
                          addr);
}

void h_get_snapshots(int id, const char* req) {
    (void)req;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"snapshots\":[{\"slot\":0,\"addr\":\"0x%08X\",\"active\":%d},{"
        "\"slot\":1,"
        "\"addr\":\"0x%08X\",\"active\":%d},{\"slot\":2,\"addr\":\"0x%08X\",\"active\":%d},{"
        "\"slot\":3,"
        "\"addr\":\"0x%08X\",\"active\":%d}]}",
        id, s_snapshot_addrs[0], s_snapshot_addrs[0] != 0, s_snapshot_addrs[1],
        s_snapshot_addrs[1] != 0, s_snapshot_addrs[2], s_snapshot_addrs[2] != 0,
        s_snapshot_addrs[3], s_snapshot_addrs[3] != 0);
}

/* Writes the last n frames as a JSON array, and a plain empty one when there is nothing to give,
   so the surrounding document stays valid. A NULL file writes nothing. */
void debug_server_freeze_dump_frame_history_json(FILE* f, int n) {
    if (!f) return;
    if (!s_frame_history || s_history_count == 0 || n <= 0) {
        fputs("[]", f);
        return;
    }
    /* With a count of 1,000 and n = 300 this starts at frame 700. The result is then raised to the
       oldest held frame, since slots before it have been reused. */
    uint64_t from = s_history_count > (uint64_t)n ? s_history_count - (uint64_t)n : 0;
    if (from < oldest_frame()) from = oldest_frame();
    fputc('[', f);
    /* Frames whose slot holds another number are skipped, so the comma depends on whether anything
       was written, not on the loop position. */
    int first = 1;
    for (uint64_t fr = from; fr < s_history_count; ++fr) {
        const FrameHistoryEntry* e = &s_frame_history[fr % HIST_CAP];
        if (e->frame != (uint32_t)fr) continue;
        char func[80];
        json_escape_string(func, sizeof func, e->last_func);
        fprintf(f,
                "%s{\"frame\":%u,\"verify\":%d,\"sr\":\"0x%08X\",\"cause\":\"0x%08X\",\"epc\":\"0x%"
                "08X\","
                "\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pad\":\"0x%04X\",\"sio_stat\":\"0x%"
                "04X\","
                "\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":%u,\"total_dispatches\":%llu,"
                "\"disp\":{\"x\":%u,\"y\":%u,\"w\":%u,\"h\":%u,\"off\":%u},\"last_func\":\"%s\"}",
                first ? "" : ",", e->frame, e->verify_pass, e->sr, e->cause, e->epc, e->i_stat,
                e->i_mask, e->pad, e->sio_stat, e->sio_ctrl, e->dispatch_count,
                (unsigned long long)e->total_dispatches, e->x, e->y, e->w, e->h, e->disabled, func);
        first = 0;
    }
    fputc(']', f);
}
