// The bus: RAM mirrors and segment aliases, every window's decode, the I/O port table (routing,
// lanes, open bus), I_STAT/I_MASK, cache isolation, the lock-step replay gate, guest console
// bytes, and memory_init with its BIOS-file failures.
#include "machine_fixture.h"
#include "temp_dir.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern "C" {
#include "cdrom.h"
#include "dma_controller.h"
#include "mdec_decoder.h"
#include "sio_port.h"
#include "spu_state.h"
#include "gpu_state.h"
#include "psx_dirty_ram.h"
#include "psx_guest_tty.h"
#include "psx_overlay.h"
#include "psx_ram_store.h"
#include "psx_store_short.h"
#include "psx_core_hooks.h"
#include "psx_trace_marks.h"
}

namespace fs = std::filesystem;

namespace {

// One scratch folder per process, removed when the process ends.
fs::path scratch_dir() {
    static const zandrel_test::TempDir dir("psx_bus_test");
    return dir.path();
}

// A BIOS image whose word i is 0xB0000000 + i, so every ROM read is recognisable.
fs::path bios_file(size_t bytes) {
    fs::path p = scratch_dir() / ("bios_" + std::to_string(bytes) + ".bin");
    if (!fs::exists(p)) {
        std::vector<uint8_t> image(bytes);
        for (size_t i = 0; i < bytes; ++i) {
            uint32_t word = 0xB0000000u + uint32_t(i / 4);
            image[i] = uint8_t(word >> (8 * (i % 4)));
        }
        std::ofstream(p, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(bytes));
    }
    return p;
}

}  // namespace

class MemoryBus : public MachineFixture {
  protected:
    void SetUp() override {
        MachineFixture::SetUp();
        gpu_register_with_core();
        psx_ram_reset_size_request();
        memory_init(bios_file(PSX_BIOS_ROM_BYTES).c_str());
    }
    void TearDown() override {
        psx_ram_reset_size_request();
        psx_ram_apply_size_request();
        memory_set_sr_ptr(nullptr);
        g_ls_mode = 0;
        psx_ram_store_hooks_changed();
    }
};

TEST_F(MemoryBus, RamMirrorsFollowActiveSizeAndSegmentsAlias) {
    uint8_t* ram = memory_get_ram_ptr();
    ram[0x001234] = 0x11;
    ram[0x201234] = 0x22;
    EXPECT_EQ(psx_read_word(0x80201234u), 0x11u) << "2 MiB: 0x201234 folds onto 0x1234";
    EXPECT_EQ(psx_read_byte(0x00601234u), 0x11u);
    psx_mod_set_main_ram_8mb(1);
    memory_init(bios_file(PSX_BIOS_ROM_BYTES).c_str());
    EXPECT_EQ(g_psx_ram_size, 0x800000u);
    EXPECT_EQ(g_psx_ram_mask, 0x7FFFFFu);
    EXPECT_EQ(psx_ram_8mb_active(), 1);
    ram[0x201234] = 0x22;
    EXPECT_EQ(psx_read_word(0x80201234u), 0x22u);
    // KUSEG, KSEG0 and KSEG1 reach the same little-endian bytes.
    psx_write_word(0xA0000100u, 0x44332211u);
    EXPECT_EQ(psx_read_word(0x00000100u), 0x44332211u);
    EXPECT_EQ(psx_read_half(0x80000102u), 0x4433u);
    EXPECT_EQ(psx_read_byte(0x80000101u), 0x22u);
}

TEST_F(MemoryBus, WindowsDecodeAsTheMapSays) {
    struct Case {
        uint32_t address;
        int size;
        uint32_t value;
        uint64_t openbus;  // open-bus reads counted
        uint64_t kseg2;    // KSEG2 reads counted
    };
    const uint32_t unused_mod = 0x1F000000u + ((psx_mod_memory_used() + 0x100u) & ~0xFu);
    const Case cases[] = {
        {unused_mod, 1, 0xFFu, 0, 0},  // unallocated mod memory reads all ones
        {0x1F7FFFF0u, 4, 0xFFFFFFFFu, 0, 0}, {0x1F7FFFF0u, 2, 0xFFFFu, 0, 0},
        {0x1F900000u, 4, 0u, 0, 0},  // unmapped, not open bus
        {0x05000000u, 4, 0u, 0, 0},          {0x9FFF0000u, 4, 0u, 0, 0},
        {0xBFC00000u, 4, 0xB0000000u, 0, 0},  // BIOS ROM word 0
        {0x9FC00008u, 4, 0xB0000002u, 0, 0}, {0xBFC7FFFCu, 4, 0xB001FFFFu, 0, 0},  // last ROM word
        {0xBFC00006u, 2, 0xB000u, 0, 0},     {0xFFFE0134u, 4, 0u, 0, 1},           // KSEG2
        {0xFFFE0130u, 1, 0u, 0, 1},  // cache control is word-only
        {0x1F801810u, 2, 0u, 1, 0},  // GP0 half: open bus
        {0x1F801064u, 4, 0u, 1, 0},  // unassigned I/O
        {0x1F801050u, 1, 0u, 1, 0},  // serial 0x50-0x5F bytes: open bus
        {0x1F801100u, 1, 0u, 1, 0},  // root counter bytes: open bus
        {0x1F801802u, 2, 0u, 1, 0},  // CD-ROM half: open bus
        {0x1F801C00u, 1, 0u, 1, 0},  // SPU byte: open bus
        {0x1F802000u, 2, 0u, 1, 0},  // expansion 2 half: counted
        {0x1F802000u, 4, 0u, 0, 0},  // expansion 2 word/byte: not counted
        {0x1F802023u, 1, 0u, 0, 0},          {0x1F803000u, 4, 0u, 1, 0},
    };
    for (const Case& c : cases) {
        uint64_t ob = g_io_openbus_reads, k2 = g_kseg2_ignored_reads;
        uint32_t v = c.size == 4   ? psx_read_word(c.address)
                     : c.size == 2 ? psx_read_half(c.address)
                                   : psx_read_byte(c.address);
        SCOPED_TRACE(testing::Message()
                     << std::hex << "address 0x" << c.address << " size " << c.size);
        EXPECT_EQ(v, c.value);
        EXPECT_EQ(g_io_openbus_reads - ob, c.openbus);
        EXPECT_EQ(g_kseg2_ignored_reads - k2, c.kseg2);
    }
    psx_write_word(0xFFFE0130u, 0x1E988u);
    EXPECT_EQ(psx_read_word(0xFFFE0130u), 0x1E988u);
    psx_write_word(0x1F800010u, 0xCAFEF00Du);
    EXPECT_EQ(psx_read_half(0x9F800012u), 0xCAFEu);
    psx_write_byte(0xBFC00000u, 0x55);  // ROM is read-only
    EXPECT_EQ(psx_read_word(0xBFC00000u), 0xB0000000u);
}

TEST_F(MemoryBus, SpuPortsReachTheSpu) {
    spu_init();
    // Half-word stores and loads reach the register file; a word store carries its low half.
    uint64_t io_before = g_mmio_access_count;
    psx_write_half(0x1F801D80u, 0x3FFFu);
    EXPECT_EQ(psx_read_half(0x1F801D80u), 0x3FFFu);
    EXPECT_EQ(psx_read_half(0x1F801DB8u), 0x7FFEu) << "current main volume";
    EXPECT_EQ(g_mmio_access_count - io_before, 3u);
    psx_write_word(0x1F801C04u, 0xABCD1234u);
    EXPECT_EQ(psx_read_word(0x1F801C04u), 0x1234u);
    // The transfer FIFO stores the low half of a word store at the transfer address.
    psx_write_half(0x1F801DA6u, 0x0200u);
    psx_write_word(0x1F801DA8u, 0x0001FFFFu);
    EXPECT_EQ(spu_get_ram_ptr()[0x1000], 0xFFu);
    EXPECT_EQ(spu_get_ram_ptr()[0x1001], 0xFFu);
    EXPECT_EQ(spu_get_ram_ptr()[0x1002], 0x00u);
    spu_init();
}

TEST_F(MemoryBus, GpuPortsReachTheGpu) {
    gpu_init();
    // GP1 reset, then a texture-page command through GP0: its low bits show up in GPUSTAT.
    psx_write_word(0x1F801814u, 0x00000000u);
    const uint32_t before = psx_read_word(0x1F801814u);
    EXPECT_EQ(before, gpu_read_gpustat());
    psx_write_word(0x1F801810u, 0xE100001Fu);
    EXPECT_EQ(psx_read_word(0x1F801814u) & 0x1Fu, 0x1Fu);
    // A GP0 word written by ordinary code is tagged with the port address.
    EXPECT_EQ(g_gpu.gp0_next_source_addr, 0x1F801810u);
    // Display enable (GP1 0x03) drives GPUSTAT bit 23.
    psx_write_word(0x1F801814u, 0x03000000u);
    EXPECT_EQ(psx_read_word(0x1F801814u) & (1u << 23), 0u);
    psx_write_word(0x1F801814u, 0x03000001u);
    EXPECT_NE(psx_read_word(0x1F801814u) & (1u << 23), 0u);
}

TEST_F(MemoryBus, CdromPortsReachTheController) {
    cdrom_init(nullptr);
    // Bank 1 of port 2 is the interrupt enable; bank 0 of port 3 reads it back.
    psx_write_byte(0x1F801800u, 1);
    psx_write_byte(0x1F801802u, 0x15);
    psx_write_byte(0x1F801800u, 0);
    EXPECT_EQ(psx_read_byte(0x1F801803u), 0x15u);
    // Status: bank 0, parameter FIFO empty and not full.
    EXPECT_EQ(psx_read_byte(0x1F801800u), 0x18u);
    // Test 0x20 through the parameter and command ports answers the controller's version.
    psx_write_byte(0x1F801802u, 0x20);
    psx_write_byte(0x1F801801u, 0x19);
    const uint8_t expected[4] = {0x94, 0x09, 0x19, 0xC0};
    for (uint8_t b : expected) EXPECT_EQ(psx_read_byte(0x1F801801u), b);
    // A 32-bit store reaches the port with its low byte.
    psx_write_word(0x1F801800u, 0x00000101u);
    EXPECT_EQ(psx_read_byte(0x1F801800u) & 3u, 1u);
    psx_write_byte(0x1F801800u, 0);
}

TEST_F(MemoryBus, DmaSerialAndMdecPortsReachTheirDevicesWithLanes) {
    dma_init();
    EXPECT_EQ(psx_read_word(0x1F8010F0u), 0x07654321u);
    EXPECT_EQ(psx_read_half(0x1F8010F2u), 0x0765u);
    EXPECT_EQ(psx_read_byte(0x1F8010F3u), 0x07u);
    psx_write_half(0x1F8010F2u, 0xBEEFu);  // the whole bus word: zero outside its lanes
    EXPECT_EQ(dma_get_dpcr(), 0xBEEF0000u);
    psx_write_byte(0x1F8010F1u, 0x5Au);
    EXPECT_EQ(dma_get_dpcr(), 0x00005A00u);
    psx_write_word(0x1F8010F0u, 0x07654321u);
    EXPECT_EQ(dma_get_dpcr(), 0x07654321u);

    sio_init();
    EXPECT_EQ(psx_read_word(0x1F801044u), 5u) << "JOY_STAT after reset";
    EXPECT_EQ(psx_read_byte(0x1F801041u), 0xFFu) << "a byte read anywhere in the data word is RX";
    psx_write_half(0x1F801048u, 0x0123u);
    EXPECT_EQ(psx_read_half(0x1F801048u), 0x0123u);
    uint32_t gated = sio_get_tx_gated();
    psx_write_byte(0x1F801043u, 0x7Fu);  // lands on TX; transmit is disabled
    EXPECT_EQ(sio_get_tx_gated(), gated + 1u);

    mdec_init();
    EXPECT_EQ(psx_read_word(0x1F801824u), 0x8604FFFFu);
    EXPECT_EQ(psx_read_half(0x1F801826u), 0x8604u);
    psx_write_word(0x1F801820u, 0x60000000u);  // scale table: 32 parameter words to come
    EXPECT_EQ(psx_read_word(0x1F801824u), 0xA004001Fu);
}

TEST_F(MemoryBus, BusRegistersStoreAndMergeLanes) {
    psx_write_word(0x1F801008u, 0x11223344u);
    psx_write_byte(0x1F80100Au, 0xAB);
    EXPECT_EQ(psx_read_word(0x1F801008u), 0x00AB0000u) << "a 32-bit register takes the bus word";
    psx_write_half(0x1F801008u, 0x5566u);
    EXPECT_EQ(psx_read_word(0x1F801008u), 0x00005566u);
    EXPECT_EQ(psx_read_byte(0x1F801009u), 0x55u);
    psx_write_word(0x1F801060u, 0x00000B88u);
    psx_write_byte(0x1F801061u, 0x07);
    EXPECT_EQ(psx_read_word(0x1F801060u), 0x00000788u);
    EXPECT_EQ(psx_read_half(0x1F801060u), 0x0788u);
}

TEST_F(MemoryBus, IstatWriteAcknowledgesOnlyZeroBits) {
    i_stat = 0x5;
    uint64_t acks = g_vblank_ack_count;
    psx_write_word(0x1F801070u, 0xFFFFFFFEu);
    EXPECT_EQ(i_stat, 0x4u);
    EXPECT_EQ(g_vblank_ack_count - acks, 1u);
    i_stat = 0x705;
    psx_write_byte(0x1F801071u, 0x00);  // the byte lane covers bits 8-15 only
    EXPECT_EQ(i_stat, 0x005u);
    psx_write_half(0x1F801070u, 0xFFFB);
    EXPECT_EQ(i_stat, 0x001u);
    i_stat = 0x7FF;
    EXPECT_EQ(psx_read_half(0x1F801072u), 0u);
    EXPECT_EQ(psx_read_byte(0x1F801071u), 0x07u);
}

TEST_F(MemoryBus, ImaskWriteMergesLaneAndTracesWrapping) {
    i_mask = 0x101;
    int32_t idx0 = 0;
    uint32_t total0 = 0;
    memory_get_imask_trace(&idx0, &total0);
    uint32_t set0 = memory_get_imask_bit7_set_count();
    psx_write_byte(0x1F801074u, 0x80);  // replaces bits 0-7, keeps bit 8
    EXPECT_EQ(i_mask, 0x180u);
    int32_t idx = 0;
    uint32_t total = 0;
    ImaskTraceEntry* ring = memory_get_imask_trace(&idx, &total);
    const ImaskTraceEntry& e = ring[idx0];
    EXPECT_EQ(e.old_mask, 0x101u);
    EXPECT_EQ(e.new_mask, 0x180u);
    EXPECT_EQ(e.width, 8);
    EXPECT_EQ(e.bit7_set, 1);
    EXPECT_EQ(e.bit7_clear, 0);
    EXPECT_EQ(memory_get_imask_bit7_set_count() - set0, 1u);
    EXPECT_EQ(total - total0, 1u);
    psx_write_half(0x1F801076u, 0xFFFF);  // upper half: above bit 10, nothing changes
    EXPECT_EQ(i_mask, 0x180u);
    psx_write_word(0x1F801074u, 0xFFFFFFFFu);
    EXPECT_EQ(i_mask, 0x7FFu);
    for (int i = 0; i < PSX_IMASK_TRACE_SIZE; ++i) psx_write_word(0x1F801074u, 0);
    memory_get_imask_trace(&idx, &total);
    EXPECT_EQ(idx, (idx0 + 3) % PSX_IMASK_TRACE_SIZE);
    EXPECT_EQ(total - total0, uint32_t(PSX_IMASK_TRACE_SIZE + 3));
}

TEST_F(MemoryBus, IsolatedCacheStoresReachScratchpadOnlyUnlessHost) {
    uint32_t sr = 0;
    memory_set_sr_ptr(&sr);
    psx_write_word(0xFFFE0130u, 0x80u);
    sr = 0x10000u;  // isolate the cache
    psx_write_word(0x80000010u, 0xA1B2C3D4u);
    EXPECT_EQ(memory_get_ram_ptr()[0x10], 0u);
    EXPECT_EQ(psx_read_word(0x1F800010u), 0xA1B2C3D4u);
    psx_write_word(0xFFFE0130u, 0x81u);  // isolated too: cache control keeps 0x80
    EXPECT_EQ(memory_get_cache_ctrl(), 0x80u);
    psx_host_write_word(0x80000010u, 0x01020304u);
    EXPECT_EQ(psx_read_word(0x80000010u), 0x01020304u);
    EXPECT_EQ(psx_read_word(0x1F800010u), 0xA1B2C3D4u);
    sr = 0;
    psx_write_word(0xFFFE0130u, 0x81u);
    sr = 0x10000u;  // data cache bit set: the bytes go nowhere
    psx_write_word(0x80000020u, 0x99u);
    EXPECT_EQ(psx_read_word(0x1F800020u), 0u);
    EXPECT_EQ(psx_read_word(0x80000020u), 0u);
    EXPECT_EQ(memory_get_sr(), 0x10000u);
    sr = 0;
    psx_write_word(0xFFFE0130u, 0u);
    memory_set_sr_ptr(nullptr);  // detached: the status register reads as zero, stores land
    EXPECT_EQ(memory_get_sr(), 0u);
    psx_write_word(0x80000020u, 0x77u);
    EXPECT_EQ(psx_read_word(0x80000020u), 0x77u);
}

int s_overlay_flushes;
void count_overlay_flush() { ++s_overlay_flushes; }

// A guest store into a plain RAM page (no store effect armed) takes the short path, in the bus's
// entry points and inline in generated code alike; every hook in front of RAM still sees it: the
// overlay cycle flush, cache isolation, lock-step replay and KSEG2. Stores of each width land
// aligned and are counted.
struct StoreForm {
    const char* name;
    void (*word)(CPUState*, uint32_t, uint32_t);
    void (*half)(CPUState*, uint32_t, uint16_t);
    void (*byte)(CPUState*, uint32_t, uint8_t);
};
const StoreForm kStoreForms[] = {
    {"the bus's entry points", [](CPUState*, uint32_t a, uint32_t v) { psx_write_word(a, v); },
     [](CPUState*, uint32_t a, uint16_t v) { psx_write_half(a, v); },
     [](CPUState*, uint32_t a, uint8_t v) { psx_write_byte(a, v); }},
    {"generated code's stores",
     [](CPUState* c, uint32_t a, uint32_t v) { psx_store_word(c, a, v, 0x80010000u); },
     [](CPUState* c, uint32_t a, uint16_t v) { psx_store_half(c, a, v, 0x80010000u); },
     [](CPUState* c, uint32_t a, uint8_t v) { psx_store_byte(c, a, v, 0x80010000u); }},
};

TEST_F(MemoryBus, HooksStillSeeStoresIntoPlainRamPages) {
    constexpr uint32_t kAddr = 0x80100010u, kPhys = 0x100010u;
    for (const StoreForm& f : kStoreForms) {
        SCOPED_TRACE(f.name);
        dirty_ram_reset_for_boot();
        ASSERT_NE(g_psx_ram_store_plain[kPhys >> 12], 0u);
        uint8_t* ram = memory_get_ram_ptr();
        std::memset(ram + kPhys, 0, 8);
        const uint64_t stores = g_guest_store_count;
        f.word(&cpu, kAddr + 2, 0x11223344u);  // forced to the word
        f.half(&cpu, kAddr + 5, 0x5566);       // forced to the half-word
        f.byte(&cpu, 0x00100017u, 0x77);       // KUSEG alias
        EXPECT_EQ(g_guest_store_count, stores + 3);
        EXPECT_EQ(psx_read_word(kAddr), 0x11223344u);
        EXPECT_EQ(psx_read_word(kAddr + 4), 0x77005566u);

        s_overlay_flushes = 0;
        psx_exec_set_overlay_flush(count_overlay_flush);
        f.word(&cpu, kAddr, 1);
        psx_exec_set_overlay_flush(nullptr);
        EXPECT_EQ(s_overlay_flushes, 1);
        EXPECT_EQ(psx_read_word(kAddr), 1u);

        // Isolated cache in scratchpad mode: the bytes reach the scratchpad. The bus watches the
        // CPU record's status register, as the machine attaches it.
        uint32_t& sr = cpu.cop0[PSX_COP0_SR];
        memory_set_sr_ptr(&sr);
        sr = 0;
        psx_write_word(0xFFFE0130u, 0x80u);
        sr = 0x10000u;
        f.word(&cpu, kAddr, 0xCAFEF00Du);
        sr = 0;
        psx_write_word(0xFFFE0130u, 0u);
        memory_set_sr_ptr(nullptr);
        EXPECT_EQ(psx_read_word(kAddr), 1u);
        EXPECT_EQ(psx_read_word(0x1F800010u), 0xCAFEF00Du);
        psx_write_word(0x1F800010u, 0u);

        g_ls_mode = 2;
        psx_ram_store_hooks_changed();
        f.byte(&cpu, kAddr, 0xEE);
        g_ls_mode = 0;
        psx_ram_store_hooks_changed();
        EXPECT_EQ(ram[kPhys], 1u);

        const uint64_t ignored = g_kseg2_ignored_writes;
        f.word(&cpu, 0xC0100010u, 0xBADu);
        EXPECT_EQ(g_kseg2_ignored_writes, ignored + 1);
        EXPECT_EQ(psx_read_word(kAddr), 1u);
    }
}

// RAM repeats at its active size below 8 MiB: a store into a mirror past the size lands on the
// RAM it names, in both store forms, and at 8 MiB the same address is RAM of its own. The mirror
// pages have no free line, so the short path, which takes the address as it stands, never sees
// them; switching the size renews the table.
TEST_F(MemoryBus, StoresIntoMirrorsPastTheRamSizeLandOnTheRamTheyName) {
    constexpr uint32_t kPhys = 0x100010u, kMirror = 0x80000000u | (kPhys + 0x600000u);
    for (const StoreForm& f : kStoreForms) {
        SCOPED_TRACE(f.name);
        psx_ram_reset_size_request();
        memory_init(bios_file(PSX_BIOS_ROM_BYTES).c_str());
        psx_ram_store_reset_switches();  // the store guards known now: the free lines are set
        uint8_t* ram = memory_get_ram_ptr();
        ASSERT_NE(psx_ram_store_is_plain(kPhys, 4), 0);
        EXPECT_EQ(psx_ram_store_is_plain(kPhys + 0x200000u, 4), 0) << "the first mirror";
        EXPECT_EQ(psx_ram_store_is_plain(kMirror, 4), 0);
        const uint64_t stores = g_guest_store_count;
        f.word(&cpu, kMirror, 0x13572468u);
        f.byte(&cpu, kMirror + 4, 0x5A);
        EXPECT_EQ(g_guest_store_count, stores + 2);
        EXPECT_EQ(psx_read_word(0x80000000u | kPhys), 0x13572468u);
        EXPECT_EQ(ram[kPhys + 4], 0x5Au);
        EXPECT_EQ(ram[kPhys + 0x600000u], 0u) << "nothing past the active size";

        psx_mod_set_main_ram_8mb(1);
        psx_ram_apply_size_request();
        EXPECT_NE(psx_ram_store_is_plain(kMirror, 4), 0) << "8 MiB: the page is RAM of its own";
        f.word(&cpu, kMirror, 0x2468ACE0u);
        EXPECT_EQ(psx_read_word(kMirror), 0x2468ACE0u);
        EXPECT_EQ(psx_read_word(0x80000000u | kPhys), 0x13572468u);
        psx_ram_reset_size_request();
        psx_ram_apply_size_request();
        EXPECT_EQ(psx_ram_store_is_plain(kMirror, 4), 0) << "back at 2 MiB: a mirror again";
    }
}

TEST_F(MemoryBus, ReplayModeStoresChangeNothing) {
    g_ls_mode = 2;
    psx_ram_store_hooks_changed();
    uint64_t stores = g_guest_store_count;
    psx_write_word(0x80000040u, 0xDEADBEEFu);
    psx_write_byte(0x1F800000u, 0x12);
    g_ls_mode = 0;
    psx_ram_store_hooks_changed();
    EXPECT_EQ(psx_read_word(0x80000040u), 0u);
    EXPECT_EQ(psx_read_byte(0x1F800000u), 0u);
    EXPECT_EQ(g_guest_store_count, stores);
}

TEST_F(MemoryBus, ExpansionTwoTransmitByteIsGuestConsole) {
    psx_guest_tty_reset();
    uint64_t total0 = 0;
    psx_guest_tty_snapshot(nullptr, 0, &total0);
    uint64_t ob = g_io_openbus_writes;
    testing::internal::CaptureStderr();
    for (char ch : std::string("hi\n")) psx_write_byte(0x1F802023u, uint8_t(ch));
    psx_write_byte(0x1F802020u, 'x');          // another expansion-2 byte: dropped
    psx_write_word(0x1F802020u, 0x41414141u);  // dropped, not counted
    psx_write_half(0x1F802022u, 0x4141u);      // dropped, counted
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "tty: hi\n");
    uint64_t total = 0;
    psx_guest_tty_snapshot(nullptr, 0, &total);
    EXPECT_EQ(total - total0, 3u);
    EXPECT_EQ(g_io_openbus_writes - ob, 1u);
}

TEST_F(MemoryBus, InitZeroesMemoryAndSumsBios) {
    psx_write_word(0x80000000u, 1);
    psx_write_word(0x1F800000u, 2);
    psx_write_word(0x1F801000u, 3);
    i_stat = 5;
    i_mask = 6;
    memory_init(bios_file(PSX_BIOS_ROM_BYTES).c_str());
    EXPECT_EQ(psx_read_word(0x80000000u), 0u);
    EXPECT_EQ(psx_read_word(0x1F800000u), 0u);
    EXPECT_EQ(psx_read_word(0x1F801000u), 0u);
    EXPECT_EQ(i_stat, 0u);
    EXPECT_EQ(i_mask, 0u);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < PSX_BIOS_ROM_BYTES / 4; ++i) sum += 0xB0000000u + i;
    EXPECT_EQ(memory_get_bios_checksum(), sum);
    psx_write_byte(0x80000003u, 9);
    memory_clear_low_boot_scratch();
    EXPECT_EQ(psx_read_word(0x80000000u), 0u);
}

TEST_F(MemoryBus, BiosFileFailuresStopWithTheirReason) {
    const std::string short_bios = bios_file(PSX_BIOS_ROM_BYTES - 1).string();
    const std::string missing = (scratch_dir() / "no_such_bios.bin").string();
    const std::string dir = scratch_dir().string();
    EXPECT_EXIT(
        {
            if (chdir(dir.c_str()) != 0) _exit(99);
            memory_init(short_bios.c_str());
        },
        testing::ExitedWithCode(1),
        "FATAL: BIOS file .*bios_524287.bin is 524287 bytes \\(expected 524288\\)");
    EXPECT_EXIT(
        {
            if (chdir(dir.c_str()) != 0) _exit(99);
            memory_init(missing.c_str());
        },
        testing::ExitedWithCode(1), "FATAL: cannot open BIOS file: .*no_such_bios.bin");
}

namespace {
std::vector<std::string> g_recorded;
void rec_read_watch(uint32_t p, uint32_t v) {
    g_recorded.push_back("read " + std::to_string(p) + "=" + std::to_string(v));
}
void rec_write(uint32_t p, uint32_t old, uint32_t v, int size) {
    g_recorded.push_back("write " + std::to_string(p) + " " + std::to_string(old) + "->" +
                         std::to_string(v) + "/" + std::to_string(size));
}
void rec_mmio(uint32_t a, uint32_t, int width) {
    g_recorded.push_back("mmio " + std::to_string(a) + "/" + std::to_string(width));
}
const PsxDebugRecorders kRecorders = {rec_read_watch, rec_write, rec_mmio, rec_mmio,
                                      nullptr,        nullptr,   nullptr,  nullptr,
                                      nullptr,        nullptr,   nullptr};
}  // namespace

// The bus reports RAM reads and stores to the registered recorders only while their marks are
// set, and every I/O port access; unregistered, the same accesses record nothing.
TEST_F(MemoryBus, RamAndPortAccessesReachTheRegisteredDebugRecorders) {
    g_recorded.clear();
    psx_write_word(0x80000200u, 5u);
    psx_core_register_debug_recorders(&kRecorders);
    psx_write_word(0x80000200u, 6u);
    (void)psx_read_word(0x80000200u);
    g_ram_write_trace_active = 1;
    g_ram_read_watch_active = 1;
    psx_write_word(0x80000200u, 7u);
    (void)psx_read_word(0xA0000200u);
    (void)psx_read_word(0x1F801100u);
    g_ram_write_trace_active = 0;
    g_ram_read_watch_active = 0;
    psx_core_register_debug_recorders(nullptr);
    (void)psx_read_word(0x1F801100u);
    const std::vector<std::string> want = {"write 512 6->7/4", "read 512=7",
                                           "mmio " + std::to_string(0x1F801100u) + "/4"};
    EXPECT_EQ(g_recorded, want);
}

// The memory-control registers are 32 bits wide: a narrow store writes the whole bus word, its
// data in the addressed lanes and zero in the others.
TEST(MemoryControlPorts, NarrowStoresWriteTheWholeBusWord) {
    const struct {
        uint32_t address;
        int size;
        uint32_t data, expect;
    } cases[] = {
        {0x1F801014u, 2, 0x31E1u, 0x000031E1u},
        {0x1F801016u, 2, 0x2009u, 0x20090000u},
        {0x1F801019u, 1, 0x08u, 0x00000800u},
        {0x1F801020u, 1, 0x25u, 0x00000025u},
    };
    for (const auto& c : cases) {
        const uint32_t word = c.address & ~3u;
        psx_write_word_raw(word, 0xFFFFFFFFu);
        if (c.size == 1)
            psx_write_byte_raw(c.address, static_cast<uint8_t>(c.data));
        else
            psx_write_half_raw(c.address, static_cast<uint16_t>(c.data));
        EXPECT_EQ(psx_read_word_raw(word), c.expect) << std::hex << c.address;
    }
}
