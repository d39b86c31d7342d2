// The dashboard (view 0): the console's panels in one column on narrow windows, in two on wide
// ones (game left; controller, paks, identity and saves right).
#include <imgui.h>

#include <algorithm>

#include "launcher_ui.h"

// Looks up each dashboard panel once per call and skips a panel whose lookup gives null. Windows
// up to 819 wide stack the panels. Wider ones place them in child windows joined by SameLine,
// where the save panel and the player count decide which columns fit their content and which fill
// the height. The fill flags are globals set just before a panel is drawn, so each flag and its
// draw call must stay together.
bool g_game_fill_h;

namespace {

// Leaves the transparent ChildBg colour pushed until child_end, so the two must be paired even
// when the child is clipped.
void child_begin(const char* id, ImVec2 size, ImGuiChildFlags flags = ImGuiChildFlags_None) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild(id, size, flags, ImGuiWindowFlags_None);
}

void child_end() {
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

}  // namespace

void draw_dashboard(LauncherModel* m, const LauncherTheme& t, float width) {
  const char* const* list = m->profile ? m->profile->panels_dashboard : nullptr;
  const LauncherPanel* game = find_composed(list, "game", m);
  const LauncherPanel* ctrl = find_composed(list, "controller", m);
  const LauncherPanel* save = find_composed(list, "save", m);
  const LauncherPanel* tpak = find_composed(list, "tpak", m);
  const LauncherPanel* ident = find_composed(list, "identity", m);
  const float gap = t.gap_md;
  if (width <= 819) {
    g_game_fill_h = false;
    if (game) game->draw(m, &t);
    if (ctrl) {
      if (game) ImGui::Spacing();
      ctrl->draw(m, &t);
    }
    for (const LauncherPanel* p : {tpak, ident, save})
      if (p) {
        ImGui::Spacing();
        p->draw(m, &t);
      }
    return;
  }
  auto extras = [&] {
    for (const LauncherPanel* p : {tpak, ident})
      if (p) {
        ImGui::Dummy(ImVec2(0, gap));
        p->draw(m, &t);
      }
  };
  if (save) {
    // Read before the left column moves the cursor, so the right column is sized from the full
    // height.
    const float H = ImGui::GetContentRegionAvail().y;
    const int players = launcher_model_visible_player_count(m);
    if (game) {
      g_game_fill_h = false;
      child_begin("dash_l", ImVec2(400, 0), ImGuiChildFlags_AutoResizeY);
      game->draw(m, &t);
      child_end();
      if (!ctrl) return;
      ImGui::SameLine(0, gap);
    } else if (!ctrl) {
      return;
    }
    if (!ctrl) return;
    if (players > 2) {
      ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
      ImGui::BeginChild("dash_r", ImVec2(0, std::max(H, 80.0f)), ImGuiChildFlags_None,
                        ImGuiWindowFlags_NoScrollbar);
      const float H2 = ImGui::GetContentRegionAvail().y;
      // Takes what is left after 300 and one gap, but at least 100: with a gap of 12, H2 = 700
      // gives 388, while H2 = 350 gives 100 instead of 38.
      child_begin("dash_ctrl", ImVec2(0, std::max(100.0f, H2 - 300 - gap)));
      ctrl->draw(m, &t);
      child_end();
      extras();
      ImGui::Dummy(ImVec2(0, gap));
      g_save_fill_h = true;
      save->draw(m, &t);
      // The narrow layout does not set this flag, so it has to be false again once this draw is
      // done.
      g_save_fill_h = false;
      ImGui::EndChild();
      ImGui::PopStyleColor();
    } else {
      child_begin("dash_r", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY);
      ctrl->draw(m, &t);
      extras();
      ImGui::Dummy(ImVec2(0, gap));
      g_save_fill_h = false;
      save->draw(m, &t);
      child_end();
    }
    return;
  }
  if (game) {
    g_game_fill_h = true;
    child_begin("dash_l", ImVec2(400, 0));
    game->draw(m, &t);
    child_end();
    if (!ctrl) return;
    ImGui::SameLine(0, gap);
  } else if (!ctrl) {
    return;
  }
  child_begin("dash_r", ImVec2(0, 0));
  ctrl->draw(m, &t);
  extras();
  child_end();
}
