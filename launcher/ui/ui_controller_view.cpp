// The controller configuration view for the edited player: the source section (heading, input
// source, the SNES, N64 and PlayStation gamepad profile buttons and rename dialogs, deadzone) and
// the binding section: the PlayStation gamepad and keyboard tables or the generic table (assist
// mode, one or two slots, profile layouts, Auto Map), with capture prompts, Map All, Reset and
// Save Profile. Captures are started through the model; the frame loop ends them.
#include <SDL3/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "binds/launcher_binds.h"
#include "binds/snes_gamepad.h"
#include "launcher_model.h"
#include "launcher_ui.h"
#include "launcher_window.h"
#include "ui_controller.h"
#include "ui_controller_extras.h"

namespace {

// Each flag keeps its console's rename dialog alive from frame to frame, and the buffer of the
// same prefix holds the text being typed.
bool s_snes_rename_open, s_n64_rename_open, s_rename_open;
// rename_dialog and open_rename use the literal 64 as the buffer size, so these arrays cannot
// shrink without changing both.
char s_snes_rename_buf[64], s_n64_rename_buf[64], s_rename_buf[64];
// Times on ImGui's clock, in seconds, until which the "saved" note stays visible. They start at 0,
// so no note shows before the first save.
double s_n64_saved_until, s_profile_saved_until, s_kb_profile_saved_until;

ImVec4 v4(const float* c) { return ImVec4(c[0], c[1], c[2], c[3]); }

// False without a profile or without an id. A true result therefore also guarantees that
// m->profile can be followed, which the PlayStation tables rely on.
bool profile_is(const LauncherModel* m, const char* id) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, id) == 0;
}

const char* button_name(const LauncherModel* m, int b) {
  if (m->profile && b >= 0 && b < m->profile->pad_button_count)
    return m->profile->pad_buttons[b].name;
  // Stands in for a button number outside the profile, so callers can print the result without
  // checking it.
  return "?";
}

bool has_pad(const LauncherModel* m, int p) {
  // Source 2 is the gamepad source. The GUID must be set too: a player on that source with no
  // particular pad stored does not count.
  return m->cur.sources[p] == 2 && m->cur.pad_guids[p][0];
}

// Label column width: the widest name considered plus 20, at least `minimum`.
float label_width(const LauncherModel* m, int count, float minimum) {
  float w = 0;
  for (int b = 0; b < count; ++b) w = std::max(w, ImGui::CalcTextSize(button_name(m, b)).x);
  // A widest name of 100 gives 120, while one of 54 would give 74 and is raised to a minimum of
  // 90.
  return std::max(minimum, w + 20);
}

// Three columns as laid out; fewer when the view is too narrow for them, so no cell is cut off.
int table_columns(float column_width) {
  // With 900 available and columns of 300 there are three; with 500 there is one. Even a window
  // narrower than one column gets one, as a table needs.
  return std::clamp(static_cast<int>(ImGui::GetContentRegionAvail().x / column_width), 1, 3);
}

void cell_label(const LauncherModel* m, const LauncherTheme& t, int b, float lw) {
  ImGui::AlignTextToFramePadding();
  const char* name = button_name(m, b);
  ImGui::TextColored(v4(t.text_muted), "%s", name);
  // The gap makes up the difference to the label width, so the buttons of a column line up: at a
  // width of 90 a name of 40 is followed by 50. A name that is too long still gets 6.
  ImGui::SameLine(0, std::max(6.0f, lw - ImGui::CalcTextSize(name).x));
}

// The state arrives by value, so push and pop stay balanced even when the caller's capture state
// changes in response to the click.
bool accent_button(const LauncherTheme& t, bool on, const char* label, ImVec2 size) {
  if (on) ImGui::PushStyleColor(ImGuiCol_Button, v4(t.accent));
  const bool pressed = ImGui::Button(label, size);
  if (on) ImGui::PopStyleColor();
  return pressed;
}

void wait_for_release(LauncherModel* m, int p) {
  // Call this after a capture has been started, since it does nothing without one. If something on
  // the pad is still held, the flag turns the prompt into a request to release it first, so the
  // held input is not offered as the new binding.
  if (m->capture_active && m->cur.sources[p] == 2 && m->pad_instance[p] &&
      !launcher_input_gamepad_at_rest(m->pad_instance[p]))
    m->map_all_wait_release = true;
}

void saved_note(const LauncherTheme& t, double until) {
  if (ImGui::GetTime() < until) ImGui::TextColored(v4(t.accent), "%s", tr("Input Profile Saved!"));
}

// "Save Profile" sits at the right edge of the row (after the row's buttons when there is no room).
void right_aligned_next() {
  ImGui::SameLine();
  // The 120 is the width of the "Save Profile" button: in a region ending at 800 it starts at 680,
  // unless the row's earlier buttons already reach further.
  ImGui::SetCursorPosX(
      std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - 120));
}

void psx_pad_table(LauncherModel* m, const LauncherTheme& t, int p) {
  char text[160];
  std::snprintf(text, sizeof text, tr("GAMEPAD BINDINGS - PLAYER %d"), p + 1);
  ImGui::TextColored(v4(t.accent), "%s", text);
  ImGui::Dummy(ImVec2(0, 4));
  // Measures no more than the 24 buttons this table shows, and fewer if the profile names fewer.
  const float lw = label_width(m, std::min(24, m->profile->pad_button_count), 90);
  // The label, the 140-wide button and 16 of spacing; the column setup below uses the same sum.
  const int cols = table_columns(lw + 140 + 16);
  if (ImGui::BeginTable("psx_pad_binds", cols, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < cols; ++c)
      ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, lw + 140 + 16);
    for (int k = 0; k < 24; ++k) {
      // The order table only decides where a button appears. Everything after this line, the ID,
      // the label and the capture, goes by the button number b.
      const int b = kPsxGamepadBindOrder[k];
      ImGui::TableNextColumn();
      ImGui::PushID(b);
      cell_label(m, t, b, lw);
      // Assist captures and keyboard captures share the same model fields, so both have to be
      // ruled out before the row number means a cell of this table.
      const bool capturing =
          m->capture_active && m->capture_pad && !m->capture_assist && m->capture_row == b;
      const char* label =
          capturing ? (m->map_all_wait_release ? "[ release button... ]" : "[ press a button... ]")
          : m->bind_pad_labels[p][b][0] ? m->bind_pad_labels[p][b]
                                        : "(unbound)";
      if (accent_button(t, capturing, tr(label), ImVec2(140, 0))) {
        // Clicking one cell abandons a running Map All. The flags are cleared before the capture
        // starts, because wait_for_release may set the second one again right after.
        m->map_all_active = m->map_all_wait_release = false;
        launcher_model_begin_pad_capture(m, b);
        wait_for_release(m, p);
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  if (ImGui::Button(tr("Map All Bindings"))) {
    launcher_model_begin_map_all(m);
    wait_for_release(m, p);
  }
  ImGui::SameLine();
  // The launcher_binds functions count players from 1, while the model's arrays and the capture
  // calls count from 0.
  if (ImGui::Button(tr("Reset to Defaults"))) launcher_binds_reset_player(m, p + 1);
  right_aligned_next();
  if (ImGui::Button(tr("Save Profile"), ImVec2(120, 0))) {
    launcher_binds_save_psx_gamepad(m, p + 1);
    s_profile_saved_until = ImGui::GetTime() + 2.5;
  }
  // Reuses the heading's buffer. It comes back empty unless a gamepad capture is running, and then
  // nothing is drawn.
  controller_capture_prompt(m, true, text, sizeof text);
  if (text[0]) ImGui::TextColored(v4(t.warn), "%s", text);
  saved_note(t, s_profile_saved_until);
}

// The buttons (in button order) other than (b, slot) and b's stick partner bound to the same key
// name.
std::string also_bound(const LauncherModel* m, int p, int b, int slot, const char* name) {
  std::string list;
  // The stick partner shares its keys by design and must be left out here exactly as in
  // controller_key_name_clashes; otherwise the tooltip and the yellow colour would disagree.
  const int partner = controller_direction_partner(b);
  for (int i = 0; i < 24; ++i) {
    if (i == partner) continue;
    // Only the slot being asked about is skipped, not the whole button. If button 5 has the same
    // key in both slots, asking about slot 0 lists button 5 itself.
    const bool a = (i != b || slot != 0) && std::strcmp(m->bind_key_names[p][i], name) == 0;
    const bool c = (i != b || slot != 1) && std::strcmp(m->bind_key_alt_names[p][i], name) == 0;
    if (!a && !c) continue;
    const std::string add = (list.empty() ? "" : ", ") + std::string(button_name(m, i));
    // Keeps the list to 159 bytes and stops before the first name that does not fit, so no name is
    // cut in the middle.
    if (list.size() + add.size() > 159) break;
    list += add;
  }
  return list;
}

void psx_key_table(LauncherModel* m, const LauncherTheme& t, int p) {
  char text[200];
  std::snprintf(text, sizeof text, tr("KEYBOARD BINDINGS - PLAYER %d"), p + 1);
  ImGui::TextColored(v4(t.accent), "%s", text);
  ImGui::SameLine();
  ImGui::TextColored(
      v4(t.text_muted), "%s",
      tr("  (click to rebind, right-click to clear; yellow = bound more than once)"));
  ImGui::Dummy(ImVec2(0, 4));
  // The 224 used with this width stands for the two 112-wide slot buttons, the 6 for the gap
  // between them and the 16 for spacing.
  const float lw = label_width(m, std::min(24, m->profile->pad_button_count), 90);
  const int cols = table_columns(lw + 224 + 6 + 16);
  if (ImGui::BeginTable("psx_key_binds", cols, ImGuiTableFlags_SizingFixedFit)) {
    for (int c = 0; c < cols; ++c)
      ImGui::TableSetupColumn(nullptr, ImGuiTableColumnFlags_WidthFixed, lw + 224 + 6 + 16);
    for (int k = 0; k < 24; ++k) {
      const int b = kPsxGamepadBindOrder[k];
      ImGui::TableNextColumn();
      ImGui::PushID(b);
      cell_label(m, t, b, lw);
      for (int slot = 0; slot < 2; ++slot) {
        if (slot) ImGui::SameLine(0, 6);
        ImGui::PushID(slot);
        const char* name = slot ? m->bind_key_alt_names[p][b] : m->bind_key_names[p][b];
        // An unbound slot may hold either no text or the literal "(unbound)". Both have to be
        // excluded, or all unbound slots would seem to share a key.
        const bool bound = name[0] && std::strcmp(name, "(unbound)") != 0;
        const bool capturing = m->capture_active && !m->capture_pad && !m->capture_assist &&
                               m->capture_row == b && m->capture_slot == slot;
        // The capture prompt comes first, then the key. An empty primary slot is spelled out while
        // an empty alternate shows only a dash.
        const char* shown = capturing ? "[ press... ]" : bound ? name : slot ? "-" : "(unbound)";
        // Stays fixed for the cell, so the text colour pushed for it is popped again even after a
        // click or a clear.
        const bool twice = bound && controller_key_name_clashes(m, p, b, slot, name) > 0;
        if (twice) ImGui::PushStyleColor(ImGuiCol_Text, v4(t.warn));
        if (accent_button(t, capturing, shown, ImVec2(112, 0))) {
          // Picking a single slot ends a running Map All before the new capture begins.
          m->map_all_active = false;
          launcher_model_begin_capture_slot(m, b, slot);
        }
        if (twice) ImGui::PopStyleColor();
        // Refers to the slot button just drawn, so no other item may come between. It is held back
        // during a capture because mouse buttons can be bound too, and the same right click should
        // not also clear a slot.
        if (bound && !m->capture_active && ImGui::IsItemHovered() &&
            ImGui::IsMouseReleased(ImGuiMouseButton_Right))
          launcher_binds_set_button_slot(m, p + 1, b, slot, 0);
        if (!capturing && ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal)) {
          const char* kind = tr(slot ? "Alternate" : "Primary");
          const char* key = bound ? name : "(unbound)";
          // The list of other buttons is put together only while this tooltip is visible.
          if (twice)
            ImGui::SetTooltip(tr("%s bind: %s\nAlso bound to: %s\nClick to rebind (key or mouse "
                                 "button), right-click "
                                 "to clear"),
                              kind, key, also_bound(m, p, b, slot, name).c_str());
          else
            ImGui::SetTooltip(
                tr("%s bind: %s\nClick to rebind (key or mouse button), right-click to clear"),
                kind, key);
        }
        ImGui::PopID();
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  // Needs no wait for release, unlike the gamepad table, since that check concerns pads alone.
  if (ImGui::Button(tr("Map All Bindings"))) launcher_model_begin_map_all(m);
  ImGui::SameLine();
  if (ImGui::Button(tr("Reset to Defaults"))) launcher_binds_reset_player(m, p + 1);
  right_aligned_next();
  if (ImGui::Button(tr("Save Profile"), ImVec2(120, 0))) {
    launcher_binds_save_psx_keyboard(m, p + 1);
    s_kb_profile_saved_until = ImGui::GetTime() + 2.5;
  }
  controller_capture_prompt(m, false, text, sizeof text);
  if (text[0]) ImGui::TextColored(v4(t.warn), "%s", text);
  saved_note(t, s_kb_profile_saved_until);
}

// The generic table's shape for player p: assist mode (the settings record's codes, one slot),
// the slots per button, whether the pad column shows, and the profile layout when it fits.
struct GenericTable {
  // In assist mode labels are made from the codes stored in m->cur rather than from the prepared
  // name tables. When pad is set, cells show and capture the gamepad binding in place of the key.
  bool assist, pad;
  int slots, count;
  const int32_t* layout;  // column-major button numbers, or null
  int layout_cols, layout_rows;
  // A layout is accepted only when its cells equal count, so both branches give the same number of
  // steps.
  int steps() const { return layout ? layout_cols * layout_rows : count; }
  // Auto Map follows the layout list as it stands, which means down each column before moving to
  // the next one.
  int step_button(int i) const { return layout ? layout[i] : i; }
  // Cell k is filled row by row; the layout lists its buttons column by column.
  int cell_button(int k) const {
    // With 2 columns and 3 rows, cells 0, 1, 2 and 3 take list entries 0, 3, 1 and 4. The rows on
    // screen are therefore 0 and 3, 1 and 4, 2 and 5.
    return layout ? layout[k / layout_cols + layout_rows * (k % layout_cols)] : k;
  }
};

GenericTable generic_shape(const LauncherModel* m, int p) {
  GenericTable g{};
  const LauncherSystemProfile* prof = m->profile;
  g.assist = m->host_shortcuts_offered;
  const bool offered = prof && prof->pad_bindings_offered;
  // Assist mode and a missing profile both mean one slot, and a profile that gives zero columns is
  // raised to one.
  g.slots = g.assist || !prof ? 1 : std::max(1, static_cast<int>(prof->bind_columns));
  // Two-slot tables stay keyboard tables even for a gamepad player. With one slot the pad column
  // also needs the gamepad source, and either assist mode or a profile that offers pad bindings.
  g.pad = g.slots == 1 && m->cur.sources[p] == 2 && (g.assist || offered);
  // The same limit of 24 buttons as in the clash search, whatever number the model reports.
  g.count = std::min(24, launcher_model_active_button_count(m, p));
  // A 2 by 6 layout is used for 12 buttons but dropped for 10, where it would list cells beyond
  // the shown buttons. Without a layout, cells and steps go in plain button order.
  if (prof && prof->bind_grid && prof->bind_grid_cols > 0 && prof->bind_grid_rows > 0 &&
      prof->bind_grid_cols * prof->bind_grid_rows == g.count) {
    g.layout = prof->bind_grid;
    g.layout_cols = prof->bind_grid_cols;
    g.layout_rows = prof->bind_grid_rows;
  }
  return g;
}

// The Auto Map walk: the next step to capture and the player it was started for (-1: none).
int s_automap_i = -1, s_automap_player = -1;

// Both are reset together, so a walk that has ended no longer belongs to any player.
void stop_automap() { s_automap_i = s_automap_player = -1; }

bool pad_held(const LauncherModel* m, int p, const GenericTable& g) {
  // Always false for a keyboard table, so the Auto Map walk waits for release only when it
  // captures from a pad.
  return g.pad && m->pad_instance[p] && !launcher_input_gamepad_at_rest(m->pad_instance[p]);
}

const char* assist_key_text(int code) {
  // Only positive codes are looked up. SDL returns an empty name for a scancode it does not know,
  // and that is shown as unbound too.
  const char* name = code > 0 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(code)) : "";
  return name && name[0] ? name : "(unbound)";
}

void generic_cell(LauncherModel* m, const LauncherTheme& t, int p, const GenericTable& g, int b) {
  // True for either kind of capture; the branches below narrow it to pad, key or slot as they
  // need.
  const bool row = m->capture_active && !m->capture_assist && m->capture_row == b;
  if (g.pad) {
    ImGui::PushID("pad");
    char label[96];
    // Assist mode turns the stored code into text, while the other consoles use a label that is
    // already prepared.
    if (g.assist)
      settings_pad_label(m->cur.pad_binds[p][b], label, sizeof label);
    else
      std::snprintf(label, sizeof label, "%s",
                    m->bind_pad_labels[p][b][0] ? m->bind_pad_labels[p][b] : "(unbound)");
    const bool capturing = row && m->capture_pad;
    if (accent_button(t, capturing, capturing ? tr("[ press a button... ]") : label,
                      ImVec2(160, 0)))
      launcher_model_begin_pad_capture(m, b);
    ImGui::PopID();
  } else if (g.slots == 1) {
    const bool capturing = row && !m->capture_pad;
    // An empty prepared name is replaced by "(unbound)" below; assist_key_text already does that
    // itself.
    const char* name = g.assist ? assist_key_text(m->cur.key_binds[p][b]) : m->bind_key_names[p][b];
    const char* shown = capturing ? tr("[ press a key... ]") : name[0] ? name : "(unbound)";
    if (accent_button(t, capturing, shown, ImVec2(160, 0))) launcher_model_begin_capture(m, b);
  } else {
    // Every table with more than one slot draws exactly two, the primary and the alternate.
    for (int slot = 0; slot < 2; ++slot) {
      if (slot) ImGui::SameLine(0, 6);
      ImGui::PushID(slot);
      const char* name = slot ? m->bind_key_alt_names[p][b] : m->bind_key_names[p][b];
      const bool capturing = row && m->capture_slot == slot;
      const char* shown = capturing ? tr("[ press a key... ]") : name[0] ? name : "(unbound)";
      if (accent_button(t, capturing, shown, ImVec2(118, 0)))
        launcher_model_begin_capture_slot(m, b, slot);
      ImGui::PopID();
    }
  }
}

void generic_reset(LauncherModel* m, const GenericTable& g, int p) {
  if (!ImGui::Button(tr("Reset to Defaults"))) return;
  // Assist bindings live in the settings record, so the model resets them, counting players from
  // 0. The other path counts from 1.
  if (g.assist)
    launcher_model_reset_player_bindings(m, p);
  else
    launcher_binds_reset_player(m, p + 1);
}

// Auto Map: one capture per step, each started once the previous capture has ended and the pad
// is released; Escape, "Cancel Auto Map" or the last step ends it. It pauses while another
// player is edited.
void generic_automap(LauncherModel* m, const LauncherTheme& t, int p, const GenericTable& g) {
  const int n = g.steps();
  // Also taken while a walk belongs to another player. That walk is left untouched, so it goes on
  // when its player is edited again, unless Auto Map is started here and takes it over.
  if (s_automap_i < 0 || s_automap_player != p) {
    if (ImGui::Button(tr("Auto Map All"))) {
      // The click only arms the walk. This branch returns, and the first capture starts on a later
      // frame.
      s_automap_i = 0;
      s_automap_player = p;
    }
    ImGui::SameLine();
    generic_reset(m, g, p);
    if (m->capture_active) {
      ImGui::SameLine();
      ImGui::TextColored(v4(t.warn), "%s", tr("Listening... (Esc cancels, Backspace unbinds)"));
    }
    return;
  }
  if (ImGui::IsKeyPressed(ImGuiKey_Escape, true)) {
    stop_automap();
  } else if (!m->capture_active && !pad_held(m, p, g)) {
    // The counter is raised as soon as a capture starts, so it holds the number of steps begun.
    // After the last capture it equals n, and the next idle frame ends the walk; with no buttons
    // at all it ends at once.
    if (s_automap_i < n) {
      const int b = g.step_button(s_automap_i);
      if (g.pad)
        launcher_model_begin_pad_capture(m, b);
      else
        launcher_model_begin_capture(m, b);
      ++s_automap_i;
    } else {
      stop_automap();
    }
  }
  if (ImGui::Button(tr("Cancel Auto Map"))) stop_automap();
  ImGui::SameLine();
  generic_reset(m, g, p);
  // Escape, the last step or the cancel button may have ended the walk above, and then no progress
  // line is drawn for it.
  if (s_automap_i < 0 || s_automap_player != p) return;
  const int s = s_automap_i;
  // The running capture belongs to the step before the counter: at s = 1 the prompt names step 0
  // and reads "1/n". The range test keeps the lookup inside the list before the first step has
  // begun.
  const int b = s - 1 >= 0 && s - 1 < n ? g.step_button(s - 1) : 0;
  // Between two captures the walk stands still until the pad is at rest, so a button still down
  // from the last step cannot answer the next one.
  if (!m->capture_active && pad_held(m, p, g)) {
    ImGui::TextColored(v4(t.warn), "%s", tr("Auto Map - release the controller to continue"));
  } else {
    char text[160];
    std::snprintf(text, sizeof text, tr("Auto Map %d/%d - press %s%s"), s, n, button_name(m, b),
                  g.pad ? tr(" on the controller") : "");
    ImGui::TextColored(v4(t.accent), "%s", text);
  }
}

// Every other console: the profile's binding slots per button (one in assist mode), the pad
// column for a gamepad player when offered, the profile layout when it fits, and Auto Map.
void generic_table(LauncherModel* m, const LauncherTheme& t, int p) {
  // Runs before anything else because the cells read the binding names in this frame.
  launcher_binds_refresh(m);
  const GenericTable g = generic_shape(m, p);
  // Decides the heading alone. A profile that offers pad bindings gets the general title even
  // while the player uses the keyboard.
  const bool keys_only = !g.assist && !(m->profile && m->profile->pad_bindings_offered);
  char text[160];
  std::snprintf(text, sizeof text,
                tr(keys_only ? "KEYBOARD BINDINGS - PLAYER %d" : "INPUT BINDINGS - PLAYER %d"),
                p + 1);
  ImGui::TextColored(v4(t.accent), "%s", text);
  ImGui::Dummy(ImVec2(0, 4));
  const float lw = label_width(m, g.count, 70);
  // The label and one 160-wide button, or two 118-wide buttons with 6 between them, plus 16 of
  // spacing. A label width of 90 makes a one-slot column 266 wide.
  const float colw = g.slots == 1 ? lw + 160 + 16 : lw + 118 + 6 + 118 + 16;
  const int cols =
      g.layout ? g.layout_cols
               : std::clamp(static_cast<int>(ImGui::GetContentRegionAvail().x / colw), 1, 4);
  if (g.count > 0 && ImGui::BeginTable("binds", cols, ImGuiTableFlags_SizingFixedFit)) {
    for (int k = 0; k < g.count; ++k) {
      const int b = g.cell_button(k);
      ImGui::TableNextColumn();
      // The button number serves as the ID, so a cell keeps its identity when the number of
      // columns changes.
      ImGui::PushID(b);
      cell_label(m, t, b, lw);
      generic_cell(m, t, p, g, b);
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  // Follows the table, so a capture started by the walk is highlighted from the next frame on.
  generic_automap(m, t, p, g);
}

// One console's rename dialog: a modal that lives while its flag is set (Cancel, OK, Enter with a
// name, or its close button clear it); OK and Enter rename through the console's operation.
struct RenameDialog {
  // Serves both as the window title and as the popup's ID for opening and finding it.
  const char* title;
  const char* prompt;
  const char* input_id;
  // Points to the file's static flag, because the dialog has to stay open beyond the frame that
  // opened it.
  bool* open;
  char* buf;
  // Takes the player counted from 1; rename_dialog adds the one.
  void (*rename)(LauncherModel*, int, const char*);
};

void rename_dialog(LauncherModel* m, int p, const RenameDialog& d) {
  // Opens the popup once and leaves it alone while it is up. This and BeginPopupModal must run at
  // the same ID level, since ImGui hashes the title with the current ID stack.
  if (*d.open && !ImGui::IsPopupOpen(d.title)) ImGui::OpenPopup(d.title);
  // Centres the dialog when it appears and lets the user move it afterwards.
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(d.title, d.open, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // The flag can be cleared while the popup is still showing. BeginPopupModal has returned true by
  // now, so this exit needs its own EndPopup.
  if (!*d.open) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return;
  }
  ImGui::TextUnformatted(tr(d.prompt));
  ImGui::SetNextItemWidth(320);
  const bool enter = ImGui::InputText(d.input_id, d.buf, 64, ImGuiInputTextFlags_EnterReturnsTrue);
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
    *d.open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(!d.buf[0]);
  // The name is tested again because Enter comes from the text field, which lies outside the
  // disabled block and would otherwise accept an empty name.
  if ((ImGui::Button(tr("OK"), ImVec2(120, 0)) || enter) && d.buf[0]) {
    d.rename(m, p + 1, d.buf);
    *d.open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndDisabled();
  ImGui::EndPopup();
}

void open_rename(const LauncherModel* m, int p, bool* open, char* buf) {
  // The dialog starts with the pad's current name, cut to 63 characters if it is longer.
  std::snprintf(buf, 64, "%s", m->pad_display_name[p]);
  *open = true;
}

// A button with a tooltip that only shows while the button is enabled.
bool tip_button(const char* label, const char* tip, bool enabled, ImVec2 size = ImVec2(0, 0)) {
  const bool pressed = ImGui::Button(tr(label), size);
  // A button may come without a tip, as "Rename" does, so the pointer is checked before it is
  // translated.
  if (enabled && tip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tr(tip));
  return pressed;
}

// The delete button sits at the right edge of the row, or directly after the previous button
// when the row has no room left (always at the edge for the PlayStation).
void right_edge_130(bool keep_after) {
  ImGui::SameLine();
  // The 130 is the width of the delete button. In a region ending at 700 the edge is 570; with the
  // cursor already at 600, keep_after leaves the button there, and without it the button moves
  // back to 570.
  const float edge = ImGui::GetWindowContentRegionMax().x - 130;
  if (!keep_after || edge > ImGui::GetCursorPosX()) ImGui::SetCursorPosX(edge);
}

constexpr const char* kSaveTip =
    "Store this controller's mapping, name and deadzone so it comes back next time it is selected";

// The gamepad profile buttons of the source row, by console, and their rename dialogs.
void profile_buttons(LauncherModel* m, const LauncherTheme& t, int p) {
  // Without a selected pad the buttons stay visible but disabled, so the row does not change shape
  // when the source changes.
  const bool pad = has_pad(m, p);
  if (profile_is(m, "snes")) {
    ImGui::SameLine();
    ImGui::BeginDisabled(!pad);
    if (tip_button("Save Profile", kSaveTip, pad)) launcher_binds_save_snes_gamepad(m, p + 1);
    ImGui::SameLine();
    if (tip_button("Rename", nullptr, pad))
      open_rename(m, p, &s_snes_rename_open, s_snes_rename_buf);
    right_edge_130(true);
    if (tip_button("Delete Profile",
                   "Forget this controller's saved profile. The mapping in use is not changed.",
                   pad, ImVec2(130, 0)))
      launcher_binds_delete_snes_gamepad(m, p + 1);
    ImGui::EndDisabled();
    // Called every frame, not only on the click, and after EndDisabled, so an open dialog stays
    // usable even if the pad goes away meanwhile.
    rename_dialog(m, p,
                  {"Rename Controller", "Display name for this controller:", "##snes_rename_pad",
                   &s_snes_rename_open, s_snes_rename_buf, launcher_binds_rename_snes_gamepad});
  } else if (profile_is(m, "n64")) {
    ImGui::SameLine();
    ImGui::BeginDisabled(!pad);
    if (tip_button("Save Profile", kSaveTip, pad)) {
      launcher_binds_save_n64_gamepad(m, p + 1);
      s_n64_saved_until = ImGui::GetTime() + 2.5;
    }
    ImGui::SameLine();
    if (tip_button("Rename Gamepad", nullptr, pad))
      open_rename(m, p, &s_n64_rename_open, s_n64_rename_buf);
    right_edge_130(true);
    if (tip_button("Delete Gamepad", "Forget this controller's saved mapping, name and deadzone.",
                   pad, ImVec2(130, 0)))
      launcher_binds_delete_n64_gamepad(m, p + 1);
    ImGui::EndDisabled();
    // Drawn in the row of the buttons, so the note appears and vanishes without moving the lines
    // below.
    if (ImGui::GetTime() < s_n64_saved_until) {
      ImGui::SameLine();
      ImGui::TextColored(v4(t.accent), "%s", tr("Input Profile Saved!"));
    }
    rename_dialog(m, p,
                  {"Rename Gamepad", "Display name for this gamepad:", "##n64_rename_pad",
                   &s_n64_rename_open, s_n64_rename_buf, launcher_binds_rename_n64_gamepad});
  } else if (profile_is(m, "psx")) {
    ImGui::SameLine();
    ImGui::BeginDisabled(!pad);
    if (ImGui::Button(tr("Rename Gamepad"))) open_rename(m, p, &s_rename_open, s_rename_buf);
    // Always at the edge for this console, whatever room the row has left.
    right_edge_130(false);
    if (ImGui::Button(tr("Delete Gamepad"), ImVec2(130, 0)))
      launcher_binds_delete_psx_gamepad(m, p + 1);
    ImGui::EndDisabled();
    rename_dialog(m, p,
                  {"Rename Gamepad", "Display name for this gamepad:", "##rename_pad",
                   &s_rename_open, s_rename_buf, launcher_binds_rename_psx_gamepad});
  }
}

void source_section(LauncherModel* m, const LauncherTheme& t, int p) {
  ImGui::BeginChild("cfg_src", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  ImGui::TextColored(v4(t.accent), "%s %d", tr("CONTROLLER - PLAYER"), p + 1);
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(v4(t.text_muted), "%s", tr("Input source"));
  ImGui::SameLine(0, t.gap_sm);
  ImGui::SetNextItemWidth(200);
  if (ImGui::BeginCombo("##csrc", launcher_model_player_src_label(m, p))) {
    draw_source_selectables(m, p);
    ImGui::EndCombo();
  }
  // Its first step is SameLine, so the profile buttons continue the row of the source combo.
  // Profiles other than the three it knows add nothing.
  profile_buttons(m, t, p);
  if (m->deadzone_offered) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(v4(t.text_muted), "%s", tr("Deadzone"));
    ImGui::SameLine(0, t.gap_sm);
    int dz = m->cur.deadzones[p];
    // The usual range ends at 50, but a larger stored value widens it to 100 so that the slider
    // can show it. A stored 70 gives 0 to 100; once it is lowered to 50 or less, the next frame
    // returns to the short range.
    const int top = dz <= 50 ? 50 : 100;
    ImGui::SetNextItemWidth(240);
    // The clamp flag also limits numbers typed into the slider with Ctrl+click, which ImGui would
    // otherwise let past the ends.
    if (ImGui::SliderInt("##dz", &dz, 0, top, "%d%%", ImGuiSliderFlags_AlwaysClamp))
      launcher_model_set_deadzone(m, p, dz);
  }
  ImGui::EndChild();
}

}  // namespace

// The D-pad's directions and the left stick's share their arrow keys by default, so a key on
// both halves of such a pair is the intended layout, not a clash.
int controller_direction_partner(int button) {
  // Button 2 gives 18 and button 18 gives 2, so applying the function twice returns the start.
  // Numbers 4 to 15 have no partner.
  if (button >= 0 && button <= 3) return button + 16;
  if (button >= 16 && button <= 19) return button - 16;
  return -1;
}

int controller_key_name_clashes(const LauncherModel* m, int p, int button, int slot,
                                const char* name) {
  if (!name || !name[0] || std::strcmp(name, "(unbound)") == 0) return 0;
  // For a button without a partner this is -1, which no index equals, so no button is skipped.
  const int partner = controller_direction_partner(button);
  int n = 0;
  for (int i = 0; i < 24; ++i) {
    if (i == partner) continue;
    // Counts slots rather than buttons: another button with the key in both slots adds 2, and the
    // same button's other slot adds 1.
    n += (!(i == button && slot == 0) && std::strcmp(m->bind_key_names[p][i], name) == 0) +
         (!(i == button && slot == 1) && std::strcmp(m->bind_key_alt_names[p][i], name) == 0);
  }
  return n;
}

void controller_capture_prompt(const LauncherModel* m, bool pad_table, char* out, size_t size) {
  // Written before any test, so callers can check the first character in every case. The buffer
  // needs room for at least one byte.
  out[0] = '\0';
  // Each table asks for its own kind, so a gamepad capture never shows its prompt under the
  // keyboard table, and assist captures show it under neither.
  if (!m->capture_active || m->capture_assist || m->capture_pad != pad_table) return;
  const char* name =
      m->capture_row >= 0 && m->capture_row <= 23 ? button_name(m, m->capture_row) : "?";
  const char* suffix = m->map_all_active ? " \xE2\x80\x94 Map All" : "";
  // The request to release takes priority over the button's name, because the pad has to come to
  // rest before the mapping can go on.
  if (pad_table && m->map_all_wait_release)
    std::snprintf(out, size, tr("Release Button (Esc cancels, Backspace unbinds)%s"), suffix);
  else if (pad_table)
    std::snprintf(out, size, tr("Map an input to %s (Esc cancels, Backspace unbinds)%s"), name,
                  suffix);
  else
    std::snprintf(out, size, tr("Map %s to %s (Esc cancels, Backspace unbinds)%s"),
                  tr(m->capture_slot == 1 ? "an alternate key / mouse button" : "a key"), name,
                  suffix);
}

void draw_controller_config_view(LauncherModel* m, const LauncherTheme& t) {
  // Limits the player to 0 to 7 for the whole frame, since every section indexes the player arrays
  // with it.
  const int p = std::clamp(m->edited_player, 0, 7);
  const bool psx = profile_is(m, "psx");
  // Asks for the names only while the selected pad has none, and before the source section, whose
  // rename dialog starts from that name.
  if (psx && m->cur.sources[p] == 2 && m->cur.pad_guids[p][0] && !m->pad_display_name[p][0])
    launcher_binds_hydrate_psx_pad_names(m);
  // Comes first because its combo can change the source, and the sections after it choose what to
  // show from the source.
  source_section(m, t, p);
  draw_cfg_pak(m, t, p);
  draw_cfg_mouse(m, t, p);
  draw_cfg_motion(m, t, p);
  draw_cfg_camera(m, t, p);
  // Ends the view here, so the Zapper and shortcut sections further down are left out together
  // with the bindings.
  if (m->binding_list_hidden) return;
  ImGui::Dummy(ImVec2(0, t.gap_sm));
  ImGui::BeginChild("cfg_binds", ImVec2(0, 0),
                    ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  // A PlayStation player on the gamepad source but without a stored GUID gets the keyboard table,
  // the same as one on any other source.
  if (psx && has_pad(m, p))
    psx_pad_table(m, t, p);
  else if (psx)
    psx_key_table(m, t, p);
  else
    generic_table(m, t, p);
  ImGui::EndChild();
  draw_cfg_zapper(m, t);
  ImGui::Dummy(ImVec2(0, t.gap_sm));
  draw_controller_shortcuts(m, t);
}
