// The machine's one boot and reset: the CPU record at the console's values and bound once, the ROM
// kept across resets, every module row back at its boot state after a reset and its saved state
// taken back whole, the registered rows reset after the built-in ones, and the upward tables
// registered by the boot (and unset by a boot without them).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "machine_port_writes.h"
#include "temp_dir.h"

extern "C" {
#include "interrupts.h"
#include "psx_core_hooks.h"
#include "psx_machine.h"
#include "psx_memory.h"
}

namespace {

std::vector<uint8_t> saved(const PsxMachineModule& m) {
    std::vector<uint8_t> bytes(m.save(nullptr));
    EXPECT_EQ(m.save(bytes.data()), bytes.size()) << m.name;
    return bytes;
}

TEST(MachineBoot, CpuRecordHoldsTheConsolesResetValuesBoundToTheBus) {
    CPUState cpu;
    std::memset(&cpu, 0xA5, sizeof cpu);  // whatever the record held before
    PsxMachineConfig machine{};
    machine.cpu = &cpu;
    ASSERT_TRUE(psx_machine_boot(&machine));
    EXPECT_EQ(psx_machine_cpu(), &cpu);
    EXPECT_EQ(cpu.pc, 0xBFC00000u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_SR], 0x00400000u);
    EXPECT_EQ(cpu.gte_data[31], 32u) << "LZCR is the leading-bit count of the zero LZCS";
    EXPECT_EQ(cpu.ld_which_t, PSX_LD_NONE);
    EXPECT_EQ(cpu.ld_which_prev, PSX_LD_NONE);
    for (int r = 0; r < 32; ++r) EXPECT_EQ(cpu.gpr[r], 0u) << r;
    EXPECT_EQ(cpu.read_word, psx_read_word);
    EXPECT_EQ(cpu.write_byte, psx_write_byte);
    // The bus reads SR, and the interrupt controller writes CAUSE, through the record the
    // machine bound; a reset leaves no pending line behind in either.
    cpu.cop0[PSX_COP0_SR] = 0x00010000u;
    EXPECT_EQ(memory_get_sr(), 0x00010000u);
    i_mask = 1u;
    psx_irq_raise(0, 0);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE] & 0x400u, 0x400u);
    psx_machine_reset();
    EXPECT_EQ(memory_get_sr(), 0x00400000u);
    EXPECT_EQ(cpu.cop0[PSX_COP0_CAUSE], 0u);
    EXPECT_EQ(i_stat, 0u);
    memory_set_sr_ptr(nullptr);
    psx_irq_set_cause_ptr(nullptr);

    // Without a record of its own the machine uses its own one.
    ASSERT_TRUE(psx_machine_boot(nullptr));
    EXPECT_NE(psx_machine_cpu(), &cpu);
    EXPECT_EQ(psx_machine_cpu()->pc, 0xBFC00000u);
}

TEST(MachineBoot, ResetClearsMemoryAndKeepsTheRom) {
    const zandrel_test::TempDir dir("machine-boot");
    std::string rom(512 * 1024, '\0');
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<char>(i * 7u);
    PsxMachineConfig machine{};
    const std::string rom_path = dir.write("rom.bin", rom).string();
    machine.bios_path = rom_path.c_str();
    ASSERT_TRUE(psx_machine_boot(&machine));
    const uint32_t checksum = memory_get_bios_checksum();
    EXPECT_NE(checksum, 0u);
    psx_write_word(0x80001000u, 0xDEADBEEFu);
    psx_write_word(0x1F800010u, 0x12345678u);  // scratchpad
    psx_machine_reset();
    EXPECT_EQ(psx_read_word(0x80001000u), 0u);
    EXPECT_EQ(psx_read_word(0x1F800010u), 0u);
    EXPECT_EQ(memory_get_bios_checksum(), checksum);
    EXPECT_EQ(std::memcmp(memory_get_bios_rom_ptr(), rom.data(), rom.size()), 0);
}

using machine_test::kDirty;
using machine_test::PortWrite;
using machine_test::write_port;

TEST(MachineReset, EveryModuleComesBackToItsBootStateAndTakesItsSaveBack) {
    ASSERT_TRUE(psx_machine_boot(nullptr));
    std::vector<std::vector<uint8_t>> at_boot;
    for (int i = 0; i < psx_machine_module_count(); ++i) {
        const PsxMachineModule& m = *psx_machine_module_at(i);
        at_boot.push_back(m.save ? saved(m) : std::vector<uint8_t>{});
    }
    for (const PortWrite& w : kDirty) {
        ASSERT_NE(psx_machine_module_named(w.module), nullptr) << w.module;
        write_port(w);
    }
    std::vector<std::vector<uint8_t>> dirty;
    for (int i = 0; i < psx_machine_module_count(); ++i) {
        const PsxMachineModule& m = *psx_machine_module_at(i);
        dirty.push_back(m.save ? saved(m) : std::vector<uint8_t>{});
    }
    // Each write reached its module, or the reset below would have nothing to undo there.
    for (int i = 0; i < psx_machine_module_count(); ++i) {
        for (const PortWrite& w : kDirty) {
            if (std::strcmp(psx_machine_module_at(i)->name, w.module) == 0) {
                EXPECT_NE(dirty[i], at_boot[i]) << w.module;
            }
        }
    }
    psx_machine_reset();
    for (int i = 0; i < psx_machine_module_count(); ++i) {
        const PsxMachineModule& m = *psx_machine_module_at(i);
        if (!m.save) {
            EXPECT_EQ(m.load, nullptr) << m.name;
            continue;
        }
        EXPECT_EQ(saved(m), at_boot[i]) << m.name << ": the reset leaves state behind";
        ASSERT_TRUE(m.load(dirty[i].data(), static_cast<uint32_t>(dirty[i].size()))) << m.name;
        EXPECT_EQ(saved(m), dirty[i]) << m.name << ": the load does not give the saved state back";
    }
}

// A layer's rows, with a log of the resets in the order they ran.
std::vector<std::string>& reset_log() {
    static std::vector<std::string> log;
    return log;
}
void frame_reset() { reset_log().push_back("frame"); }
void audio_reset() { reset_log().push_back("audio"); }
const PsxMachineModule kFrameRow = {"test-frame", frame_reset, nullptr, nullptr};
const PsxMachineModule kAudioRow = {"test-audio", audio_reset, nullptr, nullptr};

TEST(MachineModules, RegisteredRowsResetAfterTheBuiltInOnesInTheirOrder) {
    const int builtin = psx_machine_module_count();
    ASSERT_TRUE(psx_machine_register_module(&kFrameRow));
    ASSERT_TRUE(psx_machine_register_module(&kAudioRow));
    ASSERT_TRUE(psx_machine_register_module(&kFrameRow));  // kept once
    EXPECT_EQ(psx_machine_module_count(), builtin + 2);
    EXPECT_EQ(psx_machine_module_at(builtin), &kFrameRow);
    EXPECT_EQ(psx_machine_module_named("test-audio"), &kAudioRow);
    EXPECT_EQ(psx_machine_module_at(builtin + 2), nullptr);
    EXPECT_STREQ(psx_machine_module_at(0)->name, "cpu");
    reset_log().clear();
    ASSERT_TRUE(psx_machine_boot(nullptr));
    EXPECT_EQ(reset_log(), (std::vector<std::string>{"frame", "audio"}));
    psx_machine_reset();
    EXPECT_EQ(reset_log().size(), 4u);
}

TEST(MachineModules, RowsWithoutANameOrResetOrWithHalfASaveAreRefused) {
    const int before = psx_machine_module_count();
    static const PsxMachineModule kNoName = {nullptr, frame_reset, nullptr, nullptr};
    static const PsxMachineModule kNoReset = {"no-reset", nullptr, nullptr, nullptr};
    static const PsxMachineModule kHalfSave = {"half", frame_reset,
                                               [](uint8_t*) -> uint32_t { return 0; }, nullptr};
    for (const PsxMachineModule* row : {&kNoName, &kNoReset, &kHalfSave}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(psx_machine_register_module(row));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("module row"), std::string::npos);
    }
    EXPECT_FALSE(psx_machine_register_module(nullptr));
    EXPECT_EQ(psx_machine_module_count(), before);
}

// The boot registers the program's tables; a boot without them leaves the core calling nothing.
int g_polls;
void count_poll(CPUState*, uint32_t) { ++g_polls; }
const PsxInterruptPolls kPolls = {count_poll, nullptr, nullptr, nullptr, nullptr};
uint64_t fixed_ms() { return 4242; }
PsxHostServices host_services() {
    PsxHostServices s{};
    s.mono_ms = fixed_ms;
    return s;
}

TEST(MachineBoot, RegistersTheLayersTablesAndABootWithoutThemUnsetsThem) {
    static const PsxHostServices kServices = host_services();
    PsxMachineLayers layers{};
    layers.polls = &kPolls;
    layers.host_services = &kServices;
    PsxMachineConfig machine{};
    machine.layers = &layers;
    ASSERT_TRUE(psx_machine_boot(&machine));
    g_polls = 0;
    psx_core_poll_savestate(psx_machine_cpu(), 0x80010000u);
    EXPECT_EQ(g_polls, 1);
    EXPECT_EQ(psx_core_mono_ms(), 4242u);
    ASSERT_TRUE(psx_machine_boot(nullptr));
    psx_core_poll_savestate(psx_machine_cpu(), 0x80010000u);
    EXPECT_EQ(g_polls, 1);
    EXPECT_NE(psx_core_mono_ms(), 4242u);
}

}  // namespace
