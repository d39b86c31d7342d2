// The guest-facing memory functions over the machine's RAM: stores cut to their width, a code
// word written by a plug-in marks its page for the interpreter, and the mod memory allocator's
// alignment rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "blank_bios_memory.h"
#include "temp_dir.h"

extern "C" {
#include "cpu_state.h"
#include "psx_memory.h"
#include "psx_mod_guest.h"
}

namespace {

class GuestMemory : public ::testing::Test {
  protected:
    void SetUp() override { mod_runtime_test::init_memory_with_blank_bios(dir_.path()); }
    zandrel_test::TempDir dir_{"zandrel-modmem"};
};

TEST_F(GuestMemory, StoresAndCodeWords) {
    psx_mod_write_half(0x80030010u, 0x12345678u);
    EXPECT_EQ(psx_mod_read_word(0x80030010u), 0x5678u) << "only the low 16 bits are stored";
    EXPECT_EQ(psx_mod_read_byte(0x80030011u), 0x56u);

    // A code word written through the uncached mirror lands in RAM and marks its physical page, so
    // that the dispatcher no longer runs the compiled body there.
    ASSERT_EQ(dirty_ram_is_dirty(0x00034000u), 0);
    psx_mod_write_code_word(0xA0034000u, 0x24020007u);
    EXPECT_EQ(psx_mod_read_word(0x80034000u), 0x24020007u);
    EXPECT_NE(dirty_ram_is_dirty(0x00034000u), 0);
    EXPECT_EQ(psx_mod_read_half(0x80034002u), 0x2402u);
}

TEST_F(GuestMemory, AllocationsTakePowerOfTwoAlignmentsUpTo4096) {
    struct Case {
        uint32_t length, alignment;
        bool granted;
    };
    for (const Case& c : {Case{5, 0, true}, Case{8, 3, false}, Case{8, 64, true},
                          Case{8, 4096, true}, Case{8, 8192, false}, Case{0, 4, false}}) {
        SCOPED_TRACE(std::to_string(c.length) + " aligned " + std::to_string(c.alignment));
        const uint32_t at = psx_mod_alloc_guest_memory(c.length, c.alignment);
        if (!c.granted) {
            EXPECT_EQ(at, 0u);
            continue;
        }
        ASSERT_NE(at, 0u);
        if (c.alignment) EXPECT_EQ(at % c.alignment, 0u);
        EXPECT_EQ(psx_mod_read_word(at), 0u) << "handed out zeroed";
    }
}

}  // namespace
