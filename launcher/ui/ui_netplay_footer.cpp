// The footer bar's netplay actions: in the lobby list Host Lobby, Network Settings, Refresh and
// Join Direct or Automatch; in a room Leave Lobby, the room dialogs and the host's Play. Also the
// registration that joins the netplay views, dialogs and footer to the launcher's screens.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "netplay/launcher_netplay.h"
#include "ui/launcher_ui.h"
#include "ui/ui_netplay.h"

namespace {

ImVec4 v4(const float* c) { return ImVec4(c[0], c[1], c[2], c[3]); }

// Checks the disc, then the player name, and stops at the first that fails, so the host dialog
// opens only when both are in order.
void host_lobby(LauncherModel* m) {
  if (!launcher_model_netplay_disc_ok(m)) {
    safe_copy(m->np_status, 160,
              m->disc_check.message[0] ? m->disc_check.message
                                       : "Mount the supported .cue dump before hosting.");
    return;
  }
  if (!np_effective_name(m)[0]) {
    np_open_name_modal(m);
    return;
  }
  // Connect state 1 is the direct mode, where browser_footer offers Join Direct instead of
  // Automatch. Hosting there is marked as LAN and skips the connection to the lobby server.
  m->np_host_lan = m->np_connect_state == 1;
  if (m->np_connect_state != 1) np_connect_and_list(m);
  np_refresh_host_ip(m);
  // Fills in a title only when there is none, so one already set survives reopening the dialog.
  if (!m->np_lobby_title[0])
    std::snprintf(m->np_lobby_title, sizeof m->np_lobby_title, "%s's Lobby", np_effective_name(m));
  m->np_lobby_name_error[0] = '\0';
  m->np_host_modal_open = true;
}

void network_settings(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* np = np_table(m);
  // The address is asked for afresh at each opening; a missing callback or a null result leaves
  // the field empty.
  const char* url = (np && np->lobby_url) ? np->lobby_url(np->user_data) : nullptr;
  safe_copy(m->np_lobby_url, sizeof m->np_lobby_url, url ? url : "");
  m->np_network_modal_open = true;
}

void refresh(LauncherModel* m) {
  np_connect_and_list(m);
  // The selection is a row index, which could point at a different lobby once the list has been
  // reloaded.
  m->np_selected_lobby = -1;
}

// In state 1 the button means leave. Otherwise a server with several queues gets the picker
// dialog, and one with a single queue, or without a queue count, is joined straight away.
void automatch(LauncherModel* m, int state) {
  const RecompLauncherCNetplayCallbacks* np = np_table(m);
  if (!np) return;
  if (state == 1) {
    if (np->automatch_leave) np->automatch_leave(np->user_data);
  } else if (np->automatch_queue_count && np->automatch_queue_count(np->user_data) > 1) {
    m->np_automatch_open = true;
  } else {
    np_automatch_queue(m, "");
  }
}

const char* automatch_tip(const RecompLauncherCNetplayCallbacks* np, bool offered, int a,
                          int waiting) {
  // Tests run from the most basic obstacle to the ordinary case, so the first reason that applies
  // is shown. The text is untranslated; both callers pass it through tr.
  if (!np || !np->automatch_available) return "This build has no automatch support yet";
  if (!offered) return "This lobby server does not offer automatch";
  if (a == 2 || a == 3) return "Answer the match offer to continue";
  if (a == 1)
    return waiting > 0 ? "Others are waiting in this queue - click to leave"
                       : "Nobody else is waiting yet - click to leave";
  return "Queue for a match against anyone else waiting";
}

void browser_footer(LauncherModel* m, const LauncherTheme& t, float x0, float w, float r) {
  const RecompLauncherCNetplayCallbacks* np = np_table(m);
  void* ud = np ? np->user_data : nullptr;
  const bool offered = np && np->automatch_available && np->automatch_available(ud);
  // Both values stay 0 when automatch is not offered, so a nonzero state also proves that np is
  // not null, and the queued label relies on that.
  const int a = offered && np->automatch_state ? np->automatch_state(ud) : 0;
  const int waiting = offered && np->automatch_queued ? np->automatch_queued(ud) : 0;
  char label[64], shown[80] = "";
  if (a == 1) {
    // Seconds are split for display: 75 becomes 1:15.
    const int secs = np->automatch_seconds ? np->automatch_seconds(ud) : 0;
    std::snprintf(label, sizeof label, "\xE2\x9A\xA1 %s %d:%02d", tr("Queued"), secs / 60,
                  secs % 60);
  } else {
    std::snprintf(label, sizeof label, "\xE2\x9A\xA1 %s", tr("Automatch"));
  }
  // The bolt in the label has to become its sprite before ImGui draws the text.
  emoji_display(label, shown, sizeof shown);
  const bool direct = m->np_connect_state == 1;
  // In states 2 and 3 a match offer is waiting for an answer, so the button can neither queue nor
  // leave.
  const bool automatch_enabled = offered && a != 2 && a != 3;
  // Without a netplay table every action is disabled (the automatch tooltip says why).
  ImGui::BeginDisabled(!np);
  // Closes BeginDisabled on each way out, including the early returns below. Without it they would
  // leave ImGui's disabled stack unbalanced.
  struct EndDisabled {
    ~EndDisabled() { ImGui::EndDisabled(); }
  } end_disabled;
  // The three left buttons end at x0 + 500 and the right one starts at x0 + w - 190. At 708 that
  // leaves an 18 pixel gap; anything narrower gets the popup menu.
  if (w < 708) {
    ImGui::SetCursorPos(ImVec2(x0, r));
    if (ImGui::Button(tr("Actions##np_footer"), ImVec2(160, 46)))
      ImGui::OpenPopup("##netplay_footer_menu");
    if (ImGui::BeginPopup("##netplay_footer_menu")) {
      ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168));
      if (ImGui::Selectable(tr("Host Lobby"))) host_lobby(m);
      if (ImGui::Selectable(tr("Network Settings"))) network_settings(m);
      if (ImGui::Selectable(tr("Refresh"))) refresh(m);
      tooltip_now(tr("Reload server lobbies and rescan LAN/Direct IP"));
      if (direct) {
        if (ImGui::Selectable(tr("Join Direct"))) m->np_direct_modal_open = true;
      } else {
        if (ImGui::Selectable(shown, false, automatch_enabled ? 0 : ImGuiSelectableFlags_Disabled))
          automatch(m, a);
        tooltip_now(tr(automatch_tip(np, offered, a, waiting)));
      }
      ImGui::EndChild();
      ImGui::EndPopup();
    }
    return;
  }
  ImGui::SetCursorPos(ImVec2(x0, r));
  if (neon_cta("##np_host", tr("Host Lobby"), 190, 46, true, false)) host_lobby(m);
  ImGui::SetCursorPos(ImVec2(x0 + 200, r));
  if (ImGui::Button(tr("Network Settings"), ImVec2(170, 46))) network_settings(m);
  ImGui::SetCursorPos(ImVec2(x0 + 380, r));
  if (ImGui::Button(tr("Refresh"), ImVec2(120, 46))) refresh(m);
  tooltip_delayed(tr("Reload server lobbies and rescan LAN/Direct IP"));
  ImGui::SetCursorPos(ImVec2(x0 + w - 190, r));
  if (direct) {
    if (ImGui::Button(tr("Join Direct"), ImVec2(190, 46))) m->np_direct_modal_open = true;
    return;
  }
  if (neon_cta("##np_automatch", shown, 190, 46, automatch_enabled, false)) automatch(m, a);
  tooltip_now(tr(automatch_tip(np, offered, a, waiting)));
  if (a == 1) {
    char text[32];
    std::snprintf(text, sizeof text, "%d waiting", waiting);
    const float tw = ImGui::CalcTextSize(text).x;
    // Centred under the 190 wide button and 2 pixels below it: a 70 pixel text starts 60 pixels
    // in.
    ImGui::SetCursorPos(ImVec2(x0 + w - 190 + (190 - tw) * 0.5f, r + 46 + 2));
    ImGui::TextColored(v4(t.text_muted), "%s", text);
  }
}

// The delay and prediction the host's Play sets from the highest latency in the room.
void play_pressed(LauncherModel* m, const RecompLauncherCNetplayCallbacks* np) {
  void* ud = np->user_data;
  if (np->set_rollback_enabled) np->set_rollback_enabled(ud, m->np_rollback ? 1 : 0);
  // Remains 0 when there are no other players or no seat callbacks. The player's own seat is
  // skipped, and a negative ping cannot lower the maximum.
  int L = 0;
  const int n = np->seat_count ? np->seat_count(ud) : 0;
  for (int i = 0; i < n && np->seat_get; ++i) {
    RecompLauncherCLobbySeat rec{};
    if (np->seat_get(ud, i, &rec, 0) && !rec.is_self) L = std::max(L, rec.ping_ms);
  }
  // A delay chosen by hand is left alone here, and the prediction below then builds on that value.
  if (!m->np_manual_input_delay && np->set_input_delay) {
    int d;
    // At 90 ms rollback takes 7 from the steps. Without rollback the latency is rounded up to
    // units of 33 ms plus 3, so 90 ms gives 3 + 3 = 6 and an unknown latency of 0 gives 4; the cap
    // is 20.
    if (m->np_rollback)
      d = L < 50 ? 4 : L < 80 ? 5 : L < 120 ? 7 : L < 160 ? 8 : L < 200 ? 9 : 10;
    else
      d = std::min(20, (L == 0 ? 1 : (L + 32) / 33) + 3);
    m->np_input_delay = d;
    np->set_input_delay(ud, d);
  }
  if (m->np_rollback && !m->np_manual_input_prediction && np->set_input_prediction) {
    // Needs the delay stored just above. A delay of 7 gives 11, delays below 2 count as 2 and give
    // 6, and from 12 upwards the result stays at 16.
    m->np_input_prediction = std::min(16, std::max(m->np_input_delay, 2) + 4);
    np->set_input_prediction(ud, m->np_input_prediction);
  }
  // Reported before the start request: ready when no mods are missing or when the count callback
  // is absent.
  if (np->set_mods_ready)
    np->set_mods_ready(ud, (np->missing_mod_count && np->missing_mod_count(ud, 1)) ? 0 : 1);
  // Any nonzero result counts as a refusal, and so does a missing callback.
  if (!np->start_match || np->start_match(ud, &m->cur) != 0) {
    safe_copy(m->np_status, 160,
              "Could not start lobby (need at least two players, or server rejected start).");
    return;
  }
  m->np_status[0] = '\0';
  // The match may be launchable at once. If it is not, draw_lobby asks launch_ready on each frame
  // and launches from there.
  if (np->launch_ready && np->launch_ready(ud))
    np_try_launch(m);
  else
    safe_copy(m->np_status, 160, "Starting match\xE2\x80\xA6");
}

void lobby_footer(LauncherModel* m, const LauncherTheme& t, float x0, float w, float r) {
  const RecompLauncherCNetplayCallbacks* np = np_table(m);
  if (!np) return;
  LobbySnapshot s;
  np_lobby_snapshot(m, np, &s);
  ImGui::SetCursorPos(ImVec2(x0, r));
  ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.2f, 0.24f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
  const bool leave = ImGui::Button(tr("Leave Lobby"), ImVec2(150, 46));
  // Popped right after the button so the red style does not spread to the rest of the footer.
  ImGui::PopStyleColor(4);
  // Clears the local room state and returns to the list without waiting for np_lobby_follow to
  // notice. The rest of this frame still draws from the snapshot taken before leaving.
  if (leave) {
    m->np_lan = false;
    m->np_lobby_flags[0] = m->np_lobby_flags[1] = 0;
    m->np_room_players = 0;
    if (np->leave_lobby) np->leave_lobby(np->user_data);
    launcher_model_set_view(m, 3);
    m->np_list_requested = false;
  }
  ImGui::SetCursorPos(ImVec2(x0 + 160, r));
  if (ImGui::Button(tr(s.is_host ? "Settings" : "Room Info"), ImVec2(130, 46))) {
    // Makes the settings dialog start unsynced at each opening, as np_lobby_follow does when a
    // room is entered or lost.
    g_lobby_settings_synced = false;
    m->np_lobby_flags[0] = 1;
  }
  tooltip_delayed(tr(s.is_host ? "Room address, match settings, and the mod plan"
                               : "Room address and the settings the host chose"));
  if (m->mods) {
    ImGui::SetCursorPos(ImVec2(x0 + 300, r));
    if (ImGui::Button(tr(s.is_host ? "Mods" : "View Mods"), ImVec2(130, 46)))
      m->np_lobby_flags[1] = 1;
    tooltip_delayed(tr(s.is_host ? "Pick the mods everyone in this lobby will run"
                                 : "See the mods the host has enabled for this lobby"));
  }
  if (!s.is_host) {
    ImGui::SetCursorPos(ImVec2(x0 + w - 210, r + (46 - ImGui::GetTextLineHeight()) * 0.5f));
    ImGui::TextColored(v4(t.text_muted), "%s", tr("Waiting for the host to start\xE2\x80\xA6"));
    return;
  }
  ImGui::SetCursorPos(ImVec2(x0 + w - 210, r));
  // Needs two seated players and nobody still missing mods. The tooltip below gives the first of
  // the two that fails, and needs AllowWhenDisabled because the button is disabled then.
  const bool ready = s.seated >= 2 && s.not_ready_count == 0;
  if (neon_cta("##lobby_play", tr("PLAY"), 210, 46, ready, false)) play_pressed(m, np);
  if (!ready && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s",
                      tr(s.seated < 2 ? "Waiting for another player to join"
                                      : "Waiting for every player to install this lobby's mods"));
}

}  // namespace

void draw_netplay_footer(LauncherModel* m, const LauncherTheme& t, float x0, float y0, float w,
                         float r) {
  (void)y0;
  if (m->view == 7)
    lobby_footer(m, t, x0, w, r);
  else
    browser_footer(m, t, x0, w, r);
}

// Brings the view in line with the room: entering one switches to view 7, losing one returns to
// view 3. While the two agree nothing is touched, so open dialogs stay open.
void np_lobby_follow(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* np = np_table(m);
  if (!np) return;
  // Without an in_room callback the LAN flag decides, which is why leaving has to clear it.
  const bool in_lobby = np->in_room ? np->in_room(np->user_data) != 0 : m->np_lan;
  if (in_lobby && m->view != 7) {
    launcher_model_set_view(m, 7);
    g_lobby_settings_synced = false;
  } else if (!in_lobby && m->view == 7) {
    // The same cleanup as the Leave Lobby button, for rooms that end without it being pressed.
    m->np_lan = false;
    m->np_lobby_flags[0] = m->np_lobby_flags[1] = 0;
    g_lobby_settings_synced = false;
    launcher_model_set_view(m, 3);
    m->np_list_requested = false;
  }
}

void launcher_netplay_screens_register(void) {
  // Starts from the screens already registered and replaces five entries, so the others are kept.
  LauncherUiScreens s = launcher_ui_screens();
  s.draw_netplay = draw_netplay;
  s.draw_lobby = draw_lobby;
  s.draw_netplay_mode_page = draw_netplay_mode_page;
  s.draw_netplay_dialogs = draw_netplay_dialogs;
  s.draw_netplay_footer = draw_netplay_footer;
  launcher_ui_register_screens(&s);
}
