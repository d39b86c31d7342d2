/* The run report psx_last_run_report.json: composed into one static 8 MiB buffer with a small
 * JSON writer (pieces that do not fit are dropped whole, closing brackets always fit) and written
 * with async-signal-safe calls, since crash handlers compose it too. Also the guest peek. */
#define _GNU_SOURCE /* sigaltstack, sigaction, clock_gettime, ucontext */
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "cpu_state.h"
#include "psx_chain.h"
#include "psx_trace_marks.h"
#include "json_writer.h"
#include "psx_core_hooks.h"
#include "psx_exec_report.h"
#include "psx_fatal.h"
#include "mips_insn.h"
#include "psx_memory.h"
#include "psx_report_sources.h"
#include "psx_segment_miss.h"

#ifndef ZANDREL_BUILD_REVISION
/* The fallback has to be a string literal, because psx_crash_trace_dump joins it at compile time
   with "rev " and the build date. A build that sets its own revision must define it in quotes too. */
#define ZANDREL_BUILD_REVISION "unknown"
#endif

/* Recent-function ring shown by the report (nothing records into it yet). */
static uint32_t g_psx_recent_fn[64];
static uint64_t g_psx_recent_fn_i;
static uint32_t g_psx_recursion_func;

/* The limit is one byte below the buffer size, and ordinary pieces stop a further 4,096 bytes
   short of it. Each closing bracket takes at most a newline, a short indentation and one
   character, so the reserve easily holds those of every level that can be open at once. */
#define REPORT_BUF_SIZE 0x800000u
#define REPORT_LIMIT 0x7FFFFFu
/* Room kept for closing brackets so the document always ends well-formed. */
#define REPORT_CLOSE_RESERVE 4096u
/* A piece can carry the whole 1 MiB s_blob as its value. The extra 4 KiB leaves room for the
   comma, newline, indentation and key in front of it. */
#define REPORT_PIECE_SIZE (1u << 20) + 4096u
#define REPORT_MAX_DEPTH 8

/* These buffers are static so that composing needs neither the heap nor much stack. Every one of
   them belongs to whoever holds s_composing. s_blob and s_piece must stay separate, since text
   built in s_blob is then formatted into s_piece. */
static char s_report[REPORT_BUF_SIZE];
static char s_piece[REPORT_PIECE_SIZE];
static char s_blob[1u << 20];
static int s_composing; /* taken atomically: crash handlers may run on any thread */

/* State of the one document being composed. len is the number of bytes used in s_report, depth the
   current nesting level with 0 for the outermost object, and need_comma[d] tells whether the next
   member at level d must start with a comma. */
typedef struct ReportWriter {
    size_t len;
    int depth;
    int need_comma[REPORT_MAX_DEPTH];
} ReportWriter;

/* Appends n bytes or nothing at all. There is no return value: a caller that must know whether the
   piece landed compares w->len before and after. Only closing brackets pass closing, which lets
   them use the reserve. */
static void rw_put(ReportWriter* w, const char* s, size_t n, int closing) {
    size_t limit = closing ? REPORT_LIMIT : REPORT_LIMIT - REPORT_CLOSE_RESERVE;
    if (w->len + n > limit) return; /* dropped whole */
    memcpy(s_report + w->len, s, n);
    w->len += n;
}

/* Escapes text into out (size bytes, always terminated): backslash before quote and backslash;
 * control characters dropped, or turned into blanks with blank_controls; a byte that is not part
 * of a UTF-8 character becomes U+FFFD, since the report must stay valid JSON; stops before the
 * escaped text would exceed max_chars bytes, never inside a character. */
static size_t report_escape(char* out, size_t size, const char* text, size_t max_chars,
                            int blank_controls) {
    static const char replacement[] = "\xef\xbf\xbd";
    size_t n = 0;
    if (size == 0) return 0;
    /* Leaves one byte for the terminator whatever the caller asks for, so out[n] below stays
       inside the buffer. */
    if (max_chars > size - 1) max_chars = size - 1;
    for (const char* p = text ? text : ""; *p;) {
        const unsigned char c = (unsigned char)*p;
        const char* piece = p;
        size_t len = jw_utf8_length(p);
        /* A byte that starts no valid character is still consumed as one byte, so the loop moves
           on even though three replacement bytes are written. */
        const size_t used = len ? len : 1;
        const int quote = c == '"' || c == '\\';
        if (c < 0x20) {
            if (!blank_controls) {
                ++p;
                continue;
            }
            piece = " ";
        } else if (len == 0) {
            piece = replacement;
            len = 3;
        }
        /* Backslash and character are counted together, so the text never ends in a lone backslash
           that would escape the closing quote. With one byte left, a quote mark stops the loop,
           while a plain letter would still fit. */
        if (n + (size_t)quote + len > max_chars) break;
        if (quote) out[n++] = '\\';
        memcpy(out + n, piece, len);
        n += len;
        p += used;
    }
    out[n] = '\0';
    return n;
}

/* Starts a member piece: separator, newline and indentation, then the key. */
static size_t rw_member_head(ReportWriter* w, char* buf, size_t size, const char* key) {
    int d = w->depth;
    size_t n = 0;
    /* The comma belongs to the new member and not to the one before it. If the whole piece is
       dropped, its comma goes with it and the document stays valid. */
    if (w->need_comma[d]) buf[n++] = ',';
    buf[n++] = '\n';
    for (int i = 0; i < d * 2 && n < size; ++i) buf[n++] = ' ';
    int k = snprintf(buf + n, size - n, "\"%s\": ", key);
    return n + (k > 0 ? (size_t)k : 0);
}

/* One member whose value is formatted text (already JSON). */
static void rw_member(ReportWriter* w, const char* key, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
/* Formats head and value into s_piece and then offers them as one piece. A value that does not fit
   s_piece is abandoned before anything reaches the report. Arguments must not point into s_piece;
   s_blob and local buffers are fine. */
static void rw_member(ReportWriter* w, const char* key, const char* fmt, ...) {
    size_t n = rw_member_head(w, s_piece, REPORT_PIECE_SIZE, key);
    va_list ap;
    va_start(ap, fmt);
    int v = vsnprintf(s_piece + n, REPORT_PIECE_SIZE - n, fmt, ap);
    va_end(ap);
    if (v < 0 || (size_t)v >= REPORT_PIECE_SIZE - n) return;
    size_t before = w->len;
    rw_put(w, s_piece, n + (size_t)v, 0);
    /* The level is marked as needing a comma only if the piece landed. Were it set after a dropped
       first member, the next one would follow the opening brace with a comma. */
    if (w->len != before) w->need_comma[w->depth] = 1;
}

/* Use this for plain text that may hold quotes or control characters; rw_member inserts its text
   unescaped. Text is cut at 2,047 escaped bytes, and null gives an empty string. */
static void rw_member_string(ReportWriter* w, const char* key, const char* text) {
    static char esc[2048];
    report_escape(esc, sizeof esc, text, sizeof esc - 1, 0);
    rw_member(w, key, "\"%s\"", esc);
}

static void rw_member_hex(ReportWriter* w, const char* key, uint32_t v) {
    rw_member(w, key, "\"0x%08X\"", v);
}

/* Opens an object member; it is closed by rw_close even when the opening was dropped. */
static int rw_open_object(ReportWriter* w, const char* key) {
    char head[128];
    size_t n = key ? rw_member_head(w, head, sizeof head, key) : 0;
    head[n++] = '{';
    if (w->depth + 1 >= REPORT_MAX_DEPTH) return 0;
    size_t before = w->len;
    rw_put(w, head, n, 0);
    if (w->len == before) return 0;
    /* The parent level gets its comma mark before depth moves on. The new level then starts
       without one, clearing what an earlier object at the same depth left behind. */
    w->need_comma[w->depth] = 1;
    ++w->depth;
    w->need_comma[w->depth] = 0;
    return 1;
}

static void rw_close_object(ReportWriter* w) {
    char tail[64];
    size_t n = 0;
    /* The depth drops first so that the bracket lines up with the line that opened the object. */
    --w->depth;
    tail[n++] = '\n';
    for (int i = 0; i < w->depth * 2; ++i) tail[n++] = ' ';
    tail[n++] = '}';
    rw_put(w, tail, n, 1);
}

/* Inserts member texts written by another module ("key": value, each followed by a comma). */
static void rw_raw_members(ReportWriter* w, const char* text, size_t n) {
    while (n && (text[n - 1] == '\n' || text[n - 1] == ' ')) --n;
    /* Text that was empty or only blanks adds nothing, which also keeps text[n - 1] below within
       bounds. */
    if (n == 0) return;
    char sep[4];
    size_t s = 0;
    if (w->need_comma[w->depth]) sep[s++] = ',';
    sep[s++] = '\n';
    /* Separator and text are checked as one length before either is written. Otherwise a separator
       could land without its text and leave a stray comma. */
    if (w->len + s + n > REPORT_LIMIT - REPORT_CLOSE_RESERVE) return;
    rw_put(w, sep, s, 0);
    rw_put(w, text, n, 0);
    /* Text that already ends in a comma serves as the separator for the next member, so no second
       comma is asked for. At least one more member has to follow such text, or the object would
       end in a comma. */
    w->need_comma[w->depth] = text[n - 1] != ',';
}

/* ---- Pieces built into a local text -------------------------------------------------------- */

typedef struct TextBuf {
    char* p;
    size_t size, len;
    int overflow;
} TextBuf;

static void tb_printf(TextBuf* t, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
static void tb_printf(TextBuf* t, const char* fmt, ...) {
    if (t->overflow) return;
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(t->p + t->len, t->size - t->len, fmt, ap);
    va_end(ap);
    /* One piece that does not fit ends the whole text, since later, shorter pieces could otherwise
       be added after a gap. Callers look at overflow and leave the member out instead of writing a
       half-finished array. */
    if (n < 0 || (size_t)n >= t->size - t->len) {
        t->overflow = 1;
        return;
    }
    t->len += (size_t)n;
}

/* Copies up to len guest bytes without going through the bus, and returns how many were copied; 0
   means the address is in neither scratchpad nor main RAM. The copy stops at the end of the region
   and does not wrap: with 2 MiB of RAM, 64 bytes asked for at 0x801FFFF0 give 16. */
uint32_t crash_peek_guest(uint32_t addr, uint8_t* dst, uint32_t len) {
    uint32_t phys = addr & 0x1FFFFFFFu;
    /* The subtraction is unsigned, so an address below the scratchpad wraps to a huge offset and
       one comparison covers both ends. For 0x1F8003F0 the offset is 0x3F0, which leaves 16 bytes. */
    uint32_t spad_off = phys - 0x1F800000u;
    if (spad_off <= 0x3FFu) {
        const uint8_t* spad = memory_get_scratchpad_ptr();
        if (!spad) return 0;
        uint32_t n = len < 0x400u - spad_off ? len : 0x400u - spad_off;
        memcpy(dst, spad + spad_off, n);
        return n;
    }
    if (addr & 0x1F800000u) return 0; /* bits 23-28: not main RAM */
    if (!g_psx_ram) return 0;
    /* The mask folds RAM mirrors onto the real memory, and the comparison after it rejects what
       still lies beyond the installed size. */
    uint32_t off = phys & g_psx_ram_mask;
    if (off >= g_psx_ram_size) return 0;
    if (len > g_psx_ram_size - off) len = g_psx_ram_size - off;
    memcpy(dst, g_psx_ram + off, len);
    return len;
}

/* Writes one memory window as address, length and hex digits. len may be at most 1,024, the size
   of the static buffer. With present 0, or an unreadable address, the member still appears with
   length 0 and empty hex, so a reader of the report finds the same keys each time. */
static void rw_peek(ReportWriter* w, const char* key, uint32_t addr, uint32_t len, int present) {
    static uint8_t bytes[1024];
    static char hex[2 * 1024 + 1];
    uint32_t got = present ? crash_peek_guest(addr, bytes, len) : 0;
    if (!present) addr = 0;
    for (uint32_t i = 0; i < got; ++i) {
        static const char digits[] = "0123456789abcdef";
        hex[2 * i] = digits[bytes[i] >> 4];
        hex[2 * i + 1] = digits[bytes[i] & 15];
    }
    hex[2 * got] = '\0';
    rw_member(w, key, "{\"addr\":\"0x%08X\",\"len\":%u,\"hex\":\"%s\"}", addr, got, hex);
}

static void report_ram_peeks(ReportWriter* w, const CPUState* cpu) {
    /* The low two bits are cleared to get a word address. Without a CPU both registers count as 0,
       and the windows then show the start of RAM. */
    uint32_t ra = cpu ? cpu->gpr[31] & ~3u : 0;
    uint32_t s0 = cpu ? cpu->gpr[16] & ~3u : 0;
    if (!rw_open_object(w, "ram_peeks")) return;
    /* The window starts 32 bytes before the return address, so it shows the call as well as the
       code after it. Addresses below 32 are used as they are, because subtracting would wrap to
       the top of the address space. */
    rw_peek(w, "ra", ra < 32 ? ra : ra - 32, 64, 1);
    rw_peek(w, "s0", s0 < 16 ? s0 : s0 - 16, 48, 1);
    uint32_t target = 0;
    /* A MIPS call returns to the instruction after its delay slot, so the call itself sits at ra -
       8. With ra 0x80010008 the word at 0x80010000 is read; 0x0C008000 there has opcode 3, a jal
       to 0x80020000. Register calls have another opcode and leave target at 0, which is shown as
       an empty window. */
    if (cpu && ra >= 8) {
        uint8_t b[4];
        if (crash_peek_guest(ra - 8, b, 4) == 4) {
            uint32_t word = (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) |
                            ((uint32_t)b[3] << 24);
            uint32_t op = mips_op(word);
            if (op == 2 || op == 3) target = mips_jump_target(ra - 8, word);
        }
    }
    rw_peek(w, "jal_target", target, 64, target != 0);
    rw_peek(w, "overlay_80165000", 0x80165000u, 64, 1);
    rw_peek(w, "scratchpad", 0x1F800000u, 1024, 1);
    rw_close_object(w);
}

static void report_cpu(ReportWriter* w, const CPUState* cpu) {
    if (!cpu) {
        rw_member(w, "cpu", "null");
        return;
    }
    if (!rw_open_object(w, "cpu")) return;
    rw_member_hex(w, "pc", cpu->pc);
    rw_member_hex(w, "hi", cpu->hi);
    rw_member_hex(w, "lo", cpu->lo);
    rw_member_hex(w, "sr", cpu->cop0[12]);
    rw_member_hex(w, "cause", cpu->cop0[13]);
    rw_member_hex(w, "epc", cpu->cop0[14]);
    rw_member(w, "iec", "%u", cpu->cop0[12] & 1u);
    rw_member(w, "im2", "%u", (cpu->cop0[12] >> 10) & 1u);
    /* Each register takes 12 characters with its quotes, plus a comma. Fourteen bytes apiece and
       four spare therefore hold all 32 along with the brackets and the terminator. */
    char gpr[32 * 14 + 4];
    TextBuf t = {gpr, sizeof gpr, 0, 0};
    tb_printf(&t, "[");
    for (int i = 0; i < 32; ++i) tb_printf(&t, "%s\"0x%08X\"", i ? "," : "", cpu->gpr[i]);
    tb_printf(&t, "]");
    if (!t.overflow) rw_member(w, "gpr", "%s", gpr);
    rw_close_object(w);
}

static void report_interp_unsupported(ReportWriter* w) {
    PsxInterpUnsupported u;
    psx_exec_report_interp_unsupported(&u);
    if (!rw_open_object(w, "interp_unsupported")) return;
    rw_member(w, "midblock_count", "%llu", (unsigned long long)u.midblock_count);
    rw_member_hex(w, "pc", u.pc);
    rw_member_hex(w, "insn", u.insn);
    rw_member_string(w, "reason", u.reason ? u.reason : "(none)");
    rw_member_hex(w, "block_entry", u.block_entry);
    rw_member_hex(w, "entry_ra", u.entry_ra);
    rw_member_hex(w, "entry_sp", u.entry_sp);
    rw_member(w, "insns_into_block", "%u", u.insns_into_block);
    rw_close_object(w);
}

static void report_overlay_loader(ReportWriter* w) {
    PsxOverlayFigures o;
    psx_exec_report_overlay_figures(&o);
    int frozen = o.load_frozen ? 1 : 0;
    int resim = psx_core_netplay_resimulating() ? 1 : 0;
    if (!rw_open_object(w, "overlay_loader")) return;
    rw_member_hex(w, "inprogress", o.inprogress);
    rw_member(w, "load_freeze", "%d", frozen);
    rw_member(w, "resimulating", "%d", resim);
    /* Derived here, not read from the loader: it is 1 only when loading is not frozen and no
       netplay resimulation is running. */
    rw_member(w, "loads_allowed", "%d", !frozen && !resim);
    rw_member(w, "active", "%u", o.active);
    rw_member(w, "valid_count", "%d", o.valid_count);
    rw_member(w, "registered", "%d", o.registered);
    rw_member(w, "regions_checked", "%d", o.regions_checked);
    rw_member_hex(w, "last_crc", o.last_crc);
    rw_member(w, "last_file_found", "%u", o.last_file_found);
    rw_member(w, "loads", "%d", o.loads);
    rw_member(w, "invalidations", "%d", o.invalidations);
    rw_member(w, "revalidations", "%d", o.revalidations);
    rw_member(w, "stale_blocked", "%llu", (unsigned long long)o.stale_blocked);
    rw_member(w, "disp_native", "%llu", (unsigned long long)o.disp_native);
    rw_member(w, "disp_interp", "%llu", (unsigned long long)o.disp_interp);
    rw_close_object(w);
}

static void report_recent_fn(ReportWriter* w) {
    uint64_t total = g_psx_recent_fn_i;
    uint64_t count = total < 64 ? total : 64;
    char addrs[64 * 13 + 4];
    TextBuf t = {addrs, sizeof addrs, 0, 0};
    tb_printf(&t, "[");
    for (uint64_t i = 0; i < count; ++i)
        tb_printf(&t, "%s\"0x%08X\"", i ? "," : "", g_psx_recent_fn[(total - count + i) & 0x3F]);
    tb_printf(&t, "]");
    if (!rw_open_object(w, "recent_fn")) return;
    rw_member(w, "total", "%llu", (unsigned long long)total);
    rw_member(w, "count", "%llu", (unsigned long long)count);
    if (!t.overflow) rw_member(w, "addrs", "%s", addrs);
    rw_close_object(w);
}

/* A member whose value is JSON written by another module into a buffer of the given size. */
static void report_blob_member(ReportWriter* w, const char* key, int (*writer)(char*, size_t),
                               size_t size) {
    if (size > sizeof s_blob) size = sizeof s_blob;
    s_blob[0] = '\0';
    int n = writer(s_blob, size);
    /* The writer's count must be below the size it was given. A count equal to or above it is
       treated as truncated JSON, which would break the whole document, so the member is left out. */
    if (n <= 0 || (size_t)n >= size) return; /* nothing, or cut short */
    rw_member(w, key, "%.*s", n, s_blob);
}

static void report_dispatch_tail(ReportWriter* w) {
    uint64_t total = psx_report_dispatch_ring_seq();
    /* Shows the newest 256 entries, oldest first, asked for by sequence number. With a total of
       300 the loop reads 44 to 299, and "total" still tells the reader that 44 earlier ones are
       not listed. */
    uint64_t count = total < 256 ? total : 256;
    TextBuf t = {s_blob, sizeof s_blob, 0, 0};
    tb_printf(&t, "[");
    for (uint64_t i = 0; i < count; ++i)
        tb_printf(&t, "%s\"0x%08X\"", i ? "," : "",
                  psx_report_dispatch_ring_get(total - count + i));
    tb_printf(&t, "]");
    if (!rw_open_object(w, "dispatch_tail")) return;
    rw_member(w, "total", "%llu", (unsigned long long)total);
    rw_member(w, "count", "%llu", (unsigned long long)count);
    if (!t.overflow) rw_member(w, "addrs", "%s", s_blob);
    rw_close_object(w);
}

static void report_unknown_dispatch_tail(ReportWriter* w) {
    uint64_t total = psx_report_unknown_ring_seq();
    uint64_t count = total < 50 ? total : 50;
    TextBuf t = {s_blob, sizeof s_blob, 0, 0};
    tb_printf(&t, "[");
    for (uint64_t i = 0; i < count; ++i) {
        /* The record is cleared before the call, so an entry the getter does not fill is printed
           as zeros and not as leftover stack contents. */
        CrashTraceUnknownRecord r;
        memset(&r, 0, sizeof r);
        psx_report_unknown_ring_get(&r, total - count + i);
        tb_printf(&t,
                  "%s{\"seq\":%llu,\"addr\":\"0x%08X\",\"phys\":\"0x%08X\",\"ra\":\"0x%08X\","
                  "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u}",
                  i ? "," : "", (unsigned long long)r.seq, r.addr, r.phys, r.ra, r.a0, r.a1,
                  r.frame);
    }
    tb_printf(&t, "]");
    if (!rw_open_object(w, "unknown_dispatch_tail")) return;
    rw_member(w, "total", "%llu", (unsigned long long)total);
    rw_member(w, "count", "%llu", (unsigned long long)count);
    if (!t.overflow) rw_member(w, "entries", "%s", s_blob);
    rw_close_object(w);
}

static void report_segment_misses(ReportWriter* w) {
    uint32_t pcs[50], homes[50], kinds[50];
    uint64_t counts[50];
    /* Returns at most 50 rows, the most frequent first, and all four arrays must have room for
       that many. "unique" can therefore be larger than the number of rows under "top". */
    int n = psx_segment_miss_summary(pcs, homes, counts, kinds, 50);
    TextBuf t = {s_blob, sizeof s_blob, 0, 0};
    tb_printf(&t, "[");
    for (int i = 0; i < n; ++i)
        tb_printf(&t, "%s{\"pc\":\"0x%08X\",\"home\":\"0x%08X\",\"count\":%llu,\"kind\":\"%s\"}",
                  i ? "," : "", pcs[i], homes[i], (unsigned long long)counts[i],
                  psx_segment_miss_kind_name((int)kinds[i]));
    tb_printf(&t, "]");
    if (!rw_open_object(w, "segment_misses")) return;
    rw_member(w, "total", "%llu", (unsigned long long)psx_segment_miss_total());
    rw_member(w, "unique", "%u", psx_segment_miss_unique());
    if (!t.overflow) rw_member(w, "top", "%s", s_blob);
    rw_close_object(w);
}

static void report_dirty_block_tail(ReportWriter* w) {
    uint64_t total = g_dirty_ram_block_log_seq;
    if (!rw_open_object(w, "dirty_block_tail")) return;
    rw_member(w, "total", "%llu", (unsigned long long)total);
    /* The log holds only the latest block, so the count is 0 or 1 while "total" counts every
       entry. */
    rw_member(w, "count", "%d", total ? 1 : 0);
    if (total) {
        const DirtyRamBlockLogEntry* e = &g_dirty_ram_block_log;
        rw_member(w, "entries",
                  "[{\"seq\":%llu,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"a0\":\"0x%08X\","
                  "\"a1\":\"0x%08X\",\"frame\":%u}]",
                  (unsigned long long)e->seq, e->target, e->ra, e->a0, e->a1, e->frame);
    } else {
        rw_member(w, "entries", "[]");
    }
    rw_close_object(w);
}

/* Writes the composed bytes beside the final name and renames them over it, with calls that are
 * safe inside a signal handler. */
static void report_write_failed(void) {
    static const char line[] =
        "zandrel: cannot write psx_last_run_report.json in the working folder (run report not "
        "kept)\n";
    ssize_t n = write(STDERR_FILENO, line, sizeof line - 1);
    (void)n;
}

static void report_write_file(const char* data, size_t len) {
    char tmp[96];
    /* The process id in the name keeps two processes that share a working folder from writing into
       the same temporary file. */
    snprintf(tmp, sizeof tmp, "psx_last_run_report.json.tmp.%ld", (long)getpid());
    int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        report_write_failed();
        return;
    }
    size_t off = 0;
    int ok = 1;
    /* write may accept only part of the data, so the loop goes on from where it stopped. An
       interrupted call is repeated; a result of 0 counts as a failure, since repeating it could
       loop forever. */
    while (off < len) {
        ssize_t n = write(fd, data + off, len - off);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = 0;
            break;
        }
        off += (size_t)n;
    }
    /* Some file systems report a failed write only at close, so its result decides too. The rename
       comes last: a reader sees either the previous report or the complete new one, and after a
       failure the previous one is still there. */
    if (close(fd) != 0) ok = 0;
    if (!ok || rename(tmp, "psx_last_run_report.json") != 0) {
        unlink(tmp);
        report_write_failed();
    }
}

/* UTC time as %Y-%m-%dT%H:%M:%SZ computed by hand: gmtime_r takes the time-zone lock, which a
 * crash handler must not wait for. */
static void report_utc_stamp(char* out, size_t size) {
    struct timespec ts;
    /* Times before 1970 are refused along with a failed clock call, so the divisions below never
       see a negative value. The stamp is then empty. */
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) {
        out[0] = '\0';
        return;
    }
    int64_t secs = (int64_t)ts.tv_sec;
    int64_t days = secs / 86400, rem = secs % 86400;
    /* Civil date from days since 1970-01-01 (proleptic Gregorian). */
    int64_t z = days + 719468;
    /* Years are counted from 1 March, which puts the leap day at the end of the year, and 146,097
       days make one 400-year era. For 1 January 1970, z is 719468: era 4, day 135080 of the era,
       year 369 of the era and day 306 of that year. mp 10 then gives day 1, month 1, and since
       January belongs to the next calendar year, 369 + 1600 + 1 = 1970. */
    int64_t era = z / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t day = doy - (153 * mp + 2) / 5 + 1;
    int64_t month = mp < 10 ? mp + 3 : mp - 9;
    int64_t year = yoe + era * 400 + (month <= 2);
    if (year > 9999) year = 9999;
    snprintf(out, size, "%04d-%02d-%02dT%02d:%02d:%02dZ", (int)year, (int)month, (int)day,
             (int)(rem / 3600), (int)(rem % 3600 / 60), (int)(rem % 60));
}

/* Composes the report from the current state and writes it to the working folder. A null or empty
   reason becomes "(unknown)". A call made while another is composing, on any thread, returns at
   once and its reason is not recorded. */
void psx_crash_trace_dump(const char* reason) {
    /* A signal arriving while the report is being composed must not clobber the buffer. */
    if (__atomic_exchange_n(&s_composing, 1, __ATOMIC_ACQ_REL)) return;
    static char reason_esc[400];
    static char degraded_esc[660];
    static char origin_esc[256];
    static char phase_esc[128];
    if (!reason || !reason[0]) reason = "(unknown)";
    report_escape(reason_esc, sizeof reason_esc, reason, 382, 0);
    const char* degraded = psx_exec_report_autocompile_degraded_reason();
    if (degraded)
        report_escape(degraded_esc, sizeof degraded_esc, degraded, 638, 1);
    else
        degraded_esc[0] = '\0';
    report_escape(origin_esc, sizeof origin_esc, psx_crash_trace_exit_origin(), 255, 0);
    report_escape(phase_esc, sizeof phase_esc, psx_crash_trace_phase(), 127, 0);
    char stamp[32] = "";
    report_utc_stamp(stamp, sizeof stamp);

    ReportWriter w;
    /* Zero means level 0 with no comma due, which is what the first member after the opening brace
       needs. */
    memset(&w, 0, sizeof w);
    /* May be null if the server was never given a CPU; report_cpu then writes null and the
       register-based peeks start from address 0. */
    const CPUState* cpu = debug_cpu_ptr;
    rw_put(&w, "{", 1, 0);
    rw_member(&w, "reason", "\"%s\"", reason_esc);
    rw_member(&w, "exit_origin", "\"%s\"", origin_esc);
    rw_member(&w, "phase", "\"%s\"", phase_esc);
    rw_member(&w, "autocompile_degraded", "%d", degraded ? 1 : 0);
    rw_member(&w, "autocompile_degraded_reason", "\"%s\"", degraded_esc);
    rw_member_string(&w, "build", "rev " ZANDREL_BUILD_REVISION ", built " __DATE__ " " __TIME__);
    rw_member(&w, "timestamp", "\"%s\"", stamp);
    rw_member(&w, "frame", "%llu", (unsigned long long)s_frame_count);
    rw_member(&w, "dispatch_depth", "%d", g_psx_dispatch_depth);
    rw_member(&w, "chained_transfers", "%llu", (unsigned long long)g_psx_chain_taken);
    rw_member_hex(&w, "last_func_addr", g_debug_current_func_addr);
    rw_member_hex(&w, "last_store_pc", g_debug_last_store_pc);
    report_interp_unsupported(&w);
    report_cpu(&w, cpu);
    report_ram_peeks(&w, cpu);
    report_overlay_loader(&w);
    rw_member_hex(&w, "recursion_func", g_psx_recursion_func);
    report_recent_fn(&w);
    {
        int n = psx_exec_report_interp_members_json(s_blob, 8192);
        /* The members are written as bare text and not wrapped in an object, so a cut-off result
           has to be refused here. */
        if (n > 0 && n < 8192) rw_raw_members(&w, s_blob, (size_t)n);
    }
    report_blob_member(&w, "stack_profile", psx_core_stack_profile_json, 24576);
    report_blob_member(&w, "xprobe", psx_exec_report_xprobe_json, 1u << 20);
    report_blob_member(&w, "ce_profile", psx_report_ce_profile_json, 49152);
    report_dispatch_tail(&w);
    report_unknown_dispatch_tail(&w);
    report_segment_misses(&w);
    report_dirty_block_tail(&w);
    /* Written as a closing piece, so the outer object is closed even when the ordinary space has
       run out. */
    rw_put(&w, "\n}\n", 3, 1);
    report_write_file(s_report, w.len);
    /* Released only after the file is written, because s_report is in use until then. */
    __atomic_store_n(&s_composing, 0, __ATOMIC_RELEASE);
}
