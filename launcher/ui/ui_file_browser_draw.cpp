// One frame of the built-in file browser (heading, folder field, Up/Home, the listing, the file
// field, the status line, confirm and Cancel), and the modal window it is shown in outside the
// setup wizard. The rules behind the controls are in ui_file_browser.cpp.
#include <imgui.h>

#include <string>

#include "launcher_ui.h"
#include "ui_file_browser.h"

namespace {

ImVec4 v4(const float* c) { return ImVec4(c[0], c[1], c[2], c[3]); }

constexpr const char* kModalTitle = "Select file##builtin_picker";

}  // namespace

void draw_builtin_rom_picker_contents(LauncherModel*, const LauncherTheme& t, bool /*in_popup*/) {
  ImGui::TextColored(v4(t.accent), "%s", g_picker.title);
  ImGui::TextColored(v4(t.text_muted), "%s",
                     tr("Built-in browser (no desktop file-picker service required)"));
  if (!g_picker.filter_label.empty())
    ImGui::TextColored(v4(t.text_muted), tr("Showing: %s"), g_picker.filter_label.c_str());
  ImGui::Dummy(ImVec2(0, 6));

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(tr("Folder"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(500);
  if (ImGui::InputText("##builtin_picker_directory", g_picker.dir, sizeof g_picker.dir,
                       ImGuiInputTextFlags_EnterReturnsTrue))
    builtin_picker_enter_dir();
  if (ImGui::Button(tr("Up"), ImVec2(82, 30))) builtin_picker_up();
  ImGui::SameLine();
  if (ImGui::Button(tr("Home"), ImVec2(82, 30))) builtin_picker_home();

  const std::vector<PickerEntry> entries = builtin_picker_list();
  ImGui::BeginChild("##builtin_picker_entries", ImVec2(-1, 300), ImGuiChildFlags_Borders);
  const PickerEntry* clicked = nullptr;
  for (const PickerEntry& e : entries) {
    const std::string full = e.path.string();
    const std::string label = (e.is_dir ? std::string("[Folder] ") : std::string()) +
                              e.path.filename().string() + "##" + full;
    const bool highlighted = !e.is_dir && full == g_picker.selected;
    if (ImGui::Selectable(label.c_str(), highlighted, ImGuiSelectableFlags_AllowDoubleClick))
      clicked = &e;
  }
  ImGui::EndChild();
  if (clicked) builtin_picker_click(*clicked);

  if (g_picker.kind != 2) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(tr(g_picker.kind == 1 ? "Save as" : "File"));
    ImGui::SameLine();
    if (g_picker.focus_selected) {
      ImGui::SetKeyboardFocusHere();
      g_picker.focus_selected = false;
    }
    ImGui::SetNextItemWidth(-1);
    if (ImGui::InputText("##builtin_picker_selected", g_picker.selected, sizeof g_picker.selected))
      g_picker.overwrite_armed = false;
  }
  if (g_picker.status[0]) {
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(v4(t.warn), "%s", g_picker.status);
    ImGui::PopTextWrapPos();
  }
  ImGui::Dummy(ImVec2(0, 6));
  // The modal around the browser follows the state (draw_builtin_picker_modal), so it closes
  // when an answer or a Cancel empties it, and stays for a pick the callback opened at once.
  if (ImGui::Button(tr(builtin_picker_confirm_label()), ImVec2(180, 34))) builtin_picker_confirm();
  ImGui::SameLine();
  if (ImGui::Button(tr("Cancel"), ImVec2(110, 34))) builtin_picker_finish(nullptr);
}

void draw_builtin_picker_modal(LauncherModel* m, const LauncherTheme& t) {
  const bool want = g_picker.open && !g_picker.in_wizard;
  if (want && !ImGui::IsPopupOpen(kModalTitle)) ImGui::OpenPopup(kModalTitle);
  if (!ImGui::IsPopupOpen(kModalTitle)) return;
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(720, 0));
  if (!ImGui::BeginPopupModal(kModalTitle, nullptr,
                              ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings))
    return;
  // The state closed (an answer, a Cancel, or a new request for the wizard): the pop-up follows.
  if (!want) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  draw_builtin_rom_picker_contents(m, t, true);
  ImGui::EndPopup();
}
