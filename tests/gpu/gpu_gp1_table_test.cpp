// Every GP1 command number a program can send, and the GP0 opcodes without drawing: each does
// what the console does (the N/A numbers nothing, 40h-FFh as their mirrors), none stops the run.
#include <gtest/gtest.h>

#include "gpu_test_support.h"

extern "C" {
#include "interrupts.h"
}

using namespace gputest;

namespace {

struct Gp1Outcome {
    uint32_t gpustat;
    uint32_t latch;
    bool operator==(const Gp1Outcome&) const = default;
};

// A fresh GPU with a drawing area latched, then one GP1 word with low bits 7.
Gp1Outcome send_gp1(uint32_t command) {
    reset(GPU_BACKEND_OPENGL);
    gp0({0xE3000000u | (5u << 10) | 9u});
    gpu_write_gp1(0x10000003u);
    gpu_write_gp1(command << 24 | 7u);
    return {gpu_read_gpustat() & 0x7FFFFFFFu, gpu_read_gpuread()};
}

Gp1Outcome untouched() {
    reset(GPU_BACKEND_OPENGL);
    gp0({0xE3000000u | (5u << 10) | 9u});
    gpu_write_gp1(0x10000003u);
    return {gpu_read_gpustat() & 0x7FFFFFFFu, gpu_read_gpuread()};
}

enum class Gp1Kind { Acts, NoEffect, ReadsRegister };

Gp1Kind kind_of(uint32_t command) {
    const uint32_t c = command & 0x3Fu;
    if (c <= 0x08) return Gp1Kind::Acts;
    if (c >= 0x10 && c <= 0x1F) return Gp1Kind::ReadsRegister;
    return Gp1Kind::NoEffect;  // 09h-0Fh, 20h-3Fh
}

TEST(Gp1Table, EveryCommandNumberBehavesAsOnTheConsole) {
    const Gp1Outcome before = untouched();
    ASSERT_EQ(before.latch, 5u << 10 | 9u);
    Gp1Outcome low[0x40];
    for (uint32_t command = 0; command < 0x100; ++command) {
        SCOPED_TRACE(testing::Message() << "GP1(" << std::hex << command << "h)");
        const Gp1Outcome got = send_gp1(command);
        if (command < 0x40) {
            low[command] = got;
            switch (kind_of(command)) {
            case Gp1Kind::NoEffect: EXPECT_EQ(got, before); break;
            case Gp1Kind::ReadsRegister:
                EXPECT_EQ(got.gpustat, before.gpustat);
                EXPECT_EQ(got.latch, 2u) << "index 7: the GPU version";
                break;
            case Gp1Kind::Acts: break;
            }
        } else {
            EXPECT_EQ(got, low[command & 0x3Fu]) << "a mirror of GP1(" << (command & 0x3Fu) << "h)";
        }
    }
    EXPECT_NE(low[0x04].gpustat, before.gpustat) << "the table tells acting commands apart";
}

TEST(Gp0NonDrawing, InterruptRequestRaisesIrq1UntilAcknowledged) {
    reset(GPU_BACKEND_OPENGL);
    i_stat = 0;
    gp0({0x1F000000u});
    EXPECT_NE(gpu_read_gpustat() & (1u << 24), 0u);
    EXPECT_NE(i_stat & (1u << 1), 0u);
    gpu_write_gp1(0x02000000u);
    EXPECT_EQ(gpu_read_gpustat() & (1u << 24), 0u);
}

TEST(Gp0NonDrawing, OpcodesF0ToFFAreOneWordNops) {
    reset(GPU_BACKEND_OPENGL);
    const uint32_t stat = gpu_read_gpustat() & 0x7FFFFFFFu;
    for (uint32_t op = 0xF0; op <= 0xFF; ++op) gp0({op << 24 | 0x123456u});
    EXPECT_EQ(gpu_read_gpustat() & 0x7FFFFFFFu, stat);
    // The next word starts a command of its own: a texture page.
    gp0({0xE1000005u});
    EXPECT_EQ(gpu_read_gpustat() & 0x7FFu, 5u);
}

}  // namespace
