// Host time: the monotonic millisecond clock, sleeps that resume after signals, and the frame pacer
// (sleep most of the wait, spin the last millisecond on the performance counter).
#include "host_time.h"

#include <SDL3/SDL_timer.h>

#include <cerrno>
#include <ctime>

namespace {

void sleep_timespec(time_t sec, long nsec) {
  timespec req{sec, nsec};
  timespec rem{};
  while (nanosleep(&req, &rem) != 0) {
    if (errno != EINTR) return;  // only a signal resumes; any other error ends the sleep
    req = rem;
  }
}

uint64_t sdl_counter(void*) { return SDL_GetPerformanceCounter(); }
void host_sleep(void*, uint32_t ms) { psx_host_sleep_ms(ms); }

}  // namespace

extern "C" {

uint64_t psx_host_mono_ms(void) {
  timespec ts{};
  if (clock_gettime(CLOCK_MONOTONIC, &ts) == 0) {
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  }
  return static_cast<uint64_t>(time(nullptr)) * 1000u;
}

void psx_host_sleep_ms(uint32_t ms) {
  if (ms == 0) return;
  if (ms > 1000000u) ms = 1000000u;
  sleep_timespec(static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L);
}

void psx_host_sleep_micros(uint32_t us) {
  if (us == 0) return;
  sleep_timespec(static_cast<time_t>(us / 1000000u), static_cast<long>(us % 1000000u) * 1000L);
}

uint64_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t cap) {
  if (now >= deadline || frequency == 0) return 0;
  uint64_t left = deadline - now;
  if (left > cap) left = cap;
  const uint64_t m = left * 1000u / frequency;
  return m >= 2 ? m - 1 : 0;
}

void frame_pacer_wait_on(uint64_t* deadline, double period_ms, const HostPacerClock* clock) {
  if (!deadline || !clock || !clock->counter) return;
  const uint64_t freq = clock->frequency;
  const uint64_t period = static_cast<uint64_t>(period_ms / 1000.0 * static_cast<double>(freq));
  uint64_t now = clock->counter(clock->ctx);
  const uint64_t d = *deadline;
  // Far behind (a stall, a debugger): resynchronise rather than burst through the backlog.
  if (d == 0 || now >= d + 12 * period) {
    *deadline = now + period;
    return;
  }
  if (now >= d) {
    *deadline = d + period;
    return;
  }
  if (freq != 0) {
    for (;;) {
      now = clock->counter(clock->ctx);
      if (now >= d) break;
      uint64_t left = d - now;
      if (left > period) left = period;
      const uint64_t m = left * 1000u / freq;
      if (m < 2) break;
      if (clock->sleep_ms) clock->sleep_ms(clock->ctx, static_cast<uint32_t>(m - 1));
    }
  }
  while (clock->counter(clock->ctx) < d) {}
  *deadline = d + period;
}

void frame_pacer_wait(uint64_t* deadline, double period_ms) {
  const HostPacerClock clock{sdl_counter, SDL_GetPerformanceFrequency(), host_sleep, nullptr};
  frame_pacer_wait_on(deadline, period_ms, &clock);
}

}  // extern "C"
