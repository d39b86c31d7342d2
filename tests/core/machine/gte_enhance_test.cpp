// GTE enhancement hooks: widescreen factor and its far-backdrop, dome-site and probe rules, the
// geometry-correction cache with generations, speculation and the timeline, precise NCLIP
// (culling replacement, precise branch sign, native-wide sign), the SWC2 precision store and the
// empty diagnostic rings.
#include "gte_fixture.h"
#include "gte_state.h"

namespace {

// Drives the enhancement hooks with real RTPS and NCLIP commands, then checks both the
// architectural registers and the side data the hooks keep. A test sets its switches, projects a
// point or seeds a triangle, and queries the caches and counters; expected positions come from the
// same division the runtime uses, held at full precision. The switches, caches and counters live
// outside the CPU record, so the base fixture resets the switches around each test. Order matters
// inside a test: recording happens during the command, so a switch must be set before it, and some
// queries clear what they report.
class GteEnhance : public GteFixture {
  protected:
    // Projects V0 = (0x100, 0, 0) at depth z with H = 0x100; returns SX2.
    int32_t project_at(int32_t z, uint32_t ofx = 0) {
        identity_rotation();
        vertex(0, 0x100, 0, 0);
        // The vertex has Z = 0, so the translation alone sets the depth.
        c()[7] = static_cast<uint32_t>(z);
        c()[24] = ofx;
        c()[26] = 0x100;
        run(kRTPS);
        return sx(2);
    }
    // Returns the product in 64 bits with 16 fraction bits, so a caller can scale first and shift
    // once. At depth 1000 the plain position is 65.5, and 48/36 of it is 87; shifting first would
    // leave 65 and end at 86.
    static int64_t product_at(int32_t z) {
        bool overflow;
        const uint16_t sz3 = static_cast<uint16_t>(z);
        return int64_t(0x100) * Zandrel::GTE::rtp_divide(0x100, sz3, &overflow);
    }
    // Seeds the precise SXY slots for the NCLIP tests and the integer words they shadow.
    void seed_triangle(const int32_t (&ints)[3][2], const int32_t (&precise)[3][2]) {
        for (uint32_t i = 0; i < 3; ++i) {
            // The slot is seeded with the same packed word the register receives, so the precise
            // position belongs to the integer vertex. Precise coordinates have 16 fraction bits;
            // the final 0 and 1 are the depth and the valid mark.
            d()[12 + i] = pair(ints[i][0], ints[i][1]);
            pgxp_test_seed_gte_sxy(i, d()[12 + i], precise[i][0], precise[i][1], 0, 1);
        }
    }
};

}  // namespace

TEST_F(GteEnhance, AspectAndDomeFactors) {
    struct Case {
        int32_t num, den, xnum, xden;
    };
    // The factor is 4:3 divided by the display aspect, reduced. For 16:9 that is 36/48, so 3/4,
    // and for 21:9 it is 36/63, so 4/7. A zero or negative term falls back to 1/1.
    for (const Case& t : {Case{16, 9, 3, 4}, Case{4, 3, 1, 1}, Case{0, 9, 1, 1}, Case{16, -9, 1, 1},
                          Case{21, 9, 4, 7}}) {
        gte_set_display_aspect(t.num, t.den);
        int32_t n = 0, d = 0;
        gte_ws_get_factor(&n, &d);
        EXPECT_EQ(n, t.xnum) << t.num << ":" << t.den;
        EXPECT_EQ(d, t.xden) << t.num << ":" << t.den;
    }
    int32_t on = 0, n = 0, d = 0;
    // The dome factor is the inverse, 3 * 16 over 4 * 9, and comes back unreduced as 48/36. At 4:3
    // the result is 1/1, not 12/12.
    gte_ws_set_dome_expand(1, 16, 9);
    gte_ws_get_dome(&on, &n, &d);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(n, 48);
    EXPECT_EQ(d, 36);
    gte_ws_set_dome_expand(1, 4, 3);
    gte_ws_get_dome(&on, &n, &d);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(d, 1);
    // Any non-zero argument is stored as 1, and the call returns the stored state.
    EXPECT_EQ(gte_ws_set_suppress(5), 1);
    EXPECT_EQ(gte_ws_set_suppress(0), 0);
    // A negative threshold is kept as given, not clamped.
    gte_ws_set_far_threshold(-3);
    EXPECT_EQ(gte_ws_get_far_threshold(), -3);
}

TEST_F(GteEnhance, WidescreenScaleSparesFarBackdrop) {
    const int32_t plain899 = int32_t(product_at(899) >> 16);
    EXPECT_EQ(project_at(899), plain899) << "factor 1/1 leaves the hardware result";

    // Starting from 1 shows that the query really writes its zeros; minimum and maximum also read
    // 0 when nothing was sampled.
    uint32_t mn = 1, mx = 1, count = 1, far = 1;
    gte_ws_get_sz_stats(&mn, &mx, &count, &far);
    EXPECT_EQ(mn, 0u);
    EXPECT_EQ(mx, 0u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(far, 0u);

    gte_set_display_aspect(16, 9);
    EXPECT_EQ(project_at(899), int32_t(product_at(899) * 3 / 4 >> 16)) << "no suppress: scaled";
    EXPECT_EQ(project_at(900), int32_t(product_at(900) * 3 / 4 >> 16));
    gte_ws_get_sz_stats(nullptr, nullptr, &count, nullptr);
    EXPECT_EQ(count, 0u) << "the far test runs only while suppress is armed";

    // The threshold is at its default of 900 and is inclusive: depth 899 is still scaled, 900 is
    // not.
    gte_ws_set_suppress(1);
    EXPECT_EQ(project_at(899), int32_t(product_at(899) * 3 / 4 >> 16));
    EXPECT_EQ(project_at(900), int32_t(product_at(900) >> 16)) << "far backdrop stays 4:3";
    // Reading also clears the counters, so the zero count checked after the sandbox covers only
    // the projection made inside it.
    gte_ws_get_sz_stats(&mn, &mx, &count, &far);
    EXPECT_EQ(mn, 899u);
    EXPECT_EQ(mx, 900u);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(far, 1u);

    // In the replay sandbox the scale still applies but nothing is counted.
    ASSERT_EQ(gte_replay_side_effects_begin(), 1);
    EXPECT_EQ(project_at(899), int32_t(product_at(899) * 3 / 4 >> 16));
    gte_replay_side_effects_end();
    gte_ws_get_sz_stats(nullptr, nullptr, &count, nullptr);
    EXPECT_EQ(count, 0u);
}

TEST_F(GteEnhance, DomeSitesExpandFarVertices) {
    gte_set_display_aspect(16, 9);
    gte_ws_set_dome_expand(1, 16, 9);  // 48/36
    // No runtime path records the caller site, so the only key a projection has is
    // (0 - 8) & 0x1FFFFFFF.
    const uint32_t sites[] = {0x9FFFFFF8u};
    // Sites are compared without their top three bits: 0x9FFFFFF8 becomes 0x1FFFFFF8, which equals
    // the key.
    gte_ws_configure_dome_sites(sites, 1);
    // A matching site replaces the widescreen factor. A far vertex is widened by 48/36, and a near
    // one keeps its plain position instead of getting 3/4.
    EXPECT_EQ(project_at(1000), int32_t(product_at(1000) * 48 / 36 >> 16));
    EXPECT_EQ(project_at(100), int32_t(product_at(100) >> 16)) << "near vertex at a dome site";
    uint32_t count = 0, far = 0;
    // Suppress is off here, so the site match alone is enough to run and count the far test.
    gte_ws_get_sz_stats(nullptr, nullptr, &count, &far);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(far, 1u);

    // Without a site match the widescreen factor applies; suppress sends far vertices on to
    // the dome rule.
    gte_ws_configure_dome_sites(nullptr, -4);
    gte_ws_set_suppress(1);
    // At depth 100 the division saturates, because H = 0x100 is at least twice the depth. The
    // expected value uses the capped quotient 0x1FFFF as well: 511 unscaled, 383 after 3/4.
    EXPECT_EQ(project_at(100), int32_t(product_at(100) * 3 / 4 >> 16));
    EXPECT_EQ(project_at(1000), int32_t(product_at(1000) * 48 / 36 >> 16));
}

TEST_F(GteEnhance, DomeProbeRecordsFarProjections) {
    // With the limit at 500, depths 1000 and 700 count and 100 does not. Both share one caller
    // key, so they land in one slot with n = 2, and mz keeps the largest depth even though 700
    // came later.
    gte_dome_probe(1, 500);
    project_at(1000);
    project_at(700);
    project_at(100);
    int32_t ra[4] = {}, n[4] = {}, mz[4] = {};
    ASSERT_EQ(gte_dome_probe_dump(ra, n, mz, 4), 1);
    EXPECT_EQ(ra[0], 0);
    EXPECT_EQ(n[0], 2);
    EXPECT_EQ(mz[0], 1000);
    EXPECT_EQ(gte_dome_probe_dump(ra, n, mz, 0), 0);
    gte_dome_probe(0, 0);
    // This depth is beyond any limit used above, so an unchanged count shows that the disarmed
    // probe records nothing.
    project_at(2000);
    ASSERT_EQ(gte_dome_probe_dump(ra, n, mz, 4), 1) << "disarming keeps the slots";
    EXPECT_EQ(n[0], 2);
}

TEST_F(GteEnhance, GeometryCorrectionCacheRecordsSubPixelPositions) {
    const uint32_t ofx = (160u << 16) | 0x8000u;  // half a pixel to the right
    project_at(899, ofx);
    int32_t x = 0, y = 0;
    EXPECT_EQ(gte_geometry_correction_lookup(d()[14], &x, &y), 0) << "correction off";

    gte_geometry_correction_set(1);
    ASSERT_EQ(gte_geometry_correction_enabled(), 1);
    project_at(899, ofx);
    const uint32_t sxy = d()[14];
    ASSERT_EQ(gte_geometry_correction_lookup(sxy, &x, &y), 1);
    // The cache returns the full 16.16 sum, about 233.4 pixels, where the register holds only 233.
    EXPECT_EQ(x, int32_t(product_at(899) + ofx));
    EXPECT_EQ(y, 0);
    EXPECT_EQ(gte_geometry_correction_hits(), 1u);

    // A second, different precise position onto the same pixel: ambiguous.
    project_at(899, ofx + 1);
    ASSERT_EQ(d()[14], sxy);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy, &x, &y), 0);
    uint32_t lookups = 0, hits = 0, unrec = 0, ambig = 0;
    gte_geometry_correction_stats(&lookups, &hits, &unrec, &ambig);
    // Only two lookups count, the hit and the ambiguous one; the call made while correction was
    // off is not included.
    EXPECT_EQ(lookups, 2u);
    EXPECT_EQ(hits, 1u);
    EXPECT_EQ(ambig, 1u);

    // A new generation retires it.
    gte_precision_timeline_invalidate();
    // After the generation change the same key counts as unrecorded, no longer as ambiguous.
    EXPECT_EQ(gte_geometry_correction_lookup(sxy, &x, &y), 0);
    gte_geometry_correction_stats(nullptr, nullptr, &unrec, nullptr);
    EXPECT_EQ(unrec, 1u);
    EXPECT_EQ(gte_geometry_correction_lookup(pair(0x400, 0), &x, &y), 0) << "off screen";

    // Without position fallback nothing is recorded.
    pgxp_set_position_fallback(0);
    // The fallback is off only during the projection and back on for the lookup, so the miss comes
    // from the recording side.
    project_at(899, ofx);
    pgxp_set_position_fallback(1);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy, &x, &y), 0);
}

TEST_F(GteEnhance, InvalidationDuringSpeculationWaitsForTheOutermostEnd) {
    gte_geometry_correction_set(1);
    project_at(899);
    const uint32_t sxy = d()[14];
    int32_t x, y;
    gte_precision_speculative_begin();
    gte_precision_speculative_end();
    EXPECT_EQ(gte_geometry_correction_lookup(sxy, &x, &y), 1)
        << "speculation alone retires nothing";

    const uint32_t gen = pgxp_test_generation();
    gte_precision_speculative_begin();
    gte_precision_speculative_begin();
    EXPECT_EQ(gte_geometry_correction_lookup(sxy, &x, &y), 0) << "no lookups while speculating";
    // The depth is 2 here. The request is remembered, the first end lowers the depth to 1 without
    // acting on it, and the second reaches 0 and advances the generation exactly once.
    gte_precision_timeline_invalidate();
    gte_precision_speculative_end();
    EXPECT_EQ(pgxp_test_generation(), gen) << "deferred while suppressed";
    gte_precision_speculative_end();
    EXPECT_EQ(pgxp_test_generation(), gen + 1);
    EXPECT_EQ(gte_geometry_correction_lookup(sxy, &x, &y), 0);
    gte_precision_speculative_end();  // unbalanced end is ignored
    EXPECT_EQ(pgxp_test_suppress_depth(), 0u);
}

TEST_F(GteEnhance, PreciseNclipCullingReplacesOnlyWhenAsked) {
    gte_geometry_correction_set(1);
    pgxp_set_enabled(1);
    ASSERT_EQ(pgxp_active(), 1);
    // Collinear on the integer grid (MAC0 = 0), but the middle vertex sits 0.4 pixel lower.
    const int32_t ints[3][2] = {{0, 0}, {10, 0}, {20, 0}};
    const int32_t precise[3][2] = {{0, 0}, {10 << 16, 26214}, {20 << 16, 0}};
    PgxpStats before{}, after{};
    // These counters are not reset between tests, so the checks compare against a snapshot.
    pgxp_get_stats(&before);
    seed_triangle(ints, precise);
    run(kNCLIP);
    // The precise area is negative while the native one is 0. That counts as a disagreement, but
    // without culling nothing is corrected.
    EXPECT_EQ(mac(0), 0) << "culling off keeps the native MAC0";
    pgxp_get_stats(&after);
    EXPECT_EQ(after.nclip_precise, before.nclip_precise + 1);
    EXPECT_EQ(after.nclip_disagree, before.nclip_disagree + 1);
    EXPECT_EQ(after.nclip_corrected, before.nclip_corrected);

    pgxp_set_culling(1);
    // NCLIP leaves the screen registers and their slots alone, so the same triangle can be run
    // again.
    run(kNCLIP);
    // p = -(20 << 16) * 26214; rounded to the integer scale: -8.
    EXPECT_EQ(mac(0), -8);
    EXPECT_EQ(flag(), 0u) << "FLAG keeps the native bits";
    pgxp_get_stats(&after);
    EXPECT_EQ(after.nclip_corrected, before.nclip_corrected + 1);

    // A stale slot: no precise result, MAC0 native.
    pgxp_test_seed_gte_sxy(1, d()[13], 10 << 16, 26214, 0, 0);
    // Culling is still on; one invalid slot out of three is enough to drop the precise path.
    run(kNCLIP);
    EXPECT_EQ(mac(0), 0);
}

TEST_F(GteEnhance, PreciseSignDrivesBranchSitesWhenRecorded) {
    pgxp_set_enabled(1);
    const int32_t ints[3][2] = {{0, 0}, {10, 0}, {20, 0}};
    const int32_t precise[3][2] = {{0, 0}, {10 << 16, 26214}, {20 << 16, 0}};
    seed_triangle(ints, precise);
    run(kNCLIP);
    // Running NCLIP did not record a sign by itself, so the answer follows the integer MAC0 of 0,
    // which is not negative.
    EXPECT_EQ(gte_nclip_precise_bltz(0), 0) << "no precise sign recorded: native";

    Zandrel::GTE::GTEState s;
    Zandrel::GTE::unpack(&cpu, &s);
    uint64_t hits0 = 0, fallbacks0 = 0, dis0 = 0, hits = 0, fallbacks = 0, dis = 0;
    gte_nclip_precise_stats(&hits0, &fallbacks0, &dis0);
    // The recorded sign is tied to the MAC0 held in this state, which is why the queries below
    // pass a MAC0 value and another value gets the native rule.
    Zandrel::GTE::nclip_record_precise_sign(&s);
    gte_nclip_precise_stats(&hits, &fallbacks, &dis);
    EXPECT_EQ(hits, hits0 + 1);
    EXPECT_EQ(dis, dis0 + 1) << "precise negative, native 0";
    EXPECT_EQ(gte_nclip_precise_bltz(0), 1) << "the precise sign is negative";
    EXPECT_EQ(gte_nclip_precise_bltz(5), 0) << "another MAC0: native rule";
    int32_t sign = 9;
    EXPECT_EQ(gte_nclip_native_wide_sign(0, &sign), 0) << "no vertex saturated";

    // One vertex clamped at the right edge whose precise position lies beyond it.
    const int32_t ints2[3][2] = {{0, 0}, {0x3FF, 0}, {0, 10}};
    // The second vertex really lies at 0x500, past the 0x3FF clamp, so the true doubled area is
    // 1280 * 10 and not 1023 * 10. Both are positive, hence the sign of 1 below.
    const int32_t precise2[3][2] = {{0, 0}, {0x500 << 16, 0}, {0, 10 << 16}};
    seed_triangle(ints2, precise2);
    for (int i = 17; i < 20; ++i) d()[i] = 100;
    run(kNCLIP);
    EXPECT_EQ(mac(0), 0x3FF * 10);
    // The state is a copy, so it must be unpacked again or it would still describe the first
    // triangle.
    Zandrel::GTE::unpack(&cpu, &s);
    Zandrel::GTE::nclip_record_precise_sign(&s);
    ASSERT_EQ(gte_nclip_native_wide_sign(mac(0), &sign), 1);
    EXPECT_EQ(sign, 1);
    EXPECT_EQ(gte_nclip_native_wide_sign(mac(0) + 1, &sign), 0);
    gte_precision_timeline_invalidate();
    EXPECT_EQ(gte_nclip_native_wide_sign(mac(0), &sign), 0) << "generation moved on";

    // A missing slot counts a fallback.
    pgxp_test_seed_gte_sxy(0, d()[12], 0, 0, 0, 0);
    // Slot 0 was just marked invalid, so no precise sign can be formed and the fallback count goes
    // up by one.
    Zandrel::GTE::nclip_record_precise_sign(&s);
    gte_nclip_precise_stats(nullptr, &fallbacks, nullptr);
    EXPECT_EQ(fallbacks, fallbacks0 + 1);
}

TEST_F(GteEnhance, ProjectionFeedsPgxpAndSwc2StoresIt) {
    pgxp_set_enabled(1);
    const uint32_t ofx = (160u << 16) | 0x4000u;
    project_at(899, ofx);
    const int64_t X = product_at(899) + ofx;
    uint32_t raw = 0;
    int32_t x = 0, y = 0;
    uint16_t z = 0;
    uint8_t valid = 0;
    pgxp_test_get_gte_sxy(2, &raw, &x, &y, &z, &valid);
    EXPECT_EQ(valid, 1);
    EXPECT_EQ(raw, d()[14]);
    EXPECT_EQ(x, int32_t(X));
    EXPECT_EQ(z, 899);

    // Register 14 is the newest screen position. The entry is found by address and confirmed by
    // the raw word, so a different value at that address does not pick up the old precise
    // position.
    gte_precision_store_word(0x80001000u, 14);
    int32_t wx = 0, wy = 0;
    uint16_t wz = 0;
    EXPECT_EQ(gte_precision_load_word(0x80001000u, d()[14], &wx, &wy, &wz), 1);
    EXPECT_EQ(wx, int32_t(X));
    EXPECT_EQ(wz, 899);
    EXPECT_EQ(gte_precision_load_word(0x80001000u, d()[14] + 1, &wx, &wy, &wz), 0) << "raw differs";

    // Registers other than the screen FIFO, and the sandbox, store nothing.
    gte_precision_store_word(0x80001004u, 9);
    EXPECT_EQ(gte_precision_load_word(0x80001004u, d()[14], &wx, &wy, &wz), 0);
    gte_replay_side_effects_begin();
    gte_precision_store_word(0x80001008u, 14);
    gte_replay_side_effects_end();
    EXPECT_EQ(gte_precision_load_word(0x80001008u, d()[14], &wx, &wy, &wz), 0);
}

TEST_F(GteEnhance, PreserveProjectionRecomputesInFloatingPoint) {
    pgxp_set_enabled(1);
    pgxp_set_preserve_projection(1);
    PgxpStats before{}, after{};
    pgxp_get_stats(&before);
    project_at(899, 160u << 16);
    pgxp_get_stats(&after);
    EXPECT_EQ(after.ppp_produced, before.ppp_produced + 1);
    int32_t x = 0, y = 0;
    uint16_t z = 0;
    uint8_t valid = 0;
    pgxp_test_get_gte_sxy(2, nullptr, &x, &y, &z, &valid);
    // 0x100 * 0x100 / 899 pixels right of 160, exactly.
    const double expected = (160.0 + 256.0 * 256.0 / 899.0) * 65536.0;
    // The tolerance is one unit of 1/65536 pixel. The integer path multiplies its quotient by
    // 0x100 and so moves in steps of 256 units; its nearest step is 22 units away from the exact
    // value and would fail here.
    EXPECT_NEAR(double(x), expected, 1.0);
    EXPECT_EQ(sx(2), int32_t(product_at(899) >> 16) + 160) << "integer result unchanged";
}

TEST_F(GteEnhance, DiagnosticRingsAreEmpty) {
    // Filled with text so that a zero in the first byte proves the dump wrote an empty string; the
    // x is put back before the second dump for the same reason.
    char buf[8] = "xxxxxxx";
    EXPECT_EQ(gte_rtp_ring_total(), 0u);
    EXPECT_EQ(gte_latch_total(), 0u);
    EXPECT_EQ(gte_intpl_ring_total(), 0u);
    EXPECT_EQ(gte_rtp_ring_dump_json(buf, sizeof buf, 10), 0);
    EXPECT_EQ(buf[0], '\0');
    buf[0] = 'x';
    EXPECT_EQ(gte_fstat_dump_json(buf, sizeof buf, 10), 0);
    EXPECT_EQ(buf[0], '\0');
    // A null buffer is accepted when its size is 0.
    EXPECT_EQ(gte_latch_dump_json(nullptr, 0, 10), 0);
    EXPECT_EQ(gte_intpl_ring_dump_json(nullptr, 0, 10), 0);
}
