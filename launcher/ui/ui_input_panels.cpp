// The console-wide input panels of the settings page ("input": multitap and stylus switches;
// "hotkeys": the host hotkeys with their captures), the assist tools page, and the host shortcut
// section at the end of the controller view, with the PlayStation's controller-column rule and pad labels.
#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher_model.h"
#include "launcher_ui.h"
#include "ui_controller.h"

namespace {

// Reads four consecutive floats, so the pointer must address a full four-component theme colour.
ImVec4 v4(const float* c) { return ImVec4(c[0], c[1], c[2], c[3]); }

// A missing profile or a profile without an id counts as not PlayStation, so the rules that depend
// on this fall back to the general behaviour.
bool is_psx(const LauncherModel* m) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0;
}

// Acts on the item submitted last, so it must directly follow the widget it explains; anything
// drawn in between would take over the hover test. The text is drawn unformatted, so a percent
// sign in it stays literal.
void tooltip_wrapped(const char* text) {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(320);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

// Zero and negative codes mean no key. SDL answers an empty string for a scancode it has no name
// for, and that is shown as unbound too, so the button on which this text lands is not left blank.
const char* key_name(int code) {
  if (code <= 0) return "(unbound)";
  const char* n = SDL_GetScancodeName(static_cast<SDL_Scancode>(code));
  return n && n[0] ? n : "(unbound)";
}

// The rows of a shortcut table whose columns the caller set up: each action's name, its key
// capture button and, when the controller column is shown, its pad capture button. The capture
// prompts and the button width are the table's own.
void draw_assist_bind_rows(LauncherModel* m, bool pad, const char* key_prompt,
                           const char* pad_prompt, float button_width) {
  // At most eight rows are drawn whatever the count says, and a zero or negative count draws none.
  // draw_assist_pad_chord_hint applies the same limit, so the hint speaks about the rows that are
  // visible here.
  const int rows = std::min(8, m->host_shortcut_count);
  for (int i = 0; i < rows; ++i) {
    // ImGui derives a button's identity from its label, and several rows can read "(unbound)" at
    // once. The row number, with the "key" and "pad" scopes inside it, keeps those buttons apart.
    ImGui::PushID(i);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    // A single label may be null and is drawn as empty text, but the label array itself is read
    // unchecked, so callers test it before they open the table.
    ImGui::TextUnformatted(m->host_shortcut_labels[i] ? m->host_shortcut_labels[i] : "");
    ImGui::TableNextColumn();
    ImGui::PushID("key");
    // A shortcut whose key the game reads from config.ini [KeyMap] shows and captures that row.
    const int keymap_row = m->host_shortcut_keymap_rows[i];
    // Such a row uses the hotkey capture instead of the assist capture: its text, its running
    // state and its click all go by keymap_row, not by i. The hotkeys panel shows the same state
    // for that row.
    if (keymap_row >= 0) {
      const bool key_cap = m->hotkey_capture_active && m->hotkey_capture_row == keymap_row;
      const char* text = m->hotkey_texts[keymap_row][0] ? m->hotkey_texts[keymap_row] : "(unbound)";
      if (ImGui::Button(key_cap ? key_prompt : text, ImVec2(button_width, 0)))
        launcher_model_begin_hk_capture(m, keymap_row);
    } else {
      // capture_row is shared by several kinds of capture, so the row number alone is not enough.
      // With row 2 listening for a pad button, capture_pad is set and the key button of row 2
      // keeps showing its key.
      const bool key_cap =
          m->capture_active && m->capture_assist && !m->capture_pad && m->capture_row == i;
      if (ImGui::Button(key_cap ? key_prompt : key_name(m->cur.assist_keys[i]),
                        ImVec2(button_width, 0)))
        launcher_model_begin_assist_capture(m, i, 0);
    }
    ImGui::PopID();
    if (pad) {
      ImGui::TableNextColumn();
      ImGui::PushID("pad");
      // The mirror of the key test: capture_pad must be set here, so one of the two buttons in a
      // row shows its prompt at a time.
      const bool pad_cap =
          m->capture_active && m->capture_assist && m->capture_pad && m->capture_row == i;
      char label[112];
      assist_pad_label(m, m->cur.assist_pads[i], label);
      if (ImGui::Button(pad_cap ? pad_prompt : label, ImVec2(button_width, 0)))
        launcher_model_begin_assist_capture(m, i, 1);
      ImGui::PopID();
    }
    ImGui::PopID();
  }
}

// Under a shortcut table: the chord hint when the controller column is shown, else why it is not.
void draw_assist_pad_note(const LauncherModel* m, const LauncherTheme& t, bool pad) {
  if (pad) {
    draw_assist_pad_chord_hint(m, t);
  } else {
    // Source 2 is the gamepad choice, so reaching this note with it means that no connected pad
    // matched; with another source the player has to change the setting first.
    ImGui::TextColored(v4(t.text_muted), "%s",
                       tr(m->cur.sources[0] == 2
                              ? "Controller shortcuts hidden: Player 1's gamepad is not connected."
                              : "Controller shortcuts hidden: set Player 1's input source to a "
                                "gamepad."));
  }
}

}  // namespace

// Turns a bit mask into ascending row numbers, bit r standing for row r. Without a profile the
// mask 0x7FF gives rows 0 to 10; if both optional groups are offered as well, the result is 0 to
// 13 and 16. Bits from 18 up are ignored.
std::vector<int> hotkey_rows_shown(const LauncherModel* m) {
  uint32_t mask = m->profile ? m->profile->hotkey_rows : 0x7FF;
  if (m->solar_offered) mask |= (1u << 11) | (1u << 12) | (1u << 13);
  if (m->open_launcher_hotkey_offered) mask |= 1u << 16;
  std::vector<int> rows;
  for (int r = 0; r < 18; ++r)
    if (mask & (1u << r)) rows.push_back(r);
  return rows;
}

// Outside the PlayStation profile the column is shown unconditionally. For PlayStation, player 1
// must have a gamepad as source and that gamepad must be among the connected ones.
bool assist_pad_column_available(const LauncherModel* m) {
  if (!m || !m->profile || !is_psx(m)) return true;
  if (m->cur.sources[0] != 2) return false;
  for (int i = 0; i < g_pad_count; ++i) {
    // The nonzero test keeps an unset id of 0 from matching a player who has no pad instance.
    if (g_pads[i].instance_id && g_pads[i].instance_id == m->pad_instance[0]) return true;
    // The saved GUID still finds the controller when its instance id differs, as after a
    // reconnect. An empty saved GUID is not compared.
    if (m->cur.pad_guids[0][0] && std::strcmp(m->cur.pad_guids[0], g_pads[i].guid) == 0)
      return true;
  }
  return false;
}

// Codes 1 to 999 stand for a single button or axis direction, which on PlayStation works together
// with Select, so the label says so. Codes from 1000 hold a whole chord and get no prefix: 1 is
// shown with "select + ", 1017 without.
void assist_pad_label(const LauncherModel* m, int code, char out[112]) {
  // The label holds at most 95 characters; with the nine of the prefix that makes 104, which fits
  // the 112 of the output.
  char label[96];
  settings_pad_label(code, label, sizeof label);
  if (is_psx(m) && code >= 1 && code <= 999)
    std::snprintf(out, 112, "select + %s", label);
  else
    std::snprintf(out, 112, "%s", label);
}

void panel_input_draw(LauncherModel* m, const LauncherTheme* t) {
  // ImGui requires EndChild for each BeginChild whatever it returned, so the result is not tested
  // and the function has no early return.
  ImGui::BeginChild("input", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked("INPUT");
  // Set once a switch has been drawn, so the spacing goes between switches and does not appear
  // above the first one when the earlier ones are unavailable.
  bool gap = false;
  if (launcher_model_multitap_available(m)) {
    // The checkbox edits a local copy that is then dropped. The click calls the model's toggle,
    // and the next frame reads the state back from the model.
    bool v = launcher_model_multitap_enabled(m) != 0;
    if (ImGui::Checkbox(tr("Multitap"), &v)) launcher_model_toggle_multitap(m);
    tooltip_wrapped(
        tr("Enable SCPH-1070 multitap for 3+ player seats. Off limits Play Local to two native "
           "controller ports. Netplay lobbies with 3 or more players always use multitap."));
    gap = true;
  }
  if (launcher_model_multitap_analog_available(m)) {
    if (gap) ImGui::Dummy(ImVec2(0, t->gap_xs));
    bool v = launcher_model_multitap_analog_enabled(m) != 0;
    if (ImGui::Checkbox(tr("Multitap analog (hack)"), &v)) launcher_model_toggle_multitap_analog(m);
    tooltip_wrapped(
        tr("Allow DualShock sticks on multitap tap seats (not faithful \xE2\x80\x94 many titles "
           "expect "
           "digital taps). Saved to game.toml / settings. Netplay hosts can enforce this for the "
           "lobby."));
    gap = true;
  }
  if (launcher_model_virtual_stylus_available(m)) {
    if (gap) ImGui::Dummy(ImVec2(0, t->gap_xs));
    bool v = launcher_model_virtual_stylus_enabled(m) != 0;
    if (ImGui::Checkbox(tr("Virtual Stylus"), &v)) launcher_model_toggle_virtual_stylus(m);
  }
  ImGui::EndChild();
}

void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* t) {
  ImGui::BeginChild("hotkeys", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked("HOTKEYS");
  const std::vector<int> rows = hotkey_rows_shown(m);
  float lw = 0;
  // Measures the widest translated name first, so the buttons can line up whatever the language.
  for (int r : rows) lw = std::max(lw, ImGui::CalcTextSize(tr(launcher_hotkey_name(r))).x);
  // One column for each 280 units of width, within 1 to 3: 700 gives 2, 200 would give 0 and is
  // raised to 1, 1200 would give 4 and is cut to 3. A table needs at least one column.
  const int cols = std::clamp(static_cast<int>(ImGui::GetContentRegionAvail().x / 280), 1, 3);
  if (!rows.empty() && ImGui::BeginTable("hk", cols)) {
    for (int r : rows) {
      ImGui::TableNextColumn();
      ImGui::PushID(r);
      const char* name = tr(launcher_hotkey_name(r));
      ImGui::AlignTextToFramePadding();
      ImGui::TextColored(v4(t->text_muted), "%s", name);
      // The spacing fills up what this name lacks against the widest one. With lw at 120, a name
      // 80 wide gets 56 and a name 120 wide gets 16, so both buttons start 136 from the name's
      // left edge.
      ImGui::SameLine(0, lw + 16 - ImGui::CalcTextSize(name).x);
      // Kept in a constant because the click below may change the model's capture state; the style
      // push and pop must both go by the same answer or the colour stack becomes unbalanced.
      const bool capturing = m->hotkey_capture_active && m->hotkey_capture_row == r;
      if (capturing) ImGui::PushStyleColor(ImGuiCol_Button, v4(t->accent));
      const char* text = capturing               ? "[ press... ]"
                         : m->hotkey_texts[r][0] ? m->hotkey_texts[r]
                                                 : "(unbound)";
      if (ImGui::Button(text, ImVec2(130, 0))) launcher_model_begin_hk_capture(m, r);
      if (capturing) ImGui::PopStyleColor();
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::EndChild();
}

void draw_assist_tools(LauncherModel* m, const LauncherTheme& t) {
  ImGui::BeginChild("assist_tools_page", ImVec2(0, 0),
                    ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked("ASSIST TOOLS / CHEATS");
  bool on = m->cur.assist_tools != 0;
  if (ImGui::Checkbox(tr("Enable Assist Tools / Cheats"), &on)) m->cur.assist_tools = on ? 1 : 0;
  ImGui::Dummy(ImVec2(0, 6));
  // TextWrapped takes no colour, hence the pushed style. The "%s" keeps percent signs in the
  // game's own text from being read as a format.
  ImGui::PushStyleColor(ImGuiCol_Text, v4(t.text_muted));
  ImGui::TextWrapped(
      "%s", m->assist_tools_text && m->assist_tools_text[0]
                ? m->assist_tools_text
                : tr("This optional host mode enables game-specific convenience features. The game "
                     "window should disclose when it is active."));
  ImGui::PopStyleColor();
  // A range with no room in it, such as 0 to 0, hides the slider altogether.
  if (m->assist_min < m->assist_max) {
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::TextColored(v4(t.accent), "%s", tr("FAST-FORWARD SPEED"));
    ImGui::TextColored(v4(t.text_muted), "%s",
                       tr("Target emulation speed while Fast-forward is held or latched."));
    ImGui::SetNextItemWidth(360);
    ImGui::SliderInt("##assist_fast_forward_speed", &m->cur.assist_level, m->assist_min,
                     m->assist_max, "%dx");
  }
  if (m->host_shortcuts_offered) {
    ImGui::Dummy(ImVec2(0, 8));
    if (m->host_shortcut_count > 0 && m->host_shortcut_labels) {
      const bool assist = m->assist_tools_available;
      ImGui::TextColored(v4(t.accent), "%s", tr(assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
      ImGui::TextColored(
          v4(t.text_muted), "%s",
          tr(assist ? "Global controls; they only operate while Assist Tools is enabled."
                    : "Press a controller button or chord."));
      // Decided once for the frame: the column count, the column setup, the rows and the note
      // below must agree, since a third cell in a two-column table would wrap into the next row.
      const bool pad = assist_pad_column_available(m);
      if (ImGui::BeginTable("assist_binds", pad ? 3 : 2,
                            ImGuiTableFlags_SizingFixedFit | ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthFixed, 150);
        ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180);
        if (pad) ImGui::TableSetupColumn(tr("Controller"), ImGuiTableColumnFlags_WidthFixed, 180);
        ImGui::TableHeadersRow();
        draw_assist_bind_rows(m, pad, "[ press a key... ]", "[ press a button... ]", 170);
        ImGui::EndTable();
      }
      draw_assist_pad_note(m, t, pad);
      if (ImGui::Button(tr(assist ? "Reset Assist Controls" : "Reset Host Shortcuts")))
        launcher_model_reset_assist_bindings(m);
    }
    if (m->capture_active && m->capture_assist)
      ImGui::TextColored(v4(t.warn), "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
  }
  ImGui::EndChild();
}

void draw_assist_pad_chord_hint(const LauncherModel* m, const LauncherTheme& t) {
  // Select is added to single buttons on PlayStation alone, so other profiles get no hint.
  if (!is_psx(m) || m->host_shortcut_count <= 0) return;
  bool single = false;
  for (int i = 0; i < std::min(8, m->host_shortcut_count); ++i)
    single |= m->cur.assist_pads[i] >= 1 && m->cur.assist_pads[i] <= 999;
  if (single)
    ImGui::TextColored(v4(t.text_muted), "%s",
                       tr("Single-button shortcuts fire with Select held; capture two buttons "
                          "together for a chord "
                          "without Select."));
}

void draw_controller_shortcuts(LauncherModel* m, const LauncherTheme& t) {
  // Leaves before the child window opens, which keeps BeginChild and EndChild paired and spares
  // the page an empty frame.
  if (m->host_shortcut_count <= 0 || !m->host_shortcut_labels) return;
  ImGui::BeginChild("cfg_assist_binds", ImVec2(0, 0),
                    ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  const bool assist = m->assist_tools_available;
  ImGui::TextColored(v4(t.accent), "%s", tr(assist ? "ASSIST SHORTCUTS" : "HOST SHORTCUTS"));
  ImGui::SameLine();
  ImGui::TextColored(v4(t.text_muted), "%s",
                     tr(assist ? "(global; requires Assist Tools)" : "(keyboard and controller)"));
  const bool pad = assist_pad_column_available(m);
  if (ImGui::BeginTable("controller_assist_binds", pad ? 3 : 2,
                        ImGuiTableFlags_SizingStretchProp | ImGuiTableFlags_RowBg)) {
    // The numbers are weights, not widths: the action column takes 1.1 of 3.1, about 35 percent,
    // or 1.1 of 2.1, about 52 percent, when the controller column is absent.
    ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthStretch, 1.1f);
    ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    if (pad) ImGui::TableSetupColumn(tr("Controller"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    // A negative width is measured from the right, so each button ends one pixel short of its
    // cell's right edge and follows the stretching columns.
    draw_assist_bind_rows(m, pad, "[ key... ]", "[ button... ]", -1);
    ImGui::EndTable();
  }
  draw_assist_pad_note(m, t, pad);
  // Rows tied to a keymap row listen through the hotkey capture and the others through the assist
  // capture, so either one brings up the prompt.
  if ((m->capture_active && m->capture_assist) || m->hotkey_capture_active)
    ImGui::TextColored(v4(t.warn), "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
  ImGui::EndChild();
}
