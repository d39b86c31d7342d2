// The Dear ImGui renderer of the in-game settings overlay under a headless ImGui context: the
// window size and panes by display size and layout, the status countdown, the toast alone while
// closed, and the value texts of the rows. Every frame drawn must raise no ImGui error.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>

#include "overlay/runtime_ui.h"
#include "ui/ui_runtime_overlay.h"

namespace {

int32_t get_value(void* user, const RecompRuntimeUiItem*, int32_t* out) {
    *out = *static_cast<int32_t*>(user);
    return 1;
}

const char* const kLabels[] = {"Low", "High"};
const int32_t kValues[] = {10, 20};
const RecompRuntimeUiItem kItems[] = {
    {"display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.", 0, 0,
     1, 1, nullptr, 0, nullptr},
    {"audio.volume", "Audio", "Volume", "", 1, 0, 100, 5, nullptr, 0, nullptr},
    {"graphics.quality", "Graphics", "Quality", "", 2, 0, 1, 1, kLabels, 2, kValues},
    {"input.gyro_sensitivity", "Input", "Gyro", "", 1, 10, 300, 5, nullptr, 0, nullptr},
    {"system.resume", "System", "Resume game", "", 3, 0, 0, 0, nullptr, 0, nullptr},
    {"system.name", "System", "Name", "", 4, 0, 0, 0, nullptr, 0, nullptr},
};

class RuntimeOverlayImGui : public ::testing::Test {
  protected:
    int32_t value = 150;
    RecompRuntimeUi* ui = nullptr;
    void SetUp() override {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.Fonts->AddFontDefault();
        unsigned char* px = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        RecompRuntimeUiConfig c{};
        c.title = "Settings";
        c.items = kItems;
        c.item_count = sizeof kItems / sizeof kItems[0];
        c.user_data = &value;
        c.get_value = get_value;
        c.system_code = "psx";
        ui = recomp_runtime_ui_create(&c);
        ASSERT_NE(ui, nullptr);
    }
    void TearDown() override {
        recomp_runtime_ui_destroy(ui);
        ImGui::DestroyContext();
    }
    void frame(float w, float h) {
        ImGui::GetIO().DisplaySize = ImVec2(w, h);
        ImGui::GetIO().DeltaTime = 1.0f / 60;
        ImGui::NewFrame();
        recomp_runtime_ui_render_imgui(ui);
        ImGui::Render();
        // A recoverable ImGui error (a layout misuse, an unbalanced push) is only logged by
        // ImGui; here it fails the test, with the log that names it.
        if (GImGui->ErrorCountCurrentFrame != 0 && !imgui_error_seen) {
            imgui_error_seen = true;  // said once, not for every frame after
            ADD_FAILURE() << "ImGui error in a " << w << "x" << h << " frame:\n"
                          << GImGui->DebugLogBuf.c_str();
        }
    }
    bool imgui_error_seen = false;
    // A window drawn in the frame just rendered whose name holds the text.
    static ImGuiWindow* drawn(const char* part) {
        for (ImGuiWindow* w : GImGui->Windows)
            if (w->Active && std::strstr(w->Name, part)) return w;
        return nullptr;
    }
};

TEST_F(RuntimeOverlayImGui, WindowSizeAndPanesFollowTheDisplay) {
    recomp_runtime_ui_open(ui);
    frame(1280, 720);
    frame(1280, 720);
    ImGuiWindow* w = ImGui::FindWindowByName("##recomp-runtime-ui");
    ASSERT_NE(w, nullptr);
    EXPECT_FLOAT_EQ(w->Size.x, 780);
    EXPECT_FLOAT_EQ(w->Size.y, 672);
    EXPECT_NE(drawn("##sections"), nullptr);
    EXPECT_NE(drawn("##items"), nullptr);
    frame(600, 400);
    frame(600, 400);
    EXPECT_NE(drawn("##content"), nullptr);
    EXPECT_EQ(drawn("##sections"), nullptr);

    ui->config.frontend_flags = 1;  // touch layout
    frame(1920, 1080);
    frame(1920, 1080);
    EXPECT_FLOAT_EQ(w->Size.x, 1866);
    EXPECT_FLOAT_EQ(w->Size.y, 1026);
    EXPECT_NE(drawn("##sections"), nullptr);
}

TEST_F(RuntimeOverlayImGui, StatusShowsForItsFramesAndTheToastDrawsAlone) {
    recomp_runtime_ui_open(ui);
    recomp_runtime_ui_set_status(ui, "Saved");
    ASSERT_EQ(ui->status_frames, 180);
    for (int i = 0; i < 179; ++i) frame(1280, 720);
    EXPECT_EQ(ui->status_frames, 1);
    frame(1280, 720);
    EXPECT_EQ(ui->status_frames, 0);
    frame(1280, 720);
    EXPECT_EQ(ui->status_frames, 0);

    recomp_runtime_ui_close(ui);
    recomp_runtime_ui_set_toast(ui, "Saved state", "Slot 1");
    frame(1280, 720);
    EXPECT_NE(drawn("##recomp-runtime-ui-toast"), nullptr);
    ImGuiWindow* main = ImGui::FindWindowByName("##recomp-runtime-ui");
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(main->Active);
}

TEST_F(RuntimeOverlayImGui, RowValueTexts) {
    struct Case {
        int item;
        int32_t value;
        const char* want;
    } cases[] = {
        {0, 1, "On"},           {0, 0, "Off"},     {1, 55, "55"},  {2, 20, "High"},
        {2, 15, "Unavailable"}, {3, 150, "1.50x"}, {4, 0, "OPEN"}, {5, 0, "(not set)"},
    };
    for (const Case& c : cases) {
        value = c.value;
        char text[64];
        runtime_ui_value_text(ui, &kItems[c.item], text, sizeof text);
        EXPECT_STREQ(text, c.want) << c.item << " " << c.value;
    }
    ui->config.get_value = nullptr;
    char text[64];
    runtime_ui_value_text(ui, &kItems[1], text, sizeof text);
    EXPECT_STREQ(text, "Unavailable");
}

TEST_F(RuntimeOverlayImGui, NothingWithoutAnOverlayOrAContext) {
    frame(1280, 720);  // closed, no toast: no window at all
    EXPECT_EQ(ImGui::FindWindowByName("##recomp-runtime-ui"), nullptr);
    ImGuiContext* ctx = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(nullptr);
    recomp_runtime_ui_render_imgui(ui);  // no context: returns at once
    ImGui::SetCurrentContext(ctx);
    recomp_runtime_ui_render_imgui(nullptr);
}

}  // namespace
