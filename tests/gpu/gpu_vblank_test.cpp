// VBlank tick (hook, interrupt and present order; frame traces), the deferred present, and the
// VRAM dirty-row record.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gpu_test_support.h"

extern "C" {
#include "interrupts.h"
}

using namespace gputest;

namespace {

// Checks the frame boundary of the GPU model and the record of changed VRAM rows. Fixture tests
// start on the software back end with an empty event log and no pending interrupt, then call
// gpu_vblank_tick or the deferred-present functions and look at the log and at g_gpu. The log is
// filled by the mod hook and the present callback, which note the interrupt bit at the moment they
// run. The dirty-row tests use no fixture and therefore set the tracking state they need
// themselves.
std::vector<std::string> g_order;
void present_callback() {
    g_order.push_back((i_stat & 1u) ? "present after irq" : "present before irq");
}

class VBlank : public ::testing::Test {
  protected:
    void SetUp() override {
        reset(GPU_BACKEND_SOFTWARE);
        g_order.clear();
        i_stat = 0;
    }
};

TEST_F(VBlank, HooksThenInterruptThenPresent) {
    // The hook must see the interrupt bit still clear and the callback must see it set, so the log
    // proves the order of all three steps.
    g_on_vblank_hook = [] { g_order.push_back((i_stat & 1u) ? "hook after irq" : "hook"); };
    gpu_set_vblank_callback(present_callback);
    const uint32_t lcf = g_gpu.lcf;
    gpu_vblank_tick();
    const std::vector<std::string> expected = {"hook", "present after irq"};
    EXPECT_EQ(g_order, expected);
    EXPECT_EQ(g_gpu.lcf, lcf ^ 1u);
    EXPECT_FALSE(gpu_vblank_present_pending());
}

TEST_F(VBlank, DeferredPresentsCollapseToOne) {
    gpu_set_vblank_callback(present_callback);
    // Arming returns whether a present was already pending: 0 the first time, 1 the second. Both
    // requests are served by one callback.
    EXPECT_EQ(gpu_vblank_arm_deferred_present(), 0);
    EXPECT_EQ(gpu_vblank_arm_deferred_present(), 1);
    EXPECT_TRUE(gpu_vblank_present_pending());
    gpu_vblank_flush_present();
    EXPECT_EQ(g_order.size(), 1u);
    EXPECT_FALSE(gpu_vblank_present_pending());
    gpu_vblank_flush_present();
    EXPECT_EQ(g_order.size(), 1u);
    // Without a callback pending presents are dropped.
    gpu_set_vblank_callback(nullptr);
    gpu_vblank_arm_deferred_present();
    gpu_vblank_flush_present();
    EXPECT_FALSE(gpu_vblank_present_pending());
    // The re-entry guard blocks a flush until released.
    gpu_set_vblank_callback(present_callback);
    // Set by hand to imitate a flush in progress. The blocked flush must keep the request pending,
    // since the flush after the release still delivers it.
    g_gpu.s_flushing_present = 1;
    gpu_vblank_arm_deferred_present();
    gpu_vblank_flush_present();
    EXPECT_EQ(g_order.size(), 1u);
    gpu_vblank_release_present_flush_guard();
    gpu_vblank_flush_present();
    EXPECT_EQ(g_order.size(), 2u);
}

TEST_F(VBlank, DrawingOffsetTraceKeepsTheLastFrameThatHadOne) {
    // Ends the frame that earlier tests in this process left open with offsets of their own.
    gpu_vblank_tick();
    // The y offset starts at bit 11, so these two words record 10 and 30 as the frame's minimum
    // and maximum.
    gpu_write_gp0(0xE5000000u | 10u << 11);
    gpu_write_gp0(0xE5000000u | 30u << 11);
    gpu_vblank_tick();
    EXPECT_EQ(g_gpu.g_doff_cnt_last, 2);
    EXPECT_EQ(g_gpu.g_doff_min_last, 10);
    EXPECT_EQ(g_gpu.g_doff_max_last, 30);
    // The running values return to opposite extremes, so the next offset replaces both.
    EXPECT_EQ(g_gpu.g_doff_min_this, 0x7FFFFFFF);
    EXPECT_EQ(g_gpu.g_doff_max_this, -0x7FFFFFFF);
    // A frame without offsets must not overwrite the last recorded one.
    gpu_vblank_tick();
    EXPECT_EQ(g_gpu.g_doff_cnt_last, 2);
    EXPECT_EQ(g_gpu.g_doff_max_last, 30);
}

TEST_F(VBlank, SplitScreenAgesSaturateAndRestartOnASizeChange) {
    g_gpu.split_trace_this = GpuSplitTrace{1, 1, 320, 240};
    gpu_vblank_tick();
    EXPECT_EQ(g_gpu.split_recent_left_age, 0);
    EXPECT_EQ(g_gpu.split_recent_right_age, 0);
    // The right half is drawn in the first 5 frames only, leaving 295 frames without it; the left
    // half misses all 300. Both counts exceed 255, where the ages stop instead of wrapping.
    for (int i = 0; i < 300; ++i) {
        g_gpu.split_trace_this = GpuSplitTrace{0, i < 5, 320, 240};
        gpu_vblank_tick();
    }
    EXPECT_EQ(g_gpu.split_recent_left_age, 255);
    EXPECT_EQ(g_gpu.split_recent_right_age, 255);
    g_gpu.split_trace_this = GpuSplitTrace{1, 0, 320, 240};
    gpu_vblank_tick();
    g_gpu.split_trace_this = GpuSplitTrace{0, 1, 320, 240};
    gpu_vblank_tick();
    EXPECT_EQ(g_gpu.split_recent_left_age, 1);
    EXPECT_EQ(g_gpu.split_recent_right_age, 0);
    // A new display size: both ages restart before this frame's halves apply.
    g_gpu.split_trace_this = GpuSplitTrace{0, 0, 256, 240};
    gpu_vblank_tick();
    EXPECT_EQ(g_gpu.split_recent_left_age, 255);
    EXPECT_EQ(g_gpu.split_recent_right_age, 255);
    EXPECT_EQ(g_gpu.split_recent_display_w, 256);
    EXPECT_EQ(g_gpu.split_trace_last.display_w, 256);
    // The tick moves the current trace to the last one and leaves the current one empty for the
    // next frame.
    EXPECT_EQ(g_gpu.split_trace_this.display_w, 0);
}

TEST(VramDirty, TrackingSwitchAndRowMarks) {
    // With tracking off every row is reported dirty, so callers fall back to handling the whole of
    // VRAM. Switching it on also starts with every row dirty until the first clear.
    gpu_vram_dirty_set_tracking(0);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    EXPECT_EQ(gpu_vram_dirty_any(), 1);
    gpu_vram_dirty_set_tracking(1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    EXPECT_EQ(gpu_vram_dirty_any(), 0);
    // Rows wrap at 512: 510, 511, 0 and 1 are marked. Rows 510 and 511 are bits 62 and 63 of word
    // 7, because 7 * 64 = 448.
    gpu_vram_dirty_mark_rows(510, 4);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 4);
    const uint64_t* mask = gpu_vram_dirty_mask();
    EXPECT_EQ(mask[0], 3u);
    EXPECT_EQ(mask[7], 3ull << 62);
    gpu_vram_dirty_clear();
    gpu_vram_dirty_mark_rect(5, 9, 3, 0);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    // Height 0 marks nothing, while 512 rows starting at row 9 wrap round and cover every row.
    gpu_vram_dirty_mark_rect(5, 9, 3, 512);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_clear();
    // The CPU-to-VRAM stream marks the rows it writes.
    gp0({0xA0000000u, 7u << 16, 2u << 16 | 2u, 1u, 2u});
    EXPECT_EQ(gpu_vram_dirty_row_count(), 2);
    EXPECT_EQ(mask[0], 3ull << 7);
    gpu_vram_dirty_set_tracking(0);
    // Switching off clears the mask although the row count then reports 512, so the mask alone
    // does not tell whether tracking is off.
    EXPECT_EQ(mask[0], 0u);
}

TEST(VramDirty, VerifySwitchNeedsANonZeroValue) {
    // Read once per process: decide in fresh children.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* value;
        int expected;
    } cases[] = {{"0", 0}, {"", 0}, {"1", 1}, {"yes", 1}};
    for (const auto& c : cases) {
        // The child reruns the loop up to its own case, so the value must be set, with overwriting
        // allowed, before EXPECT_EXIT in each pass.
        setenv("PSX_NET_VRAM_DIRTY_VERIFY", c.value, 1);
        EXPECT_EXIT(std::_Exit(gpu_vram_dirty_verify_enabled() == c.expected ? 0 : 3),
                    testing::ExitedWithCode(0), "")
            << '"' << c.value << '"';
    }
    unsetenv("PSX_NET_VRAM_DIRTY_VERIFY");
}

}  // namespace
