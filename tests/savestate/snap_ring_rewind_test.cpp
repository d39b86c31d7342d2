// The snapshot ring and rewind's settings: capacity rules, replacement and eviction, drop-after,
// and the snapping of intervals and depths from the host's settings and the environment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

extern "C" {
#include "psx_rewind.h"
#include "rbe_snap_ring.h"
}

namespace {

// The block comes from malloc because a store that returns 1 takes it over: the tests free only a
// block that the ring refused. The fill byte lets a test tell one snapshot's bytes from another's.
uint8_t* buffer(uint8_t fill, size_t n = 16) {
    uint8_t* p = static_cast<uint8_t*>(std::malloc(n));
    std::memset(p, fill, n);
    return p;
}

}  // namespace

TEST(SnapRing, CapacityRules) {
    // Zero asks for the default of 40 entries, and a request above 512 is cut to 512, so 513 and
    // 100000 end up alike.
    const struct {
        uint32_t asked, got;
    } cases[] = {{0, 40}, {1, 1}, {512, 512}, {513, 512}, {100000, 512}};
    for (const auto& c : cases) {
        RbeSnapRing* r = rbe_snap_ring_create(c.asked);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(rbe_snap_ring_depth(r), c.got) << c.asked;
        rbe_snap_ring_destroy(r);
    }
    // A null ring is a valid argument here: it has depth 0 and holds nothing.
    EXPECT_EQ(rbe_snap_ring_depth(nullptr), 0u);
    EXPECT_EQ(rbe_snap_ring_peek(nullptr, 1, nullptr), nullptr);
}

TEST(SnapRing, StoringATickAgainReplacesIt) {
    RbeSnapRing* r = rbe_snap_ring_create(4);
    ASSERT_EQ(rbe_snap_ring_store(r, 7, buffer(1), 16), 1);
    // The second block differs in both length and fill, so a size or pointer left over from the
    // first store would show. The count stays 1 although the ring has room for 4.
    ASSERT_EQ(rbe_snap_ring_store(r, 7, buffer(2, 32), 32), 1);
    uint64_t size = 0;
    const uint8_t* p = rbe_snap_ring_peek(r, 7, &size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(p[0], 2);
    EXPECT_EQ(rbe_snap_ring_count(r), 1u);
    // A null block is refused even with a nonzero size, and a real block is refused when its size
    // is 0.
    EXPECT_EQ(rbe_snap_ring_store(r, 8, nullptr, 16), 0);
    uint8_t* kept = buffer(3);
    EXPECT_EQ(rbe_snap_ring_store(r, 8, kept, 0), 0);  // left with the caller
    std::free(kept);
    rbe_snap_ring_destroy(r);
}

TEST(SnapRing, FullRingEvictsTheLowestTick) {
    RbeSnapRing* r = rbe_snap_ring_create(40);
    // Ticks 10 to 49 are exactly 40 entries, so the ring is full without having evicted anything.
    for (uint32_t t = 10; t <= 49; ++t)
        ASSERT_EQ(rbe_snap_ring_store(r, t, buffer(uint8_t(t)), 16), 1);
    // Tick 5 is below everything stored, yet it is 10 that goes: the victim is picked among the
    // old entries before the new one joins them. Picking it afterwards would throw out the
    // snapshot just stored.
    ASSERT_EQ(rbe_snap_ring_store(r, 5, buffer(5), 16), 1);
    EXPECT_EQ(rbe_snap_ring_count(r), 40u);
    EXPECT_FALSE(rbe_snap_ring_has(r, 10));
    EXPECT_TRUE(rbe_snap_ring_has(r, 5));
    for (uint32_t t = 11; t <= 49; ++t) EXPECT_TRUE(rbe_snap_ring_has(r, t)) << t;
    EXPECT_EQ(rbe_snap_ring_oldest_tick(r), 5u);
    EXPECT_EQ(rbe_snap_ring_newest_tick(r), 49u);
    // Clearing drops the entries but keeps the capacity. An empty ring reports 0 as its oldest
    // tick, so that value alone does not prove that a tick 0 is stored.
    rbe_snap_ring_clear(r);
    EXPECT_EQ(rbe_snap_ring_count(r), 0u);
    EXPECT_EQ(rbe_snap_ring_depth(r), 40u);
    EXPECT_EQ(rbe_snap_ring_oldest_tick(r), 0u);
    EXPECT_EQ(rbe_snap_ring_peek(r, 20, nullptr), nullptr);
    rbe_snap_ring_destroy(r);
}

TEST(SnapRing, DropAfterKeepsEqualTicks) {
    RbeSnapRing* r = rbe_snap_ring_create(8);
    for (uint32_t t : {10u, 20u, 30u}) rbe_snap_ring_store(r, t, buffer(1), 16);
    // The limit itself stays: of 10, 20 and 30 only 30 lies above 20, and the result is the number
    // of entries dropped.
    EXPECT_EQ(rbe_snap_ring_drop_after(r, 20), 1u);
    EXPECT_TRUE(rbe_snap_ring_has(r, 20));
    EXPECT_FALSE(rbe_snap_ring_has(r, 30));
    EXPECT_EQ(rbe_snap_ring_drop_tick(r, 10), 1);
    EXPECT_EQ(rbe_snap_ring_drop_tick(r, 10), 0);
    EXPECT_EQ(rbe_snap_ring_count(r), 1u);
    // Starts at a nonzero value so the test can see that a miss writes 0 to the size as well as
    // returning null.
    uint64_t size = 99;
    EXPECT_EQ(rbe_snap_ring_peek(r, 30, &size), nullptr);
    EXPECT_EQ(size, 0u);
    rbe_snap_ring_destroy(r);
}

TEST(SnapRing, SaveCallbackMustDeliverBytes) {
    RbeSnapRing* r = rbe_snap_ring_create(2);
    RbeSnapCallbacks empty{};
    // This callback claims success but hands over no block. The save has to judge by the bytes
    // delivered, not by the return value alone.
    empty.save = [](void*, uint32_t, uint8_t** out, uint64_t* size) {
        *out = nullptr;
        *size = 0;
        return 1;
    };
    EXPECT_EQ(rbe_snap_ring_save(r, 1, &empty), 0);
    RbeSnapCallbacks ok{};
    ok.save = [](void*, uint32_t, uint8_t** out, uint64_t* size) {
        *out = static_cast<uint8_t*>(std::calloc(1, 8));
        *size = 8;
        return 1;
    };
    // Returns the tick plus the size, so the 9 expected below (1 + 8) shows that both reach the
    // callback and that its result comes back to the caller. For tick 2, which is not stored, the
    // load gives 0 instead.
    ok.load = [](void*, uint32_t tick, const uint8_t*, uint64_t size) { return int(tick + size); };
    EXPECT_EQ(rbe_snap_ring_save(r, 1, &ok), 1);
    EXPECT_EQ(rbe_snap_ring_load(r, 1, &ok), 9);
    EXPECT_EQ(rbe_snap_ring_load(r, 2, &ok), 0);
    rbe_snap_ring_destroy(r);
}

// ---- Rewind settings -----------------------------------------------------------------------------

class RewindSettings : public testing::Test {
  protected:
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    // Runs before and after a test, and between cases inside one. Removing the variables is not
    // enough, because settings already resolved stay in force until they are reset.
    static void clear() {
        for (const char* v :
             {"PSX_REWIND", "PSX_REWIND_INTERVAL", "PSX_REWIND_DEPTH", "PSX_REWIND_FMV_INTERVAL"})
            ::unsetenv(v);
        psx_rewind_reset_settings();
    }
};

TEST_F(RewindSettings, SettersSnapToTheNearestAllowedValueTiesLow) {
    // The allowed intervals are 1, 4, 8, 12 and 15. 6 is as far from 4 as from 8 and goes down to
    // 4, while 3 is nearer to 4 than to 1 and goes up. Values past the end stop at 15.
    const struct {
        uint32_t in, interval;
    } intervals[] = {{0, 1},  {2, 1},   {3, 4},   {6, 4},   {7, 8},
                     {10, 8}, {11, 12}, {13, 12}, {14, 15}, {1000, 15}};
    for (const auto& c : intervals) EXPECT_EQ(psx_rewind_snap_interval(c.in), c.interval) << c.in;
    // Depths go in steps of 50 from 50 to 200, so the ties are 75, 125 and 175, and one more than
    // a tie moves up.
    const struct {
        uint32_t in, depth;
    } depths[] = {{0, 50},    {75, 50},   {76, 100},  {125, 100},
                  {126, 150}, {175, 150}, {176, 200}, {5000, 200}};
    for (const auto& c : depths) EXPECT_EQ(psx_rewind_snap_depth(c.in), c.depth) << c.in;
}

TEST_F(RewindSettings, EnvironmentOverridesTheHostBeforeResolution) {
    // Text from the environment is snapped like a host value: "10" gives 8. A negative depth such
    // as "-5" ends at the largest depth, 200, not the smallest.
    const struct {
        const char* interval;
        const char* depth;
        uint32_t want_interval, want_depth;
    } cases[] = {
        {"6", "75", 4, 50},    {"10", "76", 8, 100}, {"13", "3", 12, 50},
        {"30", "-5", 15, 200}, {"0", "150", 1, 150},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.interval);
        clear();
        ::setenv("PSX_REWIND_INTERVAL", c.interval, 1);
        ::setenv("PSX_REWIND_DEPTH", c.depth, 1);
        psx_rewind_set_interval(12);  // the host's settings, set before the first resolution
        psx_rewind_set_depth(150);
        // The first read resolves the settings, and there the environment wins although the
        // setters ran after setenv.
        EXPECT_EQ(psx_rewind_interval(), c.want_interval);
        EXPECT_EQ(psx_rewind_depth(), c.want_depth);
    }
}

TEST_F(RewindSettings, DefaultsAndHostSettings) {
    EXPECT_EQ(psx_rewind_enabled(), 0);  // no setting, no environment: off
    EXPECT_EQ(psx_rewind_interval(), 15u);
    EXPECT_EQ(psx_rewind_depth(), 50u);
    EXPECT_EQ(psx_rewind_fmv_interval(), 4u);
    clear();
    // 9 is nearer to 8 than to 12, and 120 is nearer to 100 than to 150.
    psx_rewind_set_interval(9);
    psx_rewind_set_depth(120);
    EXPECT_EQ(psx_rewind_interval(), 8u);
    EXPECT_EQ(psx_rewind_depth(), 100u);
    // After the resolution a setter takes effect directly.
    psx_rewind_set_interval(2);
    EXPECT_EQ(psx_rewind_interval(), 1u);
    clear();
    ::setenv("PSX_REWIND_FMV_INTERVAL", "40", 1);
    // The FMV interval has an upper limit of its own: 40 becomes 16, beyond the 15 that bounds the
    // normal interval.
    EXPECT_EQ(psx_rewind_fmv_interval(), 16u);
}

TEST_F(RewindSettings, ToggleRefusedWhileOff) {
    EXPECT_EQ(psx_rewind_toggle(), 0);
    EXPECT_EQ(psx_rewind_is_open(), 0);
    // A non-null pointer that is not dereferenced. With the nonzero sizes it shows that a refused
    // call still clears its three outputs.
    const uint32_t* px = reinterpret_cast<const uint32_t*>(1);
    int w = 1, h = 1;
    EXPECT_EQ(psx_rewind_overlay_image(&px, &w, &h), 0);
    EXPECT_EQ(px, nullptr);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
}

// ---- Rewind's history over a machine at a resumable point ------------------------------------

extern "C" {
#include "cpu_state.h"
#include "psx_machine.h"
}

TEST_F(RewindSettings, HistoryNeverOutgrowsItsTablesAndTheStripSteps) {
    ASSERT_TRUE(psx_machine_boot(nullptr));  // the rows the history's states are written through
    ::setenv("PSX_REWIND", "1", 1);
    ::setenv("PSX_REWIND_INTERVAL", "1", 1);
    testing::internal::CaptureStderr();
    // The expected line's 0.8 s follows from 50 entries one frame apart at about 60 frames a
    // second.
    psx_rewind_configure(1, 0x80010000u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find(
                  "zandrel: rewind on (interval=1 fmv=4 depth=50 ~0.8s)"),
              std::string::npos);
    psx_rewind_set_depth(200);  // after the tables were sized: they keep 50 entries
    CPUState cpu{};
    cpu.pc = 0x80010000u;
    for (uint32_t frame = 1; frame <= 60; ++frame) {
        // The frame is counted before the poll, so the snapshot taken in pass n carries tick n,
        // and the newest after the loop is 60.
        psx_rewind_note_frame();
        psx_rewind_poll(&cpu, 0x80010000u);
        ASSERT_LE(psx_rewind_count(), 50u) << frame;
    }
    EXPECT_EQ(psx_rewind_count(), 50u);
    EXPECT_EQ(psx_rewind_selected_tick(), 60u);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    // A pass with nothing held comes first, since the key that opened the strip still counts as
    // held. Without it the next call would not be seen as a new press.
    psx_rewind_nav_held(0, 0, 0, 0, 1000);
    psx_rewind_nav_held(1, 0, 0, 0, 1000);  // edge: one older
    EXPECT_EQ(psx_rewind_selected_tick(), 59u);
    // 279 ms after the press, one short of the repeat delay.
    psx_rewind_nav_held(1, 0, 0, 0, 1279);
    EXPECT_EQ(psx_rewind_selected_tick(), 59u);
    psx_rewind_nav_held(1, 0, 0, 0, 1280);  // held: a repeat after 280 ms
    EXPECT_EQ(psx_rewind_selected_tick(), 58u);
    // 69 ms after the first repeat: the shorter period counts from that repeat, not from the
    // press.
    psx_rewind_nav_held(1, 0, 0, 0, 1349);
    EXPECT_EQ(psx_rewind_selected_tick(), 58u);
    psx_rewind_nav_held(1, 0, 0, 0, 1350);  // then every 70 ms
    EXPECT_EQ(psx_rewind_selected_tick(), 57u);
    // The release ends the repeat, so the opposite direction below starts with an edge and steps
    // one newer, from 57 to 58.
    psx_rewind_nav_held(0, 0, 0, 0, 1360);
    psx_rewind_nav_held(0, 1, 0, 0, 1370);
    EXPECT_EQ(psx_rewind_selected_tick(), 58u);
    psx_rewind_nav_held(0, 0, 0, 1, 1380);
    EXPECT_EQ(psx_rewind_is_open(), 0);
    psx_rewind_shutdown();
    EXPECT_EQ(psx_rewind_count(), 0u);
}

// A key press seen as an event steps once even when the key was already up when the held states
// were read (a tap), once more when the key is still down (no second step from its edge), and
// Escape's press closes the strip; right after opening, when the opening key still counts as held,
// a press acts too.
TEST_F(RewindSettings, PressedKeysStepOnceWhetherTappedOrHeld) {
    ASSERT_TRUE(psx_machine_boot(nullptr));  // the rows the history's states are written through
    ::setenv("PSX_REWIND", "1", 1);
    ::setenv("PSX_REWIND_INTERVAL", "1", 1);
    // Captured only to keep the configure message out of the test's output.
    testing::internal::CaptureStderr();
    psx_rewind_configure(1, 0x80010000u);
    (void)testing::internal::GetCapturedStderr();
    CPUState cpu{};
    cpu.pc = 0x80010000u;
    for (uint32_t frame = 1; frame <= 10; ++frame) {
        psx_rewind_note_frame();
        psx_rewind_poll(&cpu, 0x80010000u);
    }
    ASSERT_EQ(psx_rewind_selected_tick(), 10u);
    ASSERT_EQ(psx_rewind_toggle(), 1);
    // No released pass comes before this one, unlike in the test above: a press event acts even
    // while the opening key counts as held.
    psx_rewind_nav_pressed(1, 0, 0, 0, 1000);  // a tap on the first pass
    psx_rewind_nav_held(0, 0, 0, 0, 1000);
    EXPECT_EQ(psx_rewind_selected_tick(), 9u);
    psx_rewind_nav_pressed(1, 0, 0, 0, 1010);  // pressed and still down
    psx_rewind_nav_held(1, 0, 0, 0, 1010);
    EXPECT_EQ(psx_rewind_selected_tick(), 8u);
    // The delay runs from the press at 1010, so 1290 is the first moment a repeat is due.
    psx_rewind_nav_held(1, 0, 0, 0, 1290);  // held on: the repeat after 280 ms
    EXPECT_EQ(psx_rewind_selected_tick(), 7u);
    psx_rewind_nav_held(0, 0, 0, 0, 1300);
    psx_rewind_nav_pressed(0, 1, 0, 0, 1310);
    psx_rewind_nav_held(0, 0, 0, 0, 1310);
    EXPECT_EQ(psx_rewind_selected_tick(), 8u);
    // No held call follows: the press event closes the strip by itself.
    psx_rewind_nav_pressed(0, 0, 0, 1, 1320);
    EXPECT_EQ(psx_rewind_is_open(), 0);
    psx_rewind_shutdown();
}
