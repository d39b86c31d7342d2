// The dashboard's controller panel (one card per visible player: title, pad picture, pad-mode
// buttons, input-source combo, Configure and the assignment status), the input-source list shared
// with the controller view, and the labels of stored pad codes.
#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "binds/launcher_binds.h"
#include "launcher_model.h"
#include "launcher_ui.h"
#include "ui_controller.h"

namespace {

ImVec4 v4(const float* c) { return ImVec4(c[0], c[1], c[2], c[3]); }

// A missing profile or a profile without an id matches nothing, but m itself must not be null.
bool profile_is(const LauncherModel* m, const char* id) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

// One row of the input-source list. The guid identifies the pad and is what duplicates are judged
// by; the name is for display, and instance_id has meaning for a pad that is plugged in.
struct SourcePadEntry {
  char guid[40];
  char name[64];
  int instance_id;
  bool connected;
};

// Returns a pointer into g_pads, or null when the pad is not plugged in or the guid is empty. The
// guid pointer itself must not be null, since its first character is read.
const LauncherGamepadInfo* connected_pad(const char* guid) {
  for (int i = 0; i < g_pad_count; ++i)
    if (guid[0] && std::strcmp(g_pads[i].guid, guid) == 0) return &g_pads[i];
  return nullptr;
}

// The first entry for a guid wins and later ones are dropped, so callers add the source with the
// preferred name first. Entries without a guid are skipped, the list stops at 32, and an empty
// name or the generic "Gamepad" is shown as "Controller".
void add_entry(std::vector<SourcePadEntry>& list, const char* guid, const char* name, int instance,
               bool connected) {
  if (!guid || !guid[0] || list.size() >= 32) return;
  for (const SourcePadEntry& e : list)
    if (std::strcmp(e.guid, guid) == 0) return;
  SourcePadEntry e{};
  std::snprintf(e.guid, sizeof e.guid, "%s", guid);
  std::snprintf(e.name, sizeof e.name, "%s",
                (!name || !name[0] || std::strcmp(name, "Gamepad") == 0) ? "Controller" : name);
  e.instance_id = instance;
  e.connected = connected;
  list.push_back(e);
}

void draw_player_panel(LauncherModel* m, const LauncherTheme& t, int p, float w) {
  // The cards reuse the same widget labels, such as "##src" and Configure, so the player index in
  // the ID stack keeps their ImGui IDs apart.
  ImGui::PushID(p);
  char id[24];
  std::snprintf(id, sizeof id, "player%d", p);
  ImGui::BeginChild(id, ImVec2(w, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  char title[64];
  std::snprintf(title, sizeof title, "%s %d", tr("PLAYER"), p + 1);
  eyebrow_tracked(title);
  const int source = m->cur.sources[p];
  const bool has_analog_picture = g_pad_analog.texture_id != 0;
  const LauncherTexture* pic = &g_pad;
  // With both pictures in use, the digital pad stands for D-Pad mode (2) and for a keyboard player
  // (source 1), who cannot play in Analog. Without the analog texture the single g_pad picture
  // serves every mode.
  if (has_analog_picture)
    pic = (m->cur.pad_modes[p] == 2 || source == 1) ? &g_pad_digital : &g_pad_analog;
  const float avail = ImGui::GetContentRegionAvail().x;
  if (pic->texture_id && pic->width > 0 && pic->height > 0) {
    // Fits the picture into a 120 by 78 box and keeps its proportions: a 240 by 120 texture gives
    // min(0.5, 0.65) = 0.5 and is drawn at 120 by 60. Small textures are enlarged by the same
    // rule.
    const float k = std::min(120.0f / pic->width, 78.0f / pic->height);
    const ImVec2 size(pic->width * k, pic->height * k);
    if (avail > size.x) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - size.x) * 0.5f);
    ImGui::Image(static_cast<ImTextureID>(pic->texture_id), size);
  } else {
    if (avail > 120) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - 120) * 0.5f);
    // Holds the picture's place when no texture is loaded, so the controls below do not jump up.
    ImGui::Dummy(ImVec2(120, 78));
  }
  ImGui::Dummy(ImVec2(0, 6));
  if (m->pad_modes_offered && m->pad_mode_per_player) {
    const char* labels[2] = {"Analog", "D-Pad"};
    const float bw = (ImGui::GetContentRegionAvail().x - 4) * 0.5f;
    for (int i = 0; i < 2; ++i) {
      ImGui::PushID(i);
      if (i) ImGui::SameLine(0, 4);
      const int mode = i + 1;
      const bool current = m->cur.pad_modes[p] == mode;
      // Mode 1 is Analog and mode 2 is D-Pad. Analog is locked while the source is the keyboard,
      // so the button cannot set a mode the player has no sticks for.
      const bool locked = mode == 1 && source == 1;
      ImGui::PushStyleColor(ImGuiCol_Button, v4(current ? t.accent : t.control));
      ImGui::PushStyleColor(ImGuiCol_ButtonHovered, v4(current ? t.accent : t.control_hover));
      ImGui::PushStyleColor(ImGuiCol_Text, v4(locked    ? t.text_muted
                                              : current ? t.on_accent
                                                        : t.text));
      ImGui::BeginDisabled(locked);
      if (ImGui::Button(tr(labels[i]), ImVec2(bw, 28))) launcher_model_set_pad_mode(m, p, mode);
      if (locked)
        tooltip_delayed(
            tr("Analog needs a gamepad: a keyboard player plays in D-Pad mode.\n"
               "Choose a gamepad as the input source below to play in Analog."));
      ImGui::EndDisabled();
      ImGui::PopStyleColor(3);
      ImGui::PopID();
    }
    ImGui::Dummy(ImVec2(0, 6));
  }
  ImGui::SetNextItemWidth(-1);
  if (ImGui::BeginCombo("##src", launcher_model_player_src_label(m, p))) {
    draw_source_selectables(m, p);
    ImGui::EndCombo();
  }
  ImGui::Dummy(ImVec2(0, 4));
  const float half = (ImGui::GetContentRegionAvail().x - t.gap_sm) * 0.5f;
  if (ImGui::Button(tr("Configure"), ImVec2(half, 32))) launcher_model_open_config(m, p);
  ImGui::SameLine(0, t.gap_sm);
  const bool assigned = source != 0;
  const char* status = tr(assigned ? "connected" : "not assigned");
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float text_w = ImGui::CalcTextSize(status).x;
  // Centres the dot (10 wide), a gap of 8 and the text in the right half. With half = 140 and a
  // text 60 wide the group takes 78, so it starts 31 in; the text then begins at x + 18.
  const float x = at.x + std::max(0.0f, (half - (10 + 8 + text_w)) * 0.5f);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImU32 c = ImGui::GetColorU32(v4(assigned ? t.ok : t.text_muted));
  if (assigned)
    dl->AddCircleFilled(ImVec2(x + 5, at.y + 16), 5, c);
  else
    dl->AddCircle(ImVec2(x + 5, at.y + 16), 5, c, 0, 1.5f);
  dl->AddText(ImVec2(x + 18, at.y + 16 - ImGui::GetTextLineHeight() * 0.5f), c, status);
  // Draw-list shapes take no layout space, so this reserves the status area and lets the
  // auto-sized card include it.
  ImGui::Dummy(ImVec2(half, 32));
  ImGui::EndChild();
  ImGui::PopID();
}

}  // namespace

void draw_source_selectables(LauncherModel* m, int p) {
  const bool psx = profile_is(m, "psx");
  // Source codes are 0 for none, 1 for keyboard and 2 for a gamepad. The value is read once, so
  // after a click the remaining rows still compare against the old source until the next frame.
  const int source = m->cur.sources[p];
  if (ImGui::Selectable(tr("None"), source == 0)) {
    launcher_model_set_source(m, p, 0, 0, nullptr, nullptr);
    if (psx) launcher_binds_refresh(m);
  }
  // Only the first player can get the mouse. Both rows then stand for source 1 and differ by the
  // aiming flag.
  if (m->mouse_source_offered && p == 0) {
    if (ImGui::Selectable(tr("Keyboard + Mouse"), source == 1 && m->cur.mouse.aiming))
      launcher_model_set_mouse_source(m, 1);
    if (ImGui::Selectable(tr("Keyboard"), source == 1 && !m->cur.mouse.aiming))
      launcher_model_set_mouse_source(m, 0);
  } else if (ImGui::Selectable(tr("Keyboard"), source == 1)) {
    launcher_model_set_source(m, p, 1, 0, nullptr, nullptr);
    if (psx) launcher_binds_refresh(m);
  }
  std::vector<SourcePadEntry> list;
  // The order of the next blocks decides which name a pad shows: remembered pads come first, then
  // the player's own pad, then whatever is plugged in, and add_entry drops the repeats.
  if (psx) {
    const int known = launcher_binds_psx_known_count();
    for (int i = 0; i < known; ++i) {
      char guid[40] = "", name[64] = "";
      if (!launcher_binds_psx_known_at(i, guid, sizeof guid, name, sizeof name)) continue;
      const LauncherGamepadInfo* pad = connected_pad(guid);
      const char* shown = name;
      // A custom name wins over the one the device reports. Otherwise the live name replaces the
      // stored one, unless it is empty or just "Gamepad".
      if (pad && !launcher_binds_psx_name_is_custom(guid) && pad->name[0] &&
          std::strcmp(pad->name, "Gamepad") != 0)
        shown = pad->name;
      add_entry(list, guid, shown, pad ? pad->instance_id : 0, pad != nullptr);
    }
    const char* own = m->cur.pad_guids[p];
    // Keeps the assigned pad in the list even when it is unplugged and not among the remembered
    // ones, so the player's current choice still has a row.
    if (source == 2 && own[0]) {
      const LauncherGamepadInfo* pad = connected_pad(own);
      add_entry(list, own, m->pad_display_name[p], pad ? pad->instance_id : m->pad_instance[p],
                pad != nullptr);
    }
  }
  for (int i = 0; i < g_pad_count; ++i)
    add_entry(list, g_pads[i].guid, g_pads[i].name, g_pads[i].instance_id, true);
  if (list.empty()) {
    ImGui::BeginDisabled();
    ImGui::Selectable(tr("(no gamepad connected)"), false);
    ImGui::EndDisabled();
    return;
  }
  const int players = launcher_model_visible_player_count(m);
  for (size_t i = 0; i < list.size(); ++i) {
    const SourcePadEntry& e = list[i];
    bool taken = false;
    // A pad that another visible player uses is shown but disabled, so two players cannot pick the
    // same one. Pads held by players who are not visible do not count.
    for (int q = 0; q < players && q < 8; ++q)
      if (q != p && m->cur.sources[q] == 2 && std::strcmp(m->cur.pad_guids[q], e.guid) == 0)
        taken = true;
    char label[128];
    // The part after ## is hidden and feeds the ImGui ID, so two pads with the same name remain
    // separate rows.
    if (e.connected)
      std::snprintf(label, sizeof label, "%s##%s", e.name, e.guid);
    else
      std::snprintf(label, sizeof label, "%s %s##%s", e.name, tr("(disconnected)"), e.guid);
    ImGui::BeginDisabled(taken);
    if (ImGui::Selectable(label, source == 2 && std::strcmp(m->cur.pad_guids[p], e.guid) == 0)) {
      launcher_model_set_source(m, p, 2, e.instance_id, e.name, e.guid);
      // The profile call receives just the model and the player, so the new source has to be
      // stored first.
      if (psx) launcher_binds_apply_psx_pad_profile(m, p);
      launcher_binds_refresh(m);
    }
    ImGui::EndDisabled();
  }
}

// Swaps some SDL names for PlayStation-style ones; the rest pass through unchanged. For example,
// button 4 is "back" in SDL and becomes "select". An index SDL has no name for gives "button".
const char* settings_pad_button_label(int button) {
  const char* name = SDL_GetGamepadStringForButton(static_cast<SDL_GamepadButton>(button));
  if (!name || !name[0]) return "button";
  if (std::strcmp(name, "back") == 0) return "select";
  if (std::strcmp(name, "leftstick") == 0) return "l3";
  if (std::strcmp(name, "rightstick") == 0) return "r3";
  if (std::strcmp(name, "leftshoulder") == 0) return "l1";
  if (std::strcmp(name, "rightshoulder") == 0) return "r1";
  return name;
}

// Decodes three ranges. 1 to 99 is a button plus one, so 10 is button 9, "l1". 100 to 999 is an
// axis with a direction: 103 gives axis (103 - 100) / 2 = 1 and is odd, so "lefty+". From 1000 up
// the rest is a button mask: 1003 has bits 0 and 1 set and gives "a + b". Zero, negative codes and
// an empty mask (1000) read "(unbound)".
void settings_pad_label(int code, char* out, size_t size) {
  char buf[96] = "(unbound)";
  if (code >= 1 && code <= 99) {
    std::snprintf(buf, sizeof buf, "%s", settings_pad_button_label(code - 1));
  } else if (code >= 100 && code <= 999) {
    const char* axis = SDL_GetGamepadStringForAxis(static_cast<SDL_GamepadAxis>((code - 100) / 2));
    std::snprintf(buf, sizeof buf, "%s%s", axis && axis[0] ? axis : "axis", (code & 1) ? "+" : "-");
  } else if (code >= 1000) {
    const unsigned bits = static_cast<unsigned>(code - 1000);
    std::string s;
    for (int b = 0; b < 32; ++b)
      if (bits & (1u << b))
        s += (s.empty() ? "" : " + ") + std::string(settings_pad_button_label(b));
    if (!s.empty()) std::snprintf(buf, sizeof buf, "%s", s.c_str());
  }
  if (size) std::snprintf(out, size, "%s", buf);
}

void draw_controller_panel(LauncherModel* m, const LauncherTheme& t) {
  if (m->controller_panel_hidden) return;
  const int n = std::clamp(launcher_model_visible_player_count(m), 1, 8);
  const float gap = t.gap_sm, width = ImGui::GetContentRegionAvail().x;
  // Counts the cards at least 300 wide that fit; adding one gap to the width makes up for the last
  // card having none. With width 1000 and gap 10, 1010 / 310 gives 3 columns of (1000 - 20) / 3,
  // about 326. The upper bound n stops two players from leaving an empty column, and n is at least
  // 1, which the clamp needs.
  const int d = std::clamp(static_cast<int>((gap + width) / (300 + gap)), 1, n);
  float w = (width - (d - 1) * gap) / d;
  if (w < 1) w = width;
  for (int i = 0; i < n; ++i) {
    draw_player_panel(m, t, i, w);
    // The gap follows a row only when another row comes; the dashboard spaces the panels itself.
    if ((i + 1) % d != 0 && i + 1 < n)
      ImGui::SameLine(0, gap);
    else if (i + 1 < n)
      ImGui::Dummy(ImVec2(0, gap));
  }
}
