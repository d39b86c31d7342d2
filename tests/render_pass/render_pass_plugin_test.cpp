// Render passes driven the way a plug-in drives them (private Xvfb, llvmpipe): once per guest
// frame the test plug-in plans the in-between images and runs one pass per planned phase, its
// call drawing into the pass rectangle. The pass's picture is shown between guest frames and the
// machine and VRAM are put back afterwards; faults are rolled back, counted and reported.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gl_renderer_suite.h"
#include "temp_dir.h"

extern "C" {
#include "cpu_state.h"
#include "gl_internal.h"
#include "gl_render_pass.h"
#include "gl_renderer.h"
#include "gpu_backend.h"
#include "gpu_state.h"
#include "host_render_pass.h"
#include "psx_memory.h"
#include "psx_overlay.h"
}

namespace {

// Read once by the runner: a low limit keeps the runaway-call tests short.
const bool k_env = [] {
    setenv("PSX_RENDER_PASS_WATCHDOG", "20000", 1);
    return true;
}();

constexpr uint16_t kRed = 0x001F, kGreen = 0x03E0;

// ---- the test plug-in ----

// Pending-cycle hooks: the one installed before a pass, and the one of a shard the call enters.
int s_outer_flushes, s_shard_flushes;
void outer_flush() { ++s_outer_flushes; }
void shard_flush() { ++s_shard_flushes; }

// What the plug-in's guest call does in a pass.
struct PassDraw {
    std::vector<std::array<int, 4>> fills;  // rectangles filled green
    bool runaway = false;                   // charges guest cycles forever
    bool enter_shard = false;               // first enters a shard call with its own cycle hook
    int calls = 0;
};

int plugin_call(CPUState* cpu, void* user, uint32_t phase) {
    auto* d = static_cast<PassDraw*>(user);
    ++d->calls;
    cpu->gpr[4] = phase;  // the call may use the CPU record freely: it is put back
    psx_write_word(0x80010000u, 0xDEADBEEFu);
    if (d->enter_shard) {
        int depth = 0;
        overlay_loader_native_nesting(&depth, nullptr);
        overlay_loader_set_native_nesting(depth + 1, 0x80012340u);
        psx_exec_set_overlay_flush(shard_flush);
    }
    if (d->runaway)
        for (;;) psx_advance_cycles(64);
    for (const auto& f : d->fills) gr_fill_rect(f[0], f[1], f[2], f[3], kGreen);
    return 1;
}

// One guest frame of the plug-in: plan, then one pass per phase over the 64 x 64 display area.
// Returns the passes that ran; *planned gets the phase count.
int plugin_frame(CPUState* cpu, PassDraw* d, uint32_t* planned = nullptr) {
    uint32_t phases[16] = {};
    const uint32_t n = psx_mod_render_pass_plan(1, 0, phases, 16);
    if (planned) *planned = n;
    int ran = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const RenderPassRequest rq{16, phases[i], 0, 0, 64, 64};
        ran += psx_mod_render_pass(cpu, &rq, plugin_call, d);
    }
    return ran;
}

// ---- window probes ----

std::vector<uint32_t> s_inside, s_outside;
uint32_t window_pixel(int x, int y) {
    int ww = 0, wh = 0;
    SDL_GetWindowSizeInPixels(gl_rs.win, &ww, &wh);
    uint8_t p[4] = {};
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadPixels(x, wh - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
}
void probe(int, int, int, int, int, int) {
    s_inside.push_back(window_pixel(24, 24));  // inside the square the pass draws
    s_outside.push_back(window_pixel(5, 5));
}

uint16_t vram_pixel(int x, int y) {
    uint16_t v = 0;
    EXPECT_EQ(gl_renderer_fbo_peek(x, y, 1, 1, &v), 1);
    return v;
}

class RenderPassPlugin : public gltest::RendererSuite {
  protected:
    void SetUp() override {
        RendererSuite::SetUp();
        if (!ready()) return;
        gr_set_backend(GPU_BACKEND_OPENGL);
        gpu_init();
        gl_renderer_restage_vram_after_savestate();
        gl_renderer_invalidate_present();
        gr_set_draw_area(0, 0, 1023, 511);
        const GlPresentHooks hooks{nullptr, probe};
        gl_renderer_set_present_hooks(&hooks);
        gl_renderer_set_interpolation_source(1);
        // Hold: the in-between images come from passes. Ten guest frames a second leave a pass
        // on llvmpipe ample time inside one frame.
        gl_renderer_set_interpolation(1, 2, 120.0, 120.0, 10.0);
        render_pass_reset_session();
        gl_renderer_pass_force_refuse(0);
        cpu_ = CPUState{};
        cpu_.gpr[4] = 0x1234;
    }
    void TearDown() override {
        if (ready()) {
            gl_renderer_set_interpolation(0, 0, 120.0, 0.0, 30.0);
            gl_renderer_set_interpolation_source(0);
            gl_renderer_set_present_hooks(nullptr);
            gl_renderer_pass_dump_arm(nullptr, 0);
        }
        gr_set_backend(GPU_BACKEND_SOFTWARE);
    }
    // A red 64 x 64 guest frame at (0, 0), presented 1:1 at the window's top left.
    static void guest_frame() {
        gr_fill_rect(0, 0, 64, 64, kRed);
        ASSERT_EQ(gl_renderer_present_vram_to(0, 0, 64, 64, 0, 1, 0, 0, 64, 64), 1);
    }
    CPUState cpu_{};
};

// The known region: a pass draws a green square into the display area for an in-between moment.
// The square shows in the presents between the next two guest frames and nowhere else; the
// guest's own picture, RAM and CPU record are what they were before the pass.
TEST_F(RenderPassPlugin, PassImageChangesAKnownRegionBetweenGuestFrames) {
    if (!ready()) return;
    guest_frame();
    ASSERT_EQ(psx_mod_render_pass_status(), 0u);
    const uint32_t ram_word = psx_read_word(0x80010000u);
    const uint64_t cycles = psx_get_cycle_count();
    PassDraw draw;
    draw.fills = {{16, 16, 16, 16}};
    uint32_t planned = 0;
    const int ran = plugin_frame(&cpu_, &draw, &planned);
    ASSERT_GE(planned, 1u);
    ASSERT_EQ(ran, static_cast<int>(planned));
    EXPECT_EQ(vram_pixel(24, 24), kRed) << "the pass's drawing is rolled back";
    EXPECT_EQ(cpu_.gpr[4], 0x1234u);
    EXPECT_EQ(psx_read_word(0x80010000u), ram_word);
    EXPECT_EQ(psx_get_cycle_count(), cycles) << "the guest clock stood still";

    s_inside.clear();
    s_outside.clear();
    guest_frame();  // the next guest frame promotes the pass images
    ASSERT_FALSE(s_inside.empty());
    int green = 0;
    for (size_t i = 0; i < s_inside.size(); ++i) {
        green += s_inside[i] == 0x00F800u;
        EXPECT_EQ(s_outside[i], 0xF80000u)
            << "outside the square the picture stays red, present " << i;
    }
    EXPECT_GT(green, 0) << "an in-between present shows the pass's picture";
    EXPECT_EQ(vram_pixel(24, 24), kRed);

    RenderPassStats st{};
    render_pass_get_stats(&st);
    EXPECT_EQ(st.plans, 1u);
    EXPECT_EQ(st.passes, planned);
    EXPECT_EQ(st.faults, 0u);
    GlPassDiag d{};
    gl_renderer_pass_diag(&d);
    EXPECT_EQ(d.promotions, 1u);
    EXPECT_GE(d.presents, static_cast<uint64_t>(green));
    EXPECT_EQ(d.frame_images, planned + 1u) << "the frame before the passes and each pass's image";
}

// Passes out of phase order are kept in phase order; a second pass under the same plan with
// nothing run between reuses the backup; the dump writes each image with its phase.
TEST_F(RenderPassPlugin, ImagesKeepPhaseOrderReuseTheBackupAndAreDumped) {
    if (!ready()) return;
    const zandrel_test::TempDir tmp("rpass_dump");
    const std::filesystem::path dir = tmp / "dump";  // the dump makes its folder
    gl_renderer_pass_dump_arm(dir.c_str(), 1);
    guest_frame();
    uint32_t phases[16] = {};
    ASSERT_GE(psx_mod_render_pass_plan(1, 0, phases, 16), 1u);
    PassDraw draw;
    draw.fills = {{16, 16, 16, 16}};
    for (uint32_t phase : {32768u, 16384u}) {
        const RenderPassRequest rq{16, phase, 0, 0, 64, 64};
        EXPECT_EQ(psx_mod_render_pass(&cpu_, &rq, plugin_call, &draw), 1) << phase;
    }
    EXPECT_EQ(gl_renderer_pass_backups_reused(), 1u);
    guest_frame();
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"g000_00_a00000.png", "g000_01_a16384.png",
                                               "g000_02_a32768.png"}));
}

// Refused requests and states change nothing: a short request record, an empty rectangle, a
// phase outside 1..65535, the refusal switch, interpolation off and no capture yet.
TEST_F(RenderPassPlugin, RefusalsLeaveEverythingAlone) {
    if (!ready()) return;
    EXPECT_EQ(psx_mod_render_pass_status(), 6u) << "no capture yet";
    guest_frame();
    uint32_t phases[16] = {};
    ASSERT_GE(psx_mod_render_pass_plan(1, 0, phases, 16), 1u);
    PassDraw draw;
    const RenderPassRequest bad[] = {{12, 32768, 0, 0, 64, 64},
                                     {16, 32768, 0, 0, 0, 64},
                                     {16, 0, 0, 0, 64, 64},
                                     {16, 65536, 0, 0, 64, 64}};
    for (const RenderPassRequest& rq : bad)
        EXPECT_EQ(psx_mod_render_pass(&cpu_, &rq, plugin_call, &draw), 0);
    EXPECT_EQ(draw.calls, 0);
    EXPECT_EQ(psx_mod_render_pass_plan(0, 0, phases, 16), 0u);
    EXPECT_EQ(psx_mod_render_pass_plan(1, 9, phases, 16), 0u);
    gl_renderer_pass_force_refuse(1);
    EXPECT_EQ(psx_mod_render_pass_status(), 2u);
    gl_renderer_pass_force_refuse(0);
    gl_renderer_set_interpolation_source(0);
    EXPECT_EQ(psx_mod_render_pass_status(), 1u) << "passes need the flip-aware source";
    RenderPassStats st{};
    render_pass_get_stats(&st);
    EXPECT_EQ(st.passes + st.faults + st.discarded, 0u);
}

// A call that never returns is stopped by the guest-cycle watchdog and rolled back; the fault
// names the watchdog. Eight such faults switch passes off for the session.
TEST_F(RenderPassPlugin, RunawayCallIsStoppedRolledBackAndEightDisablePasses) {
    if (!ready()) return;
    guest_frame();
    const uint64_t cycles = psx_get_cycle_count();
    PassDraw draw;
    draw.runaway = true;
    testing::internal::CaptureStderr();
    uint32_t planned = 0;
    EXPECT_EQ(plugin_frame(&cpu_, &draw, &planned), 0);
    ASSERT_GE(planned, 1u);
    const RenderPassRequest rq{16, 40000, 0, 0, 64, 64};
    for (uint32_t i = planned; i < 8; ++i)
        EXPECT_EQ(psx_mod_render_pass(&cpu_, &rq, plugin_call, &draw), 0) << i;
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("zandrel: render pass rolled back (guest-cycle watchdog"), std::string::npos)
        << err;
    EXPECT_NE(err.find("zandrel: render passes disabled for this session after 8 faults"),
              std::string::npos)
        << err;
    EXPECT_EQ(cpu_.gpr[4], 0x1234u);
    EXPECT_EQ(psx_get_cycle_count(), cycles);
    EXPECT_EQ(g_psx_render_pass_active, 0);
    RenderPassStats st{};
    render_pass_get_stats(&st);
    EXPECT_EQ(st.watchdog, 8u);
    EXPECT_EQ(st.aborted, 8u);
    EXPECT_EQ(st.faults, 8u);
    EXPECT_EQ(st.disabled, 1u);
    EXPECT_EQ(psx_mod_render_pass_status(), 3u);
    render_pass_reset_session();
    EXPECT_EQ(psx_mod_render_pass_status(), 0u);
}

// A call stopped inside a shard call: the jump back skipped the shard's exit, so the abort runs
// the shard's pending-cycle hook, names the skipped exits, and puts the native nesting and the
// outer hook back. The outer hook hands its cycles over before the pass starts.
TEST_F(RenderPassPlugin, AbortInsideAShardPutsItsNestingAndCycleHookBack) {
    if (!ready()) return;
    guest_frame();
    uint32_t phases[16] = {};
    ASSERT_GE(psx_mod_render_pass_plan(1, 0, phases, 16), 1u);
    overlay_loader_set_native_nesting(0, 0);
    psx_exec_set_overlay_flush(outer_flush);
    s_outer_flushes = s_shard_flushes = 0;
    PassDraw draw;
    draw.runaway = draw.enter_shard = true;
    testing::internal::CaptureStderr();
    const RenderPassRequest rq{16, phases[0], 0, 0, 64, 64};
    EXPECT_EQ(psx_mod_render_pass(&cpu_, &rq, plugin_call, &draw), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    psx_exec_set_overlay_flush(nullptr);
    EXPECT_NE(err.find("shard stack +1, shard cycle hook"), std::string::npos) << err;
    EXPECT_GE(s_outer_flushes, 1) << "handed over before the pass";
    EXPECT_EQ(s_shard_flushes, 1);
    int depth = -1;
    uint32_t entry = 1;
    overlay_loader_native_nesting(&depth, &entry);
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(entry, 0u);
    render_pass_reset_session();
}

// A write outside the pass rectangle is journaled and put back; the seventeenth distinct one is
// refused, which fails the pass as a VRAM leak.
TEST_F(RenderPassPlugin, WritesOutsideTheRectangleAreJournaledUpToSixteen) {
    if (!ready()) return;
    gr_fill_rect(200, 200, 200, 8, kRed);
    guest_frame();
    uint32_t phases[16] = {};
    ASSERT_GE(psx_mod_render_pass_plan(1, 0, phases, 16), 1u);
    PassDraw draw;
    draw.fills = {{200, 200, 8, 8}};
    const RenderPassRequest rq{16, 32768, 0, 0, 64, 64};
    EXPECT_EQ(psx_mod_render_pass(&cpu_, &rq, plugin_call, &draw), 1);
    EXPECT_EQ(vram_pixel(204, 204), kRed) << "the journaled rectangle is put back";
    EXPECT_EQ(gl_renderer_pass_journaled(), 1u);
    draw.fills.clear();
    for (int i = 0; i < 17; ++i) draw.fills.push_back({200 + 10 * i, 200, 8, 8});
    testing::internal::CaptureStderr();
    EXPECT_EQ(psx_mod_render_pass(&cpu_, &rq, plugin_call, &draw), 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("zandrel: render pass rolled back (VRAM write outside the pass rect)"),
              std::string::npos)
        << err;
    for (int i = 0; i < 17; ++i) EXPECT_EQ(vram_pixel(204 + 10 * i, 204), kRed) << i;
    RenderPassStats st{};
    render_pass_get_stats(&st);
    EXPECT_EQ(st.vram_leaks, 1u);
    EXPECT_EQ(st.passes, 1u);
}

}  // namespace
