// Shared set-up for the device tests: the machine booted without a ROM (a reset clock and
// interrupt controller, zeroed RAM, every device at its start-up state).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include "cpu_state.h"
#include "dma_controller.h"
#include "interrupts.h"
#include "mdec_decoder.h"
#include "psx_device_service.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "sio_port.h"
}

class DeviceFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        g_event_step_conservative = 0;
        ASSERT_TRUE(psx_machine_boot(nullptr));
    }
    void TearDown() override { psx_in_device_service = 0; }

    static void poke(uint32_t address, uint32_t value) { psx_write_word(address, value); }
    static uint32_t peek(uint32_t address) { return psx_read_word(address); }
    static bool irq(int line) { return (i_stat >> line) & 1u; }
    static uint32_t chan(int c, int reg) { return 0x1F801080u + 16u * uint32_t(c) + uint32_t(reg); }
};
