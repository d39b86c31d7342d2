// The save panel: one card per memory-card slot with its picture, on/off switch, file name,
// block strip and the Browse / New buttons; for other consoles the save row (the game password
// and the battery save with Import and Clear), which also closes the game panel. File picks
// answer through the model.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include "launcher_model.h"
#include "launcher_model_cartridge.h"
#include "launcher_ui.h"
#include "ui_file_browser.h"

// Draws either memory card slots or the save row, as the profile's save_kind decides in
// panel_save_draw. For cards it settles the column count and fill mode, opens two nested children
// per slot and lets draw_memcard_slot fill them; file picks come back later through callbacks that
// call the model. The flag below asks for cards that use the full height: set it before the call,
// as the card path may turn it down and clears it at the end. draw_save_row also serves the game
// panel, so the password edit state is shared by both places.
bool g_save_fill_h;

namespace {

// Kept outside the functions because an edit spans many draw calls.
bool s_pw_editing;
// Working copy of the password: typing changes only this, and the model sees it when Save is
// pressed.
char s_pw_buf[128];

ImVec4 v4(const float* c) { return ImVec4(c[0], c[1], c[2], c[3]); }
ImU32 col(const float* c) { return ImGui::GetColorU32(v4(c)); }

// Browse starts at the slot's card, New at a free card name in the cards' folder: neither
// starts with another setting's file (the disc, the BIOS) in its name field.
void pick_card(LauncherModel* m, int slot, bool fresh) {
  PickRequest r;
  r.kind = fresh ? kPickSave : kPickOpen;
  r.title = tr(fresh ? "Create new memory card" : "Select memory card image");
  r.patterns.assign(std::begin(kLauncherMemcardPatterns), std::end(kLauncherMemcardPatterns));
  r.filter_label = "PS1 memory card (.mcd .mcr .mc)";
  char start[kLauncherPathMax];
  // If no free name can be made, initial_path stays unset and the picker gets no starting file.
  if (fresh && launcher_model_fresh_memcard_path(m, slot, start, sizeof start))
    r.initial_path = start;
  else if (!fresh)
    r.initial_path = m->cur.memcard_paths[slot];
  // The slot and mode are captured by value because the callback outlives this call. The model is
  // held as a bare pointer and must still exist when the picker answers.
  r.on_done = [m, slot, fresh](const char* path) {
    if (!path) return;
    if (fresh)
      launcher_model_new_memcard(m, slot, path);
    else
      launcher_model_set_memcard_path(m, slot, path);
  };
  ui_pick(m, std::move(r));
}

// The battery save's size: -1 when it is not named or cannot be opened.
long sram_size(const char* path) {
  if (!path || !path[0]) return -1;
  FILE* f = std::fopen(path, "rb");
  if (!f) return -1;
  // Stays -1 if the seek fails. An empty file gives 0, which draw_save_row treats as an existing
  // save.
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  std::fclose(f);
  return size;
}

}  // namespace

// Shortens from the end until the name plus an ellipsis fits the width. A name that fits is
// returned unchanged.
std::string save_row_fit_name(const char* name, float width) {
  std::string s = name ? name : "";
  if (ImGui::CalcTextSize(s.c_str()).x <= width) return s;
  static const char kEllipsis[] = "\xE2\x80\xA6";
  while (!s.empty()) {
    // Drop one whole UTF-8 character from the end.
    size_t cut = s.size() - 1;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    // The cut has moved back over continuation bytes, so a character stored as C3 A9 goes as a
    // pair and no broken half remains.
    s.erase(cut);
    if (ImGui::CalcTextSize((s + kEllipsis).c_str()).x <= width) return s + kEllipsis;
  }
  // Reached when not even one character fits, also for a negative width; the ellipsis is returned
  // without a check that it fits.
  return kEllipsis;
}

void draw_save_row(LauncherModel* m, const LauncherTheme& t) {
  // Room for two buttons of 84 and the gap between them, used to align Import and Clear to the
  // right.
  const float buttons = 168 + t.gap_sm;
  if (m->password_text_path || m->password_save_path) {
    // The first label that is neither null nor empty wins: the row's own, then the default, then
    // "Password".
    const char* label = (m->password_row_label && m->password_row_label[0]) ? m->password_row_label
                        : (m->password_row_default_label && m->password_row_default_label[0])
                            ? m->password_row_default_label
                            : "Password";
    ImGui::TextColored(v4(t.text_muted), "%s", tr(label));
    ImGui::SameLine(0, t.gap_lg);
    if (s_pw_editing) {
      // Leaves room for Save, Cancel and the two gaps before them, but keeps the field at least 80
      // wide.
      ImGui::SetNextItemWidth(
          std::max(80.0f, ImGui::GetContentRegionAvail().x - 168 - 2 * t.gap_sm));
      ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
      ImGui::SameLine(0, t.gap_sm);
      if (ImGui::Button(tr("Save"), ImVec2(84, 30))) {
        launcher_model_password_commit(m, s_pw_buf);
        s_pw_editing = false;
      }
      ImGui::SameLine(0, t.gap_sm);
      if (ImGui::Button(tr("Cancel"), ImVec2(84, 30))) s_pw_editing = false;
    } else {
      if (m->password_text[0])
        ImGui::TextUnformatted(m->password_text);
      else
        ImGui::TextColored(v4(t.text_muted), "%s", tr("(Not set)"));
      ImGui::SameLine(ImGui::GetContentRegionMax().x - 84);
      if (ImGui::Button(tr("Edit"), ImVec2(84, 30))) {
        // Starts from the stored password each time, so text dropped by an earlier Cancel does not
        // come back.
        safe_copy(s_pw_buf, sizeof s_pw_buf, m->password_text);
        s_pw_editing = true;
      }
    }
    if (!m->sram_named) return;
    ImGui::Dummy(ImVec2(0, 4));
  }
  if (!m->sram_named) return;
  // Opens the file on every draw, so the row follows an import, a clear or an outside change
  // without a refresh step.
  const long size = sram_size(m->sram_path);
  const float x0 = ImGui::GetCursorPosX();
  ImGui::TextColored(v4(t.text_muted), "%s", tr("Save"));
  ImGui::SameLine(x0 + 76);
  if (size < 0) {
    ImGui::TextColored(v4(t.text_muted), "%s", tr("no save yet"));
  } else {
    // Must be read after SameLine, when the cursor already stands behind the label column.
    const float room = ImGui::GetContentRegionAvail().x - buttons - t.gap_md;
    ImGui::TextUnformatted(save_row_fit_name(path_tail(m->sram_path), room).c_str());
  }
  ImGui::SameLine(ImGui::GetContentRegionMax().x - buttons);
  if (ImGui::Button("Import", ImVec2(84, 30)))
    ui_pick_file(m, tr("Import SRAM save"), {"*.srm", "*.sav"}, "Battery save (.srm .sav)",
                 [m](const char* path) {
                   if (path) launcher_model_import_sram(m, path);
                 });
  ImGui::SameLine(0, t.gap_sm);
  // Clear is greyed out while there is no save file; Import stays usable.
  ImGui::BeginDisabled(size < 0);
  if (ImGui::Button(tr("Clear"), ImVec2(84, 30))) launcher_model_clear_sram(m);
  ImGui::EndDisabled();
}

// Counts the cards of width 300 that fit with gaps only between them; adding one gap to the width
// makes up for the last card having none. With a gap of 8, a width of 608 gives 616 / 308 = 2, and
// 607 gives 1. The slots argument must be at least 1, as std::clamp needs ordered bounds.
int save_panel_columns(float available_width, float gap, int slots) {
  const int c = static_cast<int>((available_width + gap) / (300 + gap));
  return std::clamp(c, 1, slots);
}

void draw_memcard_slot(LauncherModel* m, const LauncherTheme& t, int slot) {
  // The slots use the same widget labels, so the slot number keeps their ImGui IDs apart.
  ImGui::PushID(slot);
  const bool enabled = m->cur.memcard_enabled[slot] > 0;
  const int used = launcher_model_memcard_blocks_used(m, slot);
  // The result is a bit mask with one bit per block, and a negative one is drawn as an empty card.
  // A mask of 19 (binary 10011) counts as 3 blocks.
  const int mask = used < 0 ? 0 : used;
  int count = 0;
  for (int i = 0; i < 15; ++i) count += (mask >> i) & 1;
  const bool fill = g_save_fill_h;
  // Picture height. In fill mode half the card's width is turned into a height by 41 / 37, the
  // inverse of the 0.902439 below, and 110 is kept for the rest of the card. With 284 x 300
  // available that is the smaller of 157 and 190.
  float s = 108;
  if (fill)
    s = std::clamp(std::min(ImGui::GetContentRegionAvail().x * 0.5f * 41 / 37,
                            ImGui::GetContentRegionAvail().y - 110),
                   92.0f, 200.0f);
  // The text column and the block strip are placed relative to this corner, so neither depends on
  // where the other left the cursor.
  const ImVec2 top = ImGui::GetCursorPos();
  float pw = s * 0.902439f;
  if (g_memcard.texture_id && g_memcard.width > 0 && g_memcard.height > 0) {
    pw = s * g_memcard.width / g_memcard.height;
    ImGui::Image(static_cast<ImTextureID>(g_memcard.texture_id), ImVec2(pw, s));
  } else {
    ImGui::Dummy(ImVec2(pw, s));
  }
  const float tx = top.x + pw + 14;
  ImGui::SetCursorPos(ImVec2(tx, top.y));
  // The checkbox changes only this copy; the model does the real switch and the next draw reads it
  // back.
  bool on = enabled;
  if (ImGui::Checkbox(tr("Enabled"), &on)) launcher_model_toggle_memcard(m, slot);
  ImGui::SetCursorPos(ImVec2(tx, top.y + ImGui::GetFrameHeight() + 10));
  char name[64];
  const char* tail = path_tail(m->cur.memcard_paths[slot]);
  if (tail[0])
    std::snprintf(name, sizeof name, "%.39s", tail);
  else
    std::snprintf(name, sizeof name, "%s %d", tr("Memory Card"), slot + 1);
  ImGui::TextColored(v4(enabled ? t.accent : t.text_muted), "%s", name);
  ImGui::SetCursorPos(ImVec2(tx, ImGui::GetCursorPosY() + 6));
  // A reason text replaces the block count, and null means there is nothing to report.
  if (const char* why = launcher_model_memcard_not_a_card(m, slot)) {
    static const float kRed[4] = {0.945f, 0.322f, 0.322f, 1};
    ImGui::TextColored(v4(kRed), "%s", tr("Not a memory card"));
    ImGui::SetCursorPosX(tx);
    ImGui::PushTextWrapPos(ImGui::GetContentRegionMax().x);
    ImGui::TextColored(v4(t.text_muted), "%s", why);
    ImGui::PopTextWrapPos();
  } else {
    ImGui::TextColored(v4(t.text_muted), "%d / 15", count);
  }

  // Dims the strip, buttons and status of a disabled slot, which stay usable. GetColorU32 applies
  // the style alpha, so the hand-drawn blocks fade too.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (enabled ? 1.0f : 0.4f));
  ImGui::SetCursorPos(ImVec2(top.x, top.y + s + 14));
  // 56 is the 14 gaps of 4 between 15 blocks. A width of 281 gives blocks of 15, and 18 is the
  // upper limit.
  const float cell = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56) / 15);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (int i = 0; i < 15; ++i) {
    const ImVec2 a(p.x + i * (cell + 4), p.y), b(a.x + cell, a.y + cell);
    dl->AddRectFilled(a, b, ImGui::GetColorU32(v4((mask >> i) & 1 ? t.accent : t.control)), 3);
    dl->AddRect(a, b, col(t.border), 3);
  }
  ImGui::Dummy(ImVec2(15 * cell + 56, cell));
  // In fill mode the spacer takes the free height less the 32 of the buttons, which pushes them
  // towards the bottom edge.
  ImGui::Dummy(ImVec2(0, fill ? std::max(16.0f, ImGui::GetContentRegionAvail().y - 32) : 16.0f));
  const float bw = (ImGui::GetContentRegionAvail().x - t.gap_sm) / 2;
  if (ImGui::Button(tr("Browse"), ImVec2(bw, 32))) pick_card(m, slot, false);
  ImGui::SameLine(0, t.gap_sm);
  if (ImGui::Button(tr("New"), ImVec2(bw, 32))) pick_card(m, slot, true);
  if (m->memcard_status[slot][0]) {
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(v4(t.warn), "%s", m->memcard_status[slot]);
    ImGui::PopTextWrapPos();
  }
  ImGui::PopStyleVar();
  ImGui::PopID();
}

void panel_save_draw(LauncherModel* m, const LauncherTheme* tp) {
  const LauncherTheme& t = *tp;
  // Without a profile, or with another save kind, the panel is just the save row.
  if (!m->profile || m->profile->save_kind != 2) {
    ImGui::BeginChild("save", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    eyebrow_tracked("SAVES");
    draw_save_row(m, t);
    ImGui::EndChild();
    return;
  }
  // Any value other than 1 or 2 falls back to two slots.
  const int n = (m->profile->save_columns == 1 || m->profile->save_columns == 2)
                    ? m->profile->save_columns
                    : 2;
  const float gap = t.gap_sm;
  const float avail = ImGui::GetContentRegionAvail().x;
  const int cols = save_panel_columns(avail, gap, n);
  const float card_w = cols >= 2 ? 300 : std::min(300.0f, avail);
  // Fill mode is given up when 180 or less of height is left. The flag itself is changed because
  // draw_memcard_slot reads it as well.
  if (g_save_fill_h) g_save_fill_h = ImGui::GetContentRegionAvail().y > 180;
  for (int slot = 0; slot < n; ++slot) {
    char outer[16], inner[16];
    std::snprintf(outer, sizeof outer, "mcc%d", slot);
    std::snprintf(inner, sizeof inner, "mcp%d", slot);
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
    if (g_save_fill_h) {
      ImGui::BeginChild(outer, ImVec2(card_w, ImGui::GetContentRegionAvail().y));
      // Popped before the inner child opens, so only the outer wrapper is transparent and the card
      // keeps its normal background.
      ImGui::PopStyleColor();
      ImGui::BeginChild(inner, ImVec2(card_w, 0), ImGuiChildFlags_Borders,
                        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    } else {
      ImGui::BeginChild(outer, ImVec2(card_w, 0), ImGuiChildFlags_AutoResizeY);
      ImGui::PopStyleColor();
      ImGui::BeginChild(inner, ImVec2(card_w, 0),
                        ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
    }
    draw_memcard_slot(m, t, slot);
    ImGui::EndChild();
    ImGui::EndChild();
    if (slot + 1 < n) {
      // With two columns the second card goes beside the first; with one column a vertical gap
      // separates them.
      if ((slot + 1) % cols != 0)
        ImGui::SameLine(0, gap);
      else
        ImGui::Dummy(ImVec2(0, gap));
    }
  }
  // The request holds for one draw only, so a later caller that does not set it gets cards sized
  // to their content.
  g_save_fill_h = false;
}
