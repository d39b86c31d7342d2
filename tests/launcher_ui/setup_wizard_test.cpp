// The setup wizard under a headless Dear ImGui context with the model of a setup host: the
// platform kind from the system name, the page shown (toolchain until it is done, then media),
// that it draws only with a setup host, the wizard's pick callbacks, and Quit.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../launcher/launcher_imgui_headless.h"
#include "../launcher/launcher_test_support.h"
#include "ui/launcher_ui.h"
#include "ui/ui_file_browser.h"
#include "ui/ui_setup_wizard.h"

namespace {

int toolchain_missing() { return 0; }
int no_job(const char*, char*, size_t, char*, size_t, SetupProgressFn, void*) { return 0; }
int no_conversion(const char*, char*, size_t, char*, size_t) { return 0; }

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
    // One frame of the wizard; the text it drew.
    std::string text_frame() {
        ImGui::NewFrame();
        ImGui::LogToBuffer();
        draw_setup_wizard_modal(&m_, theme_);
        std::string text = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::Render();
        return text;
    }
    // Clicks the wizard's item `label` with the mouse, found through keyboard focus (which
    // records its rectangle).
    void press(const char* label) {
        frames(1);
        ImGuiWindow* w = ImGui::FindWindowByName("First-run setup");
        ASSERT_NE(w, nullptr);
        const ImGuiID id = w->GetID(label);
        ImGui::SetFocusID(id, w);
        w->NavRectRel[0] = ImRect();
        frames(1);
        const ImRect r = ImGui::WindowRectRelToAbs(w, w->NavRectRel[0]);
        ASSERT_GT(r.GetArea(), 0.0f) << "no such item: " << label;
        ImGuiIO& io = ImGui::GetIO();
        io.AddMousePosEvent(r.GetCenter().x, r.GetCenter().y);
        frames(1);
        io.AddMouseButtonEvent(0, true);
        frames(1);
        io.AddMouseButtonEvent(0, false);
        frames(1);
        io.AddMousePosEvent(-FLT_MAX, -FLT_MAX);
        frames(1);
    }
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

// The PlayStation dump conversion offers every disc image kind the disc reader takes.
TEST_F(SetupWizard, TheDumpConversionPickOffersIsoAndChd) {
    ::setenv("RECOMP_UI_BUILTIN_FILE_PICKER", "1", 1);
    config_.setup_host_present = 1;
    config_.prepare_disc = no_conversion;
    config_.setup_required = config_.generate_required = 1;
    init();
    ImGui::GetIO().DisplaySize = ImVec2(992, 1400);  // the whole media page in view
    ASSERT_FALSE(setup_wizard_on_toolchain_page(&m_));
    frames(3);
    press("Prepare disc\xE2\x80\xA6");
    ::unsetenv("RECOMP_UI_BUILTIN_FILE_PICKER");
    ASSERT_TRUE(g_picker.open);
    EXPECT_EQ(g_picker.filter_label, "PlayStation disc (.cue/.bin/.car)");
    for (const char* p : {"*.cue", "*.bin", "*.car", "*.iso", "*.chd"})
        EXPECT_NE(std::find(g_picker.patterns.begin(), g_picker.patterns.end(), p),
                  g_picker.patterns.end())
            << p;
}

// The progress modal is headed by the job's title, else by the setup action (a generate has no
// title of its own), else "Setup".
TEST_F(SetupWizard, TheProgressModalIsHeadedByTheSetupAction) {
    const struct {
        const char* label;
        const char* title;
        const char* heading;
    } cases[] = {{"Generate & rebuild\xE2\x80\xA6", "", "Generate & rebuild\xE2\x80\xA6"},
                 {"Generate & rebuild\xE2\x80\xA6", "Toolchain update", "Toolchain update"},
                 {nullptr, "", "Setup"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.heading);
        config_.setup_host_present = 1;
        config_.prepare_generate = no_job;
        config_.generate_label = c.label;
        init();
        m_.job_running = true;
        std::snprintf(m_.job_title, sizeof m_.job_title, "%s", c.title);
        std::snprintf(m_.job_text, sizeof m_.job_text, "%s",
                      "Recompiling the game's code\xE2\x80\xA6");
        text_frame();
        const std::string text = text_frame();
        EXPECT_EQ(text.rfind("Setup progress\n" + std::string(c.heading) + "\n", 0), 0u) << text;
        m_.job_running = false;
    }
}

TEST_F(SetupWizard, NothingWithoutASetupHost) {
    init();
    m_.wizard_open = true;
    frames(2);
    EXPECT_FALSE(showing());
}

}  // namespace
