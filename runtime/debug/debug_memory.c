/* Guest memory, registers, the frame recorder and the frame fingerprint. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "cpu_state.h"
#include "debug_commands.h"
#include "debug_internal.h"
#include "interrupts.h"
#include "psx_kernel_bless.h"
#include "psx_memory.h"
#include "psx_env.h"

/* Reads and writes guest memory and registers for a client, and keeps two recordings. The frame
   recorder is armed with one frame number, by environment variable or by command;
   dbg_record_ram_read fills it during that frame and the dump commands list it. The fingerprint
   ring receives a copy of s_fp on each push, and h_frame_fingerprint lists it, oldest first. Both
   buffers are allocated at first use and then kept, so the listings must cope with a null pointer.
   Restarting either recording resets counters and leaves old entries in memory. */
typedef struct RecordedAccess {
    uint8_t kind;
    uint32_t addr, val, pc, ra;
    uint64_t cyc;
} RecordedAccess;

/* At 32 bytes an entry on common 64-bit targets, the full buffer is about 12.8 MB, which is why it
   is not allocated until an access is recorded. */
#define REC_CAP 400000u
static RecordedAccess* s_rec_buf;
static uint32_t s_rec_count;
/* Accesses dropped because the buffer was full. A non-zero value in a dump means the recording
   ends before the frame does. */
static uint32_t s_rec_overflow;
/* The armed frame, or -1 for none. It is signed so that -1 cannot be mistaken for a frame number. */
static int64_t s_rec_frame = -1;

#define FP_START 1469598103934665603ull
typedef struct FrameFingerprint {
    uint64_t wr, pc, wc, ws, mmio, mc, sp, sc, qc;
} FrameFingerprint;
typedef struct FingerprintEntry {
    uint32_t frame;
    FrameFingerprint v;
    uint64_t cyc;
} FingerprintEntry;
#define FP_RING 32768u
/* The values follow the field order of FrameFingerprint. The next line repeats them because a
   static initialiser in C needs constants, so a new field must be given its start value in both. */
static const FrameFingerprint k_fp_start = {FP_START, FP_START, 0, 0, FP_START, 0, FP_START, 0, 0};
static FrameFingerprint s_fp = {FP_START, FP_START, 0, 0, FP_START, 0, FP_START, 0, 0};
static FingerprintEntry* s_fp_ring;
/* The slot the next push writes. Once the ring has filled, it is also the oldest entry. */
static uint32_t s_fp_head;
/* Counts pushes since the last reset, including those already overwritten, so it can exceed
   FP_RING. */
static uint64_t s_fp_total;
static int s_fp_reset_on_load;

static const char* kind_name(uint8_t k) {
    static const char* names[] = {"ramw", "spw", "mmiow", "mmior", "ramr"};
    /* The position in the table is the kind number, so 4 gives "ramr". A kind beyond the table
       gives "?" instead of an out-of-range read. */
    return k < 5 ? names[k] : "?";
}

void dbg_memory_init(void) {
    const char* v = psx_env("PSX_RECORD_FRAME");
    if (v && *v) {
        /* The value takes prefixes: "0x10" arms frame 16 and "010" arms frame 8. A negative number
           leaves the recorder off, as does an unset or empty variable. */
        long long f = dbg_parse_prefixed(v);
        s_rec_frame = f < 0 ? -1 : f;
        s_rec_count = 0;
        s_rec_overflow = 0;
    }
}

/* Producer: a guest RAM read inside the read-watch window during the armed frame. */
void dbg_record_ram_read(uint32_t phys, uint32_t value) {
    /* The sign is tested first, because -1 converted to unsigned would become the largest frame
       number. Reads outside the armed frame leave here before any allocation. */
    if (s_rec_frame < 0 || (uint64_t)s_rec_frame != s_frame_count) return;
    /* After a failed allocation the pointer stays null, so the next read tries again; the read in
       hand is lost and not counted as overflow. */
    if (!s_rec_buf) s_rec_buf = calloc(REC_CAP, sizeof *s_rec_buf);
    if (!s_rec_buf) return;
    /* A full buffer keeps the earliest accesses and only counts the later ones. */
    if (s_rec_count >= REC_CAP) {
        ++s_rec_overflow;
        return;
    }
    RecordedAccess* r = &s_rec_buf[s_rec_count++];
    /* Every field must be written, the zero ones too, because re-arming reuses slots that still
       hold an earlier recording. */
    r->kind = 4;
    r->addr = phys;
    r->val = value;
    r->pc = 0;
    r->ra = 0;
    r->cyc = psx_get_cycle_count();
}

void dbg_fingerprint_push(uint32_t frame) {
    if (!s_fp_ring) s_fp_ring = calloc(FP_RING, sizeof *s_fp_ring);
    if (!s_fp_ring) return;
    FingerprintEntry* e = &s_fp_ring[s_fp_head];
    e->frame = frame;
    /* A copy by value. s_fp itself is not reset here, so its contents carry over into the next
       push. */
    e->v = s_fp;
    e->cyc = psx_get_cycle_count();
    ++s_fp_total;
    s_fp_head = (s_fp_head + 1) % FP_RING;
}

/* Returns 1 only when a client has asked for the reset through "reset_on_load". The request is
   used up by the first load, and later loads return 0 and leave the ring alone. */
int debug_server_note_savestate_loaded(void) {
    if (!s_fp_reset_on_load) return 0;
    s_fp_reset_on_load = 0;
    s_fp = k_fp_start;
    s_fp_head = 0;
    s_fp_total = 0;
    return 1;
}

/* Peeks one byte at a time, so a range that starts in RAM and runs into the ports is refused at
   the first port byte. By then `out` is partly filled, and callers must not use it after a 0. */
int dbg_peek_bytes(uint32_t addr, uint8_t* out, uint32_t len) {
    for (uint32_t i = 0; i < len; ++i) {
        uint32_t v;
        if (!psx_bus_peek(addr + i, 1, &v)) return 0;
        out[i] = (uint8_t)v;
    }
    return 1;
}

void h_frame(int id, const char* req) {
    (void)req;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id,
                          (unsigned long long)s_frame_count);
}

void h_get_registers(int id, const char* req) {
    (void)req;
    if (!s_cpu) {
        dbg_refuse(id, "no cpu");
        return;
    }
    /* An entry is 12 characters plus a comma for all but the first: 32 * 12 + 31 = 415, plus the
       terminator, within the 420 bytes here. */
    char gpr[32 * 13 + 4];
    size_t pos = 0;
    gpr[0] = '\0';
    for (int i = 0; i < 32; ++i)
        pos += (size_t)snprintf(gpr + pos, sizeof gpr - pos, "%s\"0x%08X\"", i ? "," : "",
                                s_cpu->gpr[i]);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"gpr\":[%s],\"hi\":\"0x%08X\",\"lo\":\"0x%08X\","
        "\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\",\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%"
        "08X\","
        "\"i_mask\":\"0x%08X\",\"pc\":\"0x%08X\"}",
        id, (unsigned long long)s_frame_count, gpr, s_cpu->hi, s_cpu->lo, s_cpu->cop0[PSX_COP0_SR],
        s_cpu->cop0[PSX_COP0_CAUSE], s_cpu->cop0[PSX_COP0_EPC], i_stat, i_mask, s_cpu->pc);
}

void h_read_ram(int id, const char* req) {
    uint32_t addr;
    if (!dbg_get_hex(req, "addr", &addr)) {
        dbg_refuse(id, "missing addr");
        return;
    }
    /* The length is raised to at least 1 before the unsigned comparison, where a negative number
       would look huge. The RAM size then bounds both allocations. */
    int len = json_get_int(req, "len", 1);
    if (len < 1) len = 1;
    if ((uint32_t)len > g_psx_ram_size) len = (int)g_psx_ram_size;
    uint8_t* bytes = malloc((size_t)len);
    char* hex = malloc((size_t)len * 2 + 1);
    /* Either allocation may have succeeded alone; free accepts NULL, so both can be released
       without a test. */
    if (!bytes || !hex) {
        free(bytes);
        free(hex);
        dbg_refuse(id, "alloc failed");
        return;
    }
    if (!dbg_peek_bytes(addr, bytes, (uint32_t)len)) {
        free(bytes);
        free(hex);
        dbg_refuse(id, DBG_IO_REFUSAL);
        return;
    }
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < len; ++i) {
        /* High digit first, in address order: the bytes 0x3F 0x01 become "3f01". */
        hex[2 * i] = digits[bytes[i] >> 4];
        hex[2 * i + 1] = digits[bytes[i] & 15];
    }
    free(bytes);
    hex[2 * len] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"%s\"}",
                          id, addr, len, hex);
    free(hex);
}

void h_write_ram(int id, const char* req) {
    uint32_t addr, val;
    if (!dbg_get_hex(req, "addr", &addr)) {
        dbg_refuse(id, "missing addr");
        return;
    }
    if (!dbg_get_hex(req, "val", &val)) {
        dbg_refuse(id, "missing val");
        return;
    }
    /* Only the low byte of "val" is written, so 0x1234 stores 0x34. */
    psx_host_write_byte(addr, (uint8_t)val);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void h_mem_words(int id, const char* req) {
    uint32_t addr;
    if (!dbg_get_hex(req, "addr", &addr)) {
        dbg_refuse(id, "missing addr");
        return;
    }
    int count = json_get_int(req, "count", 16);
    if (count < 1) count = 1;
    if (count > 256) count = 256;
    uint32_t words[256];
    /* All words are read before the reply is built, so a range touching the ports gets a single
       refusal and no partial list. The clamp above keeps `count` within the array. */
    for (int i = 0; i < count; ++i)
        if (!psx_bus_peek(addr + 4u * (uint32_t)i, 4, &words[i])) {
            dbg_refuse(id, DBG_IO_REFUSAL);
            return;
        }
    DbgBuf b;
    if (!dbg_buf_init(&b, ((size_t)count + 8) * 32)) {
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":[", id, addr);
    for (int i = 0; i < count; ++i)
        if (!dbg_buf_add(&b, 32, "%s\"0x%08X\"", i ? "," : "", words[i])) break;
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_kernel_bless(int id, const char* req) {
    (void)req;
    PsxKernelBlessStats st;
    memset(&st, 0, sizeof st);
    psx_kernel_bless_stats(&st);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,\"native_hits\":%"
        "llu,"
        "\"verifies\":%llu,\"invalidations\":%llu,\"patch_ranges\":%llu,\"patch_skips\":%llu}",
        id, (unsigned long long)st.entries, (unsigned long long)st.clean,
        (unsigned long long)st.mismatch, (unsigned long long)st.native_hits,
        (unsigned long long)st.verifies, (unsigned long long)st.invalidations,
        (unsigned long long)st.patch_ranges, (unsigned long long)st.patch_skips);
}

/* Arming discards the previous recording by zeroing its counters. Without "frame", or with a
   negative one, the command turns the recorder off, and the old entries can no longer be listed. */
void h_record_frame(int id, const char* req) {
    int f = json_get_int(req, "frame", -1);
    s_rec_count = 0;
    s_rec_overflow = 0;
    s_rec_frame = f < 0 ? -1 : f;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed_frame\":%lld,\"cur_frame\":%llu}", id,
                          (long long)s_rec_frame, (unsigned long long)s_frame_count);
}

void h_record_frame_dump(int id, const char* req) {
    int offset = json_get_int(req, "offset", 0);
    /* A negative offset would turn into a very large index in the cast below. */
    if (offset < 0) offset = 0;
    int count = json_get_int(req, "count", 1500);
    if (count < 1) count = 1;
    if (count > 4000) count = 4000;
    int kind = json_get_int(req, "kind", -1);
    DbgBuf b;
    if (!dbg_buf_init(&b, (size_t)count * 160 + 512)) {
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0,
                "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"overflow\":%u,\"offset\":%d,"
                "\"entries\":[",
                id, (long long)s_rec_frame, s_rec_count, s_rec_overflow, offset);
    int n = 0;
    /* The offset is an index into the whole recording, before the kind filter. A client that
       filters must therefore continue from the last "i" plus 1, not from the offset plus the
       number of entries received. */
    for (uint32_t i = (uint32_t)offset; s_rec_buf && i < s_rec_count && n < count; ++i) {
        const RecordedAccess* r = &s_rec_buf[i];
        if (kind >= 0 && r->kind != kind) continue;
        if (!dbg_buf_add(&b, 8,
                         "%s{\"i\":%u,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\","
                         "\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"cyc\":%llu}",
                         n ? "," : "", i, kind_name(r->kind), r->addr, r->val, r->pc, r->ra,
                         (unsigned long long)r->cyc))
            break;
        ++n;
    }
    dbg_buf_add(&b, 0, "]}\n");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_record_reads_dump(int id, const char* req) {
    int offset = json_get_int(req, "offset", 0);
    if (offset < 0) offset = 0;
    int count = json_get_int(req, "count", 1500);
    if (count < 1) count = 1;
    if (count > 4000) count = 4000;
    DbgBuf b;
    if (!dbg_buf_init(&b, (size_t)count * 112 + 512)) {
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0,
                "{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"offset\":%d,\"entries\":[",
                id, (long long)s_rec_frame, s_rec_count, offset);
    int seen = 0, n = 0;
    for (uint32_t i = 0; s_rec_buf && i < s_rec_count && n < count; ++i) {
        const RecordedAccess* r = &s_rec_buf[i];
        if (r->kind != 3) continue;
        /* Here the offset counts matching entries only, unlike in h_record_frame_dump. If the
           matches sit at indexes 2, 5 and 9, offset 1 starts the list at 5, and the next page
           begins at the offset plus the entries received. */
        if (seen++ < offset) continue;
        if (!dbg_buf_add(&b, 8,
                         "%s{\"i\":%u,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}",
                         n ? "," : "", i, r->addr, r->val, r->pc))
            break;
        ++n;
    }
    dbg_buf_add(&b, 0, "]}\n");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_frame_fingerprint(int id, const char* req) {
    /* Only sets the request and lists nothing. The reset takes place when
       debug_server_note_savestate_loaded is next called. */
    if (json_get_int(req, "reset_on_load", 0) != 0) {
        s_fp_reset_on_load = 1;
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1}", id);
        return;
    }
    int count = json_get_int(req, "count", 1024);
    if (count < 1) count = 1;
    /* The limit equals FP_RING, so one reply may ask for the whole ring, with a buffer of 32,768 *
       320 + 512 bytes. */
    if (count > 32768) count = 32768;
    int lo = json_get_int(req, "frame_lo", -1);
    int hi = json_get_int(req, "frame_hi", -1);
    DbgBuf b;
    if (!dbg_buf_init(&b, (size_t)count * 320 + 512)) {
        dbg_refuse(id, "oom");
        return;
    }
    uint32_t available = s_fp_total < FP_RING ? (uint32_t)s_fp_total : FP_RING;
    /* Until the ring has filled, the oldest entry is in slot 0; after that it is the one about to
       be overwritten. After 32,770 pushes the head is 2, so the list starts at slot 2 and 32,768
       entries are available. */
    uint32_t oldest = s_fp_total >= FP_RING ? s_fp_head : 0;
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
                (unsigned long long)s_fp_total, available);
    int n = 0;
    /* The walk goes from oldest to newest and stops at `count` matches, so a small count returns
       the oldest frames in the range, not the latest. */
    for (uint32_t i = 0; s_fp_ring && i < available && n < count; ++i) {
        const FingerprintEntry* e = &s_fp_ring[(oldest + i) % FP_RING];
        int32_t f = (int32_t)e->frame;
        /* A negative bound means no limit on that side, and both bounds are inclusive. With
           frame_lo 10 and frame_hi 12, frames 10, 11 and 12 pass; with frame_lo alone, everything
           from 10 on passes. */
        if (lo >= 0 && (f < lo || (hi >= 0 && f > hi))) continue;
        /* Covers the case of an upper bound alone, which the test above does not look at. */
        if (lo < 0 && hi >= 0 && f > hi) continue;
        /* Stops at the first entry that does not fit, with 8 bytes kept back so the closing
           brackets and newline can still be added. */
        if (!dbg_buf_add(&b, 8,
                         "%s{\"frame\":%u,\"wr\":\"0x%016llx\",\"pc\":\"0x%016llx\",\"wc\":%llu,"
                         "\"ws\":\"0x%016llx\","
                         "\"mmio\":\"0x%016llx\",\"mc\":%llu,\"sp\":\"0x%016llx\",\"sc\":%llu,"
                         "\"qc\":%llu,\"cyc\":%llu}",
                         n ? "," : "", e->frame, (unsigned long long)e->v.wr,
                         (unsigned long long)e->v.pc, (unsigned long long)e->v.wc,
                         (unsigned long long)e->v.ws, (unsigned long long)e->v.mmio,
                         (unsigned long long)e->v.mc, (unsigned long long)e->v.sp,
                         (unsigned long long)e->v.sc, (unsigned long long)e->v.qc,
                         (unsigned long long)e->cyc))
            break;
        ++n;
    }
    dbg_buf_add(&b, 0, "]}\n");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}
