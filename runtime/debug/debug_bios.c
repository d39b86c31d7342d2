/* BIOS call and guest kernel inspection: the BIOS-call ring (fed by the machine core's dispatch
 * trace when the guest enters the A0/B0/C0 call vectors), the guest's TTY, the active BIOS image,
 * the HLE log, the kernel's event control blocks and the interrupt-mask write history. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "bios_registry.h"
#include "cpu_state.h"
#include "debug_commands.h"
#include "debug_internal.h"
#include "debug_recorders.h"
#include "interrupts.h"
#include "psx_bios_hle.h"
#include "psx_dispatch_hook_gate.h"
#include "psx_guest_tty.h"
#include "psx_memory.h"

#define BIOSCALL_RING 65536u
#define BIOSCALL_UNIQUE 2048u
#define EVCB_MAX_ENTRIES 32

typedef struct BioscallRecord {
    uint64_t seq;
    uint32_t table, index, func, a0, a1, a2, a3, ra, current_func, frame;
    uint8_t in_exc;
} BioscallRecord;

typedef struct BioscallCount {
    uint32_t table, index;
    uint64_t count;
} BioscallCount;

static BioscallRecord* s_ring; /* allocated zeroed at the first call */
static int s_ring_failed;
static uint64_t s_seq;
static BioscallCount s_unique[BIOSCALL_UNIQUE];
static int s_unique_count;

static int s_on;

void dbg_bios_init(void) {
    s_on = 1;
    psx_dispatch_hook_set_idle(PSX_DISPATCH_HOOK_DEBUG, 0);
}

static uint32_t count_slot(uint32_t table, uint32_t index) {
    return ((index * 0x9E3779B1u) ^ (table >> 2)) % BIOSCALL_UNIQUE;
}

static void bioscall_record(uint32_t table, uint32_t index, uint32_t func, uint32_t a0, uint32_t a1,
                            uint32_t a2, uint32_t a3, uint32_t ra) {
    if (!s_on) return;
    if (!s_ring && !s_ring_failed) {
        s_ring = calloc(BIOSCALL_RING, sizeof *s_ring);
        if (!s_ring) {
            s_ring_failed = 1;
            fprintf(stderr,
                    "zandrel: debug server: no memory for the BIOS-call ring; it stays empty\n");
        }
    }
    if (s_ring) {
        BioscallRecord* r = &s_ring[s_seq % BIOSCALL_RING];
        r->seq = s_seq;
        r->table = table;
        r->index = index;
        r->func = func;
        r->a0 = a0;
        r->a1 = a1;
        r->a2 = a2;
        r->a3 = a3;
        r->ra = ra;
        r->current_func = g_debug_current_func_addr;
        r->frame = (uint32_t)s_frame_count;
        r->in_exc = psx_get_in_exception() != 0;
        ++s_seq;
    }
    uint32_t slot = count_slot(table, index);
    for (uint32_t n = 0; n < BIOSCALL_UNIQUE; ++n, slot = (slot + 1) % BIOSCALL_UNIQUE) {
        BioscallCount* c = &s_unique[slot];
        if (c->count && c->table == table && c->index == index) {
            ++c->count;
            return;
        }
        if (c->count == 0) {
            c->table = table;
            c->index = index;
            c->count = 1;
            ++s_unique_count;
            return;
        }
    }
}

void debug_server_note_bios_dispatch(struct CPUState* cpu, uint32_t target) {
    if (!s_on || !cpu) return;
    /* The cycle watch and the break window see every dispatch the machine core reports. */
    debug_server_dirty_break_maybe_pause(target, cpu);
    const uint32_t phys = target & 0x1FFFFFFFu;
    /* A jump to a call vector is a BIOS call, its function number in t1. */
    if (phys == 0xA0u || phys == 0xB0u || phys == 0xC0u)
        bioscall_record(phys, cpu->gpr[9], target, cpu->gpr[4], cpu->gpr[5], cpu->gpr[6],
                        cpu->gpr[7], cpu->gpr[31]);
    dbg_pc_probe_hit(target, cpu);
}

void h_bioscall_dump(int id, const char* req) {
    const int tail = json_get_int(req, "tail", 0), index = json_get_int(req, "index", -1);
    char tbuf[32];
    const int has_table = json_get_str(req, "table", tbuf, sizeof tbuf) && tbuf[0];
    const uint32_t table = has_table ? (uint32_t)dbg_parse_prefixed(tbuf) : 0;
    DbgBuf b;
    if (!dbg_buf_init(&b, 2u * 1024u * 1024u)) {
        dbg_refuse(id, "oom");
        return;
    }
    if (tail <= 0) {
        dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"unique\":%d,\"counts\":[", id,
                    (unsigned long long)s_seq, s_unique_count);
        int n = 0;
        for (uint32_t i = 0; i < BIOSCALL_UNIQUE; ++i) {
            const BioscallCount* c = &s_unique[i];
            if (!c->count) continue;
            if (index >= 0 ? (c->index != (uint32_t)index || (has_table && c->table != table))
                           : (has_table && c->table != table))
                continue;
            if (!dbg_buf_add(&b, 256, "%s{\"table\":\"0x%08X\",\"index\":%u,\"count\":%llu}",
                             n ? "," : "", c->table, c->index, (unsigned long long)c->count))
                break;
            ++n;
        }
    } else {
        const uint64_t avail = s_ring ? (s_seq < BIOSCALL_RING ? s_seq : BIOSCALL_RING) : 0;
        const uint64_t n = (uint64_t)tail < avail ? (uint64_t)tail : avail;
        dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%d,\"entries\":[", id,
                    (unsigned long long)s_seq, (int)n);
        int listed = 0;
        for (uint64_t i = 0; i < n; ++i) {
            const BioscallRecord* r = &s_ring[(s_seq - n + i) % BIOSCALL_RING];
            if ((index >= 0 && r->index != (uint32_t)index) || (has_table && r->table != table))
                continue;
            if (!dbg_buf_add(
                    &b, 512,
                    "%s{\"seq\":%llu,\"table\":\"0x%08X\",\"index\":%u,\"func\":\"0x%08X\",\"a0\":"
                    "\"0x%08X\","
                    "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\","
                    "\"current_func\":\"0x%08X\",\"in_exc\":%u,\"frame\":%u}",
                    listed ? "," : "", (unsigned long long)r->seq, r->table, r->index, r->func,
                    r->a0, r->a1, r->a2, r->a3, r->ra, r->current_func, r->in_exc, r->frame))
                break;
            ++listed;
        }
    }
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_guest_tty_dump(int id, const char* req) {
    int tail = json_get_int(req, "tail", 4096);
    if (tail < 0) tail = 0;
    if (tail > 65536) tail = 65536;
    uint8_t* bytes = malloc((size_t)tail + 1);
    char* hex = malloc((size_t)tail * 2 + 1);
    if (!bytes || !hex) {
        free(bytes);
        free(hex);
        dbg_refuse(id, "oom");
        return;
    }
    uint64_t total = 0;
    const size_t n = psx_guest_tty_snapshot(bytes, (size_t)tail, &total);
    static const char digits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        hex[2 * i] = digits[bytes[i] >> 4];
        hex[2 * i + 1] = digits[bytes[i] & 15];
    }
    hex[2 * n] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"tail\":%llu,\"hex\":\"%s\"}", id,
                          (unsigned long long)total, (unsigned long long)n, hex);
    free(bytes);
    free(hex);
}

void h_bios_info(int id, const char* req) {
    (void)req;
    const PsxBiosImageInfo* im = &psx_bios_image;
    char image_id[160], sha[160];
    json_escape_string(image_id, sizeof image_id, im->image_id ? im->image_id : "");
    json_escape_string(sha, sizeof sha, im->sha256 ? im->sha256 : "");
    const uint32_t loaded = memory_get_bios_checksum();
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"image_id\":\"%s\",\"sha256\":\"%s\",\"crc32\":\"%08X\",\"size\":%"
        "u,"
        "\"bundled\":%d,\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\",\"kbless_rom_off\":"
        "\"0x%X\","
        "\"shell_entry_phys\":\"0x%X\",\"deliver_event_ret\":\"0x%X\",\"image_wordsum\":\"%08X\","
        "\"loaded_wordsum\":\"%08X\",\"match\":%d}",
        id, image_id, sha, im->crc32, im->size, im->image_bundled, im->kbless_ram_lo,
        im->kbless_ram_hi, im->kbless_rom_off, im->shell_entry_phys, im->deliver_event_ret,
        im->wordsum, loaded, im->wordsum == loaded);
}

void h_hle_dump(int id, const char* req) {
    const int tail = json_get_int(req, "tail", 0), fn = json_get_int(req, "fn", -1);
    const int route = json_get_int(req, "route", -1), since = json_get_int(req, "since", -1);
    const uint64_t total = psx_hle_ring_seq();
    if (tail <= 0 && since < 0) {
        char name[128];
        json_escape_string(name, sizeof name, psx_bios_hle_backend_name());
        debug_server_send_fmt(
            "{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"boot_skip\":%d,\"boot_turbo_active\":%d,"
            "\"total\":%llu}",
            id, name, psx_bios_hle_boot_skip_enabled(), psx_bios_hle_boot_turbo_active(),
            (unsigned long long)total);
        return;
    }
    uint64_t start;
    if (since < 0) {
        const uint64_t n = (uint64_t)tail < 16384u ? (uint64_t)tail : 16384u;
        start = total - (n < total ? n : total);
    } else {
        start = (uint64_t)since + 16384u < total ? total - 16384u : (uint64_t)since;
    }
    DbgBuf b;
    if (!dbg_buf_init(&b, 8u * 1024u * 1024u)) {
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"start\":%llu,\"entries\":[", id,
                (unsigned long long)total, (unsigned long long)start);
    int listed = 0, truncated = 0;
    for (uint64_t s = start; s < total; ++s) {
        const PsxHleRingEntry* e = psx_hle_ring_entry(s);
        if (!e || e->seq != s) continue;
        if ((fn >= 0 && e->fn != (uint32_t)fn) || (route >= 0 && e->route != (uint32_t)route))
            continue;
        if (!dbg_buf_add(
                &b, 512,
                "%s{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\",\"fn\":\"0x%"
                "02X\","
                "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":"
                "\"0x%08X\","
                "\"v0\":\"0x%08X\",\"repeat\":%u,\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
                listed ? "," : "", (unsigned long long)e->seq, (unsigned long long)e->cycle,
                (unsigned long long)e->cycle_last, e->vec, e->fn, e->a0, e->a1, e->a2, e->a3, e->ra,
                e->v0, e->repeat, e->tcb, e->exc, e->route)) {
            truncated = 1;
            break;
        }
        ++listed;
    }
    dbg_buf_add(&b, 0, "],\"truncated\":%d}", truncated);
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

static uint32_t peek_word(uint32_t addr) {
    uint8_t b[4] = {0, 0, 0, 0};
    if (!dbg_peek_bytes(addr, b, 4)) return 0;
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

void h_evcb_snapshot(int id, const char* req) {
    (void)req;
    const CPUState* c = s_cpu;
    if (!c) {
        dbg_refuse(id, "no cpu ptr");
        return;
    }
    const uint32_t base = peek_word(0x120), size = peek_word(0x124);
    const uint32_t count = size > 923 ? EVCB_MAX_ENTRIES : size / 28;
    uint8_t flag = 0;
    dbg_peek_bytes(0x755A, &flag, 1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshot\":", id);
    debug_server_send_fmt(
        "{\"seq\":%llu,\"fn_entry_seq\":%llu,\"tag\":\"entry\",\"evcb_base\":\"0x%08X\","
        "\"evcb_total_bytes\":%u,\"entry_count\":%u,\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"v0\":"
        "\"0x%08X\","
        "\"counter_7514\":%u,\"flag_755A\":\"0x%08X\",\"flag_75C0\":\"0x%08X\",\"frame\":%u,"
        "\"entries\":[",
        ~0ull, ~0ull, base, size, count, c->gpr[4], c->gpr[5], c->gpr[2], peek_word(0x7514),
        (uint32_t)flag, peek_word(0x75C0), (uint32_t)s_frame_count);
    const uint32_t start = base & g_psx_ram_mask & 0x7FFFFFu;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t at = start + 28u * i;
        uint32_t w[5] = {0, 0, 0, 0, 0};
        if (at + 28u <= g_psx_ram_size)
            for (int k = 0; k < 5; ++k) w[k] = peek_word(at + 4u * (uint32_t)k);
        if (i) debug_server_send_line(",");
        debug_server_send_fmt(
            "{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\",\"mode\":"
            "\"0x%08X\","
            "\"fhandler\":\"0x%08X\"}",
            i, w[0], w[1], w[2], w[3], w[4]);
    }
    debug_server_send_line("]}");
    debug_server_send_line("}");
}

/* The event-control-block walk ring: snapshots taken at the kernel's event walk. No part of this
 * program takes them (the walk's entry and exit points are fixed only by these readers), so the
 * ring holds none and its storage is never made; the readers answer its zero counters. */
static uint64_t s_evcb_ring_seq, s_evcb_ring_entry_count, s_evcb_ring_exit_count,
    s_evcb_unwound_count;
static int s_evcb_pending_active;

void h_evcb_walk_dump(int id, const char* req) {
    int count = json_get_int(req, "count", 8);
    if (count <= 0) count = 1;
    if (count > 4096) count = 4096;
    const uint64_t stored = s_evcb_ring_seq < 4096u ? s_evcb_ring_seq : 4096u;
    const int shown = (uint64_t)count < stored ? count : (int)stored;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,\"shown\":%"
        "d,"
        "\"snapshots\":[",
        id, (unsigned long long)s_evcb_ring_seq, (unsigned long long)s_evcb_ring_entry_count,
        (unsigned long long)s_evcb_ring_exit_count, shown);
    debug_server_send_line("]}");
}

void h_evcb_walk_stats(int id, const char* req) {
    (void)req;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,"
        "\"unwound_count\":%llu,\"pending_active\":%d,\"ring_cap\":%d,\"max_entries\":%d}",
        id, (unsigned long long)s_evcb_ring_seq, (unsigned long long)s_evcb_ring_entry_count,
        (unsigned long long)s_evcb_ring_exit_count, (unsigned long long)s_evcb_unwound_count,
        s_evcb_pending_active, 4096, EVCB_MAX_ENTRIES);
}

void h_imask_trace(int id, const char* req) {
    int count = json_get_int(req, "count", 64);
    const int only_b7c = json_get_int(req, "only_b7c", 0) != 0;
    int32_t next = 0;
    uint32_t writes = 0;
    const ImaskTraceEntry* ring = memory_get_imask_trace(&next, &writes);
    if ((uint32_t)count > writes) count = (int)writes;
    if (count > 4096) count = 4096;
    if (count < 1) count = 1;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"bit7_sets\":%d,\"bit7_clears\":%d,\"total\":%d,\"count\":%d,"
        "\"entries\":[",
        id, (int)memory_get_imask_bit7_set_count(), (int)memory_get_imask_bit7_clear_count(),
        (int)writes, count);
    int listed = 0;
    for (int i = 0; ring && i < count; ++i) {
        const ImaskTraceEntry* e = &ring[((next - count + i) % 4096 + 4096) % 4096];
        if (only_b7c && !e->bit7_clear) continue;
        if (listed++) debug_server_send_line(",");
        debug_server_send_fmt(
            "{\"old\":\"0x%03X\",\"new\":\"0x%03X\",\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"w\":%d,"
            "\"b7s\":%d,\"b7c\":%d,\"exc\":%d}",
            e->old_mask, e->new_mask, e->func, e->store_pc, e->width, e->bit7_set, e->bit7_clear,
            e->in_exception);
    }
    debug_server_send_line("]}");
}
