// The in-game settings overlay drawn with Dear ImGui into a frame the host has begun: sections and
// the current section's items (or one pane with a back button on narrow displays), a footer
// with the key hint, the status flash and Resume, a dimmed backdrop and the toast at the top.
// Meant for a host with an ImGui frame; the launcher's own screens never call it.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "overlay/runtime_ui.h"
#include "ui/launcher_theme.h"
#include "ui/ui_runtime_overlay.h"

namespace {

// The alpha argument multiplies the theme colour's own alpha and does not replace it.
ImVec4 v4(const float* c, float alpha = 1.0f) { return ImVec4(c[0], c[1], c[2], c[3] * alpha); }

// A theme whose spacing metrics are scaled for the touch layout.
struct Metrics {
  bool touch;
  // The threshold is compared with the window width: at or above it sections and items stand side
  // by side, below it they share one pane.
  float margin, threshold;
  ImVec2 window;
};

// Changes the caller's theme in place, so it must run before any style value is pushed from that
// theme. The theme's row_height must not be zero in the touch layout.
Metrics metrics(LauncherTheme& t, float W, float H, bool touch) {
  Metrics m{};
  m.touch = touch;
  const float s = std::min(W, H);
  if (touch) {
    // Sets the touch row height from the shorter screen side and scales the spacing by the same
    // factor. At 1920 by 1080, 0.085 * 1080 = 91.8 is raised to 92; a theme row of 46 then gives k
    // = 2.
    const float k = std::clamp(0.085f * s, 92.0f, 124.0f) / t.row_height;
    t.gap_sm *= k, t.gap_md *= k, t.gap_lg *= k, t.radius_sm *= k, t.radius_lg *= k,
        t.row_height *= k;
    // The margin is the total for both sides, 5% of the shorter side but at least 40. For 1080
    // that is 54, which leaves a window of 1866 by 1026 on a 1920 by 1080 display.
    m.margin = 0.025f * s > 20 ? 0.05f * s : 40;
    m.window = ImVec2(W - m.margin, H - m.margin);
    m.threshold = 900;
  } else {
    m.margin = 48;
    // The desktop window stops growing at 780 by 680. A 1280 by 720 display gives 780 by 672 and
    // two panes; 640 by 480 gives a width of 592, which is below the threshold and so gives one
    // pane.
    m.window = ImVec2(std::min(W - 48, 780.0f), std::min(H - 48, 680.0f));
    m.threshold = 640;
  }
  return m;
}

void draw_toast(RecompRuntimeUi* ui, const LauncherTheme& t) {
  const ImVec2 d = ImGui::GetIO().DisplaySize;
  if (d.x <= 0 || d.y <= 0) return;
  // The pivot (0.5, 0) anchors the middle of the top edge, so the toast stays centred whatever
  // width its text gives it.
  ImGui::SetNextWindowPos(ImVec2(d.x * 0.5f, t.gap_lg), ImGuiCond_Always, ImVec2(0.5f, 0.0f));
  ImGui::SetNextWindowBgAlpha(0.92f * ui->panel_opacity);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, t.radius_lg);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(t.gap_lg, t.gap_md));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1.0f);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, v4(t.surface));
  ImGui::PushStyleColor(ImGuiCol_Border, v4(t.link, 0.85f));
  ImGui::PushStyleColor(ImGuiCol_Text, v4(t.text));
  // The toast sizes itself to its text and must not take focus or navigation when it appears, or
  // it would interrupt the panel's text field.
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                 ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                 ImGuiWindowFlags_AlwaysAutoResize;
  if (ImGui::Begin("##recomp-runtime-ui-toast", nullptr, flags)) {
    if (ui->toast_title[0]) {
      ImGui::TextColored(v4(t.link), "%s", ui->toast_title);
      if (ui->toast_body[0]) {
        ImGui::Separator();
        ImGui::TextUnformatted(ui->toast_body);
      }
    } else {
      ImGui::TextUnformatted(ui->toast_body);
    }
  }
  // End and the pops sit outside the if because ImGui wants them even when Begin returns false.
  ImGui::End();
  ImGui::PopStyleColor(3);
  ImGui::PopStyleVar(3);
}

// Hovering a row is enough to make it the current section, so in the two-pane layout the items
// follow the pointer. In the one-pane layout enter_on_click also opens the section, since its
// items are not visible until then.
void section_list(RecompRuntimeUi* ui, const LauncherTheme& t, bool enter_on_click) {
  for (uint64_t s = 0; s < ui->section_count; ++s) {
    ImGui::PushID(static_cast<int>(s));
    if (ImGui::Selectable(ui->sections[s], ui->section == s, 0, ImVec2(0, t.row_height))) {
      ui->section = s;
      if (enter_on_click) recomp_runtime_ui_enter_section(ui, s);
    }
    if (ImGui::IsItemHovered()) ui->section = s;
    ImGui::PopID();
  }
}

// Draws one row per item of the current section and handles its input. ui->item and ui->in_section
// hold the focus that pointer and key input share, so each handler sets them before it calls
// recomp_runtime_ui_adjust_current, which gets no item argument.
void draw_items(RecompRuntimeUi* ui, const LauncherTheme& t, bool touch) {
  const uint64_t count = recomp_runtime_ui_section_item_count(ui, ui->section);
  for (uint64_t n = 0; n < count; ++n) {
    const RecompRuntimeUiItem* item = recomp_runtime_ui_section_item(ui, ui->section, n);
    if (!item) continue;
    const bool enabled = recomp_runtime_ui_item_enabled(ui, item);
    const bool focused = ui->in_section && ui->item == n;
    char value[128];
    runtime_ui_value_text(ui, item, value, sizeof value);
    const bool has_help = item->help && item->help[0];
    const float h = t.row_height + (has_help ? t.gap_sm : 0);
    // Kind 1 rows end in a minus and a plus button, and reserve keeps the value text clear of
    // them. On the desktop with gap_sm = 8 that is 2 * 38 + 6 + 8 = 90.
    const float step_w = touch ? std::max(76.0f, 0.9f * h) : 38, step_gap = touch ? 12.0f : 6.0f;
    const float reserve = item->kind == 1 ? 2 * step_w + step_gap + t.gap_sm : 0;

    ImGui::PushID(static_cast<int>(n));
    ImGui::BeginDisabled(!enabled);
    const ImVec2 row = ImGui::GetCursorScreenPos();
    const float row_w = ImGui::GetContentRegionAvail().x;
    const ImVec2 cursor = ImGui::GetCursorPos();
    // The step buttons and the edit field are submitted after the row and on top of it; without
    // AllowOverlap the selectable would take their hover and clicks.
    const ImGuiSelectableFlags sflags =
        (item->kind == 1 || item->kind == 4) ? ImGuiSelectableFlags_AllowOverlap : 0;
    if (ImGui::Selectable("##setting", focused, sflags, ImVec2(row_w, h))) {
      ui->item = n;
      ui->in_section = 1;
      // A click on a stepper row just focuses it, because its value changes through the two
      // buttons. For the other kinds the click itself acts.
      if (item->kind != 1) recomp_runtime_ui_adjust_current(ui, 1, 1, 0);
    }
    // Hover moves the focus too, but focused was read earlier, so the highlight follows one frame
    // later. ImGui does not report a disabled row as hovered, so the pointer cannot focus it.
    if (ImGui::IsItemHovered()) {
      ui->item = n;
      ui->in_section = 1;
    }
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Label, value and help are painted over the selectable through the draw list, which leaves
    // the layout cursor alone.
    dl->AddText(ImVec2(row.x + t.gap_md, row.y + t.gap_sm),
                ImGui::GetColorU32(enabled ? v4(t.text) : v4(t.text_muted, 0.65f)),
                item->label ? item->label : "");
    const bool editing = focused && enabled && item->kind == 4 && ui->editing;
    if (!editing) {
      const float vw = ImGui::CalcTextSize(value).x;
      dl->AddText(ImVec2(row.x + row_w - t.gap_md - reserve - vw, row.y + t.gap_sm),
                  ImGui::GetColorU32(focused && enabled ? v4(t.link) : v4(t.text_muted)), value);
    }
    if (has_help)
      dl->AddText(ImVec2(row.x + t.gap_md, row.y + t.gap_sm + ImGui::GetTextLineHeight() + 2),
                  ImGui::GetColorU32(v4(t.text_muted)), item->help);
    if (editing) {
      const float w = touch ? std::clamp(0.42f * row_w, 240.0f, 520.0f) : 200;
      const float eh =
          touch ? std::max(0.72f * h, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
      ImGui::SetCursorPos(ImVec2(cursor.x + row_w - t.gap_md - w, cursor.y + (h - eh) * 0.5f));
      ImGui::SetNextItemWidth(w);
      // Asks for focus while no widget is active, so typing works as soon as editing starts. It
      // applies to the next item and therefore has to stand before InputText.
      if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
      // A frame is the font size plus twice the vertical padding, so this padding makes the field
      // eh tall: with eh = 60 and a font of 40 it is 10.
      ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                          ImVec2(ImGui::GetStyle().FramePadding.x,
                                 std::max(0.0f, (eh - ImGui::GetFontSize()) * 0.5f)));
      const bool enter = ImGui::InputText(
          "##edit", ui->edit_text, sizeof ui->edit_text,
          ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll);
      ImGui::PopStyleVar();
      // Enter is the one path that commits. Escape, or another widget becoming active, ends
      // editing without a commit.
      if (enter) {
        recomp_runtime_ui_commit_text(ui, item, ui->edit_text);
        ui->editing = 0;
      } else if (ImGui::IsKeyPressed(ImGuiKey_Escape) ||
                 (ImGui::IsAnyItemActive() && !ImGui::IsItemActive())) {
        ui->editing = 0;
      }
    }
    if (item->kind == 1 && enabled) {
      const float bh =
          touch ? std::max(0.72f * h, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
      // Counts back from the row's right edge by both buttons, the gap between them and a gap_sm,
      // and centres them vertically in the row.
      const float x = cursor.x + row_w - t.gap_sm - (2 * step_w + step_gap),
                  y = cursor.y + (h - bh) * 0.5f;
      ImGui::SetCursorPos(ImVec2(x, y));
      if (ImGui::Button("-", ImVec2(step_w, bh))) {
        ui->item = n;
        ui->in_section = 1;
        recomp_runtime_ui_adjust_current(ui, -1, 1, 0);
      }
      ImGui::SetCursorPos(ImVec2(x + step_w + step_gap, y));
      if (ImGui::Button("+", ImVec2(step_w, bh))) {
        ui->item = n;
        ui->in_section = 1;
        recomp_runtime_ui_adjust_current(ui, 1, 1, 0);
      }
    }
    // The row's footprint submitted again from its top: it leaves the cursor where the selectable
    // did, and as an item it lets the parent grow (a bare SetCursorPos there is an ImGui error).
    ImGui::SetCursorPos(cursor);
    // Runs for every row, so the next one starts at the same place whether or not buttons or an
    // edit field moved the cursor.
    ImGui::Dummy(ImVec2(row_w, h));
    ImGui::EndDisabled();
    ImGui::PopID();
  }
}

}  // namespace

// Turns an item's value into display text. With a usable buffer the result is terminated on every
// path, and it is empty when ui or item is null. Text too long for the buffer is cut.
void runtime_ui_value_text(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item, char* out,
                           size_t size) {
  if (!out || !size) return;
  out[0] = '\0';
  if (!ui || !item) return;
  if (item->kind == 3) {
    std::snprintf(out, size, "OPEN");
    return;
  }
  if (item->kind == 4) {
    char text[128];
    recomp_runtime_ui_current_text(ui, item, text, sizeof text);
    std::snprintf(out, size, "%s", text[0] ? text : "(not set)");
    return;
  }
  int32_t v = 0;
  // A value that cannot be read shows as "Unavailable" instead of a misleading 0.
  if (!recomp_runtime_ui_current_value(ui, item, &v)) {
    std::snprintf(out, size, "Unavailable");
    return;
  }
  if (item->kind == 0) {
    std::snprintf(out, size, "%s", v ? "On" : "Off");
    return;
  }
  if (item->kind == 2 && item->choice_labels) {
    const char* label = nullptr;
    // With explicit values the first match supplies the label. Without them the labels run upwards
    // from min: with min = 1, a value of 3 uses index 2. A value outside the list finds no label
    // and reads "Unavailable".
    if (item->choice_values) {
      for (uint64_t i = 0; i < item->choice_count && !label; ++i)
        if (item->choice_values[i] == v) label = item->choice_labels[i];
    } else if (v >= item->min) {
      // Clamping to choice_count yields an index that the next test rejects, so a value past the
      // end never reads beyond the labels.
      const uint64_t index =
          std::min<uint64_t>(item->choice_count, static_cast<uint64_t>(v - item->min));
      if (index < item->choice_count) label = item->choice_labels[index];
    }
    std::snprintf(out, size, "%s", label ? label : "Unavailable");
    return;
  }
  // This setting is stored in hundredths, so 125 is shown as "1.25x". Other numbers, and kind 2
  // items without labels, are printed as plain integers.
  if (item->id && std::strcmp(item->id, "input.gyro_sensitivity") == 0)
    std::snprintf(out, size, "%.2fx", v / 100.0);
  else
    std::snprintf(out, size, "%d", v);
}

void recomp_runtime_ui_render_imgui(RecompRuntimeUi* ui) {
  if (!ui || !ImGui::GetCurrentContext()) return;
  // The theme is loaded afresh on each call, so the touch scaling that metrics applies does not
  // build up from frame to frame.
  LauncherTheme t;
  launcher_theme_by_name(&t, ui->config.system_code);
  if (!ui->open) {
    if (recomp_runtime_ui_toast_visible(ui)) draw_toast(ui, t);
    return;
  }
  const ImVec2 d = ImGui::GetIO().DisplaySize;
  if (d.x <= 0 || d.y <= 0) return;
  const bool touch = (ui->config.frontend_flags & 1u) != 0;
  // The background list lies behind all ImGui windows, so it darkens the game but not the panel. A
  // backdrop_dim of 0.5 becomes 127.5 + 0.5 = 128 of 255.
  ImGui::GetBackgroundDrawList()->AddRectFilled(
      ImVec2(0, 0), d, IM_COL32(0, 0, 0, static_cast<int>(255 * ui->backdrop_dim + 0.5f)));
  const Metrics mt = metrics(t, d.x, d.y, touch);

  ImGui::SetNextWindowPos(ImVec2(d.x * 0.5f, d.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(mt.window, ImGuiCond_Always);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, t.radius_lg);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, t.radius_sm);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, t.radius_sm);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(t.gap_lg, t.gap_lg));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(t.gap_sm, t.gap_sm));
  // This is a live reference, so style.WindowPadding further down reads the gap_lg padding pushed
  // above.
  const ImGuiStyle& style = ImGui::GetStyle();
  // The desktop case pushes the current size back unchanged, so the number of pushes, and with it
  // the fixed pop count at the end, is the same in both layouts.
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize,
                      touch ? std::max(30.0f, 1.5f * t.gap_lg) : style.ScrollbarSize);
  ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize,
                      touch ? std::max(30.0f, 1.5f * t.gap_lg) : style.GrabMinSize);
  ImGui::PushStyleColor(ImGuiCol_WindowBg, v4(t.bg, 0.98f * ui->panel_opacity));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, v4(t.surface, 0.96f * ui->panel_opacity));
  ImGui::PushStyleColor(ImGuiCol_Border, v4(t.border));
  ImGui::PushStyleColor(ImGuiCol_Text, v4(t.text));
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, v4(t.text_muted));
  ImGui::PushStyleColor(ImGuiCol_Header, v4(t.control_hover));
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, v4(t.surface_raised));
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, v4(t.accent_deep));
  ImGui::PushStyleColor(ImGuiCol_Button, v4(t.control));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, v4(t.control_hover));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, v4(t.accent_deep));
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                           ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                           ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;
  // The overlay tracks its own focus in ui, so ImGui navigation stays off and does not move a
  // second one. It is allowed while a text field is being edited.
  if (!ui->editing) flags |= ImGuiWindowFlags_NoNav;
  if (ImGui::Begin("##recomp-runtime-ui", nullptr, flags)) {
    if (touch) {
      const float target = std::clamp(0.036f * std::min(d.x, d.y), 34.0f, 48.0f);
      const float base = ImGui::GetFontSize();  // size x window scale x global scale
      ImGui::SetWindowFontScale(std::clamp(target / base, 1.0f, 4.0f));
    }
    ImGui::TextColored(v4(t.link), "%s", ui->config.title ? ui->config.title : "Settings");
    if (ui->config.subtitle && ui->config.subtitle[0]) {
      const float w = ImGui::CalcTextSize(ui->config.subtitle).x;
      ImGui::SameLine(ImGui::GetWindowWidth() - style.WindowPadding.x - w);
      ImGui::TextDisabled("%s", ui->config.subtitle);
    }
    ImGui::Separator();
    const float footer =
        touch ? 2 * t.gap_sm + std::max(0.82f * t.row_height, ImGui::GetFrameHeight())
              : ImGui::GetTextLineHeightWithSpacing() + t.gap_lg + 2;
    // The footer's height is taken off first, so the panes scroll inside their own area and do not
    // push Resume out of the window, which cannot scroll.
    const float body = ImGui::GetContentRegionAvail().y - footer;
    const float ww = ImGui::GetWindowWidth();
    // The index is checked because the section list may be empty; the heading is then blank.
    const char* section_name = ui->section < ui->section_count ? ui->sections[ui->section] : "";
    if (ww >= mt.threshold) {
      const float list_w = touch ? std::clamp(0.2f * ww, 280.0f, 520.0f) : 190;
      ImGui::BeginChild("##sections", ImVec2(list_w, body), ImGuiChildFlags_Borders);
      section_list(ui, t, false);
      ImGui::EndChild();
      ImGui::SameLine();
      ImGui::BeginChild("##items", ImVec2(0, body), ImGuiChildFlags_Borders);
      ImGui::TextColored(v4(t.link), "%s", section_name);
      ImGui::Separator();
      draw_items(ui, t, touch);
      ImGui::EndChild();
    } else {
      ImGui::BeginChild("##content", ImVec2(0, body), ImGuiChildFlags_Borders);
      // In one pane in_section decides what is shown. A tap on a section sets the state, and the
      // items replace the list on the next frame.
      if (ui->in_section) {
        if (ImGui::SmallButton("< Back")) recomp_runtime_ui_leave_section(ui);
        ImGui::SameLine();
        ImGui::TextUnformatted(section_name);
        ImGui::Separator();
        draw_items(ui, t, touch);
      } else {
        section_list(ui, t, true);
      }
      ImGui::EndChild();
    }
    ImGui::Separator();
    if (touch) {
      ImGui::TextDisabled("Tap a section or setting");
    } else {
      ImGui::TextDisabled("%s  Select    %s  Back    D-pad / Arrows  Navigate",
                          ui->config.accept_label ? ui->config.accept_label : "Select",
                          ui->config.back_label ? ui->config.back_label : "Back");
    }
    // Counts down once per drawn frame, so the flash lasts for a number of frames and not a fixed
    // time: 60 is about a second at 60 frames per second.
    if (ui->status_frames) {
      ImGui::SameLine();
      ImGui::TextColored(v4(t.link), "%s", ui->status_text);
      --ui->status_frames;
    }
    float bw = 2 * t.gap_lg + ImGui::CalcTextSize("Resume").x;
    if (touch) bw = std::max(bw, 320.0f);
    const float bh = touch ? std::max(0.82f * t.row_height, ImGui::GetFrameHeight()) : 0;
    // Places the button by its right edge, so the width has to be final, including the touch
    // minimum of 320, before this line.
    ImGui::SameLine(ImGui::GetWindowWidth() - style.WindowPadding.x - bw);
    if (ImGui::Button("Resume", ImVec2(bw, bh))) recomp_runtime_ui_close(ui);
  }
  ImGui::End();
  // These counts must match the 11 colours and 7 style variables pushed above; adding or removing
  // a push means changing them here.
  ImGui::PopStyleColor(11);
  ImGui::PopStyleVar(7);
  if (recomp_runtime_ui_toast_visible(ui)) draw_toast(ui, t);
}
