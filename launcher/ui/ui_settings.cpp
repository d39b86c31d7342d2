// The settings page: video left, audio right with the console's other right-hand panels stacked
// under it, hotkeys at full width below (two columns when they fit); and the shared combo rows
// of the video panel (fullscreen, window scale, run-ahead, aspect).
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_ui.h"

// draw_settings rewrites this on each draw from the current width; until the first draw a reader
// sees two columns.
bool g_settings_two_col = true;

namespace {

// The value is what the model stores; the label is the text to translate when the entry is drawn.
struct LabeledChoice {
  int32_t value;
  const char* label;
};
const LabeledChoice kFullscreenChoices[] = {{0, "Off"}, {1, "Borderless"}, {2, "Exclusive"}};
// Scales start at 1, so scale v sits at index v - 1; row_window_scale relies on that order.
const LabeledChoice kScaleChoices[] = {{1, "1x"}, {2, "2x"}, {3, "3x"},
                                       {4, "4x"}, {5, "5x"}, {6, "6x"}};
// Here the value equals its index, and row_run_ahead looks labels up directly by depth.
const LabeledChoice kRunAheadChoices[] = {
    {0, "Off"}, {1, "1 frame"}, {2, "2 frames"}, {3, "3 frames"}, {4, "4 frames"}};

// Returns the picked value, or current when nothing is picked, so a caller can hand the result to
// its setter on each frame. The preview comes separately, which lets a value outside the table
// show as blank instead of as a wrong label.
template <size_t N>
int combo_row(const char* label, const char* id, const LabeledChoice (&choices)[N], int current,
              int selected_value, const char* preview, const LauncherTheme& t) {
  row_label(label, t);
  ImGui::SameLine(0, 0);
  const float room = ImGui::GetContentRegionAvail().x - 150;
  // Pushes the 150-wide box to the right edge: with 400 left the cursor moves 250. With 100 left
  // the room is -50, and gap_md keeps the box off the label.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(t.gap_md, room));
  ImGui::SetNextItemWidth(150);
  int value = current;
  if (ImGui::BeginCombo(id, preview)) {
    for (const LabeledChoice& c : choices)
      if (ImGui::Selectable(tr(c.label), c.value == selected_value)) value = c.value;
    ImGui::EndCombo();
  }
  return value;
}

// Must be paired with child_clear_end, which pops the transparent background pushed here.
// BeginChild's result can be ignored because ImGui wants EndChild in either case.
void child_clear_begin(const char* id, ImVec2 size, ImGuiChildFlags flags) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild(id, size, flags);
}
void child_clear_end() {
  // The colour was pushed outside the child, so the child has to end before it is popped.
  ImGui::EndChild();
  ImGui::PopStyleColor();
}

// True when some optional video row is offered. draw_settings then lets the panel grow with its
// content instead of fixing its height. A new optional row needs its flag here.
bool video_tall(const LauncherModel* m) {
  return m->window_size_offered || launcher_model_renderer_offered(m) || m->supersampling_offered ||
         m->antialiasing_offered || m->texture_filter_offered || m->screen_kind_offered ||
         m->scanlines_offered || m->fmv_filter_offered || m->frame_interp_offered ||
         m->skip_fmv_offered || m->perspective_texturing_offered || m->rewind_offered ||
         (m->aspect_labels && m->aspect_label_count > 0) || m->aspect_choices != 0 ||
         m->shader_offered || m->scaling_filter_offered || m->affine_filter_offered ||
         m->frame_blend_offered || m->vsync_offered || m->run_ahead_offered ||
         m->display_layout_count > 0 || m->integer_scale_offered || m->hd_pack_offered;
}

bool audio_tall(const LauncherModel* m) {
  return m->spu_hq_offered || m->language_count > 0 || m->audio_device_count > 0;
}

}  // namespace

// Splits the width after taking out the gap. With gap 20 and min_col 380, a width of 820 gives 400
// and passes; 760 gives 370 and fails.
bool settings_two_columns(float avail, float gap, float min_col) {
  return (avail - gap) * 0.5f >= min_col;
}

void row_fullscreen(LauncherModel* m, const LauncherTheme& t) {
  const int cur = m->cur.fullscreen;
  // The range test keeps a stored value outside 0 to 2 from indexing past the table; the preview
  // is then empty.
  const char* preview = (cur >= 0 && cur <= 2) ? tr(kFullscreenChoices[cur].label) : "";
  launcher_model_set_fullscreen(
      m, combo_row("Fullscreen", "##fullscreen", kFullscreenChoices, cur, cur, preview, t));
}

void row_window_scale(LauncherModel* m, const LauncherTheme& t) {
  const int cur = m->cur.window_scale;
  // Anything below 2 reads "1x", 2 to 6 use index cur - 1 (3 gives entry 2, "3x"), and larger
  // values show blank.
  const char* preview = cur < 2 ? "1x" : (cur <= 6 ? kScaleChoices[cur - 1].label : "");
  // The clamp applies to the returned value too, so a stored 0 reaches the setter as 1 even
  // without a click.
  const int v = combo_row("Window scale", "##window_scale", kScaleChoices, std::max(cur, 1),
                          std::max(cur, 1), preview, t);
  launcher_model_set_scale(m, v);
}

void row_run_ahead(LauncherModel* m, const LauncherTheme& t) {
  const int cur = m->cur.run_ahead;
  const char* preview = (cur >= 0 && cur <= 4) ? tr(kRunAheadChoices[cur].label) : "";
  const int v = combo_row("Run-ahead", "##run_ahead", kRunAheadChoices, cur, cur, preview, t);
  tooltip_delayed(
      "Emulate ahead and show a frame from the future, so\nthe game's own input lag is hidden. "
      "Each frame of depth\n"
      "costs one extra emulated frame -- start at 1.\n\nLocal only: the runtime turns it off "
      "during netplay,\nwhere a "
      "peer's input cannot be predicted.");
  launcher_model_set_run_ahead(m, v);
}

void draw_aspect_row(LauncherModel* m, const LauncherTheme& t) {
  // The same aspect test appears in video_tall; keep the two in step, or the row may be drawn in a
  // panel of fixed height.
  if (!((m->aspect_labels && m->aspect_label_count > 0) || m->aspect_choices != 0)) return;
  row_label(m->aspect_title && m->aspect_title[0] ? m->aspect_title : "Aspect ratio", t);
  ImGui::SameLine(0, 0);
  // The width covers the button plus, when shown, the tag and its gap of 8, so that the pair is
  // right-aligned as one.
  float w = 180;
  if (m->aspect_experimental) w += ImGui::CalcTextSize(tr("EXPERIMENTAL")).x + 8;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() +
                       std::max(t.gap_md, ImGui::GetContentRegionAvail().x - w));
  // The button's text is the current aspect and changes with it; the pushed ID keeps it apart from
  // another button with the same text.
  ImGui::PushID("aspect_ratio");
  if (ImGui::Button(tr(launcher_model_aspect_label(m)), ImVec2(180, 30)))
    launcher_model_cycle_aspect(m);
  ImGui::PopID();
  if (m->aspect_experimental) {
    ImGui::SameLine(0, 8);
    ImGui::TextColored(ImVec4(t.warn[0], t.warn[1], t.warn[2], t.warn[3]), "%s",
                       tr("EXPERIMENTAL"));
  }
  if (m->aspect_tooltip && m->aspect_tooltip[0]) tooltip_delayed(tr(m->aspect_tooltip));
}

void draw_settings(LauncherModel* m, const LauncherTheme& t) {
  if (m->saves_settings_file) {
    ImGui::TextDisabled("%s", tr("Changes are saved when you press Play or close the launcher."));
    ImGui::Spacing();
  }
  const float gap = t.gap_md;
  const float avail = ImGui::GetContentRegionAvail().x;
  // The narrowest usable column: a long label in the current language, the 150-wide combo box and
  // three gaps.
  const float min_col = ImGui::CalcTextSize(tr("Affine background smoothing")).x + 150 + 3 * gap;
  const bool two = settings_two_columns(avail, gap, min_col);
  g_settings_two_col = two;
  const float col_w = two ? (avail - gap) * 0.5f : avail;
  // A list of panel ids ended by a null pointer; without a profile there is no list and the loop
  // below does nothing.
  const char* const* list = m->profile ? m->profile->panels_settings : nullptr;
  const LauncherPanel* video = find_composed(list, "video", m);
  const LauncherPanel* audio = find_composed(list, "audio", m);
  const LauncherPanel* hotkeys = find_composed(list, "hotkeys", m);
  const bool psx = m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0;
  const float origin = ImGui::GetCursorPosX();
  float left_bottom = 0, right_bottom = 0, right_x = origin;
  if (video) {
    // Side by side, short panels share a height of 240 so their bottoms line up; tall ones and the
    // single column size themselves.
    const bool fixed = two && !video_tall(m);
    child_clear_begin("set_l", ImVec2(col_w, fixed ? 240.0f : 0.0f),
                      fixed ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY);
    video->draw(m, &t);
    child_clear_end();
    // Turns the child's bottom from screen to page coordinates, which SetCursorPos expects: 700 on
    // screen, window at 100, scrolled by 50, gives 650.
    left_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
  }
  if (audio) {
    if (video && two)
      ImGui::SameLine(0, gap);
    else if (video)
      ImGui::SetCursorPos(ImVec2(origin, left_bottom + gap));
    // Read after the audio panel's place is settled, so the panels stacked later line up with it
    // in either layout.
    right_x = ImGui::GetCursorPosX();
    const bool fixed = two && !audio_tall(m);
    child_clear_begin("set_r", ImVec2(col_w, fixed ? 240.0f : 0.0f),
                      fixed ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY);
    audio->draw(m, &t);
    child_clear_end();
    right_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
  }
  bool joined = false, hotkeys_placed = false;
  for (const char* const* id = list; id && *id; ++id) {
    if (!(*id)[0] || std::strcmp(*id, "video") == 0 || std::strcmp(*id, "audio") == 0) continue;
    const bool is_hotkeys = std::strcmp(*id, "hotkeys") == 0;
    if (is_hotkeys && !psx) continue;
    const LauncherPanel* p = find_composed(list, *id, m);
    // Stacked panels need slot 1, except that on "psx" the hotkeys join them whatever their slot.
    if (!p || (p->slot != 1 && !(psx && is_hotkeys))) continue;
    if (is_hotkeys) hotkeys_placed = true;
    if (audio) {
      char name[48];
      // The panel id goes into the child's name because each stacked child needs an ImGui ID of
      // its own.
      std::snprintf(name, sizeof name, "set_r_%s", *id);
      ImGui::SetCursorPos(ImVec2(right_x, right_bottom + gap));
      child_clear_begin(name, ImVec2(col_w, 0), ImGuiChildFlags_AutoResizeY);
      p->draw(m, &t);
      child_clear_end();
      right_bottom = ImGui::GetItemRectMax().y - ImGui::GetWindowPos().y + ImGui::GetScrollY();
      joined = true;
    } else {
      p->draw(m, &t);
    }
  }
  if (audio && joined) {
    // Absolute placement leaves the cursor under the right column, so go below the taller one:
    // bottoms 500 and 620 with gap 20 give 640.
    ImGui::SetCursorPos(ImVec2(origin, gap + std::max(left_bottom, right_bottom)));
    ImGui::Dummy(ImVec2(0, 0));  // the moved cursor grows the page through an item
  }
  // Hotkeys already stacked in the loop must not be drawn a second time.
  if (hotkeys && !hotkeys_placed) hotkeys->draw(m, &t);
}
