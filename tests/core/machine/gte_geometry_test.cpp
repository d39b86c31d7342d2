// GTE geometry commands on hand-checked vectors: the perspective division and its table, RTPS /
// RTPT with their FIFOs, saturation and flag rules (IR3 flag, SX/SY clamps, MAC0 overflow, depth
// cue), NCLIP, AVSZ3/4, MVMVA's far-colour quirk, OP, SQR, GPF and GPL.
#include "gte_fixture.h"
#include "gte_state.h"

using GteGeometry = GteFixture;

namespace {

// The reciprocal seed table as the hardware documentation lists it.
const uint8_t kUnrTable[257] = {
    0xFF, 0xFD, 0xFB, 0xF9, 0xF7, 0xF5, 0xF3, 0xF1, 0xEF, 0xEE, 0xEC, 0xEA, 0xE8, 0xE6, 0xE4, 0xE3,
    0xE1, 0xDF, 0xDD, 0xDC, 0xDA, 0xD8, 0xD6, 0xD5, 0xD3, 0xD1, 0xD0, 0xCE, 0xCD, 0xCB, 0xC9, 0xC8,
    0xC6, 0xC5, 0xC3, 0xC1, 0xC0, 0xBE, 0xBD, 0xBB, 0xBA, 0xB8, 0xB7, 0xB5, 0xB4, 0xB2, 0xB1, 0xB0,
    0xAE, 0xAD, 0xAB, 0xAA, 0xA9, 0xA7, 0xA6, 0xA4, 0xA3, 0xA2, 0xA0, 0x9F, 0x9E, 0x9C, 0x9B, 0x9A,
    0x99, 0x97, 0x96, 0x95, 0x94, 0x92, 0x91, 0x90, 0x8F, 0x8D, 0x8C, 0x8B, 0x8A, 0x89, 0x87, 0x86,
    0x85, 0x84, 0x83, 0x82, 0x81, 0x7F, 0x7E, 0x7D, 0x7C, 0x7B, 0x7A, 0x79, 0x78, 0x77, 0x75, 0x74,
    0x73, 0x72, 0x71, 0x70, 0x6F, 0x6E, 0x6D, 0x6C, 0x6B, 0x6A, 0x69, 0x68, 0x67, 0x66, 0x65, 0x64,
    0x63, 0x62, 0x61, 0x60, 0x5F, 0x5E, 0x5D, 0x5D, 0x5C, 0x5B, 0x5A, 0x59, 0x58, 0x57, 0x56, 0x55,
    0x54, 0x53, 0x53, 0x52, 0x51, 0x50, 0x4F, 0x4E, 0x4D, 0x4D, 0x4C, 0x4B, 0x4A, 0x49, 0x48, 0x48,
    0x47, 0x46, 0x45, 0x44, 0x43, 0x43, 0x42, 0x41, 0x40, 0x3F, 0x3F, 0x3E, 0x3D, 0x3C, 0x3C, 0x3B,
    0x3A, 0x39, 0x39, 0x38, 0x37, 0x36, 0x36, 0x35, 0x34, 0x33, 0x33, 0x32, 0x31, 0x31, 0x30, 0x2F,
    0x2E, 0x2E, 0x2D, 0x2C, 0x2C, 0x2B, 0x2A, 0x2A, 0x29, 0x28, 0x28, 0x27, 0x26, 0x26, 0x25, 0x24,
    0x24, 0x23, 0x22, 0x22, 0x21, 0x20, 0x20, 0x1F, 0x1E, 0x1E, 0x1D, 0x1D, 0x1C, 0x1B, 0x1B, 0x1A,
    0x19, 0x19, 0x18, 0x18, 0x17, 0x16, 0x16, 0x15, 0x15, 0x14, 0x14, 0x13, 0x12, 0x12, 0x11, 0x11,
    0x10, 0x0F, 0x0F, 0x0E, 0x0E, 0x0D, 0x0D, 0x0C, 0x0C, 0x0B, 0x0A, 0x0A, 0x09, 0x09, 0x08, 0x08,
    0x07, 0x07, 0x06, 0x06, 0x05, 0x05, 0x04, 0x04, 0x03, 0x03, 0x02, 0x02, 0x01, 0x01, 0x00, 0x00,
    0x00};

}  // namespace

// Index 256 is a real entry, so the loop covers 257 values. EXPECT lets it run on and list every
// differing entry instead of stopping at the first.
TEST_F(GteGeometry, DivisionTableMatchesHardware) {
    const uint8_t* table = Zandrel::GTE::division_table();
    for (int i = 0; i < 257; ++i) EXPECT_EQ(table[i], kUnrTable[i]) << "entry " << i;
}

TEST_F(GteGeometry, DivisionCases) {
    // The quotient n has 16 fraction bits, so 0x10000 is 1.0. Overflow is expected once h reaches
    // twice sz3: 0x100 over 0x80 is exactly at that limit, and 0 over 0 meets it too, while 0 over
    // 1 does not.
    struct Case {
        uint16_t h, sz3;
        uint32_t n;
        bool overflow;
    };
    const Case cases[] = {
        {0x100, 0x200, 0x8000, false},
        {0x100, 0x80, 0x1FFFF, true},
        {0x100, 0x0, 0x1FFFF, true},
        {0, 0, 0x1FFFF, true},
        {0, 1, 0, false},
        {1, 1, 0x10000, false},
        // The reciprocal overshoots to 0x20000 here: saturated without the overflow flag.
        {0xFE3F, 0x7F20, 0x1FFFF, false},
        {0xF015, 0x780B, 0x1FFFF, false},
        {0x1000, 0xFFFF, 0x1000, false},
        {0x3E8, 0x3E9, 0xFFBF, false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so a call that never writes the flag fails
        // the check.
        bool overflow = !c.overflow;
        EXPECT_EQ(Zandrel::GTE::rtp_divide(c.h, c.sz3, &overflow), c.n) << c.h << "/" << c.sz3;
        EXPECT_EQ(overflow, c.overflow) << c.h << "/" << c.sz3;
    }
}

TEST_F(GteGeometry, RtpsOnTheCameraPlaneOverflowsDivision) {
    struct Case {
        int32_t trz;
        uint32_t flag;
    };
    // A depth of 0 is in range and raises only the division overflow (bit 17) with the summary bit
    // 31. A depth of -5 is also clamped to 0 for SZ3, which adds bit 18.
    for (const Case& t :
         {Case{0, (1u << 31) | (1u << 17)}, Case{-5, (1u << 31) | (1u << 18) | (1u << 17)}}) {
        identity_rotation();
        // With the vertex at the origin the capped quotient multiplies zero, so no screen clamp
        // can add flags of its own.
        vertex(0, 0, 0, 0);
        c()[7] = static_cast<uint32_t>(t.trz);
        c()[26] = 0x100;
        run(kRTPS);
        EXPECT_EQ(d()[19], 0u);
        EXPECT_EQ(flag(), t.flag) << "TRZ " << t.trz;
    }
}

TEST_F(GteGeometry, RtpsProjectsThroughTheDivision) {
    identity_rotation();
    vertex(0, 0x100, -0x40, 0x200);
    c()[26] = 0x100;                          // H: n = 0x8000 (one half)
    c()[24] = 160u << 16;                     // OFX
    c()[25] = 120u << 16;                     // OFY
    c()[27] = static_cast<uint32_t>(-0x100);  // DQA
    c()[28] = 0x1400000;                      // DQB
    run(kRTPS);
    // The command word has sf set, so the 12 fraction bits of the matrix are shifted out and MAC1
    // to MAC3 hold plain camera coordinates.
    EXPECT_EQ(mac(1), 0x100);
    EXPECT_EQ(mac(3), 0x200);
    EXPECT_EQ(d()[19], 0x200u);
    // Half of 0x100 is added to the X offset and half of -0x40 to the Y offset, and only then is
    // the sum shifted down 16 bits.
    EXPECT_EQ(sx(2), 160 + 0x80);
    EXPECT_EQ(sy(2), 120 - 0x20);
    // Reading register 15 gives the newest screen position, the same as register 14.
    EXPECT_EQ(d()[15], d()[14]);
    // Depth cue: MAC0 = n*DQA + DQB, IR0 = MAC0 >> 12.
    EXPECT_EQ(mac(0), 0x8000 * -0x100 + 0x1400000);
    // In numbers: -0x800000 + 0x1400000 is 0xC00000, and shifted by 12 it is 0xC00. That is below
    // the 0x1000 limit of IR0, so FLAG stays 0.
    EXPECT_EQ(ir(0), (0x8000 * -0x100 + 0x1400000) >> 12);
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteGeometry, RtpsIr3FlagFollowsDepthNotMac3) {
    identity_rotation();
    vertex(0, 0, 0, 9);  // s3 = 0x9000
    c()[26] = 1;
    // IR3 is clamped from the unshifted MAC3 of 0x9000, but bit 22 is decided from the depth after
    // the shift, which is 9. The register can therefore saturate without its flag.
    run(0x01);  // sf clear: MAC3 = 0x9000
    EXPECT_EQ(mac(3), 0x9000);
    EXPECT_EQ(ir(3), 0x7FFF);
    EXPECT_EQ(flag() & (1u << 22), 0u) << "MAC3 >> 12 = 9 is in range";
    EXPECT_EQ(d()[19], 9u);

    vertex(0, 0, 0, -0x10);
    c()[7] = static_cast<uint32_t>(-0x8000);  // z = -0x8010 < -0x8000
    // Here sf is set, so MAC3 is -0x8010 itself. That is below the signed 16-bit range, and lm
    // raises the stored value to 0.
    run(kRTPS | kLM);
    EXPECT_EQ(ir(3), 0) << "stored IR3 respects lm";
    EXPECT_NE(flag() & (1u << 22), 0u) << "flag checked as if lm were clear";
}

TEST_F(GteGeometry, RtpsScreenClampsAndMac0Overflow) {
    identity_rotation();
    // Both products are close to 2^32 in size, and each offset pushes its sum further in the same
    // direction, so X passes the positive and Y the negative 32-bit limit.
    vertex(0, 0x7FFF, -0x8000, 0x100);
    c()[26] = 0x200;  // n = 0x20000 capped at 0x1FFFF
    c()[24] = 0x7FFFFFFF;
    c()[25] = 0x80000000u;
    run(kRTPS);
    EXPECT_EQ(sx(2), 0x3FF);
    EXPECT_EQ(sy(2), -0x400);
    const uint32_t f = flag();
    EXPECT_NE(f & (1u << 16), 0u) << "X beyond 31 bits";
    EXPECT_NE(f & (1u << 15), 0u) << "Y below -2^31";
    // Bits 14 and 13 are the separate clamp flags of SX and SY; they come on top of the MAC0
    // overflow bits 16 and 15.
    EXPECT_NE(f & (1u << 14), 0u);
    EXPECT_NE(f & (1u << 13), 0u);
    EXPECT_NE(f & (1u << 31), 0u);

    // Modest offsets: each axis clamps on its own.
    c()[24] = 0;
    c()[25] = 0;
    vertex(0, -0x7000, 0x10, 0x100);
    c()[26] = 0x80;
    run(kRTPS);
    EXPECT_EQ(sx(2), -0x400);
    // With n = 0x8000 the X result is -0x3800 and clamps, while Y is 8 and fits, so bit 14 must
    // stand alone.
    EXPECT_EQ(flag() & ((1u << 14) | (1u << 13)), 1u << 14);
}

TEST_F(GteGeometry, RtptFillsBothFifosAndCuesOnlyTheLastVertex) {
    identity_rotation();
    vertex(0, 0x10, 0x20, 0x100);
    vertex(1, 0x30, 0x40, 0x200);
    vertex(2, 0x50, 0x60, 0x400);
    c()[26] = 0x100;
    c()[27] = 0x10;
    // A leftover value that the depth cue has to replace.
    d()[24] = 0xDEAD;  // MAC0 before
    run(kRTPT);
    // Three depths are pushed in vertex order, so the first vertex ends in register 17 and the
    // last in register 19.
    EXPECT_EQ(d()[17], 0x100u);
    EXPECT_EQ(d()[18], 0x200u);
    EXPECT_EQ(d()[19], 0x400u);
    EXPECT_EQ(sx(0), 0x10);  // n = 0x10000 at z = 0x100 with H = 0x100
    EXPECT_EQ(sy(0), 0x20);
    // Depth 0x200 halves 0x30 to 0x18, and depth 0x400 quarters 0x50 to 0x14.
    EXPECT_EQ(sx(1), 0x18);
    EXPECT_EQ(sx(2), 0x14);
    bool overflow;
    const uint32_t n2 = Zandrel::GTE::rtp_divide(0x100, 0x400, &overflow);
    // DQB is 0, so MAC0 is n * DQA for the last vertex: 0x4000 * 0x10. The first vertex has n =
    // 0x10000 and would have left 0x100000.
    EXPECT_EQ(mac(0), int32_t(n2) * 0x10);
}

TEST_F(GteGeometry, NclipAreaAndOverflow) {
    struct Case {
        int32_t x0, y0, x1, y1, x2, y2;
        int32_t mac0;
        uint32_t flag;
    };
    // MAC0 is twice the signed area, so swapping two vertices negates it. The large triangle gives
    // 0xFFFF * 0xFFFF = 0xFFFE0001, which is stored in 32 bits as -131071. The flag follows the
    // true value, so bit 16 reports a positive overflow although the stored number is negative.
    const Case cases[] = {
        {0, 0, 10, 0, 0, 10, 100, 0},
        {0, 0, 0, 10, 10, 0, -100, 0},
        {1, 1, 2, 2, 3, 3, 0, 0},
        {-0x8000, -0x8000, 0x7FFF, -0x8000, -0x8000, 0x7FFF, -131071, (1u << 31) | (1u << 16)},
        {-0x8000, -0x8000, -0x8000, 0x7FFF, 0x7FFF, -0x8000, 131071, (1u << 31) | (1u << 15)},
    };
    for (const Case& t : cases) {
        d()[12] = pair(t.x0, t.y0);
        d()[13] = pair(t.x1, t.y1);
        d()[14] = pair(t.x2, t.y2);
        run(kNCLIP);
        EXPECT_EQ(mac(0), t.mac0);
        EXPECT_EQ(flag(), t.flag);
        // Without precise data the branch helper follows the stored word, even where that word has
        // wrapped.
        EXPECT_EQ(gte_nclip_precise_bltz(mac(0)), mac(0) < 0) << "no precise data: native sign";
    }
}

TEST_F(GteGeometry, AverageZ) {
    struct Case {
        uint32_t cmd;
        uint16_t sz[4];
        int32_t zsf;
        uint32_t otz, flag;
    };
    // OTZ is the depth sum times the factor, shifted by 12 and clamped to 0 to 0xFFFF. In the
    // second row 0x600 * 0x555 gives 0x1FF, and the 0x9999 must be ignored because AVSZ3 skips the
    // first depth. In the last row the product still fits in 31 bits, so only the clamp flag (bit
    // 18) appears, without an overflow bit.
    const Case cases[] = {
        {kAVSZ3, {0, 0xFFFF, 0xFFFF, 0xFFFF}, 0x7FFF, 0xFFFF, (1u << 31) | (1u << 18) | (1u << 16)},
        {kAVSZ3, {0x9999, 0x100, 0x200, 0x300}, 0x555, 0x1FF, 0},
        {kAVSZ4, {0x100, 0x100, 0x100, 0x100}, 0x400, 0x100, 0},
        {kAVSZ4, {0x100, 0x100, 0x100, 0x100}, -0x400, 0, (1u << 31) | (1u << 18)},
        {kAVSZ4,
         {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
         -0x7FFF,
         0,
         (1u << 31) | (1u << 18) | (1u << 15)},
        {kAVSZ4, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}, 0x1001, 0xFFFF, (1u << 31) | (1u << 18)},
    };
    for (const Case& t : cases) {
        for (int i = 0; i < 4; ++i) d()[16 + i] = t.sz[i];
        // Each command has its own scale factor, control 29 for AVSZ3 and 30 for AVSZ4.
        c()[t.cmd == kAVSZ3 ? 29 : 30] = static_cast<uint32_t>(t.zsf);
        run(t.cmd);
        EXPECT_EQ(d()[7], t.otz);
        EXPECT_EQ(flag(), t.flag);
    }
}

TEST_F(GteGeometry, MvmvaFarColourOnlyReachesTheFlags) {
    // Light matrix row k = (0x1000, 1, 1); V0 = (0x10, 2, 3); translation FC (selector 2).
    for (int base : {8}) {
        // Elements are packed row by row across word borders: this word holds the first two of row
        // 1, and the next holds its third together with the first of row 2.
        c()[base + 0] = pair(0x1000, 1);
        c()[base + 1] = pair(1, 0x1000);
        c()[base + 2] = pair(1, 1);
        c()[base + 3] = pair(0x1000, 1);
        c()[base + 4] = 1;
    }
    vertex(0, 0x10, 2, 3);
    c()[21] = 0x7FFFFFFF;  // RFC: (FC << 12) + 0x10000 passes 2^43
    const uint32_t cmd = 0x12 | (1u << 17) | (0u << 15) | (2u << 13);  // LLM, V0, FC, sf clear
    run(cmd);
    // The first product, 0x1000 * 0x10, and the far colour would make this sum huge; neither
    // reaches MAC1.
    EXPECT_EQ(mac(1), 2 + 3) << "MAC1 holds only the last two products";
    EXPECT_EQ(mac(2), 2 + 3);
    EXPECT_NE(flag() & (1u << 30), 0u) << "A44 flag from the far colour";
    // The final value of 5 fits in IR1 without clamping, so bit 24 can only come from the
    // discarded step.
    EXPECT_NE(flag() & (1u << 24), 0u) << "IR1 flag from the first step";
    EXPECT_NE(flag() & (1u << 31), 0u);
}

TEST_F(GteGeometry, MvmvaSelectorsAndUndefinedMatrix) {
    identity_rotation();
    c()[1] = pair(7, 0);  // RT13 = 7
    c()[2] = pair(5, 0);  // RT22 = 5
    c()[5] = 100;         // TRX
    d()[6] = 0x02;        // R = 2
    d()[8] = 3;           // IR0
    d()[9] = 10;
    d()[10] = 20;
    d()[11] = 30;
    // Undefined matrix with the IR vector and no translation.
    run(0x12 | (3u << 17) | (3u << 15) | (3u << 13));
    // The undefined matrix has the rows (-R << 4, R << 4, IR0), (RT13, RT13, RT13) and (RT22,
    // RT22, RT22). With R = 2 the first row gives -320 + 640 + 90 = 410; the other two multiply
    // the vector's sum of 60.
    EXPECT_EQ(mac(1), -(2 << 4) * 10 + (2 << 4) * 20 + 3 * 30);
    EXPECT_EQ(mac(2), 7 * 60);
    EXPECT_EQ(mac(3), 5 * 60);
    // RT with TR and V1, sf set.
    vertex(1, 0x1000, 0, 0);
    run(0x12 | kSF | (0u << 17) | (1u << 15) | (0u << 13));
    // The translation is raised by 12 bits before the sum and comes back down with the sf shift,
    // so TRX arrives as a plain 100.
    EXPECT_EQ(mac(1), 100 + 0x1000);
}

TEST_F(GteGeometry, OpSqrGpfGpl) {
    identity_rotation();
    // OP takes its first vector from the diagonal of the rotation matrix, the other elements
    // playing no part.
    c()[0] = pair(2, 0);  // D1
    c()[2] = pair(3, 0);  // D2
    c()[4] = 4;           // D3
    d()[9] = 5;
    d()[10] = 6;
    d()[11] = 7;
    run(0x0C);  // OP, sf clear
    EXPECT_EQ(mac(1), 7 * 3 - 6 * 4);
    EXPECT_EQ(mac(2), 5 * 4 - 7 * 2);
    EXPECT_EQ(mac(3), 6 * 2 - 5 * 3);

    // OP has overwritten IR1 to IR3 with its result, so the vector must be loaded again.
    d()[9] = 3;
    d()[10] = static_cast<uint32_t>(-4);
    d()[11] = 0x200;
    run(0x28);  // SQR, sf clear
    EXPECT_EQ(mac(1), 9);
    EXPECT_EQ(mac(2), 16);
    EXPECT_EQ(mac(3), 0x40000);
    EXPECT_EQ(ir(3), 0x7FFF);
    // IR3 saturation sets bit 22 without the summary bit 31, unlike the IR1 clamp in the MVMVA
    // test.
    EXPECT_EQ(flag(), 1u << 22);

    // GPF: MAC = IR0*IR >> 12; a MAC3 of 0x1000 saturates blue alone (no summary bit).
    d()[6] = 0xAB000000u;
    // IR0 is 1.0, so each MAC equals its IR.
    d()[8] = 0x1000;
    d()[9] = 0x100;
    d()[10] = 0;
    d()[11] = 0x1000;
    run(0x190003Du | kSF);
    EXPECT_EQ(mac(1), 0x100);
    EXPECT_EQ(mac(3), 0x1000);
    // Each colour byte is MAC >> 4 clamped to 0xFF: 0x100 gives 0x10, 0 stays 0, and 0x1000 gives
    // 0x100, which clamps. The top byte 0xAB is copied from register 6.
    EXPECT_EQ(d()[22], 0xABFF0010u);
    EXPECT_EQ(flag(), 1u << 19);

    // GPL accumulates onto the MACs left by GPF.
    d()[9] = 0x10;
    d()[11] = 0;
    run(0x1A0003Eu | kSF);
    // MAC1 is the 0x100 left by GPF plus 1.0 * 0x10. MAC3 keeps 0x1000 because IR3 was cleared, so
    // running another command in between would break both values.
    EXPECT_EQ(mac(1), 0x110);
    EXPECT_EQ(mac(3), 0x1000);
    EXPECT_EQ(ir(1), 0x110);
}
