// GTE lighting and colour commands on hand-checked vectors: background colour through NCS, the
// depth cue toward the far colour (INTPL, DPCT in FIFO order), CC with lm, colour saturation
// flags, and FLAG accumulation over the triple forms.
#include "gte_fixture.h"

using GteLighting = GteFixture;

TEST_F(GteLighting, NcsWithZeroLightMatrixPushesBackgroundColour) {
    c()[13] = 0x100;                      // RBK
    c()[14] = 0x2000;                     // GBK
    c()[15] = static_cast<uint32_t>(-5);  // BBK
    d()[6] = 0x3C000000u;                 // CODE byte
    vertex(0, 0x1000, 0x1000, 0x1000);
    run(0x0C8041Eu);  // NCS, sf and lm set
    EXPECT_EQ(mac(1), 0x100);
    EXPECT_EQ(mac(2), 0x2000);
    EXPECT_EQ(mac(3), -5);
    EXPECT_EQ(ir(3), 0) << "lm clamps negatives to 0";
    EXPECT_EQ(d()[22], 0x3C00FF10u);
    EXPECT_EQ(flag(), (1u << 22) | (1u << 20) | (1u << 19)) << "none of them raises bit 31";
}

TEST_F(GteLighting, DpctProcessesTheFifoInOrder) {
    d()[20] = 0x00FF0000u;
    d()[21] = 0x0000FF00u;
    d()[22] = 0x000000FFu;
    d()[6] = 0x77123456u;
    d()[8] = 0;  // IR0: no interpolation
    run(0x0F8002Au);
    EXPECT_EQ(d()[20], 0x77FF0000u);
    EXPECT_EQ(d()[21], 0x7700FF00u);
    EXPECT_EQ(d()[22], 0x770000FFu);
    EXPECT_EQ(flag(), 0u);
}

TEST_F(GteLighting, IntplWithFullFactorReturnsTheFarColour) {
    c()[21] = 0x123;
    c()[22] = 0x456;
    c()[23] = 0x7F;
    d()[8] = 0x1000;
    d()[9] = 0x500;
    d()[10] = static_cast<uint32_t>(-0x300);
    d()[11] = 0;
    run(0x0980011u);
    EXPECT_EQ(mac(1), 0x123);
    EXPECT_EQ(mac(2), 0x456);
    EXPECT_EQ(mac(3), 0x7F);
    EXPECT_EQ(d()[22] & 0xFFFFFFu, 0x074512u);
}

TEST_F(GteLighting, CcWithLmClampsNegativeLightColour) {
    c()[13] = static_cast<uint32_t>(-0x1000);  // RBK negative, colour matrix zero
    c()[14] = 0x800;
    d()[6] = 0x00808080u;
    run(0x138041Cu);  // CC, lm set
    EXPECT_EQ(ir(1), 0);
    EXPECT_NE(flag() & (1u << 24), 0u);
    EXPECT_EQ(mac(2), (0x80 * 0x800) << 4 >> 12);
}

TEST_F(GteLighting, DepthCueSaturatesDifferenceAsIfLmWereClear) {
    // DPCS with the far colour far below the colour: FC - MAC saturates at -0x8000 with flag,
    // although lm is set.
    c()[21] = static_cast<uint32_t>(-0x10000);
    d()[6] = 0x000000FFu;
    d()[8] = 0x800;
    run(0x0780010u | kLM);
    EXPECT_NE(flag() & (1u << 24), 0u);
    EXPECT_EQ(mac(1), ((0xFF << 16) + -0x8000 * 0x800) >> 12);
}

TEST_F(GteLighting, FlagAccumulatesOverTheThreeVertices) {
    c()[8] = pair(0x1000, 0);  // L11
    vertex(0, 0x7FFF, 0, 0);   // light transform keeps IR1 in range
    vertex(1, 0, 0, 0);
    vertex(2, 0, 0, 0);
    c()[16] = pair(0x7FFF, 0);  // LR1: vertex 0's colour saturates red
    run(0x0D80420u);            // NCT
    EXPECT_NE(flag() & (1u << 21), 0u) << "set by vertex 0, kept through vertices 1 and 2";
    EXPECT_EQ(d()[22] & 0xFFu, 0u);
    EXPECT_EQ(d()[20] & 0xFFu, 0xFFu);
}

TEST_F(GteLighting, NccsAndNcdsColourTheLight) {
    c()[8] = pair(0x1000, 0);
    c()[16] = pair(0x1000, 0);
    vertex(0, 0x800, 0, 0);  // IR1 = 0x800 after both matrix steps
    d()[6] = 0x00000080u;    // R = 0x80
    run(0x108041Bu);         // NCCS
    EXPECT_EQ(mac(1), (0x80 * 0x800) << 4 >> 12);
    EXPECT_EQ(d()[22] & 0xFFu, 0x40u);

    d()[8] = 0;  // IR0 = 0: NCDS equals NCCS
    run(0x0E80413u);
    EXPECT_EQ(mac(1), (0x80 * 0x800) << 4 >> 12);
    d()[8] = 0x1000;  // IR0 = 1.0: NCDS gives the far colour
    c()[21] = 0x20;
    run(0x0E80413u);
    EXPECT_EQ(mac(1), 0x20);
}
