// SPU registers and transfers as the guest sees them (live values, status, FIFO and DMA at the end
// of sound RAM, the bus's 32-bit writes), the save-state payload (layout, round trip, refusal of
// bad lengths and out-of-range indices), the part digests, the event ring and the debug views.
#include "spu_test_fixture.h"

extern "C" {
#include "psx_crc32.h"
#include "psx_memory.h"
}

namespace {

// Brings the SPU into a known state through guest register writes, then compares what registers,
// sound RAM, save-state payload and debug views report with that state. Many tests start from
// busy_machine, whose register values, frame counts and voice numbers reappear as literals in
// later expectations, so a change there must be carried through to them. The payload is compared
// as a whole byte vector, which makes one comparison cover the complete saved state. Some tests
// also set g_spu fields directly to reach a condition without rendering up to it.
class SpuRegisters : public SpuTest {
  protected:
    static std::vector<uint8_t> snapshot() {
        std::vector<uint8_t> b(spu_snapshot_bytes());
        spu_snapshot_write(b.data());
        return b;
    }
    // Assembles the value byte by byte, so fields at odd offsets such as 3083 need no alignment.
    // The casts come before the shifts to keep the top byte out of an int's sign bit.
    static uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
        return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
               uint32_t(b[at + 3]) << 24;
    }
    static uint16_t le16(const std::vector<uint8_t>& b, size_t at) {
        return uint16_t(b[at] | b[at + 1] << 8);
    }
    // Something in every part of the state: playing, looping and releasing voices, sweeps,
    // reverb writing, noise, capture and a pending interrupt flag.
    static void busy_machine() {
        // Two 16-byte blocks in a row: flags 4 mark the loop start, flags 3 the end with repeat,
        // so the voices keep looping through both.
        put_block(0x1000, 0x13, 0x04, 0x3A);
        put_block(0x1010, 0x27, 0x03, 0xC5);
        spu_write(0x1F801DA2u, 0xE000);  // reverb area at 0x70000
        // Gives the 32 reverb registers different values, from 0xE274 upwards in steps of 14, so
        // that swapped registers would show.
        for (uint32_t r = 0x1F801DC0u; r < 0x1F801E00u; r += 2)
            spu_write(r, uint16_t(0x1234 + r * 7));
        spu_write(0x1F801D84u, 0x3000);
        spu_write(0x1F801D86u, 0x3000);
        spu_write(0x1F801D98u, 0x0007);           // EON voices 0-2
        spu_write(0x1F801D94u, 0x0002);           // voice 1 noise
        spu_write(0x1F801D80u, 0x8000 | 0x0030);  // main left sweeping up
        spu_write(0x1F801D82u, 0x3FFF);
        // 0x0100 times 8 is byte address 0x800. Rendering writes its capture sample there and so
        // raises the interrupt flag that the snapshot test requires.
        spu_write(0x1F801DA4u, 0x0100);  // voice 1's capture buffer
        spu_write(kCtrl, uint16_t(kEnable | 0x0080 | 0x0040 | (9u << 10) | (2u << 8)));
        for (int k = 0; k < 4; ++k) {
            VoiceSetup s;
            s.pitch = uint16_t(0x0700 + 0x180 * k);
            // Voice 2 alone gets a sweep, on its left side; the others have a fixed volume.
            // DebugViews expects just bit 2 in the left sweep mask.
            s.vol_l = uint16_t(k == 2 ? 0x8000 | 0x2000 | 0x40 : 0x3000);
            s.adsr_lo = uint16_t(0x1F38 + k);
            s.adsr_hi = uint16_t(0x8A00 | k);
            program_voice(k, s);
        }
        key_on_voices(0xF);
        // The voices must sound before voice 3 is released, or there would be no level to release
        // from. Together with the 33 frames below this makes the 733 frames that DebugViews
        // expects.
        render(700);
        spu_write(0x1F801D8Cu, 0x0008);  // voice 3 releasing
        render(33);
    }
};

TEST_F(SpuRegisters, StatusRegisterBits) {
    spu_write(kCtrl, 0x8070);
    g_spu.irq_flag = 1;
    // Control bits 0 to 5 give 0x30, the interrupt flag adds 0x40 and the mirror of control bit 5
    // adds 0x80.
    EXPECT_EQ(spu_read(0x1F801DAEu), 0x00F0u);
    g_spu.capture_pos = 0x200;
    // Bit 11 (0x800) reports that capture has reached the second half of its buffers, which starts
    // at byte offset 0x200.
    EXPECT_EQ(spu_read(0x1F801DAEu), 0x08F0u);
    spu_write(kCtrl, 0x0005);
    EXPECT_EQ(spu_read(0x1F801DAEu), 0x0805u) << "the write with bit 6 clear acknowledged";
    g_spu.capture_pos = 0;
    spu_write(kCtrl, 0x0010);
    EXPECT_EQ(spu_read(0x1F801DAEu), 0x0010u) << "bit 7 mirrors control bit 5 only";
    spu_write(kCtrl, 0x0020);
    EXPECT_EQ(spu_read(0x1F801DAEu), 0x00A0u);
}

TEST_F(SpuRegisters, StoresEveryWriteAndAnswersLiveValues) {
    struct Case {
        uint32_t address;
        uint16_t written;
        uint16_t read;
    } cases[] = {
        {0x1F801C04u, 0x1234, 0x1234},  // pitch: stored
        {0x1F801C0Cu, 0x5555, 0x0000},  // ADSR level: the voice's envelope
        {0x1F801D90u, 0xFFFF, 0xFFFF},  // PMON: stored, never applied
        {0x1F801DB0u, 0x8001, 0x8001},  // CD volume
        {0x1F801DC0u, 0x00AA, 0x00AA},  // reverb set
        {0x1F801D9Cu, 0x7777, 0x0000},  // ENDX: the latch, not the register
        {0x1F801D80u, 0x1000, 0x1000},
        {0x1F801DB8u, 0x0000, 0x2000},  // current main volume (after the row above)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "0x" << c.address);
        spu_write(c.address, c.written);
        EXPECT_EQ(spu_read(c.address), c.read);
        // The raw word is kept even where a read answers a live value. The index counts halfwords:
        // 0x1F801C04 is entry 2.
        EXPECT_EQ(g_spu.spu_regs[(c.address - 0x1F801C00u) >> 1], c.written);
        AudioTraceEvent ev;
        // The read above comes between the write and this check, so it also shows that reading
        // adds no trace event.
        ASSERT_EQ(audio_trace_events_get(&ev, 1), 1);
        EXPECT_EQ(ev.kind, AUDIO_EV_REG);
        EXPECT_EQ(ev.a, c.address);
        EXPECT_EQ(ev.b, c.written);
    }
    g_spu.endx_latch = 0xABCDEF;
    // The latch holds one bit for each of the 24 voices, read as a low half of 16 bits and a high
    // half of 8.
    EXPECT_EQ(spu_read(0x1F801D9Cu), 0xCDEFu);
    EXPECT_EQ(spu_read(0x1F801D9Eu), 0x00ABu);
    // Outside the register file: reads 0, writes ignored and not traced.
    uint64_t events = audio_trace_events_total();
    spu_write(0x1F801E10u, 0x1111);
    spu_write(0x1F801F00u, 0x1111);
    EXPECT_EQ(audio_trace_events_total(), events);
    // The first address after the current volumes: 24 voices of 4 bytes from 0x1F801E00.
    EXPECT_EQ(spu_read(0x1F801E60u), 0u);
    EXPECT_EQ(spu_read(0x1F801FFEu), 0u);
    EXPECT_EQ(spu_read(0x1F801BFEu), 0u);
}

TEST_F(SpuRegisters, BusWordWritesUseTheLowHalf) {
    // Were the upper half applied as well, its bit 0 would key on voice 16.
    psx_write_word(0x1F801D88u, 0x00010003u);
    SpuGlobalState gs;
    spu_get_global_state(&gs);
    EXPECT_EQ(gs.active_mask, 0x3u) << "voices 0 and 1 only";
    psx_write_word(0x1F801C00u, 0xFFFF1234u);
    EXPECT_EQ(psx_read_half(0x1F801C00u), 0x1234u);
    EXPECT_EQ(psx_read_half(0x1F801E00u), 0x2468u) << "current volume through the bus";
}

TEST_F(SpuRegisters, FifoAndDmaAtTheEndOfSoundRam) {
    uint8_t* ram = spu_get_ram_ptr();
    spu_write(0x1F801DA6u, 0xFFFF);  // 0x7FFF8
    // Four halfwords fill the last 8 bytes, so the last one ends exactly at the end of sound RAM.
    for (uint16_t v : {0x1111, 0x2222, 0x3333, 0x4444}) spu_write(0x1F801DA8u, v);
    EXPECT_EQ(ram[0x7FFFE], 0x44);
    EXPECT_EQ(ram[0x7FFFF], 0x44);
    EXPECT_EQ(g_spu.transfer_addr, 0u) << "FIFO wraps to 0";
    spu_write(0x1F801DA8u, 0xBEEF);
    EXPECT_EQ(ram[0], 0xEF);
    EXPECT_EQ(ram[1], 0xBE);

    // A DMA word that would cross the end is dropped; the address still moves on and wraps.
    spu_write(0x1F801DA6u, 0xFFFF);
    // The address register moves in steps of 8 bytes, so three FIFO writes are needed to stand 2
    // bytes before the end.
    for (int i = 0; i < 3; ++i) spu_write(0x1F801DA8u, 0);
    ASSERT_EQ(g_spu.transfer_addr, 0x7FFFEu);
    ram[0x7FFFE] = 0x5A;
    spu_dma_write(0xAABBCCDDu);
    // Neither half of the word is stored: the marker stays, and so does the byte at 0. The address
    // goes from 0x7FFFE by 4 to 0x80002, which wraps to 2.
    EXPECT_EQ(ram[0x7FFFE], 0x5A);
    EXPECT_EQ(ram[0], 0xEF);
    EXPECT_EQ(g_spu.transfer_addr, 2u);
    spu_dma_write(0x01020304u);
    EXPECT_EQ(ram[2], 0x04);
    EXPECT_EQ(ram[5], 0x01);
    spu_write(0x1F801DA6u, 0x0000);
    // Bytes 0 to 3 are EF BE from the FIFO and 04 03 from the DMA word, read little-endian.
    EXPECT_EQ(spu_dma_read(), 0x0304BEEFu);
    EXPECT_EQ(spu_dma_read(), 0x00000102u);
    spu_write(0x1F801DA6u, 0xFFFF);
    for (int i = 0; i < 3; ++i) spu_write(0x1F801DA8u, 0);
    // The last two bytes still hold 0x5A and 0x44, so the 0 is not simply what the memory
    // contains.
    EXPECT_EQ(spu_dma_read(), 0u) << "reads past the end answer 0";
    EXPECT_EQ(g_spu.transfer_addr, 2u);
    EXPECT_EQ(spu_dma_ready(), 1);
}

TEST_F(SpuRegisters, SnapshotLayoutAndRoundTrip) {
    busy_machine();
    std::vector<uint8_t> saved = snapshot();
    // 512 bytes of registers, 24 voice records of 106 bytes and 64 bytes of global state.
    ASSERT_EQ(saved.size(), 3120u);
    ASSERT_EQ(g_spu.irq_flag, 1);
    EXPECT_EQ(le16(saved, 2 * 0xD5), g_spu.spu_regs[0xD5]);  // control register
    EXPECT_EQ(g_spu.spu_regs[0xD5], spu_ctrl_read());
    EXPECT_EQ(le32(saved, 3056), g_spu.transfer_addr);
    EXPECT_EQ(le32(saved, 3060), g_spu.key_on_count);
    EXPECT_EQ(saved[3076], g_spu.irq_flag);
    EXPECT_EQ(le16(saved, 3077), g_spu.noise_lfsr);
    EXPECT_EQ(le32(saved, 3083), g_spu.rev_cur);
    EXPECT_EQ(le32(saved, 3104), g_spu.capture_pos);
    EXPECT_EQ(int16_t(le16(saved, 3108)), g_spu.sweep_main_env[0].level);
    EXPECT_EQ(le32(saved, 3110), g_spu.sweep_main_env[0].counter);
    const size_t v1 = 512 + 106;
    EXPECT_EQ(le32(saved, v1 + 4), g_spu.voices[1].cur_addr);
    EXPECT_EQ(le32(saved, v1 + 74), uint32_t(g_spu.voices[1].sample_idx));
    EXPECT_EQ(le16(saved, v1 + 87), g_spu.voices[1].env_level);
    EXPECT_EQ(saved[v1 + 93], g_spu.voices[1].env_phase);
    const size_t v2 = 512 + 2 * 106;
    EXPECT_EQ(int16_t(le16(saved, v2 + 94)), g_spu.sweep_voice_env[2][0].level);

    // The payload does not contain sound RAM. The copy must come before the next render, which
    // writes capture samples and reverb into it.
    std::vector<uint8_t> ram(spu_get_ram_ptr(), spu_get_ram_ptr() + SPU_RAM_BYTES);
    std::vector<int16_t> expected = render(3000);
    std::vector<uint8_t> after_expected = snapshot();

    // Scramble the machine, then restore payload and sound RAM.
    render(777);
    key_on_voices(0xFF0000);
    spu_write(kCtrl, 0);
    SpuDebugInfo before_stats;
    spu_debug_info(&before_stats);
    ASSERT_EQ(spu_snapshot_read(saved.data(), uint32_t(saved.size())), 1);
    std::memcpy(spu_get_ram_ptr(), ram.data(), ram.size());
    EXPECT_EQ(snapshot(), saved);
    SpuDebugInfo after_stats;
    spu_debug_info(&after_stats);
    EXPECT_EQ(after_stats.render_frames, before_stats.render_frames)
        << "statistics are not restored";
    // Equal samples and an equal final state show that nothing which affects the sound is left out
    // of the payload and sound RAM.
    EXPECT_EQ(render(3000), expected);
    EXPECT_EQ(snapshot(), after_expected);
}

TEST_F(SpuRegisters, SnapshotReadRefusesBadLengthsAndIndices) {
    busy_machine();
    const std::vector<uint8_t> good = snapshot();
    struct Corruption {
        const char* name;
        size_t offset;
        std::vector<uint8_t> bytes;
    };
    const size_t v0 = 512;
    // Each patch is little-endian and replaces one field: {0, 0, 8, 0} is 0x80000, the first
    // address past sound RAM, and {1, 0, 7, 0} is 0x70001.
    const Corruption cases[] = {
        {"voice active 2", v0 + 0, {2, 0, 0, 0}},
        {"current address past sound RAM", v0 + 4, {0, 0, 8, 0}},
        {"sample index 29", v0 + 74, {29, 0, 0, 0}},
        {"negative sample index", v0 + 74, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"envelope level 0x8000", v0 + 87, {0x00, 0x80}},
        {"envelope phase 4", v0 + 93, {4}},
        {"transfer address 0x80000", 3056, {0, 0, 8, 0}},
        {"irq flag 2", 3076, {2}},
        {"odd reverb position", 3083, {1, 0, 7, 0}},
        {"reverb phase 2", 3087, {2}},
        {"capture position 0x400", 3104, {0, 4, 0, 0}},
        {"odd capture position", 3104, {3, 0, 0, 0}},
        {"noise timer near the 32-bit edge", 3079, {0x00, 0x00, 0x00, 0x80}},
        {"reverb output beyond one sample", 3096, {0x01, 0x80, 0x00, 0x00}},
        {"held reverb input beyond every voice", 3088, {0x00, 0x00, 0x00, 0x7F}},
    };
    // Change the live state so a refused load can be told from an applied one.
    render(100);
    const std::vector<uint8_t> live = snapshot();
    ASSERT_NE(live, good);
    for (const Corruption& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bad = good;
        std::memcpy(bad.data() + c.offset, c.bytes.data(), c.bytes.size());
        EXPECT_EQ(spu_snapshot_read(bad.data(), uint32_t(bad.size())), 0);
        // A refused load must change nothing, not even the fields that come before the bad one.
        EXPECT_EQ(snapshot(), live);
    }
    for (uint32_t len : {0u, 3119u, 3121u}) {
        std::vector<uint8_t> b = good;
        // Keeps at least one byte, so that with length 0 the pointer is still valid and the length
        // is what gets refused.
        b.resize(std::max<size_t>(len, 1));
        EXPECT_EQ(spu_snapshot_read(b.data(), len), 0) << len;
    }
    EXPECT_EQ(spu_snapshot_read(nullptr, 3120), 0);
    EXPECT_EQ(snapshot(), live);
    spu_snapshot_write(nullptr);  // nothing happens
}

TEST_F(SpuRegisters, PartDigestsAreCrcsOfThePayloadBlocks) {
    busy_machine();
    std::vector<uint8_t> b = snapshot();
    uint32_t d[3];
    spu_snapshot_part_digests(&d[0], &d[1], &d[2]);
    EXPECT_EQ(d[0], crc32_compute(b.data(), 512));
    EXPECT_EQ(d[1], crc32_compute(b.data() + 512, 2544));
    EXPECT_EQ(d[2], crc32_compute(b.data() + 3056, 64));
    // A pitch write changes the register block alone, so the other two digests must stay as they
    // were.
    spu_write(0x1F801C04u, 0x0001);
    uint32_t e[3];
    spu_snapshot_part_digests(&e[0], &e[1], &e[2]);
    EXPECT_NE(e[0], d[0]);
    EXPECT_EQ(e[1], d[1]);
    EXPECT_EQ(e[2], d[2]);
}

TEST_F(SpuRegisters, EventRingKeepsTheNewestEvents) {
    EXPECT_EQ(spu_event_get(nullptr, 5), 0);
    SpuEvent none[1];
    EXPECT_EQ(spu_event_get(none, 1), 0);
    spu_write(voice_addr(4, SPU_V_PITCH), 0x0ABC);
    spu_write(voice_addr(4, SPU_V_ADSR_LO), 0x1111);
    spu_write(voice_addr(4, SPU_V_VOL_R), 0x2222);
    key_on_voices(1u << 4);
    SpuEvent e;
    // The three register writes above recorded nothing; the key-on is the one event, and it
    // carries a copy of those registers.
    ASSERT_EQ(spu_event_get(&e, 8), 1);
    EXPECT_EQ(e.kind, SPU_EV_KEYON);
    EXPECT_EQ(e.v, 4);
    EXPECT_EQ(e.pitch, 0x0ABC);
    EXPECT_EQ(e.adsr_lo, 0x1111);
    EXPECT_EQ(e.vol_r, 0x2222);
    spu_event_reset();
    // One event more than fits: number 0 is lost. The address equals the sequence number because
    // the reset restarts counting at 0.
    for (uint32_t i = 0; i < SPU_EVENT_RING_ENTRIES + 1u; ++i) spu_event_record(SPU_EV_IRQ, 255, i);
    EXPECT_EQ(spu_event_total(), uint64_t(SPU_EVENT_RING_ENTRIES) + 1u);
    std::vector<SpuEvent> all(SPU_EVENT_RING_ENTRIES + 10u);
    ASSERT_EQ(spu_event_get(all.data(), int(all.size())), int(SPU_EVENT_RING_ENTRIES));
    EXPECT_EQ(all[0].seq, 1u);
    EXPECT_EQ(all[0].addr, 1u);
    EXPECT_EQ(all[SPU_EVENT_RING_ENTRIES - 1].seq, uint64_t(SPU_EVENT_RING_ENTRIES));
    EXPECT_EQ(all[0].pitch, 0) << "no voice registers for the interrupt";
    spu_event_reset();
    EXPECT_EQ(spu_event_total(), 0u);
}

TEST_F(SpuRegisters, DebugViews) {
    busy_machine();
    SpuVoiceState vs;
    spu_get_voice_state(2, &vs);
    EXPECT_EQ(vs.active, uint32_t(g_spu.voices[2].active));
    EXPECT_EQ(vs.pitch, 0x0700 + 0x180 * 2);
    EXPECT_EQ(vs.cur_addr, g_spu.voices[2].cur_addr);
    EXPECT_EQ(vs.env, g_spu.voices[2].env_level);
    EXPECT_EQ(vs.vol_cur_l, g_spu.sweep_voice_env[2][0].level);
    EXPECT_EQ(vs.vol_cur_r, int16_t(0x7FFE));
    // 24 is one past the last voice. vs still holds voice 2's values here, so the zeros must come
    // from this call.
    spu_get_voice_state(24, &vs);
    EXPECT_EQ(vs.active, 0u);
    EXPECT_EQ(vs.pitch, 0u);

    SpuGlobalState gs;
    spu_get_global_state(&gs);
    EXPECT_EQ(gs.eon, 0x7u);
    EXPECT_EQ(gs.non, 0x2u);
    EXPECT_EQ(gs.kon, 0xFu);
    EXPECT_EQ(gs.koff, 0x8u);
    EXPECT_EQ(gs.reverb_on, 1);
    EXPECT_EQ(gs.reverb_mbase, 0x70000u);
    EXPECT_EQ(gs.sweep_l_mask, 1u << 2);
    EXPECT_EQ(gs.sweep_r_mask, 0u);
    EXPECT_EQ(gs.sweep_main, 1u);
    // Voice 3 is masked out because it is releasing and its state is not part of this check.
    EXPECT_EQ(gs.active_mask & 0x7u, 0x7u);

    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.main_l, int16_t(g_spu.sweep_main_env[0].level >> 1));
    EXPECT_EQ(info.main_r, 0x3FFF);
    // Bit 15 clear means a fixed volume, and bit 14 is then its sign: 0x4000 stands for -16384.
    spu_write(0x1F801D82u, 0x4000);
    spu_debug_info(&info);
    EXPECT_EQ(info.main_r, -16384) << "15-bit fixed volume, sign-extended";
    EXPECT_EQ(info.key_on_count, 4u);
    EXPECT_EQ(info.render_frames, 733u);
    spu_debug_info(nullptr);

    uint8_t buf[32];
    // Clipped at the end of sound RAM: 16 of the 32 bytes asked for exist.
    EXPECT_EQ(spu_ram_peek(0x7FFF0, buf, 32), 16u);
    EXPECT_EQ(spu_ram_peek(0x1000, buf, 16), 16u);
    EXPECT_EQ(buf[0], 0x13);
    EXPECT_EQ(spu_ram_peek(0x80000, buf, 4), 0u);
    EXPECT_EQ(spu_ram_peek(0, nullptr, 4), 0u);
}

}  // namespace
