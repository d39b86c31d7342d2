// Shared set-up for the device tests: a reset clock and interrupt controller, zeroed RAM, and the
// DMA controller, MDEC and serial port at their start-up state.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include "cpu_state.h"
#include "devices_core_link.h"
#include "dma_controller.h"
#include "interrupts.h"
#include "mdec_decoder.h"
#include "psx_device_service.h"
#include "psx_memory.h"
#include "sio_port.h"
}

class DeviceFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        g_ls_replay_active = 0;
        g_event_step_conservative = 0;
        psx_in_device_service = 0;
        devices_register_with_core();
        interrupts_init();
        psx_cycles_reset_for_boot();
        std::memset(memory_get_ram_ptr(), 0, PSX_RAM_2MB);
        i_stat = 0;
        i_mask = 0;
        dma_init();
        mdec_init();
        sio_init();
    }
    void TearDown() override { psx_in_device_service = 0; }

    static void poke(uint32_t address, uint32_t value) { psx_write_word(address, value); }
    static uint32_t peek(uint32_t address) { return psx_read_word(address); }
    static bool irq(int line) { return (i_stat >> line) & 1u; }
    static uint32_t chan(int c, int reg) { return 0x1F801080u + 16u * uint32_t(c) + uint32_t(reg); }
};
