// Small pieces the netplay screens share: the country flag before a name, the right-click player
// menu (ignore, block, report, moderation list), the mode card, the display-size choice, and the
// dialogs' centring and wrapped text.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "netplay/launcher_emoji.h"
#include "netplay/launcher_moderation.h"
#include "ui/launcher_ui.h"
#include "ui/ui_netplay.h"

namespace {

ImVec4 v4(const float* c) { return ImVec4(c[0], c[1], c[2], c[3]); }
// GetColorU32 also multiplies in the current style alpha, so a colour made inside BeginDisabled
// comes out fainter than one made after EndDisabled.
ImU32 col(const float* c) { return ImGui::GetColorU32(v4(c)); }

// Plain ASCII, independent of locale. Other bytes pass through unchanged, so the flag code's A to
// Z check can reject them.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

// Folds a null model and unavailable netplay into one null result. Single callbacks in the table
// may still be null and need their own test.
const RecompLauncherCNetplayCallbacks* np_table(const LauncherModel* m) {
  return (m && m->netplay_available) ? m->netplay : nullptr;
}

// Must run before the window's Begin. The Appearing condition places the window when it opens and
// leaves it where the user drags it afterwards.
void np_centre_next_window(void) {
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
}

// The wrap position is measured from the window's left edge, not the cursor, so the cursor's x is
// added to make width the text's own width.
void np_wrapped_text(float width, const float* colour, const char* text) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextColored(v4(colour), "%s", text);
  ImGui::PopTextWrapPos();
}

// Draws nothing, not even the trailing SameLine, unless the first two characters are letters.
// After a flag or its "[US]" fallback, the caller's next item lands 6 pixels to the right.
void np_draw_country_flag(const LauncherTheme& t, const char* code) {
  if (!code || !code[0] || !code[1]) return;
  const char a = upper(code[0]), b = upper(code[1]);
  if (a < 'A' || a > 'Z' || b < 'A' || b > 'Z') return;
  const char* backend = recomp_emoji_backend_name();
  // With the directwrite backend, or no backend at all, the emoji is used only if
  // recomp_emoji_flags_has knows the pair.
  const bool platform =
      recomp_emoji_backend_available() && !(backend && std::strcmp(backend, "directwrite") == 0);
  if (platform || recomp_emoji_flags_has(a, b)) {
    char seq[9];
    // A flag is two Unicode regional indicators, one per letter, each four bytes in UTF-8. 'U' is
    // 20 past 'A', giving U+1F1FA and the bytes F0 9F 87 BA. Two of them plus the terminator fill
    // the nine bytes of seq.
    const unsigned first = 0x1F1E6u + static_cast<unsigned>(a - 'A'),
                   second = 0x1F1E6u + static_cast<unsigned>(b - 'A');
    const unsigned cps[2] = {first, second};
    for (int i = 0; i < 2; ++i) {
      seq[i * 4 + 0] = static_cast<char>(0xF0 | (cps[i] >> 18));
      seq[i * 4 + 1] = static_cast<char>(0x80 | ((cps[i] >> 12) & 0x3F));
      seq[i * 4 + 2] = static_cast<char>(0x80 | ((cps[i] >> 6) & 0x3F));
      seq[i * 4 + 3] = static_cast<char>(0x80 | (cps[i] & 0x3F));
    }
    seq[8] = '\0';
    char shown[32] = "";
    emoji_display(seq, shown, sizeof shown);
    ImGui::TextUnformatted(shown);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%c%c", a, b);
  } else {
    ImGui::TextColored(v4(t.text_muted), "[%c%c]", a, b);
  }
  ImGui::SameLine(0, 6);
}

// Call right after drawing the player's name, because the popup attaches to the last item. The
// popup id is the same for each player, so the caller must have a distinct ImGui ID scope per row.
void np_player_menu(LauncherModel* m, const LauncherTheme& t, const char* account_id,
                    const char* name, const char* message_id) {
  if (!m || m->np_connect_state != 2) return;
  if (!ImGui::BeginPopupContextItem("##player_menu")) return;
  const char* shown_name = (name && name[0]) ? name : "Player";
  char title[96] = "";
  emoji_display(shown_name, title, sizeof title);
  ImGui::TextColored(v4(t.text_muted), "%s", title);
  ImGui::Separator();
  if (!account_id || !account_id[0]) {
    ImGui::TextColored(v4(t.text_muted), "%s", tr("Signed-out players cannot be ignored:"));
    ImGui::TextColored(v4(t.text_muted), "%s", tr("there is no account to remember."));
    ImGui::EndPopup();
    return;
  }
  const int level = recomp_moderation_level(account_id);
  // Level 0 is neither, 1 is ignored and 2 is blocked. Blocking includes ignoring, so this item is
  // then ticked but greyed out.
  if (ImGui::MenuItem(tr("Ignore Player"), nullptr, level != 0, level != 2))
    recomp_moderation_set(account_id, shown_name, level == 0 ? 1 : 0);
  tooltip_now(level == 2 ? tr("Already blocked, which includes this")
                         : tr("Hide their chat. They can still be in your lobby."));
  // Unblocking goes to 0, so a player who was ignored before being blocked does not return to
  // ignored.
  if (ImGui::MenuItem(tr("Block Player"), nullptr, level == 2))
    recomp_moderation_set(account_id, shown_name, level == 2 ? 0 : 2);
  tooltip_now(
      tr("Hide their chat, hide them from the lists, and ask the matchmaker not to pair you."));
  const RecompLauncherCNetplayCallbacks* np = np_table(m);
  if (np && message_id && message_id[0] && np->report_message) {
    ImGui::Separator();
    if (ImGui::MenuItem(tr("Report Message..."))) {
      // The id and name are copied into the model and the previous note, reason and error are
      // cleared, so the dialog starts fresh.
      safe_copy(m->np_report_message_id, sizeof m->np_report_message_id, message_id);
      safe_copy(m->np_report_sender, sizeof m->np_report_sender, shown_name);
      m->np_report_note[0] = '\0';
      m->np_report_reason = 0;
      m->np_report_error[0] = '\0';
      m->np_report_open = true;
    }
    tooltip_now(
        tr("Send this line to the server's moderation queue. The server records what IT relayed, "
           "not text from here."));
  }
  ImGui::Separator();
  if (ImGui::MenuItem(tr("Moderation list..."))) m->np_ignore_list_open = true;
  ImGui::EndPopup();
}

bool np_mode_card(const LauncherTheme& t, const char* id, const char* title, const char* body,
                  float width, bool accent, bool enabled) {
  ImGui::PushID(id);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const ImVec2 size(width, 150);
  ImGui::BeginDisabled(!enabled);
  // The button supplies the click, hover and focus; the visible card is painted over the same
  // rectangle through the draw list.
  const bool clicked = ImGui::InvisibleButton("##card", size);
  const bool hot = enabled && (ImGui::IsItemHovered() || ImGui::IsItemFocused());
  ImGui::EndDisabled();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 q(p.x + size.x, p.y + size.y);
  dl->AddRectFilled(p, q, col(hot ? t.surface_raised : t.surface), 10.0f);
  if (hot)
    dl->AddRect(p, q, col(accent ? t.accent : t.focus), 10.0f, 0, 2.0f);
  else
    dl->AddRect(p, q, col(t.border), 10.0f, 0, 1.0f);
  // Painting happens after EndDisabled, so the style no longer dims anything and the text of a
  // disabled card is faded by hand.
  const float alpha = enabled ? 1.0f : 0.5f;
  ImVec4 head = v4(accent ? t.link : t.text), muted = v4(t.text_muted);
  head.w *= alpha;
  muted.w *= alpha;
  dl->AddText(ImVec2(p.x + 20, p.y + 18), ImGui::GetColorU32(head), title);
  dl->AddText(ImGui::GetFont(), ImGui::GetFontSize(), ImVec2(p.x + 20, p.y + 50),
              ImGui::GetColorU32(muted), body, nullptr, width - 48);
  // Draw-list output does not move the layout. The cursor is set below the card, and the empty
  // Dummy makes the parent window count that space.
  ImGui::SetCursorScreenPos(ImVec2(p.x, q.y + 14));
  ImGui::Dummy(ImVec2(0, 0));
  ImGui::PopID();
  return clicked && enabled;
}

void np_display_size_choice(LauncherModel* m) {
  const auto* labels = static_cast<const char* const*>(m->netplay_lists);
  if (!labels || m->netplay_list_count <= 1) return;
  int& index = m->cur.netplay_list_index;
  // A stale index is reset in the model itself before it is used to read labels.
  if (index < 0 || index >= m->netplay_list_count) index = 0;
  ImGui::SetNextItemWidth(200);
  if (ImGui::BeginCombo(tr("Your display##netplay_view"), labels[index] ? labels[index] : "")) {
    for (int i = 0; i < m->netplay_list_count; ++i)
      if (ImGui::Selectable(labels[i] ? labels[i] : "", i == index)) index = i;
    ImGui::EndCombo();
  }
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", tr("Only changes your view. Other players can use a different size."));
  ImGui::Spacing();
}
