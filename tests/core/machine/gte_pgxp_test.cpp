// PGXP precise geometry: enable and suppression with deferred invalidation, generation wrap,
// the instruction hooks (loads, stores, ALU rules with and without CPU mode, COP2 moves), the
// GTE-side entry points and the GPU's precise-vertex queries with their statistics.
#include <cmath>

#include "gte_fixture.h"
#include "gte_state.h"

namespace {

// Instruction words.
uint32_t i_type(uint32_t op, uint32_t rs, uint32_t rt, uint32_t imm) {
    return op << 26 | rs << 21 | rt << 16 | (imm & 0xFFFFu);
}
uint32_t r_type(uint32_t funct, uint32_t rs, uint32_t rt, uint32_t rd, uint32_t sa = 0) {
    return rs << 21 | rt << 16 | rd << 11 | sa << 6 | funct;
}
uint32_t cop2_move(uint32_t rs_field, uint32_t rt, uint32_t rd) {
    return 0x12u << 26 | rs_field << 21 | rt << 16 | rd << 11;
}

PGXPValue gpr(uint32_t r) {
    PGXPValue v{};
    pgxp_test_get_slot(0, r, &v);
    return v;
}
PGXPValue gte(uint32_t r) {
    PGXPValue v{};
    pgxp_test_get_slot(1, r, &v);
    return v;
}
PGXPValue word(uint32_t address) {
    PGXPValue v{};
    pgxp_test_get_slot(2, address, &v);
    return v;
}

class GtePgxp : public GteFixture {
  protected:
    void SetUp() override {
        GteFixture::SetUp();
        pgxp_set_enabled(1);
        ASSERT_EQ(pgxp_active(), 1);
    }
    // A precise value in register r, as LWC2 / MFC2 would leave it.
    void precise_reg(uint32_t r, uint32_t raw, int32_t x, int32_t y) {
        pgxp_test_seed_gte_sxy(0, raw, x, y, 0, 1);
        psx_pgxp_cop2(&cpu, cop2_move(0, r, 12), raw, 0);
    }
};

}  // namespace

TEST_F(GtePgxp, EnableAndSuppressionDeferInvalidation) {
    pgxp_set_enabled(0);
    EXPECT_EQ(pgxp_active(), 0);
    const uint32_t gen = pgxp_test_generation();
    EXPECT_EQ(pgxp_suppress_begin(), 0);
    pgxp_set_enabled(1);
    EXPECT_EQ(pgxp_enabled(), 1);
    EXPECT_EQ(pgxp_active(), 0) << "suppressed";
    pgxp_suppress_begin();
    pgxp_suppress_end();
    EXPECT_EQ(pgxp_active(), 0) << "still one level deep";
    EXPECT_EQ(pgxp_test_generation(), gen);
    pgxp_suppress_end();
    EXPECT_EQ(pgxp_active(), 1);
    EXPECT_EQ(pgxp_test_generation(), gen + 1) << "the deferred invalidation ran";
    pgxp_suppress_end();  // unbalanced end: nothing
    EXPECT_EQ(pgxp_test_suppress_depth(), 0u);
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), gen + 2);
    pgxp_set_enabled(1);
    EXPECT_EQ(pgxp_test_generation(), gen + 2) << "no change, no bump";
}

TEST_F(GtePgxp, GenerationWrapZeroesEverySlot) {
    psx_pgxp_alu(&cpu, i_type(0x0F, 0, 1, 0x40), 0x00400000u, 0, 0x40);
    psx_pgxp_store(&cpu, i_type(0x2B, 0, 1, 0), 0x80000100u, 0x00400000u);
    pgxp_test_set_generation(0xFFFFFFFFu);
    psx_pgxp_alu(&cpu, i_type(0x0F, 0, 1, 0x40), 0x00400000u, 0, 0x40);
    psx_pgxp_store(&cpu, i_type(0x2B, 0, 1, 0), 0x80000100u, 0x00400000u);
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), 1u);
    EXPECT_EQ(gpr(1).raw, 0u);
    EXPECT_EQ(gpr(1).gen, 0u);
    EXPECT_EQ(word(0x80000100u).flags, 0u);
}

TEST_F(GtePgxp, LuiIsExactAlsoWithoutCpuMode) {
    psx_pgxp_alu(&cpu, i_type(0x0F, 0, 1, 0x0040), 0x00400000u, 0, 0x0040);
    const PGXPValue v = gpr(1);
    EXPECT_EQ(v.y, 0x00400000);
    EXPECT_EQ(v.x, 0);
    EXPECT_EQ(v.flags, 3u);
    EXPECT_EQ(v.gen, pgxp_test_generation());
}

TEST_F(GtePgxp, StoresAndLoadsCarryAndValidate) {
    // SW of a stale register writes a cleared slot.
    psx_pgxp_store(&cpu, i_type(0x2B, 0, 5, 0), 0x80000200u, 0x12345678u);
    PGXPValue w = word(0x80000200u);
    EXPECT_EQ(w.raw, 0x12345678u);
    EXPECT_EQ(w.flags, 0u);
    EXPECT_EQ(w.gen, pgxp_test_generation());

    precise_reg(6, 0x00200010u, 0x00108000, 0x00204000);
    psx_pgxp_store(&cpu, i_type(0x2B, 0, 6, 0), 0x80000204u, 0x00200010u);
    w = word(0x80000204u);
    EXPECT_EQ(w.x, 0x00108000);
    EXPECT_EQ(w.flags & 3u, 3u);
    // Mirrors of main RAM share slots.
    EXPECT_EQ(word(0x00000204u).x, 0x00108000);
    EXPECT_EQ(word(0xA0000204u).x, 0x00108000);

    // LW with a different low half: x (and z) invalid, y kept.
    psx_pgxp_load(&cpu, i_type(0x23, 0, 7, 0), 0x80000204u, 0x00200011u);
    const PGXPValue r = gpr(7);
    EXPECT_EQ(r.flags & 3u, 2u);
    EXPECT_EQ(r.y, 0x00204000);
    EXPECT_EQ(r.raw, 0x00200011u);

    // LH of the high half takes the precise y as its x.
    precise_reg(6, 0x00200010u, 0x00108000, 0x00204000);
    psx_pgxp_store(&cpu, i_type(0x2B, 0, 6, 0), 0x80000208u, 0x00200010u);
    psx_pgxp_load(&cpu, i_type(0x21, 0, 8, 2), 0x8000020Au, 0x00000020u);
    EXPECT_EQ(gpr(8).x, 0x00204000);
    EXPECT_EQ(gpr(8).flags, 3u);

    // SB invalidates the half it touches; SWL makes the word stale.
    psx_pgxp_store(&cpu, i_type(0x28, 0, 9, 0), 0x80000209u, 0xFFu);
    w = word(0x80000208u);
    EXPECT_EQ(w.raw, 0x0020FF10u);
    EXPECT_EQ(w.flags & 3u, 2u);
    psx_pgxp_store(&cpu, i_type(0x2A, 0, 9, 0), 0x80000208u, 0u);
    EXPECT_EQ(word(0x80000208u).gen, 0u);

    // SH into a stale word builds it from the halfword; a matching register lends its x.
    precise_reg(10, 0x00000030u, 0x00308000, 0);
    psx_pgxp_store(&cpu, i_type(0x29, 0, 10, 0), 0x80000302u, 0x30u);
    w = word(0x80000300u);
    EXPECT_EQ(w.raw, 0x00300000u);
    EXPECT_EQ(w.y, 0x00308000);
    EXPECT_EQ(w.flags, 2u);

    // Untracked addresses keep nothing; scratchpad words do.
    psx_pgxp_store(&cpu, i_type(0x2B, 0, 6, 0), 0x1F801810u, 0x00200010u);
    EXPECT_EQ(pgxp_test_get_slot(2, 0x1F801810u, nullptr), 0);
    psx_pgxp_store(&cpu, i_type(0x2B, 0, 6, 0), 0x1F800010u, 0x00200010u);
    EXPECT_EQ(word(0x1F800010u).x, 0x00108000);
}

TEST_F(GtePgxp, AluRulesFollowCpuMode) {
    precise_reg(2, 0x00200010u, 0x00108000, 0x00204000);
    // Moves work without CPU mode.
    psx_pgxp_alu(&cpu, r_type(0x21, 2, 0, 3), 0x00200010u, 0x00200010u, 0);
    EXPECT_EQ(gpr(3).x, 0x00108000);
    psx_pgxp_alu(&cpu, i_type(0x09, 2, 4, 0), 0x00200010u, 0x00200010u, 0);
    EXPECT_EQ(gpr(4).y, 0x00204000);
    psx_pgxp_alu(&cpu, i_type(0x0D, 2, 11, 0), 0x00200010u, 0x00200010u, 0);
    EXPECT_EQ(gpr(11).flags, 3u);
    // ADDIU with an offset needs CPU mode.
    psx_pgxp_alu(&cpu, i_type(0x09, 2, 5, 4), 0x00200014u, 0x00200010u, 4);
    EXPECT_EQ(gpr(5).flags, 0u);
    pgxp_set_cpu_mode(1);
    psx_pgxp_alu(&cpu, i_type(0x09, 2, 5, 4), 0x00200014u, 0x00200010u, 4);
    EXPECT_EQ(gpr(5).x, 0x00148000);
    EXPECT_EQ(gpr(5).y, 0x00204000);
    EXPECT_EQ(gpr(5).flags, 3u);
    // A borrow out of the low half defeats it.
    psx_pgxp_alu(&cpu, i_type(0x09, 2, 5, 0xFFE0), 0x001FFFF0u, 0x00200010u, 0xFFE0);
    EXPECT_EQ(gpr(5).flags, 0u);
    // SLL by 16 moves x into y.
    psx_pgxp_alu(&cpu, r_type(0x00, 0, 2, 6, 16), 0x00100000u, 0x00200010u, 0);
    EXPECT_EQ(gpr(6).y, 0x00108000);
    EXPECT_EQ(gpr(6).flags, 3u);
    // SRA by 16 moves y into x.
    psx_pgxp_alu(&cpu, r_type(0x03, 0, 2, 7, 16), 0x00000020u, 0x00200010u, 0);
    EXPECT_EQ(gpr(7).x, 0x00204000);
    EXPECT_EQ(gpr(7).flags, 3u);
    // ADDU of two sources without carry.
    precise_reg(8, 0x00010001u, 0x00014000, 0x00010000);
    psx_pgxp_alu(&cpu, r_type(0x21, 2, 8, 9), 0x00210011u, 0x00200010u, 0x00010001u);
    EXPECT_EQ(gpr(9).x, 0x00108000 + 0x00014000);
    EXPECT_EQ(gpr(9).y, 0x00204000 + 0x00010000);
    // OR of disjoint halves assembles a screen word.
    psx_pgxp_alu(&cpu, i_type(0x0F, 0, 12, 0x50), 0x00500000u, 0, 0x50);
    precise_reg(13, 0x00000060u, 0x00604000, 0);
    psx_pgxp_alu(&cpu, r_type(0x25, 12, 13, 14), 0x00500060u, 0x00500000u, 0x00000060u);
    EXPECT_EQ(gpr(14).x, 0x00604000);
    EXPECT_EQ(gpr(14).y, 0x00500000);
    EXPECT_EQ(gpr(14).flags, 3u);
    // Everything else clears.
    psx_pgxp_alu(&cpu, r_type(0x24, 2, 8, 9), 0u, 0x00200010u, 0x00010001u);  // AND
    EXPECT_EQ(gpr(9).flags, 0u);
    EXPECT_EQ(gpr(9).raw, 0u);
    // Multiply and divide clear HI and LO.
    psx_pgxp_muldiv(&cpu, 0x18, 7, 9);
    EXPECT_EQ(gpr(32).raw, 7u);
    EXPECT_EQ(gpr(33).raw, 9u);
}

TEST_F(GtePgxp, Cop2MovesAndGteWrites) {
    precise_reg(2, 0x00200010u, 0x00108000, 0x00204000);
    psx_pgxp_cop2(&cpu, cop2_move(4, 2, 13), 0x00200010u, 0);  // MTC2 r2 -> SXY1
    EXPECT_EQ(gte(13).x, 0x00108000);
    psx_pgxp_cop2(&cpu, cop2_move(2, 3, 13), 0x1234u, 0);  // CFC2 clears
    EXPECT_EQ(gpr(3).flags, 0u);
    // LWC2 / SWC2 through memory.
    psx_pgxp_cop2(&cpu, (0x3Au << 26) | (13u << 16), 0x00200010u, 0x80000400u);
    EXPECT_EQ(word(0x80000400u).x, 0x00108000);
    psx_pgxp_cop2(&cpu, (0x32u << 26) | (14u << 16), 0x00200010u, 0x80000400u);
    EXPECT_EQ(gte(14).x, 0x00108000);
    // An integer write to the screen FIFO drops precision.
    gte_write_data(&cpu, 15, 0x00200010u);
    EXPECT_EQ(gte(14).flags, 0u);
    EXPECT_EQ(gte(15).raw, 0x00200010u);
    EXPECT_EQ(gte(13).x, 0x00108000) << "the push moves only the integer words";
    gte_write_data(&cpu, 12, 0x5u);
    EXPECT_EQ(gte(12).raw, 5u);
}

TEST_F(GtePgxp, VertexQueriesAndTolerance) {
    const uint32_t raw = 0x00200010u;
    precise_reg(2, raw, 0x00109999, 0x00200000);  // x 0.6 pixel to the right
    psx_pgxp_store(&cpu, i_type(0x2B, 0, 2, 0), 0x80000500u, raw);
    PgxpStats before{}, after{};
    pgxp_get_stats(&before);
    EXPECT_EQ(pgxp_probe_precise_vertex(0x80000500u, raw, 0x10, 0x20), 0);
    pgxp_get_stats(&after);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "the probe counts nothing";

    int32_t x = 0, y = 0;
    uint16_t z = 9;
    EXPECT_EQ(pgxp_get_precise_vertex(0x80000500u, raw, 0x10, 0x20, &x, &y, &z), 0);
    EXPECT_EQ(x, 0x10 << 16);
    EXPECT_EQ(z, 0);
    pgxp_get_stats(&after);
    EXPECT_EQ(after.tolerance_reject, before.tolerance_reject + 1);
    EXPECT_EQ(after.native, before.native + 1);

    pgxp_set_tolerance(-1.0f);
    EXPECT_EQ(pgxp_get_precise_vertex(0x80000500u, raw, 0x10, 0x20, &x, &y, &z), 2);
    EXPECT_EQ(x, 0x00109999);
    pgxp_get_stats(&after);
    EXPECT_EQ(after.dataflow_hit, before.dataflow_hit + 1);
    // A wrong integer position is a truncation reject.
    EXPECT_EQ(pgxp_get_precise_vertex(0x80000500u, raw, 0x11, 0x20, &x, &y, &z), 0);
    pgxp_get_stats(&after);
    EXPECT_EQ(after.trunc_reject, before.trunc_reject + 1);
    // A different raw word is a value mismatch.
    EXPECT_EQ(pgxp_get_precise_vertex(0x80000500u, raw + 1, 0x11, 0x20, &x, &y, &z), 0);
    pgxp_get_stats(&after);
    EXPECT_EQ(after.value_mismatch, before.value_mismatch + 1);
}

TEST_F(GtePgxp, AddressLessQueryUsesOnlyTheCorrectionCache) {
    gte_geometry_correction_set(1);
    identity_rotation();
    vertex(0, 0x100, 0, 0);
    c()[7] = 899;
    c()[24] = (160u << 16) | 0x2000u;
    c()[26] = 0x100;
    run(kRTPS);
    int32_t x = 0, y = 0;
    uint16_t z = 1;
    EXPECT_EQ(pgxp_get_precise_vertex(0xFFFFFFFFu, d()[14], sx(2), sy(2), &x, &y, &z), 1);
    bool overflow;
    const int64_t X =
        int64_t(0x100) * Zandrel::GTE::rtp_divide(0x100, 899, &overflow) + ((160 << 16) | 0x2000);
    EXPECT_EQ(x, int32_t(X));
    EXPECT_EQ(x >> 16, sx(2));
    EXPECT_EQ(z, 0);
    pgxp_set_position_fallback(0);
    EXPECT_EQ(pgxp_get_precise_vertex(0xFFFFFFFFu, d()[14], sx(2), sy(2), &x, &y, &z), 0);
}

TEST_F(GtePgxp, ProjectionAndAcceptanceRules) {
    int32_t px = 0, py = 0;
    // Not for sf = 0, saturated IR1, or a vertex at the near plane.
    struct Case {
        int64_t s1, s2, s3;
        int32_t shift, ir1, ir2, sz3, h;
        int64_t num, den;
        int32_t ok;
    };
    const Case cases[] = {
        {0x100000, 0, 0x100000, 0, 0x100, 0, 0x100, 0x40, 1, 1, 0},     // sf clear
        {0x8000000, 0, 0x100000, 12, 0x7FFF, 0, 0x100, 0x40, 1, 1, 0},  // IR1 saturated
        {0x100000, 0, 0x100000, 12, 0x100, 0, 0x100, 0x200, 1, 1, 0},   // H >= 2*SZ3
        {0x100000, 0, 0x100000, 12, 0x100, 0, 0x100, 0x40, 1, 0, 0},    // no factor
        {0x100000, -0x80000, 0x300000, 12, 0x100, -0x80, 0x300, 0x100, 3, 4, 1},
    };
    for (const Case& t : cases) {
        EXPECT_EQ(pgxp_project_precise(t.s1, t.s2, t.s3, t.shift, t.ir1, t.ir2, t.sz3, t.h, 0, 0,
                                       t.num, t.den, &px, &py),
                  t.ok)
            << t.s1 << " " << t.shift << " " << t.h;
    }
    EXPECT_EQ(px, int32_t(std::floor(0x100000 * (256.0 * 65536 / 0x300000) * 3 / 4)));
    EXPECT_EQ(py, int32_t(std::floor(-0x80000 * (256.0 * 65536 / 0x300000))));
    // Acceptance without preserve-projection: integer parts must match.
    EXPECT_EQ(pgxp_ppp_accept(0x00108000, 0x00200000, 0x00200010u), 1);
    EXPECT_EQ(pgxp_ppp_accept(0x000F8000, 0x00200000, 0x00200010u), 0);
    // With it: a window of -4..+5 pixels, except at the screen clamp.
    pgxp_set_preserve_projection(1);
    EXPECT_EQ(pgxp_ppp_accept(0x000F8000, 0x00200000, 0x00200010u), 1);
    EXPECT_EQ(pgxp_ppp_accept(0x00160000, 0x00200000, 0x00200010u), 0);
    EXPECT_EQ(pgxp_ppp_accept(0x04008000, 0x00200000, 0x002003FFu), 0) << "clamped: exact only";
}

TEST_F(GtePgxp, ModRequestAndCounters) {
    EXPECT_EQ(pgxp_mod_request(1, 0, 1), 1);
    int32_t cpu_req = 9, cull = 9;
    EXPECT_EQ(pgxp_mod_requested(&cpu_req, &cull), 1);
    EXPECT_EQ(cpu_req, 0);
    EXPECT_EQ(cull, 1);
    EXPECT_EQ(pgxp_mod_request_take(nullptr, nullptr), 1);
    EXPECT_EQ(pgxp_mod_requested(&cpu_req, &cull), 0);
    EXPECT_EQ(pgxp_mod_request(0, 1, 1), 0) << "nothing requested, nothing implied";

    PgxpStats before{}, after{};
    pgxp_get_stats(&before);
    pgxp_note_triangle(3);
    pgxp_note_triangle(0);
    pgxp_note_triangle(2);
    pgxp_note_rect_bypass(1);
    pgxp_note_rect_bypass(0);
    pgxp_note_nclip(1, 0);
    pgxp_get_stats(&after);
    EXPECT_EQ(after.tri_precise, before.tri_precise + 1);
    EXPECT_EQ(after.tri_native, before.tri_native + 1);
    EXPECT_EQ(after.tri_mixed, before.tri_mixed + 1);
    EXPECT_EQ(after.rect_bypass, before.rect_bypass + 1);
    EXPECT_EQ(after.rect_partial, before.rect_partial + 1);
    EXPECT_EQ(after.nclip_disagree, before.nclip_disagree + 1);
    EXPECT_EQ(after.nclip_corrected, before.nclip_corrected);
}
