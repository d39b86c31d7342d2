/* Data-shard recorder: records which bytes one guest function reads (with their entry values)
 * and writes, and replays the run when the function is entered again with the same arguments
 * while every byte it read still holds the recorded value. Accesses that cannot be captured
 * (device registers, DMA, a thread switch, re-entry, too many bytes) poison the recording. */
#include "psx_datashard.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../disc/psx_crc32.h"
#include "cpu_state.h"
#include "json_writer.h"
#include "psx_dirty_ram.h"
#include "psx_ram_store.h"
#include "psx_memory.h"

/* Handles one recording at a time, shared through file state. psx_datashard_enter first looks for
   a stored shard to replay and otherwise arms the recorder; the note functions then flag bytes
   while the guest function runs, and psx_datashard_ret turns the flags into a shard when that same
   call returns. A poisoned recording stays armed until that return, so nothing new starts in
   between, and is then dropped. Finished shards are linked into hash buckets in memory and also
   written to the cache folder if one was set. */
#define DS_BUCKETS 64u
#define DS_KEYS_SEEN 256u
#define DS_REPLAY_PIECE 2048u
/* Flat addresses put RAM at 0 and the scratchpad here, so one set of per-byte arrays covers both. */
#define DS_SCRATCH_FLAT 0x800000u
#define DS_PATH_MAX 1024u

static int s_enabled;
/* A read flag means the byte was read before the function wrote it, and s_entry_value holds a
   meaningful byte only where that flag is set. The three arrays are allocated together or not at
   all. */
static uint8_t *s_read_flag, *s_write_flag, *s_entry_value;
/* The pages touched by the current recording, in order of first touch, so that a reset and the
   range scan need not walk the whole flat space. */
static uint32_t s_pages[DS_PAGES];
static uint32_t s_page_count;
static uint8_t s_page_touched[DS_PAGES];
/* A byte that is read and later written counts twice, once for each flag. */
static uint32_t s_bytes_touched;
static int s_poisoned;
/* Identifies the call being recorded: its CPU, stack pointer and return address recognise the
   matching return, and the arguments are kept because the registers will have changed by then. */
static struct {
    CPUState* cpu;
    uint32_t key, sp, ra, a[4];
    uint64_t cycle;
} s_armed;
static uint32_t s_keys_seen[DS_KEYS_SEEN];
static uint32_t s_keys_seen_count;
static DsShard* s_buckets[DS_BUCKETS];
static char s_cache_dir[DS_PATH_MAX];
static DsStats s_st;

/* The order must match k_offsets in poison, which these values index. */
enum { POISON_MMIO, POISON_DMA, POISON_THREAD, POISON_BUDGET, POISON_STALE };

/* Accepts only a single plain folder name, so the id cannot lead out of the base folder:
   "disc_1.2" passes, while "a/b" and ".." do not. */
static int path_component_ok(const char* s) {
    if (s[0] == '\0' || strcmp(s, ".") == 0 || strcmp(s, "..") == 0) return 0;
    for (; *s != '\0'; ++s)
        if (!((*s >= 'a' && *s <= 'z') || (*s >= 'A' && *s <= 'Z') || (*s >= '0' && *s <= '9') ||
              *s == '-' || *s == '_' || *s == '.'))
            return 0;
    return 1;
}

void ds_init(const char* base_folder, const char* game_id) {
    char dir[DS_PATH_MAX];
    int n;
    if (base_folder == NULL || game_id == NULL) return;
    if (!path_component_ok(game_id)) {
        fprintf(stderr, "zandrel: datashards: game id \"%s\" is not a safe folder name\n", game_id);
        return;
    }
    n = snprintf(dir, sizeof dir, "%s/%s/datashards", base_folder, game_id);
    if (n < 0 || (size_t)n >= sizeof dir - 32u) {
        fprintf(stderr, "zandrel: datashards: cache folder path too long under %s\n", base_folder);
        return;
    }
    snprintf(s_cache_dir, sizeof s_cache_dir, "%s", dir);
    /* Best effort: a folder that cannot be made leaves shards in memory only. */
    snprintf(dir, sizeof dir, "%s/%s", base_folder, game_id);
    /* mkdir makes one level only, so the game's folder comes before the shard folder inside it. */
    mkdir(dir, 0755);
    mkdir(s_cache_dir, 0755);
}

void ds_set_enabled(int enabled) { s_enabled = enabled != 0; }
const DsStats* ds_stats(void) { return &s_st; }

static void poison(int reason) {
    static const size_t k_offsets[] = {
        offsetof(DsStats, poison_mmio), offsetof(DsStats, poison_dma),
        offsetof(DsStats, poison_thread), offsetof(DsStats, poison_budget),
        offsetof(DsStats, poison_stale)};
    /* Only the first reason is counted for a recording. g_ds_recording stays set, so the call is
       still followed to its return. */
    if (!g_ds_recording || s_poisoned) return;
    s_poisoned = 1;
    ++s_st.captures_poisoned;
    ++*(uint32_t*)(void*)((char*)&s_st + k_offsets[reason]);
    s_st.last_poison_key = s_armed.key;
}

void ds_note_dma_write(void) { poison(POISON_DMA); }
void ds_note_thread_switch(void) { poison(POISON_THREAD); }
void ds_note_mmio(void) { poison(POISON_MMIO); }

static uint8_t* flat_ptr(uint32_t flat) {
    return flat < DS_SCRATCH_FLAT ? memory_get_ram_ptr() + flat
                                  : memory_get_scratchpad_ptr() + (flat - DS_SCRATCH_FLAT);
}

/* Flat address of a guest access, or -1 (ignored) / -2 (poisons: a device register). */
static int64_t flat_of(uint32_t address) {
    uint32_t phys = address & 0x1FFFFFFFu;
    /* The scratchpad lands at its flat base: 0x1F800010 becomes 0x800010. */
    if (phys >= 0x1F800000u && phys <= 0x1F8003FFu) return (int64_t)phys - 0x1F000000;
    /* Addresses from 0x1FC00000 up are the BIOS ROM and beyond; ROM bytes do not change, so they
       are no input worth checking. */
    if ((phys & 0x1F800000u) != 0u) return phys < 0x1FC00000u ? -2 : -1;
    /* RAM mirrors fold onto one flat address, so a byte reached through two mirrors is recorded
       once. */
    return phys & g_psx_ram_mask;
}

static void touch_page(uint32_t flat) {
    uint32_t page = flat / DS_PAGE_BYTES;
    if (s_page_touched[page]) return;
    s_page_touched[page] = 1;
    s_pages[s_page_count++] = page;
}

static void note(uint32_t address, int n, int is_write) {
    int64_t f;
    int i;
    if (!g_ds_recording || s_poisoned) return;
    f = flat_of(address);
    if (f == -2) {
        poison(POISON_MMIO);
        return;
    }
    if (f < 0) return;
    for (i = 0; i < n && (uint32_t)f + (uint32_t)i < DS_FLAT_BYTES; ++i) {
        uint32_t flat = (uint32_t)f + (uint32_t)i;
        /* A byte the function has already written is its own output, so reading it back is not an
           input. After a byte write at 0x101, a four-byte read at 0x100 records only 0x100, 0x102
           and 0x103. */
        if (s_write_flag[flat] || (!is_write && s_read_flag[flat])) continue;
        if (is_write) {
            s_write_flag[flat] = 1;
        } else {
            s_read_flag[flat] = 1;
            /* The write flag is still clear here, so memory holds the value the byte had when the
               function was entered. */
            s_entry_value[flat] = *flat_ptr(flat);
        }
        touch_page(flat);
        if (++s_bytes_touched > DS_BYTE_BUDGET) {
            poison(POISON_BUDGET);
            return;
        }
    }
}

void ds_note_read(uint32_t address, int size) { note(address, size, 0); }
void ds_note_write(uint32_t address, int size) { note(address, size, 1); }

/* Clears the flags of the touched pages alone. s_entry_value may keep old bytes, since it is read
   only under a read flag. The recording switch is left to the caller. */
void ds_recorder_reset(void) {
    uint32_t i;
    for (i = 0; i < s_page_count; ++i) {
        uint32_t page = s_pages[i], base = page * DS_PAGE_BYTES;
        uint32_t len = base + DS_PAGE_BYTES <= DS_FLAT_BYTES ? DS_PAGE_BYTES : DS_FLAT_BYTES - base;
        if (s_read_flag != NULL) memset(s_read_flag + base, 0, len);
        if (s_write_flag != NULL) memset(s_write_flag + base, 0, len);
        s_page_touched[page] = 0;
    }
    s_page_count = 0;
    s_bytes_touched = 0;
    s_poisoned = 0;
}

static void remember_key(uint32_t key) {
    uint32_t i;
    for (i = 0; i < s_keys_seen_count; ++i)
        if (s_keys_seen[i] == key) return;
    if (s_keys_seen_count < DS_KEYS_SEEN) s_keys_seen[s_keys_seen_count++] = key;
}

/* Maps 0 to 14 to gpr[1] to gpr[15], then gpr[24], gpr[25], hi and lo. The registers left out
   include those a function preserves by the MIPS calling convention, and the stack pointer and
   return address. Building, replaying and the file format all depend on this order. */
static uint32_t* reg_slot(CPUState* cpu, int i) {
    if (i < 15) return &cpu->gpr[1 + i];
    if (i == 15) return &cpu->gpr[24];
    if (i == 16) return &cpu->gpr[25];
    return i == 17 ? &cpu->hi : &cpu->lo;
}

static int shard_matches(const DsShard* s) {
    /* The recorded bytes of all ranges lie back to back, so the pointer moves on by each range's
       length. */
    const uint8_t* data = s->read_data;
    uint32_t r, j;
    for (r = 0; r < s->read_count; ++r) {
        for (j = 0; j < s->read_ranges[r].len; ++j)
            if (*flat_ptr(s->read_ranges[r].flat + j) != data[j]) return 0;
        data += s->read_ranges[r].len;
    }
    return 1;
}

/* Applies a shard whose arguments and read bytes have already been matched: memory first, then
   registers, then time. */
static int replay(CPUState* cpu, DsShard* s) {
    const uint8_t* data = s->write_data;
    uint32_t r, j, i;
    uint64_t left = s->cycles;
    for (r = 0; r < s->write_count; ++r) {
        const DsRange* w = &s->write_ranges[r];
        /* Writes go through the bus rather than straight into memory. Flat 0x800010 plus
           0x1F000000 gives the scratchpad address 0x1F800010, while RAM bytes get the 0x80000000
           segment. */
        for (j = 0; j < w->len; ++j)
            psx_write_byte(
                w->flat + j + (w->flat + j < DS_SCRATCH_FLAT ? 0x80000000u : 0x1F000000u), data[j]);
        if (w->flat < DS_SCRATCH_FLAT) {
            /* A range can run from the last RAM page into the scratchpad, which is adjacent in
               flat space when RAM reaches that far; only the RAM part is marked. */
            uint32_t ram_len =
                w->flat + w->len <= DS_SCRATCH_FLAT ? w->len : DS_SCRATCH_FLAT - w->flat;
            dirty_ram_mark_executable_range(w->flat, ram_len);
        }
        data += w->len;
    }
    for (i = 0; i < DS_REGS; ++i) *reg_slot(cpu, (int)i) = s->regs[i];
    ++s->replays;
    ++s_st.replays;
    s_st.bytes_replayed += s->write_len;
    /* Time is given back in pieces with an interrupt check after each, so interrupts are not held
       back for the whole run. A shard of 5000 cycles advances by 2048, 2048 and 904. */
    while (left > 0u) {
        uint32_t piece = left > DS_REPLAY_PIECE ? DS_REPLAY_PIECE : (uint32_t)left;
        psx_advance_cycles(piece);
        psx_check_interrupts_at(cpu, cpu->gpr[31]);
        left -= piece;
    }
    s_st.cyc_credited += s->cycles;
    cpu->pc = cpu->gpr[31];
    return 1;
}

/* Returns 1 when the function's effects have been applied and its body must not run, and 0 when
   the guest code has to run, recorded or not. */
int psx_datashard_enter(CPUState* cpu, uint32_t key) {
    DsShard* s;
    if (!s_enabled) return 0;
    ++s_st.enters;
    s_st.last_key = key;
    if (g_ds_recording) {
        /* A different function entered on the same CPU simply becomes part of the outer recording.
           The same key means recursion or a recording whose return was missed, and either one
           spoils it. */
        if (key == s_armed.key || cpu != s_armed.cpu) poison(POISON_STALE);
        return 0;
    }
    remember_key(key);
    for (s = s_buckets[(key >> 2) & (DS_BUCKETS - 1u)]; s != NULL; s = s->next) {
        if (s->key != key || s->a[0] != cpu->gpr[4] || s->a[1] != cpu->gpr[5] ||
            s->a[2] != cpu->gpr[6] || s->a[3] != cpu->gpr[7])
            continue;
        if (!shard_matches(s)) {
            ++s_st.verify_fail;
            /* Another shard with the same key and arguments may have been recorded from different
               memory contents, so the search goes on. */
            continue;
        }
        return replay(cpu, s);
    }
    if (s_read_flag == NULL) {
        s_read_flag = (uint8_t*)calloc(DS_FLAT_BYTES, 1);
        s_write_flag = (uint8_t*)calloc(DS_FLAT_BYTES, 1);
        s_entry_value = (uint8_t*)calloc(DS_FLAT_BYTES, 1);
        /* One failed allocation releases all three, which keeps a null s_read_flag a valid sign
           that none exists. The function then runs unrecorded, and the next attempt tries again. */
        if (s_read_flag == NULL || s_write_flag == NULL || s_entry_value == NULL) {
            free(s_read_flag);
            free(s_write_flag);
            free(s_entry_value);
            s_read_flag = s_write_flag = s_entry_value = NULL;
            return 0;
        }
    }
    ds_recorder_reset();
    s_armed.cpu = cpu;
    s_armed.key = key;
    s_armed.sp = cpu->gpr[29];
    s_armed.ra = cpu->gpr[31];
    memcpy(s_armed.a, &cpu->gpr[4], sizeof s_armed.a);
    s_armed.cycle = psx_get_cycle_count();
    ++s_st.captures_armed;
    g_ds_recording = 1;
    psx_ram_store_hooks_changed();
    psx_irq_quiet_forget(); /* a switch on keeps edges off their quiet path */
    return 0;
}

static int cmp_u32(const void* a, const void* b) {
    /* Compares instead of subtracting, since an unsigned difference turned into an int can have
       the wrong sign. */
    uint32_t x = *(const uint32_t*)a, y = *(const uint32_t*)b;
    return x < y ? -1 : x > y;
}

/* Runs of flagged bytes over the sorted touched pages; a run crosses into the next page only
 * when that page is the adjacent one (an untouched page holds no flags). Counts when out is
 * null. */
static uint32_t collect(const uint8_t* flags, DsRange* out, uint32_t* total_len) {
    uint32_t n = 0, p, total = 0;
    int open = 0;
    for (p = 0; p < s_page_count; ++p) {
        uint32_t base = s_pages[p] * DS_PAGE_BYTES, end = base + DS_PAGE_BYTES, f;
        if (end > DS_FLAT_BYTES) end = DS_FLAT_BYTES;
        if (p > 0 && s_pages[p] != s_pages[p - 1] + 1u) open = 0;
        for (f = base; f < end; ++f) {
            if (!flags[f]) {
                open = 0;
                continue;
            }
            if (!open) {
                /* A run starts with length 0 and grows with each flagged byte, the first included.
                   Flags at 0x10 to 0x13 and at 0x15 give {0x10, 4} and {0x15, 1}, with a total of
                   5. */
                if (out != NULL) out[n] = (DsRange){f, 0};
                ++n;
                open = 1;
            }
            if (out != NULL) ++out[n - 1].len;
            ++total;
        }
    }
    if (total_len != NULL) *total_len = total;
    return n;
}

static void free_shard(DsShard* s) {
    if (s == NULL) return;
    free(s->read_ranges);
    free(s->read_data);
    free(s->write_ranges);
    free(s->write_data);
    free(s);
}

static DsShard* build_shard(CPUState* cpu) {
    /* Zeroed memory lets free_shard release a half-built shard, as free ignores null pointers. */
    DsShard* s = (DsShard*)calloc(1, sizeof *s);
    uint32_t r, j, k, i;
    if (s == NULL) return NULL;
    s->read_count = collect(s_read_flag, NULL, &s->read_len);
    s->write_count = collect(s_write_flag, NULL, &s->write_len);
    /* The extra element keeps an empty list from asking for zero bytes, for which a null result
       would look like a failure. */
    s->read_ranges = (DsRange*)calloc(s->read_count + 1u, sizeof(DsRange));
    s->write_ranges = (DsRange*)calloc(s->write_count + 1u, sizeof(DsRange));
    s->read_data = (uint8_t*)malloc(s->read_len + 1u);
    s->write_data = (uint8_t*)malloc(s->write_len + 1u);
    if (!s->read_ranges || !s->write_ranges || !s->read_data || !s->write_data) {
        free_shard(s);
        return NULL;
    }
    collect(s_read_flag, s->read_ranges, NULL);
    collect(s_write_flag, s->write_ranges, NULL);
    /* Inputs come from the values saved at first read, since the function may have overwritten
       those bytes later. */
    for (r = 0, k = 0; r < s->read_count; ++r)
        for (j = 0; j < s->read_ranges[r].len; ++j)
            s->read_data[k++] = s_entry_value[s->read_ranges[r].flat + j];
    /* Outputs come from memory as it is now, at the return, so a byte written several times keeps
       its final value. */
    for (r = 0, k = 0; r < s->write_count; ++r)
        for (j = 0; j < s->write_ranges[r].len; ++j)
            s->write_data[k++] = *flat_ptr(s->write_ranges[r].flat + j);
    s->key = s_armed.key;
    memcpy(s->a, s_armed.a, sizeof s->a);
    s->crc = crc32_compute(s->read_data, s->read_len);
    for (i = 0; i < DS_REGS; ++i) s->regs[i] = *reg_slot(cpu, (int)i);
    s->cycles = psx_get_cycle_count() - s_armed.cycle;
    return s;
}

void psx_datashard_ret(CPUState* cpu) {
    /* Nested calls return with another stack pointer or return address and are passed over; only
       the armed call's own return ends the recording. */
    if (!g_ds_recording || cpu != s_armed.cpu || cpu->gpr[29] != s_armed.sp ||
        cpu->gpr[31] != s_armed.ra)
        return;
    g_ds_recording = 0;
    psx_ram_store_hooks_changed();
    if (!s_poisoned) {
        DsShard* s;
        /* collect joins runs across neighbouring pages and needs them in rising order. */
        qsort(s_pages, s_page_count, sizeof s_pages[0], cmp_u32);
        s = build_shard(cpu);
        if (s != NULL) {
            uint32_t b = (s->key >> 2) & (DS_BUCKETS - 1u);
            ++s_st.captures_ok;
            ++s_st.shards;
            /* The newest shard goes to the front, so lookups try it first. */
            s->next = s_buckets[b];
            s_buckets[b] = s;
            ds_persist(s);
        }
    }
    ds_recorder_reset();
}

const DsShard* ds_find_shard(uint32_t key) {
    const DsShard* s;
    for (s = s_buckets[(key >> 2) & (DS_BUCKETS - 1u)]; s != NULL; s = s->next)
        if (s->key == key) return s;
    return NULL;
}

/* Writes the low byte first whatever the host's byte order: 0x1234 in four bytes is 34 12 00 00. */
static void put_le(uint8_t* p, uint64_t v, int n) {
    int i;
    for (i = 0; i < n; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

static int write_ranges(FILE* f, const DsRange* r, uint32_t n) {
    uint32_t i;
    for (i = 0; i < n; ++i) {
        uint8_t b[8];
        put_le(b, r[i].flat, 4);
        put_le(b + 4, r[i].len, 4);
        if (fwrite(b, 1, 8, f) != 8) return 0;
    }
    return 1;
}

/* Written to a unique temporary name in the same folder and renamed, so a reader never sees a
 * partial shard file. */
void ds_persist(const DsShard* s) {
    char path[DS_PATH_MAX + 32], tmp[DS_PATH_MAX + 48];
    uint8_t head[DS_FILE_HEAD_BYTES];
    FILE* f;
    int fd, ok, i;
    if (s == NULL || s_cache_dir[0] == '\0') return;
    snprintf(path, sizeof path, "%s/%08X_%08X.dss", s_cache_dir, s->key, s->crc);
    snprintf(tmp, sizeof tmp, "%s.tmpXXXXXX", path);
    /* mkstemp replaces the six trailing X characters and creates the file, so they must end the
       name. */
    fd = mkstemp(tmp);
    if (fd < 0) return;
    f = fdopen(fd, "wb");
    if (f == NULL) {
        /* The stream never took over the descriptor, so it has to be closed here; later fclose
           does that. */
        close(fd);
        unlink(tmp);
        return;
    }
    memset(head, 0, sizeof head);
    put_le(head, DS_MAGIC, 4);
    put_le(head + 4, s->key, 4);
    put_le(head + 8, s->cycles, 8);
    put_le(head + 16, s->read_count, 4);
    put_le(head + 20, s->write_count, 4);
    put_le(head + 24, s->read_len, 4);
    put_le(head + 28, s->write_len, 4);
    /* The arguments fill bytes 32 to 47 and the registers follow from 48, so DS_FILE_HEAD_BYTES
       must leave room for all DS_REGS words. */
    for (i = 0; i < 4; ++i) put_le(head + 32 + 4 * i, s->a[i], 4);
    for (i = 0; i < DS_REGS; ++i) put_le(head + 48 + 4 * i, s->regs[i], 4);
    ok = fwrite(head, 1, sizeof head, f) == sizeof head &&
         write_ranges(f, s->read_ranges, s->read_count) &&
         fwrite(s->read_data, 1, s->read_len, f) == s->read_len &&
         write_ranges(f, s->write_ranges, s->write_count) &&
         fwrite(s->write_data, 1, s->write_len, f) == s->write_len;
    /* The flush and close stand before the && so that they run even after a failed write; their
       own errors also keep the file from being renamed into place. */
    ok = fflush(f) == 0 && ok;
    ok = fclose(f) == 0 && ok;
    if (!ok || rename(tmp, path) != 0) unlink(tmp);
}

void ds_stats_json(char* buf, int size) {
    JsonWriter w;
    jw_init(&w, buf, size > 0 ? (size_t)size : 0u);
    jw_printf(&w,
              "\"enabled\":%d,\"enters\":%llu,\"replays\":%llu,\"captures_armed\":%llu,"
              "\"captures_ok\":%llu,\"captures_poisoned\":%llu,\"verify_fail\":%llu,"
              "\"shards\":%u,\"bytes_replayed\":%llu,\"cyc_credited\":%llu,\"recording\":%d,"
              "\"last_key\":\"0x%08X\",\"last_poison_key\":\"0x%08X\",\"poison_mmio\":%u,"
              "\"poison_dma\":%u,\"poison_thread\":%u,\"poison_budget\":%u,"
              "\"poison_stale\":%u",
              s_enabled, (unsigned long long)s_st.enters, (unsigned long long)s_st.replays,
              (unsigned long long)s_st.captures_armed, (unsigned long long)s_st.captures_ok,
              (unsigned long long)s_st.captures_poisoned, (unsigned long long)s_st.verify_fail,
              s_st.shards, (unsigned long long)s_st.bytes_replayed,
              (unsigned long long)s_st.cyc_credited, g_ds_recording, s_st.last_key,
              s_st.last_poison_key, s_st.poison_mmio, s_st.poison_dma, s_st.poison_thread,
              s_st.poison_budget, s_st.poison_stale);
    jw_finish(&w); /* all members or none */
}
