/* Profiling and tuning: the phase sampler (a thread that looks at what the emulation thread does
 * once per millisecond and keeps per-second histograms and hot-address tables), and commands that
 * read or switch the runtime's speed features and embed their owners' JSON answers. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "cdrom.h"
#include "cpu_state.h"
#include "debug_commands.h"
#include "debug_hooks.h"
#include "debug_internal.h"
#include "debug_recorders.h"
#include "debug_server.h"
#include "interp_api.h"
#include "interrupts.h"
#include "psx_core_hooks.h"
#include "psx_datashard.h"
#include "psx_device_service.h"
#include "psx_latency_rings.h"
#include "psx_overlay.h"
#include "psx_parity_trace.h"
#include "psx_segment_miss.h"
#include "psx_vsync_query.h"

/* Samples the emulation thread's phase in the background and answers debug commands that read
   those samples or query and switch other parts of the runtime. The sampler fills a ring of
   per-second counters and two address tables; h_phase_profile sums finished seconds from the ring
   and h_phase_hot ranks one table. Switching handlers such as h_idle_skip apply a change before
   they read the state, so the reply shows its effect. Provider answers go out through embed, while
   the trace dumps copy records to the heap and format them into a DbgBuf. The phase commands have
   data only once dbg_profiling_start_sampler has run. */
#define BUCKETS 64
/* At 12 bytes per address and count pair, one table takes about 48 KiB. The size divides 2^32, so
   a probe that overflows 32 bits still lands on the next slot. */
#define HOT_SLOTS 4096u
/* Written by the sampler thread only; commands read them without a lock (a reading may be off
 * by a few samples), through relaxed atomics so the compiler keeps every access. */
static uint64_t s_phase_sec[BUCKETS];
/* Counters of one second, at index second % BUCKETS; they are valid only while s_phase_sec at the
   same index holds that second. The exception counter is raised on top of a phase counter, so it
   overlaps the others and is not part of their sum. */
static uint32_t s_phase_total[BUCKETS], s_phase_interp[BUCKETS], s_phase_native[BUCKETS],
    s_phase_static[BUCKETS], s_phase_gpu[BUCKETS], s_phase_exc[BUCKETS];
/* Running totals since the sampler started; unlike the ring counters they are not cleared when a
   bucket is reused. */
static uint64_t s_phase_samples_all, s_phase_interp_all;

/* Open-addressed hash table from a guest address to its sample count. Entries are not removed, so
   the counts cover the whole run rather than a window. */
typedef struct HotTable {
    /* Zero marks a free slot, which is why address 0 cannot be stored. */
    uint32_t addr[HOT_SLOTS];
    uint64_t cnt[HOT_SLOTS];
    /* total counts the samples taken in the phase, including those with address 0 and those that
       found no slot; drops counts only the latter. Shares computed against total can therefore add
       up to less than 1. */
    uint64_t total, drops;
} HotTable;
static HotTable s_hot_native, s_hot_static;

/* Relaxed access keeps each value whole but sets no order between variables, so no code may infer
   the state of one counter from another. */
#define LD(x) __atomic_load_n(&(x), __ATOMIC_RELAXED)
#define ST(x, v) __atomic_store_n(&(x), (v), __ATOMIC_RELAXED)
#define INC(x) __atomic_add_fetch(&(x), 1, __ATOMIC_RELAXED)

/* The monotonic clock keeps bucket numbers moving forward when the wall clock is changed. For
   example, 5 s and 250000000 ns give 5250 ms, which belongs to second 5. */
static uint64_t mono_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u;
}

/* Counts one sample of address a, trying up to 16 neighbouring slots from its hash. Finding a free
   slot without a lock works because one thread does all the inserting. */
static void hot_insert(HotTable* t, uint32_t a) {
    if (a == 0) return;
    /* The two low bits are dropped before multiplying, so addresses four bytes apart differ by one
       in the hash input. 0x80010004, for instance, starts probing at slot 2481. */
    const uint32_t h = (a >> 2) * 0x9E3779B1u;
    for (uint32_t k = 0; k < 16; ++k) {
        const uint32_t s = (h + k) % HOT_SLOTS;
        const uint32_t cur = LD(t->addr[s]);
        if (cur == a) {
            INC(t->cnt[s]);
            return;
        }
        /* The first free slot ends the search: with no removals, an address stored earlier would
           have been met before any gap. */
        if (cur == 0) {
            /* The count is written before the address because readers skip a slot whose address is
               zero. */
            ST(t->cnt[s], 1);
            ST(t->addr[s], a);
            return;
        }
    }
    /* Sixteen occupied slots belong to other addresses; the sample is given up, which bounds the
       time spent per tick. */
    INC(t->drops);
}

/* Takes one sample per wake-up and files it under the current second. The sleep is at least 1 ms,
   so a second holds about 1000 samples at most, and shares must be taken from the counted samples,
   not from elapsed time. */
static void* phase_sampler_main(void* arg) {
    (void)arg;
    const struct timespec ms = {0, 1000000};
    for (;;) {
        nanosleep(&ms, NULL);
        const uint64_t s = mono_ms() / 1000u;
        const int b = (int)(s % BUCKETS);
        /* A different label means the bucket still holds a second from an earlier turn of the
           ring, 64 s ago or a multiple of that. It is cleared on first use, so seconds without
           samples need no work. */
        if (LD(s_phase_sec[b]) != s) {
            ST(s_phase_total[b], 0);
            ST(s_phase_interp[b], 0);
            ST(s_phase_native[b], 0);
            ST(s_phase_static[b], 0);
            ST(s_phase_gpu[b], 0);
            ST(s_phase_exc[b], 0);
            /* The new label goes in after the counters are cleared, since h_phase_profile uses it
               to decide whether the bucket counts. */
            ST(s_phase_sec[b], s);
        }
        INC(s_phase_total[b]);
        INC(s_phase_samples_all);
        switch (psx_exec_phase()) {
        case 1:
            INC(s_phase_interp[b]);
            INC(s_phase_interp_all);
            break;
        case 2:
            INC(s_phase_native[b]);
            INC(s_hot_native.total);
            hot_insert(&s_hot_native, overlay_loader_native_inprogress());
            /* The address is read after the phase, while the emulation thread keeps running, so it
               may already belong to a later moment; a zero is ignored by hot_insert. */
            break;
        case 3:
            INC(s_phase_static[b]);
            INC(s_hot_static.total);
            hot_insert(&s_hot_static, LD(g_psx_last_fn_entry));
            break;
        case 4: INC(s_phase_gpu[b]); break;
        /* Other phase values raise only the total; h_phase_profile reports them as the remainder,
           "other". */
        default: break;
        }
        if (psx_get_in_exception()) INC(s_phase_exc[b]);
    }
    return NULL;
}

/* Meant to be called once: a further call would start a second thread, counting time twice and
   breaking the single-writer rule of the hot tables. */
void dbg_profiling_start_sampler(void) {
    pthread_t t;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return;
    /* The thread loops forever and nobody joins it, so it is detached. */
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_create(&t, &attr, phase_sampler_main,
                   NULL); /* a sampler that cannot start is left out */
    pthread_attr_destroy(&attr);
}

/* An empty total gives 0.0 instead of a division by zero, whose NaN would not be valid JSON. */
static double share(uint64_t n, uint64_t total) { return total ? (double)n / (double)total : 0.0; }

void h_phase_profile(int id, const char* req) {
    int window = json_get_int(req, "window", 10);
    if (window < 1) window = 1;
    /* With 64 buckets, 62 finished seconds and the running one leave one bucket spare. If the
       sampler enters the next second during the summing, it clears that spare bucket and not one
       being read. */
    if (window > 62) window = 62;
    const uint64_t now = mono_ms() / 1000u;
    uint64_t samples = 0, interp = 0, native = 0, stat = 0, gpu = 0, exc = 0;
    /* Starts at the previous second because the current one is still filling. With now = 100 and
       window = 10 it reads seconds 99 down to 90, in buckets 35 down to 26; the test against now
       stops before second 0 would be passed. */
    for (int k = 1; k <= window && (uint64_t)k <= now; ++k) {
        const uint64_t s = now - (uint64_t)k;
        const int b = (int)(s % BUCKETS);
        /* A label mismatch means no sample was taken in that second, so the bucket holds older
           data and is left out. */
        if (LD(s_phase_sec[b]) != s) continue;
        samples += LD(s_phase_total[b]);
        interp += LD(s_phase_interp[b]);
        native += LD(s_phase_native[b]);
        stat += LD(s_phase_static[b]);
        gpu += LD(s_phase_gpu[b]);
        exc += LD(s_phase_exc[b]);
    }
    const uint64_t known = interp + native + stat + gpu;
    /* The counters are read one by one while the sampler may be writing, so the known phases could
       exceed the total; the comparison keeps the unsigned subtraction from wrapping. */
    const uint64_t other = samples > known ? samples - known : 0;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"window_s\":%d,\"samples\":%u,\"interp_samples\":%u,\"interp_"
        "share\":%.4f,"
        "\"native_samples\":%u,\"native_share\":%.4f,\"static_samples\":%u,\"static_share\":%.4f,"
        "\"gpu_samples\":%u,\"gpu_share\":%.4f,\"other_samples\":%u,\"other_share\":%.4f,\"exc_"
        "samples\":%u,"
        "\"exc_share\":%.4f,\"samples_total\":%llu,\"interp_total\":%llu}",
        id, window, (unsigned)samples, (unsigned)interp, share(interp, samples), (unsigned)native,
        share(native, samples), (unsigned)stat, share(stat, samples), (unsigned)gpu,
        share(gpu, samples), (unsigned)other, share(other, samples), (unsigned)exc,
        share(exc, samples), (unsigned long long)LD(s_phase_samples_all),
        (unsigned long long)LD(s_phase_interp_all));
}

/* Lists the addresses with the highest counts, from one pass over the table and an insertion into
   a small sorted array. The table itself is neither sorted nor locked. */
void h_phase_hot(int id, const char* req) {
    int top = json_get_int(req, "top", 20);
    if (top < 1) top = 1;
    if (top > 64) top = 64;
    char set[16] = "native";
    json_get_str(req, "set", set, sizeof set);
    /* Only the first letter decides: a set starting with "s" selects the static table, any other
       text the native one. */
    const int is_static = set[0] == 's';
    const HotTable* t = is_static ? &s_hot_static : &s_hot_native;
    uint32_t addr[64];
    uint64_t cnt[64];
    int n = 0;
    for (uint32_t s = 0; s < HOT_SLOTS; ++s) {
        const uint32_t a = LD(t->addr[s]);
        if (!a) continue;
        const uint64_t c = LD(t->cnt[s]);
        /* Once the list is full, a count no higher than its last entry cannot enter. Ties
           therefore go to the address found first. */
        if (n == top && c <= cnt[n - 1]) continue;
        int pos = n < top ? n : top - 1;
        /* Smaller counts move down one place until the new one fits. With top = 3 and counts 9, 5,
           2, a count of 6 starts at index 2, moves 5 there and settles at index 1, giving 9, 6, 5. */
        while (pos > 0 && cnt[pos - 1] < c) {
            if (pos < top) {
                addr[pos] = addr[pos - 1];
                cnt[pos] = cnt[pos - 1];
            }
            --pos;
        }
        addr[pos] = a;
        cnt[pos] = c;
        if (n < top) ++n;
    }
    const uint64_t total = LD(t->total);
    DbgBuf b;
    if (!dbg_buf_init(&b, 4096)) {
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0,
                "{\"id\":%d,\"ok\":true,\"set\":\"%s\",\"phase_samples_total\":%llu,\"hash_drops\":"
                "%llu,\"top\":[",
                id, is_static ? "static" : "native", (unsigned long long)total,
                (unsigned long long)LD(t->drops));
    /* The list ends early once the text reaches 4000 bytes of the requested 4096, leaving space
       for the closing brackets; a large top can thus return fewer entries than asked for. */
    for (int i = 0; i < n && b.len < 4000; ++i)
        if (!dbg_buf_add(&b, 4, "%s{\"addr\":\"0x%08X\",\"samples\":%llu,\"share\":%.4f}",
                         i ? "," : "", addr[i], (unsigned long long)cnt[i], share(cnt[i], total)))
            break;
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
}

void h_ping(int id, const char* req) {
    (void)req;
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"frame\":%llu,\"dispatch_miss_total\":%llu,\"dispatch_miss_"
        "unique\":%d,"
        "\"segment_miss_total\":%llu}",
        id, (unsigned long long)s_frame_count, (unsigned long long)crash_trace_unknown_seq_get(),
        dbg_unknown_dispatch_unique(), (unsigned long long)psx_segment_miss_total());
}

void h_idle_skip(int id, const char* req) {
    /* The default -1 stands for an absent argument: anything but 0 or 1 changes nothing, and the
       command then only reports. */
    const int en = json_get_int(req, "enable", -1);
    if (en == 0 || en == 1) {
        g_idle_skip_enabled = en;
        psx_irq_quiet_forget(); /* a switch on keeps edges off their quiet path */
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"enabled\":%d,\"skips\":%llu,\"cycles_skipped\":%llu,\"last_pc\":"
        "\"0x%08X\","
        "\"last_quantum\":%u}",
        id, g_idle_skip_enabled, (unsigned long long)g_idle_skip_count,
        (unsigned long long)g_idle_skip_cycles, g_idle_skip_last_pc, g_idle_skip_last_quantum);
}

/* {"id":..,"ok":true,<members>} or, under a key, {"id":..,"ok":true,"key":<json>}; an empty
 * provider answer is replaced by null so the reply stays valid JSON. */
static void embed(int id, const char* key, const char* json) {
    /* Without a key the text is placed straight after a comma, so the provider must return bare
       members without outer braces. An empty text takes the last branch, which leaves out that
       comma. */
    if (key)
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"%s\":%s}", id, key,
                              json[0] ? json : "null");
    else if (json[0])
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,%s}", id, json);
    else
        debug_server_send_fmt("{\"id\":%d,\"ok\":true}", id);
}

/* The switch is applied before the statistics are read, so they are taken under the new setting.
   The buffer starts empty, which embed turns into a plain ok reply if nothing is written. */
void h_data_shards(int id, const char* req) {
    const int en = json_get_int(req, "enable", -1);
    if (en == 0 || en == 1) ds_set_enabled(en);
    char buf[1024] = "";
    ds_stats_json(buf, sizeof buf);
    embed(id, NULL, buf);
}

/* The three switches are independent; one request can set several of them, and values other than 0
   and 1 leave a switch alone. */
void h_vsync_query_hle(int id, const char* req) {
    int v = json_get_int(req, "enable", -1);
    if (v == 0 || v == 1) psx_vsync_query_hle_set_enabled(v);
    v = json_get_int(req, "horizon", -1);
    if (v == 0 || v == 1) psx_vsync_query_hle_set_horizon_enabled(v);
    v = json_get_int(req, "extra", -1);
    if (v == 0 || v == 1) psx_vsync_query_hle_set_extra_horizon_enabled(v);
    char buf[512] = "";
    psx_vsync_query_hle_stats_json(buf, sizeof buf);
    embed(id, NULL, buf);
}

void h_warm_cd_route(int id, const char* req) {
    const int en = json_get_int(req, "enable", -1);
    if (en == 0 || en == 1) cdrom_warm_route_set_enabled(en);
    char buf[512] = "";
    /* A negative result discards whatever was written, so a partial text cannot spoil the reply. */
    if (cdrom_warm_route_stats_json(buf, sizeof buf) < 0) buf[0] = '\0';
    embed(id, NULL, buf);
}

/* Serves both lockstep commands: func selects the function-level setters and report in place of
   the general ones, along with a buffer twice the size. */
static void lockstep_common(int id, const char* req, int func) {
    const int lo = json_get_int(req, "lo", -1), hi = json_get_int(req, "hi", -1);
    const int ro = json_get_int(req, "record_only", -1);
    if (ro >= 0) (func ? ls_func_set_record_only : ls_set_record_only)(ro);
    /* The window changes only when both bounds are given and non-negative; a single bound is
       ignored. */
    if (lo >= 0 && hi >= 0) (func ? ls_func_set_window : ls_set_window)((uint32_t)lo, (uint32_t)hi);
    const size_t size = func ? 8192 : 4096;
    char* buf = calloc(1, size);
    if (!buf) {
        dbg_refuse(id, "oom");
        return;
    }
    if ((func ? ls_get_func_json : ls_get_diverge_json)(buf, (int)size) < 0) buf[0] = '\0';
    embed(id, func ? "lockstep_func" : "lockstep", buf);
    free(buf);
}
void h_lockstep(int id, const char* req) { lockstep_common(id, req, 0); }
void h_lockstep_func(int id, const char* req) { lockstep_common(id, req, 1); }

/* The summary covers window frames; with raw set, a dump limited by count is added under its own
   key. Each part becomes null on its own if its provider fails, so one failure does not hide the
   other. */
void h_latency(int id, const char* req) {
    const int window = json_get_int(req, "window", 240);
    const int raw = json_get_int(req, "raw", 0);
    const int count = json_get_int(req, "count", 120);
    char summary[2048] = "";
    if (latency_ring_summary_json(summary, sizeof summary, window) < 0) summary[0] = '\0';
    if (!raw) {
        debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s}", id,
                              summary[0] ? summary : "null");
        return;
    }
    char* frames = calloc(1, 16384);
    if (!frames) {
        dbg_refuse(id, "oom");
        return;
    }
    if (latency_ring_dump_json(frames, 16384, count) < 0) frames[0] = '\0';
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"summary\":%s,\"frames\":%s}", id,
                          summary[0] ? summary : "null", frames[0] ? frames : "null");
    free(frames);
}

/* Replies with one provider's JSON under key, written into a buffer of the given size. */
static void embed_provider(int id, const char* key, size_t size, int (*fill)(char*, size_t)) {
    /* Zeroed memory reads as an empty string, so a provider that reports success without writing
       gives null under the key. */
    char* buf = calloc(1, size);
    if (!buf) {
        dbg_refuse(id, "oom");
        return;
    }
    if (fill(buf, size) < 0) buf[0] = '\0';
    embed(id, key, buf);
    free(buf);
}

void h_stack_profile(int id, const char* req) {
    (void)req;
    embed_provider(id, "sp", 24576, psx_core_stack_profile_json);
}

void h_xprobe(int id, const char* req) {
    (void)req;
    embed_provider(id, "xprobe", 56000, dirty_ram_xprobe_json);
}

/* Absent arguments are passed on as 0, so a bare request still calls the arm function, with three
   zeros. The reply repeats the request's values and does not read the probe's state. */
void h_xprobe_arm(int id, const char* req) {
    const int trip = json_get_int(req, "frame_trip", 0), kb = json_get_int(req, "stk_kb", 0),
              warm = json_get_int(req, "warmup", 0);
    dirty_ram_xprobe_arm(trip, kb, warm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame_trip\":%d,\"stk_kb\":%d,\"warmup\":%d}",
                          id, trip, kb, warm);
}

/* Replaces nothing when targets is absent, so the same command also serves to list the current
   watches. */
void h_xprobe_watch(int id, const char* req) {
    char targets[512];
    if (json_get_str(req, "targets", targets, sizeof targets)) dirty_ram_xprobe_watch_set(targets);
    const int count = dirty_ram_xprobe_watch_count();
    char list[800] = "";
    size_t pos = 0;
    /* An entry takes 12 characters plus a comma. After 57 entries pos is 740 and one more is
       added, giving 753, which ends the loop: at most 58 addresses are listed, while count still
       reports the full number. */
    for (int i = 0; i < count && pos <= 743; ++i) {
        uint32_t a = 0;
        if (!dirty_ram_xprobe_watch_get(i, &a)) break;
        int n = snprintf(list + pos, sizeof list - pos, "%s\"0x%08X\"", i ? "," : "", a);
        /* snprintf returns the length it needed, so this also catches an entry that did not fit,
           before pos could run past the buffer. */
        if (n < 0 || (size_t)n >= sizeof list - pos) break;
        pos += (size_t)n;
    }
    debug_server_send_fmt(
        "{\"id\":%d,\"ok\":true,\"count\":%d,\"watching\":[%s]%s}", id, count, list,
        count == 0 ? ",\"note\":\"no targets watched - the xprobe watched dump will be empty "
                     "regardless of what the game calls; pass targets=0x... to watch\""
                   : "");
}

void h_ce_profile(int id, const char* req) {
    (void)req;
    char buf[512];
    /* ce_profile_json leaves an empty string when its text does not fit, so its result needs no
       check: embed then sends null. */
    ce_profile_json(buf, sizeof buf);
    embed(id, "ce", buf);
}

void h_parity_ctl(int id, const char* req) {
    /* Reset comes before arm, so a request with both starts recording on an emptied trace. */
    if (json_get_int(req, "reset", 0) != 0) parity_trace_reset();
    const int arm = json_get_int(req, "arm", -1);
    if (arm == 0 || arm == 1) parity_trace_arm(arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"frozen\":%d,\"total\":%llu}\n", id,
                          parity_trace_is_armed(), parity_trace_is_frozen(),
                          (unsigned long long)parity_trace_total());
}

/* Follows the same order as h_parity_ctl: reset, then arm, then report, with arm values other than
   0 and 1 ignored. */
void h_devtrace_ctl(int id, const char* req) {
    if (json_get_int(req, "reset", 0) != 0) device_trace_reset();
    const int arm = json_get_int(req, "arm", -1);
    if (arm == 0 || arm == 1) device_trace_arm(arm);
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"total\":%llu}\n", id,
                          device_trace_is_armed(), (unsigned long long)device_trace_total());
}

/* Copies up to count records first and filters the copy afterwards. The reply's count is the
   number copied and emitted the number that passed, so a narrow filter can return few records even
   if more matches lie outside the copy. */
void h_devtrace_dump(int id, const char* req) {
    int count = json_get_int(req, "count", 65536);
    if (count < 1) count = 1;
    if (count > 1048576) count = 1048576;
    char lo_s[32], hi_s[32];
    const uint64_t lo =
        json_get_str(req, "cyc_lo", lo_s, sizeof lo_s) ? (uint64_t)dbg_parse_prefixed(lo_s) : 0;
    /* Without cyc_hi the upper bound is the largest 64-bit value, which leaves the range open at
       the top. */
    const uint64_t hi =
        json_get_str(req, "cyc_hi", hi_s, sizeof hi_s) ? (uint64_t)dbg_parse_prefixed(hi_s) : ~0ull;
    const int src = json_get_int(req, "src", -1);
    /* The array is not cleared; only the first n records, those device_trace_get reports as
       copied, are read. */
    DeviceTraceEntry* recs = malloc((size_t)count * sizeof *recs);
    if (!recs) {
        dbg_refuse(id, "oom");
        return;
    }
    const uint32_t n = device_trace_get(recs, (uint32_t)count);
    /* Room for every copied record at its longest, so the list is never cut. */
    DbgBuf b;
    if (!dbg_buf_init(&b, (size_t)n * 160 + 256)) {
        free(recs);
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0,
                "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"count\":%u,\"events\":[", id,
                (unsigned long long)device_trace_total(), device_trace_is_armed(), n);
    uint32_t emitted = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const DeviceTraceEntry* e = &recs[i];
        /* The cycle range is half-open: cyc_lo is included and cyc_hi is not, so adjoining ranges
           do not repeat a record. A negative src accepts every source. */
        if (e->cycle < lo || e->cycle >= hi || (src >= 0 && e->source != (uint32_t)src)) continue;
        const char* name = device_source_str((int)e->source);
        if (!dbg_buf_add(&b, 32,
                         "%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"srcn\":%u,\"src\":\"%s\","
                         "\"detail\":%u}",
                         emitted ? "," : "", (unsigned long long)e->seq,
                         (unsigned long long)e->cycle, e->frame, e->source, name ? name : "?",
                         e->detail))
            break;
        ++emitted;
    }
    dbg_buf_add(&b, 0, "],\"emitted\":%u}\n", emitted);
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
    free(recs);
}

/* One starvation record as the ring hands it out. */
typedef struct StarvationRecord {
    /* starvation_ring_get fills this struct through a pointer, so field order and widths must stay
       in step with what it writes. */
    uint64_t seq;
    uint8_t kind;
    uint64_t cyc;
    uint64_t us;
    uint32_t func, store_pc;
    uint32_t in_exc;
} StarvationRecord;

/* Collects the newest matching records and prints them oldest first. The filter runs before
   counting, so unlike in h_devtrace_dump, count limits the matches rather than the records looked
   at. */
void h_starv_ring(int id, const char* req) {
    int count = json_get_int(req, "count", 128);
    if (count < 1) count = 1;
    if (count > 2048) count = 2048;
    const int kind = json_get_int(req, "kind", -1);
    const uint64_t total = starvation_ring_total();
    StarvationRecord* kept = calloc((size_t)count, sizeof *kept);
    if (!kept) {
        dbg_refuse(id, "oom");
        return;
    }
    int n = 0;
    /* Walks back from the newest record, whose number is total - 1. With total = 10, count = 3 and
       no filter it keeps 9, 8 and 7. */
    for (uint64_t seq = total; seq > 0 && n < count;) {
        --seq;
        StarvationRecord r;
        memset(&r, 0, sizeof r);
        /* A record the ring cannot supply ends the walk, and the ones kept so far are still
           returned. */
        if (!starvation_ring_get(seq, &r)) break;
        if (kind >= 0 && r.kind != (uint8_t)kind) continue;
        kept[n++] = r;
    }
    DbgBuf b;
    if (!dbg_buf_init(&b, ((size_t)n + 2) * 160 + 256)) {
        free(kept);
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0, "{\"id\":%d,\"ok\":true,\"total\":%llu,\"returned\":%d,\"entries\":[", id,
                (unsigned long long)total, n);
    /* Reversing the kept order restores time order: 7, 8, 9 in the example above. The first one
       printed has index n - 1, hence the comma test. */
    for (int i = n - 1; i >= 0; --i) {
        const StarvationRecord* r = &kept[i];
        dbg_buf_add(&b, 8,
                    "%s{\"seq\":%llu,\"kind\":%u,\"cyc\":%llu,\"us\":%llu,\"func\":\"0x%08X\","
                    "\"store_pc\":\"0x%08X\",\"in_exc\":%u}",
                    i == n - 1 ? "" : ",", (unsigned long long)r->seq, r->kind,
                    (unsigned long long)r->cyc, (unsigned long long)r->us, r->func, r->store_pc,
                    r->in_exc);
    }
    dbg_buf_add(&b, 0, "]}");
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
    free(kept);
}

/* Runs of identical dispatch records print once (transitions mode). */
static int same_dispatch(const ParityTraceEntry* a, const ParityTraceEntry* b) {
    /* Sequence number, cycle, frame and registers are ignored, so records may differ there and
       still merge. Equality carries over from neighbour to neighbour, so comparing adjacent pairs
       covers a whole run. */
    return a->kind == 0 && b->kind == 0 && a->epc == b->epc && a->state == b->state &&
           memcmp(a->watch, b->watch, sizeof a->watch) == 0;
}

void h_parity_dump(int id, const char* req) {
    int count = json_get_int(req, "count", 131072);
    if (count < 1) count = 1;
    if (count > 131072) count = 131072;
    const int transitions = json_get_int(req, "transitions", 0);
    ParityTraceEntry* recs = calloc((size_t)count, sizeof *recs);
    if (!recs) {
        dbg_refuse(id, "oom");
        return;
    }
    const uint32_t n = parity_trace_get(recs, (uint32_t)count);
    DbgBuf b;
    /* 12 MiB is 96 bytes for each of the 131072 records allowed, less than one formatted entry, so
       a long dump relies on the early stop below. */
    if (!dbg_buf_init(&b, 12582912u)) {
        free(recs);
        dbg_refuse(id, "oom");
        return;
    }
    dbg_buf_add(&b, 0,
                "{\"id\":%d,\"ok\":true,\"total\":%llu,\"armed\":%d,\"frozen\":%d,\"count\":%u,"
                "\"entries\":[",
                id, (unsigned long long)parity_trace_total(), parity_trace_is_armed(),
                parity_trace_is_frozen(), n);
    uint32_t emitted = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t reps = 1;
        if (transitions) {
            /* Moves i to the last record of the run, and that one is printed. Five equal records
               at 2 to 6 give one entry from index 6 with reps 5; the outer loop then goes on at 7. */
            while (i + 1 < n && same_dispatch(&recs[i], &recs[i + 1])) {
                ++i;
                ++reps;
            }
        }
        const ParityTraceEntry* e = &recs[i];
        const char* kind = parity_kind_str((int)e->kind);
        /* When an entry is refused the loop stops but the array is still closed. Comparing emitted
           with count shows a cut only without transitions, as merged runs also lower emitted. */
        if (!dbg_buf_add(
                &b, 2048,
                "%s{\"seq\":%llu,\"frame\":%u,\"cycle\":%llu,\"reps\":%u,\"kind\":\"%s\",\"cur_"
                "tcb\":\"0x%08X\","
                "\"pc\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\",\"epc\":\"0x%08X\","
                "\"state\":\"0x%08X\","
                "\"target\":\"0x%08X\",\"w\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%"
                "08X\",\"0x%08X\"],"
                "\"wwpc\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"],"
                "\"wwcy\":[%llu,%llu,%llu,%llu,%llu,%llu],\"wwf\":[%u,%u,%u,%u,%u,%u],"
                "\"wwt\":[\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\",\"0x%08X\"]}",
                emitted ? "," : "", (unsigned long long)e->seq, e->frame,
                (unsigned long long)e->cycle, reps, kind ? kind : "?", e->current_tcb, e->pc, e->ra,
                e->sp, e->epc, e->state, e->value, e->watch[0], e->watch[1], e->watch[2],
                e->watch[3], e->watch[4], e->watch[5], e->wpc[0], e->wpc[1], e->wpc[2], e->wpc[3],
                e->wpc[4], e->wpc[5], (unsigned long long)e->wcycle[0],
                (unsigned long long)e->wcycle[1], (unsigned long long)e->wcycle[2],
                (unsigned long long)e->wcycle[3], (unsigned long long)e->wcycle[4],
                (unsigned long long)e->wcycle[5], e->wframe[0], e->wframe[1], e->wframe[2],
                e->wframe[3], e->wframe[4], e->wframe[5], e->wtcb[0], e->wtcb[1], e->wtcb[2],
                e->wtcb[3], e->wtcb[4], e->wtcb[5]))
            break;
        ++emitted;
    }
    dbg_buf_add(&b, 0, "],\"emitted\":%u}\n", emitted);
    debug_server_send_line(b.p);
    dbg_buf_free(&b);
    free(recs);
}

/* Turns a hook's result into a reply: -2 means the feature is absent and is refused with the given
   text, another negative value gives null, and the rest embeds the buffer. */
static void embed_hook(int id, const char* key, size_t size, int rc, char* buf,
                       const char* missing) {
    (void)size;
    if (rc == -2) {
        dbg_refuse(id, missing);
        return;
    }
    if (rc < 0) buf[0] = '\0';
    embed(id, key, buf);
}

void h_game_options(int id, const char* req) {
    (void)req;
    char buf[3072];
    /* The hook runs while the arguments are evaluated, so buf is filled before embed_hook looks at
       it. On -2 its contents are not read. */
    embed_hook(id, "go", sizeof buf, debug_hook_game_options_json(buf, sizeof buf), buf,
               "game options are not part of this program");
}

void h_vk_perf(int id, const char* req) {
    char* buf = calloc(1, 49152);
    if (!buf) {
        dbg_refuse(id, "oom");
        return;
    }
    embed_hook(id, "vk_perf", 49152,
               debug_hook_vk_perf_json(buf, 49152, json_get_int(req, "count", 60)), buf,
               "the Vulkan renderer is not part of this build");
    free(buf);
}

void h_xlate(int id, const char* req) {
    char sub[32] = "stats";
    json_get_str(req, "sub", sub, sizeof sub);
    /* One megabyte is too much for many thread stacks, so the buffer is static. Calls share it,
       which means this handler must not run on two threads at once. */
    static char buf[1 << 20];
    embed_hook(id, "xlate", sizeof buf, debug_hook_xlate_json(sub, buf, sizeof buf), buf,
               "text translation is not part of this build");
}
