/* Serial port, memory card, SPU and audio state: the devices' getters and rings formatted for a
 * client. The SPU and audio commands refuse with the key "err", the others with "error". */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "audio_trace.h"
#include "debug_commands.h"
#include "debug_internal.h"
#include "memcard_files.h"
#include "sio_port.h"
#include "spu_state.h"

/* Answers client commands about the serial port, memory cards, SPU and audio by taking state from
   the device modules and printing it as JSON. Nothing is stored here between requests: a handler
   reads its limits from the request, fetches a snapshot or a ring pointer, formats it and releases
   what it allocated. Short replies go out in one formatted send, the serial traces in several
   pieces that join into one object, and the voice and event lists through a DbgBuf sized
   beforehand. */
#define CARD_BYTES 131072u

static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

/* The text goes into the JSON unescaped, so callers must pass plain words without quotes or
   backslashes. */
static void refuse_err(int id, const char* what) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"%s\"}", id, what);
}

void h_sio_state(int id, const char* req) {
    (void)req;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_stat\":\"0x%04X\",\"sio_ctrl\":\"0x%04X\",\"sio_rx\":\"0x%"
        "02X\",\"pad_buttons\":\"0x%04X\","
        "\"mc_probes\":%d,\"mc_acks\":%d,\"mc_cmds\":%d,\"mc_reads\":%d,\"mc_read_done\":%d,\"mc_"
        "last_caller\":\"0x%08X\","
        "\"mc_aborts\":%d,\"mc_abort_state\":%d,\"mc_abort_ctrl\":\"0x%04X\",\"mc_max_state\":%d,"
        "\"tx_writes\":%d,"
        "\"tx_gated\":%d,\"last_ctrl_on_tx\":\"0x%04X\"}",
        id, sio_peek_stat(), sio_peek_ctrl(), sio_peek_rx_data(), sio_get_pad_buttons(),
        (int)sio_get_mc_probe_count(), (int)sio_get_mc_ack_count(), (int)sio_get_mc_cmd_count(),
        (int)sio_get_mc_read_count(), (int)sio_get_mc_read_done(), sio_get_mc_last_caller(),
        (int)sio_get_mc_abort_count(), (int)sio_get_mc_abort_state(), sio_get_mc_abort_ctrl(),
        (int)sio_get_mc_max_state(), (int)sio_get_tx_writes(), (int)sio_get_tx_gated(),
        sio_get_last_ctrl_on_tx());
}

/* Writes one slot's JSON object into out. At its widest the text is about 1110 bytes: a
   1023-character escaped path, the escaped magic and some 70 bytes of fixed text. The 1200 bytes
   that h_mc_status provides therefore hold it whole; a truncated object would break the reply it
   is pasted into. */
static void card_members(int slot, char* out, size_t size) {
    char path[1024] = "", esc[1024];
    uint8_t magic[2] = {0, 0};
    int present = 0, dirty = 0;
    memcard_debug_info(slot, path, sizeof path, magic, &present, &dirty);
    json_escape_string(esc, sizeof esc, path);
    /* Bytes outside printable ASCII become '?', while magic_hex keeps the real values: 0x4D 0x43
       gives "MC" and 4D43, 0x00 0x43 gives "?C" and 0043. Quote and backslash are printable, hence
       the escaping of m below. */
    const char m0 = magic[0] >= 0x20 && magic[0] <= 0x7E ? (char)magic[0] : '?';
    const char m1 = magic[1] >= 0x20 && magic[1] <= 0x7E ? (char)magic[1] : '?';
    char m[3] = {m0, m1, 0};
    char mesc[16];
    json_escape_string(mesc, sizeof mesc, m);
    snprintf(
        out, size,
        "{\"present\":%s,\"dirty\":%s,\"path\":\"%s\",\"magic\":\"%s\",\"magic_hex\":\"%02X%02X\"}",
        present ? "true" : "false", dirty ? "true" : "false", esc, mesc, magic[0], magic[1]);
}

void h_mc_status(int id, const char* req) {
    (void)req;
    char s0[1200], s1[1200];
    card_members(0, s0, sizeof s0);
    card_members(1, s1, sizeof s1);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot0\":%s,\"slot1\":%s}", id, s0, s1);
}

/* Sends part of a card image as lower-case hexadecimal. Offset is checked before the length is
   cut, because the cut subtracts the offset from the card size and relies on it being in range. */
void h_card_buffer_dump(int id, const char* req) {
    const int slot = json_get_int(req, "slot", 0), offset = json_get_int(req, "offset", 0);
    int len = json_get_int(req, "len", 256);
    if (slot != 0 && slot != 1) {
        dbg_refuse(id, "bad slot");
        return;
    }
    /* The cast folds the negative case into one test: offset -1 becomes 4294967295 and is refused.
       An offset of exactly 131072 passes here and is answered further down by the got == 0
       refusal. */
    if ((uint32_t)offset > CARD_BYTES) {
        dbg_refuse(id, "bad offset");
        return;
    }
    if (len <= 0) {
        dbg_refuse(id, "bad len");
        return;
    }
    /* Offset 131000 with len 256 leaves 72 bytes. The subtraction cannot wrap, since offset is at
       most CARD_BYTES here. */
    if ((uint32_t)len > CARD_BYTES - (uint32_t)offset) len = (int)(CARD_BYTES - (uint32_t)offset);
    /* len can be 0 at this point, and malloc(0) may return null, so the extra byte keeps that case
       from being reported as a failed allocation. */
    uint8_t* bytes = malloc((size_t)len + 1);
    char* hex = malloc((size_t)len * 2 + 1);
    if (!bytes || !hex) {
        free(bytes);
        free(hex);
        dbg_refuse(id, "alloc failed");
        return;
    }
    const uint32_t got =
        len ? memcard_debug_read_buffer(slot, (uint32_t)offset, (uint32_t)len, bytes) : 0;
    if (got == 0) {
        free(bytes);
        free(hex);
        dbg_refuse(id, "slot empty or read failed");
        return;
    }
    /* A size of 3 lets snprintf write two digits and a terminator, which the next byte's digits
       overwrite. The last terminator falls at hex[2 * got], inside the buffer as long as got does
       not exceed len. */
    for (uint32_t i = 0; i < got; ++i) snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"slot\":%d,\"offset\":%d,\"len\":%d,\"hex\":\"%s\"}", id, slot,
        offset, (int)got, hex);
    free(bytes);
    free(hex);
}

void h_sio_arm_audit(int id, const char* req) {
    (void)req;
    SioCardArmAudit a[3];
    memset(a, 0, sizeof a);
    sio_get_card_arm_audit(a);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"countdown_after_last_card\":%d,\"by_device\":{",
                          id, (int)sio_get_card_arm_countdown_after());
    /* The order must match the indexes of the array that sio_get_card_arm_audit fills, since names
       and counters are paired by position alone. */
    static const char* const names[3] = {"card", "pad", "none"};
    for (int i = 0; i < 3; ++i) {
        if (i) debug_server_send_line(",");
        debug_server_send_fmt(
            "\"%s\":{\"tx_total\":%u,\"armed\":%u,\"no_ack\":%u,\"no_ackirqen\":%u,\"ctrl_last\":"
            "\"0x%04X\","
            "\"stat_pre_last\":\"0x%04X\",\"stat_post_last\":\"0x%04X\"}",
            names[i], a[i].tx_bytes, a[i].acks_armed, a[i].bytes_without_ack,
            a[i].acked_with_irq_off, a[i].last_ctrl, a[i].last_stat_before, a[i].last_stat_after);
    }
    debug_server_send_line("}}");
}

/* The bytes field packs four values, lowest byte first: transmitted, received, state before and
   state after. For example 0x05045A81 prints as tx 0x81, rx 0x5A, mc_pre 4 and mc_post 5. */
static void emit_sio_entry(const SioTraceEntry* e) {
    debug_server_send_fmt(
        "{\"seq\":%u,\"tx\":\"0x%02X\",\"rx\":\"0x%02X\",\"mc_pre\":%d,\"mc_post\":%d,\"dev_pre\":%"
        "d,"
        "\"dev_post\":%d,\"ctrl\":\"0x%04X\",\"func\":\"0x%08X\",\"abort\":%d,\"irq_cd\":%d,\"in_"
        "exc\":%d,"
        "\"ctr\":%d,\"sr\":\"0x%08X\",\"slot0\":%d,\"slot1\":%d}",
        e->seq, e->bytes & 0xFFu, (e->bytes >> 8) & 0xFFu, (int)((e->bytes >> 16) & 0xFFu),
        (int)(e->bytes >> 24), e->device_before, e->device_after, e->ctrl, e->func,
        e->abort_counted, e->irq_countdown, e->in_exception, e->guest_7514, e->sr, e->slot_state[0],
        e->slot_state[1]);
}

/* Sends the newest records in the order they were written. The ring is read in place through a
   pointer from sio_get_trace; next is the slot after the newest record. */
void h_sio_trace(int id, const char* req) {
    const int count = clampi(json_get_int(req, "count", 64), 1, (int)SIO_TRACE_SIZE);
    const SioTraceEntry* ring = NULL;
    uint32_t next = 0;
    const uint32_t total = sio_get_trace(&ring, &next);
    uint32_t n = total < SIO_TRACE_SIZE ? next : SIO_TRACE_SIZE; /* slots written */
    if (n > (uint32_t)count) n = (uint32_t)count;
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%u,\"count\":%d,\"entries\":[", id,
                          total, (int)n);
    for (uint32_t i = 0; ring && i < n; ++i) {
        if (i) debug_server_send_line(",");
        /* Adding SIO_TRACE_SIZE before subtracting n keeps the unsigned sum from wrapping below
           zero. With next = 10 and n = 10 the walk starts at slot 0; with n = 4 it covers slots 6
           to 9. */
        emit_sio_entry(&ring[(next + SIO_TRACE_SIZE - n + i) % SIO_TRACE_SIZE]);
    }
    debug_server_send_line("]}");
}

/* Sends the records whose own number lies in a range around seq. Unlike h_sio_trace it scans all
   written slots, and a null ring or a zero total gives an empty list, not a refusal. */
void h_sio_trace_window(int id, const char* req) {
    const int seq = json_get_int(req, "seq", -1);
    if (seq < 0) {
        dbg_refuse(id, "missing seq");
        return;
    }
    int before = json_get_int(req, "before", 8);
    const int after = json_get_int(req, "after", 16);
    const SioTraceEntry* ring = NULL;
    uint32_t next = 0;
    const uint32_t total = sio_get_trace(&ring, &next);
    const uint32_t oldest = total >= SIO_TRACE_SIZE ? total - SIO_TRACE_SIZE : 0;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"total\":%u,\"oldest\":%u,\"seq\":%d,\"entries\":[", id, total,
        total ? oldest : 0, seq);
    int emitted = 0;
    if (total && ring) {
        if (before < 0) before = 0;
        /* Testing before >= seq first means that the conversion to unsigned sees only positive
           differences. Seq 100 with before 8 starts at 92, or at oldest if that is higher. */
        uint32_t lo = (before >= seq || (uint32_t)(seq - before) < oldest)
                          ? oldest
                          : (uint32_t)(seq - before);
        uint64_t hi = after < 0 ? (uint64_t)seq : (uint64_t)seq + (uint64_t)after;
        if (hi > total) hi = total;
        /* Records carry the byte number they belong to, which runs ahead of the record count
         * (bytes the trace does not see), so the ring is walked and filtered by that number. */
        const uint32_t n = total < SIO_TRACE_SIZE ? next : SIO_TRACE_SIZE; /* slots written */
        for (uint32_t i = 0; i < n; ++i) {
            const SioTraceEntry* e = &ring[(next + SIO_TRACE_SIZE - n + i) % SIO_TRACE_SIZE];
            if (e->seq < lo || e->seq > hi) continue;
            if (emitted++) debug_server_send_line(",");
            emit_sio_entry(e);
        }
    }
    debug_server_send_fmt("],\"emitted\":%d}", emitted);
}

void h_spu_status(int id, const char* req) {
    (void)req;
    SpuDebugInfo d;
    SpuGlobalState g;
    /* Cleared first so that a field the getters leave alone prints as 0 and not as stack contents. */
    memset(&d, 0, sizeof d);
    memset(&g, 0, sizeof g);
    spu_debug_info(&d);
    spu_get_global_state(&g);
    /* The masks keep values within the printed widths: 24 bits, one per voice, for six digits, and
       20 bits for five. */
    const uint32_t m24 = 0xFFFFFFu, m20 = 0xFFFFFu;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"active_mask\":\"0x%06X\",\"main_l\":%d,"
        "\"main_r\":%d,\"cd_l\":%d,"
        "\"cd_r\":%d,\"key_on_count\":%u,\"render_frames\":%llu,\"nonzero_frames\":%llu,\"last_"
        "peak\":%d,\"peak\":%d,"
        "\"cd_frames\":%u,\"cd_push_frames\":%llu,\"cd_overflow_frames\":%llu,\"cd_underflow_"
        "frames\":%llu,"
        "\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\",\"endx\":\"0x%06X\",\"irq_"
        "flag\":%u,\"irq_addr\":\"0x%05X\","
        "\"reverb_on\":%u,\"reverb_mbase\":\"0x%05X\",\"reverb_cur\":\"0x%05X\",\"capture_pos\":"
        "\"0x%03X\","
        "\"noise_lfsr\":\"0x%04X\",\"sweep_l_mask\":\"0x%06X\",\"sweep_r_mask\":\"0x%06X\",\"sweep_"
        "main\":%u}",
        id, d.ctrl, d.active_mask & m24, d.main_l, d.main_r, d.cd_l, d.cd_r, d.key_on_count,
        (unsigned long long)d.render_frames, (unsigned long long)d.nonzero_frames, (int)d.last_peak,
        (int)d.peak, d.cd_frames, (unsigned long long)d.cd_push_frames,
        (unsigned long long)d.cd_overflow_frames, (unsigned long long)d.cd_underflow_frames,
        g.pmon & m24, g.non & m24, g.eon & m24, g.endx & m24, g.irq_flag, g.irq_addr & m20,
        g.reverb_on, g.reverb_mbase & m20, g.reverb_cur & m20, g.capture_pos & 0xFFFu, g.noise_lfsr,
        g.sweep_l_mask & m24, g.sweep_r_mask & m24, g.sweep_main);
}

void h_spu_voices(int id, const char* req) {
    (void)req;
    DbgBuf b;
    /* Twenty-four voices at roughly 300 characters each, plus the head, come to about 8 KB, half
       of this buffer. A field added per voice counts 24 times against the rest. */
    if (!dbg_buf_init(&b, 16384)) {
        refuse_err(id, "alloc");
        return;
    }
    SpuGlobalState g;
    memset(&g, 0, sizeof g);
    spu_get_global_state(&g);
    const uint32_t m24 = 0xFFFFFFu;
    dbg_buf_add(&b, 0,
                "{\"id\":%d,\"ok\":true,\"ctrl\":\"0x%04X\",\"main_l\":\"0x%04X\",\"main_r\":\"0x%"
                "04X\",\"kon\":\"0x%06X\","
                "\"koff\":\"0x%06X\",\"pmon\":\"0x%06X\",\"non\":\"0x%06X\",\"eon\":\"0x%06X\","
                "\"endx\":\"0x%06X\","
                "\"active_mask\":\"0x%06X\",\"voices\":[",
                id, g.ctrl, g.main_l, g.main_r, g.kon & m24, g.koff & m24, g.pmon & m24,
                g.non & m24, g.eon & m24, g.endx & m24, g.active_mask & m24);
    for (int v = 0; v < 24; ++v) {
        SpuVoiceState s;
        memset(&s, 0, sizeof s);
        spu_get_voice_state(v, &s);
        /* The start and loop values count units of 8 bytes, so 0x0200 prints as the byte address
           0x01000. cur_addr and repeat_addr are printed without that scaling. */
        dbg_buf_add(&b, 8,
                    "%s{\"v\":%d,\"active\":%d,\"vol_l\":\"0x%04X\",\"vol_r\":\"0x%04X\",\"pitch\":"
                    "\"0x%04X\",\"start\":\"0x%05X\","
                    "\"loop\":\"0x%05X\",\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"cur_"
                    "addr\":\"0x%05X\","
                    "\"repeat_addr\":\"0x%05X\",\"flags\":\"0x%02X\",\"sample_idx\":%d,\"phase\":"
                    "\"0x%04X\",\"env\":\"0x%04X\","
                    "\"env_phase\":%d,\"vol_cur_l\":%d,\"vol_cur_r\":%d}",
                    v ? "," : "", v, (int)s.active, s.vol_l, s.vol_r, s.pitch,
                    (uint32_t)s.start * 8u, (uint32_t)s.loop * 8u, s.adsr_lo, s.adsr_hi, s.cur_addr,
                    s.repeat_addr, s.flags, s.sample_idx, s.phase, s.env, s.env_phase, s.vol_cur_l,
                    s.vol_cur_r);
    }
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_spu_ram(int id, const char* req) {
    const uint32_t addr = (uint32_t)json_get_int(req, "addr", 0);
    const int len = clampi(json_get_int(req, "len", 16), 1, 4096);
    uint8_t* bytes = malloc((size_t)len);
    char* hex = malloc((size_t)len * 2 + 1);
    if (!bytes || !hex) {
        free(bytes);
        free(hex);
        refuse_err(id, "alloc");
        return;
    }
    const uint32_t got = spu_ram_peek(addr, bytes, (uint32_t)len);
    /* Makes hex a valid empty string when no byte was read and the loop does not run. */
    hex[0] = '\0';
    for (uint32_t i = 0; i < got; ++i) snprintf(hex + 2 * i, 3, "%02X", bytes[i]);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"addr\":\"0x%05X\",\"len\":%u,\"hex\":\"%s\"}",
                          id, addr, got, hex);
    free(bytes);
    free(hex);
}

void h_spu_events(int id, const char* req) {
    const int count = clampi(json_get_int(req, "count", 256), 1, 4096);
    SpuEvent* ev = calloc((size_t)count, sizeof *ev);
    if (!ev) {
        refuse_err(id, "alloc");
        return;
    }
    const int n = spu_event_get(ev, count);
    DbgBuf b;
    /* Allows 256 bytes per event, plus one more share for the head and tail. A negative n counts
       as 0, since converting it to size_t would turn it into a huge size. */
    if (!dbg_buf_init(&b, ((size_t)(n > 0 ? n : 0) + 1) * 256)) {
        free(ev);
        refuse_err(id, "alloc");
        return;
    }
    /* Indexed by the event's kind. A new kind needs a name here and a higher bound in the loop's
       check, or it prints as "?". */
    static const char* const kinds[] = {"?", "KEYON", "KEYOFF", "END_STOP", "END_LOOP", "IRQ"};
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id,
                (unsigned long long)spu_event_total(), (unsigned)(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i)
        dbg_buf_add(&b, 4,
                    "%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"v\":%d,\"pitch\":\"0x%04X\","
                    "\"addr\":\"0x%05X\","
                    "\"adsr_lo\":\"0x%04X\",\"adsr_hi\":\"0x%04X\",\"vol_l\":\"0x%04X\",\"vol_r\":"
                    "\"0x%04X\"}",
                    i ? "," : "", (unsigned long long)ev[i].seq, ev[i].frame,
                    ev[i].kind <= 5 ? kinds[ev[i].kind] : "?", ev[i].v, ev[i].pitch, ev[i].addr,
                    ev[i].adsr_lo, ev[i].adsr_hi, ev[i].vol_l, ev[i].vol_r);
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
    free(ev);
}

void h_spu_events_reset(int id, const char* req) {
    (void)req;
    spu_event_reset();
    debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

void h_audio_events(int id, const char* req) {
    const int count = clampi(json_get_int(req, "count", 256), 1, 8192);
    AudioTraceEvent* ev = calloc((size_t)count, sizeof *ev);
    if (!ev) {
        refuse_err(id, "alloc");
        return;
    }
    const int n = audio_trace_events_get(ev, count);
    DbgBuf b;
    /* With 20-digit seq and smp and 8-digit a and b, an event takes about 130 characters, so 192
       leaves room; the 256 covers the head and tail. */
    if (!dbg_buf_init(&b, (size_t)(n > 0 ? n : 0) * 192 + 256)) {
        free(ev);
        refuse_err(id, "alloc");
        return;
    }
    /* Eleven names, indexes 0 to 10; the loop's bound of 10 has to grow together with this table. */
    static const char* const kinds[] = {"?",        "REG",     "RENDER",   "SKIP",
                                        "UNDERRUN", "MUTE",    "UNMUTE",   "CD_PUSH",
                                        "DMA",      "XA_ZERO", "SINK_DROP"};
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"count\":%u,\"events\":[", id,
                (unsigned long long)audio_trace_events_total(), (unsigned)(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i)
        dbg_buf_add(&b, 4,
                    "%s{\"seq\":%llu,\"smp\":%llu,\"frame\":%u,\"kind\":\"%s\",\"a\":\"0x%X\","
                    "\"b\":\"0x%X\"}",
                    i ? "," : "", (unsigned long long)ev[i].seq, (unsigned long long)ev[i].smp,
                    ev[i].frame, ev[i].kind <= 10 ? kinds[ev[i].kind] : "?", ev[i].a, ev[i].b);
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
    free(ev);
}

void h_sio_burst_stats(int id, const char* req) {
    (void)req;
    /* sio_get_burst_stats fills a raw block, read here as eight 64-bit counters in the first 64
       bytes and a 32-bit reason at offset 64. Copying with memcpy avoids reading a byte array
       through wider pointers, which alignment and aliasing rules do not allow. The counters appear
       in the reply in the order v[0] to v[7]. */
    uint8_t raw[80];
    sio_get_burst_stats(raw);
    uint64_t v[8];
    memcpy(v, raw, sizeof v);
    uint32_t reason;
    memcpy(&reason, raw + 64, sizeof reason);
    const char* why = reason == 1   ? "idle"
                      : reason == 2 ? "mode_clear"
                      : reason == 3 ? "capped"
                                    : "n/a";
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"calls\":%llu,\"iters_total\":%llu,\"iter_max\":%llu,\"break_"
        "idle\":%llu,"
        "\"break_mode_clear\":%llu,\"break_capped\":%llu,\"fires_in_burst\":%llu,\"last_iters\":%"
        "llu,"
        "\"last_break_reason\":\"%s\"}",
        id, (unsigned long long)v[0], (unsigned long long)v[1], (unsigned long long)v[2],
        (unsigned long long)v[3], (unsigned long long)v[4], (unsigned long long)v[5],
        (unsigned long long)v[6], (unsigned long long)v[7], why);
}

void h_pace_state(int id, const char* req) {
    (void)req;
    SioPaceState p;
    memset(&p, 0, sizeof p);
    sio_get_pace_state(&p);
    /* The values are known by position only: v[0] picks the model name, v[7] the bus owner, and
       the others follow the order of the reply's fields. If sio_get_pace_state changes its order,
       this list must change with it. timing_active is not part of the snapshot but is read from
       its global while the reply is formatted. */
    const uint64_t* v = p.v;
    const char* owner = v[7] == 0 ? "none" : v[7] == 1 ? "card" : v[7] == 2 ? "pad" : "unknown";
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"sio_model\":\"%s\",\"sio_quantum_cycles\":%llu,\"timing_active\":"
        "%d,\"shift_active\":%llu,"
        "\"shift_remaining\":%llu,\"tx_buffered\":%llu,\"ack_active\":%llu,\"ack_remaining\":%llu,"
        "\"bus_owner\":\"%s\","
        "\"bus_byte_index\":%llu,\"tx_writes_buffered\":%llu,\"tx_writes_dropped_busy\":%llu,"
        "\"tx_writes_dropped_cross_device\":%llu,\"tx_buffer_promoted\":%llu,\"tx_buffer_promoted_"
        "during_card\":%llu,"
        "\"pad_byte_processed_in_card_data\":%llu,\"cross_device_pad_during_card\":%llu}",
        id, v[0] ? "cycle_paced" : "access_legacy", (unsigned long long)v[1], g_sio_timing_active,
        (unsigned long long)v[2], (unsigned long long)v[3], (unsigned long long)v[4],
        (unsigned long long)v[5], (unsigned long long)v[6], owner, (unsigned long long)v[8],
        (unsigned long long)v[9], (unsigned long long)v[10], (unsigned long long)v[11],
        (unsigned long long)v[12], (unsigned long long)v[13], (unsigned long long)v[14],
        (unsigned long long)v[15]);
}
