// The present decision of a shown frame: 4:3 native or not, the netplay split halves, the wide
// frame with its buffer width and present-ring kind, the force-4:3 flag and the presenter row,
// over a table of frames; then the force-4:3 flag of CPU-staged pictures and the present record of
// a wide render that fell back.
#include <gtest/gtest.h>

#include <vector>

#include "host_diag.h"
#include "host_present_plan.h"

namespace {

using P = HostPresenter;

// A 320-pixel game frame with widescreen engaged, native-wide on and widened, on a back end with
// a wide surface and 106 extra pixels (16:9); each case changes what it names.
HostPresentInputs wide_frame() {
    // The braces zero every field, so the cases start with no OpenGL, no 24-bit picture, no split
    // and a split viewport width of 0.
    HostPresentInputs in{};
    in.ws_engaged = true;
    in.ws_native_wide = true;
    in.native_wide_active = true;
    in.wide_supported = true;
    in.nw_extra = 106;
    in.width = 320;
    // -1 is neither of the slots 0 and 1 that a split frame can show.
    in.local_slot = -1;
    return in;
}

// One frame and its expected plan. In the rows below, split is 0 for none, 1 for a narrow half and
// 2 for a wide half, whichever slot is shown; kind is 1 for 4:3 native, 2 for wide and 3 for a
// normal frame.
struct Case {
    const char* name;
    HostPresentInputs in;
    bool native43;
    int split, kind, buffer_width;
    bool wide, force43;
    P presenter;
};

// Works on its own copy, so each row starts from an unedited wide frame. The edits are lambdas
// without captures, which convert to the plain function pointer.
HostPresentInputs with(HostPresentInputs in, void (*edit)(HostPresentInputs&)) {
    edit(in);
    return in;
}

TEST(HostPresentPlan, TableOfFrames) {
    // A wide frame's buffer is 320 + 106 = 426 pixels, or the viewport's width in a wide split;
    // the other rows stay at 320.
    const Case cases[] = {
        {"software wide frame: width + extra", wide_frame(), false, 0, 2, 426, true, true, P::kCpu},
        {"widescreen not engaged yet: 4:3 native",
         with(wide_frame(), [](HostPresentInputs& i) { i.ws_engaged = false; }), true, 0, 1, 320,
         false, true, P::kCpu},
        {"GPU shows this frame 4:3",
         with(wide_frame(), [](HostPresentInputs& i) { i.present_native_43 = true; }), true, 0, 1,
         320, false, true, P::kCpu},
        {"24-bit frame: 4:3 native, never wide",
         with(wide_frame(), [](HostPresentInputs& i) { i.depth24 = true; }), true, 0, 1, 320, false,
         true, P::kCpu},
        {"squeeze mode (native-wide not active): normal frame stretched",
         with(wide_frame(),
              [](HostPresentInputs& i) {
                  // With native-wide off the picture may be stretched, so force43 is false. The
                  // next row differs in leaving ws_native_wide on, and there the unwidened scene
                  // is kept 4:3.
                  i.ws_native_wide = false;
                  i.native_wide_active = false;
                  i.nw_extra = 0;
              }),
         false, 0, 3, 320, false, false, P::kCpu},
        {"native-wide chosen but this scene not widened: normal frame kept 4:3",
         with(wide_frame(), [](HostPresentInputs& i) { i.native_wide_active = false; }), false, 0,
         3, 320, false, true, P::kCpu},
        {"back end without a wide surface: normal frame",
         with(wide_frame(), [](HostPresentInputs& i) { i.wide_supported = false; }), false, 0, 3,
         320, false, true, P::kCpu},
        {"OpenGL surface present, wide frame",
         with(wide_frame(),
              [](HostPresentInputs& i) {
                  // Both flags are needed for a direct OpenGL present: with gl_active alone, the
                  // same wide frame takes the sync and CPU path in a later row.
                  i.gl_active = true;
                  i.gl_fbo_present = true;
              }),
         false, 0, 2, 426, true, true, P::kGlWide},
        {"OpenGL surface present, normal frame from VRAM",
         with(wide_frame(),
              [](HostPresentInputs& i) {
                  i.gl_active = true;
                  i.gl_fbo_present = true;
                  i.wide_supported = false;
              }),
         false, 0, 3, 320, false, true, P::kGlVram},
        {"OpenGL without surface present: sync, CPU path",
         with(wide_frame(), [](HostPresentInputs& i) { i.gl_active = true; }), false, 0, 2, 426,
         true, true, P::kGlSyncCpu},
        {"OpenGL 24-bit: CPU path without sync",
         with(wide_frame(),
              [](HostPresentInputs& i) {
                  // The 24-bit picture overrides the surface present: the frame is 4:3 native and
                  // goes by the CPU path, with no sync first.
                  i.gl_active = true;
                  i.gl_fbo_present = true;
                  i.depth24 = true;
              }),
         true, 0, 1, 320, false, true, P::kGlCpu},
        {"split, wide: the local viewport's width",
         with(wide_frame(),
              [](HostPresentInputs& i) {
                  // The viewport's 240 replaces 426 as the buffer width, while the frame still
                  // counts as wide.
                  i.split_candidate = true;
                  i.local_slot = 1;
                  i.split_viewport_width = 240;
              }),
         false, 2, 2, 240, true, true, P::kCpu},
        {"split without a viewport width: narrow, not wide",
         with(wide_frame(),
              [](HostPresentInputs& i) {
                  // The viewport width keeps its 0 from wide_frame(), which alone turns the wide
                  // half into a narrow one 320 pixels across.
                  i.split_candidate = true;
                  i.local_slot = 0;
              }),
         false, 1, 3, 320, false, true, P::kCpu},
        {"split of a third slot: no split frame",
         with(wide_frame(),
              [](HostPresentInputs& i) {
                  i.split_candidate = true;
                  // Slot 2 has no half, so the viewport width is ignored and the plan equals that
                  // of the first row.
                  i.local_slot = 2;
                  i.split_viewport_width = 240;
              }),
         false, 0, 2, 426, true, true, P::kCpu},
        {"OpenGL narrow split: the half from VRAM",
         with(wide_frame(),
              [](HostPresentInputs& i) {
                  i.gl_active = true;
                  i.gl_fbo_present = true;
                  i.split_candidate = true;
                  i.local_slot = 1;
                  // Without a wide surface the half is narrow, and a narrow half can be presented
                  // straight from VRAM.
                  i.wide_supported = false;
              }),
         false, 1, 3, 320, false, true, P::kGlVramHalf},
        {"OpenGL wide split: sync, CPU path",
         with(wide_frame(),
              [](HostPresentInputs& i) {
                  // Although surface present is on, a wide half does not take the direct wide
                  // presenter; it is synced and handed to the CPU path.
                  i.gl_active = true;
                  i.gl_fbo_present = true;
                  i.split_candidate = true;
                  i.local_slot = 0;
                  i.split_viewport_width = 240;
              }),
         false, 2, 2, 240, true, true, P::kGlSyncCpu},
    };
    for (const Case& c : cases) {
        // The rows share the same assertions, so a failure needs the row's name to be traced.
        SCOPED_TRACE(c.name);
        const HostPresentPlan p = host_present_plan(c.in);
        EXPECT_EQ(p.native43, c.native43);
        EXPECT_EQ(p.split, c.split);
        EXPECT_EQ(p.kind, c.kind);
        EXPECT_EQ(p.buffer_width, c.buffer_width);
        EXPECT_EQ(p.wide, c.wide);
        EXPECT_EQ(p.force43, c.force43);
        EXPECT_EQ(p.presenter, c.presenter);
    }
}

TEST(HostPresentPlan, CpuPictureKeeps43UnlessWideRenderedOrAHalf) {
    const HostPresentInputs nw = wide_frame();
    // The plan is made before the outcome of the wide render is known and has force43 true.
    // host_present_cpu_force43() settles the flag afterwards; its last two arguments say whether
    // the wide render succeeded and whether the picture is a split half.
    const HostPresentPlan wide = host_present_plan(nw);
    EXPECT_FALSE(host_present_cpu_force43(wide, nw, true, false))
        << "a wide render fills the display aspect";
    EXPECT_TRUE(host_present_cpu_force43(wide, nw, false, false))
        << "a failed wide render is shown 4:3";
    EXPECT_FALSE(host_present_cpu_force43(wide, nw, false, true))
        << "a split half fills its viewport";

    // Neither a wide render nor a half here, as in the failed render above; only native-wide being
    // off makes the answer false.
    HostPresentInputs squeeze = nw;
    squeeze.ws_native_wide = false;
    squeeze.native_wide_active = false;
    EXPECT_FALSE(host_present_cpu_force43(host_present_plan(squeeze), squeeze, false, false))
        << "a squeezed frame is stretched to the display aspect";

    // A 24-bit frame is 4:3 native, so it keeps its shape even though no wide render was due.
    HostPresentInputs d24 = nw;
    d24.depth24 = true;
    EXPECT_TRUE(host_present_cpu_force43(host_present_plan(d24), d24, false, false));
}

// Interpolation runs only on ordinary frames of a running game: fast forward and netplay pace
// themselves, and neither a 4:3-native frame (a 24-bit movie, the BIOS before widescreen
// engages) nor a movie frame is cross-faded.
TEST(HostPresentPlan, InterpolationWaitsForFastForwardNetplayNative43AndMovies) {
    // Hides the Case of the enclosing namespace inside this test, since only the suspended flag is
    // compared here.
    struct Case {
        const char* name;
        void (*edit)(HostPresentInputs&);
        bool suspended;
    };
    const Case cases[] = {
        {"wide game frame", [](HostPresentInputs&) {}, false},
        {"squeezed game frame",
         [](HostPresentInputs& in) { in.ws_native_wide = in.native_wide_active = false; }, false},
        {"fast forward", [](HostPresentInputs& in) { in.fast_forward = true; }, true},
        {"netplay", [](HostPresentInputs& in) { in.netplay = true; }, true},
        {"24-bit movie", [](HostPresentInputs& in) { in.depth24 = true; }, true},
        {"15-bit movie", [](HostPresentInputs& in) { in.movie_recent = true; }, true},
        {"widescreen not engaged", [](HostPresentInputs& in) { in.ws_engaged = false; }, true},
        {"4:3 frame of a wide game", [](HostPresentInputs& in) { in.present_native_43 = true; },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each edit is applied to a fresh wide frame, so every suspended row has just one reason
        // to be so.
        EXPECT_EQ(host_present_plan(with(wide_frame(), c.edit)).interpolation_suspended,
                  c.suspended);
    }
}

TEST(HostPresentPlan, FailedWideRenderIsRecordedAsANormalFrameWithTheFallbackFlag) {
    // Commits a wide frame: kind 2, a 320 x 240 picture in a buffer 426 wide.
    present_ring_commit_frame(2, 320, 240, 426);
    // Amends the entry just committed and adds none: kind becomes 3 and the buffer width 320,
    // while the picture size stays.
    present_ring_note_wide_fallback(320);
    PresentRingEntry e{};
    // Entries are addressed by their running number, so the newest is the total less one.
    ASSERT_TRUE(present_ring_get(present_ring_total() - 1, &e));
    EXPECT_EQ(e.kind, 3);
    EXPECT_EQ(e.wide_fallback, 1);
    EXPECT_EQ(e.buffer_width, 320);
    EXPECT_EQ(e.width, 320);
    EXPECT_EQ(e.rows, 240);
}

// The present ring keeps the last 4096 commits and the load log the last 512 changes; a load note
// that repeats the previous state adds nothing, and the run length saturates at 65535.
TEST(HostDiagnostics, RingWindowsAndLoadTransitions) {
    PresentRingEntry p{};
    // One commit more than the ring holds, so that even when this test runs alone, entry total -
    // 4097 was written once and then overwritten.
    for (int i = 0; i < 4097; ++i) present_ring_commit_frame(3, 320, 240, 320);
    const uint64_t total = present_ring_total();
    EXPECT_TRUE(present_ring_get(total - 1, &p));
    EXPECT_TRUE(present_ring_get(total - 4096, &p));
    EXPECT_FALSE(present_ring_get(total - 4097, &p));
    // The total is the number of the next commit, which has not been made.
    EXPECT_FALSE(present_ring_get(total, &p));

    // Brings the log to a known state. Whether this first note adds an entry depends on what came
    // before, so the count is taken after it.
    load_transition_note(0, 0, 0, 0);
    const uint64_t start = load_transition_total();
    load_transition_note(0, 0, 0, 0);
    EXPECT_EQ(load_transition_total(), start) << "the same state again";
    // Differs from the noted state, so it adds one entry, numbered start; the run of 70000 is
    // stored as 65535.
    load_transition_note(1, 1, 1, 70000);
    ASSERT_EQ(load_transition_total(), start + 1);
    LoadTransitionEntry e{};
    ASSERT_TRUE(load_transition_get(start, &e));
    EXPECT_EQ((std::vector<int>{e.cd_read, e.loading, e.accelerated, e.load_run}),
              (std::vector<int>{1, 1, 1, 65535}));
    // The first flag alternates 0, 1, 0, and the first 0 differs from the 1 noted above, so all
    // 512 notes are changes and each adds an entry.
    for (int i = 0; i < 512; ++i) load_transition_note(i & 1, 0, 0, 0);
    const uint64_t end = load_transition_total();
    EXPECT_TRUE(load_transition_get(end - 512, &e));
    // end - 513 is the entry numbered start, which was readable above and has now been pushed out
    // by the 512 later ones.
    EXPECT_FALSE(load_transition_get(end - 513, &e));
    EXPECT_FALSE(load_transition_get(end, &e));
}

}  // namespace
