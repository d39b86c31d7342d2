/* The machine-state container: writers (file, compressed buffer, raw buffer), the header check
 * and the reader. The reader checks every section (each one whole, the closing CRC-32 over all
 * bytes before it, lengths against each id's size before anything is inflated, inflated bytes
 * capped for the whole container, every payload that has a validator validated) before it
 * applies anything; a device that still refuses its payload while applying makes the reader put
 * the machine back from a backup taken just before. The reader prints nothing: its callers report
 * boot_state_last_error once. */
#include "boot_state.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <zlib.h>

#include "atomic_write.h"
#include "boot_state_sections.h"
#include "user_file.h"
#include "gpu_backend.h"
#include "gpu_state.h"
#include "gte_hooks.h"
#include "interrupts.h"
#include "psx_device_service.h"
#include "psx_dirty_ram.h"
#include "psx_kernel_bless.h"
#include "psx_memory.h"
#include "pst_cursor.h"
#include "root_counters.h"
#include "spu_state.h"

/* Both directions share one little-endian layout: a fixed header, then sections that carry an id,
   flags and a 64-bit stored length. When saving, save_buffer owns a growing writer,
   boot_state_save_to walks the section table and picks a module row's save or write_own_section,
   and write_digest closes the bytes. When loading, check_all turns the bytes into a directory of
   payload pointers, and apply_directory applies them in container order. The VRAM mirror, the last
   error and the armed capture are unlocked file-scope state, so calls must not overlap between
   threads. */
#define VRAM_BYTES (1024u * 512u * 2u)
/* One row is 1024 pixels of 2 bytes; 512 such rows make up VRAM_BYTES, which is 1,048,576. */
#define VRAM_ROW_BYTES 2048u
/* Payloads shorter than this are stored plain; one of exactly 256 bytes is already compressed. */
#define COMPRESS_MIN 256u
#define MAX_SECTIONS 256u

/* Invariant: len never exceeds cap. save_buffer allocates buf, frees it when any step fails and
   hands it to its caller on success. raw does two things: it turns compression off and lets
   write_vram use the mirror. */
typedef struct BootStateWriter {
    uint8_t* buf;
    uint64_t len;
    uint64_t cap;
    int raw;
    /* Why the state could not be written, when it is not a failed allocation. */
    char why[160];
} BootStateWriter;

/* payload points either into the container itself (flags 0) or at inflated (flags 1). Only
   inflated is owned, so the container bytes must stay alive for as long as the directory is used. */
typedef struct BootStateSectionEntry {
    uint32_t id;
    const uint8_t* payload;
    uint32_t length;
    uint8_t* inflated;
} BootStateSectionEntry;

/* A copy of VRAM kept between raw saves so that unchanged rows need not be copied again. It is
   allocated on first use and then kept. */
static uint8_t* s_vram_mirror;
/* The dirty rows describe changes since the mirror was last in step with VRAM. This flag must be
   cleared whenever that link breaks; otherwise an incremental save would mix in old rows. */
static int s_vram_mirror_valid;
static int s_last_dirty_rows = 512;
static int s_last_incremental;
/* An empty string means that no capture is armed. */
static char s_capture_path[512];
static uint32_t s_capture_bios;
static uint32_t s_capture_entry;
static char s_last_error[256];

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1000.0 + (double)ts.tv_nsec / 1e6;
}

/* Text beyond 255 characters is cut. s_last_error must not be passed as an argument, because the
   formatter would read and write the same buffer. */
static void set_error(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(s_last_error, sizeof s_last_error, fmt, ap);
    va_end(ap);
}

const char* boot_state_last_error(void) { return s_last_error; }

/* Bytes are written low first whatever the host's order: 0x12345678 becomes 78 56 34 12. */
static void put_u32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

/* Each byte is widened to uint32_t before its shift; a plain int would overflow when p[3] is 0x80
   or more. */
static uint32_t get_u32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static uint64_t get_u64(const uint8_t* p) {
    return (uint64_t)get_u32(p) | (uint64_t)get_u32(p + 4) << 32;
}

/* ---- Writing -------------------------------------------------------------------------------- */

static int bs_write(BootStateWriter* w, const void* data, uint64_t n) {
    /* Leaving early for an empty payload keeps memcpy away from a null pointer, which
       write_own_section allows for a memory of size 0. */
    if (n == 0) return 1;
    if (w->len + n > w->cap) {
        /* The capacity doubles until the data fits, so many small writes cause few reallocations:
           with a cap of 0x200000 and 0x500000 bytes needed it goes to 0x400000 and then 0x800000.
           The limit inside the loop stops the doubling before it can wrap around. */
        uint64_t cap = w->cap ? w->cap : 0x40000u;
        while (cap < w->len + n) {
            if (cap > (UINT64_C(1) << 62)) return 0;
            cap *= 2;
        }
        /* The result goes into its own variable because a failed realloc leaves the old block
           allocated, and save_buffer still has to free it through w->buf. */
        uint8_t* grown = (uint8_t*)realloc(w->buf, (size_t)cap);
        if (!grown) return 0;
        w->buf = grown;
        w->cap = cap;
    }
    memcpy(w->buf + w->len, data, (size_t)n);
    w->len += n;
    return 1;
}

/* Sixteen bytes are filled: the id word, with just the low 8 bits of id used, the flags word, and
   the 64-bit stored length with its low half first, as get_u64 reads it. */
static int write_header(BootStateWriter* w, uint32_t id, uint32_t flags, uint64_t stored) {
    uint8_t h[BOOT_STATE_SECTION_HEADER_BYTES];
    put_u32(h, id & 0xFFu);
    put_u32(h + 4, flags);
    put_u32(h + 8, (uint32_t)stored);
    put_u32(h + 12, (uint32_t)(stored >> 32));
    return bs_write(w, h, sizeof h);
}

static int write_section(BootStateWriter* w, uint32_t id, const void* data, uint64_t length) {
    /* The upper limit exists because the plain length is stored in a 32-bit prefix. */
    if (!w->raw && length >= COMPRESS_MIN && length <= 0xFFFFFFFFu) {
        uLongf bound = compressBound((uLong)length);
        uint8_t* z = (uint8_t*)malloc((size_t)bound + 4u);
        if (z) {
            put_u32(z, (uint32_t)length);
            uLongf out = bound;
            if (compress2(z + 4, &out, (const Bytef*)data, (uLong)length, 1) == Z_OK) {
                /* A compressed section holds the plain length in 4 bytes and then the zlib stream,
                   and the stored length counts both. A stream of 1000 bytes gives a stored length
                   of 1004. */
                int ok = write_header(w, id, 1u, (uint64_t)out + 4u) &&
                         bs_write(w, z, (uint64_t)out + 4u);
                free(z);
                return ok;
            }
            free(z);
        }
    }
    /* Also the fallback when the scratch buffer could not be allocated or zlib failed: the section
       is then stored plain instead of failing the save. */
    return write_header(w, id, 0u, length) && bs_write(w, data, length);
}

/* A payload whose length is known before it is written: a temporary buffer and its writer. */
static int write_device(BootStateWriter* w, uint32_t id, uint32_t (*bytes)(void),
                        void (*fill)(uint8_t*)) {
    uint32_t n = bytes();
    /* malloc(0) may return null, which the next line would take for a failed allocation, so at
       least one byte is requested. */
    uint8_t* tmp = (uint8_t*)malloc(n ? n : 1u);
    if (!tmp) return 0;
    /* Bytes that fill leaves untouched become zero instead of old heap contents, so equal machine
       states give equal bytes. */
    memset(tmp, 0, n ? n : 1u);
    fill(tmp);
    int ok = write_section(w, id, tmp, n);
    free(tmp);
    return ok;
}

/* A section a module row carries: the row's save into a temporary buffer. */
static int write_row(BootStateWriter* w, const BootStateSection* s) {
    const PsxMachineModule* row = boot_state_section_row(s);
    if (!row) {
        snprintf(w->why, sizeof w->why, "section %u: no module row \"%s\" is registered%s", s->id,
                 s->row, boot_state_module_rows_registered() ? "" : " (the machine is not booted)");
        return 0;
    }
    /* A row's save is called twice: with null it gives the size, with a buffer it writes and
       returns the bytes written. The two numbers must agree, or the section is refused. */
    const uint32_t n = row->save(NULL);
    uint8_t* tmp = (uint8_t*)malloc(n ? n : 1u);
    if (!tmp) return 0;
    memset(tmp, 0, n ? n : 1u);
    const uint32_t written = row->save(tmp);
    int ok = 0;
    if (written != n)
        snprintf(w->why, sizeof w->why, "section %u: the %s row wrote %u bytes, not the %u it gave",
                 s->id, s->row, written, n);
    else
        ok = write_section(w, s->id, tmp, n);
    free(tmp);
    return ok;
}

/* Every pending cycle charge goes into the clock, as the runtime's batch flush does it. */
static void fold_pending_cycles(void) {
    /* Charges wait in two places, the global batch and an optional local accumulator. Both are
       read and emptied before the clock moves, so the same charge cannot be added twice. */
    uint64_t pending = g_psx_cyc_batch;
    if (g_psx_cyc_local_acc && *g_psx_cyc_local_acc) {
        pending += *g_psx_cyc_local_acc;
        *g_psx_cyc_local_acc = 0;
    }
    psx_cyc_batch_clear();
    while (pending) {
        /* The clock is advanced in steps that fit 32 bits: pending 0x100000005 is spent as
           0xFFFFFFFF and then 6. */
        uint32_t n = pending > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)pending;
        pending -= n;
        /* During a replay or conservative stepping the slow advance does the whole job. Otherwise
           the clock is added to directly, and devices are served once their next due cycle is
           reached, but not from within a running device service, which would re-enter it. */
        if (g_ls_replay_active || g_event_step_conservative) {
            psx_advance_cycles_slow(n);
        } else {
            psx_clock_add(n);
            if (psx_cycle_count >= psx_next_service_cycle && !psx_in_device_service)
                psx_devices_service_to_now();
        }
    }
}

static int write_vram(BootStateWriter* w) {
    /* Compressed saves, and raw ones without dirty tracking, read the whole VRAM. They leave the
       mirror and the dirty rows alone, so a later raw save can still rely on both. */
    if (!w->raw || !gpu_vram_dirty_tracking()) {
        uint8_t* tmp = (uint8_t*)malloc(VRAM_BYTES);
        if (!tmp) return 0;
        gr_vram_transfer_out(0, 0, 1024, 512, (uint16_t*)tmp);
        s_last_dirty_rows = 512;
        s_last_incremental = 0;
        int ok = write_section(w, BOOT_STATE_SEC_VRAM, tmp, VRAM_BYTES);
        free(tmp);
        return ok;
    }
    if (!s_vram_mirror) {
        s_vram_mirror = (uint8_t*)malloc(VRAM_BYTES);
        if (!s_vram_mirror) return 0;
        s_vram_mirror_valid = 0;
    }
    /* With no directly readable VRAM there is nothing to copy row by row, so the back end is asked
       for the full picture instead. */
    const uint16_t* vram = gpu_get_vram();
    if (!vram) {
        gr_vram_transfer_out(0, 0, 1024, 512, (uint16_t*)s_vram_mirror);
        s_last_dirty_rows = 512;
        s_last_incremental = 0;
    } else if (!s_vram_mirror_valid || gpu_vram_dirty_row_count() > 511) {
        memcpy(s_vram_mirror, vram, VRAM_BYTES);
        s_last_dirty_rows = 512;
        s_last_incremental = 0;
    } else {
        /* One bit for each row, 64 rows to a word: row 130 is bit 2 of word 2, and its bytes start
           at 130 * 2048 = 266240. */
        const uint64_t* mask = gpu_vram_dirty_mask();
        int rows = 0;
        for (int r = 0; r < 512; ++r) {
            if (!((mask[r / 64] >> (r % 64)) & 1u)) continue;
            memcpy(s_vram_mirror + (size_t)r * VRAM_ROW_BYTES,
                   (const uint8_t*)vram + (size_t)r * VRAM_ROW_BYTES, VRAM_ROW_BYTES);
            ++rows;
        }
        s_last_dirty_rows = rows;
        s_last_incremental = 1;
    }
    s_vram_mirror_valid = 1;
    /* An optional check of the row tracking: VRAM is read in full and compared. On a difference
       the mirror takes the real contents, so the saved section is right even if a row was not
       marked. Without memory for the scratch copy the check is skipped. */
    if (gpu_vram_dirty_verify_enabled()) {
        uint8_t* scratch = (uint8_t*)malloc(VRAM_BYTES);
        if (scratch) {
            gr_vram_transfer_out(0, 0, 1024, 512, (uint16_t*)scratch);
            if (memcmp(scratch, s_vram_mirror, VRAM_BYTES) != 0) {
                fprintf(
                    stderr,
                    "zandrel: VRAM dirty VERIFY FAIL dirty_rows=%u incr=%d — forcing full mirror\n",
                    (unsigned)s_last_dirty_rows, s_last_incremental);
                memcpy(s_vram_mirror, scratch, VRAM_BYTES);
                s_last_dirty_rows = 512;
                s_last_incremental = 0;
            }
            free(scratch);
        }
    }
    /* The rows may be cleared only now that the mirror matches VRAM. Cleared earlier, a change
       could be lost for the next incremental save. */
    gpu_vram_dirty_clear();
    return write_section(w, BOOT_STATE_SEC_VRAM, s_vram_mirror, VRAM_BYTES);
}

static int write_cpu(BootStateWriter* w, const CPUState* cpu) {
    /* The registers are written word by word, not as the struct, so padding and host byte order
       stay out of the container. The order gives 131 words, 524 bytes, and fixed offsets that
       apply_section reads back: pc at 128, cop0 at 140, gte_data at 268 and gte_ctrl at 396. */
    uint8_t cpu_bytes[PSX_CPU_SAVED_BYTES];
    PstCursor c = pst_cursor_over(cpu_bytes, sizeof cpu_bytes);
    for (uint32_t i = 0; i < 32; ++i) pst_w_u32(&c, cpu->gpr[i]);
    pst_w_u32(&c, cpu->pc);
    pst_w_u32(&c, cpu->hi);
    pst_w_u32(&c, cpu->lo);
    for (uint32_t i = 0; i < 32; ++i) pst_w_u32(&c, cpu->cop0[i]);
    for (uint32_t i = 0; i < 32; ++i) pst_w_u32(&c, cpu->gte_data[i]);
    for (uint32_t i = 0; i < 32; ++i) pst_w_u32(&c, cpu->gte_ctrl[i]);
    return write_section(w, BOOT_STATE_SEC_CPU, cpu_bytes, sizeof cpu_bytes);
}

/* The sections no module row carries: the CPU record, the memories, the interrupt lines, the
 * clock and the dirty bitmap. */
static int write_own_section(BootStateWriter* w, uint32_t id, const CPUState* cpu,
                             uint32_t mod_bytes) {
    switch (id) {
    case BOOT_STATE_SEC_CPU: return write_cpu(w, cpu);
    case BOOT_STATE_SEC_RAM: {
        const uint8_t* ram = memory_get_ram_ptr();
        const uint32_t ram_bytes = memory_get_ram_bytes();
        /* A null pointer is acceptable only for a memory of size 0, which gives an empty section. */
        return (ram || !ram_bytes) && write_section(w, id, ram, ram_bytes);
    }
    case BOOT_STATE_SEC_SCRATCHPAD: {
        const uint8_t* spad = memory_get_scratchpad_ptr();
        return spad && write_section(w, id, spad, 1024);
    }
    case BOOT_STATE_SEC_MOD_MEMORY:
        /* Without mod memory no section is written at all and the step still succeeds. The
           header's section count allows for this. */
        return !mod_bytes ||
               write_device(w, id, psx_mod_memory_snapshot_bytes, psx_mod_memory_snapshot_write);
    case BOOT_STATE_SEC_IRQ: {
        uint8_t irq[12];
        put_u32(irq, i_stat);
        put_u32(irq + 4, i_mask);
        put_u32(irq + 8, interrupts_get_cycles_since_vblank());
        return write_section(w, id, irq, sizeof irq);
    }
    case BOOT_STATE_SEC_CLOCK: {
        uint8_t clk[8];
        put_u32(clk, (uint32_t)psx_cycle_count);
        put_u32(clk + 4, (uint32_t)(psx_cycle_count >> 32));
        return write_section(w, id, clk, sizeof clk);
    }
    case BOOT_STATE_SEC_VRAM: return write_vram(w);
    case BOOT_STATE_SEC_SPU_RAM: {
        const uint8_t* spu_ram = spu_get_ram_ptr();
        const uint32_t spu_ram_bytes = spu_get_ram_bytes();
        return (spu_ram || !spu_ram_bytes) && write_section(w, id, spu_ram, spu_ram_bytes);
    }
    case BOOT_STATE_SEC_DIRTY: {
        uint8_t bitmap[256];
        uint32_t words_n = dirty_ram_get_bitmap_word_count();
        if (words_n > 64) words_n = 64;
        PstCursor c = pst_cursor_over(bitmap, sizeof bitmap);
        for (uint32_t i = 0; i < words_n; ++i) pst_w_u32(&c, dirty_ram_get_bitmap_word(i));
        return write_section(w, id, bitmap, (uint64_t)words_n * 4u);
    }
    /* A table entry with neither a row nor a case here fails the save, instead of leaving the
       header's count wrong. */
    default: return 0;
    }
}

/* fold = 0 leaves pending charges where they are (the reader's private backup, which must put
 * back exactly what was there). */
static int boot_state_save_to(BootStateWriter* w, const CPUState* cpu, uint32_t bios_id,
                              uint32_t entry_pc, int fold) {
    if (!cpu) {
        snprintf(w->why, sizeof w->why, "no CPU record");
        return 0;
    }
    /* Every pending charge into the clock and every device up to it, before any section: a state
     * whose devices lag the clock would resume with the lag dropped (the restore syncs the devices
     * to the restored clock), and with the charges folded later the sections written before would
     * not match the clock. */
    if (fold) {
        fold_pending_cycles();
        if (!psx_in_device_service) psx_devices_catch_up();
    }
    const uint32_t mod_bytes = psx_mod_memory_snapshot_bytes();
    uint32_t cookie = psx_mod_memory_layout_cookie();
    /* The cookie also encodes the RAM size, so a state from a 2 MiB machine does not match an 8
       MiB one. boot_state_check_buffer applies the same XOR. */
    if (psx_ram_8mb_active()) cookie ^= BOOT_STATE_RAM_COOKIE_XOR;
    uint8_t h[BOOT_STATE_HEADER_BYTES];
    put_u32(h, BOOT_STATE_MAGIC);
    put_u32(h + 4, mod_bytes ? BOOT_STATE_VERSION_MOD_MEMORY : BOOT_STATE_VERSION);
    put_u32(h + 8, bios_id);
    put_u32(h + 12, entry_pc);
    put_u32(h + 16, BOOT_STATE_CODEGEN_HASH);
    put_u32(h + 20, BOOT_STATE_ABI_TAG);
    put_u32(h + 24, BOOT_STATE_CODEGEN_VERSION);
    /* The count is fixed before any section is written, so it has to change together with the
       section table. A wrong count makes check_sections_whole look for the closing digest in the
       wrong place. */
    put_u32(h + 28, mod_bytes ? 18u : 17u); /* the digest included */
    put_u32(h + 32, cookie);
    if (!bs_write(w, h, sizeof h)) return 0;

    for (int i = 0; i < boot_state_section_count(); ++i) {
        const BootStateSection* s = boot_state_section_at(i);
        /* The first section that fails ends the save; save_buffer then throws away the partial
           bytes. */
        if (!(s->row ? write_row(w, s) : write_own_section(w, s->id, cpu, mod_bytes))) return 0;
    }
    return 1;
}

static uint32_t digest_of(const uint8_t* data, size_t length) {
    uLong crc = crc32(0L, Z_NULL, 0);
    while (length > 0) {
        /* zlib takes the length as a uInt, so long input goes in pieces of at most 1 GiB. Passing
           the running value back in gives the same CRC as one call would. */
        const uInt n = length > 0x40000000u ? 0x40000000u : (uInt)length;
        crc = crc32(crc, data, n);
        data += n;
        length -= n;
    }
    return (uint32_t)crc;
}

/* The closing section: bit flips anywhere before it (uncompressed sections included, which
 * nothing else would notice) make a load refuse the container. */
static int write_digest(BootStateWriter* w) {
    uint8_t d[BOOT_STATE_DIGEST_BYTES];
    /* Computed before the digest's own section header is appended, so it covers exactly the bytes
       in front of that header. check_sections_whole sums up to the same point. */
    put_u32(d, digest_of(w->buf, (size_t)w->len));
    return write_header(w, BOOT_STATE_SEC_DIGEST, 0u, sizeof d) && bs_write(w, d, sizeof d);
}

static int save_buffer(const CPUState* cpu, uint32_t bios_id, uint32_t entry_pc, uint8_t** out,
                       size_t* out_length, int raw, int fold) {
    if (!out || !out_length) return 0;
    *out = NULL;
    *out_length = 0;
    BootStateWriter w = {NULL, 0, 0, raw, ""};
    /* Start sizes of 12 MiB for raw and 2 MiB for compressed output; bs_write grows the buffer if
       they do not suffice. */
    w.cap = raw ? 0xC00000u : 0x200000u;
    w.buf = (uint8_t*)malloc((size_t)w.cap);
    /* The order counts: the digest must come after the last section. Any failure frees the buffer
       and leaves *out null, so the caller has nothing to release. */
    if (!w.buf || !boot_state_save_to(&w, cpu, bios_id, entry_pc, fold) || !write_digest(&w)) {
        free(w.buf);
        set_error("%s", w.why[0] ? w.why : "out of memory");
        return 0;
    }
    *out = w.buf;
    *out_length = (size_t)w.len;
    return 1;
}

/* Builds the compressed form. On success the caller owns *out and must free it. Pending cycles are
   folded in, so the call moves the running machine's clock. */
int boot_state_save_buffer(const CPUState* cpu, uint32_t bios_id, uint32_t entry_pc, uint8_t** out,
                           size_t* out_length) {
    return save_buffer(cpu, bios_id, entry_pc, out, out_length, 0, 1);
}

/* Same contract as boot_state_save_buffer, but the sections are stored plain and VRAM can come
   from the mirror, trading size for speed. */
int boot_state_save_buffer_raw(const CPUState* cpu, uint32_t bios_id, uint32_t entry_pc,
                               uint8_t** out, size_t* out_length) {
    return save_buffer(cpu, bios_id, entry_pc, out, out_length, 1, 1);
}

/* The complete container is built in memory before the file is touched, so a state that cannot be
   built leaves an existing file as it was. A null or empty path returns 0 without a message. */
int boot_state_save(const CPUState* cpu, uint32_t bios_id, uint32_t entry_pc, const char* path) {
    if (!path || !*path) return 0;
    uint8_t* data = NULL;
    size_t length = 0;
    if (!boot_state_save_buffer(cpu, bios_id, entry_pc, &data, &length)) {
        fprintf(stderr, "boot_state: cannot build the state for %s: %s\n", path, s_last_error);
        return 0;
    }
    char* err = NULL;
    int ok = zandrel_write_file_atomic(path, data, length, &err) == 0;
    if (!ok) {
        fprintf(stderr, "boot_state: %s\n", err ? err : "write failed");
        free(err);
    }
    free(data);
    return ok;
}

/* ---- Check ---------------------------------------------------------------------------------- */

static void append_reason(char* buf, size_t size, const char* text) {
    if (!buf || size == 0 || !text || !*text) return;
    size_t used = strnlen(buf, size);
    /* A full buffer drops further reasons, and the text stays terminated. Otherwise reasons are
       joined by commas and the last one is cut to the room left. */
    if (used >= size - 1) return;
    if (used) {
        buf[used++] = ',';
        buf[used] = '\0';
        if (used >= size - 1) return;
    }
    size_t room = size - 1 - used;
    size_t n = strlen(text);
    if (n > room) n = room;
    memcpy(buf + used, text, n);
    buf[used + n] = '\0';
}

/* One header field that does not match: its "name=got(want ...)" text joins the reasons. */
static int header_mismatch(char* reason, size_t reason_size, const char* fmt, ...) {
    char tmp[96];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf(tmp, sizeof tmp, fmt, ap);
    va_end(ap);
    append_reason(reason, reason_size, tmp);
    /* The constant 0 lets the caller note the text and clear its ok flag in one statement. */
    return 0;
}

int boot_state_check_buffer(const uint8_t* data, size_t length, uint32_t bios_id, uint32_t entry_pc,
                            char* reason, size_t reason_size) {
    if (reason && reason_size) reason[0] = '\0';
    if (!data || length < BOOT_STATE_HEADER_BYTES) {
        append_reason(reason, reason_size, "missing_or_truncated");
        return 0;
    }
    if (length > BOOT_STATE_MAX_BYTES) {
        append_reason(reason, reason_size, "too_large");
        return 0;
    }
    /* Most mismatches only clear this flag, so the reason can list several fields at once. The
       memory cookie is the exception and ends the check immediately. */
    int ok = 1;
    const uint32_t magic = get_u32(data);
    if (magic != BOOT_STATE_MAGIC)
        ok = header_mismatch(reason, reason_size, "magic=%08X(want %08X)", magic, BOOT_STATE_MAGIC);
    uint32_t want_cookie = psx_mod_memory_layout_cookie();
    const int big = psx_ram_8mb_active();
    if (big) want_cookie ^= BOOT_STATE_RAM_COOKIE_XOR;
    const uint32_t cookie = get_u32(data + 32);
    if (cookie != want_cookie) {
        /* If flipping the RAM bits makes the cookies equal, the RAM size is the sole difference.
           The state's size is then the opposite of the running one: 2 when this machine has 8 MiB,
           else 8. */
        if ((cookie ^ BOOT_STATE_RAM_COOKIE_XOR) == want_cookie) {
            header_mismatch(reason, reason_size, "main_ram=%uMiB(want %uMiB)", big ? 2u : 8u,
                            memory_get_ram_bytes() >> 20);
        } else {
            append_reason(reason, reason_size, "enhancement_memory_layout");
        }
        return 0;
    }
    const uint32_t version = get_u32(data + 4);
    /* Versions 7 and 8 are refused like any other mismatch, but with a text that says why. */
    if (version == 7 || version == 8)
        ok = header_mismatch(reason, reason_size,
                             "version=%u(want %u..%u: an older format without a checksum)", version,
                             BOOT_STATE_VERSION, BOOT_STATE_VERSION_MOD_MEMORY);
    else if (version != BOOT_STATE_VERSION && version != BOOT_STATE_VERSION_MOD_MEMORY)
        ok = header_mismatch(reason, reason_size, "version=%u(want %u..%u)", version,
                             BOOT_STATE_VERSION, BOOT_STATE_VERSION_MOD_MEMORY);
    if (get_u32(data + 8) != bios_id)
        ok = header_mismatch(reason, reason_size, "bios=%08X(want %08X)", get_u32(data + 8),
                             bios_id);
    if (get_u32(data + 12) != entry_pc)
        ok = header_mismatch(reason, reason_size, "entry=%08X(want %08X)", get_u32(data + 12),
                             entry_pc);
    if (get_u32(data + 16) != BOOT_STATE_CODEGEN_HASH)
        ok = header_mismatch(reason, reason_size, "codegen_hash=%08X(want %08X)",
                             get_u32(data + 16), BOOT_STATE_CODEGEN_HASH);
    if (get_u32(data + 20) != BOOT_STATE_ABI_TAG)
        ok = header_mismatch(reason, reason_size, "abi_tag=%d(want %d)", (int)get_u32(data + 20),
                             (int)BOOT_STATE_ABI_TAG);
    if (get_u32(data + 24) != BOOT_STATE_CODEGEN_VERSION)
        ok = header_mismatch(reason, reason_size, "codegen_ver=%u(want %u)", get_u32(data + 24),
                             BOOT_STATE_CODEGEN_VERSION);
    return ok;
}

/* ---- Reading -------------------------------------------------------------------------------- */

/* The payload size one of the container's own sections must have in this machine; 0 for the
 * others. */
static int expected_length(uint32_t id, uint32_t* out) {
    switch (id) {
    case BOOT_STATE_SEC_CPU: *out = PSX_CPU_SAVED_BYTES; return 1;
    case BOOT_STATE_SEC_RAM: *out = memory_get_ram_bytes(); return 1;
    case BOOT_STATE_SEC_SCRATCHPAD: *out = 1024; return 1;
    case BOOT_STATE_SEC_IRQ: *out = 12; return 1; /* 8 is accepted too */
    case BOOT_STATE_SEC_CLOCK: *out = 8; return 1;
    case BOOT_STATE_SEC_VRAM: *out = VRAM_BYTES; return 1;
    case BOOT_STATE_SEC_SPU_RAM: *out = spu_get_ram_bytes(); return 1;
    default: return 0;
    }
}

/* The controller's eleven interrupt lines, and the longest VBlank countdown a run keeps: the
 * VBlank is held back only while a memory-card transfer still makes progress, which no game
 * keeps up for ten seconds (600 frames of the longer, PAL, frame). */
#define IRQ_LINES_MASK 0x7FFu
/* The product is 406,425,600, which fits 32-bit unsigned arithmetic. */
#define IRQ_VBLANK_HELD_MAX (600u * 677376u)

static int irq_payload_valid(const uint8_t* p, uint32_t n) {
    /* The 8-byte form lacks the VBlank counter; apply_section then sets that counter to 0. */
    if (n != 8 && n != 12) return 0;
    if ((get_u32(p) & ~IRQ_LINES_MASK) || (get_u32(p + 4) & ~IRQ_LINES_MASK)) return 0;
    return n == 8 || get_u32(p + 8) < IRQ_VBLANK_HELD_MAX;
}

/* A row section's length against the one its row's save gives (no row: none fits). */
static int row_length_fits(const BootStateSection* s, uint64_t length) {
    const PsxMachineModule* row = boot_state_section_row(s);
    if (!row) return 0;
    /* An exact row must match the size its save reports now, an at-most row may be shorter, and
       any other kind is bound by the container limit alone and relies on the row to judge its own
       bytes. */
    switch (s->length) {
    case BOOT_STATE_LENGTH_EXACT: return length == row->save(NULL);
    case BOOT_STATE_LENGTH_AT_MOST: return length <= row->save(NULL);
    default: return length <= BOOT_STATE_MAX_BYTES;
    }
}

static int length_fits(uint32_t id, uint64_t length) {
    uint32_t want;
    const BootStateSection* s = boot_state_section_with_id(id);
    if (s && s->row) return row_length_fits(s, length);
    /* Has to come before expected_length, which knows just the 12-byte form and would refuse the
       8-byte one. */
    if (id == BOOT_STATE_SEC_IRQ) return length == 8 || length == 12;
    if (id == BOOT_STATE_SEC_DIGEST) return length == BOOT_STATE_DIGEST_BYTES;
    if (id == BOOT_STATE_SEC_DIRTY)
        return length % 4 == 0 && length / 4 <= dirty_ram_get_bitmap_word_count();
    if (expected_length(id, &want)) return length == want;
    if (id == BOOT_STATE_SEC_MOD_MEMORY) return length == psx_mod_memory_snapshot_bytes();
    /* An unknown id passes if its length is within the limit. apply_section then ignores it, so an
       extra section does not spoil a load. */
    return length <= BOOT_STATE_MAX_BYTES;
}

static int payload_valid(uint32_t id, const uint8_t* p, uint32_t n) {
    const BootStateSection* s = boot_state_section_with_id(id);
    /* A validator from the section table takes precedence over the built-in checks. Sections with
       neither get a second look at their length. */
    if (s && s->validate) return s->validate(p, n) != 0;
    switch (id) {
    case BOOT_STATE_SEC_IRQ: return irq_payload_valid(p, n);
    case BOOT_STATE_SEC_MOD_MEMORY: return psx_mod_memory_snapshot_validate(p, n) != 0;
    default: return length_fits(id, n);
    }
}

static void free_directory(BootStateSectionEntry* dir, uint32_t count) {
    /* Accepting null lets callers free the directory without asking whether the checks got as far
       as building one. */
    if (!dir) return;
    for (uint32_t i = 0; i < count; ++i) free(dir[i].inflated);
    free(dir);
}

/* Every counted section lies whole inside the input and the last one is the checksum of all
 * bytes before it; 0 with s_last_error set otherwise. Reads only the section headers, so a
 * truncated or damaged container is refused before anything is inflated. */
static int check_sections_whole(const uint8_t* data, size_t length) {
    const uint32_t count = get_u32(data + 28);
    if (count < 1 || count > MAX_SECTIONS) {
        set_error("section count %u (want 1..%u)", count, MAX_SECTIONS);
        return 0;
    }
    size_t at = BOOT_STATE_HEADER_BYTES, last_at = 0;
    uint32_t last_id = 0, last_flags = 0;
    uint64_t last_stored = 0;
    for (uint32_t i = 0; i < count; ++i) {
        /* at never passes length, so the subtraction cannot wrap. Adding the header size to at and
           comparing would need an overflow check of its own. */
        if (length - at < BOOT_STATE_SECTION_HEADER_BYTES) {
            set_error("truncated: the data ends (at %zu bytes) before section %u of %u", length,
                      i + 1, count);
            return 0;
        }
        const uint64_t stored = get_u64(data + at + 8);
        const size_t left = length - at - BOOT_STATE_SECTION_HEADER_BYTES;
        /* Compared as 64-bit values before stored is added to at, so a huge length is refused here
           and cannot wrap the position. */
        if (stored > left) {
            set_error("truncated: section %u (%u of %u) has %llu bytes, only %zu are left",
                      get_u32(data + at), i + 1, count, (unsigned long long)stored, left);
            return 0;
        }
        last_at = at;
        last_id = get_u32(data + at);
        last_flags = get_u32(data + at + 4);
        last_stored = stored;
        at += BOOT_STATE_SECTION_HEADER_BYTES + (size_t)stored;
    }
    /* The digest must be the last counted section and stored plain; a sum in any other place would
       not cover the whole container. */
    if (last_id != BOOT_STATE_SEC_DIGEST || last_flags != 0 ||
        last_stored != BOOT_STATE_DIGEST_BYTES) {
        set_error("damaged: the closing checksum section is missing (the last section is %u)",
                  last_id);
        return 0;
    }
    const uint32_t stored_digest = get_u32(data + last_at + BOOT_STATE_SECTION_HEADER_BYTES);
    const uint32_t digest = digest_of(data, last_at);
    if (stored_digest != digest) {
        set_error("damaged: checksum mismatch (stored %08X, the data gives %08X)", stored_digest,
                  digest);
        return 0;
    }
    return 1;
}

/* Builds the directory; 0 with s_last_error set when any section is unusable. */
static int read_directory(const uint8_t* data, size_t length, BootStateSectionEntry** out_dir,
                          uint32_t* out_count, double* inflate_ms) {
    *out_dir = NULL;
    *out_count = 0;
    /* The count is checked again because the restore path in boot_state_load_buffer comes here
       directly, without check_sections_whole. */
    const uint32_t count = get_u32(data + 28);
    if (count < 1 || count > MAX_SECTIONS) {
        set_error("section count %u (want 1..%u)", count, MAX_SECTIONS);
        return 0;
    }
    if (length < BOOT_STATE_HEADER_BYTES + BOOT_STATE_SECTION_HEADER_BYTES) {
        set_error("truncated: no section header");
        return 0;
    }
    /* calloc leaves inflated null in the entries not reached yet, so free_directory can run over
       the full count after a failure halfway. */
    BootStateSectionEntry* dir = (BootStateSectionEntry*)calloc(count, sizeof *dir);
    if (!dir) {
        set_error("out of memory");
        return 0;
    }
    uint64_t inflated_total = 0;
    uint32_t present = 0;
    size_t at = BOOT_STATE_HEADER_BYTES;
    for (uint32_t i = 0; i < count; ++i) {
        if (length - at < BOOT_STATE_SECTION_HEADER_BYTES) {
            set_error("truncated before section %u of %u", i + 1, count);
            goto fail;
        }
        const uint32_t id = get_u32(data + at);
        const uint32_t flags = get_u32(data + at + 4);
        const uint64_t stored = get_u64(data + at + 8);
        at += BOOT_STATE_SECTION_HEADER_BYTES;
        if (stored > BOOT_STATE_MAX_BYTES || stored > length - at) {
            set_error("section %u: stored length %llu exceeds the %zu bytes left", id,
                      (unsigned long long)stored, length - at);
            goto fail;
        }
        const uint8_t* p = data + at;
        dir[i].id = id;
        const BootStateSection* section = boot_state_section_with_id(id);
        /* Refused now, since without its row the section would fall through apply_section's switch
           and be dropped silently. */
        if (section && section->row && !boot_state_section_row(section)) {
            set_error("section %u: no module row \"%s\" is registered to take it%s", id,
                      section->row,
                      boot_state_module_rows_registered() ? "" : " (the machine is not booted)");
            goto fail;
        }
        if (flags == 0) {
            if (!length_fits(id, stored)) {
                set_error("section %u: length %llu is wrong for this section", id,
                          (unsigned long long)stored);
                goto fail;
            }
            /* A plain payload is not copied; the entry points into the caller's data. */
            dir[i].payload = p;
            dir[i].length = (uint32_t)stored;
        } else if (flags == 1) {
            if (stored < 4) {
                set_error("section %u: compressed payload of %llu bytes has no length", id,
                          (unsigned long long)stored);
                goto fail;
            }
            const uint32_t raw = get_u32(p);
            /* The plain length is read from the prefix and has to suit the section before memory
               is allocated for it. */
            if (raw < 1 || raw > BOOT_STATE_MAX_BYTES || !length_fits(id, raw)) {
                set_error("section %u: length %u is wrong for this section", id, raw);
                goto fail;
            }
            /* The sum over the compressed sections is capped too, because many sections that are
               acceptable one by one could still add up to far more than a machine state. */
            inflated_total += raw;
            if (inflated_total > BOOT_STATE_MAX_BYTES) {
                set_error("section %u: inflated sections exceed %u bytes", id,
                          BOOT_STATE_MAX_BYTES);
                goto fail;
            }
            double t0 = now_ms();
            dir[i].inflated = (uint8_t*)malloc(raw);
            if (!dir[i].inflated) {
                set_error("section %u: out of memory", id);
                goto fail;
            }
            uLongf out_len = raw;
            int zr = uncompress(dir[i].inflated, &out_len, p + 4, (uLong)(stored - 4));
            *inflate_ms += now_ms() - t0;
            /* The length is compared as well, because a valid stream that is shorter than its
               prefix claims also returns Z_OK. */
            if (zr != Z_OK || out_len != raw) {
                set_error("section %u: compressed payload is damaged (zlib %d, %lu of %u bytes)",
                          id, zr, (unsigned long)out_len, raw);
                goto fail;
            }
            dir[i].payload = dir[i].inflated;
            dir[i].length = raw;
        } else {
            set_error("section %u: unknown flags %u", id, flags);
            goto fail;
        }
        if (!payload_valid(id, dir[i].payload, dir[i].length)) {
            set_error("section %u: payload refused by its device", id);
            goto fail;
        }
        /* Ids from 32 upwards have no bit in the mask, and shifting by them would be undefined. */
        if (id < 32) present |= 1u << id;
        at += (size_t)stored;
    }
    {
        /* 0xFFFE asks for ids 1 to 15, and 0x2FFFE adds id 17 when this machine has mod memory.
           The digest's bit is added to either. */
        const uint32_t required =
            (psx_mod_memory_snapshot_bytes() ? 0x2FFFEu : 0xFFFEu) | 1u << BOOT_STATE_SEC_DIGEST;
        /* The lowest missing id is the one named: if only section 3 is absent, missing is 8 and
           the search stops at 3. */
        const uint32_t missing = required & ~present;
        if (missing) {
            uint32_t first = 0;
            while (!((missing >> first) & 1u)) ++first;
            set_error("section %u missing", first);
            goto fail;
        }
    }
    *out_dir = dir;
    *out_count = count;
    return 1;
/* The shared exit frees what was inflated so far. The outputs still hold null and 0 from the
   start. */
fail:
    free_directory(dir, count);
    return 0;
}

typedef struct ApplyTimes {
    double ram, vram, spuram, other;
} ApplyTimes;

/* Copies one checked payload into the machine. Lengths are not tested here, so an entry must have
   passed read_directory first. Returns 0 if a row or the mod memory refuses its bytes. */
static int apply_section(const BootStateSectionEntry* e, CPUState* cpu, ApplyTimes* t) {
    const uint8_t* p = e->payload;
    const double t0 = now_ms();
    double* bucket = &t->other;
    int ok = 1;
    const BootStateSection* section = boot_state_section_with_id(e->id);
    const PsxMachineModule* row = section ? boot_state_section_row(section) : NULL;
    if (row) {
        ok = row->load(p, e->length) != 0;
        *bucket += now_ms() - t0;
        return ok;
    }
    switch (e->id) {
    case BOOT_STATE_SEC_CPU: {
        for (uint32_t i = 0; i < 32; ++i) cpu->gpr[i] = get_u32(p + 4 * i);
        cpu->pc = get_u32(p + 128);
        cpu->hi = get_u32(p + 132);
        cpu->lo = get_u32(p + 136);
        for (uint32_t i = 0; i < 32; ++i) cpu->cop0[i] = get_u32(p + 140 + 4 * i);
        for (uint32_t i = 0; i < 32; ++i) cpu->gte_data[i] = get_u32(p + 268 + 4 * i);
        for (uint32_t i = 0; i < 32; ++i) cpu->gte_ctrl[i] = get_u32(p + 396 + 4 * i);
        /* Runs after both GTE register files are loaded, since it works on the record as a whole. */
        gte_canonicalize_cpu_state(cpu);
        break;
    }
    case BOOT_STATE_SEC_RAM:
        bucket = &t->ram;
        memcpy(memory_get_ram_ptr(), p, e->length);
        /* The copy bypasses the normal memory writes, so the kernel tracking has to be told which
           range changed. */
        psx_kernel_bless_note_range(0, e->length);
        break;
    case BOOT_STATE_SEC_SCRATCHPAD: memcpy(memory_get_scratchpad_ptr(), p, 1024); break;
    case BOOT_STATE_SEC_IRQ:
        i_stat = get_u32(p);
        i_mask = get_u32(p + 4);
        interrupts_set_cycles_since_vblank(e->length >= 12 ? get_u32(p + 8) : 0);
        break;
    case BOOT_STATE_SEC_CLOCK: psx_clock_set(get_u64(p)); break;
    case BOOT_STATE_SEC_VRAM:
        bucket = &t->vram;
        gr_vram_transfer_in(0, 0, 1024, 512, (const uint16_t*)p);
        /* After the transfer VRAM equals the payload, so the mirror can be filled from it and the
           dirty rows cleared. Without tracking or memory the mirror is marked invalid instead, and
           the next raw save that uses it copies in full. */
        if (gpu_vram_dirty_tracking() &&
            (s_vram_mirror || (s_vram_mirror = (uint8_t*)malloc(VRAM_BYTES)))) {
            memcpy(s_vram_mirror, p, VRAM_BYTES);
            s_vram_mirror_valid = 1;
            gpu_vram_dirty_clear();
        } else {
            s_vram_mirror_valid = 0;
        }
        break;
    case BOOT_STATE_SEC_SPU_RAM:
        bucket = &t->spuram;
        memcpy(spu_get_ram_ptr(), p, e->length);
        break;
    case BOOT_STATE_SEC_DIRTY: {
        uint32_t words[64];
        const uint32_t n = e->length / 4;
        for (uint32_t i = 0; i < n && i < 64; ++i) words[i] = get_u32(p + 4 * i);
        dirty_ram_set_bitmap_words(words, n);
        break;
    }
    case BOOT_STATE_SEC_MOD_MEMORY: ok = psx_mod_memory_snapshot_read(p, e->length) != 0; break;
    /* The digest and unknown ids end here: they were checked, and there is nothing to apply. */
    default: break;
    }
    *bucket += now_ms() - t0;
    return ok;
}

static int apply_directory(const BootStateSectionEntry* dir, uint32_t count, CPUState* cpu,
                           ApplyTimes* t, uint32_t* failed_id) {
    int ok = 1;
    /* Stops at the first refusal, with the earlier sections already in the machine. Undoing them
       is the caller's task, and *failed_id is set only in this case. */
    for (uint32_t i = 0; i < count && ok; ++i) {
        if (!apply_section(&dir[i], cpu, t)) {
            *failed_id = dir[i].id;
            ok = 0;
        }
    }
    psx_irq_quiet_forget(); /* sections may have replaced the interrupt registers, CAUSE, the clock */
    return ok;
}

/* The checks of a load, in the order that names the most useful reason: the header (another
 * build, BIOS or game), then the sections whole and the checksum (truncation, damage), then each
 * section's length and fields. On success the directory is the caller's to free. */
static int check_all(const uint8_t* data, size_t length, uint32_t bios_id, uint32_t entry_pc,
                     BootStateSectionEntry** dir, uint32_t* count, double* inflate_ms) {
    char reason[256];
    if (!boot_state_check_buffer(data, length, bios_id, entry_pc, reason, sizeof reason)) {
        set_error("%s", reason[0] ? reason : "unknown");
        return 0;
    }
    /* The order protects read_directory: nothing is inflated until the sections are whole and the
       checksum matches. */
    return check_sections_whole(data, length) &&
           read_directory(data, length, dir, count, inflate_ms);
}

int boot_state_verify_buffer(const uint8_t* data, size_t length, uint32_t bios_id,
                             uint32_t entry_pc, char* reason, size_t reason_size) {
    /* The previous error is kept and put back, so that a mere check does not replace the message
       of an earlier load or save. */
    char kept[sizeof s_last_error];
    memcpy(kept, s_last_error, sizeof kept);
    s_last_error[0] = '\0';
    BootStateSectionEntry* dir = NULL;
    uint32_t count = 0;
    double ignored = 0.0;
    const int ok = check_all(data, length, bios_id, entry_pc, &dir, &count, &ignored);
    free_directory(dir, count);
    /* The reason has to be copied out before the old error text is restored on the next line. */
    if (reason && reason_size) snprintf(reason, reason_size, "%s", ok ? "" : s_last_error);
    memcpy(s_last_error, kept, sizeof kept);
    return ok;
}

int boot_state_load_buffer(const uint8_t* data, size_t length, uint32_t bios_id, uint32_t entry_pc,
                           CPUState* cpu) {
    const double start = now_ms();
    s_last_error[0] = '\0';
    if (!cpu) {
        set_error("no CPU record");
        return 0;
    }
    BootStateSectionEntry* dir = NULL;
    uint32_t count = 0;
    double inflate_ms = 0.0;
    /* Up to this point nothing in the machine has been touched, so a refused container costs no
       backup. */
    if (!check_all(data, length, bios_id, entry_pc, &dir, &count, &inflate_ms)) return 0;
    /* A device may still refuse a payload that passed its length check: keep what is running so
     * that such a load changes nothing. */
    uint8_t* backup = NULL;
    size_t backup_len = 0;
    /* The container carries only selected CPU fields. This full copy brings back the rest of the
       record if the load has to be undone. */
    CPUState cpu_before = *cpu;
    /* Raw for speed, and with fold 0 so that taking the backup does not advance the clock. It must
       be complete before the first section is applied. */
    if (!save_buffer(cpu, bios_id, entry_pc, &backup, &backup_len, 1, 0)) {
        free_directory(dir, count);
        set_error("out of memory for the backup of the running machine");
        return 0;
    }
    ApplyTimes t = {0, 0, 0, 0};
    uint32_t failed_id = 0;
    const int ok = apply_directory(dir, count, cpu, &t, &failed_id);
    free_directory(dir, count);
    if (!ok) {
        BootStateSectionEntry* bdir = NULL;
        uint32_t bcount = 0;
        double ignored = 0.0;
        ApplyTimes bt = {0, 0, 0, 0};
        uint32_t bfailed = 0;
        /* The backup was built a moment ago by this process, so its header and checksum are not
           compared again; the directory is still read with its own checks. */
        const int restored = read_directory(backup, backup_len, &bdir, &bcount, &ignored) &&
                             apply_directory(bdir, bcount, cpu, &bt, &bfailed);
        free_directory(bdir, bcount);
        free(backup);
        *cpu = cpu_before;
        set_error("section %u: payload refused by its device%s", failed_id,
                  restored ? "" : " (the running machine could not be put back)");
        return 0;
    }
    free(backup);
    /* Reached only when the new RAM contents are there to stay, after the last section has been
       applied. */
    overlay_watch_invalidate_after_ram_restore();
    fprintf(stderr,
            "savestate: load_timing read=0.0 inflate=%.1f apply_ram=%.1f apply_vram=%.1f "
            "apply_spuram=%.1f apply_other=%.1f total=%.1f ms (file=%zu)\n",
            inflate_ms, t.ram, t.vram, t.spuram, t.other, now_ms() - start, length);
    return 1;
}

/* The whole file into a new buffer; 0 with s_last_error set. */
static uint8_t* read_state_file(const char* path, size_t* out_length) {
    char why[700];
    FILE* f = zandrel_user_file_fopen(path, why, sizeof why);
    if (!f) {
        /* The load's line names the file already: a plain open failure says only its cause; a
         * folder or special file in its place says what it is. */
        if (errno == EISDIR || errno == EINVAL)
            set_error("%s", why);
        else
            set_error("cannot open the file: %s", strerror(errno));
        return NULL;
    }
    /* Stays -1 when the seek fails, and ftell gives -1 too, so the range check below catches both
       and the message tells them apart from a short file. */
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    if (size < (long)BOOT_STATE_HEADER_BYTES || size > (long)BOOT_STATE_MAX_BYTES) {
        fclose(f);
        if (size < 0)
            set_error("cannot read the file: %s", strerror(errno ? errno : EIO));
        else if (size < (long)BOOT_STATE_HEADER_BYTES)
            set_error("truncated: %ld bytes, shorter than the %u-byte header", size,
                      BOOT_STATE_HEADER_BYTES);
        else
            set_error("%ld bytes, more than a machine state can be (%u)", size,
                      BOOT_STATE_MAX_BYTES);
        return NULL;
    }
    uint8_t* data = (uint8_t*)malloc((size_t)size);
    /* Cleared so that an old error is not reported. A short read that sets no errno is then
       described as EIO. */
    errno = 0;
    if (!data || fseek(f, 0, SEEK_SET) != 0 || fread(data, 1, (size_t)size, f) != (size_t)size) {
        set_error("cannot read the file: %s", strerror(errno ? errno : (data ? EIO : ENOMEM)));
        free(data);
        fclose(f);
        return NULL;
    }
    fclose(f);
    *out_length = (size_t)size;
    return data;
}

/* Reads the whole file, passes it to the buffer loader and frees it in both outcomes. The reason
   for a 0 is in boot_state_last_error. */
int boot_state_load(const char* path, uint32_t bios_id, uint32_t entry_pc, CPUState* cpu) {
    size_t size = 0;
    uint8_t* data = read_state_file(path, &size);
    if (!data) return 0;
    int ok = boot_state_load_buffer(data, size, bios_id, entry_pc, cpu);
    free(data);
    return ok;
}

/* ---- Boot capture and mirror queries ---------------------------------------------------------- */

int boot_state_set_capture(const char* path, uint32_t bios_id, uint32_t entry_pc) {
    /* Disarmed first, so a null path cancels an earlier capture and a path that is too long leaves
       none armed. */
    s_capture_path[0] = '\0';
    s_capture_bios = bios_id;
    s_capture_entry = entry_pc;
    if (!path) return 1;
    /* A cut path would write the state somewhere the user never named. */
    const size_t length = strlen(path);
    /* The buffer holds 511 characters and the terminator, so a path of 512 characters is refused. */
    if (length >= sizeof s_capture_path) {
        fprintf(stderr,
                "boot_state: boot capture not armed: the path is %zu bytes, longer than %zu\n",
                length, sizeof s_capture_path - 1);
        return 0;
    }
    memcpy(s_capture_path, path, length + 1);
    return 1;
}

void boot_state_trigger_capture(CPUState* cpu) {
    if (!s_capture_path[0]) return;
    char path[sizeof s_capture_path];
    memcpy(path, s_capture_path, sizeof path);
    /* Cleared before the save, which makes the capture one-shot: a failed save or a null cpu uses
       it up as well. */
    s_capture_path[0] = '\0';
    if (cpu && !boot_state_save(cpu, s_capture_bios, s_capture_entry, path))
        fprintf(stderr, "boot_state: boot capture to %s failed\n", path);
}

int boot_state_last_vram_dirty_rows(void) { return s_last_dirty_rows; }
int boot_state_last_vram_incremental(void) { return s_last_incremental; }
/* The buffer stays allocated; with the flag cleared the next mirrored save copies all 512 rows.
   The two statistics go back to their full-copy values. */
void boot_state_vram_mirror_reset(void) {
    s_vram_mirror_valid = 0;
    s_last_dirty_rows = 512;
    s_last_incremental = 0;
}
