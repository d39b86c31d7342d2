// The netplay screens' modal dialogs: Automatch with Match found, Player Name (with the sign-in
// section), Report Message, and the three connection dialogs Network Settings, Host Lobby and
// Join Direct. Each opens itself from its model flag and closes by its own buttons.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "netplay/launcher_moderation.h"
#include "netplay/launcher_netplay.h"
#include "netplay/launcher_udp.h"
#include "netplay/launcher_netplay_settings.h"
#include "ui/launcher_ui.h"
#include "ui/ui_netplay.h"

namespace {

ImVec4 v4(const float* c) { return ImVec4(c[0], c[1], c[2], c[3]); }

constexpr ImGuiWindowFlags kModal = ImGuiWindowFlags_AlwaysAutoResize;

void centre_next(void) {
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
}

void wrapped(float width, const float* colour, const char* text) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextColored(v4(colour), "%s", text);
  ImGui::PopTextWrapPos();
}

// The automatch queue record (292 bytes) the table fills.
struct NetplayAutomatchQueue {
  char id[48];
  char label[64];
  char description[128];
  char release[52];
};
static_assert(sizeof(NetplayAutomatchQueue) == 292, "the queue record's size is part of the table's contract");

const struct {
  const char* key;
  const char* label;
} kReasons[7] = {{"harassment", "Harassment"},       {"hate_speech", "Hate speech"}, {"threats", "Threats"},
                 {"sexual_content", "Sexual content"}, {"spam", "Spam"},             {"cheating_claim", "Cheating claim"},
                 {"other", "Something else"}};

const char kNameRefused[] = "That name can't be used. Please pick another one.";

}  // namespace

void draw_netplay_automatch_modal(LauncherModel* m, const LauncherTheme& t) {
  const RecompLauncherCNetplayCallbacks* np = np_table(m);
  if (!np) return;
  void* ud = np->user_data;
  if (m->np_automatch_open && !ImGui::IsPopupOpen("Automatch")) ImGui::OpenPopup("Automatch");
  centre_next();
  if (ImGui::BeginPopupModal("Automatch", nullptr, kModal)) {
    wrapped(460, t.text, tr("Pick a queue. The server owns these settings for the whole match -- both players agreed to "
                            "them by queueing here, so neither side can change them once a pair is found."));
    ImGui::Spacing();
    const int n = np->automatch_queue_count ? np->automatch_queue_count(ud) : 0;
    if (n == 0) ImGui::TextColored(v4(t.warn), "%s", tr("This server has no automatch queues."));
    for (int i = 0; i < n && np->automatch_queue_get; ++i) {
      NetplayAutomatchQueue q{};
      if (!np->automatch_queue_get(ud, i, &q, 0)) continue;
      q.id[47] = q.label[63] = q.description[127] = q.release[51] = '\0';
      ImGui::PushID(i);
      if (ImGui::Button(q.label[0] ? q.label : q.id, ImVec2(280, 34))) {
        np_automatch_queue(m, q.id);
        m->np_automatch_open = false;
        ImGui::CloseCurrentPopup();
      }
      if (q.description[0]) ImGui::TextColored(v4(t.text_muted), "%s", q.description);
      if (q.release[0]) ImGui::TextColored(v4(t.text_muted), "Release %s", q.release);
      ImGui::Spacing();
      ImGui::PopID();
    }
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
      m->np_automatch_open = false;
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }

  const int s = np->automatch_state ? np->automatch_state(ud) : 0;
  if (s != 2 && s != 3) {
    m->np_match_found_shown = false;
    return;
  }
  if (!m->np_match_found_shown) {
    m->np_match_found_shown = true;
    ImGui::OpenPopup("Match found");
  }
  centre_next();
  if (!ImGui::BeginPopupModal("Match found", nullptr, kModal)) return;
  RecompLauncherCAutomatchMatch match{};
  const bool have = np->automatch_match_get && np->automatch_match_get(ud, &match);
  if (have) {
    match.opponent_name[63] = match.opponent_handle[63] = match.country[3] = match.queue_name[63] = '\0';
    np_draw_country_flag(t, match.country);
    ImGui::TextUnformatted(match.opponent_name[0] ? match.opponent_name : tr("Opponent"));
    if (match.opponent_handle[0]) ImGui::TextColored(v4(t.text_muted), "@%s", match.opponent_handle);
    ImGui::Spacing();
    if (match.queue_name[0]) ImGui::TextColored(v4(t.text_muted), "Queue: %s", match.queue_name);
    if (match.latency_ms < 0) ImGui::TextColored(v4(t.text_muted), "%s", tr("Estimated latency: unknown"));
    else ImGui::TextColored(v4(t.text_muted), "Estimated latency: ~%d ms", match.latency_ms);
    ImGui::Spacing();
  } else {
    ImGui::TextUnformatted(tr("An opponent is ready."));
    ImGui::Spacing();
  }
  if (s == 3) {
    ImGui::Text("Waiting for ");
    ImGui::SameLine(0, 0);
    ImGui::TextColored(v4(t.link), "%s", (have && match.opponent_name[0]) ? match.opponent_name : "the other player");
    ImGui::SameLine(0, 0);
    ImGui::TextUnformatted(" to accept...");
    ImGui::Spacing();
    ImGui::TextColored(v4(t.text_muted), "%s",
                       tr("If they decline you go back to the front of the queue, not the back."));
  } else {
    if (have)
      ImGui::TextColored(v4(match.seconds_left > 5 ? t.text : t.warn), "Auto-declines in %ds", match.seconds_left);
    ImGui::Spacing();
    if (ImGui::Button(tr("Accept"), ImVec2(140, 34)) && np->automatch_answer) np->automatch_answer(ud, 1);
    ImGui::SameLine();
    if (ImGui::Button(tr("Decline"), ImVec2(140, 34)) && np->automatch_answer) np->automatch_answer(ud, 0);
    ImGui::TextColored(v4(t.text_muted), "%s", tr("Declining or letting this lapse puts you on a short queue cooldown."));
  }
  ImGui::EndPopup();
}

void np_commit_local_name(LauncherModel* m, const char* name) {
  char old_default[96];
  std::snprintf(old_default, sizeof old_default, "%s's Lobby", m->cur.player_name);
  const bool own_lobby_name = m->np_lobby_title[0] && std::strcmp(m->np_lobby_title, old_default) != 0;
  safe_copy(m->cur.player_name, sizeof m->cur.player_name, name);
  if (!own_lobby_name) std::snprintf(m->np_lobby_title, sizeof m->np_lobby_title, "%s's Lobby", np_effective_name(m));
  const RecompLauncherCNetplayCallbacks* np = np_table(m);
  if (np && np->set_player_name) np->set_player_name(np->user_data, m->cur.player_name);
}

void draw_netplay_player_modal(LauncherModel* m, const LauncherTheme& t) {
  if (m->np_name_modal_open && !ImGui::IsPopupOpen("Player Name")) ImGui::OpenPopup("Player Name");
  centre_next();
  if (!ImGui::BeginPopupModal("Player Name", nullptr, kModal)) return;
  const RecompLauncherCNetplayCallbacks* np = np_table(m);
  void* ud = np ? np->user_data : nullptr;
  bool signed_in = false;
  if (np && np->sign_in_state && np->sign_in_supported && np->sign_in_supported(ud)) {
    const int s = np->sign_in_state(ud);
    if (s == 2) {
      signed_in = true;
      const char* name = np->signed_in_name ? np->signed_in_name(ud) : nullptr;
      char shown[128] = "";
      emoji_display((name && name[0]) ? name : "Signed in", shown, sizeof shown);
      ImGui::TextColored(v4(t.text_muted), "%s", tr("Signed in as"));
      ImGui::SameLine(0, 6);
      ImGui::TextColored(v4(t.ok), "%s", shown);
      const char* handle = np->signed_in_handle ? np->signed_in_handle(ud) : nullptr;
      if (handle && handle[0]) {
        ImGui::SameLine(0, 6);
        ImGui::TextColored(v4(t.text_muted), "@%s", handle);
      }
      if (ImGui::Button(tr("Sign out"), ImVec2(120, 0)) && np->sign_out) {
        np->sign_out(ud);
        m->np_name_error[0] = '\0';
      }
    } else if (s == 1) {
      ImGui::TextColored(v4(t.link), "%s", tr("Waiting for Discord\xE2\x80\xA6"));
      wrapped(360, t.text_muted, tr("Finish signing in on the page that opened in your browser, then come back here."));
    } else {
      wrapped(360, t.text_muted,
              tr("Sign in with Discord so your name is yours across sessions. Optional \xE2\x80\x94 you can play as a guest."));
      if (ImGui::Button(tr("Sign in with Discord"), ImVec2(200, 0)) && np->begin_sign_in) {
        if (np->begin_sign_in(ud)) {
          const char* why = np->sign_in_message ? np->sign_in_message(ud) : nullptr;
          safe_copy(m->np_name_error, sizeof m->np_name_error, (why && why[0]) ? why : "Could not start the sign-in.");
        } else {
          m->np_name_error[0] = '\0';
        }
      }
      const char* why = (s == 3 && np->sign_in_message) ? np->sign_in_message(ud) : nullptr;
      if (why && why[0]) wrapped(360, t.warn, why);
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
  }
  ImGui::TextColored(v4(t.text_muted), "%s", tr(signed_in ? "Display name (other players see this)" : "Player name"));
  ImGui::SetNextItemWidth(320);
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();  // the name can be typed at once
  const bool enter =
      ImGui::InputText("##player_name", m->np_name_edit, sizeof m->np_name_edit, ImGuiInputTextFlags_EnterReturnsTrue);
  if (ImGui::IsItemEdited()) m->np_name_error[0] = '\0';
  else if (m->np_name_error[0]) wrapped(320, t.warn, m->np_name_error);
  ImGui::Spacing();
  bool close = false;
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
    const char* effective = np_effective_name(m);
    safe_copy(m->np_name_edit, sizeof m->np_name_edit, effective);
    m->np_name_modal_open = false;
    m->np_name_error[0] = '\0';
    // Netplay needs a name: without one the player goes back to the dashboard and is asked again.
    if (!effective[0]) {
      m->np_name_prompt_shown = false;
      launcher_model_set_view(m, 0);
    }
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(!m->np_name_edit[0]);
  const bool save = ImGui::Button(tr("Save"), ImVec2(120, 0));
  ImGui::EndDisabled();
  if ((enter || save) && m->np_name_edit[0]) {
    if (np && np->name_rejected && np->name_rejected(ud, m->np_name_edit)) {
      safe_copy(m->np_name_error, sizeof m->np_name_error, kNameRefused);
    } else if (np && signed_in) {
      if (np->claim_name && np->claim_name(ud, m->np_name_edit)) {
        safe_copy(m->np_name_error, sizeof m->np_name_error, kNameRefused);
      } else {
        if (np->set_player_name) np->set_player_name(ud, m->np_name_edit);
        close = true;
      }
    } else {
      np_commit_local_name(m, m->np_name_edit);
      close = true;
    }
  }
  if (close) {
    m->np_name_modal_open = false;
    m->np_name_error[0] = '\0';
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

bool np_send_report(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* np = np_table(m);
  if (!np || !np->report_message || !m->np_report_message_id[0]) return false;
  if (m->np_report_reason < 0 || m->np_report_reason > 6) m->np_report_reason = 0;
  const char* ids[1] = {m->np_report_message_id};
  if (np->report_message(np->user_data, ids, 1, kReasons[m->np_report_reason].key, m->np_report_note) != 0) {
    safe_copy(m->np_report_error, sizeof m->np_report_error, "Could not send the report. Are you still connected?");
    return false;
  }
  m->np_report_open = false;
  safe_copy(m->np_status, 160, "Report sent to the moderation queue.");
  return true;
}

void draw_netplay_report_modal(LauncherModel* m, const LauncherTheme& t) {
  if (m->np_report_open && !ImGui::IsPopupOpen("Report Message")) ImGui::OpenPopup("Report Message");
  centre_next();
  ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
  if (!ImGui::BeginPopupModal("Report Message", nullptr, kModal)) return;
  char sender[96] = "";
  emoji_display(m->np_report_sender, sender, sizeof sender);
  ImGui::TextColored(v4(t.text_muted), "%s", tr("Reporting a message from"));
  ImGui::SameLine(0, 5);
  ImGui::TextUnformatted(sender);
  ImGui::Spacing();
  if (m->np_report_reason < 0 || m->np_report_reason > 6) m->np_report_reason = 0;
  ImGui::TextColored(v4(t.text_muted), "%s", tr("Reason"));
  ImGui::SetNextItemWidth(260);
  if (ImGui::BeginCombo("##report_reason", tr(kReasons[m->np_report_reason].label))) {
    for (int i = 0; i < 7; ++i)
      if (ImGui::Selectable(tr(kReasons[i].label), i == m->np_report_reason)) m->np_report_reason = i;
    ImGui::EndCombo();
  }
  ImGui::Spacing();
  ImGui::TextColored(v4(t.text_muted), "%s", tr("Anything to add (optional)"));
  ImGui::SetNextItemWidth(460);
  ImGui::InputTextWithHint("##report_note", tr("What happened, in a sentence"), m->np_report_note, sizeof m->np_report_note);
  ImGui::Spacing();
  wrapped(460, t.text_muted,
          tr("The server already has the message and records its own copy, along with a little of the conversation "
             "around it. Nothing is sent from here except the reason and your note."));
  if (m->np_report_error[0]) {
    ImGui::Spacing();
    ImGui::TextColored(v4(t.warn), "%s", m->np_report_error);
  }
  ImGui::Spacing();
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
    m->np_report_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  const RecompLauncherCNetplayCallbacks* np = np_table(m);
  ImGui::BeginDisabled(!(np && np->report_message && m->np_report_message_id[0]));
  if (ImGui::Button(tr("Send Report"), ImVec2(150, 0)) && np_send_report(m)) ImGui::CloseCurrentPopup();
  ImGui::EndDisabled();
  ImGui::EndPopup();
}

void draw_netplay_network_modal(LauncherModel* m, const LauncherTheme& t) {
  if (m->np_network_modal_open && !ImGui::IsPopupOpen("Network Settings")) ImGui::OpenPopup("Network Settings");
  centre_next();
  ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
  if (!ImGui::BeginPopupModal("Network Settings", nullptr, kModal)) return;
  const RecompLauncherCNetplayCallbacks* np = np_table(m);
  void* ud = np ? np->user_data : nullptr;
  ImGui::TextColored(v4(t.link), "%s", tr("Lobby server URL"));
  ImGui::SetNextItemWidth(-1);
  const bool enter =
      ImGui::InputText("##lobby_server_url", m->np_lobby_url, sizeof m->np_lobby_url, ImGuiInputTextFlags_EnterReturnsTrue);
  if (np && np->set_host_relay) {
    ImGui::TextColored(v4(t.link), "%s", tr("Online match relay"));
    int relay = m->np_relay_by_host ? 0 : 1;
    const char* items[2] = {tr("Host (your connection)"), tr("Lobby server")};
    if (ImGui::Combo("##online_relay", &relay, items, 2)) m->np_relay_by_host = relay == 0;
    if (ImGui::IsItemHovered()) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(380);
      ImGui::TextUnformatted(
          tr("Host (default): when you host, your PC carries the match on its own UDP port and your guests connect to "
             "you. The lobby opens the port with UPnP or NAT-PMP when your router allows it, otherwise it needs a "
             "forwarded port. A guest who cannot reach you falls back to the lobby server's relay automatically, so "
             "matches always connect.\n\nLobby server: every match you host goes through the lobby server's relay."));
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  }
  ImGui::Spacing();
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
    const char* url = (np && np->lobby_url) ? np->lobby_url(ud) : nullptr;
    safe_copy(m->np_lobby_url, sizeof m->np_lobby_url, url ? url : "");
    if (np && np->host_relay) m->np_relay_by_host = np->host_relay(ud) != 0;
    m->np_network_modal_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(!m->np_lobby_url[0]);
  const bool save = ImGui::Button(tr("Save"), ImVec2(120, 0));
  ImGui::EndDisabled();
  if ((save || enter) && m->np_lobby_url[0]) {
    if (np && np->set_lobby_url) np->set_lobby_url(ud, m->np_lobby_url);
    if (np && np->set_host_relay) np->set_host_relay(ud, m->np_relay_by_host ? 1 : 0);
    np_save_network_settings(m);
    np_connect_and_list(m);
    m->np_network_modal_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme& t) {
  if (m->np_host_modal_open && !ImGui::IsPopupOpen("Host Lobby")) ImGui::OpenPopup("Host Lobby");
  if (!m->np_host_modal_open && !ImGui::IsPopupOpen("Host Lobby")) np_clear_create_status();
  centre_next();
  ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
  if (!ImGui::BeginPopupModal("Host Lobby", nullptr, kModal)) return;
  const RecompLauncherCNetplayCallbacks* np = np_table(m);
  void* ud = np ? np->user_data : nullptr;
  ImGui::TextColored(v4(t.link), "%s", tr("Lobby name"));
  ImGui::SetNextItemWidth(-1);
  ImGui::InputText("##host_lobby_name", m->np_lobby_title, sizeof m->np_lobby_title);
  if (ImGui::IsItemEdited()) m->np_lobby_name_error[0] = '\0';
  else if (m->np_lobby_name_error[0]) wrapped(430, t.warn, m->np_lobby_name_error);

  const bool kind_shown = np && np->link_lobby_available && np->link_lobby_available(ud);
  if (kind_shown) {
    ImGui::TextColored(v4(t.link), "%s", tr("Lobby Type"));
    const bool link = np->lobby_type && np->lobby_type(ud) == 1;
    if (ImGui::BeginCombo("##host_lobby_kind", link ? "PSX-Link \xE2\x80\x94 2 consoles, 4 players"
                                                    : "Standard \xE2\x80\x94 1 console, 2 players")) {
      if (ImGui::Selectable("Standard \xE2\x80\x94 1 console, 2 players", !link) && np->set_lobby_type) np->set_lobby_type(ud, 0);
      if (ImGui::Selectable("PSX-Link \xE2\x80\x94 2 consoles, 4 players", link) && np->set_lobby_type) np->set_lobby_type(ud, 1);
      ImGui::EndCombo();
    }
    const bool now_link = np->lobby_type && np->lobby_type(ud) == 1;
    if (now_link) {
      ImGui::SameLine();
      ImGui::TextColored(v4(t.text_muted), "%s", tr("P1/P2 on console A, P3/P4 on console B"));
    }
    m->np_host_players = now_link ? 4 : 2;
  }
  const int L = launcher_model_netplay_room_max_players(m, m->np_lan), O = launcher_model_netplay_room_max_players(m, 0);
  m->np_host_players = std::clamp(m->np_host_players, 2, 8);
  if (m->np_host_players > L) m->np_host_players = std::max(2, L);
  ImGui::TextColored(v4(t.link), "%s", tr("Max Players"));
  const bool locked = kind_shown || L < 3;
  ImGui::BeginDisabled(locked);
  char preview[8];
  std::snprintf(preview, sizeof preview, "%d", m->np_host_players);
  ImGui::SetNextItemWidth(90);
  if (ImGui::BeginCombo("##host_max_players", preview)) {
    for (int k = 2; k <= std::min(L, 8); ++k) {
      char item[8];
      std::snprintf(item, sizeof item, "%d", k);
      if (ImGui::Selectable(item, k == m->np_host_players)) {
        m->np_host_players = k;
        if (np && np->set_player_limit) {
          const int answer = np->set_player_limit(ud, k);
          if (answer >= 0) m->np_rollback = answer != 0;
        }
      }
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  if (m->np_lan && L < O && !kind_shown) {
    ImGui::TextColored(v4(t.text_muted), "(LAN / Direct IP rooms are %d-player)", L);
    ImGui::TextColored(v4(t.text_muted), "Host online for up to %d players.", O);
  } else if (locked) {
    const bool link = kind_shown && np->lobby_type && np->lobby_type(ud) == 1;
    ImGui::TextColored(v4(t.text_muted), "%s",
                       tr(kind_shown ? (link ? "(set by lobby type)" : "(one console seats 2)") : "(this game is 2-player)"));
  } else {
    ImGui::NewLine();
  }
  if (np && np->spectators_allowed && np->set_spectators_allowed && !m->np_lan) {
    bool allow = np->spectators_allowed(ud) != 0;
    if (ImGui::Checkbox(tr("Allow Spectators"), &allow)) np->set_spectators_allowed(ud, allow ? 1 : 0);
    ImGui::SameLine();
    ImGui::TextColored(v4(t.text_muted), "up to %d, on top of the players", 4);
  }
  if (ImGui::BeginTable("##host_lan_conn", 2)) {
    ImGui::TableSetupColumn(tr("Advertised IP Address"), ImGuiTableColumnFlags_WidthStretch, 3.0f);
    ImGui::TableSetupColumn(tr("Port"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableHeadersRow();
    ImGui::TableNextRow();
    ImGui::TableSetColumnIndex(0);
    ImGui::SetNextItemWidth(-1);
    if (m->np_address_count < 2) {
      ImGui::InputText("##host_ip", m->np_host_address, sizeof m->np_host_address, ImGuiInputTextFlags_ReadOnly);
    } else {
      int pick = 0;
      for (int k = 0; k < m->np_address_count; ++k)
        if (std::strcmp(m->np_addresses[k].address, m->np_host_address) == 0) pick = k;
      auto label = [&](int k, char* out, size_t size) {
        const RecompLauncherCLocalAddress& a = m->np_addresses[k];
        if (a.label[0]) std::snprintf(out, size, "%s (%s)", a.label, a.address);
        else std::snprintf(out, size, "%s", a.address);
      };
      char shown[136];
      label(pick, shown, sizeof shown);
      if (ImGui::BeginCombo("##host_ip", shown)) {
        for (int k = 0; k < m->np_address_count; ++k) {
          char item[136];
          label(k, item, sizeof item);
          ImGui::PushID(k);
          if (ImGui::Selectable(item, k == pick)) {
            safe_copy(m->np_host_address, sizeof m->np_host_address, m->np_addresses[k].address);
            safe_copy(m->np_preferred_address, sizeof m->np_preferred_address, m->np_addresses[k].address);
            np_save_network_settings(m);
          }
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
    }
    ImGui::TableSetColumnIndex(1);
    ImGui::SetNextItemWidth(-1);
    ImGui::InputText("##host_port", m->np_port, sizeof m->np_port, ImGuiInputTextFlags_CharsDecimal);
    if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(m);
    ImGui::EndTable();
  }
  ImGui::TextColored(v4(t.link), "%s", tr("Password (optional)"));
  ImGui::SetNextItemWidth(-1);
  ImGui::InputText("##host_password", m->np_host_password, sizeof m->np_host_password, ImGuiInputTextFlags_Password);
  ImGui::Spacing();
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
    m->np_host_modal_open = false;
    np_clear_create_status();
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(!np_create_lobby_allowed(m));
  if (ImGui::Button(tr("Create Lobby"), ImVec2(150, 0)) && np_create_lobby(m)) ImGui::CloseCurrentPopup();
  ImGui::EndDisabled();
  if (!launcher_model_netplay_disc_ok(m) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", m->disc_check.message[0] ? m->disc_check.message : tr("Mount the supported .cue dump for netplay."));
  if (np_create_status()[0]) ImGui::TextColored(v4(t.warn), "%s", np_create_status());
  ImGui::EndPopup();
}

void draw_netplay_direct_modal(LauncherModel* m, const LauncherTheme& t) {
  if (m->np_direct_modal_open && !ImGui::IsPopupOpen("Join Direct")) ImGui::OpenPopup("Join Direct");
  centre_next();
  if (!ImGui::BeginPopupModal("Join Direct", nullptr, kModal)) return;
  wrapped(460, t.text_muted,
          tr("Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh \xE2\x80\x94 hosts "
             "announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the waiting "
             "room open. Use their LAN IP on the same network, or their Public IP with UDP port-forwarded to the host "
             "PC. Online (Ubro) lobbies: join from the server list instead."));
  ImGui::InputText(tr("Host IP"), m->np_direct_address, sizeof m->np_direct_address);
  ImGui::InputText(tr("Port"), m->np_direct_port, sizeof m->np_direct_port, ImGuiInputTextFlags_CharsDecimal);
  ImGui::InputText(tr("Password (optional)"), m->np_direct_password, sizeof m->np_direct_password,
                   ImGuiInputTextFlags_Password);
  if (m->np_status[0]) ImGui::TextColored(v4(t.warn), "%s", m->np_status);
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
    m->np_direct_modal_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(!(m->np_direct_address[0] && np_port_text_valid(m->np_direct_port)));
  if (ImGui::Button(tr("Join Direct"), ImVec2(140, 0)) && np_join_direct(m)) {
    m->np_direct_modal_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndDisabled();
  ImGui::EndPopup();
}

void draw_netplay_join_modal(LauncherModel* m, const LauncherTheme& t) {
  if (m->np_password_modal_open && !ImGui::IsPopupOpen("Join Lobby")) ImGui::OpenPopup("Join Lobby");
  centre_next();
  if (!ImGui::BeginPopupModal("Join Lobby", nullptr, kModal)) return;
  ImGui::TextColored(v4(t.text_muted), "%s", tr("Password"));
  ImGui::SetNextItemWidth(320);
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  ImGui::InputText("##lobby_password", m->np_direct_password, sizeof m->np_direct_password, ImGuiInputTextFlags_Password);
  if (m->np_status[0]) ImGui::TextColored(v4(t.warn), "%s", m->np_status);
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
    m->np_password_modal_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  const RecompLauncherCNetplayCallbacks* np = np_table(m);
  if (ImGui::Button(tr("Join"), ImVec2(120, 0)) && np && np->lobby_get && np->join_lobby) {
    RecompLauncherCLobbyEntry e{};
    char bind[64];
    // An entry that is gone makes the press do nothing.
    if (np->lobby_get(np->user_data, m->np_selected_lobby, &e, 0)) {
      if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        safe_copy(m->np_status, 160, "No free UDP port near 7778. Try again.");
      } else {
        e.id[sizeof e.id - 1] = '\0';
        const int answer = np->join_lobby(np->user_data, e.id, m->np_direct_password, bind);
        if (answer == -2) safe_copy(m->np_status, 160, "Incorrect password.");
        else if (answer == -3) safe_copy(m->np_status, 160, "No LAN/Direct IP lobby at that address.");
        else if (answer != 0) safe_copy(m->np_status, 160, "Could not join lobby.");
        else {
          const bool lan = std::strncmp(e.id, "lan:", 4) == 0;
          m->np_lan = lan;
          safe_copy(m->np_room_address, sizeof m->np_room_address, lan ? e.id + 4 : "");
          m->np_room_players = e.max_players > 1 ? e.max_players : launcher_model_netplay_room_max_players(m, lan);
          m->np_password_modal_open = false;
          m->np_status[0] = '\0';
          ImGui::CloseCurrentPopup();
        }
      }
    }
  }
  ImGui::EndPopup();
}

void draw_netplay_moderation_modal(LauncherModel* m, const LauncherTheme& t) {
  if (m->np_ignore_list_open && !ImGui::IsPopupOpen("Ignored & Blocked")) ImGui::OpenPopup("Ignored & Blocked");
  centre_next();
  ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
  if (!ImGui::BeginPopupModal("Ignored & Blocked", nullptr, kModal)) return;
  const int n = recomp_moderation_count();
  if (n == 0) {
    ImGui::TextColored(v4(t.text_muted), "%s", tr("Nobody is ignored or blocked."));
    ImGui::TextColored(v4(t.text_muted), "%s", tr("Right-click a player's name to add one."));
  } else {
    wrapped(480, t.text_muted, tr("Names are only labels -- the list follows the account, so renaming does not escape it."));
    if (ImGui::BeginTable("##mod_list", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
      ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
      ImGui::TableSetupColumn(tr("State"), ImGuiTableColumnFlags_WidthFixed, 90);
      ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
      for (int i = 0; i < n; ++i) {
        char id[40] = "", label[64] = "";
        int level = 0;
        if (!recomp_moderation_get(i, id, sizeof id, label, sizeof label, &level)) continue;
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        char shown[96] = "";
        emoji_display(label[0] ? label : "(unknown)", shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        ImGui::TableSetColumnIndex(1);
        if (level == 2) ImGui::TextColored(v4(t.warn), "%s", tr("Blocked"));
        else ImGui::TextColored(v4(t.text_muted), "%s", tr("Ignored"));
        ImGui::TableSetColumnIndex(2);
        const bool removed = ImGui::Button(tr("Remove"), ImVec2(84, 0));
        ImGui::PopID();
        if (removed) {
          recomp_moderation_set(id, label, 0);
          break;  // the list changed: the rest is drawn next frame
        }
      }
      ImGui::EndTable();
    }
  }
  if (ImGui::Button(tr("Close"), ImVec2(120, 0))) {
    m->np_ignore_list_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void draw_netplay_dialogs(LauncherModel* m, const LauncherTheme& t) {
  draw_netplay_automatch_modal(m, t);
  draw_netplay_player_modal(m, t);
  draw_netplay_report_modal(m, t);
  draw_netplay_moderation_modal(m, t);
  if (!np_table(m)) return;
  draw_netplay_join_modal(m, t);
  draw_netplay_network_modal(m, t);
  draw_netplay_host_modal(m, t);
  draw_netplay_direct_modal(m, t);
}
