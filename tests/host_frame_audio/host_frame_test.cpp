// The headless host frame: the frame report's cadence and line format, one frame's effects
// (count, released pads, audio pumped, no pacing asked), and what the frame interpolator is told
// when the video standard changes and while a held picture is shown.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "audio_pump.h"
#include "gl_renderer.h"
#include "host_cadence.h"
#include "root_counters.h"
#include "cpu_state.h"
#include "host_frame.h"
#include "host_settings.h"
#include "sio_port.h"
#include "host_window_objects.h"
#include "host_audio_state.h"

namespace {

std::string read_all(FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) s += buf;
    return s;
}

TEST(FrameReport, IntervalFromTheEnvironmentValue) {
    struct Case {
        const char* value;
        int interval;
    };
    const Case cases[] = {{nullptr, 0}, {"", 0}, {"-5", 0}, {"abc", 0}, {"0", 0}, {"250", 250}};
    for (const Case& c : cases) {
        FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        FrameReportState st;
        frame_report_step(st, c.value, 1000, 1, out);
        EXPECT_EQ(st.interval_ms, c.interval) << (c.value ? c.value : "(unset)");
        frame_report_step(st, nullptr, 100000, 500, out);  // no line when off
        const std::string text = read_all(out);
        if (c.interval > 0) {
            EXPECT_EQ(text.rfind("zandrel: frame report every 250 ms\n", 0), 0u) << text;
        } else {
            EXPECT_EQ(text, "");
        }
        std::fclose(out);
    }
}

TEST(FrameReport, PrintsFramesElapsedAndRatesOncePerInterval) {
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    FrameReportState st;
    frame_report_step(st, "50", 1000, 0, out);
    frame_report_step(st, nullptr, 1030, 2, out);  // before the interval: nothing
    frame_report_step(st, nullptr, 1100, 6, out);  // 6 frames in 100 ms
    frame_report_step(st, nullptr, 1120, 7, out);
    frame_report_step(st, nullptr, 1300, 18, out);  // 12 frames in 200 ms; 18 in 300 ms overall
    EXPECT_EQ(read_all(out),
              "zandrel: frame report every 50 ms\n"
              "zandrel: frames=6 elapsed_ms=100 fps=60.0 avg_fps=60.0\n"
              "zandrel: frames=18 elapsed_ms=300 fps=60.0 avg_fps=60.0\n");
    std::fclose(out);
}

// A run shorter than the interval still ends with its frame rate; no line when the report is off
// or nothing moved since the last one.
TEST(FrameReport, TheEndOfARunPrintsTheClosingLine) {
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    FrameReportState st;
    frame_report_step(st, "2000", 1000, 0, out);
    frame_report_finish(st, 1500, 30, out);
    frame_report_finish(st, 1600, 30, out);
    EXPECT_EQ(read_all(out),
              "zandrel: frame report every 2000 ms\n"
              "zandrel: frames=30 elapsed_ms=500 fps=60.0 avg_fps=60.0\n");
    std::fclose(out);

    FILE* off = std::tmpfile();
    ASSERT_NE(off, nullptr);
    FrameReportState quiet;
    frame_report_step(quiet, nullptr, 1000, 0, off);
    frame_report_finish(quiet, 1500, 30, off);
    EXPECT_EQ(read_all(off), "");
    std::fclose(off);
}

TEST(HeadlessFrame, CountsReleasesPadsPumpsAudioAndSkipsPacing) {
    host_frame_reset_per_run();
    host_settings().headless = 1;  // the headless road: pads released, no sampling
    host_audio_state().device = 0;
    host_settings().offline_pad_count = 2;
    sio_set_pad_state_slot(0, 0x1234);
    sio_set_pad_state_slot(1, 0x0000);
    psx_cycle_count = 768 * 1000;

    const VblankBodyResult r = sdl_vblank_present_body();
    EXPECT_EQ(r.netplay_active, 0);
    EXPECT_EQ(r.skip_pacing, 1);
    EXPECT_EQ(r.admit_tick, -1);
    EXPECT_EQ(s_frame_count, 1u);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFF);
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFFF);
    EXPECT_EQ(s_audio_gate, 0);

    psx_cycle_count += 768 * 900;  // one NTSC frame is 735 audio frames
    const uint64_t pacer_before = s_frame_pacer;
    sdl_vblank_present();
    EXPECT_EQ(s_frame_count, 2u);
    EXPECT_EQ(sdl_audio_pump_last_frames(), 900);
    EXPECT_EQ(s_frame_pacer, pacer_before);  // headless frames are not paced
    host_settings().headless = 0;
}

// The interpolator blends towards the guest rate: a switch to PAL gives it 50 frames/s, so a
// 55 presents/s target is no longer raised to the NTSC rate.
TEST(GuestCadence, AVideoStandardChangeRetunesTheInterpolator) {
    psx_video_timing_set_pal(0);
    g_video_timing_generation_seen = -1;
    g_guest_frame_period_ms = 0.0;
    host_settings().frame_interpolation = 1;
    host_settings().frame_interpolation_fps = 55;
    host_settings().host_refresh_hz = 0.0;
    host_window_objects().gl_active = 1;
    sync_guest_cadence_to_video_standard();
    uint32_t enabled = 0;
    double host_hz = 0.0, target_hz = 0.0;
    gl_renderer_interpolation_diag(&enabled, nullptr, nullptr, &host_hz, &target_hz, nullptr);
    EXPECT_EQ(enabled, 1u);
    EXPECT_NEAR(target_hz, 59.94, 0.01);

    psx_video_timing_set_pal(1);
    sync_guest_cadence_to_video_standard();
    gl_renderer_interpolation_diag(&enabled, nullptr, nullptr, &host_hz, &target_hz, nullptr);
    EXPECT_EQ(enabled, 1u);
    EXPECT_NEAR(target_hz, 55.0, 0.01);
    EXPECT_DOUBLE_EQ(host_settings().frame_period_ms, 20.0);

    psx_video_timing_set_pal(0);
    sync_guest_cadence_to_video_standard();
    gl_renderer_set_interpolation(0, 0, 0.0, 0.0, 0.0);
    host_settings().frame_interpolation = 0;
    host_settings().frame_interpolation_fps = 0;
    host_window_objects().gl_active = 0;
}

// The modal loops' and the netplay barrier's held pictures pause the interpolation.
TEST(GuestCadence, HeldPicturesSuspendTheInterpolator) {
    host_window_objects().gl_active = 1;
    for (void (*hold)() : {rewind_pause_present, netplay_hold_last_present_tick}) {
        gl_renderer_set_interpolation_suspended(0);
        hold();
        uint32_t suspended = 0;
        gl_renderer_interpolation_diag(nullptr, &suspended, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(suspended, 1u);
    }
    gl_renderer_set_interpolation_suspended(0);
    host_window_objects().gl_active = 0;
}

}  // namespace
