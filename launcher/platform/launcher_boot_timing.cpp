// Boot-timing marks: with PSX_LAUNCHER_BOOT_TIMING (or LNG_BOOT_TIMING) set and not starting with
// "0", every mark prints the time since the previous mark and since the first one.
#include <time.h>

#include <cstdio>
#include <cstdlib>

#include "launcher_capi.h"

namespace {
int s_state = -1;  // -1 undecided, 0 off, 1 on
double s_start_ms, s_prev_ms;

bool now_ms(double* out) {
  timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
  *out = static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
  return true;
}
}  // namespace

extern "C" void launcher_boot_timing_mark(const char* label) {
  if (s_state < 0) {
    const char* v = std::getenv("PSX_LAUNCHER_BOOT_TIMING");
    if (!v || !v[0]) v = std::getenv("LNG_BOOT_TIMING");
    s_state = (v && v[0] && v[0] != '0') ? 1 : 0;
    if (s_state && !now_ms(&s_start_ms)) s_state = 0;
    s_prev_ms = s_start_ms;
  }
  if (!s_state) return;
  double t;
  if (!now_ms(&t)) return;
  std::fprintf(stderr, "[boot-timing] +%7.1f ms  total %7.1f ms  %s\n", t - s_prev_ms,
               t - s_start_ms, (label && label[0]) ? label : "?");
  std::fflush(stderr);
  s_prev_ms = t;
}

extern "C" const char* launcher_i18n_language(void) { return "en"; }
extern "C" const char* launcher_i18n_text(const char* text) { return text ? text : ""; }
