/* The host side of loading and audio: load turbo and its audio sink, the load-transition log, the
 * audio statistics with the host output's figures, and the audio tap dump, through the table the
 * program registers (debug_hooks.h). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "audio_trace.h"
#include "cdrom.h"
#include "debug_commands.h"
#include "debug_hooks.h"
#include "debug_internal.h"
#include "fntrace.h"

/* Each handler answers one debug command with a JSON reply. The turbo and load-transition handlers
   go through the function table from debug_hook_host() and refuse when the table or an entry they
   need is null. The audio statistics come from the audio trace, and the table adds only the "out"
   section, so they work without a host. The WAV dump does not use the table: it checks the
   requested name, builds a path in the output folder and hands that to the audio trace. */
static int clampi(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

void h_turbo_loads(int id, const char* req) {
    const DebugHostOps* h = debug_hook_host();
    if (!h || !h->turbo_loads) {
        dbg_refuse(id, "turbo_loads: this program has no host frame loop");
        return;
    }
    uint64_t frames = 0;
    /* A request without "n" reaches the hook as -1. The reply shows what the hook returned, not
       what was requested. */
    const int enabled = h->turbo_loads(json_get_int(req, "n", -1), &frames);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"load_active\":%d,\"game_started\":%d,\"turbo_"
        "frames\":%llu}",
        id, enabled, cdrom_load_in_progress(), fntrace_is_game_started(),
        (unsigned long long)frames);
}

void h_turbo_audio_sink(int id, const char* req) {
    const DebugHostOps* h = debug_hook_host();
    if (!h || !h->turbo_audio_sink) {
        dbg_refuse(id, "turbo_audio_sink: this program has no host frame loop");
        return;
    }
    /* The hook fills these through pointers, and the zeros keep the reply defined if it leaves one
       unwritten. */
    int active = 0;
    uint64_t frames = 0;
    const int enabled = h->turbo_audio_sink(json_get_int(req, "n", -1), &active, &frames);
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"active\":%d,\"discarded_spu_frames\":%llu}", id,
        enabled, active, (unsigned long long)frames);
}

void h_load_transitions(int id, const char* req) {
    const DebugHostOps* h = debug_hook_host();
    if (!h || !h->load_transition_total || !h->load_transition_get) {
        dbg_refuse(id, "load_transitions: this program has no host frame loop");
        return;
    }
    /* The upper bound also limits the reply buffer: 512 entries need 512 * 128 + 256 = 65,792
       bytes. */
    const int count = clampi(json_get_int(req, "count", 128), 1, 512);
    /* The total is read once, so the loop bound and the reported "total" agree. */
    const uint64_t total = h->load_transition_total();
    DbgBuf b;
    if (!dbg_buf_init(&b, (size_t)count * 128 + 256)) {
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"edges\":[", id,
                (unsigned long long)total);
    int emitted = 0;
    /* Walks the newest `count` sequence numbers, oldest first. With total 1000 and count 128 it
       runs from 872 to 999; with total 50 it starts at 0, because the unsigned subtraction would
       otherwise wrap. */
    for (uint64_t s = total > (uint64_t)count ? total - (uint64_t)count : 0; s < total; ++s) {
        DebugLoadTransition e;
        /* An entry the hook cannot supply is left out, so the list can be shorter than `count`.
           The comma therefore depends on `emitted` and not on the sequence number. */
        if (!h->load_transition_get(s, &e)) continue;
        /* The reserve of 8 bytes keeps room for the closing "]}" whatever the entries take up. */
        dbg_buf_add(&b, 8,
                    "%s{\"seq\":%llu,\"frame\":%u,\"host_ms\":%u,\"read\":%u,\"load\":%u,\"turbo\":"
                    "%u,\"load_run\":%u}",
                    emitted++ ? "," : "", (unsigned long long)s, e.frame, e.host_ms, e.read, e.load,
                    e.turbo, e.load_run);
    }
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

/* The reply goes out in pieces that together form one JSON object: the opening, three taps, then
   the tail. An early return between them would leave the object unclosed. */
void h_audio_stats(int id, const char* req) {
    (void)req;
    AudioTraceStats s;
    memset(&s, 0, sizeof s);
    audio_trace_get_stats(&s);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"taps\":[", id);
    /* The position of a name is its tap number, which also indexes the tap arrays in the
       statistics, so the order must match the audio trace. */
    static const char* const names[3] = {"spu_out", "cd_in", "host"};
    for (int t = 0; t < 3; ++t)
        debug_server_send_fmt(
            "%s{\"name\":\"%s\",\"frames\":%llu,\"nonzero\":%llu,\"audible\":%llu,\"peak\":%d,"
            "\"rate\":%u}",
            t ? "," : "", names[t], (unsigned long long)s.tap_frames[t],
            (unsigned long long)s.tap_nonzero[t], (unsigned long long)s.tap_audible[t],
            (int)s.tap_peak[t], audio_trace_tap_rate(t));
    /* Without a host audio hook these values go out as they are: "active" 0, mode "bridge-pull"
       and zero figures. */
    double fill = 0, target = 0, correction = 0;
    uint64_t underruns = 0, overflows = 0;
    int legacy = 0, rate = 0, active = 0;
    const DebugHostOps* h = debug_hook_host();
    if (h && h->audio_out_stats)
        active = h->audio_out_stats(&fill, &target, &underruns, &overflows, &correction, &legacy,
                                    &rate) != 0;
    /* "underruns" appears twice: the outer one is the audio trace's count, the one inside "out" is
       the host output's. */
    debug_server_send_fmt(
        "],\"pump_calls\":%llu,\"pump_skips\":%llu,\"underruns\":%llu,\"queue_hiwater\":%u,"
        "\"queue_lowater\":%u,\"mutes\":%llu,\"unmutes\":%llu,\"events_total\":%llu,\"out\":{"
        "\"active\":%d,"
        "\"mode\":\"%s\",\"host_rate\":%d,\"fill_ms\":%.1f,\"target_ms\":%.1f,\"underruns\":%llu,"
        "\"overflow_drops\":%llu,\"correction\":%.5f}}",
        (unsigned long long)s.pump_calls, (unsigned long long)s.pump_skips,
        (unsigned long long)s.underruns, s.queue_hiwater, s.queue_lowater,
        (unsigned long long)s.mutes, (unsigned long long)s.unmutes,
        (unsigned long long)s.events_total, active, legacy ? "legacy-push" : "bridge-pull", rate,
        fill, target, (unsigned long long)underruns, (unsigned long long)overflows, correction);
}

/* The tap dump writes only into the debug output folder: the path is a plain file name there. */
void h_audio_wav(int id, const char* req) {
    char name[512];
    if (!json_get_str(req, "path", name, sizeof name) || !name[0]) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"missing path\"}", id);
        return;
    }
    /* The target is looked at only once the name itself has passed. Both checks return NULL for
       success or the refusal text. */
    const char* bad = dbg_out_check_name(name);
    if (!bad) bad = dbg_out_check_target(name);
    if (bad) {
        char esc[256];
        json_escape_string(esc, sizeof esc, bad);
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"%s\"}", id, esc);
        return;
    }
    const int tap = json_get_int(req, "tap", 0);
    /* Both fields are read as text so that they can be 64-bit or carry a 0x prefix. They share
       this buffer, so "start" must be parsed before "count" is read. When absent or empty they
       become -1 and 0. */
    char buf[32];
    const long long start =
        json_get_str(req, "start", buf, sizeof buf) && buf[0] ? dbg_parse_prefixed(buf) : -1;
    const long long count =
        json_get_str(req, "count", buf, sizeof buf) && buf[0] ? dbg_parse_prefixed(buf) : 0;
    char path[4608];
    if (!dbg_out_path(name, path, sizeof path)) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"err\":\"path too long\"}", id);
        return;
    }
    const int64_t frames = audio_trace_dump_wav(tap, path, start, count);
    /* Only a negative result is a failure; a dump of zero frames would be reported as ok. */
    if (frames < 0) {
        debug_server_send_fmt(
            "{\"id\":%d,\"ok\":false,\"err\":\"dump failed (bad tap/path or empty ring)\"}", id);
        return;
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"tap\":%d,\"frames\":%lld,\"rate\":%u,\"tap_total\":%llu}", id,
        tap, (long long)frames, audio_trace_tap_rate(tap),
        (unsigned long long)audio_trace_tap_total(tap));
}
