// Host time services: the monotonic millisecond clock, signal-proof sleeps and the frame pacer that
// holds a host frame to a period on the high-resolution performance counter.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint64_t psx_host_mono_ms(void);
void psx_host_sleep_ms(uint32_t ms);  // capped at 1,000,000 ms
void psx_host_sleep_micros(uint32_t us);

// Whole milliseconds worth sleeping before the deadline (one short of the distance, capped).
uint64_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t cap);

// Waits until *deadline and advances it by one period (performance-counter ticks; 0 = not started).
void frame_pacer_wait(uint64_t* deadline, double period_ms);

// The clock the pacer runs on; frame_pacer_wait uses the SDL performance counter and
// psx_host_sleep_ms.
typedef struct HostPacerClock {
  uint64_t (*counter)(void* ctx);
  uint64_t frequency;
  void (*sleep_ms)(void* ctx, uint32_t ms);
  void* ctx;
} HostPacerClock;
void frame_pacer_wait_on(uint64_t* deadline, double period_ms, const HostPacerClock* clock);

#ifdef __cplusplus
}
#endif
