// The lobby screen (view 7): the seat tables of a netplay room, read each frame from a fresh
// snapshot, with drag-and-drop moves, seat requests and swaps, kicks, the second player's memory
// card control, the notices about linked consoles, the spectating host and the BIOS, the room
// chat, the incoming swap dialog and the two room dialogs.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "netplay/launcher_netplay.h"
#include "netplay/launcher_netplay_settings.h"
#include "ui/launcher_ui.h"
#include "ui/ui_netplay.h"

namespace {

ImVec4 v4(const float* c) { return ImVec4(c[0], c[1], c[2], c[3]); }
// The factor a scales the theme colour's own alpha, and ImGui multiplies in the global style alpha
// as well.
ImU32 col(const float* c, float a = 1.0f) {
  return ImGui::GetColorU32(ImVec4(c[0], c[1], c[2], c[3] * a));
}

// ImGui time in seconds until which seat requests are refused automatically. It starts at 0, so
// nothing is refused until the player first declines.
double s_swap_decline_until;

// One seat table as the row code sees it: parallel arrays of count entries whose room positions
// run on from base. With base 4, index 1 is position 5 and is labelled S2. The arrays belong to
// the snapshot in draw_lobby, so a view must not outlive that frame.
struct LobbySeatView {
  const RecompLauncherCLobbySeat* records;
  const uint8_t* present;
  int count;
  int base;
  bool spectators;
  const char* prefix;
};

const char kNoSpectatingHost[] =
    "This room cannot run the match with the host in the spectator table.";

bool psx_profile(const LauncherModel* m) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0;
}

// The local player has a usable slot-1 card.
bool local_card(const LauncherModel* m) {
  // A slot with no path, or with a path not inspected yet, passes; only a card inspected and found
  // unreadable is ruled out.
  return m->cur.memcard_enabled[0] &&
         (!m->cur.memcard_paths[0][0] || !m->memcard_inspected[0] || m->memcard_readable[0]);
}

void set_status(LauncherModel* m, const char* text) { safe_copy(m->np_status, 160, text); }

// The group and index of a position among the groups; false when none holds it.
bool locate(const LobbySeatView* groups, int group_count, int position, int* g, int* i) {
  // Each group covers base up to but not including base + count. With four players and spectators
  // from 4, position 3 is the last player and 4 the first spectator.
  for (int k = 0; k < group_count; ++k)
    if (position >= groups[k].base && position < groups[k].base + groups[k].count) {
      *g = k;
      *i = position - groups[k].base;
      return true;
    }
  return false;
}

// Asks for a seat on the local player's behalf. A free seat is requested directly, an occupied one
// through a swap that its owner has to accept. p is the room position sent out, while index serves
// just the label and the name in messages.
void move_request(LauncherModel* m, const RecompLauncherCNetplayCallbacks* np,
                  const LobbySeatView& view, int index, int p, bool occupied,
                  bool involves_spectators) {
  void* ud = np->user_data;
  char text[160];
  if (!occupied) {
    if (!np->request_seat || np->request_seat(ud, p) != 0) {
      std::snprintf(text, sizeof text, "Could not move to %s%d (seat refused by the host).",
                    view.prefix, index + 1);
      set_status(m, text);
    }
    return;
  }
  // Without swap support an occupied seat is reported only when a spectator seat is involved;
  // between player seats the drop does nothing.
  if (np->request_swap) {
    if (np->request_swap(ud, p) != 0) {
      std::snprintf(text, sizeof text, "Could not ask %s to swap seats.", view.records[index].name);
      set_status(m, text);
    }
  } else if (involves_spectators) {
    std::snprintf(text, sizeof text, "%s%d is taken.", view.prefix, index + 1);
    set_status(m, text);
  }
}

// Callers must have checked that move_player exists. A nonzero result means the move failed and
// puts a message in the status line.
void host_move(LauncherModel* m, const RecompLauncherCNetplayCallbacks* np, int from, int to,
               const char* who, const LobbySeatView& view, int index) {
  if (np->move_player(np->user_data, from, to) != 0) {
    char text[160];
    std::snprintf(text, sizeof text, "Could not move %s to %s%d.", who, view.prefix, index + 1);
    set_status(m, text);
  }
}

// Decides what dropping the row at position b onto this row means. Somebody else's row needs the
// host; the player's own row becomes a direct move, a request or a refusal, depending on who is
// host and whether a spectator seat is involved.
void drop_on_row(LauncherModel* m, const RecompLauncherCNetplayCallbacks* np,
                 const LobbySeatView* groups, int group_count, const LobbySeatView& view, int index,
                 int b, bool is_host) {
  const int p = view.base + index;
  // Dropping a row on itself is not a move.
  if (b == p) return;
  int dg = 0, di = 0;
  // The room can change during a drag, so a position that no longer belongs to a table is ignored.
  if (!locate(groups, group_count, b, &dg, &di)) return;
  const RecompLauncherCLobbySeat& d = groups[dg].records[di];
  const bool occupied = view.present[index] != 0;
  const bool spectators = groups[dg].spectators || view.spectators;
  void* ud = np->user_data;
  const bool may_spectate = np->host_may_spectate && np->host_may_spectate(ud);
  // Somebody else's row moves only by the host and without asking its owner. For others the drop
  // has no effect.
  if (!d.is_self) {
    if (is_host && np->move_player) host_move(m, np, b, p, d.name, view, index);
    return;
  }
  // The host changing places with the spectator table involved. With permission and move_player
  // this is a direct move; without permission, going to a spectator seat is refused; what remains,
  // such as coming back to play, goes through the usual request.
  if (is_host && spectators) {
    if (may_spectate && np->move_player)
      host_move(m, np, b, p, d.name, view, index);
    else if (view.spectators && !may_spectate)
      set_status(m, kNoSpectatingHost);
    else
      move_request(m, np, view, index, p, occupied, spectators);
    return;
  }
  // A spectator dropping onto the host's seat would send the host to the spectator table in
  // exchange, so the same permission is needed.
  if (!is_host && groups[dg].spectators && occupied && view.records[index].is_host) {
    if (may_spectate)
      move_request(m, np, view, index, p, occupied, spectators);
    else
      set_status(m, kNoSpectatingHost);
    return;
  }
  move_request(m, np, view, index, p, occupied, spectators);
}

// Proportions follow size, so the glyph scales. The filled body marks a card that is in use.
void draw_card_glyph(ImDrawList* dl, ImVec2 a, ImVec2 size, ImU32 outline, ImU32 fill,
                     bool filled) {
  const ImVec2 b(a.x + size.x, a.y + size.y);
  const float r = 0.18f * size.y;
  if (filled) dl->AddRectFilled(a, b, fill, r);
  dl->AddRect(a, b, outline, r, 0, 1.5f);
  // The label bar and the notch of a memory card.
  dl->AddRectFilled(ImVec2(a.x + 0.16f * size.x, a.y + 0.22f * size.y),
                    ImVec2(a.x + 0.5f * size.x, a.y + 0.42f * size.y), outline);
  dl->AddLine(ImVec2(a.x + 0.76f * size.x, a.y), ImVec2(a.x + 0.76f * size.x, a.y + 0.24f * size.y),
              outline, 1.5f);
}

// Draws P2's card icon with its click action and tooltip. Two consents meet here: the guest offers
// the card and the host allows guest cards.
void second_player_card(LauncherModel* m, const LauncherTheme& t,
                        const RecompLauncherCNetplayCallbacks* np,
                        const RecompLauncherCLobbySeat& r, bool is_host) {
  void* ud = np->user_data;
  const bool mine = r.is_self != 0;
  // A missing callback counts as allowed.
  const bool allowed = !np->guest_cards_allowed || np->guest_cards_allowed(ud) != 0;
  // The card is in use only if the launcher supports it, a card exists, the host allows it and its
  // owner offers it.
  const bool in = r.card_capable && r.has_card && allowed && r.card_offered;
  // With a card present its owner can always click, while the host can click to lift the ban or to
  // stop an offered card; the host cannot offer it for the guest. With no usable card, a click is
  // left only for the host lifting the ban.
  const bool clickable = (r.card_capable && r.has_card)
                             ? (mine || (is_host && (!allowed || r.card_offered)))
                             : (is_host && !allowed);
  ImGui::SameLine(0, 10);
  const ImVec2 size(26, 18);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float dy = (ImGui::GetTextLineHeight() - size.y) * 0.5f;
  // Centres the 18 pixel icon on the text line: a 14 pixel line moves it up by 2.
  ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + dy));
  const bool pressed = ImGui::InvisibleButton("##p2_memcard", size);
  const bool hovered = ImGui::IsItemHovered();
  const ImVec2 a = ImGui::GetItemRectMin();
  // The first match wins: in use, then hovered and clickable, then a card that is present or
  // blocked by the host, then nothing to bring.
  ImU32 outline;
  if (in)
    outline = col(t.accent);
  else if (hovered && clickable)
    outline = col(t.text);
  else if (r.has_card || (r.card_capable && !allowed))
    outline = col(t.text_muted);
  else
    outline = col(t.border);
  draw_card_glyph(ImGui::GetWindowDrawList(), a, size, outline,
                  col(t.accent, hovered ? 0.55f : 0.35f), in);
  if (hovered && clickable) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (pressed && clickable) {
    // Tested before the host's branch, so a host sitting in P2 toggles their own offer and not the
    // room's permission.
    if (mine) {
      if (np->set_card_offer) np->set_card_offer(ud, local_card(m) ? 1 : 0, r.card_offered ? 0 : 1);
    } else if (np->set_guest_cards_allowed) {
      // The host gets here only when the card is in use or guest cards are banned, so negating in
      // bans in the first case and allows in the second.
      np->set_guest_cards_allowed(ud, in ? 0 : 1);
    }
  }
  if (!hovered) return;
  const char* name = r.name;
  if (in) {
    ImGui::SetTooltip(
        "P2's memory card is in: %s brings their slot-1 card and it becomes\nslot 2 for everyone "
        "this match. "
        "The host's slot-2 card is not used.%s",
        name, clickable ? "\nClick to turn it off." : "");
  } else if (!r.card_capable) {
    ImGui::SetTooltip("%s's launcher cannot bring a memory card (older build).", name);
  } else if (allowed) {
    if (r.has_card && mine)
      ImGui::SetTooltip("%s",
                        "Bring your memory card: your slot-1 card becomes slot 2 for everyone this "
                        "match,\nso card-battle "
                        "games can use each player's own card.\nClick to turn it on.");
    else if (r.has_card)
      ImGui::SetTooltip("%s has a memory card but has not offered it. Only %s can turn\nthat on.",
                        name, name);
    else if (mine)
      ImGui::SetTooltip("%s",
                        "No memory card enabled in your slot 1. Enable one on the\ndashboard to "
                        "bring it to the match.");
    else
      ImGui::SetTooltip("%s has no slot-1 memory card to bring.", name);
  } else {
    ImGui::SetTooltip(
        "Guest memory cards are turned off by the host \xE2\x80\x94 the match uses the\nhost's "
        "slot choices only.%s",
        is_host ? "\nClick to allow P2's card." : "");
  }
}

void seat_row(LauncherModel* m, const LauncherTheme& t, const RecompLauncherCNetplayCallbacks* np,
              const LobbySeatView& view, int index, const LobbySeatView* groups, int group_count,
              bool is_host, float line) {
  void* ud = np->user_data;
  const int p = view.base + index;
  const bool o = view.present[index] != 0;
  const RecompLauncherCLobbySeat& r = view.records[index];
  // The room position is unique across both tables, so widgets of P1 and S1 do not share an ID.
  ImGui::PushID(p);
  ImGui::TableNextRow(ImGuiTableRowFlags_None, 42);
  // Centres text in the 42 pixel row: a 16 pixel line starts 13 pixels down.
  const float text_dy = (42 - line) * 0.5f;
  ImGui::TableSetColumnIndex(0);
  const float top = ImGui::GetCursorPosY();
  // Covers the whole row as the drop target. AllowOverlap lets the handle, the card icon and the
  // kick button drawn later over it still receive the mouse.
  ImGui::Selectable("##member_row_drop", false,
                    ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap,
                    ImVec2(0, 42));
  if (ImGui::BeginDragDropTarget()) {
    if (const ImGuiPayload* pl = ImGui::AcceptDragDropPayload("NETPLAY_MEMBER_SLOT")) {
      int b = 0;
      // The payload is the dragged row's room position, an int stored by the drag source below;
      // both sides have to agree on that type.
      std::memcpy(&b, pl->Data, sizeof b);
      drop_on_row(m, np, groups, group_count, view, index, b, is_host);
    }
    ImGui::EndDragDropTarget();
  }
  // The host can drag any occupied row if move_player exists; others can drag their own row alone,
  // given a seat or swap request callback.
  const bool draggable =
      o && ((is_host && np->move_player) || (r.is_self && (np->request_seat || np->request_swap)));
  // Goes back to the row's top so that the handle lies over the selectable and not below it.
  ImGui::SetCursorPosY(top);
  ImGui::InvisibleButton("##member_drag_handle", ImVec2(28, 42));
  {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    const ImVec2 c((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f);
    for (int k = -1; k <= 1; ++k)
      ImGui::GetWindowDrawList()->AddLine(ImVec2(c.x - 7, c.y + 4.0f * k),
                                          ImVec2(c.x + 7, c.y + 4.0f * k),
                                          col(draggable ? t.text_muted : t.border), 1.5f);
  }
  if (draggable) {
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::BeginDragDropSource()) {
      // ImGui copies the payload, so passing the address of a local is fine.
      ImGui::SetDragDropPayload("NETPLAY_MEMBER_SLOT", &p, sizeof p);
      ImGui::Text("%s%d", view.prefix, index + 1);
      ImGui::SameLine(0, 28);
      ImGui::TextUnformatted(r.name);
      ImGui::SameLine(0, 28);
      ImGui::TextColored(v4(t.ok), "%s",
                         r.is_host         ? "Host"
                         : view.spectators ? "Watching"
                                           : "Connected");
      ImGui::EndDragDropSource();
    }
  }
  ImGui::TableSetColumnIndex(1);
  ImGui::SetCursorPosY(top + text_dy);
  ImGui::Text("%s%d", view.prefix, index + 1);
  ImGui::TableSetColumnIndex(2);
  ImGui::SetCursorPosY(top + text_dy);
  if (o) {
    np_draw_country_flag(t, r.country);
    ImGui::TextUnformatted(r.name);
    if (!r.is_self) np_player_menu(m, t, r.account_id, r.name, nullptr);
    // Only the second player's seat has the card control, and only under the psx profile with card
    // offers supported.
    if (!view.spectators && index == 1 && np->set_card_offer && psx_profile(m))
      second_player_card(m, t, np, r, is_host);
  } else {
    ImGui::TextColored(v4(t.text_muted), "%s", tr(view.spectators ? "Open seat" : "Open slot"));
  }
  ImGui::TableSetColumnIndex(3);
  ImGui::SetCursorPosY(top + text_dy);
  if (o) {
    if (r.is_host)
      ImGui::TextColored(v4(t.ok), "%s", tr("Host"));
    else if (view.spectators)
      ImGui::TextColored(v4(t.text_muted), "%s", tr("Watching"));
    else
      ImGui::TextColored(v4(t.ok), "%s", tr("Connected"));
    // Refers to the status text just drawn, so nothing may be drawn between it and this test.
    if (ImGui::IsItemHovered()) {
      if (view.spectators)
        ImGui::SetTooltip("%s",
                          tr("Runs the match in sync. Its controllers do not reach the game."));
      else if (r.bios_known)
        ImGui::SetTooltip("BIOS: %s%s", r.bios_is_open ? "OpenBIOS" : "SCPH-1001",
                          r.has_bios_dump ? "" : " (no SCPH dump)");
    }
  } else {
    ImGui::TextColored(v4(t.text_muted), "%s", tr("Waiting"));
  }
  ImGui::TableSetColumnIndex(4);
  ImGui::SetCursorPosY(top + text_dy);
  // The player's own row and a negative, unmeasured latency show a dash.
  if (o && !r.is_self && r.ping_ms >= 0)
    ImGui::Text("%d ms", r.ping_ms);
  else
    ImGui::TextColored(v4(t.text_muted), "\xE2\x80\x94");
  ImGui::TableSetColumnIndex(5);
  ImGui::SetCursorPosY(top + 4);
  // Centres the 34 pixel box: with 56 pixels free it moves 11 to the right. The lower bound of 0
  // keeps it inside a narrower cell.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() +
                       std::max(0.0f, (ImGui::GetContentRegionAvail().x - 34) * 0.5f));
  static const char kBoot[] = "\xF0\x9F\xA5\xBE";
  char boot[32] = "";
  // Becomes the sprite's code point, or stays the plain sequence when there is no sprite. The
  // measured size below follows whichever it is.
  emoji_display(kBoot, boot, sizeof boot);
  const ImVec2 box = ImGui::GetCursorScreenPos();
  const ImVec2 glyph = ImGui::CalcTextSize(boot);
  const ImVec2 gpos(box.x + (34 - glyph.x) * 0.5f, box.y + (34 - glyph.y) * 0.5f);
  // The button has no visible label; the glyph is painted over it through the draw list. kick
  // takes the room position, not the index within the table.
  if (o && is_host && !r.is_host && np->kick) {
    if (ImGui::Button("##kick", ImVec2(34, 34))) np->kick(ud, p);
    ImGui::GetWindowDrawList()->AddText(gpos, ImGui::GetColorU32(ImGuiCol_Text), boot);
    tooltip_now(tr("Kick player"));
  } else {
    // A placeholder of the same size keeps the column aligned, and its tooltip says why kicking is
    // not possible.
    ImGui::Dummy(ImVec2(34, 34));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRect(box, ImVec2(box.x + 34, box.y + 34), ImGui::GetColorU32(ImGuiCol_Border),
                ImGui::GetStyle().FrameRounding);
    dl->AddText(gpos, ImGui::GetColorU32(ImGuiCol_TextDisabled), boot);
    // The empty seat is tested before the host flag, so the record of an unoccupied seat is not
    // consulted.
    const char* why = !is_host    ? "Only the host can kick"
                      : !o        ? (view.spectators ? "Open seat" : "Open slot")
                      : r.is_host ? "Cannot kick the host"
                                  : "Kick unavailable";
    tooltip_now(tr(why));
  }
  ImGui::PopID();
}

// Returns true with the table open, and the caller must then call EndTable; after false it must
// not. The six columns have to keep the order of the indices 0 to 5 used in seat_row.
bool seat_table(const char* id, bool spectators) {
  if (!ImGui::BeginTable(id, 6,
                         ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH |
                             ImGuiTableFlags_SizingStretchProp))
    return false;
  ImGui::TableSetupColumn("##move", ImGuiTableColumnFlags_WidthFixed, 32);
  ImGui::TableSetupColumn(tr("Slot"), ImGuiTableColumnFlags_WidthFixed, 40);
  ImGui::TableSetupColumn(tr(spectators ? "Spectator" : "Player"),
                          ImGuiTableColumnFlags_WidthStretch, 1.0f);
  ImGui::TableSetupColumn(tr("Status"), ImGuiTableColumnFlags_WidthFixed, 100);
  ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 72);
  ImGui::TableSetupColumn(tr("Kick"), ImGuiTableColumnFlags_WidthFixed, 56);
  ImGui::TableHeadersRow();
  return true;
}

void bios_note(const LauncherModel* m, const LauncherTheme& t, const LobbySnapshot& s) {
  if (!psx_profile(m) || s.capacity <= 0) return;
  bool agree = true, openbios = false, host_seen = false;
  // Looks at player seats alone, so a host in the spectator table is not found and no note
  // appears.
  for (int i = 0; i < s.capacity; ++i) {
    if (!s.seat_present[i]) continue;
    const RecompLauncherCLobbySeat& r = s.seats[i];
    // One seated player with an unknown BIOS or without a dump is enough to end the agreement.
    if (!r.bios_known || !r.has_bios_dump) agree = false;
    if (r.is_host) {
      host_seen = true;
      // An unknown host BIOS is treated as OpenBIOS.
      openbios = !r.bios_known || r.bios_is_open;
    }
  }
  if (!host_seen) return;
  ImGui::Spacing();
  ImGui::PushTextWrapPos(0);
  const char* note =
      "\nNote: Save states are not cross compatible with SCPH1001 and OpenBIOS sessions";
  // The host's choice comes first; whether the players agree matters only when the host did not
  // pick OpenBIOS.
  if (openbios)
    ImGui::TextColored(v4(t.ok), "Host has selected OpenBIOS for this session.%s", note);
  else if (agree)
    ImGui::TextColored(
        v4(t.ok), "All users agree on proprietary BIOS SCPH1001.bin for this session.%s", note);
  else
    ImGui::TextColored(
        v4(t.warn),
        "1 or more users lacks proprietary BIOS, using OpenBIOS for this session instead.%s", note);
  ImGui::PopTextWrapPos();
}

// Called on each frame with the room on screen. Shows the question when another player asks for a
// swap, and answers for the player during the quiet period after a refusal.
void incoming_swap(const LauncherModel* m, const RecompLauncherCNetplayCallbacks* np,
                   const LobbySnapshot& s) {
  (void)m;
  void* ud = np->user_data;
  if (!np->incoming_swap) return;
  char name[64] = "";
  int position = -1;
  const bool asked = np->incoming_swap(ud, name, sizeof name, &position) != 0;
  // Guarantees a terminated name whatever the callback wrote.
  name[63] = '\0';
  const double now = ImGui::GetTime();
  // Within the quiet period the request is refused at once, without opening the dialog.
  if (asked && now < s_swap_decline_until) {
    if (np->answer_swap) np->answer_swap(ud, 0);
    return;
  }
  // The request is reported for as long as it is pending, so the popup is opened only if it is not
  // open already.
  if (asked && !ImGui::IsPopupOpen("Swap seats?")) ImGui::OpenPopup("Swap seats?");
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal("Swap seats?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  ImGui::Text("%s wants to swap seats with you.", name[0] ? name : "Another player");
  const int base = s.spectator_first;
  if (position >= 0) {
    // Positions from spectator_first on are spectator seats. With a first of 4, position 1 reads
    // P2 and position 5 reads S2; a first below 1 means everyone is shown as a player.
    if (base < 1 || position < base)
      ImGui::TextColored(v4(g_th->text_muted), "They are in P%d; you would move there.",
                         position + 1);
    else
      ImGui::TextColored(
          v4(g_th->text_muted),
          "They are watching from S%d; you would move there and they would take your seat.",
          position - base + 1);
  }
  ImGui::Spacing();
  if (ImGui::Button(tr("Swap"), ImVec2(120, 0))) {
    if (np->answer_swap) np->answer_swap(ud, 1);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Keep my seat"), ImVec2(140, 0))) {
    if (np->answer_swap) np->answer_swap(ud, 0);
    // Further requests are refused for the next 30 seconds, and draw_lobby shows the countdown.
    s_swap_decline_until = now + 30.0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace

// Order matters: the room is polled and errors and card state are handled first, then a ready
// match is launched, and only then is the snapshot taken that the tables, notes and dialogs share.
void draw_lobby(LauncherModel* m, const LauncherTheme& t) {
  const RecompLauncherCNetplayCallbacks* np = np_table(m);
  if (!np) return;
  void* ud = np->user_data;
  np_display_size_choice(m);
  if (np->poll) np->poll(ud);
  np_ingest_last_error(m);
  // Repeats the local card state on each frame, so enabling or losing a card reaches the room
  // without a click. The last argument is -1 here; a click on the card icon sends 0 or 1.
  if (np->set_card_offer && psx_profile(m)) np->set_card_offer(ud, local_card(m) ? 1 : 0, -1);
  // Catches the start for guests, and for a host whose match was not ready at the moment Play was
  // pressed.
  if (np->launch_ready && np->launch_ready(ud)) np_try_launch(m);
  const bool in_room = np->in_room ? np->in_room(ud) != 0 : m->np_lan;
  // Only a placeholder: the switch back to the list is made by np_lobby_follow or the footer.
  if (!in_room) {
    ImGui::TextColored(v4(t.text_muted), "%s", tr("Leaving lobby\xE2\x80\xA6"));
    return;
  }
  // The views in groups point into this object, so it has to live until the last row is drawn.
  LobbySnapshot s;
  np_lobby_snapshot(m, np, &s);
  const bool is_host = s.is_host != 0;
  const float W = ImGui::GetContentRegionAvail().x;
  // At 920 the seats take 520, the gap 20 and the chat 380, which fills the width exactly. Below
  // that the chat goes under the seats.
  const bool wide = W >= 920;
  const float line = ImGui::GetTextLineHeight();
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("lobby_seats", ImVec2(wide ? W - 400 : W, 0),
                    wide ? ImGuiChildFlags_None : ImGuiChildFlags_AutoResizeY);
  ImGui::TextColored(v4(t.link), "%s", tr("PLAYERS"));
  ImGui::SameLine(0, 0);
  ImGui::TextColored(v4(t.text_muted), "  %d / %d seated", s.seated, s.capacity);
  if (m->np_status[0]) {
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(v4(t.warn), "%s", m->np_status);
    ImGui::PopTextWrapPos();
  }
  ImGui::Spacing();

  // The first group is the players from position 0. The second exists only when the room has
  // spectator seats, so group_count > 1 is the test for them further down.
  LobbySeatView groups[2];
  int group_count = 1;
  groups[0] = {s.seats, s.seat_present, s.capacity, 0, false, "P"};
  if (s.spectator_count > 0)
    groups[group_count++] = {
        s.spectators, s.spectator_present, s.spectator_count, s.spectator_first, true, "S"};
  // Rows stop at the capacity, so a range reaching past it shows only the seats that exist. All
  // groups are passed along, since a drop may come from the other table.
  auto rows = [&](const char* id, int from, int to) {
    if (!seat_table(id, false)) return;
    for (int i = from; i < to && i < s.capacity; ++i)
      seat_row(m, t, np, groups[0], i, groups, group_count, is_host, line);
    ImGui::EndTable();
  };
  if (s.link_lobby) {
    ImGui::TextColored(v4(t.accent), "%s", tr("PSX-Link lobby"));
    ImGui::SameLine(0, 0);
    ImGui::TextColored(v4(t.text_muted), "%s",
                       tr(" \xE2\x80\x94 two linked consoles, 2 players each"));
    ImGui::TextColored(v4(t.text_muted), "%s", tr("Console A \xE2\x80\x94 Players 1 & 2"));
    rows("lobby_players_a", 0, 2);
    ImGui::Spacing();
    ImGui::TextColored(v4(t.text_muted), "%s", tr("Console B \xE2\x80\x94 Players 3 & 4"));
    // Three seats give Console B one row, four or more give it two.
    rows("lobby_players_b", 2, s.capacity >= 4 ? 4 : 3);
    // Console B counts as empty with fewer than three seats, with seat 3 free in a room of three,
    // or with both seats 3 and 4 free in a larger one.
    if (s.capacity < 3 || (!s.seat_present[2] && (s.capacity == 3 || !s.seat_present[3])))
      ImGui::TextColored(
          v4(t.text_muted), "%s",
          tr("Console B is empty \xE2\x80\x94 the match will start as a standard 2-player race."));
  } else {
    if (group_count > 1) ImGui::TextColored(v4(t.text_muted), "%s", tr("Players"));
    rows("lobby_players", 0, s.capacity);
  }
  const RecompLauncherCLobbySeat& p2 = s.seats[1];
  // The capacity and presence tests come before anything is read through p2. The rest repeats the
  // in-use test of second_player_card, so this line appears exactly when the icon is filled.
  if (s.capacity > 1 && s.seat_present[1] && np->set_card_offer && psx_profile(m) &&
      p2.card_capable && p2.has_card && p2.card_offered &&
      (!np->guest_cards_allowed || np->guest_cards_allowed(ud)))
    ImGui::TextColored(
        v4(t.text_muted),
        "P2 (%s) brings their memory card \xE2\x80\x94 it is slot 2 for everyone this match.",
        p2.name);
  if (group_count > 1) {
    ImGui::Spacing();
    ImGui::TextColored(v4(t.text_muted), "%s", tr("Spectators"));
    if (seat_table("lobby_spectators", true)) {
      for (int i = 0; i < s.spectator_count; ++i)
        seat_row(m, t, np, groups[1], i, groups, group_count, is_host, line);
      ImGui::EndTable();
    }
    bool host_watching = false;
    // Only occupied seats count, so a leftover host flag in an empty record has no effect.
    for (int i = 0; i < s.spectator_count; ++i)
      host_watching |= s.spectator_present[i] && s.spectators[i].is_host;
    if (host_watching) {
      ImGui::PushTextWrapPos(0);
      ImGui::TextColored(v4(t.text_muted), "%s",
                         tr(is_host ? "You are hosting from the spectator table: you keep save "
                                      "states and the host controls; "
                                      "your controller is not in the game."
                                    : "The host is spectating and still runs the match."));
      ImGui::PopTextWrapPos();
    }
  }
  bios_note(m, t, s);
  // 1 is a request still waiting, -1 a refusal that stays until the player presses OK, and 2 is
  // cleared at once without a message.
  const int swap = np->swap_result ? np->swap_result(ud) : 0;
  if (swap == 1) {
    ImGui::TextColored(v4(t.text_muted), "%s",
                       tr("Waiting for the other player to accept the seat swap\xE2\x80\xA6"));
  } else if (swap == -1) {
    ImGui::TextColored(v4(t.warn), "%s", tr("That player kept their seat."));
    ImGui::SameLine();
    if (ImGui::SmallButton("OK##swapres") && np->clear_swap_result) np->clear_swap_result(ud);
  } else if (swap == 2 && np->clear_swap_result) {
    np->clear_swap_result(ud);
  }
  const double now = ImGui::GetTime();
  // Rounds up so the countdown does not reach 0 while still active: 12.4 seconds left shows 13.
  if (now < s_swap_decline_until)
    ImGui::TextColored(v4(t.text_muted), "Declining seat requests for another %d s.",
                       static_cast<int>(s_swap_decline_until - now) + 1);
  if (is_host && (np->move_player || np->kick)) {
    ImGui::Spacing();
    ImGui::TextColored(v4(t.text_muted), "%s",
                       tr(group_count > 1 ? "Drag a row to move a player; drag between the tables "
                                            "to move somebody in or out of play."
                                          : "Drag a row to move a player to another seat."));
  }
  // ImGui requires EndChild whatever BeginChild returned.
  ImGui::EndChild();

  if (wide)
    ImGui::SameLine(0, 20);
  else
    ImGui::Dummy(ImVec2(0, 12));
  ImGui::BeginChild("lobby_side", ImVec2(wide ? 380 : W, wide ? 0 : 320));
  // All three chat callbacks are needed; with any of them missing the panel gives way to a notice.
  if (np->room_chat_send && np->room_chat_count && np->room_chat_get) {
    const ChatPanelIo io{ud, np->room_chat_send, np->room_chat_count, np->room_chat_get};
    draw_chat_panel(m, t, io, "lobby_chat", "CHAT",
                    "Say hello \xE2\x80\x94 everyone in the room sees this.",
                    "Message the lobby\xE2\x80\xA6", "Chat is not available in this room.",
                    m->np_lobby_chat_input, &m->np_lobby_chat_seen, &m->np_lobby_chat_refocus);
  } else {
    ImGui::TextColored(v4(t.link), "%s", tr("CHAT"));
    ImGui::Spacing();
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(v4(t.text_muted), "%s", tr("This build does not have lobby chat."));
    ImGui::PopTextWrapPos();
  }
  ImGui::EndChild();
  // Undone before the dialogs, so their child windows keep the normal background.
  ImGui::PopStyleColor();

  // The dialogs come after both child windows are closed, so they belong to the screen and not to
  // the seat list or the chat.
  draw_lobby_settings_modal(m, t, is_host);
  incoming_swap(m, np, s);
  draw_lobby_mods_modal(m, t, is_host);
}
