/* Memory-card and serial-interrupt traces: the serial port's card transactions, interrupts and
 * hand-off events, and the machine core's card read summary and card data writes, formatted for a
 * client. The records are the devices' own; nothing is kept here. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "debug_commands.h"
#include "debug_internal.h"
#include "psx_memcard_diag.h"
#include "sio_port.h"

static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

static const char* end_reason(uint8_t r) {
    static const char* const names[] = {"open",        "success",    "abort_reselect",
                                        "abort_reset", "abort_slot", "abort_bad_cmd",
                                        "abort_other"};
    return r < sizeof names / sizeof names[0] ? names[r] : "unknown";
}

static void send_bytes(const uint8_t* bytes, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
        if (i) debug_server_send_line(",");
        debug_server_send_fmt("\"0x%02X\"", bytes[i]);
    }
}

static void emit_card_txn_json(const SioCardTxn* t, int live) {
    debug_server_send_fmt(
        "{\"txn_seq\":%u,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":\"0x%04X\",\"bytes\":%u,"
        "\"acks\":%u,"
        "\"start_byte_seq\":%u,\"end_byte_seq\":%u,\"start_func\":\"0x%08X\",\"end_func\":\"0x%"
        "08X\","
        "\"end_reason\":\"%s\",\"terminal_state\":%u,\"live\":%s,\"tx\":[",
        t->seq, t->port, t->command, t->sector, t->byte_count, t->acked_selections,
        t->byte_seq_start, t->byte_seq_last, t->func_start, t->func_end, end_reason(t->end_reason),
        t->end_state, live ? "true" : "false");
    const unsigned n = t->byte_count < 256 ? t->byte_count : 256;
    send_bytes(t->tx, n);
    debug_server_send_line("],\"rx\":[");
    send_bytes(t->rx, n);
    debug_server_send_line("]}");
}

void h_card_txn_dump(int id, const char* req) {
    const int count = clampi(json_get_int(req, "count", 16), 1, 65536);
    const int slot = json_get_int(req, "slot", -1);
    const SioCardTxn* ring = NULL;
    uint32_t next = 0;
    int open = 0;
    const uint32_t closed = sio_get_card_txns(&ring, &next, &open);
    uint32_t n = closed < SIO_CARD_TXN_RING_SIZE ? closed : SIO_CARD_TXN_RING_SIZE;
    if (n > (uint32_t)count) n = (uint32_t)count;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total_closed\":%u,\"open\":%s,\"slot_filter\":%d,\"count\":%d,"
        "\"entries\":[",
        id, closed, open ? "true" : "false", slot, (int)n);
    int emitted = 0;
    for (uint32_t i = 0; ring && i < n; ++i) {
        const SioCardTxn* t =
            &ring[(next + SIO_CARD_TXN_RING_SIZE - n + i) % SIO_CARD_TXN_RING_SIZE];
        if (slot >= 0 && t->port != (uint32_t)slot) continue;
        if (emitted++) debug_server_send_line(",");
        emit_card_txn_json(t, 0);
    }
    const SioCardTxn* live = sio_get_card_txn_live();
    if (live && (slot < 0 || live->port == (uint32_t)slot)) {
        if (emitted++) debug_server_send_line(",");
        emit_card_txn_json(live, 1);
    }
    debug_server_send_fmt("],\"emitted\":%d}", emitted);
}

void h_card_read_summary(int id, const char* req) {
    (void)req;
    const CardReadSummaryEntry* e = NULL;
    const int count = card_read_summary_get(&e);
    char buf[16384];
    int len =
        snprintf(buf, sizeof buf, "{\"id\":%d,\"ok\":true,\"count\":%u,\"cap\":%d,\"entries\":[",
                 id, (unsigned)count, 32);
    for (int i = 0; e && i < count && len <= 15871; ++i) {
        char peek[33];
        for (int k = 0; k < 16; ++k) snprintf(peek + 2 * k, 3, "%02X", e[i].peek[k]);
        len += snprintf(buf + len, sizeof buf - (size_t)len,
                        "%s{\"seq\":%llu,\"cyc\":%llu,\"slot\":%u,\"cmd\":\"0x%02X\",\"sector\":%u,"
                        "\"checksum\":\"0x%02X\","
                        "\"data_idx\":%u,\"current_func\":\"0x%08X\",\"last_store_pc\":\"0x%08X\","
                        "\"dest_ram\":\"0x%08X\","
                        "\"data_peek\":\"%s\"}",
                        i ? "," : "", (unsigned long long)e[i].seq, (unsigned long long)e[i].cycle,
                        e[i].slot, e[i].command, e[i].sector, e[i].checksum, e[i].data_index,
                        e[i].func, e[i].store_pc, e[i].dest, peek);
        if (len >= (int)sizeof buf - 8) len = (int)sizeof buf - 8; /* never past the buffer */
    }
    snprintf(buf + len, sizeof buf - (size_t)len, "]}");
    debug_server_send_line(buf);
}

void h_card_read_summary_reset(int id, const char* req) {
    (void)req;
    card_read_summary_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void h_card_data_writes(int id, const char* req) {
    const int count = clampi(json_get_int(req, "count", 256), 1, 4096);
    const CardDataWriteEntry* ring = NULL;
    uint64_t total = 0;
    int head = 0;
    const int avail = card_data_writes_get(&ring, &total, &head);
    const int n = count < avail ? count : avail;
    DbgBuf b;
    if (!dbg_buf_init(&b, 65536)) {
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0,
                "{\"id\":%d,\"ok\":true,\"total_seq\":%llu,\"avail\":%u,\"count\":%d,\"entries\":[",
                id, (unsigned long long)total, (unsigned)avail, n);
    for (int i = 0; ring && i < n; ++i) {
        const CardDataWriteEntry* e =
            &ring[((head - n + i) % (int)CARD_DATA_WRITES_RING + (int)CARD_DATA_WRITES_RING) %
                  (int)CARD_DATA_WRITES_RING];
        if (b.len >= 65024 ||
            !dbg_buf_add(&b, 16,
                         "%s{\"seq\":%llu,\"cyc\":%llu,\"addr\":\"0x%08X\",\"value\":\"0x%08X\","
                         "\"width\":%u,\"mc_state\":%u,"
                         "\"mc_idx\":%u,\"slot\":%u,\"store_pc\":\"0x%08X\",\"func\":\"0x%08X\"}",
                         i ? "," : "", (unsigned long long)e->seq, (unsigned long long)e->cycle,
                         e->address, e->value, e->width, e->card_state, e->data_index, e->slot,
                         e->store_pc, e->func))
            break;
    }
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_card_data_writes_reset(int id, const char* req) {
    (void)req;
    card_data_writes_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

static void emit_irq(const SioIrqEvent* e) {
    const char* src = e->source == 1 ? "card" : e->source == 2 ? "pad" : "unknown";
    debug_server_send_fmt(
        "{\"seq\":%u,\"src\":\"%s\",\"slot\":%u,\"delay\":%u,\"byte_seq\":%u,\"mc_state\":%u,"
        "\"active_device\":%u,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"counter_7514\":%u,"
        "\"i_stat_before\":\"0x%08X\",\"i_stat_after\":\"0x%08X\"}",
        e->irq_seq, src, e->port, e->delay, e->byte_seq, e->card_state, e->device, e->ctrl, e->func,
        e->guest_7514, e->istat_before, e->istat_after);
}

void h_sio_irq_dump(int id, const char* req) {
    const int count = clampi(json_get_int(req, "count", 64), 1, (int)SIO_IRQ_RING_SIZE);
    const int src = json_get_int(req, "src", -1);
    const SioIrqEvent* ring = NULL;
    uint32_t next = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &next);
    uint32_t shown = (uint32_t)count < total ? (uint32_t)count : total;
    if (shown > SIO_IRQ_RING_SIZE) shown = SIO_IRQ_RING_SIZE;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%u,\"shown\":%d,\"src_filter\":%d,\"entries\":[", id,
        total, (int)shown, src);
    int emitted = 0;
    for (uint32_t i = 0; ring && i < shown; ++i) {
        const SioIrqEvent* e = &ring[(next + SIO_IRQ_RING_SIZE - shown + i) % SIO_IRQ_RING_SIZE];
        if (src >= 0 && e->source != (uint32_t)src) continue;
        if (emitted++) debug_server_send_line(",");
        emit_irq(e);
    }
    debug_server_send_fmt("],\"emitted\":%d}", emitted);
}

void h_sio_irq_window(int id, const char* req) {
    const int byte_seq = json_get_int(req, "byte_seq", -1);
    if (byte_seq < 0) {
        dbg_refuse(id, "missing byte_seq");
        return;
    }
    int before = json_get_int(req, "before", 8);
    const int after = json_get_int(req, "after", 16), src = json_get_int(req, "src", -1);
    if (before < 0) before = 0;
    const uint32_t lo = before < byte_seq ? (uint32_t)(byte_seq - before) : 0u;
    const uint32_t hi = after < 0 ? (uint32_t)byte_seq : (uint32_t)byte_seq + (uint32_t)after;
    const SioIrqEvent* ring = NULL;
    uint32_t next = 0;
    const uint32_t total = sio_get_irq_ring(&ring, &next);
    const uint32_t avail = total < SIO_IRQ_RING_SIZE ? total : SIO_IRQ_RING_SIZE;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%u,\"available\":%u,\"byte_seq\":%d,\"src_filter\":%d,"
        "\"entries\":[",
        id, total, avail, byte_seq, src);
    int emitted = 0;
    for (uint32_t i = 0; ring && i < avail; ++i) {
        const SioIrqEvent* e = &ring[(next + SIO_IRQ_RING_SIZE - avail + i) % SIO_IRQ_RING_SIZE];
        if (e->byte_seq < lo || e->byte_seq > hi || (src >= 0 && e->source != (uint32_t)src))
            continue;
        if (emitted++) debug_server_send_line(",");
        emit_irq(e);
    }
    debug_server_send_fmt("],\"emitted\":%d}", emitted);
}

void h_card_handoff(int id, const char* req) {
    int count = json_get_int(req, "count", 64);
    const SioCardHandoffEvent* ring = NULL;
    uint32_t next = 0, total = 0;
    sio_get_card_handoff(&ring, &next, &total);
    const uint32_t cap = sio_card_handoff_cap();
    if (count > (int)cap) count = (int)cap;
    if ((uint32_t)count > total) count = (int)total;
    if (count < 0) count = 0;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%d,\"count\":%d,\"entries\":[", id,
        sio_card_handoff_armed(), (int)total, count);
    static const char* const kinds[] = {"?", "probe_abort", "b7_set", "b7_clear", "tx", "card_ack"};
    for (int i = 0; ring && i < count; ++i) {
        const SioCardHandoffEvent* e = &ring[(next + cap - (uint32_t)count + (uint32_t)i) % cap];
        if (i) debug_server_send_line(",");
        debug_server_send_fmt(
            "{\"kind\":\"%s\",\"byte\":\"0x%02X\",\"imask\":\"0x%03X\",\"pc\":\"0x%08X\",\"func\":"
            "\"0x%08X\","
            "\"ctrl\":\"0x%04X\",\"stat\":\"0x%04X\",\"card_state\":%u,\"cyc\":%llu}",
            e->kind <= 5 ? kinds[e->kind] : "?", e->byte, e->imask, e->store_pc, e->func, e->ctrl,
            e->stat, e->card_state, (unsigned long long)e->cycle);
    }
    debug_server_send_line("]}");
}
