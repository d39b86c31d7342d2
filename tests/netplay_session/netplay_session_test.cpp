// The session entry points without a transport: starting fails with the text start-up shows,
// and the answers the host, the core and the devices branch on keep them offline unless a
// session table is installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "cpu_state.h"
#include "psx_netplay.h"

namespace {

TEST(NetplaySession, StartFailsWithTheNoLibraryText) {
    PsxNetplayConfig cfg;
    psx_netplay_config_defaults(&cfg);
    cfg.enabled = 1;
    std::strcpy(cfg.peer, "192.168.1.20:7777");
    int rc = psx_netplay_start(&cfg);
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(psx_netplay_start(nullptr), -1);
    EXPECT_EQ(psx_netplay_active(), 0);

    // As start-up reports it: the code, no library, the addresses, no stage, no system error.
    char detail[160] = "";
    char reason[192];
    std::memset(reason, 'x', sizeof reason);
    netplay_start_failure_text(rc, 0, cfg.bind, cfg.peer, -1, 0, detail, reason, sizeof reason);
    EXPECT_STREQ(reason, "This build has no netplay: it was built without the netplay library.");
}

TEST(NetplaySession, FixedAnswersKeepCallersOffline) {
    EXPECT_EQ(psx_netplay_is_running(), 0);
    EXPECT_EQ(psx_netplay_is_resimulating(), 0);
    EXPECT_EQ(psx_netplay_rb_active(), 0);
    EXPECT_EQ(psx_netplay_local_slot(), -1);
    EXPECT_EQ(psx_netplay_poll_admit(), 1);
    EXPECT_EQ(psx_netplay_running_liveness_timeout_ms(), 1500u);
    EXPECT_EQ(psx_netplay_input_delay(), 2);
    EXPECT_STREQ(psx_netplay_transport_name(), "none");
    EXPECT_EQ(psx_netplay_request_save(3), 0);  // not handled: the slots take the request
    EXPECT_EQ(np_sched_wire_for_sim(12345u), 12345u);
    EXPECT_EQ(np_sched_real_delay_enabled(), 1);
    EXPECT_STREQ(np_sched_admit_stall_tag(), "");

    uint32_t tick = 7;
    uint16_t local = 8, remote = 9;
    EXPECT_EQ(psx_netplay_input_desync(&tick, &local, &remote), 0);
    EXPECT_EQ(tick, 7u);
    EXPECT_EQ(local, 8);
    EXPECT_EQ(remote, 9);

    const char* why = nullptr;
    EXPECT_EQ(np_sched_on_remote_miss(1, 2, 3, 4, 5, &why), 1);
    EXPECT_STREQ(why, "stub");
    EXPECT_EQ(np_sched_on_remote_miss(1, 2, 3, 4, 5, nullptr), 1);
}

TEST(NetplaySession, OutputsAreFilledWithinTheirBuffers) {
    uint16_t buttons = 0;
    EXPECT_EQ(psx_netplay_live_pad_buttons(&buttons), 0);
    EXPECT_EQ(buttons, 0xFFFF);
    EXPECT_EQ(psx_netplay_live_pad_buttons(nullptr), 0);

    const struct {
        size_t size;
        const char* expect;
    } sizes[] = {{8, "off"}, {3, "of"}, {1, ""}};
    for (const auto& k : sizes) {
        char text[16];
        std::memset(text, 'z', sizeof text);
        uint32_t a = 5, b = 6;
        psx_netplay_admit_wait_info(text, k.size, &a, &b);
        EXPECT_STREQ(text, k.expect) << k.size;
        EXPECT_EQ(text[k.size], 'z') << "wrote past the given size";
        EXPECT_EQ(a, 0u);
        EXPECT_EQ(b, 0u);

        a = b = 5;
        std::memset(text, 'z', sizeof text);
        EXPECT_EQ(psx_netplay_diag_snapshot(text, k.size, &a, &b), 0);
        EXPECT_STREQ(text, k.expect);
        EXPECT_EQ(a + b, 0u);
    }
    psx_netplay_admit_wait_info(nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(psx_netplay_diag_snapshot(nullptr, 8, nullptr, nullptr), 0);
}

TEST(NetplaySession, PresentDigestCopyDropsThePc) {
    CPUState src;
    std::memset(&src, 0, sizeof src);
    for (int i = 0; i < 32; ++i) src.gpr[i] = 0x1000u + i;
    src.pc = 0x80012345u;
    src.cop0[12] = 0x401u;
    CPUState dst;
    std::memset(&dst, 0xEE, sizeof dst);
    EXPECT_EQ(psx_netplay_rb_cpu_for_present_digest(&dst, &src), &dst);
    EXPECT_EQ(dst.pc, 0u);
    EXPECT_EQ(std::memcmp(dst.gpr, src.gpr, sizeof src.gpr), 0);
    EXPECT_EQ(dst.cop0[12], 0x401u);
    EXPECT_EQ(src.pc, 0x80012345u);

    EXPECT_EQ(psx_netplay_rb_cpu_for_present_digest(&dst, nullptr), &dst);
    EXPECT_EQ(psx_netplay_rb_cpu_for_present_digest(nullptr, &src), nullptr);
}

// An installed session table answers the entry points it has slots for; its empty slots and the
// entry points it has none for keep the fixed answers, and removing it restores them all.
TEST(NetplaySession, AnInstalledTableAnswersItsSlots) {
    static int staged = 0;
    PsxNetplaySessionOps ops{};
    ops.active = [] { return 1; };
    ops.sim_tick = [] { return 42u; };
    ops.local_slot = [] { return 1; };
    ops.stage_local = [](const PsxNetPad*) { ++staged; };
    ops.admit_wait_info = [](char* text, size_t size, uint32_t* sim, uint32_t* lead) {
        if (text && size) std::snprintf(text, size, "%s", "remote");
        if (sim) *sim = 9;
        if (lead) *lead = 2;
    };
    psx_netplay_session_install(&ops);
    EXPECT_EQ(psx_netplay_active(), 1);
    EXPECT_EQ(psx_netplay_sim_tick(), 42u);
    EXPECT_EQ(psx_netplay_local_slot(), 1);
    PsxNetPad pad{};
    psx_netplay_stage_local(&pad);
    EXPECT_EQ(staged, 1);
    char text[16];
    uint32_t sim = 0, lead = 0;
    psx_netplay_admit_wait_info(text, sizeof text, &sim, &lead);
    EXPECT_STREQ(text, "remote");
    EXPECT_EQ(sim, 9u);
    EXPECT_EQ(lead, 2u);
    EXPECT_EQ(psx_netplay_poll_admit(), 1);  // empty slot: the fixed answer
    EXPECT_EQ(psx_netplay_rb_tip_holding(), 0);

    psx_netplay_session_install(nullptr);
    EXPECT_EQ(psx_netplay_active(), 0);
    EXPECT_EQ(psx_netplay_local_slot(), -1);
    psx_netplay_stage_local(&pad);
    EXPECT_EQ(staged, 1);
}

}  // namespace
