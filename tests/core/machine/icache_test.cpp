// Instruction-cache timing: hits, line fills from any word, uncached segments, load-delay
// cancellation on a miss, isolated-cache tag writes, the switch and the shadow protocol.
#include "machine_fixture.h"

#include <cstdio>
#include <cstdlib>

class ICache : public MachineFixture {
  protected:
    void SetUp() override {
        MachineFixture::SetUp();
        psx_icache_reset();
        g_psx_icache_active = 1;
        settle(0, 0x4000);
    }
    uint64_t fetch(uint32_t pc) {
        uint64_t c0 = psx_get_cycle_count();
        psx_icache_fetch(&cpu, pc);
        return psx_get_cycle_count() - c0;
    }
};

TEST_F(ICache, FetchSequenceCosts) {
    struct Step {
        uint32_t pc;
        uint64_t cycles;
    };
    const Step steps[] = {
        {0x80010000u, 7}, {0x80010004u, 0}, {0x80010008u, 0}, {0x8001000Cu, 0},  // one fill
        {0x8002001Cu, 4}, {0x80020010u, 7},  // last word fills only itself
        {0x00010000u, 7}, {0x80010000u, 7},  // same index, other segment: misses
        {0xBFC00000u, 4}, {0xBFC00000u, 4},  // uncached every time
    };
    for (const Step& s : steps) EXPECT_EQ(fetch(s.pc), s.cycles) << std::hex << s.pc;
    EXPECT_EQ(g_psx_icache_tv[(0xBFC00000u >> 2) & 0x3FF], 0x80010000u) << "uncached leaves tags";
}

TEST_F(ICache, MissCancelsCurrentCountdownHitDoesNot) {
    fetch(0x80010000u);
    cpu.ld_cur = 5;
    cpu.ld_delay[5] = 3;
    fetch(0x80010004u);
    EXPECT_EQ(cpu.ld_delay[5], 3);
    EXPECT_EQ(cpu.ld_cur, 5);
    fetch(0x80030000u);
    EXPECT_EQ(cpu.ld_delay[5], 0);
    EXPECT_EQ(cpu.ld_cur, 0);
}

TEST_F(ICache, IsolatedStoresWriteLineTags) {
    struct Case {
        uint32_t ctrl;
        uint32_t value;
        uint32_t tags[4];
    };
    const uint32_t b = 0x80010000u;
    const Case cases[] = {
        {0x804, 0x5, {b, b + 4 + 2, b + 8, b + 12 + 2}},          // tag test: words 0 and 2 valid
        {0x802, 0x5, {b + 2, b + 4 + 2, b + 8 + 2, b + 12 + 2}},  // invalidate the line
        {0x004, 0xF, {b, b + 4, b + 8, b + 12}},                  // cache disabled: untouched
    };
    for (const Case& c : cases) {
        for (uint32_t i = 0; i < 4; ++i) g_psx_icache_tv[((b >> 2) & 0x3FF) + i] = b + 4 * i;
        psx_icache_isc_store(c.ctrl, b, c.value);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(g_psx_icache_tv[((b >> 2) & 0x3FF) + i], c.tags[i])
                << std::hex << c.ctrl << " word " << i;
    }
    // The stored value's byte lane selects the bits: a store to byte 1 shifts them out.
    psx_icache_isc_store(0x804, b + 1, 0xF);
    EXPECT_EQ(g_psx_icache_tv[(b >> 2) & 0x3FF], b + 2);
}

TEST_F(ICache, SwitchOffAndReplayGateChargeNothing) {
    g_psx_icache_active = 0;
    EXPECT_EQ(fetch(0x80010000u), 0u);
    g_psx_icache_active = 1;
    g_ls_replay_active = 1;
    EXPECT_EQ(fetch(0x80010000u), 0u);
    EXPECT_EQ(g_psx_icache_tv[0], 1u);
    g_ls_replay_active = 0;
}

TEST_F(ICache, ShadowReplayRestoresLiveTags) {
    EXPECT_EQ(psx_icache_shadow_replay_begin(), 0) << "nothing recorded";
    fetch(0x80010000u);
    ASSERT_EQ(psx_icache_shadow_record_begin(), 1);
    fetch(0x80020040u);
    uint32_t live[PSX_ICACHE_TAGS];
    std::memcpy(live, g_psx_icache_tv, sizeof live);
    ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
    EXPECT_EQ(g_psx_icache_tv[(0x80020040u >> 2) & 0x3FF], 1u) << "entry image in place";
    g_ls_replay_active = 1;  // a shadow replay runs the model during lock-step replay
    fetch(0x80040080u);
    EXPECT_EQ(g_psx_icache_tv[(0x80040080u >> 2) & 0x3FF], 0x80040080u);
    g_ls_replay_active = 0;
    psx_icache_shadow_replay_end();
    EXPECT_EQ(std::memcmp(live, g_psx_icache_tv, sizeof live), 0);
    psx_icache_shadow_abort();
    EXPECT_EQ(psx_icache_shadow_record_begin(), 1);
    psx_icache_shadow_abort();
}

TEST_F(ICache, SnapshotRoundTripsLittleEndian) {
    fetch(0x80010000u);
    uint8_t image[PSX_ICACHE_SNAPSHOT_BYTES];
    psx_icache_snapshot_write(image);
    EXPECT_EQ(image[(0x80010000u >> 2 & 0x3FF) * 4 + 3], 0x80);
    psx_icache_reset();
    psx_icache_snapshot_read(image);
    EXPECT_EQ(fetch(0x80010004u), 0u);
}

// PSX_ICACHE is resolved once per process: each value runs in a fresh process.
TEST_F(ICache, EnvironmentSwitchOffOnlyForLeadingZero) {
    struct Case {
        const char* value;
        const char* verdict;
    };
    for (const Case& c : {Case{"0", "model=0"}, Case{"0ff", "model=0"}, Case{"1", "model=1"},
                          Case{"no", "model=1"}, Case{nullptr, "model=1"}}) {
        ThreadsafeDeathTests threadsafe;
        if (c.value)
            setenv("PSX_ICACHE", c.value, 1);
        else
            unsetenv("PSX_ICACHE");
        EXPECT_EXIT(
            {
                g_psx_icache_active = -1;
                psx_icache_reset();
                std::fprintf(stderr, "model=%d\n", psx_icache_enabled());
                std::_Exit(0);
            },
            testing::ExitedWithCode(0), c.verdict)
            << (c.value ? c.value : "(unset)");
    }
    unsetenv("PSX_ICACHE");
}

// A site's combined fetch test remembers that its words hit until any tag is written: every
// writer of the tags makes the site test them again, and the site answers as the tags say.
TEST_F(ICache, CombinedFetchTestAsksAgainAfterEveryTagWrite) {
    const uint32_t a = 0x80010000u, b = 0x80010010u, alias = 0x80011010u;  // alias: b's index
    uint8_t cold[PSX_ICACHE_SNAPSHOT_BYTES];
    psx_icache_snapshot_write(cold);
    const auto site = [] {
        return psx_cyc_run_hits(psx_cyc_run_hit(0x80010000u) && psx_cyc_run_hit(0x80010010u));
    };
    struct Case {
        const char* writer;
        void (*write)(CPUState*, const uint8_t*);
    };
    const Case cases[] = {
        {"a fill at an aliasing word",
         [](CPUState* c, const uint8_t*) { psx_icache_fetch(c, alias); }},
        {"an isolated store", [](CPUState*, const uint8_t*) { psx_icache_isc_store(0x802, b, 0); }},
        {"a state's tags", [](CPUState*, const uint8_t* t) { psx_icache_snapshot_read(t); }},
        {"a reset", [](CPUState*, const uint8_t*) { psx_icache_reset(); }},
    };
    EXPECT_FALSE(site()) << "cold";
    for (const Case& c : cases) {
        fetch(a);
        fetch(b);
        ASSERT_TRUE(site()) << c.writer;
        ASSERT_TRUE(site()) << c.writer << ": from memory";
        c.write(&cpu, cold);
        EXPECT_FALSE(site()) << c.writer;
    }
}
