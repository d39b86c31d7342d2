// Shared fixture of the GTE tests: a fresh machine (clock, bus, CPU record) with every GTE
// enhancement and PGXP switch back at its default before and after each test, plus helpers to
// load registers and run one command.
#pragma once

#include "machine_fixture.h"

extern "C" {
#include "gte_hooks.h"
#include "pgxp_precise.h"
#include "pgxp_session.h"
}

inline void gte_reset_enhancements() {
    gte_replay_side_effects_end();
    while (pgxp_test_suppress_depth() != 0) pgxp_suppress_end();
    gte_set_display_aspect(0, 0);
    gte_ws_set_suppress(0);
    gte_ws_set_far_threshold(900);
    gte_ws_set_dome_expand(0, 0, 0);
    gte_ws_configure_dome_sites(nullptr, 0);
    gte_dome_probe(0, 4000);
    gte_ws_get_sz_stats(nullptr, nullptr, nullptr, nullptr);
    gte_geometry_correction_set(0);
    pgxp_set_enabled(0);
    pgxp_set_cpu_mode(0);
    pgxp_set_tolerance(0.5f);
    pgxp_set_position_fallback(1);
    pgxp_set_preserve_projection(0);
    pgxp_set_culling(0);
    pgxp_mod_request(0, 0, 0);
}

class GteFixture : public MachineFixture {
  protected:
    void SetUp() override {
        MachineFixture::SetUp();
        gte_reset_enhancements();
    }
    void TearDown() override { gte_reset_enhancements(); }

    uint32_t* d() { return cpu.gte_data; }
    uint32_t* c() { return cpu.gte_ctrl; }

    static uint32_t pair(int32_t lo, int32_t hi) {
        return (static_cast<uint32_t>(lo) & 0xFFFFu) | (static_cast<uint32_t>(hi) << 16);
    }
    // Identity rotation (1.0 = 0x1000 on the diagonal).
    void identity_rotation() {
        c()[0] = pair(0x1000, 0);
        c()[1] = 0;
        c()[2] = pair(0x1000, 0);
        c()[3] = 0;
        c()[4] = 0x1000;
    }
    void vertex(int i, int32_t x, int32_t y, int32_t z) {
        d()[2 * i] = pair(x, y);
        d()[2 * i + 1] = static_cast<uint32_t>(z);
    }
    void run(uint32_t command) {
        cpu.gte_ready_cycle = 0;
        gte_execute(&cpu, command);
    }
    int32_t mac(int i) const { return static_cast<int32_t>(cpu.gte_data[24 + i]); }
    int32_t ir(int i) const { return static_cast<int32_t>(cpu.gte_data[8 + i]); }
    uint32_t flag() const { return cpu.gte_ctrl[31]; }
    int32_t sx(int i) const { return static_cast<int16_t>(cpu.gte_data[12 + i]); }
    int32_t sy(int i) const { return static_cast<int16_t>(cpu.gte_data[12 + i] >> 16); }
};

// Command words as the SDK issues them.
constexpr uint32_t kRTPS = 0x0180001u;
constexpr uint32_t kRTPT = 0x0280030u;
constexpr uint32_t kNCLIP = 0x1400006u;
constexpr uint32_t kAVSZ3 = 0x158002Du;
constexpr uint32_t kAVSZ4 = 0x168002Eu;
constexpr uint32_t kSF = 1u << 19;
constexpr uint32_t kLM = 1u << 10;
