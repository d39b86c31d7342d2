// The setup wizard under a headless Dear ImGui context with the model of a setup host: the
// platform kind from the system name, the page shown (toolchain until it is done, then media),
// that it draws only with a setup host, the wizard's pick callbacks, and Quit.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

#include "../launcher/launcher_imgui_headless.h"
#include "../launcher/launcher_test_support.h"
#include "ui/launcher_ui.h"
#include "ui/ui_file_browser.h"
#include "ui/ui_setup_wizard.h"

namespace {

int toolchain_missing() { return 0; }
int no_job(const char*, char*, size_t, char*, size_t, SetupProgressFn, void*) { return 0; }

class SetupWizard : public ::testing::Test {
  protected:
    void SetUp() override {
        launcher_test::headless_imgui_begin(&theme_, ImVec2(992, 736));
        config_ = launcher_test::psx_config();
        settings_ = launcher_test::base_settings();
    }
    void TearDown() override {
        g_picker = BuiltinPickerState{};
        launcher_test::headless_imgui_end();
    }
    void init() { launcher_model_init(&m_, &settings_, &config_, ""); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            ImGui::NewFrame();
            draw_setup_wizard_modal(&m_, theme_);
            ImGui::Render();
        }
    }
    // Whether the named pop-up window was drawn in the last frame.
    static bool drawn(const char* name) {
        const ImGuiWindow* w = ImGui::FindWindowByName(name);
        return w && w->Active;
    }
    bool showing() { return drawn("First-run setup"); }
    LauncherTheme theme_{};
    RecompLauncherCConfig config_{};
    RecompLauncherCSettings settings_{};
    LauncherModel m_{};
};

TEST(SetupWizardRules, PlatformKindFromTheSystemName) {
    const struct {
        const char* name;
        int kind;
    } cases[] = {{"Sony PlayStation", 1},
                 {"psx", 1},
                 {"PS1", 1},
                 {"Nintendo Game Boy Advance", 2},
                 {"gba", 2},
                 {"Super Nintendo", 3},
                 {"snes", 3},
                 {"NES", 0},
                 {nullptr, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(setup_platform_kind(c.name), c.kind) << (c.name ? c.name : "null");
}

TEST_F(SetupWizard, ToolchainPageFirstThenMedia) {
    config_.setup_host_present = 1;
    config_.rebuild_available = 1;
    config_.prepare_generate = no_job;
    config_.toolchain_is_ready = toolchain_missing;
    init();
    ASSERT_TRUE(m_.wizard_open);  // no disc chosen
    EXPECT_TRUE(setup_wizard_on_toolchain_page(&m_));
    EXPECT_FALSE(launcher_model_can_advance_toolchain(&m_) && !m_.toolchain_download &&
                 !m_.toolchain_zip_path[0]);
    frames(3);
    EXPECT_TRUE(showing());
    wizard_toolchain_zip_picked(&m_, "/packs/cmake-clang-v1-linux.zip");
    EXPECT_STREQ(m_.toolchain_zip_path, "/packs/cmake-clang-v1-linux.zip");
    EXPECT_TRUE(launcher_model_can_advance_toolchain(&m_));
    wizard_toolchain_zip_picked(&m_, nullptr);  // a cancel keeps the pick
    EXPECT_STREQ(m_.toolchain_zip_path, "/packs/cmake-clang-v1-linux.zip");
    m_.toolchain_done = true;
    m_.wizard_step = 1;
    EXPECT_FALSE(setup_wizard_on_toolchain_page(&m_));
    frames(3);
    EXPECT_TRUE(showing());
    EXPECT_FALSE(launcher_model_can_finish_setup(&m_));  // no disc yet
    EXPECT_EQ(m_.action, 0);
}

TEST_F(SetupWizard, HostWithoutTheToolchainStepOpensOnMedia) {
    config_.setup_host_present = 1;
    config_.prepare_generate = no_job;
    init();
    EXPECT_FALSE(setup_wizard_on_toolchain_page(&m_));
    frames(2);
    EXPECT_TRUE(showing());
    // The wizard's disc browser is drawn inside its window, not in a modal of its own.
    PickRequest r;
    r.in_wizard = true;
    open_builtin_picker(&m_, std::move(r));
    frames(2);
    EXPECT_TRUE(showing());
    EXPECT_FALSE(drawn("Select file##builtin_picker"));
}

TEST_F(SetupWizard, NothingWithoutASetupHost) {
    init();
    m_.wizard_open = true;
    frames(2);
    EXPECT_FALSE(showing());
}

}  // namespace
