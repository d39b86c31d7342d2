// GTE register file: canonical forms on MTC2/CTC2 and MFC2/CFC2, the derived registers (SXYP,
// IRGB/ORGB, LZCR, FLAG bit 31), canonicalisation of raw stores, pack/unpack through a command,
// the working-record transfer functions, the sandbox, and the commands the console does not define.
#include <cstring>
#include <string>

#include "gte_fixture.h"
#include "gte_state.h"

using GteTransfer = GteFixture;

TEST_F(GteTransfer, DataWritesReadBackInCanonicalForm) {
    struct Case {
        uint32_t reg, value;
        uint32_t read_reg, expected;
    };
    const Case cases[] = {
        {1, 0x00018000u, 1, 0xFFFF8000u},  // VZ0 sign-extended
        {8, 0x12348001u, 8, 0xFFFF8001u},  // IR0
        {7, 0xFFFF1234u, 7, 0x1234u},      // OTZ zero-extended
        {17, 0xABCD9876u, 17, 0x9876u},    // SZ1
        {28, 0x7FFFu, 9, 0xF80u},          // IRGB spreads into IR1..IR3
        {28, 0x7FFFu, 11, 0xF80u},
        {28, 0x7FFFu, 28, 0x7FFFu},
        {28, 0xFFFF7FFFu, 29, 0x7FFFu},  // ORGB mirrors, bits above 14 dropped
        {28, (3u << 10) | (2u << 5) | 1u, 10, 2u << 7},
        {9, 0x1000u, 29, 31u},  // IR1 large positive: red saturates at 31
        {9, 0x7FFFu, 29, 31u},
        {9, 0x8000u, 29, 0u},  // negative IR1: red 0
        {9, 0xFFFFu, 29, 0u},
        {9, 0x0085u, 29, 1u},
        {30, 0u, 31, 32u},  // LZCR
        {30, 0xFFFFFFFFu, 31, 32u},
        {30, 1u, 31, 31u},
        {30, 0x40000000u, 31, 1u},
        {30, 0xBFFFFFFFu, 31, 1u},
        {30, 0xFFFF0000u, 31, 16u},
        {29, 0x1234u, 29, 0u},               // ORGB read-only
        {31, 5u, 31, 32u},                   // LZCR read-only
        {23, 0xDEADBEEFu, 23, 0xDEADBEEFu},  // RES1 raw
        {40, 0x1234u, 40, 0u},               // no such register
    };
    for (const Case& t : cases) {
        std::memset(cpu.gte_data, 0, sizeof cpu.gte_data);
        gte_write_data(&cpu, t.reg, t.value);
        EXPECT_EQ(gte_read_data(&cpu, t.read_reg), t.expected)
            << "write r" << t.reg << "=0x" << std::hex << t.value << " read r" << std::dec
            << t.read_reg;
    }
}

TEST_F(GteTransfer, ScreenFifoPushAndMirror) {
    gte_write_data(&cpu, 15, 0x11111111u);
    gte_write_data(&cpu, 15, 0x22222222u);
    gte_write_data(&cpu, 15, 0x33333333u);
    EXPECT_EQ(d()[12], 0x11111111u);
    EXPECT_EQ(d()[13], 0x22222222u);
    EXPECT_EQ(d()[14], 0x33333333u);
    EXPECT_EQ(gte_read_data(&cpu, 15), 0x33333333u);
    // SXY2 writes set the mirror without pushing.
    gte_write_data(&cpu, 14, 0x44444444u);
    EXPECT_EQ(d()[13], 0x22222222u);
    EXPECT_EQ(d()[15], 0x44444444u);
}

TEST_F(GteTransfer, ControlWritesAndFlagSummary) {
    struct Case {
        uint32_t reg, value, expected;
    };
    const Case cases[] = {
        {26, 0x0000F000u, 0xFFFFF000u},  // H reads back sign-extended
        {4, 0x00018000u, 0xFFFF8000u},   // RT33
        {12, 0x7FFFu, 0x7FFFu},          // L33
        {20, 0x12348000u, 0xFFFF8000u},  // LB3
        {27, 0x0001FFFFu, 0xFFFFFFFFu},  // DQA
        {29, 0x8000u, 0xFFFF8000u},      // ZSF3
        {30, 0x8000u, 0xFFFF8000u},      // ZSF4
        {5, 0x80000001u, 0x80000001u},   // TRX raw
        {28, 0xFFFF0000u, 0xFFFF0000u},  // DQB raw
        {31, 0x00001000u, 0x00001000u},  // IR0 saturation alone does not raise bit 31
        {31, 0x00002000u, 0x80002000u},
        {31, 0x00080000u, 0x00080000u},  // colour B saturation alone does not either
        {31, 0x00000FFFu, 0u},           // low 12 bits always 0
        {31, 0xFFFFFFFFu, 0xFFFFF000u},
        {33, 0x1234u, 0u},
    };
    for (const Case& t : cases) {
        std::memset(cpu.gte_ctrl, 0, sizeof cpu.gte_ctrl);
        gte_write_ctrl(&cpu, t.reg, t.value);
        EXPECT_EQ(gte_read_ctrl(&cpu, t.reg), t.expected) << "ctrl r" << t.reg;
    }
}

TEST_F(GteTransfer, RawStoresAreCanonicalisedByTheNextTransfer) {
    // Generated code may store backing words directly; the next entry point repairs them.
    d()[1] = 0x12348000u;
    d()[16] = 0xFFFF0005u;
    d()[15] = 0xDEADu;
    d()[14] = 0x00050006u;
    d()[9] = 0x00000100u;
    d()[28] = 0xFFFFFFFFu;
    d()[30] = 0x0000FFFFu;
    d()[31] = 7u;
    c()[26] = 0x00018000u;
    gte_write_data(&cpu, 0, 0);
    EXPECT_EQ(d()[1], 0xFFFF8000u);
    EXPECT_EQ(d()[16], 5u);
    EXPECT_EQ(d()[15], 0x00050006u);
    EXPECT_EQ(d()[28], 2u);
    EXPECT_EQ(d()[29], 2u);
    EXPECT_EQ(d()[31], 16u);
    EXPECT_EQ(c()[26], 0xFFFF8000u);

    std::memset(cpu.gte_data, 0, sizeof cpu.gte_data);
    d()[3] = 0x00017FFFu;
    gte_canonicalize_cpu_state(&cpu);
    EXPECT_EQ(d()[3], 0x7FFFu);
    // Reads never modify the backing.
    d()[5] = 0x00018000u;
    EXPECT_EQ(gte_read_data(&cpu, 5), 0xFFFF8000u);
    EXPECT_EQ(d()[5], 0x00018000u);
}

TEST_F(GteTransfer, CommandPacksEveryRegisterBack) {
    // A command truncates non-canonical words while unpacking and packs the canonical forms back.
    for (int i = 0; i < 32; ++i) {
        d()[i] = 0xA5A50000u | (uint32_t(i) * 0x111u);
        c()[i] = 0x5A5A0000u | (uint32_t(i) * 0x123u);
    }
    run(0x28);                    // SQR, sf clear
    EXPECT_EQ(d()[1], 0x111u);    // VZ0 low 16 sign-extended
    EXPECT_EQ(d()[15], d()[14]);  // SXYP from SXY2, not the stored word
    EXPECT_EQ(d()[16], (0xA5A50000u | 16u * 0x111u) & 0xFFFFu);
    EXPECT_EQ(d()[31], Zandrel::GTE::leading_bit_count(d()[30]));
    EXPECT_EQ(c()[0], 0x5A5A0000u);  // pairs unchanged
    EXPECT_EQ(c()[26], uint32_t(int32_t(int16_t(26 * 0x123))));
    EXPECT_EQ(flag() & 0xFFFu, 0u);
}

TEST_F(GteTransfer, WorkingRecordTransfersFollowTheSameRules) {
    using namespace Zandrel::GTE;
    GTEState s{};
    gte_mtc2(&s, 28, 0x7FFFu);
    EXPECT_EQ(s.ir[1], 0xF80);
    EXPECT_EQ(gte_mfc2(&s, 29), 0x7FFFu);
    gte_mtc2(&s, 15, 1u);
    gte_mtc2(&s, 15, 2u);
    gte_mtc2(&s, 15, 3u);
    EXPECT_EQ(s.sxy[0], 1u);
    EXPECT_EQ(gte_mfc2(&s, 15), 3u);
    gte_mtc2(&s, 30, 0x40000000u);
    EXPECT_EQ(gte_mfc2(&s, 31), 1u);
    gte_mtc2(&s, 1, 0x18000u);
    EXPECT_EQ(gte_mfc2(&s, 1), 0xFFFF8000u);
    EXPECT_EQ(gte_mfc2(&s, 40), 0u);
    gte_ctc2(&s, 26, 0xF000u);
    EXPECT_EQ(s.h, 0xF000u);
    EXPECT_EQ(gte_cfc2(&s, 26), 0xFFFFF000u);
    gte_ctc2(&s, 31, 0x2000u);
    EXPECT_EQ(s.flag, 0x80002000u);
    gte_ctc2(&s, 0, 0x00020001u);
    EXPECT_EQ(s.rt[0], 1);
    EXPECT_EQ(s.rt[1], 2);
    EXPECT_EQ(s.flag, 0x80002000u) << "other control writes keep FLAG";
}

TEST_F(GteTransfer, ReplaySandboxNestsOnce) {
    EXPECT_EQ(gte_replay_side_effects_begin(), 1);
    EXPECT_EQ(pgxp_test_suppress_depth(), 1u);
    EXPECT_EQ(gte_replay_side_effects_begin(), 0) << "already on: no second suppression";
    EXPECT_EQ(pgxp_test_suppress_depth(), 1u);
    gte_replay_side_effects_end();
    EXPECT_EQ(pgxp_test_suppress_depth(), 0u);
    gte_replay_side_effects_end();
    EXPECT_EQ(pgxp_test_suppress_depth(), 0u);
    EXPECT_EQ(gte_get_exec_count(), 0u);
}

TEST_F(GteTransfer, CommandMarksTheGteBusy) {
    settle(1000, 0x4000);
    gte_execute(&cpu, 0x0F80416u);  // NCDT
    EXPECT_EQ(cpu.gte_ready_cycle, 1000u + 43u);
}

// Every command number the console does not define, RTPS's neighbour 00h included, changes no
// register and goes on (each reported on standard error); the defined number beside it still runs.
TEST_F(GteTransfer, UndefinedCommandsChangeNothingAndTheProgramGoesOn) {
    for (uint32_t i = 0; i < 32; ++i) {
        cpu.gte_data[i] = 0x01010101u * (i + 1);
        cpu.gte_ctrl[i] = 0x02020202u * (i + 1);
    }
    gte_canonicalize_cpu_state(&cpu);
    uint32_t data[32], ctrl[32];
    std::memcpy(data, cpu.gte_data, sizeof data);
    std::memcpy(ctrl, cpu.gte_ctrl, sizeof ctrl);
    testing::internal::CaptureStderr();
    for (uint32_t word : {0x00u, 0x02u, 0x1A0001Au, 0x3Cu, 0x1F8001Fu, 0x1400000u}) {
        gte_execute(&cpu, word);
        EXPECT_EQ(std::memcmp(data, cpu.gte_data, sizeof data), 0) << std::hex << word;
        EXPECT_EQ(std::memcmp(ctrl, cpu.gte_ctrl, sizeof ctrl), 0) << std::hex << word;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("GTE command 0x3C (word 0x0000003C) is undefined on the console"),
              std::string::npos)
        << err;
    gte_execute(&cpu, 0x0180001u);  // RTPS
    EXPECT_NE(std::memcmp(data, cpu.gte_data, sizeof data), 0);
}
