// The netplay connection dialogs: Network Settings (lobby server and match relay), Host Lobby
// (create a room on a checked port) and Join Direct (a LAN / Direct IP room by address). Each
// opens itself from its model flag and closes by its own buttons.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "netplay/launcher_netplay.h"
#include "netplay/launcher_netplay_settings.h"
#include "ui/launcher_ui.h"
#include "ui/ui_netplay.h"

namespace {

// Reads four consecutive floats, in the red, green, blue, alpha order ImVec4 colours use, so the
// pointer must refer to at least four values.
ImVec4 v4(const float* c) { return ImVec4(c[0], c[1], c[2], c[3]); }

// Auto-resize refits a dialog to its contents, so lines that come and go, such as an error text,
// change its height without being clipped.
constexpr ImGuiWindowFlags kModal = ImGuiWindowFlags_AlwaysAutoResize;

}  // namespace

// The widgets write straight into the model while the user types. Save passes those values on, and
// Cancel has to read the old ones back from the callback table.
void draw_netplay_network_modal(LauncherModel* m, const LauncherTheme& t) {
  // The flag asks for the dialog and ImGui keeps its own open state, so OpenPopup is called only
  // while the two disagree. For the same reason a button that closes the dialog must clear the
  // flag as well as close the popup; with the flag still set, the next frame would open it again.
  if (m->np_network_modal_open && !ImGui::IsPopupOpen("Network Settings"))
    ImGui::OpenPopup("Network Settings");
  np_centre_next_window();
  // A height of 0 leaves that axis to the contents. The size is applied only on the frame the
  // window appears.
  ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
  // EndPopup must be called only when BeginPopupModal returned true, which is why a closed dialog
  // returns here and the open path runs through to the end.
  if (!ImGui::BeginPopupModal("Network Settings", nullptr, kModal)) return;
  const RecompLauncherCNetplayCallbacks* np = np_table(m);
  void* ud = np ? np->user_data : nullptr;
  ImGui::TextColored(v4(t.link), "%s", tr("Lobby server URL"));
  ImGui::SetNextItemWidth(-1);
  // With this flag the result is true on Enter, not on each edit, so Enter can act as a second
  // Save button.
  const bool enter = ImGui::InputText("##lobby_server_url", m->np_lobby_url, sizeof m->np_lobby_url,
                                      ImGuiInputTextFlags_EnterReturnsTrue);
  if (np && np->set_host_relay) {
    ImGui::TextColored(v4(t.link), "%s", tr("Online match relay"));
    // The combo index is the inverse of the flag: np_relay_by_host true gives index 0 (Host) and
    // false gives 1 (Lobby server). Reordering the items means changing both conversions.
    int relay = m->np_relay_by_host ? 0 : 1;
    const char* items[2] = {tr("Host (your connection)"), tr("Lobby server")};
    if (ImGui::Combo("##online_relay", &relay, items, 2)) m->np_relay_by_host = relay == 0;
    if (ImGui::IsItemHovered()) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(380);
      ImGui::TextUnformatted(
          tr("Host (default): when you host, your PC carries the match on its own UDP port and "
             "your guests connect to "
             "you. The lobby opens the port with UPnP or NAT-PMP when your router allows it, "
             "otherwise it needs a "
             "forwarded port. A guest who cannot reach you falls back to the lobby server's relay "
             "automatically, so "
             "matches always connect.\n\nLobby server: every match you host goes through the lobby "
             "server's relay."));
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  }
  ImGui::Spacing();
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
    // Undoes the edits made in place. The URL falls back to an empty string when the table, the
    // callback or its result is null; the relay choice is left as edited if the table cannot
    // report it.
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
  // The empty check is repeated because Enter in the text field does not go through the disabled
  // Save button.
  if ((save || enter) && m->np_lobby_url[0]) {
    // The table receives the new URL and relay choice before np_connect_and_list runs, so the
    // connection is not started while the table still holds the old values.
    if (np && np->set_lobby_url) np->set_lobby_url(ud, m->np_lobby_url);
    if (np && np->set_host_relay) np->set_host_relay(ud, m->np_relay_by_host ? 1 : 0);
    np_save_network_settings(m);
    np_connect_and_list(m);
    m->np_network_modal_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// The room's settings live in the model or behind the callback table, so they are read again each
// frame. The player limit depends on both the lobby type and the LAN choice, and is therefore
// worked out after the type combo.
void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme& t) {
  if (m->np_host_modal_open && !ImGui::IsPopupOpen("Host Lobby")) ImGui::OpenPopup("Host Lobby");
  // Runs while the dialog is neither wanted nor open, so the message of an earlier failed attempt
  // is gone by the next opening.
  if (!m->np_host_modal_open && !ImGui::IsPopupOpen("Host Lobby")) np_clear_create_status();
  np_centre_next_window();
  ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
  if (!ImGui::BeginPopupModal("Host Lobby", nullptr, kModal)) return;
  const RecompLauncherCNetplayCallbacks* np = np_table(m);
  void* ud = np ? np->user_data : nullptr;
  ImGui::TextColored(v4(t.link), "%s", tr("Lobby name"));
  ImGui::SetNextItemWidth(-1);
  ImGui::InputText("##host_lobby_name", m->np_lobby_title, sizeof m->np_lobby_title);
  // A name error stays until the field is edited. On the frame of the edit it is cleared and not
  // drawn.
  if (ImGui::IsItemEdited())
    m->np_lobby_name_error[0] = '\0';
  else if (m->np_lobby_name_error[0])
    np_wrapped_text(430, t.warn, m->np_lobby_name_error);

  // The type combo needs a callback that reports link lobbies as available. When it is shown, the
  // type decides the player count and the Max Players combo is locked.
  const bool kind_shown = np && np->link_lobby_available && np->link_lobby_available(ud);
  if (kind_shown) {
    ImGui::TextColored(v4(t.link), "%s", tr("Lobby Type"));
    const bool link = np->lobby_type && np->lobby_type(ud) == 1;
    if (ImGui::BeginCombo("##host_lobby_kind",
                          link ? "PSX-Link \xE2\x80\x94 2 consoles, 4 players"
                               : "Standard \xE2\x80\x94 1 console, 2 players")) {
      if (ImGui::Selectable("Standard \xE2\x80\x94 1 console, 2 players", !link) &&
          np->set_lobby_type)
        np->set_lobby_type(ud, 0);
      if (ImGui::Selectable("PSX-Link \xE2\x80\x94 2 consoles, 4 players", link) &&
          np->set_lobby_type)
        np->set_lobby_type(ud, 1);
      ImGui::EndCombo();
    }
    // The type is asked for again because a selection just above may have changed it. The hint and
    // the player count then match the new type in the same frame.
    const bool now_link = np->lobby_type && np->lobby_type(ud) == 1;
    if (now_link) {
      ImGui::SameLine();
      ImGui::TextColored(v4(t.text_muted), "%s", tr("P1/P2 on console A, P3/P4 on console B"));
    }
    // Set on each frame the type is shown, so an earlier manual choice does not survive: 4 for a
    // link lobby, otherwise 2. The limit below can still lower the 4.
    m->np_host_players = now_link ? 4 : 2;
  }
  // L is the limit for the kind of room now chosen and O the limit for an online room. They are
  // compared further down to explain a smaller LAN room.
  const int L = launcher_model_netplay_room_max_players(m, m->np_host_lan);
  const int O = launcher_model_netplay_room_max_players(m, 0);
  // First brings the count into 2 to 8, then down to L, but not under 2. A stored 6 with L = 4
  // becomes 4; with L = 1 it becomes 2.
  m->np_host_players = std::clamp(m->np_host_players, 2, 8);
  if (m->np_host_players > L) m->np_host_players = std::max(2, L);
  ImGui::TextColored(v4(t.link), "%s", tr("Max Players"));
  // Below 3 the list would hold just the value 2, so there is nothing to choose.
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
          // A negative answer leaves np_rollback as it is; 0 turns it off and a positive value
          // turns it on. Changing the player count can therefore change the rollback setting too.
          const int answer = np->set_player_limit(ud, k);
          if (answer >= 0) m->np_rollback = answer != 0;
        }
      }
    }
    ImGui::EndCombo();
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  // Shown when LAN is what lowers the limit. With L = 2 and O = 4 the user reads that LAN rooms
  // hold 2 and that hosting online allows up to 4.
  if (m->np_host_lan && L < O && !kind_shown) {
    ImGui::TextColored(v4(t.text_muted), "(LAN / Direct IP rooms are %d-player)", L);
    ImGui::TextColored(v4(t.text_muted), "Host online for up to %d players.", O);
  } else if (locked) {
    const bool link = kind_shown && np->lobby_type && np->lobby_type(ud) == 1;
    ImGui::TextColored(v4(t.text_muted), "%s",
                       tr(kind_shown ? (link ? "(set by lobby type)" : "(one console seats 2)")
                                     : "(this game is 2-player)"));
  } else {
    // SameLine was already called for a note beside the combo. With no note to draw, NewLine ends
    // that line so the next widget does not land next to the combo.
    ImGui::NewLine();
  }
  // Needs both the getter and the setter, and is left out for LAN rooms. The checkbox works on a
  // local copy, so the callback is told only when the user toggles it.
  if (np && np->spectators_allowed && np->set_spectators_allowed && !m->np_host_lan) {
    bool allow = np->spectators_allowed(ud) != 0;
    if (ImGui::Checkbox(tr("Allow Spectators"), &allow))
      np->set_spectators_allowed(ud, allow ? 1 : 0);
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
    // With no address or just one there is nothing to pick, so the field is read-only text.
    if (m->np_address_count < 2) {
      ImGui::InputText("##host_ip", m->np_host_address, sizeof m->np_host_address,
                       ImGuiInputTextFlags_ReadOnly);
    } else {
      // The entry matching the current host address is preselected, or entry 0 when none matches.
      // The loop does not stop at a match, so the last of several equal addresses wins.
      int pick = 0;
      for (int k = 0; k < m->np_address_count; ++k)
        if (std::strcmp(m->np_addresses[k].address, m->np_host_address) == 0) pick = k;
      auto label = [&](int k, char* out, size_t size) {
        const RecompLauncherCLocalAddress& a = m->np_addresses[k];
        if (a.label[0])
          std::snprintf(out, size, "%s (%s)", a.label, a.address);
        else
          std::snprintf(out, size, "%s", a.address);
      };
      char shown[136];
      label(pick, shown, sizeof shown);
      if (ImGui::BeginCombo("##host_ip", shown)) {
        for (int k = 0; k < m->np_address_count; ++k) {
          char item[136];
          label(k, item, sizeof item);
          // ImGui derives an item's identity from its text, so the index is pushed to keep two
          // entries with the same text apart.
          ImGui::PushID(k);
          if (ImGui::Selectable(item, k == pick)) {
            // The pick becomes both the address used now and the preferred one, and is saved at
            // once without waiting for Create Lobby.
            safe_copy(m->np_host_address, sizeof m->np_host_address, m->np_addresses[k].address);
            safe_copy(m->np_preferred_address, sizeof m->np_preferred_address,
                      m->np_addresses[k].address);
            np_save_network_settings(m);
          }
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
    }
    ImGui::TableSetColumnIndex(1);
    ImGui::SetNextItemWidth(-1);
    ImGui::InputText("##host_port", m->np_port, sizeof m->np_port,
                     ImGuiInputTextFlags_CharsDecimal);
    // True once, when the field loses focus after a change, so settings are not saved on every
    // keystroke.
    if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(m);
    ImGui::EndTable();
  }
  ImGui::TextColored(v4(t.link), "%s", tr("Password (optional)"));
  ImGui::SetNextItemWidth(-1);
  ImGui::InputText("##host_password", m->np_host_password, sizeof m->np_host_password,
                   ImGuiInputTextFlags_Password);
  ImGui::Spacing();
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
    m->np_host_modal_open = false;
    np_clear_create_status();
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  ImGui::BeginDisabled(!np_create_lobby_allowed(m));
  // np_create_lobby runs only on a press. If it fails the dialog stays open and the status line
  // below can say why. The open flag is not touched here; if it stayed set, the next frame would
  // reopen the popup.
  if (ImGui::Button(tr("Create Lobby"), ImVec2(150, 0)) && np_create_lobby(m))
    ImGui::CloseCurrentPopup();
  ImGui::EndDisabled();
  // The hover test applies to the last item, the Create Lobby button, so no widget may be added in
  // between. A disabled item does not normally count as hovered, hence the extra flag.
  if (!launcher_model_netplay_disc_ok(m) &&
      ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
    ImGui::SetTooltip("%s", m->disc_check.message[0]
                                ? m->disc_check.message
                                : tr("Mount the supported .cue dump for netplay."));
  if (np_create_status()[0]) ImGui::TextColored(v4(t.warn), "%s", np_create_status());
  ImGui::EndPopup();
}

// Needs no callback table of its own: the fields are edited in the model and np_join_direct does
// the joining from there. The password field is the one the Join Lobby dialog also edits.
void draw_netplay_direct_modal(LauncherModel* m, const LauncherTheme& t) {
  if (m->np_direct_modal_open && !ImGui::IsPopupOpen("Join Direct"))
    ImGui::OpenPopup("Join Direct");
  np_centre_next_window();
  if (!ImGui::BeginPopupModal("Join Direct", nullptr, kModal)) return;
  np_wrapped_text(460, t.text_muted,
                  tr("Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list "
                     "after Refresh \xE2\x80\x94 hosts "
                     "announce via UDP broadcast). The host must create with LAN/Direct IP Only "
                     "checked and keep the waiting "
                     "room open. Use their LAN IP on the same network, or their Public IP with UDP "
                     "port-forwarded to the host "
                     "PC. Online (Ubro) lobbies: join from the server list instead."));
  ImGui::InputText(tr("Host IP"), m->np_direct_address, sizeof m->np_direct_address);
  ImGui::InputText(tr("Port"), m->np_direct_port, sizeof m->np_direct_port,
                   ImGuiInputTextFlags_CharsDecimal);
  ImGui::InputText(tr("Password (optional)"), m->np_direct_password, sizeof m->np_direct_password,
                   ImGuiInputTextFlags_Password);
  // np_status is shared with other netplay actions, and is where the Join Lobby dialog puts its
  // failures too.
  if (m->np_status[0]) ImGui::TextColored(v4(t.warn), "%s", m->np_status);
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
    m->np_direct_modal_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  // Both an address and a port text that passes np_port_text_valid are needed before the button
  // can be pressed.
  ImGui::BeginDisabled(!(m->np_direct_address[0] && np_port_text_valid(m->np_direct_port)));
  // A failed join leaves the flag and the popup alone, so the user can correct the fields and try
  // again.
  if (ImGui::Button(tr("Join Direct"), ImVec2(140, 0)) && np_join_direct(m)) {
    m->np_direct_modal_open = false;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndDisabled();
  ImGui::EndPopup();
}
