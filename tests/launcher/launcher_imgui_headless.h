// A headless Dear ImGui context for the tests of the launcher screens: no window and no ini file,
// a fixed display size, the built-in font atlas built so text can be measured and drawn, and the
// PlayStation theme made the current one.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

#include "ui/launcher_ui.h"

namespace launcher_test {

// Creates the context and fills `theme` from the "psx" preset as the current theme (g_th).
inline void headless_imgui_begin(LauncherTheme* theme, ImVec2 display_size) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = display_size;
    io.Fonts->AddFontDefault();
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
    launcher_theme_by_name(theme, "psx");
    g_th = theme;
}

// Fails the test when Dear ImGui reported an error (its debug log keeps them), then destroys the
// context and clears the current theme.
inline void headless_imgui_end() {
    const ImGuiTextBuffer& log = ImGui::GetCurrentContext()->DebugLogBuf;
    if (!log.empty() && std::strstr(log.c_str(), "[imgui-error]"))
        ADD_FAILURE() << "Dear ImGui reported errors:\n" << log.c_str();
    ImGui::DestroyContext();
    g_th = nullptr;
}

}  // namespace launcher_test
