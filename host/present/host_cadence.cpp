// Present cadence: a 59.94 Hz guest on a 60 Hz panel paces at the panel's rate (0.1 % fast) and
// may let vsync own the cadence; a guest rate more than 2 % off the panel keeps the wall-clock
// pacer at the guest period.
#include "host_cadence.h"

#include <SDL3/SDL.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl_renderer.h"
#include "host_frame.h"
#include "host_settings.h"
#include "host_present.h"
#include "psx_rewind.h"
#include "vk_renderer.h"
#include "host_osd.h"
#include "host_run.h"
#include "psx_fatal.h"
#include "psx_latency_rings.h"
#include "psx_netplay.h"
#include "scheduler.h"
#include "host_window_objects.h"

extern "C" {
int g_host_refresh_display_idx = -1;
// Tick of the last probe that got past the throttle; 0 means none yet, so a probe at tick 0 is
// stored as 1.
uint64_t g_host_refresh_last_probe_ms;
int g_present_vsync_disabled;
uint32_t g_present_slow_count;
int g_manual_turbo_latched;
}

namespace {

// -1 until decided, then 0 (driver vsync is trusted) or 1 (it is not).
int s_vsync_distrust = -1;
// -2 marks "not read yet", because -1 is already a real value: uncapped.
int s_ff_multiplier = -2;
uint64_t s_hold_last_ms;
// Netplay present telemetry: the gaps between presents (read and emptied by the FPS readout).
uint64_t s_present_last_ms;
uint32_t s_present_gaps_ms[128];
uint32_t s_present_gaps_n;

// The tolerance is a share of the guest rate, not of the panel's: at 59.94 Hz it is about 1.2 Hz,
// so 61.1 Hz still matches and 61.2 Hz does not.
bool near_rate(double refresh, double guest_rate) {
  return std::fabs(refresh - guest_rate) <= 0.02 * guest_rate;
}

// Yields 0 for an unset guest period instead of dividing by zero; near_rate then rejects any
// positive refresh.
double guest_rate() {
  return g_guest_frame_period_ms > 0.0 ? 1000.0 / g_guest_frame_period_ms : 0.0;
}

void log_unknown() {
  std::printf("zandrel: host refresh unknown; keeping %.2f Hz pacing\n", guest_rate());
}

// Falls back to the guest's own period. The settings are written before apply_present_cadence,
// which reads them to choose the swap interval; a refresh of 0 there rules vsync out.
void reset_unknown(int id) {
  g_host_refresh_display_idx = id;
  host_settings().host_refresh_hz = 0.0;
  host_settings().frame_period_ms = g_guest_frame_period_ms;
  log_unknown();
  apply_present_cadence();
}

// Unset, empty, or anything starting with '0' counts as off, so "0" and "01" are both off while
// "no" is on.
bool env_on(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] != '\0' && v[0] != '0';
}

}  // namespace

// Takes the display as plain values and the time as an argument, so the decision makes no SDL
// query of its own. An unchanged result returns early without logging or touching the swap
// interval, unless forced.
void host_cadence_probe(int id, double refresh, bool force, bool bypass, uint64_t now) {
  // The throttle covers repeat probes of one display; a changed id goes straight through. The now
  // >= last test keeps the unsigned subtraction from wrapping when the tick is behind the stored
  // one.
  if (!bypass && id == g_host_refresh_display_idx && g_host_refresh_last_probe_ms != 0 &&
      now >= g_host_refresh_last_probe_ms && now - g_host_refresh_last_probe_ms <= 999)
    return;
  g_host_refresh_last_probe_ms = now ? now : 1;
  const bool same = id == g_host_refresh_display_idx;
  if (id < 0) {
    if (same && !force && std::fabs(host_settings().host_refresh_hz) <= 0.05) return;
    reset_unknown(id);
    return;
  }
  if (refresh > 0.0) {
    // Rates within 0.05 Hz count as the same reading, which is still fine enough to tell 59.94
    // from 60 (0.06 apart).
    if (same && !force && std::fabs(refresh - host_settings().host_refresh_hz) <= 0.05) return;
    g_host_refresh_display_idx = id;
    host_settings().host_refresh_hz = refresh;
    // Start from the guest period, so a panel that matched earlier leaves no stale period behind
    // when the new one does not match.
    host_settings().frame_period_ms = g_guest_frame_period_ms;
    if (g_guest_frame_period_ms <= 0.0) {
      std::printf(
          "zandrel: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n",
          refresh, 0.0);
    } else if (near_rate(refresh, guest_rate())) {
      // On a match the pacer takes the panel's period: 60 Hz gives 16.6667 ms in place of the
      // guest's 16.6833 ms at 59.94 Hz.
      host_settings().frame_period_ms = 1000.0 / refresh;
      std::printf("zandrel: sync-to-host-refresh: pacing to %.1f Hz panel (%.4f ms/frame)\n",
                  refresh, host_settings().frame_period_ms);
    } else {
      std::printf(
          "zandrel: host panel %.1f Hz does not match guest cadence; keeping %.2f Hz pacing\n",
          refresh, guest_rate());
    }
    apply_present_cadence();
    return;
  }
  if (!same || force) {
    reset_unknown(id);
  } else if (std::fabs(host_settings().host_refresh_hz) > 0.05) {
    host_settings().host_refresh_hz = 0.0;
    log_unknown();
    apply_present_cadence();
  }
}

void refresh_host_display_cadence(int force, int bypass) {
  if (!host_window_objects().window) return;
  SDL_DisplayID id = SDL_GetDisplayForWindow(host_window_objects().window);
  if (id == 0) id = SDL_GetPrimaryDisplay();
  // SDL reports failure as id 0, and an id with the top bit set would turn negative as an int;
  // both become -1, the "no display" value of the probe.
  const int display = (id == 0 || (id & 0x80000000u)) ? -1 : static_cast<int>(id);
  double refresh = 0.0;
  if (display >= 0) {
    // With no mode to read, refresh stays 0 and the probe treats the rate as unknown.
    if (const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(id)) refresh = mode->refresh_rate;
  }
  host_cadence_probe(display, refresh, (force & 1) != 0, bypass != 0, SDL_GetTicks());
}

// Decided once and cached. The environment override is tested first, so it wins even under WSL;
// after that come the WSL variables, then the kernel's version text. Where /proc/version cannot be
// opened, the driver is trusted.
bool host_driver_vsync_unreliable() {
  if (s_vsync_distrust >= 0) return s_vsync_distrust == 1;
  if (env_on("PSX_TRUST_DRIVER_VSYNC")) {
    s_vsync_distrust = 0;
  } else if (std::getenv("WSL_INTEROP") || std::getenv("WSL_DISTRO_NAME")) {
    s_vsync_distrust = 1;
  } else {
    s_vsync_distrust = 0;
    if (FILE* f = std::fopen("/proc/version", "rb")) {
      char buf[512] = {};
      // Reads one byte less than the buffer holds, leaving room for the terminator strstr needs.
      const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
      buf[n] = '\0';
      std::fclose(f);
      if (std::strstr(buf, "Microsoft") || std::strstr(buf, "microsoft") ||
          std::strstr(buf, "WSL") || std::strstr(buf, "wsl"))
        s_vsync_distrust = 1;
    }
  }
  return s_vsync_distrust == 1;
}

void host_driver_vsync_forget() { s_vsync_distrust = -1; }

// Vsync may pace only if every condition holds: it is wanted and not distrusted, a frame period
// exists, neither interpolation nor netplay is in the way, and the panel matches the guest. It
// tests the raw guest rate, not frame_period_ms, which may already hold the panel's period.
bool present_vsync_owns_cadence() {
  if (host_settings().video_vsync == 0 || g_present_vsync_disabled ||
      host_driver_vsync_unreliable())
    return false;
  if (host_settings().frame_period_ms <= 0.0 || host_settings().frame_interpolation ||
      host_settings().netplay_vsync_forced_off)
    return false;
  if (psx_netplay_active() || host_settings().host_refresh_hz <= 0.0 ||
      g_guest_frame_period_ms <= 0.0)
    return false;
  return near_rate(host_settings().host_refresh_hz, guest_rate());
}

int present_effective_swap_interval() {
  if (host_settings().netplay_vsync_forced_off || psx_netplay_active() ||
      host_settings().frame_interpolation || host_settings().frame_period_ms <= 0.0 ||
      !present_vsync_owns_cadence())
    return 0;
  return host_settings().video_vsync;
}

// Pushes the current decision to whichever presenters are active. It keeps no state, so call it
// again after changing any setting that present_vsync_owns_cadence reads.
void apply_present_cadence() {
  const int mode = present_effective_swap_interval();
  if (host_window_objects().gl_active) gl_renderer_set_swap_interval(mode);
  if (host_window_objects().vk_active) vk_renderer_set_present_mode(mode);
  // The SDL renderer is given plain on or off, whatever non-zero interval the setting holds.
  if (host_window_objects().renderer)
    SDL_SetRenderVSync(host_window_objects().renderer, mode != 0 ? 1 : 0);
  latency_ring_set_present_mode(mode);
}

// Slow presents are counted over the whole run, not in a row. The latch is set only when the
// callback reports success, so a failed switch is tried again at the next slow present.
void host_cadence_note_present_time(double elapsed_ms, bool (*set_vsync_off)(void)) {
  if (elapsed_ms <= 250.0 || g_present_vsync_disabled) return;
  ++g_present_slow_count;
  if (g_present_slow_count > 2 && set_vsync_off && set_vsync_off()) g_present_vsync_disabled = 1;
}

// Can be called faster than the frame rate: redraws closer together than one frame period are
// dropped.
void netplay_hold_last_present_tick() {
  const uint64_t now = SDL_GetTicks();
  // A held picture is not cross-faded into the next one.
  if (host_window_objects().gl_active) gl_renderer_set_interpolation_suspended(1);
  // Rounds to whole milliseconds and clamps to 8..33: 16.68 ms becomes 17, and an uncapped period
  // of 0 becomes 8, so a waiting loop does not redraw on every pass.
  int interval = static_cast<int>(host_settings().frame_period_ms + 0.5);
  interval = interval < 8 ? 8 : interval > 33 ? 33 : interval;
  if (s_hold_last_ms != 0 && s_hold_last_ms <= now &&
      now - s_hold_last_ms < static_cast<uint64_t>(interval))
    return;
  // The time is noted only after a successful redraw, so a failed one is retried on the next call
  // instead of waiting out the interval.
  if (host_present_hold_redraw()) {
    netplay_note_present();
    s_hold_last_ms = now ? now : 1;
  }
}

// Unlike the netplay hold, this has no interval check and redraws on every call.
void rewind_pause_present() {
  psx_rewind_present_tick(static_cast<uint32_t>(SDL_GetTicks()));
  if (host_window_objects().gl_active) gl_renderer_set_interpolation_suspended(1);
  host_present_hold_redraw();
}

void netplay_note_present() {
  if (!psx_netplay_active()) return;
  static int timing = -1;
  if (timing < 0) timing = env_on("PSX_NETPLAY_TIMING") ? 1 : 0;
  if (!timing) return;
  const uint64_t now = SDL_GetTicks();
  // The first present only sets the starting time. Once 128 gaps are stored further ones are
  // dropped, but the last time keeps moving, so the next stored gap spans a single present.
  if (s_present_last_ms != 0 && s_present_last_ms <= now && s_present_gaps_n < 128)
    s_present_gaps_ms[s_present_gaps_n++] = static_cast<uint32_t>(now - s_present_last_ms);
  s_present_last_ms = now ? now : 1;
}

// Returns to the caller only for a session started from the lobby; otherwise it shuts the runtime
// down and ends the process with status 0. A null reason is treated as empty text.
void netplay_soft_exit(const char* reason) {
  if (!reason) reason = "";
  // A peer disconnect after a recorded boot digest mismatch is reported as the mismatch. This
  // comes first because the stored text, the crash trace and the log line all use the final
  // reason.
  if (std::strcmp(reason, "netplay_peer_disconnect") == 0 &&
      psx_netplay_rb_boot_dig0_mismatch_since_ms() != 0)
    reason = "netplay_boot_mismatch";
  host_settings().netplay_exit_reason_text = netplay_exit_reason_text(reason);
  psx_crash_trace_set_exit_origin(reason);
  if (host_settings().netplay_vsync_forced_off) {
    host_settings().netplay_vsync_forced_off = 0;
    apply_present_cadence();
  }
  psx_netplay_shutdown();
  if (host_settings().netplay_from_lobby) {
    std::printf("zandrel: netplay ended (%s) — returning to lobby\n", reason);
    std::fflush(stdout);
    psx_request_return_to_lobby();
    return;
  }
  if (host_settings().netplay_exit_reason_text)
    std::fprintf(stderr, "zandrel: %s\n", host_settings().netplay_exit_reason_text);
  shutdown_runtime();
  std::exit(0);
}

// Unusable text falls back to 4 rather than to the nearest limit: "8" gives 8, while "1", "17" and
// "8x" all give 4. "0" is matched as text beforehand and means uncapped.
int host_fast_forward_multiplier_from_text(const char* v) {
  if (!v || !*v) return 4;
  if (std::strcmp(v, "max") == 0 || std::strcmp(v, "MAX") == 0 || std::strcmp(v, "0") == 0)
    return -1;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  if (end == v || *end != '\0' || n < 2 || n > 16) return 4;
  return static_cast<int>(n);
}

int manual_fast_forward_multiplier() {
  if (s_ff_multiplier == -2)
    s_ff_multiplier = host_fast_forward_multiplier_from_text(std::getenv("PSX_FAST_FORWARD_SPEED"));
  return s_ff_multiplier;
}

void fast_forward_toggle_flip() {
  g_manual_turbo_latched = !g_manual_turbo_latched;
  // Read even when switching off, though the text then ignores it; -1 selects the "max" wording.
  const int m = manual_fast_forward_multiplier();
  char text[64];
  if (!g_manual_turbo_latched)
    std::snprintf(text, sizeof text, "Fast forward: off");
  else if (m >= 0)
    std::snprintf(text, sizeof text, "Fast forward: %dx (locked)", m);
  else
    std::snprintf(text, sizeof text, "Fast forward: max (locked)");
  host_osd_push(text, 900);
}

// The order of the tests picks the reason printed: the first that applies wins, so with vsync off
// in the settings an unknown refresh is not mentioned. The last branch takes whatever remains,
// including vsync dropped after slow presents, not just a panel that does not match.
void host_cadence_report() {
  if (present_vsync_owns_cadence()) {
    std::printf(
        "zandrel: present cadence: driver vsync (%.1f Hz panel; wall-clock cap %.4f ms/frame)\n",
        host_settings().host_refresh_hz, host_settings().frame_period_ms);
  } else if (host_settings().frame_period_ms <= 0.0) {
    std::printf("zandrel: present cadence: uncapped (no pacer, no vsync)\n");
  } else if (!host_settings().video_vsync || host_settings().frame_interpolation ||
             host_settings().netplay_vsync_forced_off) {
    std::printf("zandrel: present cadence: wall-clock pacer (%.4f ms/frame)\n",
                host_settings().frame_period_ms);
  } else if (host_driver_vsync_unreliable()) {
    std::printf(
        "zandrel: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off under WSL\n",
        host_settings().frame_period_ms);
  } else if (host_settings().host_refresh_hz <= 0.0) {
    std::printf(
        "zandrel: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off (host "
        "refresh unknown)\n",
        host_settings().frame_period_ms);
  } else {
    std::printf(
        "zandrel: present cadence: wall-clock pacer (%.4f ms/frame); driver vsync off on %.0f Hz "
        "panel\n",
        host_settings().frame_period_ms, host_settings().host_refresh_hz);
  }
}

extern "C" int psx_present_vsync_owns_cadence(void) { return present_vsync_owns_cadence() ? 1 : 0; }
