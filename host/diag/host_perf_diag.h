// Runtime performance diagnostics (PSX_RUNTIME_PERF_DIAG): where the host frame's wall time goes
// (guest work, pacer waits, overlay autocapture, code-provider polling), a periodic cadence line
// and a one-shot benchmark window (PSX_BENCH_WINDOW). Runs on the emulation thread.
#pragma once

#include <stdint.h>

#include <string>

// The switch and its settings, read once from the environment.
struct RuntimePerfSettings {
  bool enabled = false;
  uint32_t interval_ms = 5000;
  bool bench_armed = false;
  uint64_t bench_start = 0, bench_end = 0;
};

// Reads the three variables (null for unset) into settings; every value it ignores adds one
// line to warnings.
RuntimePerfSettings runtime_perf_read_settings(const char* diag, const char* interval,
                                               const char* bench, std::string& warnings);

// Host frame hooks: at the start of the frame (set-up on the first call, guest work since the
// previous frame end, the benchmark window, the cadence report), and at its end.
void runtime_perf_frame_begin(uint64_t frame);
void runtime_perf_frame_end();

enum class RuntimePerfSpan { pacer, autocapture, provider_poll };
// Adds a timed span to its total while diagnostics are on; `start` comes from
// runtime_perf_now() (0 while off, so callers time nothing then).
uint64_t runtime_perf_now();
void runtime_perf_add(RuntimePerfSpan span, uint64_t start);
