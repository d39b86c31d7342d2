// The BIOS backend registry: registration by record identity and its eight slots, lookups by
// image id and by shipped / user-supplied image, activation with its image copy and kernel
// tables, psx_dispatch / psx_dispatch_call forwarding to the active backend, and code loading's
// tables registered with the core. The registry lives for the whole process and is never
// cleared, so cases that need it fresh run in a re-executed child process.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern "C" {
#include "bios_registry.h"
#include "cpu_state.h"
#include "interp_api.h"
#include "psx_bios_hle.h"
#include "psx_exec_report.h"
}

namespace {

// One dispatcher call as the backend saw it.
struct Call {
    int backend;
    CPUState* cpu;
    uint32_t addr;
    uint32_t ret;
    bool with_ret;
};
std::vector<Call>& calls() {
    static std::vector<Call> log;
    return log;
}
template <int N>
void dispatch_n(CPUState* cpu, uint32_t addr) {
    calls().push_back({N, cpu, addr, 0, false});
}
template <int N>
void dispatch_call_n(CPUState* cpu, uint32_t addr, uint32_t ret) {
    calls().push_back({N, cpu, addr, ret, true});
}

const PsxKernelBody kBodies[2] = {{0x500u, 0x500u, 0x540u}, {0x540u, 0x540u, 0x600u}};
const PsxKernelPatchRange kPatches[1] = {{0x544u, 0x548u}};

const PsxBiosImageInfo kShipped = {0x500u,  0x5810u,     0x10000u,    0x1124u, 0x8000072Cu,
                                   524288u, 0xD21B76CBu, 0x21FA10F8u, "aa",    "SHIPPED",
                                   1};
const PsxBiosImageInfo kUserDump = {0x500u,      0x8800u, 0x10000u, 0u,          0u, 524288u,
                                    0x37157331u, 0x1u,    "bb",     "SCPH-1001", 0};

const PsxBiosBackend kShippedBackend = {
    &kShipped, dispatch_n<1>, dispatch_call_n<1>, kBodies, 2u, kPatches, 1u};
const PsxBiosBackend kUserBackend = {
    &kUserDump, dispatch_n<2>, dispatch_call_n<2>, nullptr, 0u, nullptr, 0u};
// A second record of the same image: identity is the record, so this is another entry.
const PsxBiosBackend kUserBackendTwin = {
    &kUserDump, dispatch_n<3>, dispatch_call_n<3>, nullptr, 0u, nullptr, 0u};
const PsxBiosBackend kNoImage = {nullptr, dispatch_n<4>, dispatch_call_n<4>, nullptr, 0u, nullptr,
                                 0u};
const PsxBiosBackend kNoEntries = {&kShipped, nullptr, nullptr, nullptr, 0u, nullptr, 0u};

// Checks run in a child process: failures go to stderr and make the child exit 1.
struct ChildChecks {
    std::string failures;
    void expect(bool ok, int line, const char* what) {
        if (!ok) failures += "line " + std::to_string(line) + ": " + what + "\n";
    }
};
#define CHILD_EXPECT(c, cond) (c).expect((cond), __LINE__, #cond)

[[noreturn]] void run_checks(const std::function<void(ChildChecks&)>& body) {
    ChildChecks c;
    body(c);
    std::fputs(c.failures.c_str(), stderr);
    std::fflush(stderr);
    std::_Exit(c.failures.empty() ? 0 : 1);
}

// A fresh process: static constructors have seeded the registry and nothing else has run.
void in_fresh_process(const std::function<void(ChildChecks&)>& body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(run_checks(body), ::testing::ExitedWithCode(0), "");
}

bool same_image(const PsxBiosImageInfo& a, const PsxBiosImageInfo& b) {
    return a.kbless_ram_lo == b.kbless_ram_lo && a.kbless_ram_hi == b.kbless_ram_hi &&
           a.kbless_rom_off == b.kbless_rom_off && a.shell_entry_phys == b.shell_entry_phys &&
           a.deliver_event_ret == b.deliver_event_ret && a.size == b.size && a.crc32 == b.crc32 &&
           a.wordsum == b.wordsum && a.sha256 == b.sha256 && a.image_id == b.image_id &&
           a.image_bundled == b.image_bundled;
}

TEST(BiosRegistry, RegistersByRecordIdentityIntoEightSlots) {
    in_fresh_process([](ChildChecks& c) {
        // Only the codeload library is linked here: no built-in backends seed the registry.
        CHILD_EXPECT(c, psx_bios_registry_seeded_count() == 0u);
        CHILD_EXPECT(c, psx_bios_register(nullptr) == 0);
        CHILD_EXPECT(c, psx_bios_register(&kNoImage) == 0);
        CHILD_EXPECT(c, psx_bios_registry_seeded_count() == 0u);

        CHILD_EXPECT(c, psx_bios_register(&kShippedBackend) == 1);
        CHILD_EXPECT(c, psx_bios_register(&kShippedBackend) == 1);  // already present: one entry
        CHILD_EXPECT(c, psx_bios_registry_seeded_count() == 1u);
        CHILD_EXPECT(c, psx_bios_register(&kUserBackend) == 1);
        CHILD_EXPECT(c, psx_bios_register(&kUserBackendTwin) == 1);
        CHILD_EXPECT(c, psx_bios_registry_seeded_count() == 3u);
        CHILD_EXPECT(c, psx_bios_registry[0] == &kShippedBackend &&
                            psx_bios_registry[1] == &kUserBackend &&
                            psx_bios_registry[2] == &kUserBackendTwin);

        // Fill the remaining five slots; the ninth distinct record is refused and changes nothing.
        static PsxBiosBackend extra[6];
        for (PsxBiosBackend& b : extra) b = kUserBackend;
        for (int i = 0; i < 5; ++i) CHILD_EXPECT(c, psx_bios_register(&extra[i]) == 1);
        CHILD_EXPECT(c, psx_bios_registry_seeded_count() == PSX_BIOS_REGISTRY_CAPACITY);
        const PsxBiosBackend* before[PSX_BIOS_REGISTRY_CAPACITY];
        std::memcpy(before, psx_bios_registry, sizeof before);
        CHILD_EXPECT(c, psx_bios_register(&extra[5]) == 0);
        CHILD_EXPECT(c, psx_bios_register(&kShippedBackend) == 1);  // present, so still accepted
        CHILD_EXPECT(c, psx_bios_registry_seeded_count() == PSX_BIOS_REGISTRY_CAPACITY);
        CHILD_EXPECT(c, std::memcmp(before, psx_bios_registry, sizeof before) == 0);
    });
}

TEST(BiosRegistry, BuiltInsSeedTheFirstSlotsAheadOfEarlierRegistrations) {
    in_fresh_process([](ChildChecks& c) {
        CHILD_EXPECT(c, psx_bios_register(&kUserBackend) == 1);
        const PsxBiosBackend* const table[] = {&kShippedBackend, nullptr, &kUserBackendTwin,
                                               &kUserBackend};
        psx_bios_registry_seed_builtins(table, 4);
        // Null entries take no slot; a record already present keeps one slot.
        CHILD_EXPECT(c, psx_bios_registry_seeded_count() == 3u);
        CHILD_EXPECT(c, psx_bios_registry[0] == &kShippedBackend &&
                            psx_bios_registry[1] == &kUserBackendTwin &&
                            psx_bios_registry[2] == &kUserBackend);
    });
}

TEST(BiosRegistry, LookupsScanSlotsInRegistrationOrder) {
    in_fresh_process([](ChildChecks& c) {
        CHILD_EXPECT(c, psx_bios_bundled() == nullptr);
        CHILD_EXPECT(c, psx_bios_has_selectable() == 0);
        CHILD_EXPECT(c, psx_bios_find("SHIPPED") == nullptr);

        CHILD_EXPECT(c, psx_bios_register(&kShippedBackend) == 1);
        CHILD_EXPECT(c, psx_bios_has_selectable() == 0);  // only a shipped image so far
        CHILD_EXPECT(c, psx_bios_register(&kUserBackend) == 1);
        CHILD_EXPECT(c, psx_bios_register(&kUserBackendTwin) == 1);

        struct Row {
            const char* id;
            const PsxBiosBackend* expected;
        };
        const Row rows[] = {
            {nullptr, nullptr},
            {"", nullptr},
            {"SCPH-1002", nullptr},
            {"scph-1001", nullptr},        // exact comparison
            {"SCPH-1001", &kUserBackend},  // the first of two records of one image
            {"SHIPPED", &kShippedBackend},
        };
        for (const Row& r : rows) {
            CHILD_EXPECT(c, psx_bios_find(r.id) == r.expected);
            if (psx_bios_find(r.id) != r.expected)
                std::fprintf(stderr, "  id %s\n", r.id ? r.id : "(null)");
        }
        CHILD_EXPECT(c, psx_bios_bundled() == &kShippedBackend);
        CHILD_EXPECT(c, psx_bios_has_selectable() == 1);
        // Lookups do not activate anything.
        CHILD_EXPECT(c, psx_bios_active == nullptr);
    });
}

TEST(BiosRegistry, DispatchBeforeAnyActivationLeavesTheGuestAlone) {
    in_fresh_process([](ChildChecks& c) {
        CHILD_EXPECT(c, psx_bios_active == nullptr);
        CPUState cpu;
        std::memset(&cpu, 0xA5, sizeof cpu);
        CPUState copy;
        std::memcpy(&copy, &cpu, sizeof cpu);
        psx_dispatch(&cpu, 0xBFC00000u);
        psx_dispatch_call(&cpu, 0x80010000u, 0x80020000u);
        CHILD_EXPECT(c, std::memcmp(&copy, &cpu, sizeof cpu) == 0);
        CHILD_EXPECT(c, calls().empty());
    });
}

TEST(BiosRegistry, ActivationCopiesTheImageAndKernelTablesAndForwardsDispatch) {
    CPUState cpu{};
    const uint32_t registered = psx_bios_registry_seeded_count();
    EXPECT_EQ(psx_bios_activate(nullptr), 0);
    EXPECT_EQ(psx_bios_activate(&kNoImage), 0);

    // Activation needs no registration and registers nothing.
    ASSERT_EQ(psx_bios_activate(&kShippedBackend), 1);
    EXPECT_EQ(psx_bios_registry_seeded_count(), registered);
    EXPECT_EQ(psx_bios_active, &kShippedBackend);
    EXPECT_NE(&psx_bios_image, &kShipped);
    EXPECT_TRUE(same_image(psx_bios_image, kShipped));
    EXPECT_EQ(psx_bios_kernel_bodies, kBodies);
    EXPECT_EQ(psx_bios_kernel_body_count, 2u);
    EXPECT_EQ(psx_bios_kernel_patch_ranges, kPatches);
    EXPECT_EQ(psx_bios_kernel_patch_range_count, 1u);

    calls().clear();
    psx_dispatch(&cpu, 0xBFC00000u);
    psx_dispatch_call(&cpu, 0x800000A0u, 0x80012344u);
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_TRUE(calls()[0].backend == 1 && calls()[0].cpu == &cpu &&
                calls()[0].addr == 0xBFC00000u && !calls()[0].with_ret);
    EXPECT_TRUE(calls()[1].backend == 1 && calls()[1].cpu == &cpu &&
                calls()[1].addr == 0x800000A0u && calls()[1].with_ret &&
                calls()[1].ret == 0x80012344u);

    // The last activation wins; kernel-call HLE and the boot skip of the previous image go off.
    ASSERT_NE(psx_bios_hle_configure(1, 1), nullptr);
    EXPECT_EQ(psx_bios_hle_enabled(), 1);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 1);
    ASSERT_EQ(psx_bios_activate(&kUserBackend), 1);
    EXPECT_EQ(g_psx_bios_hle_hook, nullptr);
    EXPECT_EQ(psx_bios_hle_enabled(), 0);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 0);
    // This image has no DeliverEvent return and no shell entry: asking for either changes nothing.
    EXPECT_EQ(psx_bios_hle_configure(1, 1), nullptr);
    EXPECT_EQ(psx_bios_hle_enabled(), 0);
    EXPECT_EQ(psx_bios_hle_boot_skip_enabled(), 0);
    EXPECT_TRUE(same_image(psx_bios_image, kUserDump));
    EXPECT_EQ(psx_bios_kernel_bodies, nullptr);
    EXPECT_EQ(psx_bios_kernel_body_count, 0u);
    EXPECT_EQ(psx_bios_kernel_patch_range_count, 0u);

    // A refused activation keeps the previous backend and its image copy.
    EXPECT_EQ(psx_bios_activate(nullptr), 0);
    EXPECT_EQ(psx_bios_activate(&kNoImage), 0);
    EXPECT_EQ(psx_bios_active, &kUserBackend);
    EXPECT_TRUE(same_image(psx_bios_image, kUserDump));
    calls().clear();
    psx_dispatch_call(&cpu, 0x800000B0u, 0x80012000u);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].backend, 2);

    // A backend without entries runs nothing and leaves the guest state alone.
    ASSERT_EQ(psx_bios_activate(&kNoEntries), 1);
    cpu.pc = 0x1234u;
    cpu.gpr[31] = 0x5678u;
    calls().clear();
    psx_dispatch(&cpu, 0xBFC00000u);
    psx_dispatch_call(&cpu, 0x800000A0u, 0x80012344u);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(cpu.pc, 0x1234u);
    EXPECT_EQ(cpu.gpr[31], 0x5678u);
}

// Activation is where code loading joins the machine: the core's report and execution tables
// answer with code loading's own state from then on, and not before.
TEST(BiosRegistry, ActivationRegistersCodeLoadingWithTheCore) {
    in_fresh_process([](ChildChecks& c) {
        g_dirty_ram_insns_run = 1234u;
        g_dirty_ram_last_unsupported_reason = "cop3";
        PsxInterpFigures f;
        PsxInterpUnsupported u;
        psx_exec_report_interp_figures(&f);
        psx_exec_report_interp_unsupported(&u);
        CHILD_EXPECT(c, f.insns_run == 0u && u.reason == nullptr);
        CHILD_EXPECT(c, psx_bios_activate(&kShippedBackend) == 1);
        psx_exec_report_interp_figures(&f);
        psx_exec_report_interp_unsupported(&u);
        CHILD_EXPECT(c, f.insns_run == 1234u);
        CHILD_EXPECT(c, u.reason != nullptr && std::strcmp(u.reason, "cop3") == 0);
    });
}

TEST(BiosRegistry, TestEntriesRunAPlainDispatcherPairAsTheActiveBackend) {
    CPUState cpu{};
    psx_seam_set_dispatch(dispatch_n<7>);
    ASSERT_NE(psx_bios_active, nullptr);
    EXPECT_EQ(psx_bios_active->dispatch, &dispatch_n<7>);
    EXPECT_EQ(psx_bios_kernel_body_count, 0u);
    psx_seam_set_dispatch_call(dispatch_call_n<8>);
    calls().clear();
    psx_dispatch(&cpu, 0x80010000u);
    psx_dispatch_call(&cpu, 0x80010010u, 0x80010008u);
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[0].backend, 7);
    EXPECT_EQ(calls()[1].backend, 8);
    EXPECT_EQ(calls()[1].ret, 0x80010008u);

    // Null empties one entry and keeps the other.
    psx_seam_set_dispatch(nullptr);
    calls().clear();
    psx_dispatch(&cpu, 0x80010000u);
    psx_dispatch_call(&cpu, 0x80010010u, 0x80010008u);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].backend, 8);
    psx_seam_set_dispatch_call(nullptr);
}

}  // namespace
