// SPU reverb: work-area addressing (base, wrap, tiny areas), one network step computed by hand
// with and without write enable, the all-pass read-after-write, and the half-rate schedule.
#include "spu_test_fixture.h"

namespace {

constexpr uint32_t kBase = 0x8000;  // work area used by the hand-computed network

class SpuReverb : public SpuTest {
  protected:
    static void set_reg(uint32_t address, uint16_t value) { spu_write(address, value); }
    static int16_t ram16(uint32_t a) {
        const uint8_t* r = spu_get_ram_ptr();
        return int16_t(uint16_t(r[a] | r[a + 1] << 8));
    }
    static void put16(uint32_t a, int16_t v) {
        uint8_t* r = spu_get_ram_ptr();
        r[a] = uint8_t(uint16_t(v) & 0xFF);
        r[a + 1] = uint8_t(uint16_t(v) >> 8);
    }

    // Address registers in 8-byte units from the work-area start; rev_cur sits at the start.
    struct AddrReg {
        uint32_t reg;
        uint16_t units;
    };
    static constexpr AddrReg kLayout[] = {
        {0x1F801DD4u, 0x10},  {0x1F801DD6u, 0x20},  {0x1F801DE0u, 0x30},  {0x1F801DE2u, 0x40},
        {0x1F801DE4u, 0x50},  {0x1F801DE6u, 0x60},  {0x1F801DF0u, 0x70},  {0x1F801DF2u, 0x80},
        {0x1F801DD8u, 0x90},  {0x1F801DDAu, 0xA0},  {0x1F801DDCu, 0xB0},  {0x1F801DDEu, 0xC0},
        {0x1F801DE8u, 0xD0},  {0x1F801DEAu, 0xE0},  {0x1F801DECu, 0xF0},  {0x1F801DEEu, 0x100},
        {0x1F801DF4u, 0x110}, {0x1F801DF6u, 0x120}, {0x1F801DF8u, 0x130}, {0x1F801DFAu, 0x140},
    };
    static uint32_t at(uint16_t units) { return kBase + units * 8u; }

    // The hand-computed network: comb 1 at half volume, all-pass 1 at half volume with no delay,
    // all-pass 2 transparent, reflections copying their previous sample.
    void program_network() {
        set_reg(0x1F801DA2u, kBase >> 3);
        for (const AddrReg& r : kLayout) set_reg(r.reg, r.units);
        set_reg(0x1F801DC6u, 0x4000);  // comb 1 volume
        set_reg(0x1F801DD0u, 0x4000);  // all-pass 1 volume
        set_reg(0x1F801D84u, 0x7FFF);  // reverb output volume left
        set_reg(0x1F801D86u, 0x4000);  // right
        put16(at(0x90), 2000);         // comb 1 left  -> CL 1000
        put16(at(0xA0), 4000);         // comb 1 right -> CR 2000
        put16(at(0x110), 600);         // all-pass 1 left before the step
        put16(at(0x120), -800);        // all-pass 1 right
        put16(at(0x10) - 2, 77);       // same-side reflection left, previous sample
    }
};

TEST_F(SpuReverb, WorkAreaAddressesWrapInsideTheArea) {
    struct Case {
        uint16_t base;
        uint16_t reg_units;
        uint32_t rev_cur;
        int32_t offset;
        uint32_t expect;
    } cases[] = {
        {0x0000, 0x0002, 0x00000, 0, 0x00010},
        {0x0000, 0xFFFF, 0x00010, 0, 0x00008},  // 512 KiB area wraps at the end of RAM
        {0x0000, 0x0000, 0x00000, -2, 0x7FFFE},
        {0x1000, 0x0001, 0x7FFFE, 0, 0x08006},  // wraps back to the base, not to 0
        {0xFFFF, 0x1234, 0x7FFF8, 0, 0x7FFF8},  // 8-byte area: the last eight bytes
        {0xFFFF, 0x1235, 0x7FFFA, 0, 0x7FFFA},
        {0xFFFF, 0x0000, 0x7FFF8, -2, 0x7FFFE},
        {0x0000, 0x0000, 0x00000, -3, 0x7FFFC},  // bit 0 is cleared
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << "base 0x" << c.base << " reg 0x" << c.reg_units);
        spu_init();
        set_reg(0x1F801DA2u, c.base);
        EXPECT_EQ(g_spu.rev_cur, uint32_t(c.base) * 8u) << "writing the base resets the position";
        g_spu.rev_cur = c.rev_cur;
        set_reg(0x1F801DD4u, c.reg_units);
        rev_write(0x1F801DD4u, 0x7FFFF);  // clamped on the way in
        uint32_t a = c.expect;
        if (c.offset == 0) {
            EXPECT_EQ(ram16(a), 32767);
        } else {
            put16(a, -1234);
            EXPECT_EQ(rev_read(0x1F801DD4u, c.offset), -1234);
        }
    }
}

TEST_F(SpuReverb, PositionAdvancesAndStaysInTheArea) {
    set_reg(0x1F801DA2u, 0xFFFF);
    uint32_t seen[5];
    for (uint32_t& s : seen) {
        s = g_spu.rev_cur;
        reverb_step(0, 0, 0);
    }
    EXPECT_EQ(seen[0], 0x7FFF8u);
    EXPECT_EQ(seen[3], 0x7FFFEu);
    EXPECT_EQ(seen[4], 0x7FFF8u);
}

TEST_F(SpuReverb, OneWritingStepMatchesTheHandComputedNetwork) {
    program_network();
    // Reflection with gain: [DD4] <- 77 + 0.5 * (0.5 * 400 + L - 77), L = 1000 * 0x7FFF >> 15.
    set_reg(0x1F801DC4u, 0x4000);
    set_reg(0x1F801DCEu, 0x4000);
    set_reg(0x1F801DFCu, 0x7FFF);
    put16(at(0x30), 400);
    reverb_step(1000, 0, 1);
    EXPECT_EQ(ram16(at(0x10)), 77 + ((16384 * (200 + 999 - 77)) >> 15));
    // All-pass 1: AL = 1000 - 300 = 700, AR = 2000 + 400 = 2400; no delay reads them back.
    EXPECT_EQ(ram16(at(0x110)), 700);
    EXPECT_EQ(ram16(at(0x120)), 2400);
    // OL = 700 + 350, OR = 2400 + 1200; the transparent second stage stores them.
    EXPECT_EQ(ram16(at(0x130)), 1050);
    EXPECT_EQ(ram16(at(0x140)), 3600);
    EXPECT_EQ(g_spu.rev_out_l, (1050 * 0x7FFF) >> 15);
    EXPECT_EQ(g_spu.rev_out_r, (3600 * 0x4000) >> 15);
    EXPECT_EQ(g_spu.rev_cur, kBase + 2);
}

TEST_F(SpuReverb, WithoutWriteEnableTheAreaIsOnlyRead) {
    program_network();
    put16(at(0x130), 500);  // all-pass 2 left holds a sample
    std::vector<uint8_t> before(spu_get_ram_ptr(), spu_get_ram_ptr() + SPU_RAM_BYTES);
    reverb_step(1000, 1000, 0);
    EXPECT_EQ(std::memcmp(before.data(), spu_get_ram_ptr(), SPU_RAM_BYTES), 0);
    EXPECT_EQ(g_spu.rev_out_l, (500 * 0x7FFF) >> 15) << "the output comes from what the area holds";
    // Through the mixer: control bit 7 clear, reverb still sounds.
    spu_init();
    program_network();
    put16(at(0x130), 500);
    spu_write(0x1F801D80u, 0x3FFF);
    spu_write(kCtrl, kEnable);
    before.assign(spu_get_ram_ptr() + 0x1000, spu_get_ram_ptr() + SPU_RAM_BYTES);
    std::vector<int16_t> out = render(4);
    EXPECT_NE(out[2 * 1], 0);
    EXPECT_EQ(std::memcmp(before.data(), spu_get_ram_ptr() + 0x1000, before.size()), 0);
}

// Reads only and both output volumes zero: the step still moves the position, outputs zero,
// and still raises an interrupt armed on an address the network reads.
TEST_F(SpuReverb, SilentStepMovesThePositionAndStillRaisesAnArmedInterrupt) {
    for (int armed = 0; armed < 2; ++armed) {
        SCOPED_TRACE(armed ? "interrupt armed on comb 1 left" : "interrupt off");
        spu_init();
        i_stat = 0;
        program_network();
        set_reg(0x1F801D84u, 0);
        set_reg(0x1F801D86u, 0);
        if (armed) {
            set_reg(0x1F801DA4u, uint16_t(at(0x90) >> 3));
            set_reg(kCtrl, kEnable | 0x0040u);
        }
        g_spu.rev_out_l = 123;
        g_spu.rev_out_r = -45;
        std::vector<uint8_t> before(spu_get_ram_ptr(), spu_get_ram_ptr() + SPU_RAM_BYTES);
        reverb_step(1000, 1000, 0);
        EXPECT_EQ(std::memcmp(before.data(), spu_get_ram_ptr(), SPU_RAM_BYTES), 0);
        EXPECT_EQ(g_spu.rev_out_l, 0);
        EXPECT_EQ(g_spu.rev_out_r, 0);
        EXPECT_EQ(g_spu.rev_cur, kBase + 2);
        EXPECT_EQ((i_stat >> 9) & 1u, uint32_t(armed));
    }
}

TEST_F(SpuReverb, AllPassDelayPicksTheSampleReadAfterTheWrite) {
    // With no delay that read returns the value just written (see the hand-computed step above);
    // with a delay it sees the older sample instead.
    program_network();
    set_reg(0x1F801DC0u, 2);  // 16 bytes
    put16(at(0x110) - 16, 100);
    reverb_step(0, 0, 1);
    // AL = 1000 - (0x4000 * 100 >> 15) = 950; OL = 100 + 475.
    EXPECT_EQ(ram16(at(0x110)), 950);
    EXPECT_EQ(ram16(at(0x130)), 575);
}

TEST_F(SpuReverb, HalfRateScheduleHoldsAveragesAndBlendsOutputs) {
    program_network();
    set_reg(0x1F801DC4u, 0x4000);
    set_reg(0x1F801DFCu, 0x7FFF);
    g_spu.rev_out_l = 1000;
    g_spu.rev_out_r = -1000;
    int32_t l, r;
    spu_reverb_frame(100, 200, &l, &r);
    EXPECT_EQ(l, 1000);
    EXPECT_EQ(r, -1000);
    EXPECT_EQ(g_spu.rev_phase, 1);
    EXPECT_EQ(g_spu.rev_cur, kBase) << "no step on the holding frame";
    spu_reverb_frame(300, 400, &l, &r);
    EXPECT_EQ(g_spu.rev_phase, 0);
    EXPECT_EQ(g_spu.rev_cur, kBase + 2);
    // The step ran without write enable (control bit 7 clear): all-pass 2 read its old zero.
    EXPECT_EQ(g_spu.rev_out_l, 0);
    EXPECT_EQ(l, (1000 + 0) >> 1);
    EXPECT_EQ(r, (-1000 + 0) >> 1);
    // With bit 7 the averaged input (100 + 300) / 2 reaches the reflection.
    spu_write(kCtrl, 0x0080);
    spu_reverb_frame(100, 0, &l, &r);
    spu_reverb_frame(300, 0, &l, &r);
    // One position on, [DD4] <- p + 0.5 * (L - p) where p, the sample before it, is 0.
    const uint32_t dd4 = at(0x10) + 2;
    const int32_t big_l = (200 * 0x7FFF) >> 15;
    EXPECT_EQ(ram16(dd4), (16384 * big_l) >> 15);
}

TEST_F(SpuReverb, ReverbInputTakesEonVoicesAndCdWithItsReverbBit) {
    struct Case {
        const char* name;
        bool eon, cd_enable, cd_reverb;
        bool expect_input;
    } cases[] = {
        {"voice with EON", true, false, false, true},
        {"voice without EON", false, false, false, false},
        {"CD with its reverb bit", false, true, true, true},
        {"CD without its reverb bit", false, true, false, false},
        {"reverb bit without CD audio", false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spu_init();
        // The same-side reflection copies the scaled input into the area: [DD4] = L.
        set_reg(0x1F801DA2u, kBase >> 3);
        set_reg(0x1F801DD4u, 0x10);
        set_reg(0x1F801DFCu, 0x7FFF);
        set_reg(0x1F801DC4u, 0x7FFF);
        put_block(0x1000, 0x00, 0x02, 0x11);
        program_voice(0, {});
        if (c.eon) set_reg(0x1F801D98u, 0x0001);
        std::vector<int16_t> cd(32, 8000);
        spu_cd_audio_push(cd.data(), 16);
        set_reg(0x1F801DB0u, 0x7FFF);
        uint16_t ctrl = kEnable | 0x0080;
        if (c.cd_enable) ctrl |= 0x0001;
        if (c.cd_reverb) ctrl |= 0x0004;
        spu_write(kCtrl, ctrl);
        key_on_voices(1);
        render(12);
        bool nonzero = false;
        for (uint32_t a = at(0x10); a < at(0x10) + 12; a += 2) nonzero |= ram16(a) != 0;
        EXPECT_EQ(nonzero, c.expect_input);
    }
}

}  // namespace
