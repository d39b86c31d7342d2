// Shared fixture of the mod runtime tests: a fresh mods root with the runtime initialised over
// it, and a committed plan placed straight into the runtime's state.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "mod_runtime_state.h"
#include "temp_dir.h"

namespace mod_runtime_test {

inline ZandrelV4::ModBytes bytes(std::initializer_list<int> list) {
    ZandrelV4::ModBytes out;
    for (int b : list) out.push_back(static_cast<uint8_t>(b));
    return out;
}

inline void write_file(const std::filesystem::path& p, const std::vector<uint8_t>& data) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
}

inline std::vector<uint8_t> read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class RuntimeTest : public ::testing::Test {
  protected:
    // The program's folder holds the mods root (and, where a test puts one, the decoder).
    void SetUp() override {
        root_ = dir_.path() / "program" / "mods";
        std::filesystem::create_directories(root_);
        std::string error;
        ASSERT_TRUE(ZandrelV4::mod_runtime_initialize(root_, "g", 0x80010000u, {}, &error))
            << error;
    }
    void TearDown() override {
        std::string ignored;
        ::testing::internal::CaptureStdout();
        ZandrelV4::mod_runtime_clear_for_netplay(&ignored);
        ::testing::internal::GetCapturedStdout();
        ZandrelV4::state().initialized = false;
    }

    // Puts the plan in force as a commit would and arms disc patching.
    void commit(ZandrelV4::ModResolution plan) {
        ZandrelV4::RuntimeMods& mods = ZandrelV4::state();
        plan.ok = true;
        if (plan.fingerprint.empty()) plan.fingerprint = std::string(64, 'f');
        mods.plan = std::move(plan);
        ZandrelV4::rebuild_sector_indexes(mods);
        mod_runtime_enable_disc_patches();
    }

    zandrel_test::TempDir dir_{"zandrel-modrt"};
    std::filesystem::path root_;
};

}  // namespace mod_runtime_test
