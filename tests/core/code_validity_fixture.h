// A zeroed RAM and ROM, a fake active BIOS image record with no kernel tables, and freshly reset
// kernel-bless, dirty-RAM and store-filter state, for the code-validity and store-effect tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

extern "C" {
#include "cpu_state.h"
#include "fntrace.h"
#include "psx_dirty_ram.h"
#include "psx_kernel_bless.h"
#include "psx_memory.h"
#include "psx_ram_store.h"
}

class CodeValidityFixture : public ::testing::Test {
  protected:
    static uint8_t* ram() { return memory_get_ram_ptr(); }
    static uint8_t* rom() { return const_cast<uint8_t*>(memory_get_bios_rom_ptr()); }

    void SetUp() override {
        for (const char* v : {"PSX_KERNEL_BLESS", "PSX_KERNEL_PATCH_RANGES", "PSX_FORCE_INTERP",
                              "PSX_SHELLWIN_INTERP", "PSX_GRUX_CARD_EVCB_PROTECT"})
            unsetenv(v);
        std::memset(ram(), 0, PSX_RAM_ARRAY_BYTES);
        std::memset(rom(), 0, PSX_BIOS_ROM_BYTES);
        std::memset(&psx_bios_image, 0, sizeof psx_bios_image);
        psx_bios_kernel_bodies = nullptr;
        psx_bios_kernel_body_count = 0;
        psx_bios_kernel_patch_ranges = nullptr;
        psx_bios_kernel_patch_range_count = 0;
        g_text_image_lo = 0x10000u;
        g_overlay_region_floor = 0x98000u;
        g_debug_last_store_pc = 0;
        fntrace_set_game_range(0x80010000u);  // the game has not started
        dirty_ram_reset_switches();
        psx_ram_store_reset_switches();
        dirty_ram_register_text_image(0, nullptr, 0);
        dirty_ram_reset_for_boot();
        psx_kernel_bless_reset_for_boot();
    }

    // A 32-bit guest store from the given store PC (the bus path generated code takes).
    static void store32(uint32_t phys, uint32_t value, uint32_t pc = 0x80020000u) {
        g_debug_last_store_pc = pc;
        psx_write_word(0x80000000u | phys, value);
    }
    static uint32_t ram_word(uint32_t phys) {
        uint32_t v;
        std::memcpy(&v, ram() + phys, 4);
        return v;
    }
    static void put_word(uint8_t* base, uint32_t off, uint32_t v) {
        std::memcpy(base + off, &v, 4);
    }
};
