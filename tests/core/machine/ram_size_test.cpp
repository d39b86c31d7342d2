// Main RAM size request and the mod memory regions: alignment rules, exact fits, the GPU-DMA
// address resolution, the bus view of both regions and the save-state payload. Allocations last
// for the life of a process, so each scenario runs in a fresh child process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "machine_fixture.h"

namespace {

int g_failures;
#define CHECK_EQ_U(a, b)                                                                       \
    do {                                                                                       \
        unsigned long long va_ = (unsigned long long)(a), vb_ = (unsigned long long)(b);       \
        if (va_ != vb_) {                                                                      \
            std::fprintf(stderr, "line %d: %s = 0x%llX, expected 0x%llX\n", __LINE__, #a, va_, \
                         vb_);                                                                 \
            ++g_failures;                                                                      \
        }                                                                                      \
    } while (0)

void run_isolated(void (*scenario)()) {
    ThreadsafeDeathTests threadsafe;
    EXPECT_EXIT(
        {
            g_failures = 0;
            scenario();
            std::fprintf(stderr, "failures=%d\n", g_failures);
            std::_Exit(g_failures == 0 ? 0 : 1);
        },
        testing::ExitedWithCode(0), "failures=0");
}

void alloc_rules() {
    CHECK_EQ_U(psx_mod_memory_snapshot_bytes(), 0);
    CHECK_EQ_U(psx_mod_memory_layout_cookie(), 0);
    CHECK_EQ_U(psx_mod_memory_alloc(16, 0), 0x9F000000u);
    CHECK_EQ_U(psx_mod_memory_alloc(4, 64), 0x9F000040u);
    CHECK_EQ_U(psx_mod_memory_alloc(4, 3), 0);
    CHECK_EQ_U(psx_mod_memory_alloc(4, 8192), 0);
    CHECK_EQ_U(psx_mod_memory_alloc(0, 4), 0);
    uint32_t rest = PSX_MOD_MEMORY_BYTES - psx_mod_memory_used();
    CHECK_EQ_U(psx_mod_memory_alloc(rest + 1, 1), 0);
    CHECK_EQ_U(psx_mod_memory_alloc(rest, 1), 0x9F000000u + PSX_MOD_MEMORY_BYTES - rest);
    CHECK_EQ_U(psx_mod_memory_used(), PSX_MOD_MEMORY_BYTES);
    CHECK_EQ_U(psx_mod_memory_alloc(1, 1), 0);
}

void gpu_dma_resolution() {
    CHECK_EQ_U(psx_mod_gpu_dma_memory_alloc(0x800, 4), 0x80800000u);
    CHECK_EQ_U(psx_mod_gpu_dma_resolve_address(0x80801000u), 0x00001000u);  // 2 KiB: RAM
    CHECK_EQ_U(psx_mod_gpu_dma_memory_alloc(0x1800, 4), 0x80800800u);
    CHECK_EQ_U(psx_mod_gpu_dma_resolve_address(0x80801000u), 0x00801000u);  // 8 KiB: region
    CHECK_EQ_U(psx_mod_gpu_dma_resolve_address(0x80801FFCu), 0x00801FFCu);
    CHECK_EQ_U(psx_mod_gpu_dma_resolve_address(0x80802000u), 0x00002000u);
    // Through the bus: mapped bytes read and write, the rest reads 0 and drops stores.
    psx_write_word(0x80801000u, 0x12345678u);
    CHECK_EQ_U(psx_read_word(0x00801000u), 0x12345678u);
    CHECK_EQ_U(psx_read_word(0x80802000u), 0);
    psx_write_word(0x80802000u, 1);
    CHECK_EQ_U(psx_read_word(0x80802000u), 0);
    uint32_t a = psx_mod_memory_alloc(8, 4);
    psx_write_half(a + 2, 0xBEEF);
    CHECK_EQ_U(psx_read_word(a), 0xBEEF0000u);
    CHECK_EQ_U(psx_read_byte(a + 8), 0xFF);
}

void snapshot_round_trip() {
    uint32_t a = psx_mod_memory_alloc(32, 4);
    uint32_t b = psx_mod_gpu_dma_memory_alloc(16, 4);
    psx_write_word(a, 0xA1A2A3A4u);
    psx_write_word(b + 12, 0xB1B2B3B4u);
    uint32_t n = psx_mod_memory_snapshot_bytes();
    CHECK_EQ_U(n, 16 + 32 + 16);
    CHECK_EQ_U(psx_mod_memory_layout_cookie(), (32u * 16777619u) ^ 16u ^ 0x4D4F4402u);
    std::vector<uint8_t> image(n);
    psx_mod_memory_snapshot_write(image.data());
    CHECK_EQ_U(image[0], 1);
    CHECK_EQ_U(image[6], 0x80);
    CHECK_EQ_U(image[8], 32);
    CHECK_EQ_U(image[12], 16);
    CHECK_EQ_U(psx_mod_memory_snapshot_validate(image.data(), n), 1);
    CHECK_EQ_U(psx_mod_memory_snapshot_validate(image.data(), n - 1), 0);
    CHECK_EQ_U(psx_mod_memory_snapshot_validate(nullptr, n), 0);
    psx_write_word(a, 0);
    psx_write_word(b + 12, 0);
    CHECK_EQ_U(psx_mod_memory_snapshot_read(image.data(), n), 1);
    CHECK_EQ_U(psx_read_word(a), 0xA1A2A3A4u);
    CHECK_EQ_U(psx_read_word(b + 12), 0xB1B2B3B4u);
    // A state whose header says A = 32 is refused once 64 bytes are in use.
    psx_mod_memory_alloc(32, 4);
    std::vector<uint8_t> bigger(psx_mod_memory_snapshot_bytes());
    std::copy(image.begin(), image.end(), bigger.begin());
    CHECK_EQ_U(psx_mod_memory_snapshot_read(bigger.data(), uint32_t(bigger.size())), 0);
    CHECK_EQ_U(psx_read_word(a), 0xA1A2A3A4u);
}

}  // namespace

TEST(RamSize, RequestTakesEffectAtApply) {
    psx_ram_reset_size_request();
    psx_ram_apply_size_request();
    EXPECT_EQ(g_psx_ram_size, 0x200000u);
    EXPECT_EQ(psx_ram_8mb_active(), 0);
    EXPECT_EQ(psx_mod_set_main_ram_8mb(7), 1);
    EXPECT_EQ(g_psx_ram_size, 0x200000u) << "only at the next apply";
    psx_ram_apply_size_request();
    EXPECT_EQ(g_psx_ram_mask, 0x7FFFFFu);
    EXPECT_EQ(psx_ram_8mb_active(), 1);
    psx_ram_reset_size_request();
    psx_ram_apply_size_request();
    EXPECT_EQ(g_psx_ram_mask, 0x1FFFFFu);
}

TEST(RamSize, ModMemoryAllocationRules) { run_isolated(alloc_rules); }
TEST(RamSize, GpuDmaRegionResolutionAndBusView) { run_isolated(gpu_dma_resolution); }
TEST(RamSize, SnapshotRoundTripAndLayoutRefusal) { run_isolated(snapshot_round_trip); }
