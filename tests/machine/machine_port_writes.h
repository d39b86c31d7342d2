// Port writes that move each device's saved state away from its power-on state, so that a reset
// has something to undo and a load something to put back.
#pragma once

#include <stdint.h>

extern "C" {
#include "cpu_state.h"
}

namespace machine_test {

struct PortWrite {
    const char* module;
    uint32_t address;
    uint32_t value;
    int size;
};

inline constexpr PortWrite kDirty[] = {
    {"gpu", 0x1F801814u, 0x08000009u, 4},   // GP1 display mode: 320 wide, PAL, 24-bit
    {"dma", 0x1F8010F0u, 0x0BADF00Du, 4},   // DPCR
    {"timers", 0x1F801118u, 0x1234u, 2},    // counter 1 target
    {"sio", 0x1F80104Eu, 0x0088u, 2},       // JOY_BAUD
    {"spu", 0x1F801D80u, 0x3FFFu, 2},       // main volume left
    {"cdrom", 0x1F801800u, 0x01u, 1},       // index register
    {"mdec", 0x1F801824u, 0x60000000u, 4},  // MDEC control: DMA in and out enabled
};

inline void write_port(const PortWrite& w) {
    if (w.size == 4) psx_write_word(w.address, w.value);
    if (w.size == 2) psx_write_half(w.address, static_cast<uint16_t>(w.value));
    if (w.size == 1) psx_write_byte(w.address, static_cast<uint8_t>(w.value));
}

}  // namespace machine_test
