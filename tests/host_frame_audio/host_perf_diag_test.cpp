// The runtime performance report's settings: the switch, the interval's clamp and the benchmark
// window, each bad value ignored with its own line.
#include "host_perf_diag.h"

#include <gtest/gtest.h>

#include <string>

// Feeds runtime_perf_read_settings() the three raw settings as strings, with null for an unset
// one, and compares the returned settings and the warning text. No environment variable is
// touched, so the cases do not depend on one another.
TEST(RuntimePerfSettings, SwitchIntervalAndBenchWindow) {
    struct Case {
        const char* diag;
        const char* interval;
        const char* bench;
        bool enabled;
        uint32_t interval_ms;
        bool armed;
        uint64_t start, end;
        const char* warning;  // a part of the one expected line, or "" for none
    };
    // The first character decides the switch, so "0yes" is off, and then the other two strings are
    // not applied. A well-formed interval is clamped, 100 to 250 and 900000 to 600000, but "100x"
    // falls back to 5000 with a warning. A window needs a start above 0 and an end above the
    // start.
    const Case cases[] = {
        {nullptr, "100", "1:2", false, 5000, false, 0, 0, ""},
        {"", nullptr, nullptr, false, 5000, false, 0, 0, ""},
        {"0yes", nullptr, nullptr, false, 5000, false, 0, 0, ""},
        {"1", nullptr, nullptr, true, 5000, false, 0, 0, ""},
        {"1", "100", nullptr, true, 250, false, 0, 0, ""},
        {"1", "1000", nullptr, true, 1000, false, 0, 0, ""},
        {"1", "900000", nullptr, true, 600000, false, 0, 0, ""},
        {"1", "100x", nullptr, true, 5000, false, 0, 0, "PSX_RUNTIME_PERF_DIAG_MS='100x'"},
        {"1", "-5", nullptr, true, 5000, false, 0, 0, "PSX_RUNTIME_PERF_DIAG_MS='-5'"},
        {"1", nullptr, "10:20", true, 5000, true, 10, 20, ""},
        {"1", nullptr, "0:20", true, 5000, false, 0, 0,
         "PSX_BENCH_WINDOW='0:20' (expected start:end"},
        {"1", nullptr, "20:20", true, 5000, false, 0, 0, "PSX_BENCH_WINDOW='20:20'"},
        {"1", nullptr, "5", true, 5000, false, 0, 0, "PSX_BENCH_WINDOW='5'"},
        {"1", nullptr, "5:x", true, 5000, false, 0, 0, "PSX_BENCH_WINDOW='5:x'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.diag ? c.diag : "<unset>") + " / " +
                     (c.interval ? c.interval : "<unset>") + " / " +
                     (c.bench ? c.bench : "<unset>"));
        // Fresh for each case, so that a warning from one cannot satisfy the next.
        std::string warnings;
        const RuntimePerfSettings st =
            runtime_perf_read_settings(c.diag, c.interval, c.bench, warnings);
        EXPECT_EQ(st.enabled, c.enabled);
        EXPECT_EQ(st.interval_ms, c.interval_ms);
        EXPECT_EQ(st.bench_armed, c.armed);
        EXPECT_EQ(st.bench_start, c.start);
        EXPECT_EQ(st.bench_end, c.end);
        if (c.warning[0] == '\0') {
            EXPECT_EQ(warnings, "");
        } else {
            EXPECT_NE(warnings.find(std::string("zandrel: ignoring invalid ") + c.warning),
                      std::string::npos)
                << warnings;
            // The first newline is also the last character, which proves there is exactly one
            // line.
            EXPECT_EQ(warnings.find('\n'), warnings.size() - 1) << "one line";
        }
    }
}
