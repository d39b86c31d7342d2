/* CPU time of a single-threaded benchmark process, and the median of a benchmark's runs: the
 * figures stay meaningful on a busy host, where wall-clock time and a best-of do not. */
#ifndef BENCH_CPU_CLOCK_H
#define BENCH_CPU_CLOCK_H

#include <stdio.h>
#include <string.h>
#include <time.h>

static inline double bench_cpu_seconds(void) {
    struct timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

/* Median of n values (n >= 1, at most 64), the values left in their order. */
static inline double bench_median(const double* values, int n) {
    double v[64];
    if (n > 64) n = 64;
    memcpy(v, values, (size_t)n * sizeof v[0]);
    for (int i = 1; i < n; ++i)
        for (int j = i; j > 0 && v[j - 1] > v[j]; --j) {
            const double t = v[j];
            v[j] = v[j - 1];
            v[j - 1] = t;
        }
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

/* "<label>: runs a b c ..., median m <unit>" on one line; returns the median. */
static inline double bench_print_runs(const char* label, const double* values, int n,
                                      const char* unit) {
    printf("%s: runs", label);
    for (int i = 0; i < n; ++i) printf("%s %.3f", i ? "," : "", values[i]);
    const double m = bench_median(values, n);
    printf("; median %.3f %s\n", m, unit);
    return m;
}

#endif
