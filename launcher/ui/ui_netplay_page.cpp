// The two views that lead into netplay: the mode page (view 8: LAN / Direct IP or online, with
// the sign-in state) and the netplay page (view 3: the lobby list of the chosen kind, the players
// online for this game and the server chat).
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "netplay/launcher_moderation.h"
#include "netplay/launcher_netplay.h"
#include "netplay/launcher_netplay_settings.h"
#include "ui/launcher_ui.h"
#include "ui/ui_netplay.h"

namespace {

// Draws the choice between LAN and online play and the lobby browser that both lead to. The choice
// is kept in np_connect_state (1 for LAN, 2 for online); making it also clears np_list_requested,
// which tells the browser to connect and ask for a list. The browser first polls the table, then
// handles errors, a ready launch and the connection state, and lays out the list, players and chat
// last. The status text is state as well: its "Connecting" prefix marks an attempt whose outcome
// has not been shown.
ImVec4 v4(const float* c) { return ImVec4(c[0], c[1], c[2], c[3]); }

bool s_network_settings_loaded;
// The ImGui time at which the running check of a saved sign-in was first seen; 0 means no check is
// running.
double s_quiet_signin_since;

const char kOnlineSignIn[] =
    "Find players on the lobby server. Sign in with Discord so your name is yours across sessions.";
const char kOnlineGuest[] =
    "Find players on the lobby server. This server does not offer sign-in, so you will play as a "
    "guest.";

void go_online(LauncherModel* m) {
  m->np_list_requested = false;
  m->np_connect_state = 2;
  // The text must begin with "Connecting", because draw_netplay compares those ten characters to
  // decide when to clear or replace it.
  safe_copy(m->np_status, 160, "Connecting to lobby server\xE2\x80\xA6");
  launcher_model_set_view(m, 3);
}

// One row of the lobby list.
void lobby_row(LauncherModel* m, int i, const RecompLauncherCLobbyEntry& e, bool disc_ok) {
  // Rows reuse the same widget labels, so the index keeps their selectables and Join buttons
  // apart.
  ImGui::PushID(i);
  ImGui::TableNextRow(ImGuiTableRowFlags_None, 32);
  ImGui::TableSetColumnIndex(0);
  // Taken before the selectable moves the cursor; the cells of this row are placed relative to it.
  const float top = ImGui::GetCursorPosY();
  // Spans the whole row, so AllowOverlap is needed for the Join button drawn on top to receive its
  // own clicks. AllowDoubleClick makes the second press count as well, which the join below relies
  // on.
  if (ImGui::Selectable("##lobby_row", m->np_selected_lobby == i,
                        ImGuiSelectableFlags_SpanAllColumns | ImGuiSelectableFlags_AllowOverlap |
                            ImGuiSelectableFlags_AllowDoubleClick,
                        ImVec2(0, 32))) {
    m->np_selected_lobby = i;
    m->np_status[0] = '\0';
    if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) np_join_selected(m);
  }
  const float text_y = top + (32 - ImGui::GetTextLineHeight()) * 0.5f;
  ImGui::SetCursorPosY(text_y);
  np_draw_country_flag(*g_th, e.country);
  const char* suffix = e.lobby_type == 1 ? (e.locked ? "  [PSX-Link] [locked]" : "  [PSX-Link]")
                                         : (e.locked ? "  [locked]" : "");
  std::string label = std::string(e.name[0] ? e.name : "Unnamed lobby") + suffix;
  if (label.size() > 95) {
    // Byte 95 is the first one dropped. If a three-byte character fills bytes 93 to 95, the cut
    // steps back from 95 to 93 and the whole character goes.
    size_t cut = 95;
    while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80)
      --cut;  // never split a character
    label.resize(cut);
  }
  ImGui::TextUnformatted(label.c_str());
  ImGui::TableSetColumnIndex(1);
  ImGui::SetCursorPosY(text_y);
  ImGui::Text("%d/%d", e.players, e.max_players);
  ImGui::TableSetColumnIndex(2);
  ImGui::SetCursorPosY(text_y);
  if (e.spectators_allowed && e.spectator_limit > 0)
    ImGui::Text("%d/%d", e.spectators, e.spectator_limit);
  else
    ImGui::TextColored(v4(g_th->text_muted), "%s", tr("No"));
  ImGui::TableSetColumnIndex(3);
  ImGui::SetCursorPosY(text_y);
  // A negative latency stands for no value and is drawn as a dash; 0 is printed as "0 ms".
  if (e.latency_ms < 0)
    ImGui::TextColored(v4(g_th->text_muted), "\xE2\x80\x94");
  else
    ImGui::Text("%d ms", e.latency_ms);
  ImGui::TableSetColumnIndex(4);
  ImGui::SetCursorPosY(top + 4);
  // Centres the 64-pixel button: with 80 pixels available it moves in by 8. In a narrower column
  // the offset stays at 0 instead of going negative.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() +
                       std::max(0.0f, (ImGui::GetContentRegionAvail().x - 64) * 0.5f));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(ImGui::GetStyle().FramePadding.x,
                             std::max(0.0f, (24 - ImGui::GetTextLineHeight()) * 0.5f)));
  ImGui::BeginDisabled(!disc_ok);
  if (ImGui::Button(tr("Join"), ImVec2(64, 24))) {
    m->np_selected_lobby = i;
    m->np_status[0] = '\0';
    np_join_selected(m);
  }
  ImGui::EndDisabled();
  ImGui::PopStyleVar();
  ImGui::PopID();
}

void lobby_list(LauncherModel* m, const LauncherTheme& t,
                const RecompLauncherCNetplayCallbacks* np) {
  void* ud = np->user_data;
  ImGui::TextColored(v4(t.link), "%s", tr("LOBBIES"));
  if (m->np_status[0]) ImGui::TextColored(v4(t.warn), "%s", m->np_status);
  ImGui::Spacing();
  np_push_blocks(m);
  // Tells the table which kind of list is wanted before the count and entries are read below.
  // State 1 asks for kind 1, any other state for kind 2.
  if (np->set_list_kind) np->set_list_kind(ud, m->np_connect_state == 1 ? 1 : 2);
  const int n = np->lobby_count ? np->lobby_count(ud) : 0;
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(14, 3));
  if (ImGui::BeginTable("netplay_lobby_table", 5,
                        ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH |
                            ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn(tr("Lobby"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn(tr("Players"), ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn(tr("Spectators"), ImGuiTableColumnFlags_WidthFixed, 82);
    ImGui::TableSetupColumn(tr("Latency"), ImGuiTableColumnFlags_WidthFixed, 64);
    ImGui::TableSetupColumn(tr("Join"), ImGuiTableColumnFlags_WidthFixed, 80);
    ImGui::TableHeadersRow();
    if (n < 1) {
      ImGui::TableNextRow(ImGuiTableRowFlags_None, 32);
      ImGui::TableSetColumnIndex(0);
      ImGui::TextUnformatted(tr("No lobbies yet - host one."));
    }
    const bool disc_ok = launcher_model_netplay_disc_ok(m) != 0;
    for (int i = 0; i < n; ++i) {
      RecompLauncherCLobbyEntry e{};
      // A failed entry is skipped but the index is not renumbered, so np_selected_lobby still
      // refers to the table's own position.
      if (!np->lobby_get || !np->lobby_get(ud, i, &e, 0)) continue;
      e.id[sizeof e.id - 1] = e.name[sizeof e.name - 1] = e.country[3] = '\0';
      lobby_row(m, i, e, disc_ok);
    }
    ImGui::EndTable();
  }
  // Outside the if, because the padding was pushed whether or not the table was drawn. EndTable,
  // in contrast, belongs only to a BeginTable that returned true.
  ImGui::PopStyleVar();
}

// The online player record (184 bytes) the table fills.
struct NetplayOnlinePlayer {
  char name[64];
  char account_id[40];
  char country[4];
  char current_lobby[64];
  int32_t in_lobby;
  int32_t hosting;
  int32_t is_you;
};
// Four text fields of 64, 40, 4 and 64 bytes and three 4-byte integers: 172 + 12 = 184, with no
// padding. The order of the fields matters just as much, but is not checked here.
static_assert(sizeof(NetplayOnlinePlayer) == 184,
              "the online player record's size is part of the table's contract");

// Calls the count and get callbacks without testing them; draw_netplay checks both before it shows
// this column.
void players_online(LauncherModel* m, const LauncherTheme& t,
                    const RecompLauncherCNetplayCallbacks* np) {
  void* ud = np->user_data;
  const int count = np->online_player_count(ud);
  ImGui::TextColored(v4(t.link), "%s", tr("PLAYERS ONLINE"));
  ImGui::SameLine();
  // This is the table's full count. Blocked players and failed reads are dropped further down, so
  // there may be fewer rows than the number says.
  ImGui::TextColored(v4(t.text_muted), "%d", count);
  if (ImGui::IsItemHovered())
    ImGui::SetTooltip("%s", tr("Players on the lobby server for this game."));
  ImGui::Spacing();
  if (count < 1) {
    ImGui::TextColored(v4(t.text_muted), "%s", tr("Nobody else is online for this game."));
    return;
  }
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 3));
  if (ImGui::BeginTable("netplay_online_table", 2,
                        ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
    ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn(tr("Where"), ImGuiTableColumnFlags_WidthFixed, 72);
    for (int i = 0; i < count; ++i) {
      NetplayOnlinePlayer p{};
      if (!np->online_player_get(ud, i, &p, 0)) continue;
      p.name[63] = p.account_id[39] = p.country[3] = p.current_lobby[63] = '\0';
      // Hides players the user has blocked, but keeps the user's own row whatever the block list
      // holds.
      if (!p.is_you && recomp_moderation_is_blocked(p.account_id)) continue;
      ImGui::PushID(i);
      ImGui::TableNextRow(ImGuiTableRowFlags_None, 26);
      ImGui::TableSetColumnIndex(0);
      np_draw_country_flag(t, p.country);
      char name[96] = "";
      emoji_display(p.name[0] ? p.name : "Player", name, sizeof name);
      if (p.is_you) {
        ImGui::TextColored(v4(t.link), "%s", name);
        ImGui::SameLine(0, 4);
        ImGui::TextColored(v4(t.text_muted), "%s", tr("(you)"));
      } else {
        ImGui::TextUnformatted(name);
        np_player_menu(m, t, p.account_id, p.name, nullptr);
        if (recomp_moderation_is_ignored(p.account_id)) {
          ImGui::SameLine(0, 4);
          ImGui::TextColored(v4(t.text_muted), "%s", tr("(ignored)"));
        }
      }
      ImGui::TableSetColumnIndex(1);
      if (p.in_lobby) {
        if (p.hosting)
          ImGui::TextColored(v4(t.ok), "%s", tr("Hosting"));
        else
          ImGui::TextColored(v4(t.text), "%s", tr("In lobby"));
        // The hover test refers to the last item drawn, here "Hosting" or "In lobby", so it must
        // directly follow them.
        if (p.current_lobby[0] && ImGui::IsItemHovered()) {
          char lobby[96] = "";
          emoji_display(p.current_lobby, lobby, sizeof lobby);
          ImGui::SetTooltip("%s", lobby);
        }
      } else {
        ImGui::TextColored(v4(t.text_muted), "%s", tr("Browsing"));
      }
      ImGui::PopID();
    }
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
}

}  // namespace

// Works without a callback table: the LAN card stays usable and the online card treats sign-in as
// not offered. Uses of the table below are guarded by np, queries or offered, so a new one needs a
// guard as well.
void draw_netplay_mode_page(LauncherModel* m, const LauncherTheme& t) {
  np_display_size_choice(m);
  const RecompLauncherCNetplayCallbacks* np = np_table(m);
  void* ud = np ? np->user_data : nullptr;
  if (np && np->poll) np->poll(ud);
  const float w = ImGui::GetContentRegionAvail().x;
  // Above 900 pixels a card is 420 wide; below that the two share the width. At 800 each gets 385,
  // and with the 24-pixel gap they take 794.
  const float c = w > 900 ? 420 : (w - 30) * 0.5f;
  const float wrap = w > 900 ? 760 : std::min(w, 760.0f);
  ImGui::TextColored(v4(t.link), "%s", tr("NETPLAY"));
  ImGui::Spacing();
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
  ImGui::TextColored(
      v4(t.text_muted), "%s",
      tr("How do you want to play? You can change this any time by coming back here."));
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 18));
  // The top left corner of the first card. The second card and the sign-in text are placed from
  // it, since drawing a card moves the cursor.
  const ImVec2 p = ImGui::GetCursorScreenPos();
  if (np_mode_card(t, "lan", tr("LAN / Direct IP"),
                   tr("Play with someone on your network, or connect straight to an address they "
                      "give you. No "
                      "account, no lobby server."),
                   c, false)) {
    m->np_list_requested = false;
    m->np_connect_state = 1;
    m->np_status[0] = '\0';
    launcher_model_set_view(m, 3);
  }

  const bool queries = np && np->sign_in_state;
  // Sign-in counts as offered only if the table can report its state, can start it and says it is
  // supported.
  const bool offered =
      queries && np->sign_in_supported && np->begin_sign_in && np->sign_in_supported(ud) != 0;
  // As used below, 1 is a check still running, 2 is signed in and 3 is not signed in, with an
  // optional reason.
  const int s = queries ? np->sign_in_state(ud) : 0;
  const char* text = offered ? kOnlineSignIn : kOnlineGuest;
  bool enabled = true, quiet = false;
  double waited = 0;
  if (s == 1 && offered) {
    const double now = ImGui::GetTime();
    // Starts the clock on the first frame of the check. If that was at 12.0 seconds, the online
    // card stays locked up to 17.0 and can be used after that, so a slow answer does not block the
    // user.
    if (!(s_quiet_signin_since > 0)) s_quiet_signin_since = now;
    waited = now - s_quiet_signin_since;
    quiet = true;
    if (waited <= 5.0) {
      text = "Checking your saved sign-in\xE2\x80\xA6";
      enabled = false;
    }
  } else {
    // Clears the clock when no check is running, so a later one gets its full five seconds.
    s_quiet_signin_since = 0;
  }
  ImGui::SetCursorScreenPos(ImVec2(p.x + c + 24, p.y));
  if (np_mode_card(t, "online", tr("Online Netplay"), tr(text), c, true, enabled)) {
    // Without sign-in, or when already signed in, the click goes straight to the lobby list.
    // Otherwise it leads to view 9. The state is asked again here rather than taken from the start
    // of the frame.
    if (!offered)
      go_online(m);
    else if (np && np->sign_in_state && np->sign_in_state(ud) == 2)
      go_online(m);
    else
      launcher_model_set_view(m, 9);
  }

  // A fixed 190 pixels below the top of the cards, so the text does not move with the height of
  // either card.
  ImGui::SetCursorScreenPos(ImVec2(p.x, p.y + 190));
  if (s == 2 && offered) {
    ImGui::TextColored(v4(t.text_muted), "%s", tr("Signed in as"));
    const char* name = np->signed_in_name ? np->signed_in_name(ud) : nullptr;
    if (name && name[0]) {
      char shown[128] = "";
      emoji_display(name, shown, sizeof shown);
      ImGui::SameLine(0, 6);
      ImGui::TextColored(v4(t.ok), "%s", shown);
    }
  } else if (quiet) {
    ImGui::TextColored(
        v4(t.text_muted), "%s",
        tr(waited <= 5.0
               ? "Checking your saved sign-in\xE2\x80\xA6"
               : "Still checking your saved sign-in \xE2\x80\x94 you can continue as a guest."));
  } else if (s == 3 && offered) {
    const char* why = np->sign_in_message ? np->sign_in_message(ud) : nullptr;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 760);
    ImGui::TextColored(v4(t.warn), "Not signed in%s%s", (why && why[0]) ? " \xE2\x80\x94 " : "",
                       (why && why[0]) ? why : "");
    ImGui::PopTextWrapPos();
  }
  ImGui::Dummy(ImVec2(0, 0));  // the cursor was moved under the cards: the page ends here
}

// The order of the steps matters: settings are loaded before the connection is made, and the table
// is polled before its errors, launch signal and connection state are read.
void draw_netplay(LauncherModel* m, const LauncherTheme& t) {
  const RecompLauncherCNetplayCallbacks* np = np_table(m);
  if (!np) return;
  void* ud = np->user_data;
  np_display_size_choice(m);
  if (!s_network_settings_loaded) {
    s_network_settings_loaded = true;
    np_load_network_settings(m);
  }
  // Asks for a name once. The second flag keeps the dialog from returning on each frame when the
  // user closes it without entering one.
  if (!np_effective_name(m)[0] && !m->np_name_modal_open && !m->np_name_prompt_shown) {
    m->np_name_prompt_shown = true;
    np_open_name_modal(m);
  }
  if (!m->np_list_requested) {
    np_connect_and_list(m);
    // The selection is an index into the old list, so it is dropped when a new list is requested.
    m->np_selected_lobby = -1;
  }
  if (np->poll) np->poll(ud);
  np_ingest_last_error(m);
  if (np->launch_ready && np->launch_ready(ud)) np_try_launch(m);
  const bool connected = np->is_connected && np->is_connected(ud);
  // Compares just the ten letters, without the ellipsis. Other messages, such as a join error, are
  // then left alone by the two branches below.
  const bool connecting_text = std::strncmp(m->np_status, "Connecting", 10) == 0;
  if (connected) {
    if (np->is_connecting) (void)np->is_connecting(ud);
    if (connecting_text) m->np_status[0] = '\0';
  } else if (!(np->is_connecting && np->is_connecting(ud)) && connecting_text &&
             m->np_list_requested) {
    // Shown when a list was requested, the table is neither connected nor connecting, and the
    // status still says "Connecting".
    safe_copy(m->np_status, 160, "Could not reach lobby server.");
  }

  const float W = ImGui::GetContentRegionAvail().x, H = ImGui::GetContentRegionAvail().y;
  const float s2 = 2 * ImGui::GetStyle().ItemSpacing.y, g = std::max(10.0f, s2);
  const bool online = m->np_connect_state != 1;
  // The player column takes 300 pixels and a 20-pixel gap, so at the minimum width of 880 the
  // lobby list keeps 560.
  const bool column = online && np->online_player_count && np->online_player_get && W >= 880;
  const bool chat = online && np->server_chat_send && np->server_chat_count &&
                    np->server_chat_get && np->is_connected && connected;
  const float list_w = column ? W - 320 : W;
  // Leaves room for the 230-pixel chat, the gap and 2 spare pixels: a height of 600 with a gap of
  // 10 gives the list 358. A height of 0 lets the child fill what remains, and is used without
  // chat or when the page is 430 or lower.
  const float list_h = (chat && H > 430) ? H - 230 - g - 2 : 0;
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("netplay_lobbies", ImVec2(list_w, list_h));
  lobby_list(m, t, np);
  // ImGui wants EndChild after every BeginChild, whatever that returned, which is why the result
  // is not tested.
  ImGui::EndChild();
  if (column) {
    ImGui::SameLine(0, 20);
    ImGui::BeginChild("netplay_online", ImVec2(300, list_h));
    players_online(m, t, np);
    ImGui::EndChild();
  }
  if (chat) {
    // ImGui adds its own item spacing above and below the spacer, so that part is subtracted. With
    // a spacing of 4, s2 is 8, the gap is 10 and the spacer is 2 high.
    if (H > 430) ImGui::Dummy(ImVec2(0, std::max(0.0f, g - s2)));
    ImGui::BeginChild("netplay_server_chat", ImVec2(0, 230));
    const ChatPanelIo io{ud, np->server_chat_send, np->server_chat_count, np->server_chat_get};
    draw_chat_panel(m, t, io, "server_chat", "SERVER CHAT",
                    "Everyone online for this game sees this \xE2\x80\x94 no history, only what is "
                    "said while you are here.",
                    "Message everyone playing this game\xE2\x80\xA6",
                    "Server chat is not available right now.", m->np_server_chat_input,
                    &m->np_server_chat_seen, &m->np_server_chat_refocus);
    ImGui::EndChild();
  }
  ImGui::PopStyleColor();
}
