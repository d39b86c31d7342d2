// SPU voices: ADPCM decoding of hand-made blocks, loop and end flags with ENDX, pitch stepping,
// Gaussian interpolation, the envelope rule and ADSR phases, noise, main volume and the final
// clamp of the mix.
#include "spu_test_fixture.h"

namespace {

class SpuVoices : public SpuTest {};

TEST_F(SpuVoices, GaussTableMatchesThePublishedAnchors) {
    for (int i = 0; i < 16; ++i) EXPECT_EQ(spu_gauss_table[i], -1) << i;
    EXPECT_EQ(spu_gauss_table[255], 4807);
    EXPECT_EQ(spu_gauss_table[256], 4871);
    EXPECT_EQ(spu_gauss_table[511], 22963);
    for (int i = 0; i < 256; ++i) {
        int sum = spu_gauss_table[255 - i] + spu_gauss_table[511 - i] + spu_gauss_table[256 + i] +
                  spu_gauss_table[i];
        EXPECT_GE(sum, 32639) << i;
        EXPECT_LE(sum, 32641) << i;
    }
}

// Decodes one block for voice 0 with the given filter history and returns the 28 samples.
struct DecodeCase {
    const char* name;
    uint8_t header;
    uint8_t data0;   // first data byte (samples 0 and 1); the others are 0
    int16_t s1, s2;  // filter history before the block
    int16_t expect0, expect1, expect2;
};

TEST_F(SpuVoices, AdpcmDecodesHandMadeBlocks) {
    const DecodeCase cases[] = {
        // Filter 0, shift 0: the nibble lands in the top four bits.
        {"raw nibbles", 0x00, 0x21, 0, 0, 4096, 8192, 0},
        {"negative nibbles", 0x00, 0xF8, 0, 0, -32768, -4096, 0},
        // Shift 12 keeps the nibble's value; 13 and above act as 12.
        {"shift 12", 0x0C, 0x97, 0, 0, 7, -7, 0},
        {"shift 13 acts as 12", 0x0D, 0x97, 0, 0, 7, -7, 0},
        // Filter 1 (60/64) decays the history: (1000*60+32)>>6 = 938, then 879, 824.
        {"filter 1", 0x1C, 0x00, 1000, 0, 938, 879, 824},
        // Filter 2 (115, -52): 1 + ((4096*115 - 2048*52 + 32)>>6) = 5697.
        {"filter 2", 0x2C, 0x01, 4096, 2048, 5697, 6909, 7786},
        // Filter 4 (122, -60) on a large history clamps at the top.
        {"filter 4 clamps", 0x40, 0x07, 28672, 0, 32767, 32767, 31743},
        // Headers above 0x4F use no prediction: only the nibble counts.
        {"header 0x5C", 0x5C, 0x03, 30000, 30000, 3, 0, 0},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        spu_init();
        uint8_t data[14] = {c.data0};
        put_block_data(0x1000, c.header, 0, data);
        SpuVoice& v = g_spu.voices[0];
        v.active = 1;
        v.cur_addr = 0x1000;
        v.adpcm_s1 = c.s1;
        v.adpcm_s2 = c.s2;
        spu_voice_decode_block(0);
        EXPECT_EQ(v.samples[0], c.expect0);
        EXPECT_EQ(v.samples[1], c.expect1);
        EXPECT_EQ(v.samples[2], c.expect2);
        EXPECT_EQ(v.sample_idx, 0);
        EXPECT_EQ(v.cur_addr, 0x1010u);
        EXPECT_EQ(v.adpcm_s1, v.samples[27]);
        EXPECT_EQ(v.adpcm_s2, v.samples[26]);
    }
}

TEST_F(SpuVoices, DecodeKeepsHistoryAndReadsABlockPastTheEndFromZero) {
    put_block(0x0000, 0x00, 0, 0x11);  // every sample 4096
    SpuVoice& v = g_spu.voices[2];
    v.active = 1;
    v.samples[25] = 11;
    v.samples[26] = 22;
    v.samples[27] = 33;
    v.cur_addr = 0x7FFF8;  // a misaligned block that would cross the end
    spu_voice_decode_block(2);
    EXPECT_EQ(v.history[0], 11);
    EXPECT_EQ(v.history[1], 22);
    EXPECT_EQ(v.history[2], 33);
    EXPECT_EQ(v.samples[0], 4096);
    EXPECT_EQ(v.cur_addr, 16u);
}

TEST_F(SpuVoices, EndFlagWithoutRepeatPlaysTheBlockThenStops) {
    spu_write(kCtrl, kEnable);
    put_block(0x1000, 0x00, 0x01, 0x11);
    program_voice(0, {});
    key_on_voices(1);
    render(1);
    EXPECT_EQ(g_spu.endx_latch & 1u, 1u) << "ENDX is set when the end block starts";
    EXPECT_EQ(spu_read(0x1F801D9Cu) & 1u, 1u);
    render(27);
    EXPECT_EQ(voice(0).active, 1) << "28 samples of the block play";
    EXPECT_EQ(voice(0).sample_idx, 28);
    render(1);
    EXPECT_EQ(voice(0).active, 0) << "the next block start stops the voice";
    SpuEvent ev[4];
    ASSERT_EQ(spu_event_get(ev, 4), 2);
    EXPECT_EQ(ev[0].kind, SPU_EV_KEYON);
    EXPECT_EQ(ev[0].addr, 0x1000u);
    EXPECT_EQ(ev[1].kind, SPU_EV_END_STOP);
    EXPECT_EQ(ev[1].v, 0);
}

TEST_F(SpuVoices, EndAndRepeatJumpsToTheLoopStartAndSetsEndxEachTime) {
    spu_write(kCtrl, kEnable);
    put_block(0x2000, 0x00, 0x04, 0x11);  // loop start
    put_block(0x2010, 0x00, 0x03, 0x22);  // end + repeat
    VoiceSetup s;
    s.start = 0x2000;
    s.repeat = 0x5000;  // replaced by the loop-start flag
    program_voice(5, s);
    key_on_voices(1u << 5);
    render(1);
    EXPECT_EQ(voice(5).repeat_addr, 0x2000u);
    EXPECT_EQ(spu_read(voice_addr(5, SPU_V_REPEAT)), 0x2000u >> 3);
    EXPECT_EQ(g_spu.endx_latch, 0u);
    render(28);
    EXPECT_EQ(g_spu.endx_latch, 1u << 5);
    g_spu.endx_latch = 0;
    render(28);  // back at the loop start
    EXPECT_EQ(voice(5).active, 1);
    EXPECT_EQ(voice(5).cur_addr, 0x2010u);
    EXPECT_EQ(g_spu.endx_latch, 0u);
    render(28);
    EXPECT_EQ(g_spu.endx_latch, 1u << 5);
    SpuEvent ev[8];
    int n = spu_event_get(ev, 8);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(ev[1].kind, SPU_EV_END_LOOP);
    EXPECT_EQ(ev[1].addr, 0x2000u);
    EXPECT_EQ(ev[1].v, 5);
}

TEST_F(SpuVoices, PitchStepsSamplesAtItsRate) {
    struct Case {
        uint16_t pitch;
        int frames;
        int32_t sample_idx;
        uint32_t counter;
    } cases[] = {
        {0x4000, 10, 0, 0},       // only the low 14 bits count: no movement
        {0x1000, 10, 10, 0},      // one sample per frame
        {0x0800, 10, 5, 0},       // one every second frame
        {0x2000, 5, 10, 0},       // two per frame
        {0x0100, 17, 1, 0x100},   // 16 frames per sample, remainder kept
        {0x3FFF, 7, 27, 0x0FF9},  // 7 * 0x3FFF = 27 samples + 0xFF9 (under one block)
        {0x3FFF, 8, 28, 16376},   // stops past the block; the rest waits for the next one
        {0x3FFF, 9, 7, 4087},     // which it enters with the carried remainder
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "pitch 0x" << c.pitch);
        spu_init();
        spu_write(kCtrl, kEnable);
        put_block(0x1000, 0x00, 0x00, 0x11);
        VoiceSetup s;
        s.pitch = c.pitch;
        program_voice(0, s);
        key_on_voices(1);
        render(c.frames);
        EXPECT_EQ(voice(0).sample_idx, c.sample_idx);
        EXPECT_EQ(voice(0).pitch_counter, c.counter);
    }
}

TEST_F(SpuVoices, GaussianInterpolationWeighsTheFourNeighbours) {
    struct Case {
        const char* name;
        int32_t sample_idx;
        uint32_t pitch_counter;
        int impulse_at;  // offset from n (0, -1, -2, -3) of a 10000 impulse
        int32_t expect;
    } cases[] = {
        {"x[n] at phase 0", 5, 0x000, 0, (-1 * 10000) >> 15},
        {"x[n-1] at phase 0", 5, 0x000, -1, (4871 * 10000) >> 15},
        {"x[n-2] at phase 0", 5, 0x000, -2, (22963 * 10000) >> 15},
        {"x[n-3] at phase 0", 5, 0x000, -3, (4807 * 10000) >> 15},
        {"x[n] at phase 255", 5, 0xFF0, 0, (4807 * 10000) >> 15},
        {"x[n-1] at phase 255", 5, 0xFF0, -1, (22963 * 10000) >> 15},
        {"x[n-3] at phase 255", 5, 0xFF0, -3, (-1 * 10000) >> 15},
        // Negative positions come from the previous block's last three samples.
        {"history 2 as x[n-1]", 0, 0x000, -1, (4871 * 10000) >> 15},
        {"history 0 as x[n-3]", 0, 0x000, -3, (4807 * 10000) >> 15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpuVoice& v = g_spu.voices[7];
        std::memset(&v, 0, sizeof v);
        v.active = 1;
        v.sample_idx = c.sample_idx;
        v.pitch_counter = c.pitch_counter;
        int pos = c.sample_idx + c.impulse_at;
        if (pos >= 0)
            v.samples[pos] = 10000;
        else
            v.history[3 + pos] = 10000;
        EXPECT_EQ(spu_voice_sample(7), c.expect);
    }
    // A constant signal comes out at the table's gain of 32640/32768.
    SpuVoice& v = g_spu.voices[7];
    for (auto& s : v.samples) s = 4096;
    for (auto& h : v.history) h = 4096;
    v.sample_idx = 10;
    v.pitch_counter = 0;
    EXPECT_EQ(spu_voice_sample(7), (32640 * 4096) >> 15);
}

TEST_F(SpuVoices, EnvelopeStepRule) {
    struct Case {
        const char* name;
        int rate, decreasing, exponential, release;
        int32_t level;
        int calls;
        int32_t expect_level;
        uint32_t expect_counter;
    } cases[] = {
        {"rate 0 up, three steps to full", 0, 0, 0, 0, 0, 3, 0x7FFF, 0},
        {"rate 0 up, one step", 0, 0, 0, 0, 0, 1, 14336, 0},
        {"rate 127 never moves", 127, 0, 0, 0, 100, 50000, 100, 0},
        {"rate 124 up: one step per 32768 calls", 124, 0, 0, 0, 0, 32768, 7, 0},
        {"rate 124 up: not before", 124, 0, 0, 0, 0, 32767, 0, 32767},
        {"release rate 124 never moves", 124, 1, 0, 1, 0x4000, 40000, 0x4000, 0},
        {"release rate 120 still moves", 120, 1, 0, 1, 0x4000, 32768, 0x4000 - 8, 0},
        {"rate 0 exponential down scales by level", 0, 1, 1, 0, 0x4000, 1, 0x4000 - 8192, 0},
        {"rate 0 linear down floors at 0", 0, 1, 0, 0, 10000, 1, 0, 0},
        {"exponential up above 0x6000 quarters the step", 0, 0, 1, 0, 0x6000, 1, 0x6000 + 3584, 0},
        {"rate 40 exponential up above 0x6000: half step, two calls", 40, 0, 1, 0, 0x6000, 2,
         0x6000 + 7, 0},
        {"rate 40 exponential up above 0x6000: one call is not enough", 40, 0, 1, 0, 0x6000, 1,
         0x6000, 0x4000},
        {"rate 48: two calls per step", 48, 0, 0, 0, 0, 2, 7, 0},
        {"rate 47 down: step -5", 47, 1, 0, 0, 100, 1, 95, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t level = c.level;
        uint32_t counter = 0;
        for (int i = 0; i < c.calls; ++i)
            spu_envelope_step(c.rate, c.decreasing, c.exponential, c.release, &level, &counter);
        EXPECT_EQ(level, c.expect_level);
        EXPECT_EQ(counter, c.expect_counter);
    }
}

TEST_F(SpuVoices, AdsrRunsAttackDecaySustainAndRelease) {
    spu_write(kCtrl, kEnable);
    put_block(0x1000, 0x00, 0x00, 0x11);
    put_block(0x1010, 0x00, 0x00, 0x11);
    put_block(0x1020, 0x00, 0x03, 0x11);
    VoiceSetup s;
    s.repeat = 0x1000;
    s.pitch = 0x0100;
    // Attack rate 0 linear; decay rate 0 (shift 0); sustain level 7 -> below 0x4000.
    s.adsr_lo = 0x0007;
    // Sustain rate 127 (held), release rate 4 linear (8192 per sample).
    s.adsr_hi = uint16_t(127u << 6 | 1u);
    program_voice(3, s);
    key_on_voices(1u << 3);
    const uint32_t level_reg = voice_addr(3, SPU_V_ADSR_LEVEL);
    render(1);
    EXPECT_EQ(spu_read(level_reg), 14336);
    render(2);
    EXPECT_EQ(spu_read(level_reg), 0x7FFF);
    EXPECT_EQ(voice(3).env_phase, SPU_ENV_ATTACK);
    render(1);  // full level: decay starts and takes its first step in the same sample
    EXPECT_EQ(voice(3).env_phase, SPU_ENV_SUSTAIN);
    EXPECT_EQ(spu_read(level_reg), 0x7FFF - 16384);
    render(100);
    EXPECT_EQ(spu_read(level_reg), 0x7FFF - 16384) << "sustain rate 127 holds";
    spu_write(0x1F801D8Cu, 1u << 3);  // key off
    EXPECT_EQ(voice(3).env_phase, SPU_ENV_RELEASE);
    render(1);
    EXPECT_EQ(spu_read(level_reg), 0x7FFF - 16384 - 8192);
    EXPECT_EQ(voice(3).active, 1);
    render(1);
    EXPECT_EQ(voice(3).active, 0);
    EXPECT_EQ(spu_read(level_reg), 0);
    // Key-off of an inactive voice records nothing.
    uint64_t events = spu_event_total();
    spu_write(0x1F801D8Cu, 1u << 3);
    EXPECT_EQ(spu_event_total(), events);
}

TEST_F(SpuVoices, KeyOnRestartsAndCountsAndLatches) {
    put_block(0x1000, 0x00, 0x00, 0x11);
    program_voice(17, {});
    spu_write(voice_addr(17, SPU_V_START), 0x1003);  // low bits cleared to a block boundary
    g_spu.endx_latch = 0xFFFFFF;
    spu_write(0x1F801D8Au, 0x0102);  // bit 1 of the high half: voice 17; bit 8 is past voice 23
    EXPECT_EQ(voice(17).active, 1);
    EXPECT_EQ(voice(17).cur_addr, 0x8010u);
    EXPECT_EQ(voice(17).sample_idx, 28);
    EXPECT_EQ(g_spu.endx_latch, 0xFFFFFFu & ~(1u << 17));
    EXPECT_EQ(g_spu.key_on_count, 1u);
    EXPECT_EQ(g_spu.kon_latch, 0x01020000u);
    SpuGlobalState gs;
    spu_get_global_state(&gs);
    EXPECT_EQ(gs.active_mask, 1u << 17);
}

TEST_F(SpuVoices, NoiseGeneratorAndNoiseVoices) {
    // Shift 15, step 0: the timer runs out every frame and the LFSR shifts in inverted parity.
    spu_write(kCtrl, uint16_t(kEnable | (15u << 10)));
    render(1);
    EXPECT_EQ(g_spu.noise_lfsr, 0x0001);
    render(10);
    EXPECT_EQ(g_spu.noise_lfsr, 0x07FF);
    render(1);  // bit 10 set: parity 0
    EXPECT_EQ(g_spu.noise_lfsr, 0x0FFE);
    // Shift 0, step 0: one change per 0x20000 / 4 frames.
    spu_init();
    spu_write(kCtrl, kEnable);
    render(1);
    EXPECT_EQ(g_spu.noise_lfsr, 1);
    render(32767);
    EXPECT_EQ(g_spu.noise_lfsr, 1);
    render(1);
    EXPECT_EQ(g_spu.noise_lfsr, 3);
    // A noise voice reads the LFSR left by the previous frame, whatever its ADPCM data.
    spu_init();
    spu_write(kCtrl, uint16_t(kEnable | (15u << 10)));
    put_block(0x1000, 0x00, 0x00, 0x77);
    program_voice(4, {});
    spu_write(0x1F801D94u, 1u << 4);
    key_on_voices(1u << 4);
    render(2);
    g_spu.noise_lfsr = 0x8000;  // reads as -32768
    EXPECT_EQ(spu_voice_sample(4), -32768);
    spu_write(0x1F801D94u, 0);
    EXPECT_NE(spu_voice_sample(4), -32768);
}

TEST_F(SpuVoices, MainVolumeRegistersAndFinalClamp) {
    spu_write(0x1F801D80u, 0x3FFF);
    EXPECT_EQ(spu_read(0x1F801DB8u), 0x7FFEu);
    spu_write(0x1F801D80u, 0x4000);
    EXPECT_EQ(int16_t(spu_read(0x1F801DB8u)), -32768) << "phase inverted";
    // Two voices of -32768 samples at full envelope overflow the sum, which clamps to -32768;
    // under a main volume of -32768 that is +32768, stored as 32767.
    spu_write(0x1F801D82u, 0x4000);
    spu_write(kCtrl, kEnable);
    put_block(0x1000, 0x00, 0x02, 0x88);  // repeat flag without end: plain data
    VoiceSetup s;
    program_voice(0, s);
    program_voice(1, s);
    key_on_voices(3);
    std::vector<int16_t> out = render(8);
    EXPECT_EQ(out[2 * 7], 32767);
    EXPECT_EQ(out[2 * 7 + 1], 32767);
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.peak, 32767u);
    EXPECT_EQ(info.render_frames, 8u);
}

TEST_F(SpuVoices, DisabledSpuRendersSilenceAndAdvancesNothing) {
    put_block(0x1000, 0x00, 0x00, 0x77);
    program_voice(0, {});
    key_on_voices(1);
    int16_t cd[2 * 10] = {};
    for (int i = 0; i < 20; ++i) cd[i] = 1000;
    spu_cd_audio_push(cd, 10);
    spu_write(kCtrl, 0x7FFF);  // everything but bit 15
    std::vector<int16_t> out = render(50);
    for (int16_t s : out) ASSERT_EQ(s, 0);
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.cd_frames, 10u) << "the CD ring is untouched";
    EXPECT_EQ(info.render_frames, 50u);
    EXPECT_EQ(g_spu.noise_lfsr, 0);
    EXPECT_EQ(g_spu.rev_phase, 0);
    EXPECT_EQ(g_spu.capture_pos, 0u);
    EXPECT_EQ(voice(0).sample_idx, 28) << "voices do not advance";
    AudioTraceStats st;
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.tap_frames[AUDIO_TAP_SPU_OUT], 50u);
    EXPECT_EQ(st.tap_frames[AUDIO_TAP_SPU_VOICES], 0u) << "tap 3 receives nothing while disabled";
}

TEST_F(SpuVoices, VoiceVolumeSweepsStartFromTheLastFixedLevel) {
    const uint32_t vol = voice_addr(9, SPU_V_VOL_L);
    spu_write(vol, 0x1000);
    EXPECT_EQ(spu_read(0x1F801E00u + 9 * 4), 0x2000u);
    spu_write(vol, 0x8000);  // linear increase, rate 0
    EXPECT_EQ(spu_read(vol), 0x2000u) << "the sweep starts from the last fixed level";
    // Voice sweeps only move while some voice plays.
    spu_write(kCtrl, kEnable);
    put_block(0x1000, 0x00, 0x00, 0x00);
    program_voice(0, {});
    key_on_voices(1);
    render(1);
    EXPECT_EQ(int16_t(spu_read(0x1F801E00u + 9 * 4)), 0x2000 + 14336);
    render(1);
    EXPECT_EQ(int16_t(spu_read(0x1F801E00u + 9 * 4)), 0x7FFF);
    // Negative phase: a decreasing sweep on a negated level.
    const uint32_t main_l = 0x1F801D80u;
    spu_write(main_l, 0x4000);                    // fixed -32768
    spu_write(main_l, 0x8000 | 0x2000 | 0x1000);  // linear decrease, negative phase, rate 0
    render(1);
    EXPECT_EQ(int16_t(spu_read(0x1F801DB8u)), -(0x7FFF - 16384));
}

}  // namespace
