// The host frame's netplay branches over a fake session table: the tick-admission barrier (what
// it stages, how it waits, how a lost peer or a failed load ends the session), its timeouts and
// capture order, the 24-bit movie thinning, the resimulation catch-up and the simulation
// watermark, and the callback's tail (barrier, catch-up frames, pacing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host_frame.h"
#include "host_frame_netplay.h"
#include "host_netplay_barrier.h"
#include "host_settings.h"
#include "psx_netplay.h"
#include "scheduler.h"

namespace {

// What the fake session answers and what it was asked.
struct FakeSession {
    // The defaults describe a healthy running session that wants a pad sample and admits on the
    // first poll; each test changes just the fields it is about.
    int active = 1;
    int running = 1;
    int resimulating = 0;
    uint32_t sim = 0;
    int needs_sample = 1;
    int peer_lost = 0;
    int load_failed = 0;
    int desync_polls = 0;   // the first this many polls report an input desync
    int admit_on_poll = 1;  // poll_admit succeeds on this call (0: never)
    int catchup = 0;
    int tip_holding = 0;
    int fmv_media = 0;
    uint32_t remaining = 0;

    // Call counts made by the lambdas in fake_ops. They add up over a whole test, so a test that
    // makes several calls compares totals or saves a count first.
    int pumps = 0, liveness = 0, polls = 0, waits = 0, flushes = 0, shutdowns = 0, consumed = 0;
    int desync_asks = 0;
    std::vector<PsxNetPad> staged;
};

// The session operations are plain function pointers, so their lambdas can't capture anything and
// reach the current test's fake through this pointer.
FakeSession* s_fake;

PsxNetplaySessionOps fake_ops() {
    PsxNetplaySessionOps ops{};
    ops.active = [] { return s_fake->active; };
    ops.is_running = [] { return s_fake->running; };
    ops.is_resimulating = [] { return s_fake->resimulating; };
    ops.sim_tick = [] { return s_fake->sim; };
    ops.needs_local_sample = [] { return s_fake->needs_sample; };
    ops.peer_disconnected = [] { return s_fake->peer_lost; };
    // Reading the flag clears it, so one armed failure is reported to one caller only.
    ops.consume_load_apply_failed = [] {
        const int f = s_fake->load_failed;
        s_fake->load_failed = 0;
        return f;
    };
    ops.input_desync = [](uint32_t* tick, uint16_t* local, uint16_t* remote) {
        // The old count is compared and then raised: with desync_polls at 3, asks 0, 1 and 2
        // report a desync and ask 3 is the first to return 0. The outputs are left untouched on
        // that path.
        if (s_fake->desync_asks++ >= s_fake->desync_polls) return 0;
        *tick = 77;
        *local = 0xFFF7;
        *remote = 0xFFFF;
        return 1;
    };
    ops.poll_admit = [] {
        ++s_fake->polls;
        // Once the chosen poll is reached, later polls admit as well, so a second barrier call in
        // the same test passes on its first poll. Zero has to be tested apart, since any count is
        // at least 0.
        return s_fake->admit_on_poll != 0 && s_fake->polls >= s_fake->admit_on_poll ? 1 : 0;
    };
    ops.catchup_budget = [] { return s_fake->catchup; };
    // Using up the budget here is what makes the frame after a single catch-up frame an ordinary
    // one again.
    ops.catchup_consume_frame = [] {
        ++s_fake->consumed;
        --s_fake->catchup;
    };
    ops.pump = [] { ++s_fake->pumps; };
    ops.touch_peer_liveness = [] { ++s_fake->liveness; };
    ops.stage_local = [](const PsxNetPad* pad) { s_fake->staged.push_back(*pad); };
    // Only counts and does not sleep, so the waiting tests run at full speed. The barrier must ask
    // for 1 ms at a time.
    ops.wait_recv = [](int ms) {
        EXPECT_EQ(ms, 1);
        ++s_fake->waits;
    };
    // Clearing active lets the barrier see that the session is over; without it a case that never
    // admits could keep looping.
    ops.shutdown = [] {
        ++s_fake->shutdowns;
        s_fake->active = 0;
    };
    ops.rb_flush_resume = [] { ++s_fake->flushes; };
    ops.rb_tip_holding = [] { return s_fake->tip_holding; };
    ops.rb_fmv_media_active = [] { return s_fake->fmv_media; };
    ops.rb_confirmed_remaining = [] { return s_fake->remaining; };
    return ops;
}

// A netplay session started from the lobby on a headless program; every test gets a fresh fake.
class NetplayFrame : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set before the table is installed, because every operation dereferences this pointer.
        s_fake = &fake;
        ops = fake_ops();
        psx_netplay_session_install(&ops);
        host_settings().headless = 1;
        host_settings().netplay_from_lobby = 1;
        host_settings().netplay_exit_reason_text = nullptr;
        psx_clear_return_to_lobby();
        host_frame_netplay_reset();
    }
    void TearDown() override {
        // The fake and the table are members of this fixture, which is destroyed right after
        // TearDown, so the table is taken out before s_fake is cleared.
        psx_netplay_session_install(nullptr);
        psx_clear_return_to_lobby();
        host_settings().netplay_from_lobby = 0;
        host_settings().headless = 0;
        s_fake = nullptr;
        // Done here and not in the movie test, so the variable is also removed when a test ends
        // early.
        unsetenv("PSX_NET_FMV_PRESENT_DIV");
    }
    FakeSession fake;
    PsxNetplaySessionOps ops{};
};

TEST_F(NetplayFrame, BarrierWithoutASessionReturnsAtOnceAndTouchesNothing) {
    fake.active = 0;
    EXPECT_EQ(netplay_barrier_admit(-1), 0);
    EXPECT_EQ(fake.pumps, 0);
    EXPECT_EQ(fake.polls, 0);
    EXPECT_TRUE(fake.staged.empty());
}

TEST_F(NetplayFrame, BarrierWaitsForAdmissionStagingTheLocalPadEachPass) {
    // Passes one and two are refused and each flushes and waits; pass three is admitted and leaves
    // at once. That gives 3 pumps, polls and staged pads, but 2 waits and 2 flushes.
    fake.admit_on_poll = 3;
    EXPECT_EQ(netplay_barrier_admit(-1), 0);
    EXPECT_EQ(fake.pumps, 3);
    EXPECT_EQ(fake.liveness, 1);  // touched on the first pass only
    EXPECT_EQ(fake.polls, 3);
    EXPECT_EQ(fake.waits, 2);  // no wait after the admitting pass
    EXPECT_EQ(fake.flushes, 2);
    // An ASSERT, because the next lines index the first staged pad.
    ASSERT_EQ(fake.staged.size(), 3u);
    // A headless program has no pads: released buttons, centred sticks, analog, valid.
    const PsxNetPad& p = fake.staged[0];
    EXPECT_EQ(p.buttons, 0xFFFF);
    EXPECT_EQ(p.lx, 128);
    EXPECT_EQ(p.ly, 128);
    EXPECT_EQ(p.rx, 128);
    EXPECT_EQ(p.ry, 128);
    EXPECT_EQ(p.analog, 1);
    EXPECT_EQ(p.valid, 1);
    EXPECT_FALSE(psx_return_to_lobby_requested());
}

TEST_F(NetplayFrame, BarrierStagesNothingWhileTheSessionNeedsNoSample) {
    fake.needs_sample = 0;
    EXPECT_EQ(netplay_barrier_admit(-1), 0);
    EXPECT_TRUE(fake.staged.empty());
    // The first call staged nothing, so the single pad counted below comes from this second call,
    // although needs_sample is still 0.
    fake.tip_holding = 1;  // a holding rollback tip asks for the pad anyway
    EXPECT_EQ(netplay_barrier_admit(-1), 0);
    EXPECT_EQ(fake.staged.size(), 1u);
}

TEST_F(NetplayFrame, BarrierEndsTheSessionAndReturnsToTheLobby) {
    struct Case {
        const char* name;
        void (*arm)(FakeSession&);
        const char* reason;
    };
    const Case cases[] = {
        {"lost peer", [](FakeSession& f) { f.peer_lost = 1; }, "netplay_peer_disconnect"},
        {"failed state load", [](FakeSession& f) { f.load_failed = 1; }, "netplay_load_failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning in place keeps s_fake pointing at the same object while it zeroes the counters
        // and makes the session active again after the previous case's shutdown. The case must be
        // armed after this, or its flag would be lost.
        fake = FakeSession{};
        fake.admit_on_poll = 0;  // never admitted: only the session's end leaves the barrier
        c.arm(fake);
        psx_clear_return_to_lobby();
        testing::internal::CaptureStdout();
        EXPECT_EQ(netplay_barrier_admit(-1), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(fake.shutdowns, 1);
        EXPECT_TRUE(psx_return_to_lobby_requested());
        // The setting holds the text looked up for the reason, while the log line below carries
        // the reason key itself.
        EXPECT_EQ(host_settings().netplay_exit_reason_text, netplay_exit_reason_text(c.reason));
        EXPECT_NE(
            out.find(std::string("zandrel: netplay ended (") + c.reason + ") — returning to lobby"),
            std::string::npos)
            << out;
    }
}

TEST_F(NetplayFrame, BarrierReportsAnInputDesyncOncePerStall) {
    fake.desync_polls = 3;
    // Three desynced passes and then a normal one. Admission needs the fourth poll and just one
    // pad is staged, so desynced passes must still poll although they stage nothing.
    fake.admit_on_poll = 4;
    testing::internal::CaptureStdout();
    EXPECT_EQ(netplay_barrier_admit(-1), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "zandrel: netplay INPUT desync tick=77 local=0000fff7 remote=0000ffff";
    const size_t at = out.find(line);
    ASSERT_NE(at, std::string::npos) << out;
    // Searching from one character past the first match finds any second copy of the line.
    EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "said once";
    EXPECT_EQ(fake.staged.size(), 1u);  // a desynced pass stages nothing
}

TEST(NetplayBarrierRules, TimeoutsFromTheStartAndFromTheFirstRunningPass) {
    using T = NetplayAdmitTimeout;
    struct Case {
        uint64_t elapsed;
        bool state_barrier, running;
        uint64_t running_elapsed;
        T want;
    };
    // Two clocks are at work. The limit of 90000 counts from the start and applies to a state
    // barrier or to a session not yet running; the limit of 20000 counts from the first running
    // pass. So 90000 with a running session and 19999 on the second clock is still no timeout, and
    // in the last row the state barrier wins over the second clock.
    const Case cases[] = {
        {89999, true, true, 0, T::kNone},
        {90000, true, true, 0, T::kLoadStall},
        {89999, false, false, 0, T::kNone},
        {90000, false, false, 0, T::kLinkStall},
        {90000, false, true, 19999, T::kNone},
        {25000, false, true, 20000, T::kAdmitStall},
        {100000, true, false, 50000, T::kLoadStall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        EXPECT_EQ(netplay_admit_timeout(c.elapsed, c.state_barrier, c.running, c.running_elapsed),
                  c.want);
    }
}

TEST(NetplayBarrierRules, CaptureTriesTheInputPlayerThenZeroThenTheLocalSlot) {
    struct Case {
        int input_player, local_slot;
        std::vector<int> want;
    };
    // The input player comes first, then 0, then the local slot, then the remaining slots in
    // rising order. Values outside 0 to 3 are dropped and repeats appear once: player 5 with slot
    // 2 gives 0, 2, 1, 3, and player 1 with slot 1 gives 1, 0, 2, 3.
    const Case cases[] = {
        {2, -1, {2, 0, 1, 3}}, {0, 3, {0, 3, 1, 2}},  {5, 2, {0, 2, 1, 3}},
        {1, 1, {1, 0, 2, 3}},  {-1, 0, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.input_player) + "/" + std::to_string(c.local_slot));
        int out[4] = {-1, -1, -1, -1};
        const int n = netplay_capture_order(c.input_player, c.local_slot, out);
        EXPECT_EQ(std::vector<int>(out, out + n), c.want);
    }
}

TEST_F(NetplayFrame, MovieThinningShowsOneFrameInTheDivisor) {
    struct Parse {
        const char* text;
        int want;
    };
    // Only a whole decimal number from 1 to 8 is taken, and a leading zero is allowed. Unset,
    // empty, signed, out of range, overflowing or trailing text all fall back to 2.
    for (const Parse& p :
         {Parse{nullptr, 2}, Parse{"", 2}, Parse{"1", 1}, Parse{"8", 8}, Parse{"9", 2},
          Parse{"0", 2}, Parse{"3x", 2}, Parse{"03", 3}, Parse{"-3", 2}, Parse{"99999999999", 2}}) {
        SCOPED_TRACE(p.text ? p.text : "(unset)");
        EXPECT_EQ(netplay_fmv_present_div_parse(p.text), p.want);
    }

    setenv("PSX_NET_FMV_PRESENT_DIV", "3", 1);
    std::string shown;
    // With a divisor of 3 the first frame of each group is shown and the next two are skipped, so
    // frames 0, 3 and 6 appear.
    for (int i = 0; i < 7; ++i) shown += netplay_movie_frame_skipped(true, true, true) ? '-' : 'S';
    EXPECT_EQ(shown, "S--S--S");
    // Any frame that is no netplay 24-bit movie frame is shown and restarts the count.
    EXPECT_FALSE(netplay_movie_frame_skipped(true, false, true));
    // Frame 6 above opened a group, so without the restart this movie frame would have been
    // skipped.
    EXPECT_FALSE(netplay_movie_frame_skipped(true, true, true));
    EXPECT_FALSE(netplay_movie_frame_skipped(false, true, true));
    EXPECT_FALSE(netplay_movie_frame_skipped(true, true, false));
    EXPECT_FALSE(netplay_movie_frame_skipped(true, true, true));

    host_frame_netplay_reset();
    setenv("PSX_NET_FMV_PRESENT_DIV", "1", 1);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(netplay_movie_frame_skipped(true, true, true));
}

TEST_F(NetplayFrame, CatchupPresentsNewTicksLiveAndThrottlesReplayedOnes) {
    fake.resimulating = 1;
    fake.remaining = 30;
    fake.sim = 10;
    EXPECT_TRUE(netplay_replay_catchup_should_live_present(1000));  // never shown
    netplay_note_sim_watermark();
    EXPECT_EQ(netplay_present_sim_watermark(), 10u);

    // Tick 5 lies below the watermark of 10, so the throttle applies from here. The live present
    // above does not start it: the next call, at the same time of 1000, is still shown.
    fake.sim = 5;  // replaying ticks already shown
    testing::internal::CaptureStderr();
    EXPECT_TRUE(netplay_replay_catchup_should_live_present(1000));
    EXPECT_FALSE(netplay_replay_catchup_should_live_present(1149));  // within 150 ms
    // Exactly 150 ms after the last shown frame is enough; 149 was not.
    EXPECT_TRUE(netplay_replay_catchup_should_live_present(1150));
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string line = "zandrel: rb catchup frontier_rem=30 sim=5 target=0 present=live";
    const size_t at = err.find(line);
    ASSERT_NE(at, std::string::npos) << err;
    // Tick 5 was presented twice, at 1000 and 1150, yet logged once.
    EXPECT_EQ(err.find(line, at + 1), std::string::npos) << "once per sim value";

    fake.remaining = 24;  // near the frontier the picture holds
    // Long past the 150 ms throttle, so only the smaller remaining count can hold the picture
    // back.
    EXPECT_FALSE(netplay_replay_catchup_should_live_present(5000));
    fake.remaining = 30;
    fake.fmv_media = 1;  // movie frames are never replayed on screen
    EXPECT_FALSE(netplay_replay_catchup_should_live_present(9000));
    // Above the watermark, so this is a new tick that would normally be shown live; active movie
    // media still blocks it until the flag is cleared.
    fake.sim = 11;
    EXPECT_FALSE(netplay_replay_catchup_should_live_present(9000));
    fake.fmv_media = 0;
    EXPECT_TRUE(netplay_replay_catchup_should_live_present(9000));

    // The watermark only rises, and never to an invalid tick.
    for (uint32_t t : {0u, 0xFFFFFFFFu, 7u}) {
        // 0 and 7 fail to rise above 10, but 0xFFFFFFFF is larger than any tick and would pass a
        // plain comparison, after which the watermark could never move again.
        fake.sim = t;
        netplay_note_sim_watermark();
        EXPECT_EQ(netplay_present_sim_watermark(), 10u);
    }
    fake.sim = 12;
    netplay_note_sim_watermark();
    EXPECT_EQ(netplay_present_sim_watermark(), 12u);
}

TEST_F(NetplayFrame, TailAdmitsThenRunsCatchupFramesUnpacedAndPacesTheRest) {
    // Saved and put back at the end, since settings outlive the test. The 1 ms period keeps the
    // paced frame short.
    const double period = host_settings().frame_period_ms;
    host_settings().frame_period_ms = 1.0;

    fake.catchup = 1;
    // Zero serves as a marker: a paced frame leaves the pacer non-zero, so a value still at 0
    // means that pacing was skipped.
    s_frame_pacer = 0;
    netplay_frame_tail(VblankBodyResult{1, 0, -1});
    EXPECT_EQ(fake.polls, 1);  // the barrier ran
    EXPECT_EQ(fake.flushes, 1);
    EXPECT_EQ(fake.consumed, 1);
    EXPECT_EQ(s_frame_pacer, 0u) << "a catch-up frame is not paced";

    // The frame before used up the catch-up budget, so the same input is now an ordinary frame.
    netplay_frame_tail(VblankBodyResult{1, 0, -1});
    EXPECT_NE(s_frame_pacer, 0u) << "an ordinary netplay frame is paced";

    for (int which = 0; which < 3; ++which) {
        SCOPED_TRACE(which);
        s_frame_pacer = 0;
        fake.resimulating = which == 1;
        fake.tip_holding = which == 2;
        // Each round gives one reason not to pace: 0 is the frame body asking to skip it, 1 a
        // resimulating session, 2 a holding rollback tip.
        netplay_frame_tail(VblankBodyResult{1, which == 0 ? 1 : 0, -1});
        EXPECT_EQ(s_frame_pacer, 0u);
    }
    // Cleared so that the pending lobby return is the only thing left that can keep the barrier
    // from polling.
    fake.resimulating = fake.tip_holding = 0;

    // With a lobby return due the barrier is not entered.
    psx_request_return_to_lobby();
    const int polls = fake.polls;
    netplay_frame_tail(VblankBodyResult{1, 0, -1});
    EXPECT_EQ(fake.polls, polls);
    host_settings().frame_period_ms = period;
}

TEST_F(NetplayFrame, TheVblankCallbackPassesTheBarrierInASession) {
    host_frame_reset_per_run();
    fake.admit_on_poll = 2;
    // Goes through the real callback, so this checks that the frame body and the tail are joined,
    // where the tail test passes in a hand-made body result.
    sdl_vblank_present();
    EXPECT_EQ(fake.polls, 2);
    EXPECT_EQ(fake.flushes, 2);  // one while waiting, one after admission
    // Only the session flag changes between the two callbacks, so the unchanged poll count below
    // comes from the session being inactive.
    fake.active = 0;
    const int polls = fake.polls;
    sdl_vblank_present();
    EXPECT_EQ(fake.polls, polls) << "offline frames pass no barrier";
}

}  // namespace
