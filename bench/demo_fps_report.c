/* Linked into a copy of the game program for the demo benchmark: at exit it prints the guest
 * cycle total and the frame count of the run, the deferred device services and polling-loop skips,
 * with the process's wall and CPU time. */
#define _POSIX_C_SOURCE 200809L /* clock_gettime */

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "cpu_state.h"

extern uint64_t psx_cycle_count;
extern uint64_t g_devices_deferred_services;
extern uint64_t g_poll_skip_count;
extern uint64_t g_poll_skip_cycles;

static struct timespec s_wall0, s_cpu0;

static double ms_since(clockid_t clock, const struct timespec* t0) {
    struct timespec t;
    clock_gettime(clock, &t);
    return (double)(t.tv_sec - t0->tv_sec) * 1e3 + (double)(t.tv_nsec - t0->tv_nsec) / 1e6;
}

static void report(void) {
    printf(
        "demo bench: frames=%llu guest_cycles=%llu deferred_services=%llu poll_skips=%llu "
        "poll_skipped_cycles=%llu process_wall_ms=%.1f process_cpu_ms=%.1f\n",
        (unsigned long long)s_frame_count, (unsigned long long)psx_cycle_count,
        (unsigned long long)g_devices_deferred_services, (unsigned long long)g_poll_skip_count,
        (unsigned long long)g_poll_skip_cycles, ms_since(CLOCK_MONOTONIC, &s_wall0),
        ms_since(CLOCK_PROCESS_CPUTIME_ID, &s_cpu0));
    fflush(stdout);
}

__attribute__((constructor)) static void demo_fps_report_arm(void) {
    clock_gettime(CLOCK_MONOTONIC, &s_wall0);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &s_cpu0);
    atexit(report);
}
