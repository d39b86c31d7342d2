// GP1 commands, GPUSTAT and GPUREAD, display information and the display pixel readers.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gpu_test_support.h"

extern "C" {
#include "interrupts.h"
#include "root_counters.h"
}

using namespace gputest;

namespace {

// Drives the GPU model through GP0 and GP1 words and checks what comes back in GPUSTAT, GPUREAD,
// the display information and the pixel readers. Fixture tests start from a reset on the recording
// back end, write registers, then compare the public getters or the fields of the shared g_gpu
// state. The renderer selection tests work without the fixture and register or empty the back-end
// slots themselves. Checks that depend on once-per-process state run in a newly started child,
// which reports through its exit code.
class Gp1 : public ::testing::Test {
  protected:
    void SetUp() override { reset(GPU_BACKEND_OPENGL); }
};

TEST_F(Gp1, PowerOnStateReportsADisabledNtscDisplay) {
    // Bit 23 means display disabled, bit 26 ready for a command word and bit 28 ready for a data
    // block; the exact comparison also proves that the other 29 bits start at zero.
    EXPECT_EQ(gpu_read_gpustat(), (1u << 23) | (1u << 26) | (1u << 28));
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    EXPECT_EQ(info.width, 256);
    EXPECT_EQ(info.height, 240);
    EXPECT_EQ(info.screen_offset_y, 0);
    EXPECT_EQ(info.disabled, 1);
}

TEST_F(Gp1, ResetAfterPalStartUpReturnsToNtscTiming) {
    gpu_set_power_on_video_mode(1);
    gpu_init();
    EXPECT_EQ(g_gpu.video_mode, 1u);
    EXPECT_EQ(psx_video_timing_is_pal(), 1);
    // The GP1 reset goes to NTSC even though the power-on mode is still PAL; only gpu_init applies
    // the power-on mode.
    gpu_write_gp1(0x00000000u);
    EXPECT_EQ(g_gpu.video_mode, 0u);
    EXPECT_EQ(psx_video_timing_is_pal(), 0);
    gpu_write_gp1(0x08000008u);
    EXPECT_EQ(psx_video_timing_is_pal(), 1);
    // The power-on mode lives outside the GPU reset, so it is put back to 0 before the second
    // gpu_init.
    gpu_set_power_on_video_mode(0);
    gpu_init();
    EXPECT_EQ(psx_video_timing_is_pal(), 0);
}

TEST_F(Gp1, ResetKeepsVramAndCommandResetKeepsTheVramRead) {
    gpu_get_vram()[0] = 0x1234u;
    gpu_write_gp0(0xC0000000u);
    gpu_write_gp0(0u);
    // Size 2x1 makes a one-word read. That word is never fetched, so the read is still open when
    // the two resets arrive.
    gpu_write_gp0(0x00010002u);
    gpu_write_gp0(0xA0000000u);  // collecting a transfer command
    gpu_write_gp1(0x01000000u);
    EXPECT_EQ(g_gpu.gp0_state, 0);
    EXPECT_EQ(g_gpu.vram_read_active, 1);
    gpu_write_gp1(0x00000000u);
    EXPECT_EQ(gpu_vram_peek(0, 0), 0x1234u);
    EXPECT_EQ(g_gpu.vram_read_active, 0);
    // Coordinates outside 1024x512 read as 0. Wrapping would land on (0, 0) and return the 0x1234
    // stored there.
    EXPECT_EQ(gpu_vram_peek(1024, 0), 0u);
    EXPECT_EQ(gpu_vram_peek(0, 512), 0u);
}

TEST_F(Gp1, GpuInfoQueriesAnswerThroughTheLatch) {
    gpu_write_gp0(0xE2012345u);
    gpu_write_gp0(0xE3000000u | 7u << 10 | 5u);
    gpu_write_gp0(0xE4000000u | 300u << 10 | 400u);
    // The offset is two signed 11-bit fields: 0x3FF005 has 5 in its low bits and 0x7FE, which is
    // -2, from bit 11. The query returns the raw bits, not the signed pair.
    gpu_write_gp0(0xE53FF005u);  // (5, -2)
    // Row order matters, because indexes 0 and 1 leave the latch alone. Index 0 must repeat the 2
    // from index 7, and index 1 must repeat the offset from index 5.
    const struct {
        uint32_t index;
        uint32_t latch;
    } cases[] = {{7, 2u},
                 {0, 2u},
                 {2, 0x12345u},
                 {3, 7u << 10 | 5u},
                 {4, 300u << 10 | 400u},
                 {5, 0x3FF005u},
                 {1, 0x3FF005u},
                 {8, 0u},
                 {6, 0u},
                 {0x1F, 0u}};
    for (const auto& c : cases) {
        gpu_write_gp1(0x10000000u | c.index);
        EXPECT_EQ(gpu_read_gpuread(), c.latch) << c.index;
    }
}

TEST_F(Gp1, StatusBitsFollowTheRegisters) {
    gpu_write_gp0(0xE1000FFFu);
    gpu_write_gp0(0xE6000003u);
    // Mode bits do not land in GPUSTAT in order: bits 0 to 5 go to status bits 17 to 22, bit 6
    // goes to bit 16 and bit 7 to bit 14.
    gpu_write_gp1(0x080000FFu);
    gpu_write_gp1(0x03000000u);
    uint32_t s = gpu_read_gpustat();
    EXPECT_EQ(s & 0x7FFu, 0x7FFu);        // page, semi, depth, dither, draw-to-display
    EXPECT_EQ((s >> 11) & 3u, 3u);        // mask bits
    EXPECT_EQ((s >> 14) & 1u, 1u);        // reverse flag
    EXPECT_EQ((s >> 15) & 1u, 1u);        // texture disable
    EXPECT_EQ((s >> 16) & 0x7Fu, 0x7Fu);  // hres2, hres1, vres, PAL, 24-bit, interlace
    EXPECT_EQ((s >> 23) & 1u, 0u);        // display enabled
    const struct {
        uint32_t direction;
        uint32_t bit25;
    } dma[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}};
    // Bits 29 and 30 echo the direction, while bit 25 is a request line that stays 0 only for
    // direction 0 in this idle state.
    for (const auto& d : dma) {
        gpu_write_gp1(0x04000000u | d.direction);
        s = gpu_read_gpustat();
        EXPECT_EQ((s >> 25) & 1u, d.bit25) << d.direction;
        EXPECT_EQ((s >> 29) & 3u, d.direction);
    }
    gpu_write_gp1(0x02000000u);
    EXPECT_EQ((gpu_read_gpustat() >> 24) & 1u, 0u);
}

TEST_F(Gp1, InterlaceOffForcesTheFieldToZero) {
    gpu_write_gp1(0x08000020u);
    // Two ticks are needed to see a 1: the first copies the flag's starting 0 and flips it, the
    // second copies the resulting 1.
    gpu_vblank_tick();
    gpu_vblank_tick();
    EXPECT_EQ(g_gpu.interlace_field, 1u);  // took the old odd/even flag
    gpu_write_gp1(0x08000000u);
    EXPECT_EQ(g_gpu.interlace_field, 0u);
    gpu_vblank_tick();
    EXPECT_EQ(g_gpu.interlace_field, 0u);
    EXPECT_EQ((gpu_read_gpustat() >> 13) & 1u, 0u);
}

TEST_F(Gp1, FramebufferBasesKeepTheLastFourDistinctOrigins) {
    const uint32_t before = g_gpu.ws_fb_n;
    (void)before;
    // The repeated 320 is neither added nor moved to the back. The list grows to 0, 320, 640, 100,
    // and then 200 pushes out the oldest entry, 0. Only x is recorded; the shared y of 5 shows up
    // in display_area_y.
    for (uint32_t x : {0u, 320u, 640u, 320u, 100u, 200u}) gpu_write_gp1(0x05000000u | 5u << 10 | x);
    ASSERT_EQ(g_gpu.ws_fb_n, 4);
    const uint32_t expected[4] = {320, 640, 100, 200};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(g_gpu.ws_fb_base[i], expected[i]);
    EXPECT_EQ(g_gpu.display_area_x, 200u);
    EXPECT_EQ(g_gpu.display_area_y, 5u);
}

TEST_F(Gp1, PollAidIsOffWithoutItsSwitch) {
    if (std::getenv("PSX_POLLHACK_VBLANK")) GTEST_SKIP() << "switch set in the environment";
    const uint64_t fired = g_pollhack_vblank_count;
    uint32_t last = 0;
    // 2500 reads would pass the thousand-read threshold twice if the aid were on, and with no tick
    // in between bit 31 must stay 0.
    for (int i = 0; i < 2500; ++i) last = gpu_read_gpustat();
    EXPECT_EQ(g_pollhack_vblank_count, fired);
    EXPECT_EQ(last >> 31, 0u);
}

// The child counts 1000 status reads with no VBlank tick. Read 1000 must already show bit 31
// flipped against read 999, the VBlank bit must be set in i_stat, and the counter must be exactly
// 1, so an early or doubled trigger fails too.
TEST(Gp1PollAid, ThousandthReadOfAFrameFakesAVBlank) {
    // The switch is read once per process, so the check runs in a freshly started child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Set before EXPECT_EXIT so that the child inherits it.
    setenv("PSX_POLLHACK_VBLANK", "1", 1);
    EXPECT_EXIT(
        {
            reset(GPU_BACKEND_SOFTWARE);
            i_stat = 0;
            uint32_t s999 = 0;
            uint32_t s1000 = 0;
            for (int i = 1; i <= 1000; ++i) {
                uint32_t s = gpu_read_gpustat();
                if (i == 999) s999 = s;
                if (i == 1000) s1000 = s;
            }
            int ok = ((s999 ^ s1000) >> 31) == 1u && (i_stat & 1u) && g_pollhack_vblank_count == 1;
            std::_Exit(ok ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
    unsetenv("PSX_POLLHACK_VBLANK");
}

// One row of register input and the expected result. height counts picture lines and frame_lines
// the frame that holds them; they differ in 24-bit rows, where frame_top places the picture and
// skip drops lines above the window.
struct DisplayCase {
    const char* name;
    uint32_t mode;    // GP1 0x08 word bits
    uint32_t x1, x2;  // GP1 0x06
    uint32_t y1, y2;  // GP1 0x07
    int32_t width, height, frame_lines, frame_top, skip, offset;
};

TEST_F(Gp1, DisplayInformationTable) {
    const DisplayCase cases[] = {
        {"320 from the dot clock", 0x01, 0x260, 0xC60, 16, 256, 320, 240, 240, 0, 0, 0},
        {"x1 = x2 gives the nominal width", 0x02, 100, 100, 16, 256, 512, 240, 240, 0, 0, 0},
        {"368 mode nominal", 0x40, 100, 100, 16, 256, 368, 240, 240, 0, 0, 0},
        {"interlaced 480 lines", 0x24, 0x260, 0xC60, 0x10, 0x100, 256, 480, 480, 0, 0, 0},
        {"PAL centred 256 lines", 0x08, 0x260, 0xC60, 0x23, 0x123, 256, 256, 256, 0, 0, 0},
        {"PAL 24-bit places the picture", 0x18, 0x260, 0xC60, 0x23, 0x123, 256, 256, 288, 15, 0, 0},
        {"PAL y1 > y2 still 240", 0x08, 0x260, 0xC60, 0x200, 0x10, 256, 240, 240, 0, 0, 0},
        {"NTSC offset", 0x00, 0x260, 0xC60, 0x20, 0x100, 256, 224, 224, 0, 0, 8},
        {"24-bit start above the window", 0x10, 0x260, 0xC60, 8, 200, 256, 184, 240, 0, 8, -28},
        {"huge range clamps to 640", 0x03, 0, 0xFFF, 16, 256, 640, 240, 240, 0, 0, 0},
        {"tiny range becomes 4", 0x00, 0, 5, 16, 256, 4, 240, 240, 0, 0, 0},
    };
    for (const auto& c : cases) {
        gpu_write_gp1(0x08000000u | c.mode);
        // The horizontal ends are 12 bits each and the vertical ones 10 bits each, hence the
        // different shifts.
        gpu_write_gp1(0x06000000u | c.x2 << 12 | c.x1);
        gpu_write_gp1(0x07000000u | c.y2 << 10 | c.y1);
        GpuDisplayInfo info;
        gpu_get_display_info(&info);
        EXPECT_EQ(info.width, c.width) << c.name;
        EXPECT_EQ(info.height, c.height) << c.name;
        EXPECT_EQ(info.frame_lines, c.frame_lines) << c.name;
        EXPECT_EQ(info.frame_top, c.frame_top) << c.name;
        EXPECT_EQ(info.skip_lines, c.skip) << c.name;
        EXPECT_EQ(info.screen_offset_y, c.offset) << c.name;
    }
}

TEST_F(Gp1, FifteenBitPixelsWidenWithoutLowBitFill) {
    gpu_set_screen_kind(7);  // out of range: raw colours
    gpu_write_gp1(0x05000000u | 2u << 10 | 10u);
    // The pixel sits at display origin (10, 2) plus (3, 1). Red 31, green 16 and blue 1 are each
    // shifted left by 3, giving 248, 128 and 8; the set bit 15 must not affect the colour.
    gpu_get_vram()[(2 + 1) * 1024 + 10 + 3] = 0x801Fu | (16u << 5) | (1u << 10);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    uint8_t r, g, b;
    gpu_display_pixel_rgb(&info, 3, 1, &r, &g, &b);
    EXPECT_EQ(r, 248);
    EXPECT_EQ(g, 128);
    EXPECT_EQ(b, 8);
    EXPECT_EQ(gpu_display_pixel_argb(&info, 3, 1), 0xFFF88008u);
}

TEST_F(Gp1, TwentyFourBitRowsStopAtTheVramRowEnd) {
    gpu_write_gp1(0x08000010u);
    uint8_t* row = reinterpret_cast<uint8_t*>(gpu_get_vram() + 4 * 1024);
    for (int i = 0; i < 2048; ++i) row[i] = (uint8_t)(i * 7);
    gpu_write_gp1(0x05000000u | 4u << 10);
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    // 700 entries reach past the last whole pixel of a row, and the zero fill makes the opaque
    // black written there distinguishable from untouched entries.
    std::vector<uint32_t> out(700, 0);
    gpu_depth24_present_row(&info, 0, out.data(), (int)out.size());
    EXPECT_EQ(out[0], 0xFF000000u | (uint32_t)row[0] << 16 | (uint32_t)row[1] << 8 | row[2]);
    // A VRAM row is 2048 bytes and a pixel takes 3. Pixel 681 uses bytes 2043 to 2045; pixel 682
    // would need byte 2048, which belongs to the next row, so it comes out black.
    EXPECT_EQ(out[681],
              0xFF000000u | (uint32_t)row[2043] << 16 | (uint32_t)row[2044] << 8 | row[2045]);
    EXPECT_EQ(out[682], 0xFF000000u);
    EXPECT_EQ(gpu_display_pixel_argb(&info, 681, 0), out[681]);
    EXPECT_EQ(gpu_display_pixel_argb(&info, 682, 0), 0xFF000000u);
}

TEST_F(Gp1, TwentyFourBitUploadSpanAndHold) {
    gpu_write_gp1(0x08000010u);
    // Nothing has been uploaded yet in 24-bit mode, so no pixel of the row counts as valid.
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 500), 0);
    gpu_write_gp0(0xA0000000u);
    gpu_write_gp0(0u);
    gpu_write_gp0(1u << 16 | 640u);
    for (int i = 0; i < 320; ++i) gpu_write_gp0(0u);
    EXPECT_EQ(g_gpu.s_d24_upload_x1, 640);
    // The 640 uploaded halfwords are 1280 bytes, which hold 426 whole 3-byte pixels. A smaller
    // request, such as 100, is returned unchanged.
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 500), 426);
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 100), 100);
    // A height change while showing 24-bit pixels holds the previous picture for three frames.
    gpu_write_gp1(0x07000000u | 256u << 10 | 16u);
    // The height goes from 240 to 184 lines, which also discards the upload span.
    gpu_write_gp1(0x07000000u | 200u << 10 | 16u);
    EXPECT_EQ(g_gpu.s_d24_upload_x1, 0);
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 1);
    EXPECT_EQ(gpu_depth24_present_hold_tick(), 0);
    // Leaving 24-bit mode resets the span.
    g_gpu.s_d24_upload_x1 = 300;
    gpu_write_gp1(0x08000000u);
    EXPECT_EQ(g_gpu.s_d24_upload_x1, 0);
    // In 15-bit mode the limit no longer depends on the span, so the request passes through
    // although the span is 0.
    EXPECT_EQ(gpu_depth24_rgb_limit(0, 77), 77);
}

TEST(GpuBackendSelection, FallBacksAndOptionalSlots) {
    gr_set_backend(5);
    EXPECT_EQ(gr_backend(), GPU_BACKEND_SOFTWARE);
    EXPECT_EQ(gr_wide_supported(), 1);  // the software table fills every slot
    // Empties the slot first, since an earlier reset may have filled it with the recorder.
    gr_register_backend(GPU_BACKEND_VULKAN, nullptr);
    gr_set_backend(GPU_BACKEND_VULKAN);  // nothing registered: software
    EXPECT_EQ(gr_backend(), GPU_BACKEND_SOFTWARE);
    register_wide_recorder();
    gr_set_backend(GPU_BACKEND_VULKAN);
    EXPECT_EQ(gr_backend(), GPU_BACKEND_VULKAN);
    EXPECT_EQ(gr_wide_supported(), 1);
    int w = 9, h = 9;
    uint32_t px[4];
    EXPECT_EQ(gr_wide_dump_full(px, 4, &w, &h, 0), 0);
    // A dump that returns 0 must leave the caller's sizes as they were.
    EXPECT_EQ(w, 9);
    g_calls.clear();
    gr_sync_cpu();
    EXPECT_EQ(g_calls, std::vector<std::string>{"sync_cpu"});
    gr_register_backend(GPU_BACKEND_OPENGL, nullptr);
    gr_set_backend(GPU_BACKEND_OPENGL);  // nothing registered: software
    EXPECT_EQ(gr_backend(), GPU_BACKEND_SOFTWARE);
    register_gl_recorder();
    gr_set_backend(GPU_BACKEND_OPENGL);
    EXPECT_EQ(gr_backend(), GPU_BACKEND_OPENGL);
    EXPECT_EQ(gr_wide_supported(), 0);
    EXPECT_EQ(gr_render_wide_display(px, 16, 0, 0, 1), 0);
    // This answer follows the active table: 1 with the OpenGL recorder, 0 once software is
    // selected.
    EXPECT_EQ(psx_mod_texture_banks_supported(), 1);
    g_calls.clear();
    gr_wide_set_target(0);  // empty optional slots: nothing happens
    gr_sync_cpu();
    EXPECT_TRUE(g_calls.empty());
    gr_set_backend(GPU_BACKEND_SOFTWARE);
    EXPECT_EQ(psx_mod_texture_banks_supported(), 0);
}

}  // namespace

namespace {

// Earlier tests in the parent may have selected a back end, so a plain forked copy could not show
// the initial state.
TEST(GpuBackendSelection, BeforeAnySelectionTheSoftwareTableIsActive) {
    // A freshly started process: nothing has selected a back end yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int ok =
                gr_backend() == GPU_BACKEND_SOFTWARE && gr_wide_supported() == 1 && gr_scale() == 1;
            std::_Exit(ok ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(Gp1, DebugViewsOfTheDisplayAndDrawingRegisters) {
    gpu_write_gp1(0x06000000u | 0xC60u << 12 | 0x260u);
    gpu_write_gp1(0x07000000u | 0x100u << 10 | 0x10u);
    gpu_write_gp1(0x08000041u);
    uint32_t x1, x2, y1, y2, hres1, hres2;
    gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &hres1, &hres2);
    EXPECT_EQ(x1, 0x260u);
    EXPECT_EQ(x2, 0xC60u);
    EXPECT_EQ(y1, 0x10u);
    EXPECT_EQ(y2, 0x100u);
    EXPECT_EQ(hres1, 1u);
    EXPECT_EQ(hres2, 1u);
    // Each output is optional, so six null pointers must be accepted.
    gpu_get_crtc_debug(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    gpu_write_gp0(0xE3000000u | 4u << 10 | 3u);
    gpu_write_gp0(0xE4000000u | 200u << 10 | 300u);
    // A y field of 0x7FF is -1 as a signed 11-bit number; unlike the GPUREAD query, this getter
    // returns it sign-extended.
    gpu_write_gp0(0xE5000000u | 0x7FFu << 11 | 7u);
    GpuDrawArea area;
    gpu_get_draw_area(&area);
    EXPECT_EQ(area.left, 3);
    EXPECT_EQ(area.top, 4);
    EXPECT_EQ(area.right, 300);
    EXPECT_EQ(area.bottom, 200);
    EXPECT_EQ(area.offset_x, 7);
    EXPECT_EQ(area.offset_y, -1);
}

}  // namespace
