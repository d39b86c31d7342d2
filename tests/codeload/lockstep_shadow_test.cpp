// The lockstep shadow: the record/replay pair with its refusals (overflow, short replay, wrong
// values), the suppression counter, and a function-level check that replays an interpreted
// function against the accesses and registers of a "compiled" run, with its JSON report.
#include "interp_fixture.h"

#include <string>
#include <vector>

using namespace mips;

namespace {

class Lockstep : public InterpFixture {
  protected:
    void TearDown() override {
        ls_shadow_abort();
        InterpFixture::TearDown();
    }
};

TEST_F(Lockstep, AnOverflowingRecordingCannotBeReplayed) {
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    EXPECT_EQ(ls_shadow_record_begin(), 0);  // one shadow at a time
    for (uint32_t i = 0; i < 65537u; ++i) ls_read_hook(0x80100000u + 4u * (i & 0xFFu), 4, i);
    int count = 0, saw = 1;
    EXPECT_EQ(ls_shadow_record_end(&count, &saw), 0);
    EXPECT_EQ(count, 65536);
    EXPECT_EQ(saw, 0);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);
}

TEST_F(Lockstep, AReplayMustConsumeExactlyTheRecordedAccessesWithTheirValues) {
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    EXPECT_EQ(ls_read_hook(0x80100000u, 4, 11u), 11u);
    EXPECT_EQ(ls_read_hook(0x80100004u, 2, 22u), 22u);
    ls_write_hook(0x80100008u, 4, 33u);
    ASSERT_EQ(ls_shadow_record_end(nullptr, nullptr), 1);

    // Exact replay: the recorded values come back.
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    EXPECT_EQ(g_ls_replay_active, 1);
    EXPECT_EQ(ls_read_hook(0x80100000u, 4, 0), 11u);
    EXPECT_EQ(ls_read_hook(0x80100004u, 2, 0), 22u);
    ls_write_hook(0x80100008u, 4, 33u);
    int used = 0;
    EXPECT_EQ(ls_shadow_replay_end(&used, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(used, 3);
    EXPECT_EQ(g_ls_replay_active, 0);

    // One access short.
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    ls_read_hook(0x80100000u, 4, 0);
    ls_read_hook(0x80100004u, 2, 0);
    EXPECT_EQ(ls_shadow_replay_end(&used, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(used, 2);

    // A write of another value: kind 3, the interpreter's value expected, the recorded actual.
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    ls_read_hook(0x80100000u, 4, 0);
    ls_read_hook(0x80100004u, 2, 0);
    ls_write_hook(0x80100008u, 4, 34u);
    int kind = 0;
    uint32_t addr = 0, expected = 0, actual = 0;
    EXPECT_EQ(ls_shadow_replay_end(nullptr, &kind, nullptr, &addr, &expected, &actual), 0);
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(addr, 0x80100008u);
    EXPECT_EQ(expected, 34u);
    EXPECT_EQ(actual, 33u);
}

TEST_F(Lockstep, SuppressionNeverGoesBelowZero) {
    g_ls_suppress_record = 0;
    ls_suppress_end();
    EXPECT_EQ(g_ls_suppress_record, 0);
    ls_suppress_begin();
    ls_suppress_begin();
    ls_suppress_end();
    EXPECT_EQ(g_ls_suppress_record, 1);
    ls_suppress_end();
    EXPECT_EQ(g_ls_suppress_record, 0);
}

TEST_F(Lockstep, AFunctionReplayFindsAWriteThatDiffersFromTheCompiledRun) {
    constexpr uint32_t kFunc = 0x80120000u, kRet = 0x80120100u, kSlot = 0x80121000u;
    put(kFunc, {lw(t1, 0, a0), nop, addu(t1, t1, t0), sw(t1, 4, a0), jr(ra), addiu(v0, t1, 1)});
    put(kSlot, {40u, 0u});
    cpu.gpr[a0] = kSlot;
    cpu.gpr[t0] = 2;
    cpu.gpr[ra] = kRet;
    s_frame_count = 5;
    ls_func_set_window(1, 10);

    // The "compiled" run: it read 40, wrote 43 (one more than the interpreter will) and returned.
    ls_func_enter(kFunc, &cpu);
    ls_at_leader(kFunc, &cpu);
    EXPECT_EQ(g_ls_mode, 1);
    ls_read_hook(kSlot, 4, 40u);
    ls_write_hook(kSlot + 4u, 4, 43u);
    CPUState compiled = cpu;
    compiled.gpr[t1] = 43;
    compiled.gpr[v0] = 44;
    compiled.pc = kRet;
    ls_func_exit(kFunc, &compiled, 1);
    EXPECT_EQ(g_ls_mode, 0);

    char json[4096];
    const int n = ls_get_func_json(json, sizeof json);
    const std::string text(json, (size_t)n);
    EXPECT_NE(text.find("\"found\":1,\"kind\":\"write-val\""), std::string::npos) << text;
    EXPECT_NE(text.find("\"interp_expected\":\"0x0000002A\",\"compiled_actual\":\"0x0000002B\""),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"segments_checked\":1"), std::string::npos) << text;
    EXPECT_NE(text.find("\"R4:80121000=00000028\",\"W4:80121004=0000002B\""), std::string::npos)
        << text;
    EXPECT_EQ(text.substr(text.size() - 2), "]}");
    // Replays leave memory alone and the interpreter's state as it was.
    EXPECT_EQ(word_at(kSlot + 4u), 0u);
    EXPECT_EQ(g_ls_replay_active, 0);

    // A buffer too small for the trace drops entries but still closes the brackets.
    std::vector<char> small((size_t)n - 10u);
    const int m = ls_get_func_json(small.data(), (int)small.size());
    ASSERT_GT(m, 2);
    EXPECT_EQ(std::string(small.data(), (size_t)m).substr((size_t)m - 2), "]}");
    EXPECT_LT(m, n);
    s_frame_count = 0;
    ls_func_set_window(0, 0);
}

}  // namespace
