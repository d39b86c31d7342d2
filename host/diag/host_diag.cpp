// Host diagnostics: static rings paged by sequence number, and the FPS readout.
#include "host_diag.h"

#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "audio_pump.h"
#include "host_frame.h"
#include "host_osd.h"
#include "host_settings.h"
#include "root_counters.h"
#include "host_window_objects.h"
#include "host_audio_state.h"

namespace {

// The stack profile ring: frame and depth of the last 512 samples.
uint32_t g_stack_prof[512][2];
// Counts the samples ever stored, not a position: the slot is this value modulo 512, and
// stack_profile_json works back from it to the oldest sample.
uint32_t g_stack_prof_seq;
uint32_t g_stack_frame_now;
uint32_t g_stack_used_now_kb;

// Writers and getters take slots modulo these sizes, and the getters also use them as the limit on
// how old an entry may be, so both uses must change together.
constexpr uint64_t kPresentRing = 4096;
constexpr uint64_t kLoadRing = 512;

// The entry with sequence number n sits in slot n % kPresentRing. The total counts every commit so
// far, so the newest entry is total - 1.
PresentRingEntry s_pres_ring[kPresentRing];
uint64_t s_pres_ring_total;
LoadTransitionEntry s_load_transitions[kLoadRing];
uint64_t s_load_transition_total;
// The state last logged. -1 matches neither 0 nor 1, so the first note with such flags counts as a
// change.
int s_prev_read = -1, s_prev_loading = -1, s_prev_accel = -1;

// -1 means PSX_FPS_TELEMETRY has not been read yet; afterwards 0 is off and 1 is on.
int s_fps_telemetry_enabled = -1;
// Zero means that no measuring interval is open: the next tick only sets the starting point.
uint64_t s_fps_last_time;
uint64_t s_fps_last_frame;
// The window title without the readout's suffix. Each new title is built from it, so suffixes do
// not pile up.
std::string s_fps_base_title;

// Clamps where a plain cast would wrap: 70000 is stored as 65535 instead of 4464, and -1 as 0.
uint16_t sat16(int v) { return static_cast<uint16_t>(v < 0 ? 0 : v > 65535 ? 65535 : v); }

// Only the first character decides: "0" and "01" are off, "1" and "no" are on.
bool fps_env_on() {
  const char* v = std::getenv("PSX_FPS_TELEMETRY");
  return v && v[0] != '\0' && v[0] != '0';
}

}  // namespace

PresentRingEntry present_ring_commit(uint8_t kind, uint16_t width, uint16_t rows,
                                     uint16_t buffer_width) {
  // After 4096 commits this slot still holds an old entry, so it is cleared first; otherwise an
  // old wide_fallback mark would show up on the new frame.
  PresentRingEntry& e = s_pres_ring[s_pres_ring_total % kPresentRing];
  std::memset(&e, 0, sizeof e);
  // The widescreen module keeps no per-frame debug record in this build: its fields stay 0.
  e.frame = static_cast<uint32_t>(s_frame_count);
  e.width = width;
  e.rows = rows;
  e.buffer_width = buffer_width;
  e.kind = kind;
  ++s_pres_ring_total;
  return e;
}

extern "C" {

void present_ring_commit_frame(int kind, int width, int rows, int buffer_width) {
  present_ring_commit(static_cast<uint8_t>(kind), sat16(width), sat16(rows), sat16(buffer_width));
}

// The wide render of the frame just committed failed: it is recorded as a normal frame of the
// display width, marked as a fallback.
void present_ring_note_wide_fallback(int width) {
  // With nothing committed, total - 1 would wrap and the mark would land in slot 4095.
  if (s_pres_ring_total == 0) return;
  // Edits the newest entry in place and leaves the total alone, so it must run before the next
  // commit. Frame, width and rows keep their committed values.
  PresentRingEntry& e = s_pres_ring[(s_pres_ring_total - 1) % kPresentRing];
  e.kind = 3;
  e.wide_fallback = 1;
  e.buffer_width = sat16(width);
}

uint64_t present_ring_total(void) { return s_pres_ring_total; }

int present_ring_get(uint64_t seq, PresentRingEntry* out) {
  // With 5000 commits, numbers 904 to 4999 can be read. Testing seq against the total first keeps
  // the subtraction from wrapping. On refusal *out is left untouched.
  if (!out || seq >= s_pres_ring_total || s_pres_ring_total - seq > kPresentRing) return 0;
  *out = s_pres_ring[seq % kPresentRing];
  return 1;
}

void load_transition_note(int read, int loading, int accelerated, int run) {
  // The run value is not compared, so a call where only it differs adds nothing; an entry holds
  // the run value passed at the moment a flag changed.
  if (read == s_prev_read && loading == s_prev_loading && accelerated == s_prev_accel) return;
  s_prev_read = read;
  s_prev_loading = loading;
  s_prev_accel = accelerated;
  LoadTransitionEntry& e = s_load_transitions[s_load_transition_total % kLoadRing];
  std::memset(&e, 0, sizeof e);
  e.frame = static_cast<uint32_t>(s_frame_count);
  e.host_ms = static_cast<uint32_t>(SDL_GetTicks());
  e.load_run = sat16(run);
  e.cd_read = static_cast<uint8_t>(read);
  e.loading = static_cast<uint8_t>(loading);
  e.accelerated = static_cast<uint8_t>(accelerated);
  ++s_load_transition_total;
}

uint64_t load_transition_total(void) { return s_load_transition_total; }

int load_transition_get(uint64_t seq, LoadTransitionEntry* out) {
  // The same window as in present_ring_get, with 512 slots: after 600 changes, numbers 88 to 599
  // are available.
  if (!out || seq >= s_load_transition_total || s_load_transition_total - seq > kLoadRing) return 0;
  *out = s_load_transitions[seq % kLoadRing];
  return 1;
}

void stack_profile_sample(uint64_t frame) {
  g_stack_frame_now = static_cast<uint32_t>(frame);
  g_stack_used_now_kb = 0;
  // Only frames divisible by 128 enter the ring, the stride that the JSON reports. At that spacing
  // 512 samples span 65536 frames.
  if (frame % 128 == 0) {
    g_stack_prof[g_stack_prof_seq % 512][0] = static_cast<uint32_t>(frame);
    g_stack_prof[g_stack_prof_seq % 512][1] = 0;
    ++g_stack_prof_seq;
  }
}

// Valid JSON or nothing: samples go in only while 48 bytes of room remain after them, and a
// buffer too small for the frame of the document is left empty. Returns the length written.
int stack_profile_json(char* buf, size_t size) {
  if (!buf || size == 0) return 0;
  buf[0] = '\0';
  const uint32_t count = g_stack_prof_seq < 512 ? g_stack_prof_seq : 512;
  char piece[160];
  std::snprintf(
      piece, sizeof piece,
      "{\"now\":{\"f\":%u,\"kb\":%u},\"max_kb\":%u,\"stride\":%u,\"count\":%u,\"samples\":[",
      g_stack_frame_now, g_stack_used_now_kb, 0u, 128u, count);
  std::string text = piece;
  // The head needs room for the closing "]}" and the terminator: 70 characters need a buffer of at
  // least 73 bytes.
  if (text.size() + 2 >= size) return 0;
  // Starts at the oldest sample still held. After 600 samples, first is 88, so the loop reads
  // slots 88 to 511 and then 0 to 87.
  const uint32_t first = g_stack_prof_seq - count;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t* s = g_stack_prof[(first + i) % 512];
    std::snprintf(piece, sizeof piece, "%s{\"f\":%u,\"kb\":%u}", i ? "," : "", s[0], s[1]);
    // The reserve leaves space for the closing text and the terminator. Samples go in oldest
    // first, so a short buffer loses the newest ones.
    if (text.size() + std::strlen(piece) + 48 > size) break;
    text += piece;
  }
  text += "]}";
  std::memcpy(buf, text.c_str(), text.size() + 1);
  return static_cast<int>(text.size());
}

// Each output pointer may be null. Figures come from the rate-control buffer when it is in use and
// ready, otherwise from the SDL queue, where target, overflows and correction read 0. The second
// path returns 1 only with an open device.
int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns,
                        uint64_t* overflows, double* correction, int* legacy, int* device_rate) {
  const int leg = audio_legacy_mode();
  if (legacy) *legacy = leg;
  if (device_rate) *device_rate = host_audio_state().host_rate;
  if (!leg && host_audio_state().drc_ready) {
    RabStats st{};
    rab_get_stats(&s_drc, &st);
    if (fill_ms) *fill_ms = st.fill_ms;
    if (target_ms) *target_ms = s_drc.cfg.target_ms;
    if (underruns) *underruns = st.underruns;
    if (overflows) *overflows = st.overflows;
    if (correction) *correction = st.adjust;
    return 1;
  }
  extern int psx_sdl_audio_queued_size(void);
  // A queued size of 17640 reads as 100 ms. Without a device the queue is not asked and the fill
  // is 0.
  if (fill_ms)
    *fill_ms = host_audio_state().device ? psx_sdl_audio_queued_size() / 176400.0 * 1000.0 : 0.0;
  if (target_ms) *target_ms = 0;
  if (underruns) *underruns = g_legacy_underruns;
  if (overflows) *overflows = 0;
  if (correction) *correction = 0;
  return host_audio_state().device != 0;
}

void psx_video_resolution_info(int* internal_res, int* ref_lines, int* requested_scale, int* hidpi,
                               int* win_w, int* win_h, int* pix_w, int* pix_h) {
  // A nonzero environment value takes precedence over the ordinary setting.
  if (internal_res)
    *internal_res = host_settings().video_internal_res_env != 0
                        ? host_settings().video_internal_res_env
                        : host_settings().video_internal_res;
  if (ref_lines) *ref_lines = host_settings().video_ref_lines;
  if (requested_scale) *requested_scale = host_settings().video_requested_scale;
  if (hidpi) *hidpi = host_settings().video_hidpi_window;
  // Without a window all four sizes are reported as 0. Window units and pixels are asked for
  // separately because they differ on high-density displays.
  int w = 0, h = 0, pw = 0, ph = 0;
  if (host_window_objects().window) {
    SDL_GetWindowSize(host_window_objects().window, &w, &h);
    SDL_GetWindowSizeInPixels(host_window_objects().window, &pw, &ph);
  }
  if (win_w) *win_w = w;
  if (win_h) *win_h = h;
  if (pix_w) *pix_w = pw;
  if (pix_h) *pix_h = ph;
}

}  // extern "C"

// Makes the next tick open a fresh interval. Otherwise a frame count that moved backwards would
// wrap in the unsigned subtraction and give an absurd rate.
void host_fps_readout_restart() {
  s_fps_last_time = 0;
  s_fps_last_frame = 0;
}

void host_fps_readout_tick() {
  if (s_fps_telemetry_enabled < 0) s_fps_telemetry_enabled = fps_env_on() ? 1 : 0;
  if (!s_fps_telemetry_enabled) return;
  const uint64_t now = SDL_GetPerformanceCounter();
  const uint64_t freq = SDL_GetPerformanceFrequency();
  if (s_fps_last_time == 0) {
    s_fps_last_time = now;
    s_fps_last_frame = s_frame_count;
    // The title is read only while none is held, so a restart with the readout showing does not
    // take the suffixed title as the base.
    if (host_window_objects().window && s_fps_base_title.empty()) {
      const char* t = SDL_GetWindowTitle(host_window_objects().window);
      s_fps_base_title = t ? t : "";
    }
    return;
  }
  // Reports at most once per second of counter time. The first two tests guard the division and
  // keep the subtraction from wrapping.
  if (freq == 0 || now < s_fps_last_time || now - s_fps_last_time < freq) return;
  const double secs = static_cast<double>(now - s_fps_last_time) / static_cast<double>(freq);
  // Divides by the time that really passed: 90 frames in 1.5 s give 60 fps, shown as 1.00x for
  // NTSC and 1.20x for PAL.
  const double fps = static_cast<double>(s_frame_count - s_fps_last_frame) / secs;
  const double ratio = fps / (psx_video_timing_is_pal() ? 50.0 : 59.94);
  if (!host_settings().headless && host_window_objects().window) {
    char title[256];
    std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx]", s_fps_base_title.c_str(), fps,
                  ratio);
    SDL_SetWindowTitle(host_window_objects().window, title);
    char status[96];
    std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx", fps, ratio);
    host_osd_set_status(status);
  }
  std::fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", fps, ratio,
               static_cast<unsigned long long>(s_frame_count));
  std::fflush(stderr);
  s_fps_last_time = now;
  s_fps_last_frame = s_frame_count;
}

void host_fps_readout_toggle() {
  // Must be settled before the flip: !(-1) is 0, so the first press would switch off a readout
  // that was not on.
  if (s_fps_telemetry_enabled < 0) s_fps_telemetry_enabled = fps_env_on() ? 1 : 0;
  s_fps_telemetry_enabled = !s_fps_telemetry_enabled;
  host_fps_readout_restart();
  if (!s_fps_telemetry_enabled) {
    if (host_window_objects().window && !s_fps_base_title.empty())
      SDL_SetWindowTitle(host_window_objects().window, s_fps_base_title.c_str());
    host_osd_set_status(nullptr);
  }
  // Cleared after the title has been restored, never before. The next start then reads the current
  // title, which may have changed in between.
  s_fps_base_title.clear();
  host_osd_push(s_fps_telemetry_enabled ? "FPS readout on" : "FPS readout off", 1500);
}
