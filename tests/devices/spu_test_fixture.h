// A freshly initialised SPU and audio trace for the SPU tests, with helpers that write ADPCM
// blocks into sound RAM, program a voice through its registers and render frames.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
#include "audio_trace.h"
#include "interrupts.h"
#include "psx_machine.h"
#include "spu_internal.h"
}

class SpuTest : public ::testing::Test {
  protected:
    static constexpr uint32_t kCtrl = 0x1F801DAAu;
    static constexpr uint16_t kEnable = 0x8000u;

    void SetUp() override {
        unsetenv("PSX_AUDIO_SHADOW");
        spu_shadow_set_enabled(0);
        ASSERT_TRUE(psx_machine_boot(nullptr));
        audio_trace_init();
    }
    void TearDown() override { spu_init(); }

    static uint32_t voice_addr(int k, int reg) {
        return 0x1F801C00u + 16u * uint32_t(k) + 2u * uint32_t(reg);
    }

    // One 16-byte ADPCM block: header, flags and the 14 data bytes (all equal to fill).
    static void put_block(uint32_t addr, uint8_t header, uint8_t flags, uint8_t fill) {
        uint8_t* ram = spu_get_ram_ptr();
        ram[addr] = header;
        ram[addr + 1] = flags;
        std::memset(ram + addr + 2, fill, 14);
    }
    static void put_block_data(uint32_t addr, uint8_t header, uint8_t flags,
                               const uint8_t (&data)[14]) {
        uint8_t* ram = spu_get_ram_ptr();
        ram[addr] = header;
        ram[addr + 1] = flags;
        std::memcpy(ram + addr + 2, data, 14);
    }

    struct VoiceSetup {
        uint16_t vol_l = 0x3FFF, vol_r = 0x3FFF, pitch = 0x1000;
        uint32_t start = 0x1000;
        uint16_t adsr_lo = 0x00FF;  // attack rate 0 linear, slowest decay, sustain level 15
        uint16_t adsr_hi = 0x0000;  // sustain rate 0 increasing (held at full), release rate 0
        uint32_t repeat = 0;
    };
    static void program_voice(int k, const VoiceSetup& v) {
        spu_write(voice_addr(k, SPU_V_VOL_L), v.vol_l);
        spu_write(voice_addr(k, SPU_V_VOL_R), v.vol_r);
        spu_write(voice_addr(k, SPU_V_PITCH), v.pitch);
        spu_write(voice_addr(k, SPU_V_START), uint16_t(v.start >> 3));
        spu_write(voice_addr(k, SPU_V_ADSR_LO), v.adsr_lo);
        spu_write(voice_addr(k, SPU_V_ADSR_HI), v.adsr_hi);
        spu_write(voice_addr(k, SPU_V_REPEAT), uint16_t(v.repeat >> 3));
    }
    static void key_on_voices(uint32_t mask) {
        spu_write(0x1F801D88u, uint16_t(mask & 0xFFFFu));
        if (mask >> 16) spu_write(0x1F801D8Au, uint16_t(mask >> 16));
    }
    static std::vector<int16_t> render(int frames) {
        std::vector<int16_t> out(size_t(frames) * 2, 0x5555);
        spu_render(out.data(), frames);
        return out;
    }
    static const SpuVoice& voice(int k) { return g_spu.voices[k]; }
};
