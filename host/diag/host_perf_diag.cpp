// The runtime performance diagnostics behind host_perf_diag.h: counter snapshots of guest work,
// overlays, the interpreter and audio taken at host frame edges, the cadence line every interval
// and the one-shot benchmark window; called by the host frame loop on the emulation thread.
#include "host_perf_diag.h"

#include <SDL3/SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio_trace.h"
#include "gl_renderer.h"
#include "host_diag.h"
#include "interp_api.h"
#include "psx_overlay.h"
#include "psx_overlay_capture.h"

namespace {

// Most fields are running totals that mean something only as the difference between two snapshots.
// The hot owner and its activations, the first divergence and the last capture delta are printed
// as they stand in the later one.
struct Snapshot {
  uint64_t counter = 0, frame = 0;
  // Time spent per kind of work, in performance-counter ticks; ticks_ms converts it for output.
  uint64_t guest = 0, pacer = 0, autocapture = 0, provider = 0;
  uint64_t dirty_insns = 0, dirty_dispatches = 0;
  uint64_t overlay_native = 0, overlay_interp = 0;
  int overlay_loads = 0, overlay_invalidations = 0, overlay_unregistered = 0;
  uint64_t overlay_stale = 0;
  int overlay_revalidations = 0;
  uint32_t hot_owner = 0;
  uint64_t hot_activations = 0;
  uint64_t shadow = 0, divergences = 0;
  uint32_t first_divergence = 0;
  unsigned capture_triggers = 0;
  uint64_t capture_last_delta = 0;
  int capture_overlays = 0;
};

// Everything the cadence line compares with its previous report.
struct Collection {
  Snapshot snap;
  uint64_t spu_frames = 0, underruns = 0, overflows = 0;
  // Current levels rather than totals: the cadence line prints them from the newer collection
  // without subtracting.
  double audio_fill_ms = 0.0, correction = 0.0;
  GlUploadDiag gl{};
};

// The module's whole state. Settings start out disabled, so the timing calls do nothing until the
// first runtime_perf_frame_begin has read the environment.
struct RuntimePerf {
  bool initialised = false;
  RuntimePerfSettings settings;
  // Starts at 1 so that ticks_ms cannot divide by zero.
  uint64_t frequency = 1;
  // 0 until a frame has ended, which keeps start-up time out of the guest total.
  uint64_t last_frame_end = 0;
  uint64_t guest = 0, pacer = 0, autocapture = 0, provider = 0;
  bool bench_started = false, bench_done = false;
  Snapshot bench_start;
  bool have_baseline = false;
  Collection baseline;
} g_runtime_perf;

// Accepts digits only, from first to last, and writes out only on success. "12" passes; "", " 12",
// "+12", "12x" and a number too large for 64 bits fail.
bool whole_decimal(const char* s, uint64_t& out) {
  // strtoull itself would skip blanks and accept a sign, turning "-5" into a huge value, so the
  // first character must be a digit.
  if (!s || *s < '0' || *s > '9') return false;
  // strtoull does not reset errno on success, so an earlier error would make a good number look
  // out of range.
  errno = 0;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(s, &end, 10);
  if (errno != 0 || *end != '\0') return false;
  out = v;
  return true;
}

// Copies the module's own span totals next to the counters of the interpreter, overlay loader and
// capture. The guest total must be brought up to date beforehand, as runtime_perf_frame_begin
// does.
Snapshot take_snapshot(uint64_t frame) {
  Snapshot s;
  s.counter = SDL_GetPerformanceCounter();
  s.frame = frame;
  s.guest = g_runtime_perf.guest;
  s.pacer = g_runtime_perf.pacer;
  s.autocapture = g_runtime_perf.autocapture;
  s.provider = g_runtime_perf.provider;
  s.dirty_insns = g_dirty_ram_insns_run;
  s.dirty_dispatches = g_dirty_window_dispatches;
  // The loader hands these out in the same call, but no report uses them.
  int smc_pc = 0, smc_addr = 0, smc_size = 0, reloads = 0;
  overlay_loader_get_counters(&s.overlay_loads, &s.overlay_invalidations, &s.overlay_unregistered,
                              &s.overlay_native, &s.overlay_interp, &s.overlay_stale, &smc_pc,
                              &smc_addr, &smc_size, &reloads, &s.overlay_revalidations);
  overlay_loader_take_hot_native(&s.hot_owner, &s.hot_activations);
  overlay_loader_get_shadow_summary(&s.shadow, &s.divergences, &s.first_divergence);
  int capture_enabled = 0;
  overlay_autocapture_get_status(&capture_enabled, &s.capture_triggers, &s.capture_last_delta);
  s.capture_overlays = overlay_capture_count();
  return s;
}

// At 10,000,000 ticks per second, 25,000 ticks are 2.5 ms.
double ticks_ms(uint64_t ticks) {
  return static_cast<double>(ticks) * 1000.0 / static_cast<double>(g_runtime_perf.frequency);
}

// a is the snapshot at the window's start and b the one at its end. Values marked + are b minus a;
// the last dispatch delta comes from b alone.
void print_bench(const Snapshot& a, const Snapshot& b) {
  const RuntimePerfSettings& st = g_runtime_perf.settings;
  std::printf(
      "[BENCH] window=%llu:%llu frames=%llu wall_ms=%.3f guest_work_ms=%.3f pacer_ms=%.3f "
      "autocapture_main_ms=%.3f "
      "provider_poll_ms=%.3f dirty_insns=+%llu dirty_dispatches=+%llu overlay_native=+%llu "
      "overlay_interp=+%llu "
      "overlay_loads=+%u overlay_invalidations=+%u overlay_unregistered=+%u overlay_stale=+%llu "
      "overlay_revalidations=+%u capture_triggers=+%u capture_overlays=+%d "
      "capture_last_dispatch_delta=%llu\n",
      static_cast<unsigned long long>(st.bench_start),
      static_cast<unsigned long long>(st.bench_end),
      static_cast<unsigned long long>(b.frame - a.frame), ticks_ms(b.counter - a.counter),
      ticks_ms(b.guest - a.guest), ticks_ms(b.pacer - a.pacer),
      ticks_ms(b.autocapture - a.autocapture), ticks_ms(b.provider - a.provider),
      static_cast<unsigned long long>(b.dirty_insns - a.dirty_insns),
      static_cast<unsigned long long>(b.dirty_dispatches - a.dirty_dispatches),
      static_cast<unsigned long long>(b.overlay_native - a.overlay_native),
      static_cast<unsigned long long>(b.overlay_interp - a.overlay_interp),
      static_cast<unsigned>(b.overlay_loads - a.overlay_loads),
      static_cast<unsigned>(b.overlay_invalidations - a.overlay_invalidations),
      static_cast<unsigned>(b.overlay_unregistered - a.overlay_unregistered),
      static_cast<unsigned long long>(b.overlay_stale - a.overlay_stale),
      static_cast<unsigned>(b.overlay_revalidations - a.overlay_revalidations),
      b.capture_triggers - a.capture_triggers, b.capture_overlays - a.capture_overlays,
      static_cast<unsigned long long>(b.capture_last_delta));
  // Flushed at once so that the line appears even when stdout is a pipe or a file, which is
  // normally block buffered.
  std::fflush(stdout);
}

Collection collect(uint64_t frame) {
  Collection c;
  c.snap = take_snapshot(frame);
  AudioTraceStats spu{};
  audio_trace_get_stats(&spu);
  c.spu_frames = spu.tap_frames[0];
  // Required by the call but not part of the cadence line, so these three are dropped.
  double target = 0.0;
  int legacy = 0, rate = 0;
  psx_audio_out_stats(&c.audio_fill_ms, &target, &c.underruns, &c.overflows, &c.correction, &legacy,
                      &rate);
  gl_renderer_runtime_diag(&c.gl);
  return c;
}

// Turns the differences between two collections into rates over the real time between them, which
// can exceed the configured interval because the check runs once per host frame.
void print_cadence(const Collection& a, const Collection& b) {
  const double secs = ticks_ms(b.snap.counter - a.snap.counter) / 1000.0;
  // Two collections with the same counter value would make every rate a division by zero.
  if (secs <= 0.0) return;
  // 300 frames over 5 s print as 60 Hz.
  auto rate = [secs](uint64_t d) { return static_cast<double>(d) / secs; };
  // Milliseconds of work per second of wall time: 400 ms of guest work over 2 s print as 200, and
  // 1000 would be the full interval.
  auto ms_per_s = [secs](uint64_t ticks) { return ticks_ms(ticks) / secs; };
  // Load timings are printed as the loader gives them, divided by 1000, and not as a difference
  // from the previous report.
  uint64_t load_total = 0, load_max = 0, load_last = 0;
  overlay_loader_get_load_timing(&load_total, &load_max, &load_last);
  const Snapshot& p = a.snap;
  const Snapshot& n = b.snap;
  std::printf(
      "zandrel: runtime cadence: guest=%.2f Hz, spu=%.1f Hz, audio_fill=%.1f ms, underruns=+%llu, "
      "overflows=+%llu, "
      "corr=%+.5f; GL upload=%.1f calls/s %.1f rect/s %.2f Mpix/s, cpu=%.1f tex=%.1f draw=%.1f "
      "ms/s; work guest=%.1f "
      "pacer=%.1f autocapture=%.1f provider_poll=%.1f ms/s, dirty=%.0f insn/s %.0f dispatch/s; "
      "overlay native=+%llu "
      "interp=+%llu hot_native_owner=0x%08X/activations>=+%llu shadow=+%llu div=+%llu "
      "first_div=0x%08X loads=+%u "
      "revalidations=+%u load_wall=%.1f ms max=%.1f last=%.1f ms; capture triggers=+%u "
      "overlays=+%d "
      "last_dispatch_delta=%llu\n",
      rate(n.frame - p.frame), rate(b.spu_frames - a.spu_frames), b.audio_fill_ms,
      static_cast<unsigned long long>(b.underruns - a.underruns),
      static_cast<unsigned long long>(b.overflows - a.overflows), b.correction,
      rate(b.gl.flushes - a.gl.flushes), rate(b.gl.rects - a.gl.rects),
      rate(b.gl.pixels - a.gl.pixels) / 1e6, ms_per_s(b.gl.conv_ticks - a.gl.conv_ticks),
      ms_per_s(b.gl.tex_ticks - a.gl.tex_ticks), ms_per_s(b.gl.draw_ticks - a.gl.draw_ticks),
      ms_per_s(n.guest - p.guest), ms_per_s(n.pacer - p.pacer),
      ms_per_s(n.autocapture - p.autocapture), ms_per_s(n.provider - p.provider),
      rate(n.dirty_insns - p.dirty_insns), rate(n.dirty_dispatches - p.dirty_dispatches),
      static_cast<unsigned long long>(n.overlay_native - p.overlay_native),
      static_cast<unsigned long long>(n.overlay_interp - p.overlay_interp), n.hot_owner,
      static_cast<unsigned long long>(n.hot_activations),
      static_cast<unsigned long long>(n.shadow - p.shadow),
      static_cast<unsigned long long>(n.divergences - p.divergences), n.first_divergence,
      static_cast<unsigned>(n.overlay_loads - p.overlay_loads),
      static_cast<unsigned>(n.overlay_revalidations - p.overlay_revalidations), load_total / 1000.0,
      load_max / 1000.0, load_last / 1000.0, n.capture_triggers - p.capture_triggers,
      n.capture_overlays - p.capture_overlays,
      static_cast<unsigned long long>(n.capture_last_delta));
  std::fflush(stdout);
}

void set_up() {
  // Set before anything else, so the environment is read once even when the diagnostics turn out
  // to be disabled.
  g_runtime_perf.initialised = true;
  std::string warnings;
  g_runtime_perf.settings = runtime_perf_read_settings(std::getenv("PSX_RUNTIME_PERF_DIAG"),
                                                       std::getenv("PSX_RUNTIME_PERF_DIAG_MS"),
                                                       std::getenv("PSX_BENCH_WINDOW"), warnings);
  // Nothing is lost by skipping the warnings here: a disabled configuration returns before the
  // other two values are looked at.
  if (!g_runtime_perf.settings.enabled) return;
  std::fputs(warnings.c_str(), stderr);
  const uint64_t f = SDL_GetPerformanceFrequency();
  g_runtime_perf.frequency = f ? f : 1;
  const RuntimePerfSettings& st = g_runtime_perf.settings;
  std::printf("zandrel: runtime perf diagnostics enabled: interval=%u ms", st.interval_ms);
  if (st.bench_armed)
    std::printf(", bench=%llu:%llu", static_cast<unsigned long long>(st.bench_start),
                static_cast<unsigned long long>(st.bench_end));
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace

// Works on the strings it is given, with null for a variable that is not set. A bad value keeps
// the default for its own setting and appends a warning; it does not disable the rest.
RuntimePerfSettings runtime_perf_read_settings(const char* diag, const char* interval,
                                               const char* bench, std::string& warnings) {
  RuntimePerfSettings st;
  st.enabled = diag && diag[0] != '\0' && diag[0] != '0';
  if (!st.enabled) return st;
  char line[512];
  uint64_t ms = 0;
  if (interval && whole_decimal(interval, ms)) {
    // Clamped instead of rejected: 100 becomes 250 and 900000 becomes 600000.
    st.interval_ms = static_cast<uint32_t>(ms < 250 ? 250 : (ms > 600000 ? 600000 : ms));
  } else if (interval) {
    std::snprintf(line, sizeof line, "zandrel: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='%s'\n",
                  interval);
    warnings += line;
  }
  if (bench) {
    const char* colon = std::strchr(bench, ':');
    uint64_t a = 0, b = 0;
    // Splits at the first colon: "100:400" gives 100 and 400, while "100:400:7" fails because
    // "400:7" is not a whole number. The null test on colon must come first, since the later terms
    // use it.
    const bool ok = colon && whole_decimal(std::string(bench, colon).c_str(), a) &&
                    whole_decimal(colon + 1, b) && a >= 1 && b > a;
    if (ok) {
      st.bench_armed = true;
      st.bench_start = a;
      st.bench_end = b;
    } else {
      std::snprintf(line, sizeof line,
                    "zandrel: ignoring invalid PSX_BENCH_WINDOW='%s' (expected start:end, start >= "
                    "1, end > start)\n",
                    bench);
      warnings += line;
    }
  }
  return st;
}

// Returns 0 while disabled, which runtime_perf_add takes as "no start", so callers can bracket
// their work without checking the setting.
uint64_t runtime_perf_now() {
  return g_runtime_perf.settings.enabled ? SDL_GetPerformanceCounter() : 0;
}

void runtime_perf_add(RuntimePerfSpan span, uint64_t start) {
  if (!g_runtime_perf.settings.enabled || start == 0) return;
  const uint64_t now = SDL_GetPerformanceCounter();
  // A counter behind the start would wrap in the subtraction and add an enormous span.
  if (now < start) return;
  // Any span other than pacer or autocapture is booked as provider, so a new enumerator needs its
  // own branch here.
  uint64_t& total = span == RuntimePerfSpan::pacer         ? g_runtime_perf.pacer
                    : span == RuntimePerfSpan::autocapture ? g_runtime_perf.autocapture
                                                           : g_runtime_perf.provider;
  total += now - start;
}

// The guest time just finished is added first, so that the benchmark and cadence snapshots taken
// below include it.
void runtime_perf_frame_begin(uint64_t frame) {
  if (!g_runtime_perf.initialised) set_up();
  if (!g_runtime_perf.settings.enabled) return;
  const uint64_t now = SDL_GetPerformanceCounter();
  // Guest work is the gap between the end of the previous host frame and the start of this one;
  // time inside the host frame is not counted.
  if (g_runtime_perf.last_frame_end != 0 && g_runtime_perf.last_frame_end <= now)
    g_runtime_perf.guest += now - g_runtime_perf.last_frame_end;

  const RuntimePerfSettings& st = g_runtime_perf.settings;
  if (st.bench_armed && !g_runtime_perf.bench_done) {
    // Both edges need an exact frame match. With 100:400 the snapshots are taken at the start of
    // frames 100 and 400 and the line reports 300 frames; bench_done then keeps the window from
    // opening again.
    if (!g_runtime_perf.bench_started && frame == st.bench_start) {
      g_runtime_perf.bench_start = take_snapshot(frame);
      g_runtime_perf.bench_started = true;
    } else if (g_runtime_perf.bench_started && frame == st.bench_end) {
      print_bench(g_runtime_perf.bench_start, take_snapshot(frame));
      g_runtime_perf.bench_done = true;
    }
  }

  // Multiplied before dividing to keep precision: 10,000,000 ticks per second and 250 ms give
  // 2,500,000 ticks.
  const uint64_t interval = g_runtime_perf.frequency * st.interval_ms / 1000;
  // The first call has no baseline, so it collects at once and prints nothing; reports start one
  // interval later.
  if (g_runtime_perf.have_baseline && now - g_runtime_perf.baseline.snap.counter < interval) return;
  Collection c = collect(frame);
  if (g_runtime_perf.have_baseline) print_cadence(g_runtime_perf.baseline, c);
  // The new collection becomes the baseline, so each line covers just the time since the previous
  // one.
  g_runtime_perf.baseline = c;
  g_runtime_perf.have_baseline = true;
}

// Call it as the last step of the host frame: whatever runs between this point and the next
// runtime_perf_frame_begin is counted as guest work.
void runtime_perf_frame_end() {
  if (g_runtime_perf.settings.enabled) g_runtime_perf.last_frame_end = SDL_GetPerformanceCounter();
}
