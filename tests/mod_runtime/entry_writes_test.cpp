// The runtime's lifecycle over a real mods root and the machine's RAM: a committed plan's guarded
// writes to the boot executable at the first dispatch of its entry point and after state loads.
#include <fstream>

#include "blank_bios_memory.h"
#include "runtime_fixture.h"

extern "C" {
#include "cpu_state.h"
#include "psx_dispatch_hook_gate.h"
#include "psx_memory.h"
}

namespace fs = std::filesystem;
using namespace ZandrelV4;
using namespace mod_runtime_test;

namespace {

std::string manifest(const std::string& id, const std::string& patches) {
    return "format_version = 5\nid = \"" + id + "\"\nversion = \"1.0.0\"\nname = \"Package " + id +
           "\"\n\n[[target]]\ngame_id = \"g\"\n" + patches;
}

std::string main_patch(const std::string& address, const std::string& expected,
                       const std::string& replace) {
    return "[[patch]]\ntarget = \"main_exe\"\naddress = " + address + "\nexpected = \"" + expected +
           "\"\nreplace = \"" + replace + "\"\n";
}

class EntryWrites : public RuntimeTest {
  protected:
    void SetUp() override {
        init_memory_with_blank_bios(dir_.path());
        RuntimeTest::SetUp();
    }

    // Installs the package as bundled, enables it in state.toml, initialises and commits.
    std::string start(const std::string& patches) {
        const fs::path file = root_ / "bundled" / "pkg.a" / "1.0.0" / "manifest.toml";
        fs::create_directories(file.parent_path());
        std::ofstream(file) << manifest("pkg.a", patches);
        ModPackageManager m(root_);
        std::string error;
        EXPECT_TRUE(m.scan(&error)) << error;
        EXPECT_TRUE(m.set_enabled("pkg.a", true, &error)) << error;
        EXPECT_TRUE(m.save_state(&error)) << error;
        EXPECT_TRUE(ZandrelV4::mod_runtime_initialize(root_, "g", 0x80010000u, {}, &error))
            << error;
        EXPECT_TRUE(ZandrelV4::mod_runtime_commit({}, &error)) << error;
        return state().plan.fingerprint;
    }

    // Runs fn and returns what it printed on standard output and standard error.
    template <typename F>
    std::pair<std::string, std::string> printed(F fn) {
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        fn();
        std::string out = ::testing::internal::GetCapturedStdout();
        return {out, ::testing::internal::GetCapturedStderr()};
    }
};

TEST_F(EntryWrites, FirstDispatchOfTheEntryThroughAnyMirrorAppliesOnce) {
    psx_host_write_byte(0x80020000u, 0x11);
    const std::string fp = start(main_patch("0x80020000", "11", "2A"));
    ASSERT_TRUE(state().plan.ok);
    EXPECT_TRUE(psx_dispatch_hook_wanted(PSX_DISPATCH_HOOK_MODS))
        << "the writes wait for the entry point";
    mod_runtime_on_dispatch(0x80020000u);  // not the entry point
    EXPECT_EQ(psx_read_byte(0x80020000u), 0x11);
    const auto [out, err] = printed([] { mod_runtime_on_dispatch(0xA0010000u); });
    EXPECT_EQ(psx_read_byte(0x80020000u), 0x2A);
    EXPECT_FALSE(psx_dispatch_hook_wanted(PSX_DISPATCH_HOOK_MODS))
        << "settled: the dispatch path skips the hook";
    EXPECT_EQ(out, "zandrel: applied mod plan " + fp + "\n");
    psx_host_write_byte(0x80020000u, 0x11);
    mod_runtime_on_dispatch(0x80010000u);
    EXPECT_EQ(psx_read_byte(0x80020000u), 0x11) << "later dispatches do nothing";
}

TEST_F(EntryWrites, GuardMismatchInTheSecondWriteAppliesNothingAndStaysRefused) {
    psx_host_write_byte(0x80020000u, 0x11);
    psx_host_write_byte(0x80030000u, 0x99);
    const std::string fp =
        start(main_patch("0x80020000", "11", "2A") + main_patch("0x80030000", "22", "3B"));
    const auto [out, err] = printed([] { mod_runtime_on_dispatch(0x80010000u); });
    EXPECT_EQ(psx_read_byte(0x80020000u), 0x11);
    EXPECT_EQ(err,
              "zandrel: mod plan " + fp +
                  " rejected at 0x80030000 (expected-byte guard failed; booting unmodified)\n");
    // A state whose bytes would pass the guard does not bring the refused plan back.
    psx_host_write_byte(0x80030000u, 0x22);
    printed([] { mod_runtime_on_savestate_loaded(); });
    EXPECT_EQ(psx_read_byte(0x80020000u), 0x11);
    EXPECT_EQ(psx_read_byte(0x80030000u), 0x22);
}

TEST_F(EntryWrites, StateLoadsAcceptPatchedBytesAndRefuseForeignOnes) {
    psx_host_write_byte(0x80020000u, 0x11);
    const std::string fp = start(main_patch("0x80020000", "11", "2A"));
    // A state saved after the patch and loaded before the entry point passes and is re-patched.
    psx_host_write_byte(0x80020000u, 0x2A);
    auto [out, err] = printed([] { mod_runtime_on_savestate_loaded(); });
    EXPECT_EQ(out, "zandrel: reapplied mod plan " + fp + " after savestate restore\n");
    EXPECT_EQ(psx_read_byte(0x80020000u), 0x2A);
    // A state holding neither the guard's nor the patch's byte is refused and left as loaded,
    // also once the writes were applied.
    psx_host_write_byte(0x80020000u, 0x55);
    std::tie(out, err) = printed([] { mod_runtime_on_savestate_loaded(); });
    EXPECT_EQ(err,
              "zandrel: mod plan " + fp +
                  " rejected after savestate restore at 0x80020000 (expected-byte guard failed)\n");
    EXPECT_EQ(psx_read_byte(0x80020000u), 0x55);
}

// A state from before the boot executable was in memory fails the guard; the machine then loads
// the executable again and reaches its entry point, where the plan applies as at the first boot.
TEST_F(EntryWrites, AfterARefusedStateLoadTheEntryPointAppliesThePlanAgain) {
    psx_host_write_byte(0x80020000u, 0x11);
    const std::string fp = start(main_patch("0x80020000", "11", "2A"));
    printed([] { mod_runtime_on_dispatch(0x80010000u); });
    ASSERT_EQ(psx_read_byte(0x80020000u), 0x2A);

    psx_host_write_byte(0x80020000u, 0x00);
    auto [out, err] = printed([] { mod_runtime_on_savestate_loaded(); });
    EXPECT_EQ(err,
              "zandrel: mod plan " + fp +
                  " rejected after savestate restore at 0x80020000 (expected-byte guard failed)\n");
    EXPECT_EQ(psx_read_byte(0x80020000u), 0x00) << "left as loaded";
    mod_runtime_on_dispatch(0x80020000u);  // not the entry point
    EXPECT_EQ(psx_read_byte(0x80020000u), 0x00);

    psx_host_write_byte(0x80020000u, 0x11);
    std::tie(out, err) = printed([] { mod_runtime_on_dispatch(0x80010000u); });
    EXPECT_EQ(psx_read_byte(0x80020000u), 0x2A);
    EXPECT_EQ(out, "zandrel: applied mod plan " + fp + "\n");
    EXPECT_EQ(err, "");

    // Reached again with memory the guard refuses: refused as at a first boot, and it stays so.
    psx_host_write_byte(0x80020000u, 0x00);
    printed([] { mod_runtime_on_savestate_loaded(); });
    psx_host_write_byte(0x80020000u, 0x55);
    std::tie(out, err) = printed([] { mod_runtime_on_dispatch(0x80010000u); });
    EXPECT_EQ(err,
              "zandrel: mod plan " + fp +
                  " rejected at 0x80020000 (expected-byte guard failed; booting unmodified)\n");
    psx_host_write_byte(0x80020000u, 0x11);
    printed([] { mod_runtime_on_savestate_loaded(); });
    EXPECT_EQ(psx_read_byte(0x80020000u), 0x11);
}

TEST_F(EntryWrites, FieldWritesStoreOnlyTheirFieldsAndMarkTheirCode) {
    for (uint32_t i = 0; i < 4; ++i) psx_host_write_byte(0x80024000u + i, 0);
    ModResolution plan;
    ModResolution::Write w;
    w.target = ModTargetMainExe;
    w.offset = 0x80024000u;
    w.expected = bytes({0, 0, 0, 0});
    w.fields = {{1, bytes({0xAA})}, {3, bytes({0xBB})}};
    plan.writes.push_back(w);
    commit(plan);
    ASSERT_EQ(dirty_ram_is_dirty(0x00024000u), 0);
    printed([] { mod_runtime_on_dispatch(0x80010000u); });
    EXPECT_EQ(psx_read_word(0x80024000u), 0xBB00AA00u);
    EXPECT_NE(dirty_ram_is_dirty(0x00024000u), 0) << "the compiled code there is no longer trusted";
}

TEST_F(EntryWrites, WhatTheEntryAndStateLoadsPrintFollowsThePlansWrites) {
    struct Case {
        const char* what;
        ModPatchTarget target;
        bool any_write;
        bool entry_prints;
    };
    for (const Case& c : {Case{"only a disc write", ModTargetDiscUser, true, true},
                          Case{"no write", ModTargetMainExe, false, false}}) {
        SCOPED_TRACE(c.what);
        ModResolution plan;
        if (c.any_write) {
            ModResolution::Write w;
            w.target = c.target;
            w.offset = 0x1000;
            w.expected = bytes({0});
            w.replace = bytes({1});
            plan.writes.push_back(w);
        }
        commit(plan);
        state().main_writes_settled = false;
        const auto [out, err] = printed([] { mod_runtime_on_dispatch(0x80010000u); });
        EXPECT_EQ(out, c.entry_prints
                           ? "zandrel: applied mod plan " + state().plan.fingerprint + "\n"
                           : "");
        const auto [load_out, load_err] = printed([] { mod_runtime_on_savestate_loaded(); });
        EXPECT_EQ(load_out, "") << "no main-executable write to re-apply";
        EXPECT_EQ(load_err, "");
    }
}

TEST_F(EntryWrites, CommitWithoutInitialisationDoesNothing) {
    state().initialized = false;
    std::string error;
    EXPECT_TRUE(ZandrelV4::mod_runtime_commit(dir_.path() / "disc.bin", &error));
    EXPECT_TRUE(ZandrelV4::mod_runtime_effective_disc_path().empty());
    EXPECT_FALSE(fs::exists(root_ / "state.toml"));
}

}  // namespace

namespace {

// A run that changed no selection writes no state file, so a read-only program folder launches.
TEST_F(EntryWrites, CommitWithoutChangesWritesNoStateFile) {
    std::string error;
    ASSERT_TRUE(ZandrelV4::mod_runtime_initialize(root_, "g", 0x80010000u, {}, &error)) << error;
    ASSERT_TRUE(ZandrelV4::mod_runtime_commit({}, &error)) << error;
    EXPECT_FALSE(fs::exists(root_ / "state.toml"));
    state().manager.selections["pkg.b"].enabled = true;
    ASSERT_TRUE(ZandrelV4::mod_runtime_commit({}, &error)) << error;
    EXPECT_TRUE(fs::exists(root_ / "state.toml")) << "a changed selection is saved";
}

}  // namespace
