// SPU interrupt on every kind of sound-RAM access, its acknowledge, the capture buffers, and the
// CD-audio input ring (overflow, underflow, mixing, trace accounting).
#include "spu_test_fixture.h"

namespace {

class SpuIrq : public SpuTest {
  protected:
    static constexpr uint16_t kIrqOn = 0x0040;
    static void arm(uint32_t byte_address, uint16_t ctrl = kIrqOn) {
        spu_write(0x1F801DA4u, uint16_t(byte_address >> 3));
        spu_write(kCtrl, ctrl);
    }
    static bool fired() { return (i_stat & (1u << 9)) != 0; }
    static uint32_t last_irq_event_addr() {
        SpuEvent e;
        uint64_t total = spu_event_total();
        if (total == 0) return 0xFFFFFFFFu;
        spu_event_get(&e, 1);
        return e.kind == SPU_EV_IRQ ? e.addr : 0xFFFFFFFFu;
    }
};

TEST_F(SpuIrq, EveryAccessKindIsTestedAgainstTheIrqAddress) {
    struct Case {
        const char* name;
        uint32_t irq_at;  // byte address whose unit is armed
        void (*access)();
        bool fires;
        uint32_t detail;  // byte address reported
    };
    static const Case cases[] = {
        {"transfer-address write", 0x1000, [] { spu_write(0x1F801DA6u, 0x1000 >> 3); }, true,
         0x1000},
        {"FIFO write", 0x2002,
         [] {
             g_spu.transfer_addr = 0x2002;
             spu_write(0x1F801DA8u, 0xBEEF);
         },
         true, 0x2000},
        {"DMA write covering the unit", 0x3008,
         [] {
             g_spu.transfer_addr = 0x3006;
             spu_dma_write(0x12345678u);
         },
         true, 0x3008},
        {"DMA write next to the unit", 0x3008,
         [] {
             g_spu.transfer_addr = 0x3000;
             spu_dma_write(0x12345678u);
         },
         false, 0},
        {"DMA read", 0x4000,
         [] {
             g_spu.transfer_addr = 0x4004;
             (void)spu_dma_read();
         },
         true, 0x4000},
        {"IRQ-address write tests the transfer address", 0x5000,
         [] {
             g_spu.transfer_addr = 0x5004;
             spu_write(0x1F801DA4u, 0x5000 >> 3);
         },
         true, 0x5000},
        {"ADPCM block decode (16 bytes)", 0x6008,
         [] {
             g_spu.voices[0].cur_addr = 0x6000;
             spu_voice_decode_block(0);
         },
         true, 0x6008},
        {"reverb work-area read", 0x7010,
         [] {
             spu_write(0x1F801DD8u, 2);
             spu_write(0x1F801DA2u, 0x7000 >> 3);
             (void)rev_read(0x1F801DD8u, 0);
         },
         true, 0x7010},
        {"capture write", 0x0C10, [] { capture_write(0x0C10, 5); }, true, 0x0C10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        spu_init();
        i_stat = 0;
        arm(c.irq_at);
        i_stat = 0;  // arming itself may test the (unrelated) transfer address
        spu_event_reset();
        c.access();
        EXPECT_EQ(fired(), c.fires);
        EXPECT_EQ(g_spu.irq_flag, c.fires ? 1 : 0);
        if (c.fires) EXPECT_EQ(last_irq_event_addr(), c.detail);
        // With the enable bit clear nothing is tested.
        spu_init();
        i_stat = 0;
        arm(c.irq_at, 0);
        c.access();
        EXPECT_FALSE(fired());
    }
}

TEST_F(SpuIrq, ControlWriteWithEnableTestsTheTransferAddress) {
    g_spu.transfer_addr = 0x1230;
    spu_write(0x1F801DA4u, 0x1230 >> 3);
    EXPECT_FALSE(fired());
    spu_write(kCtrl, kIrqOn);
    EXPECT_TRUE(fired());
}

TEST_F(SpuIrq, CaptureFiresOnceUntilAcknowledged) {
    // Armed on the unit that voice 1's capture sample reaches first.
    arm(0x800, uint16_t(kEnable | kIrqOn));
    i_stat = 0;
    render(1);
    EXPECT_TRUE(fired());
    EXPECT_EQ(last_irq_event_addr(), 0x800u);
    EXPECT_EQ(spu_read(0x1F801DAEu) & 0x40u, 0x40u);
    i_stat = 0;
    render(3);  // the same unit again: no new interrupt while the flag is set
    EXPECT_FALSE(fired());
    render(508);  // one lap of the 512-sample buffers
    EXPECT_FALSE(fired());
    spu_write(kCtrl, kEnable);  // acknowledge
    EXPECT_EQ(spu_read(0x1F801DAEu) & 0x40u, 0u);
    spu_write(kCtrl, uint16_t(kEnable | kIrqOn));
    EXPECT_EQ(g_spu.capture_pos, 0u);
    render(1);
    EXPECT_TRUE(fired());
}

TEST_F(SpuIrq, CaptureBuffersHoldRawCdAndVoiceOutputs) {
    spu_write(kCtrl, kEnable);  // CD audio itself not enabled: captured anyway, not mixed
    std::vector<int16_t> cd;
    for (int i = 0; i < 8; ++i) {
        cd.push_back(int16_t(100 + i));
        cd.push_back(int16_t(-200 - i));
    }
    spu_cd_audio_push(cd.data(), 8);
    put_block(0x1000, 0x00, 0x00, 0x11);
    put_block(0x2000, 0x00, 0x00, 0x22);
    program_voice(1, {});
    VoiceSetup other;
    other.start = 0x2000;
    other.vol_l = 0x0100;  // captured before volume: the volume does not show
    program_voice(3, other);
    key_on_voices((1u << 1) | (1u << 3));
    std::vector<int16_t> out = render(6);
    const uint8_t* ram = spu_get_ram_ptr();
    auto cap = [&](uint32_t a) { return int16_t(uint16_t(ram[a] | ram[a + 1] << 8)); };
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(cap(0x000 + 2u * i), 100 + i);
        EXPECT_EQ(cap(0x400 + 2u * i), -200 - i);
    }
    // Voice outputs before volume: the first sample runs at envelope 0, then it rises.
    EXPECT_EQ(cap(0x800), 0);
    EXPECT_EQ(cap(0x800 + 8), (4080 * 0x7FFF) >> 15);  // 4096-sample block at full envelope
    EXPECT_EQ(cap(0xC00 + 8), (8160 * 0x7FFF) >> 15);  // 8192-sample block
    EXPECT_EQ(g_spu.capture_pos, 12u);
    EXPECT_EQ(spu_read(0x1F801DAEu) & 0x800u, 0u);
    g_spu.capture_pos = 0x200;
    EXPECT_EQ(spu_read(0x1F801DAEu) & 0x800u, 0x800u) << "second half of the buffers";
}

TEST_F(SpuIrq, CdRingOverflowUnderflowAndMix) {
    // 400000 frames into an empty ring keep the last 352800.
    std::vector<int16_t> big(400000u * 2);
    for (size_t i = 0; i < 400000u; ++i) {
        big[2 * i] = int16_t(i & 0x7FFF);
        big[2 * i + 1] = int16_t(-(int(i) & 0x7FFF));
    }
    spu_cd_audio_push(big.data(), 400000);
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_frames, 352800u);
    EXPECT_EQ(info.cd_overflow_frames, 47200u);
    EXPECT_EQ(info.cd_push_frames, 352800u);
    AudioTraceStats st;
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.tap_frames[AUDIO_TAP_CD_IN], 352800u);
    AudioTraceEvent ev;
    ASSERT_EQ(audio_trace_events_get(&ev, 1), 1);
    EXPECT_EQ(ev.kind, AUDIO_EV_CD_PUSH);
    EXPECT_EQ(ev.b, 352800u);

    // Pushing into the full ring drops the oldest frames; the mixer then reads the next oldest.
    int16_t two[4] = {1, 2, 3, 4};
    spu_cd_audio_push(two, 2);
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_overflow_frames, 47202u);
    spu_write(kCtrl, uint16_t(kEnable | 0x0001));
    spu_write(0x1F801DB0u, 0x7FFF);
    spu_write(0x1F801DB2u, 0x4000);
    spu_write(0x1F801D80u, 0x3FFF);
    spu_write(0x1F801D82u, 0x3FFF);
    std::vector<int16_t> out = render(1);
    const int32_t first_l = 47202 & 0x7FFF, first_r = -(47202 & 0x7FFF);
    EXPECT_EQ(out[0], (((first_l * 0x7FFF) >> 15) * 0x7FFE) >> 15);
    EXPECT_EQ(out[1], (((first_r * 0x4000) >> 15) * 0x7FFE) >> 15);

    // Reset empties the ring and zeroes the counters; an empty ring counts underflows only
    // after a push and while CD audio is enabled.
    spu_cd_audio_reset();
    render(5);
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_underflow_frames, 0u);
    spu_cd_audio_push(two, 2);
    render(5);
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_underflow_frames, 3u);
    spu_write(kCtrl, kEnable);
    render(5);
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_underflow_frames, 3u);
    // Null and empty pushes do nothing.
    spu_cd_audio_push(nullptr, 5);
    spu_cd_audio_push(two, 0);
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_push_frames, 2u);
}

}  // namespace
