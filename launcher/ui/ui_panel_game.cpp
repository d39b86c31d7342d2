// The game panel (the dashboard's main card): box art or a placeholder, the disc verdict block
// with the details, the browse button, the MSU-1 patch offer and the save row; and the verdict block and identity panel it shares with
// the setup wizard.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher_model_patch.h"
#include "launcher_ui.h"
#include "ui_file_browser.h"
#include "platform/launcher_pickers.h"

namespace {

// Draws the main card anew on each call from what the LauncherModel holds, and turns clicks into
// launcher_model calls or file picker requests. draw_game_panel first works out which optional
// blocks will appear, because game_panel_art_height takes their room off the picture, and then
// lays the blocks out from top to bottom. Profiles that use a disc go through draw_verdict_block,
// the others get a single status line. A path picked in the built-in browser comes back later
// through on_rom. The panel keeps no state of its own between calls, only reading the shared
// globals for textures, fill mode and a failed desktop picker.
ImVec4 v4(const float* c) { return ImVec4(c[0], c[1], c[2], c[3]); }
ImU32 col(const float* c) { return ImGui::GetColorU32(v4(c)); }

// Falls back to "ROM" when the host gives no noun or an empty one, so the labels built from it
// never have a gap.
const char* noun(const LauncherModel* m) {
  return (m->media_noun && m->media_noun[0]) ? m->media_noun : "ROM";
}

// Reads the variable as a switch that is on unless it is unset, empty, "0", "false" or "FALSE".
// The match is exact, so "False" or "no" still counts as on.
bool builtin_forced() {
  const char* v = std::getenv("RECOMP_UI_BUILTIN_FILE_PICKER");
  return v && v[0] && std::strcmp(v, "0") != 0 && std::strcmp(v, "false") != 0 &&
         std::strcmp(v, "FALSE") != 0;
}

// A null path leaves the current ROM as it is.
void on_rom(LauncherModel* m, const char* path) {
  if (path) launcher_model_set_rom(m, path);
}

void placeholder(const LauncherTheme& t, float art_h) {
  const float cw = std::min(ImGui::GetContentRegionAvail().x, 0.72f * art_h);
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (ImGui::GetContentRegionAvail().x - cw) * 0.5f);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(p, ImVec2(p.x + cw, p.y + art_h), col(t.surface_raised), 6);
  dl->AddRect(p, ImVec2(p.x + cw, p.y + art_h), col(t.border), 6);
  // Everything below scales from the body width M, so the drawing keeps its proportions at any
  // size.
  const float M = 0.52f * cw, bh = 1.04f * M;
  const ImVec2 b(p.x + (cw - M) * 0.5f, p.y + (art_h - bh) * 0.5f);
  dl->AddRectFilled(b, ImVec2(b.x + M, b.y + bh), col(t.accent_deep), 0.1f * M);
  // Three bars that start 5% of the body height above its top edge and end 10% inside it. They are
  // drawn after the body so that they lie over it. The last one ends at 0.68 + 0.12 = 0.80 of the
  // width, which leaves the same 0.2 margin as on the left.
  for (float f : {0.2f, 0.44f, 0.68f})
    dl->AddRectFilled(ImVec2(b.x + f * M, b.y - 0.05f * bh),
                      ImVec2(b.x + f * M + 0.12f * M, b.y + 0.1f * bh), col(t.accent), 0.03f * M);
  dl->AddRectFilled(ImVec2(b.x + 0.16f * M, b.y + 0.3f * bh),
                    ImVec2(b.x + M - 0.16f * M, b.y + bh - 0.16f * bh), col(t.surface), 0.04f * M);
  // Draw list shapes do not move the layout cursor, so this reserves their area. Without it the
  // next widget would land on top of the picture.
  ImGui::Dummy(ImVec2(cw, art_h));
}

// The configured MSU-1 patch: patch a copy beside the ROM, or play unpatched.
void msu1_offer(LauncherModel* m, const LauncherTheme& t) {
  ImGui::Dummy(ImVec2(0, 10));
  // These two colours apply to the child's background and border, and are popped together after
  // EndChild.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, v4(t.surface_raised));
  ImGui::PushStyleColor(ImGuiCol_Border, v4(t.warn));
  ImGui::BeginChild("msu1_patch_block", ImVec2(ImGui::GetContentRegionAvail().x, 0),
                    ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY,
                    ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::TextColored(v4(t.warn), "%s", "MSU-1 patch available");
  ImGui::PushTextWrapPos(0);
  // The host's own help text wins over the built-in sentence. It is printed through "%s", so a
  // percent sign in it stays literal.
  const char* note = (m->msu1_help && m->msu1_help[0])
                         ? m->msu1_help
                         : tr("An MSU-1 patch exists for this game. Patch a copy beside your ROM "
                              "(the original is never modified)?");
  ImGui::TextColored(v4(t.text_muted), "%s", note);
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 8));
  if (ImGui::Button(tr("Patch ROM"), ImVec2(-1, 32))) launcher_model_apply_msu1_patch(m);
  ImGui::Dummy(ImVec2(0, t.gap_xs));
  if (ImGui::Button(tr("Skip (Play Unpatched)"), ImVec2(-1, 32))) launcher_model_skip_msu1_patch(m);
  ImGui::EndChild();
  ImGui::PopStyleColor(2);
}

}  // namespace

// Height left for the picture once the blocks below it have their estimated room. A disc layout
// with one disc and a battery save in a region of 700 reserves 318 + 96 = 414 and leaves 286. The
// clamp keeps the result from 248 to 368, so a region of 0, which draw_game_panel passes when it
// does not fill, gives 248. A block that grows or is added below the picture needs its number
// changed here too.
float game_panel_art_height(float region_height, bool verdict_layout, const GamePanelExtras& x) {
  float reserved = verdict_layout ? 318.0f : 198.0f;
  if (x.disc_count > 1) reserved += 62;
  if (x.sram) reserved += 96;
  if (x.password) reserved += 96;
  if (x.bios_missing_named) reserved += 110;
  if (x.msu1_offer) reserved += 198;
  return std::clamp(region_height - reserved, 248.0f, 368.0f);
}

void draw_verdict_block(LauncherModel* m, const LauncherTheme& t, float width) {
  const bool selected = m->media_selected;
  // A disc that has not been checked counts as verdict 0, so it ends in the last branch below and
  // a verdict left in disc_check is not shown.
  const int verdict = m->disc_checked ? m->disc_check.verdict : 0;
  const char* text;
  ImVec4 c;
  const LauncherTexture* icon;
  static const float kRed[4] = {0.945f, 0.322f, 0.322f, 1};
  // No selection is tested first, so it wins over any verdict. Each branch must set text, colour
  // and icon, since none of them has a default.
  if (!selected)
    text = "No disc selected", c = v4(t.text_muted), icon = &g_verdict_none;
  else if (verdict == 1)
    text = "Disc verified", c = v4(t.ok), icon = &g_verdict_ok;
  else if (verdict == 2)
    text = "Disc verified (warnings)", c = v4(t.warn), icon = &g_verdict_warn;
  else if (verdict == 3)
    text = "Disc verification failed", c = v4(kRed), icon = &g_verdict_bad;
  else
    text = "Disc not recognized", c = v4(t.warn), icon = &g_verdict_none;
  text = tr(text);
  const float h = 1.35f * ImGui::GetTextLineHeight();
  // Width that keeps the icon's aspect ratio at height h. Without a texture, or with a height of 0
  // that would divide by zero, the slot is a square.
  const float iw = (icon->texture_id && icon->height > 0) ? h * icon->width / icon->height : h;
  // The 6 is the gap passed to SameLine below; both must change together or the line is no longer
  // centred.
  const float line_w = iw + 6 + ImGui::CalcTextSize(text).x;
  const float x0 = ImGui::GetCursorPosX();
  // A line wider than the block stays at the left edge, as centring it would give a negative
  // offset.
  if (line_w < width) ImGui::SetCursorPosX(x0 + (width - line_w) * 0.5f);
  if (icon->texture_id) {
    ImGui::Image(static_cast<ImTextureID>(icon->texture_id), ImVec2(iw, h));
  } else if (selected) {
    // Without an icon texture the mark is positive only for verdict 1, so a disc with warnings
    // gets the other mark although its text says verified.
    state_mark(verdict == 1, t);
  } else {
    ImGui::Dummy(ImVec2(iw, h));
  }
  ImGui::SameLine(0, 6);
  ImGui::TextColored(c, "%s", text);
  // Why a disc is refused or warned about, in the host's words: Play stays off for a refused one.
  if (selected && verdict >= 2 && m->disc_check.message[0]) {
    // The line above may have been centred, so the message goes back to the block's left edge and
    // wraps at its width.
    ImGui::SetCursorPosX(x0);
    ImGui::PushTextWrapPos(x0 + width);
    ImGui::TextColored(c, "%s", m->disc_check.message);
    ImGui::PopTextWrapPos();
  }
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::SetCursorPosX(x0);

  // With a single disc there is nothing to choose, so the combo is left out.
  if (launcher_model_disc_count(m) > 1) {
    ImGui::TextColored(v4(t.text_muted), "%s", tr("Disc Selection"));
    ImGui::Dummy(ImVec2(0, 4));
    const int sel = launcher_model_disc_selected(m);
    ImGui::SetNextItemWidth(width);
    // A negative index means no current disc and gives an empty preview, so the label lookup is
    // not called with it.
    if (ImGui::BeginCombo("##disc_selection", sel >= 0 ? launcher_model_disc_label(m, sel) : "")) {
      for (int i = 0; i < launcher_model_disc_count(m); ++i) {
        if (ImGui::Selectable(launcher_model_disc_label(m, i), i == sel))
          launcher_model_select_disc(m, i);
        // Opens the list with the current disc focused, which lets keyboard and gamepad navigation
        // start there.
        if (i == sel) ImGui::SetItemDefaultFocus();
      }
      ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0, 10));
  }

  // The label column follows the translated width of its "ISO header" row, with 18 of padding and
  // at least 96.
  const float k = std::max(96.0f, ImGui::CalcTextSize(tr("ISO header")).x + 18);
  if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_None, ImVec2(width, 0))) {
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, k);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
    const RecompLauncherCDiscVerify& d = m->disc_check;
    // The fields of disc_check are shown only for a selected disc that has been checked.
    const bool have = selected && m->disc_checked;
    // Adds one line of label, value and mark. The mark is left out when no disc is selected, so an
    // empty panel shows dashes and not three failures.
    auto row = [&](const char* label, const char* value, bool ok) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextColored(v4(t.text_muted), "%s", tr(label));
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(value);
      ImGui::TableNextColumn();
      if (selected) state_mark(ok, t);
    };
    static const char kDash[] = "\xE2\x80\x94";
    // The conjunction binds tighter than the conditional: the serial is shown if the check ran and
    // it is not empty, otherwise the dash.
    row("Serial", have && d.serial[0] ? d.serial : kDash, have && d.serial[0]);
    row("Region", have && d.region[0] ? d.region : kDash, have && d.region[0]);
    row("ISO header", selected ? tr(have && d.identified ? "OK" : "Mismatch") : kDash,
        have && d.identified);
    ImGui::EndTable();
  }
}

// Edits the name directly in the model's current settings, so there is no separate step to apply
// it.
void panel_identity_draw(LauncherModel* m, const LauncherTheme* t) {
  ImGui::BeginChild("identity", ImVec2(0, 0),
                    ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked("ONLINE");
  ImGui::TextUnformatted(tr("Player name"));
  ImGui::SetNextItemWidth(-1);
  ImGui::InputTextWithHint("##identity_name", tr("console default"), m->cur.identity_name,
                           sizeof m->cur.identity_name);
  // Refers to the item submitted last, so it must stay directly after the input field.
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", tr("The name other players see online (the console nickname). Leave "
                               "empty for the default."));
  if (m->identity_text && m->identity_text[0]) {
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PushStyleColor(ImGuiCol_Text, v4(t->text_muted));
    ImGui::TextWrapped("%s", m->identity_text);
    ImGui::PopStyleColor();
  }
  ImGui::EndChild();
}

// With fill the card takes the remaining height of its parent; otherwise it grows with its
// content.
void draw_game_panel(LauncherModel* m, const LauncherTheme& t, bool fill) {
  ImGui::BeginChild(
      "game", ImVec2(0, fill ? 0.0f : 0.0f),
      fill ? ImGuiChildFlags_Borders : (ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY));
  const bool verdict_layout = m->profile && m->profile->uses_disc;
  const bool bios_named_missing =
      m->bios_label && m->bios_label[0] && launcher_model_bios_missing(m);
  // Only a filling card has a height to share out. The 0 of the other case leads to the smallest
  // picture.
  const float region = fill ? ImGui::GetContentRegionAvail().y : 0.0f;
  // Positional initialisation: the order must match the members of GamePanelExtras.
  const GamePanelExtras extras{launcher_model_disc_count(m), m->sram_named,
                               m->password_text_path != nullptr, bios_named_missing,
                               m->msu1_patch_offered};
  const float art_h = game_panel_art_height(region, verdict_layout, extras);
  if (g_boxart.texture_id && g_boxart.width > 0 && g_boxart.height > 0) {
    float h = art_h, w = art_h * g_boxart.width / g_boxart.height;
    const float avail = ImGui::GetContentRegionAvail().x;
    // Scales to the height first, then to the width if that is too wide. A 1000 x 700 picture at
    // height 280 would be 400 wide; with 300 available it becomes 300 x 210.
    if (w > avail) w = avail, h = avail / g_boxart.width * g_boxart.height;
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - w) * 0.5f);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddImageRounded(static_cast<ImTextureID>(g_boxart.texture_id), p, ImVec2(p.x + w, p.y + h),
                        ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4);
    dl->AddRect(p, ImVec2(p.x + w, p.y + h), col(t.border), 4);
    ImGui::Dummy(ImVec2(w, h));
  } else {
    placeholder(t, art_h);
  }
  ImGui::Dummy(ImVec2(0, 10));
  if (verdict_layout) {
    draw_verdict_block(m, t, ImGui::GetContentRegionAvail().x);
    ImGui::Dummy(ImVec2(0, 10));
  } else {
    // The translated text is itself the format string here, so a translation must keep exactly one
    // %s. Longer results are cut to the buffer.
    char line[160];
    bool ok = false;
    if (m->media_selected && launcher_model_rom_verified(m))
      std::snprintf(line, sizeof line, tr("%s verified"), noun(m)), ok = true;
    else if (m->media_selected)
      std::snprintf(line, sizeof line, tr("%s not recognized"), noun(m));
    else
      std::snprintf(line, sizeof line, tr("No %s loaded"), noun(m));
    state_mark(ok, t);
    ImGui::SameLine(0, 6);
    ImGui::TextColored(v4(ok ? t.ok : t.warn), "%s", line);
    ImGui::Dummy(ImVec2(0, 10));
  }
  if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    // The disc layout already shows the region in its checklist.
    if (!verdict_layout && m->region && m->region[0]) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::TextColored(v4(t.text_muted), "%s", tr("Region"));
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(m->region);
    }
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::TextColored(v4(t.text_muted), "%s", tr("File"));
    ImGui::TableNextColumn();
    char shown[384];
    // Must run after TableNextColumn, because the available width is then that of the cell.
    elide_left(m->media_label, ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    ImGui::TextUnformatted(shown);
    ImGui::EndTable();
  }
  ImGui::Dummy(ImVec2(0, 12));
  char label[160], title[160];
  // The disc number appears in the texts only with two or more discs; 0 stands for no number.
  const int number = launcher_model_disc_count(m) >= 2
                         ? launcher_model_disc_number(m, launcher_model_disc_selected(m))
                         : 0;
  if (number > 0)
    std::snprintf(label, sizeof label, "%s %s %d", tr("Browse For"), noun(m), number);
  else
    std::snprintf(label, sizeof label, "%s %s", tr("Browse For"), noun(m));
  if (number > 0)
    std::snprintf(title, sizeof title, tr("Select %s %d"), noun(m), number);
  else
    std::snprintf(title, sizeof title, tr("Select %s"), noun(m));
  // The host's own patterns first, else the console's.
  const char* const* patterns = nullptr;
  // Patterns, count and filter label are taken together from one source, so a label never
  // describes another source's patterns. With neither source they stay null and 0.
  int count = 0;
  const char* filter = nullptr;
  if (m->rom_patterns && m->rom_pattern_count > 0) {
    patterns = m->rom_patterns, count = m->rom_pattern_count, filter = m->rom_filter_label;
  } else if (m->profile && m->profile->file_patterns && m->profile->file_pattern_count > 0) {
    patterns = m->profile->file_patterns, count = m->profile->file_pattern_count;
    filter = m->profile->file_filter_label;
  }
  if (ImGui::Button(label, ImVec2(-1, 34)))
    request_rom_picker(m, title, patterns, count, filter, false);
  // The built-in browser's own button, next to a notice when no desktop picker can run.
  if (!builtin_forced() && (!launcher_native_file_picker_available() || g_native_picker_failed)) {
    // Shown only if the built-in browser is not already forced by the environment.
    ImGui::TextColored(
        v4(t.text_muted), "%s",
        tr(g_native_picker_failed ? "The desktop file picker could not run."
                                  : "No desktop file picker (zenity/kdialog) found."));
    char builtin[200];
    // The suffix also gives this button its own ImGui ID, since the ID comes from the label and
    // the main button already uses the plain one.
    std::snprintf(builtin, sizeof builtin, "%s%s", label, " (built-in)");
    if (ImGui::Button(builtin, ImVec2(-1, 28))) {
      PickRequest r = rom_pick_request(m, title, patterns, count, filter, false);
      // The callback runs after this draw call has returned and holds the bare model pointer, so
      // the model must outlive the open picker. The text buffers on this stack are not captured.
      r.on_done = [m](const char* path) { on_rom(m, path); };
      open_builtin_picker(m, std::move(r));
    }
  }
  if (m->bios_label && m->bios_label[0] && launcher_model_bios_missing(m)) {
    ImGui::Dummy(ImVec2(0, 10));
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(v4(t.warn), "%s %s", m->bios_label, tr("required"));
    if (m->bios_status[0]) ImGui::TextColored(v4(t.text_muted), "%s", m->bios_status);
    ImGui::TextColored(v4(t.text_muted), "%s", tr("Select it in Settings > System."));
    ImGui::PopTextWrapPos();
  }
  if (m->job_error[0]) {
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(v4(t.warn), "%s", m->job_error);
    ImGui::PopTextWrapPos();
  }
  // Drawn only while the model reports an offer; the same flag reserved its room in the picture
  // height.
  if (m->msu1_patch_offered) msu1_offer(m, t);
  if (m->sram_named || m->password_text_path || m->password_save_path) {
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::PushStyleColor(ImGuiCol_Separator, v4(t.border));
    ImGui::Separator();
    ImGui::PopStyleColor();
    ImGui::Dummy(ImVec2(0, 6));
    draw_save_row(m, t);
  }
  ImGui::EndChild();
}

// Passes the shared fill flag on, so whoever lays out the page must set it before this call.
void panel_game_draw(LauncherModel* m, const LauncherTheme* t) {
  draw_game_panel(m, *t, g_game_fill_h);
}
