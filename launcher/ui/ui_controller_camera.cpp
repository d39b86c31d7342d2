// The controller view's 3D-camera section: the twelve camera keys of an enabled mod feature that
// drives a 3D camera, with capture and reset. Shown for player 1 only; hidden while no enabled
// feature of the mods provider asks for camera input.
#include <imgui.h>

#include <cstring>

#include "binds/launcher_binds.h"
#include "launcher_model.h"
#include "launcher_ui.h"
#include "ui_controller.h"

namespace {

// The row index ties everything together: row r labels the binding in camera_bind_names[r] and is
// the number handed to launcher_model_begin_camera_capture, so reordering these texts alone would
// put labels on the wrong actions.
constexpr const char* kActionLabels[12] = {"Look up",   "Look down",       "Look left",      "Look right",
                                           "Roll left", "Roll right",      "Zoom in",        "Zoom out",
                                           "Sprites smaller", "Sprites larger", "Reset view", "Toggle Darad 3D"};
// Display text only: the table prints these and reads no pad binding, so changing an entry changes
// no behaviour. Rows 0 to 3 name a stick direction, the rest show a dash.
constexpr const char* kPadDefaults[12] = {"Right stick up", "Right stick down", "Right stick left", "Right stick right",
                                          "-", "-", "-", "-", "-", "-", "-", "-"};

ImVec4 v4(const float* c) { return ImVec4(c[0], c[1], c[2], c[3]); }

}  // namespace

bool controller_camera_feature_enabled(const LauncherModel* m) {
  const RecompLauncherCModProvider* p = m ? m->mods : nullptr;
  // A null model, a null provider or a provider lacking either callback counts as having no
  // features, so the calls below need no further checks.
  if (!p || !p->feature_count || !p->feature_get) return false;
  const int n = p->feature_count(p->user_data);
  for (int i = 0; i < n; ++i) {
    RecompLauncherCModFeature f;
    // Cleared for each index, so a field the provider leaves unwritten reads as off and nothing
    // carries over from the previous feature.
    std::memset(&f, 0, sizeof f);
    if (p->feature_get(p->user_data, i, &f) && f.enabled && f.camera_input) return true;
  }
  return false;
}

void draw_controller_camera_section(LauncherModel* m, const LauncherTheme& t) {
  if (!controller_camera_feature_enabled(m)) return;
  // Comes before the table, which reads camera_bind_names in this same frame.
  launcher_binds_refresh_camera(m);
  ImGui::Dummy(ImVec2(0, t.gap_sm));
  ImGui::BeginChild("cfg_camera", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked("3D CAMERA");
  ImGui::PushStyleColor(ImGuiCol_Text, v4(t.text_muted));
  ImGui::TextWrapped("%s", tr("Active while the enabled Darad mod is running. Right-stick look is the gamepad "
                              "default; keyboard actions use the numpad."));
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0, 4));
  if (ImGui::BeginTable("camera_binds", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.2f);
    ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn(tr("Gamepad default"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    for (int r = 0; r < 12; ++r) {
      // ImGui derives a button's identity from its label, and two rows may show the same key name,
      // so the row number keeps them apart.
      ImGui::PushID(r);
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(tr(kActionLabels[r]));
      ImGui::TableNextColumn();
      // Held in a local because the click below can start a capture between the push and the pop
      // of the colour; testing the model twice could unbalance the style stack.
      const bool capturing = m->camera_capture_active && m->camera_capture_row == r;
      if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, v4(t.accent));
      if (ImGui::Button(capturing ? tr("[ press a key... ]") : m->camera_bind_names[r], ImVec2(-1, 0)))
        launcher_model_begin_camera_capture(m, r);
      if (capturing) ImGui::PopStyleColor();
      ImGui::TableNextColumn();
      ImGui::TextColored(v4(t.text_muted), "%s", tr(kPadDefaults[r]));
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (ImGui::Button(tr("Reset Camera Bindings"))) launcher_binds_reset_camera(m);
  if (m->camera_capture_active)
    ImGui::TextColored(v4(t.warn), "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
  ImGui::EndChild();
}
