// The lobby screen's two room dialogs: Lobby Settings (the room panel and the match settings the
// host edits and a guest sees) and Lobby Mods (the host's mod features; a guest's view of the
// host's plan). Downloading a host's mods is off in this build: a package from a host may only
// be installed once its hash matched a trusted index, and this build has none.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "mods/launcher_mod_visibility.h"
#include "netplay/launcher_netplay_settings.h"
#include "ui/launcher_ui.h"
#include "ui/ui_netplay.h"

// Draws two modal popups, each held open by its own entry in np_lobby_flags: while the entry is
// nonzero the popup is opened again if needed, and closing it must zero the entry. Values come
// from the netplay callback table into the model, pass through ImGui widgets, and go back through
// the table's setters when the host edits them. Table callbacks may be null, so they are tested
// before the call. The flag declared here records that the settings were read once; while it is
// set, the host's edits in the model are not overwritten by the table's values.
bool g_lobby_settings_synced;

namespace {

// Theme colours are plain float arrays, while ImGui takes ImVec4. Four floats are read, so the
// pointer must lead to red, green, blue and alpha.
ImVec4 v4(const float* c) { return ImVec4(c[0], c[1], c[2], c[3]); }

// The host's mod plan record (488 bytes) the table fills.
struct NetplayLobbyMod {
  char package_id[96];
  char version[32];
  char name[64];
  // Nonzero decides three things for a guest's row: the OK mark, whether the row may be hidden as
  // unlisted, and the text shown when there is no problem to report.
  int32_t installed;
  char problem[96];
  int32_t builtin;
  int32_t reserved;
  // Newline-separated text. The guest's list prints one "host runs" line per piece, so a newline
  // inside a feature's name would split it in two.
  char host_features[188];
};
// The fields add up without padding: 96 + 32 + 64 + 4 + 96 + 4 + 4 + 188 = 488. The check covers
// the size alone; swapping two fields would still compile, yet the table would fill them at the
// old offsets.
static_assert(sizeof(NetplayLobbyMod) == 488,
              "the mod plan record's size is part of the table's contract");

// Shows text that can be selected and copied but not changed. InputText wants a writable buffer,
// so the text goes through a local copy of 256 bytes. A negative width makes ImGui stretch the
// field towards the right edge of the region.
void readonly_field(const char* id, const char* text, const LauncherTheme& t, float width = -1) {
  char buf[256];
  safe_copy(buf, sizeof buf, text);
  ImGui::PushStyleColor(ImGuiCol_Text, v4(t.link));
  // The theme's control colour at 65% brightness, with its alpha kept. Using the same colour for
  // the idle, hovered and active frame keeps the field from lighting up like an editable one.
  const ImVec4 f(t.control[0] * 0.65f, t.control[1] * 0.65f, t.control[2] * 0.65f, t.control[3]);
  ImGui::PushStyleColor(ImGuiCol_FrameBg, f);
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, f);
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, f);
  ImGui::SetNextItemWidth(width);
  ImGui::InputText(id, buf, sizeof buf, ImGuiInputTextFlags_ReadOnly);
  // Pops the text colour and the three frame colours. The count must follow the number of pushes
  // above, or ImGui's style stack goes out of balance for whatever is drawn next.
  ImGui::PopStyleColor(4);
}

// A square button whose click does nothing; it exists to be hovered. The id doubles as the label:
// in "?##public_ip_help" ImGui draws the part before ## and uses the whole string to tell the
// buttons apart.
void help_button(const char* id, const char* text) {
  const float h = ImGui::GetFrameHeight();
  ImGui::Button(id, ImVec2(h, h));
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    // Wraps the tooltip at 360 pixels. Without it the window would grow to fit the longest line of
    // the help text.
    ImGui::PushTextWrapPos(360);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
}

// Panels are drawn every frame, so the public address is asked for once and the answer is kept for
// as long as the program runs.
bool s_public_fetched;
char s_public_address[64];

}  // namespace

// Online rooms show the lobby server and, if the table reports one, the match relay, then return.
// The address fields below that return are for LAN rooms. The table is dereferenced at once, so np
// must not be null.
void draw_lobby_room_panel(LauncherModel* m, const LauncherTheme& t,
                           const RecompLauncherCNetplayCallbacks* np) {
  void* ud = np->user_data;
  ImGui::TextColored(v4(t.link), "%s", tr("ROOM"));
  if (!m->np_lan) {
    ImGui::TextColored(v4(t.text_muted), "%s", tr("Lobby Server"));
    const char* url = np->lobby_url ? np->lobby_url(ud) : nullptr;
    // The table's own URL wins, then the one stored in the model, then a fixed text, so the field
    // is not left blank when the first two are missing or empty.
    readonly_field("##lobby_server",
                   (url && url[0])      ? url
                   : m->np_lobby_url[0] ? m->np_lobby_url
                                        : "lobby server",
                   t);
    char relay[200] = "";
    if (np->match_relay_text && np->match_relay_text(ud, relay, sizeof relay) && relay[0]) {
      // Ends the buffer by hand, so the text drawn next stops inside it even if the callback
      // filled all 200 bytes.
      relay[sizeof relay - 1] = '\0';
      ImGui::TextColored(v4(t.text_muted), "%s", tr("Match Relay"));
      ImGui::PushTextWrapPos(0);
      ImGui::TextUnformatted(relay);
      ImGui::PopTextWrapPos();
    }
    return;
  }
  char address[96], port[16] = "7777";
  safe_copy(address, sizeof address, m->np_room_address);
  // Splits at the last colon: "host:7800" gives address "host" and port "7800". With no colon the
  // whole text is the address and the port stays at 7777. The cut is made in the local copy, so
  // the model keeps the full room address.
  if (char* colon = std::strrchr(address, ':')) {
    safe_copy(port, sizeof port, colon + 1);
    *colon = '\0';
  }
  if (!s_public_fetched) {
    // Set before the call, so a failed lookup is not repeated on every frame. A null callback, a
    // zero return and an empty answer all end up as the text "Unavailable".
    s_public_fetched = true;
    if (!np->public_address || !np->public_address(ud, s_public_address, sizeof s_public_address) ||
        !s_public_address[0])
      safe_copy(s_public_address, sizeof s_public_address, "Unavailable");
    s_public_address[sizeof s_public_address - 1] = '\0';
  }
  // Measured before anything is placed on the row. The Port heading and the port field both start
  // at this width minus 96, so they stay in one column: at a width of 504, both are at 408.
  const float right = ImGui::GetContentRegionAvail().x;
  ImGui::TextColored(v4(t.text_muted), "%s", tr("LAN IP Address"));
  ImGui::SameLine(right - 96);
  ImGui::TextColored(v4(t.text_muted), "%s", tr("Port"));
  readonly_field("##lobby_ip", address, t, right - 104);
  ImGui::SameLine(right - 96);
  readonly_field("##lobby_port", port, t, 96);
  ImGui::TextColored(v4(t.text_muted), "%s", tr("Public IP Address"));
  // Leaves one frame height plus 8 pixels at the end of the row for the square help button.
  readonly_field("##lobby_public_ip", s_public_address, t, right - ImGui::GetFrameHeight() - 8);
  ImGui::SameLine();
  help_button("?##public_ip_help",
              "Direct IP over the internet needs UDP port forwarding on your router.\n\n"
              "1. On your router, forward the Port shown above (UDP) from the Public IP Address to "
              "this PC's LAN IP Address.\n"
              "2. Remote friends Join Direct with your Public IP and that Port.\n"
              "3. Players on your local network can keep using the LAN IP Address.\n\n"
              "Router menus differ (Port Forwarding, Virtual Server, or NAT). Leave the lobby open "
              "while they connect.");
}

// Called per frame while the lobby is drawn; it does nothing without a table or while flag 0 is
// zero. Host and guest get the same widgets, but the guest's are disabled and refilled from the
// table each time.
void draw_lobby_settings_modal(LauncherModel* m, const LauncherTheme& t, bool is_host) {
  const RecompLauncherCNetplayCallbacks* np = np_table(m);
  if (!np || !m->np_lobby_flags[0]) return;
  void* ud = np->user_data;
  // Turns the model's flag into an ImGui popup. Opening and beginning must use the same name at
  // the same level of the ID stack, or BeginPopupModal won't find the popup.
  if (!ImGui::IsPopupOpen("Lobby Settings")) ImGui::OpenPopup("Lobby Settings");
  ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Always);
  bool open = true;
  if (!ImGui::BeginPopupModal("Lobby Settings", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    // Reached when the title bar's close box was used. The flag has to be cleared here, or the
    // next frame would open the popup again. EndPopup must not be called on this path, because
    // BeginPopupModal returned false.
    if (!open) m->np_lobby_flags[0] = 0;
    return;
  }
  draw_lobby_room_panel(m, t, np);
  ImGui::Dummy(ImVec2(0, 14));
  ImGui::TextColored(v4(t.link), "%s", tr("MATCH SETTINGS"));
  if (!is_host) {
    ImGui::SameLine(0, 0);
    ImGui::TextColored(v4(t.text_muted), "%s", tr(" (set by the host)"));
  }
  ImGui::Spacing();
  // A guest reads the table on each frame, so the host's changes show up while the dialog is open.
  // The host reads once and then owns the values in the model; rereading could undo an edit the
  // table has not taken yet.
  if (!is_host || !g_lobby_settings_synced) {
    if (np->input_delay) m->np_input_delay = np->input_delay(ud);
    // Runs even when the callback is missing, so a model value of 0 becomes 2 and the field never
    // starts outside the range its own edits are held to.
    m->np_input_delay = std::clamp(m->np_input_delay, 2, 20);
    if (np->input_prediction) m->np_input_prediction = np->input_prediction(ud);
    m->np_input_prediction = std::clamp(m->np_input_prediction, 2, 16);
    if (np->rollback_enabled) m->np_rollback = np->rollback_enabled(ud) != 0;
    if (m->np_lan) {
      // A LAN room has neither flag, so values left over from an online room are cleared instead
      // of being shown or kept.
      m->np_room_flags[0] = m->np_room_flags[1] = 0;
    } else {
      if (np->room_flag_first) m->np_room_flags[0] = np->room_flag_first(ud) != 0;
      if (np->room_flag_second) m->np_room_flags[1] = np->room_flag_second(ud) != 0;
      if (np->host_relay) m->np_relay_by_host = np->host_relay(ud) != 0;
    }
    g_lobby_settings_synced = true;
  }
  // Covers all match settings up to the matching EndDisabled near the end. A disabled widget
  // reports no edit, which is what keeps a guest from reaching the setters below.
  ImGui::BeginDisabled(!is_host);
  if (!m->np_lan && np->set_host_relay) {
    // The table must accept the change by returning 0 before the network settings are saved.
    if (ImGui::Checkbox(tr("Host carries the match (host relay)"), &m->np_relay_by_host) &&
        np->set_host_relay(ud, m->np_relay_by_host ? 1 : 0) == 0)
      np_save_network_settings(m);
    // AllowWhenDisabled lets a guest read the explanation although the checkbox is disabled for
    // them.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_DelayNormal | ImGuiHoveredFlags_AllowWhenDisabled)) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(360);
      ImGui::TextUnformatted(
          "On (default): the match runs through the host's own UDP port; guests connect to the "
          "host directly. The room "
          "opens the port with UPnP / NAT-PMP where the router allows it and each guest checks it "
          "can reach the host "
          "before Play. A guest who cannot sends the match through the lobby server's relay "
          "instead.\n\nOff: the lobby "
          "server's relay carries the match.");
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  }
  if (np->connection_type_count && np->connection_type_name && np->connection_type) {
    // The current type is an id, not a position in the list. With ids 0, 2 and 5 and a current
    // type of 5, the preview is the name at index 2. If no entry has that id, the "Unsupported"
    // text stays.
    const int n = np->connection_type_count(ud), c = np->connection_type(ud);
    if (n > 0) {
      const char* preview = "Unsupported connection type";
      for (int i = 0; i < n; ++i) {
        // Reset for each entry, so one that leaves the id unset does not inherit the id of the
        // entry before it.
        int id = -1;
        const char* name = np->connection_type_name(ud, i, &id);
        if (name && id == c) preview = name;
      }
      if (ImGui::BeginCombo(tr("Connection type"), preview)) {
        for (int i = 0; i < n; ++i) {
          int id = -1;
          const char* name = np->connection_type_name(ud, i, &id);
          if (!name) continue;
          ImGui::PushID(i);
          // Sends the entry's id rather than its index. No local copy is kept: the next frame asks
          // connection_type again, and the selection shows what the table then reports.
          if (ImGui::Selectable(name, id == c) && np->set_connection_type)
            np->set_connection_type(ud, id);
          ImGui::PopID();
        }
        ImGui::EndCombo();
      }
    }
  }
  ImGui::TextColored(v4(t.text_muted), "%s", tr("Manual Input Delay"));
  ImGui::SameLine();
  ImGui::TextColored(v4(t.text_muted), "%s", tr("(frames)"));
  ImGui::Checkbox("##manual_input_delay", &m->np_manual_input_delay);
  tooltip_now(
      tr("Off (default): at match start the host sets input delay from the highest peer latency in "
         "the lobby.\n\nOn: "
         "use the frame value to the right for every player."));
  ImGui::SameLine();
  // Nested inside the host-only block. ImGui adds the two conditions together, so ticking the
  // manual box unlocks the number for a host but can't unlock it for a guest.
  ImGui::BeginDisabled(!m->np_manual_input_delay);
  ImGui::SetNextItemWidth(140);
  if (ImGui::InputInt("##lobby_input_delay", &m->np_input_delay, 1)) {
    // Clamped before the table sees it: typing 25 stores and sends 20, and 0 becomes 2. The bounds
    // must match those applied when the value is loaded.
    m->np_input_delay = std::clamp(m->np_input_delay, 2, 20);
    if (np->set_input_delay) np->set_input_delay(ud, m->np_input_delay);
  }
  // Sends the final value once more when the field is left. It asks about the last item drawn, so
  // it has to stay directly behind the InputInt.
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    m->np_input_delay = std::clamp(m->np_input_delay, 2, 20);
    if (np->set_input_delay) np->set_input_delay(ud, m->np_input_delay);
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  help_button("?##input_delay_help",
              "Committed input delay D (send lead / buffer).\n\nWith rollback (Disable Rollback "
              "off), auto D from max peer "
              "RTT (\xC2\xA7"
              "59/\xC2\xA7"
              "60 WAN-aware):\n  0\xE2\x80\x93"
              "50 ms \xE2\x86\x92 4, 50\xE2\x80\x93"
              "80 \xE2\x86\x92 5, "
              "80\xE2\x80\x93"
              "120 \xE2\x86\x92 7,\n  120\xE2\x80\x93"
              "160 \xE2\x86\x92 8, 160\xE2\x80\x93"
              "200 \xE2\x86\x92 9, 200+ "
              "\xE2\x86\x92 10.\nForced TURN floors at 6 (lobby RTT underestimates the relay "
              "path).\n\nWith delay-sync "
              "(Disable Rollback on), auto D covers one-way RTT at 60 Hz plus a 3-frame jitter "
              "pad:\n  D = ceil(RTT_ms / "
              "33.3) + 3  (min 3, max 20)\n\nToo low stalls when packets arrive late. Too high "
              "adds input lag for everyone.");
  ImGui::Spacing();
  // The whole prediction block is disabled while rollback is off, on top of the guest and manual
  // conditions. Three levels are open at the number field, and each needs its own EndDisabled.
  ImGui::BeginDisabled(!m->np_rollback);
  ImGui::TextColored(v4(t.text_muted), "%s", tr("Manual Input Prediction"));
  ImGui::SameLine();
  ImGui::TextColored(v4(t.text_muted), "%s", tr("(frames)"));
  ImGui::Checkbox("##manual_input_prediction", &m->np_manual_input_prediction);
  tooltip_now(
      tr("Rollback invent runway P. Off (default): host sets P from peer RTT at match start. On: "
         "use the frame value to "
         "the right.\n\nLocked when Disable Rollback is on (delay-sync)."));
  ImGui::SameLine();
  ImGui::BeginDisabled(!m->np_manual_input_prediction);
  ImGui::SetNextItemWidth(140);
  if (ImGui::InputInt("##lobby_input_prediction", &m->np_input_prediction, 1)) {
    // Works like the delay field but with a range of 2 to 16, so a typed 20 is stored and sent as
    // 16.
    m->np_input_prediction = std::clamp(m->np_input_prediction, 2, 16);
    if (np->set_input_prediction) np->set_input_prediction(ud, m->np_input_prediction);
  }
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    m->np_input_prediction = std::clamp(m->np_input_prediction, 2, 16);
    if (np->set_input_prediction) np->set_input_prediction(ud, m->np_input_prediction);
  }
  ImGui::EndDisabled();
  ImGui::SameLine();
  help_button("?##input_prediction_help",
              "How far ahead of the remote tip a peer may invent hold-last inputs before stalling "
              "(phase_lock).\n\nTip: "
              "prediction should be 4 + delay.\n\nAuto (checkbox off): P = 4 + D (clamped "
              "6..16).\nManual: keep the same "
              "relationship unless you are deliberately tuning.\n\nOutside this window the fast "
              "peer freezes until the "
              "buffer refills; sustained freezes raise delay.");
  ImGui::EndDisabled();
  ImGui::Spacing();
  if (launcher_model_multitap_analog_available(m)) {
    // The table's value wins over the model's if the table has a getter. The box is filled anew
    // each frame, so an edit stays visible only once the table reports it back.
    bool on = np->multitap_analog ? np->multitap_analog(ud) != 0 : m->cur.multitap_analog != 0;
    if (ImGui::Checkbox(tr("Multitap analog (hack)"), &on)) {
      m->cur.multitap_analog = on ? 1 : 0;
      if (np->set_multitap_analog) np->set_multitap_analog(ud, on ? 1 : 0);
    }
    tooltip_now(
        tr("Host-enforced DualShock sticks on multitap tap seats for this match "
           "(match_caps.multitap_analog). Off = "
           "faithful digital taps. Peers apply the host setting at launch."));
    ImGui::Spacing();
  }
  // Ends the host-only part before the Close button, so that a guest can still press it.
  ImGui::EndDisabled();
  ImGui::Spacing();
  if (ImGui::Button(tr("Close"), ImVec2(120, 0)) || !open) {
    m->np_lobby_flags[0] = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// The host gets checkboxes for the mod provider's features; a guest gets the host's plan with the
// state of each package on their own machine. Both need the netplay table and the mod provider,
// and both share the status line and Close button at the end.
void draw_lobby_mods_modal(LauncherModel* m, const LauncherTheme& t, bool is_host) {
  const RecompLauncherCNetplayCallbacks* np = np_table(m);
  const RecompLauncherCModProvider* mods = m->mods;
  if (!np || !mods || !m->np_lobby_flags[1]) return;
  void* ud = np->user_data;
  if (!ImGui::IsPopupOpen("Lobby Mods")) ImGui::OpenPopup("Lobby Mods");
  bool open = true;
  if (!ImGui::BeginPopupModal("Lobby Mods", &open, ImGuiWindowFlags_AlwaysAutoResize)) {
    if (!open) m->np_lobby_flags[1] = 0;
    return;
  }
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520);
  if (is_host) {
    ImGui::TextColored(v4(t.text_muted), "%s",
                       tr("Everyone in this lobby runs the mods you pick here."));
    ImGui::Spacing();
    ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), ImGuiChildFlags_Borders);
    int shown = 0;
    const int n = mods->feature_count ? mods->feature_count(mods->user_data) : 0;
    for (int i = 0; i < n && mods->feature_get; ++i) {
      RecompLauncherCModFeature f{};
      // Features that can't be read or that the launcher does not list are left out and not
      // counted, so the empty-list text also appears when everything was filtered away.
      if (!mods->feature_get(mods->user_data, i, &f) || !launcher_mod_feature_listed(mods, &f))
        continue;
      ++shown;
      // The checkboxes all have the label "##en", so their identity comes from the package id and
      // the feature id together. Two packages may then use the same feature id without sharing a
      // checkbox.
      ImGui::PushID(f.package_id);
      ImGui::PushID(f.id);
      bool enabled = f.enabled != 0;
      if (ImGui::Checkbox("##en", &enabled) && mods->feature_enable) {
        // A nonzero return means the change was made, and only then is the new plan announced to
        // the lobby. On failure the provider's reason goes to np_mod_status, which is drawn below
        // the list. The checkbox works on a local copy, so the next frame shows what the provider
        // reports.
        if (mods->feature_enable(mods->user_data, f.package_id, f.id, enabled ? 1 : 0)) {
          if (np->announce_mod_plan) np->announce_mod_plan(ud);
        } else {
          const char* why = mods->error ? mods->error(mods->user_data) : nullptr;
          safe_copy(m->np_mod_status, sizeof m->np_mod_status,
                    (why && why[0]) ? why : "The mod could not be changed.");
        }
      }
      ImGui::SameLine();
      if (f.has_diagnostic) {
        ImGui::TextColored(v4(t.warn), "!");
        if (f.diagnostic[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.diagnostic);
        ImGui::SameLine();
      }
      ImGui::TextUnformatted(f.name);
      if (f.package_name[0] || f.package_id[0] || f.package_version[0]) {
        ImGui::SameLine();
        ImGui::TextColored(v4(t.text_muted), "(%s %s)",
                           f.package_name[0] ? f.package_name : f.package_id, f.package_version);
      }
      ImGui::PopID();
      ImGui::PopID();
      ImGui::Separator();
    }
    if (!shown)
      ImGui::TextColored(
          v4(t.text_muted), "%s",
          tr(launcher_mod_listed_feature_count(mods) ? "No mods enabled \xE2\x80\x94 vanilla match."
                                                     : "No mod features installed."));
    ImGui::EndChild();
  } else {
    ImGui::TextColored(
        v4(t.text_muted), "%s",
        tr("The host picks this lobby's mods. You will run this set when the match starts."));
    ImGui::Spacing();
    const int P = np->mod_plan_count ? np->mod_plan_count(ud) : 0;
    // The table's own total of missing mods. It decides the summary below the list; the rows are
    // not counted for it.
    const int M = np->missing_mod_count ? np->missing_mod_count(ud, 0) : 0;
    bool other_dump = false;
    ImGui::BeginChild("##lobby_plan_list", ImVec2(520, 260), ImGuiChildFlags_Borders);
    if (P == 0)
      ImGui::TextColored(v4(t.text_muted), "%s",
                         tr("The host has not enabled any mods \xE2\x80\x94 vanilla match."));
    for (int j = 0; j < P && np->mod_plan_get; ++j) {
      NetplayLobbyMod e{};
      if (!np->mod_plan_get(ud, j, &e, 0)) continue;
      // The table filled these arrays, so each is closed at its last byte before any of them is
      // printed or searched.
      e.package_id[95] = e.version[31] = e.name[63] = e.problem[95] = e.host_features[187] = '\0';
      // An installed package that the launcher keeps out of its lists is hidden here too. One that
      // is not installed is shown regardless, since it can hold up the match.
      if (e.installed && !launcher_mod_package_listed(mods, e.package_id)) continue;
      // Tied to wording: a problem text containing "image" on a package that is not installed
      // turns on the disc hint below. Rewording that text would silence the hint.
      if (!e.installed && std::strstr(e.problem, "image")) other_dump = true;
      const int h = np->mod_plan_state ? np->mod_plan_state(ud, j) : -1;
      ImGui::PushID(j);
      if (e.installed)
        ImGui::TextColored(v4(t.ok), "OK");
      else
        ImGui::TextColored(v4(t.warn), "--");
      ImGui::SameLine();
      ImGui::TextUnformatted(e.name);
      ImGui::SameLine();
      const char* mark = e.builtin ? "  [built-in]" : "";
      // The first match wins: a failed download, then the stated problem, then installed, then
      // "not installed". An installed package with a problem text therefore shows OK and the
      // problem side by side.
      if (h == -2)
        ImGui::TextColored(v4(t.text_muted), "%s%s%s%s", e.version, "  \xE2\x80\x94 ",
                           "download failed", mark);
      else if (e.problem[0])
        ImGui::TextColored(v4(t.text_muted), "%s%s%s%s", e.version, "  \xE2\x80\x94 ", e.problem,
                           mark);
      else if (e.installed)
        ImGui::TextColored(v4(t.text_muted), "%s%s%s%s", e.version, "", "", mark);
      else
        ImGui::TextColored(v4(t.text_muted), "%s%s%s%s", e.version, "  \xE2\x80\x94 ",
                           "not installed", mark);
      // The download arrow, inert: nothing from a host is downloaded in this build.
      const float s = ImGui::GetTextLineHeight() + 4;
      ImGui::SameLine(std::max(0.0f, ImGui::GetContentRegionMax().x - s));
      // Reserves the square and gives the tooltip something to hover; its click result is ignored.
      ImGui::InvisibleButton("##get", ImVec2(s, s));
      {
        // The arrow is drawn inside the button's rectangle in fractions of its side. With a side
        // of 20, the shaft runs from 4 to 15 below the top and the head from 10.4 to its tip at
        // 16.
        const ImVec2 a = ImGui::GetItemRectMin();
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImU32 c = ImGui::GetColorU32(
            ImVec4(t.text_muted[0], t.text_muted[1], t.text_muted[2], t.text_muted[3] * 0.45f));
        dl->AddLine(ImVec2(a.x + s * 0.5f, a.y + s * 0.2f), ImVec2(a.x + s * 0.5f, a.y + s * 0.75f),
                    c, 1.5f);
        dl->AddTriangleFilled(ImVec2(a.x + s * 0.28f, a.y + s * 0.52f),
                              ImVec2(a.x + s * 0.72f, a.y + s * 0.52f),
                              ImVec2(a.x + s * 0.5f, a.y + s * 0.8f), c);
      }
      if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s %s cannot be downloaded from the host in this build", e.name,
                          e.version);
      // Walks the text without copying it: "alpha\nbe" prints 5 characters, then 2, and stops at
      // the terminator. Empty text prints nothing, and a newline at the very end adds no extra
      // line.
      for (const char* line = e.host_features; *line;) {
        const char* end = std::strchr(line, '\n');
        const int len = static_cast<int>(end ? end - line : static_cast<long>(std::strlen(line)));
        ImGui::Indent(24);
        ImGui::TextColored(v4(t.text_muted), "host runs: %.*s", len, line);
        ImGui::Unindent(24);
        line = end ? end + 1 : line + len;
      }
      ImGui::Separator();
      ImGui::PopID();
    }
    ImGui::EndChild();
    // Missing mods give the warnings, a complete nonempty plan gives the green line, and an empty
    // plan gives neither, as the list has already said so.
    if (M > 0) {
      ImGui::Spacing();
      ImGui::TextColored(v4(t.warn),
                         "%d mod(s) unavailable. The match cannot start until they are.", M);
      if (other_dump)
        ImGui::TextColored(v4(t.warn), "%s",
                           tr("One or more mods target a different dump of this game than yours. "
                              "Downloading will not "
                              "help \xE2\x80\x94 the host and you need the same disc image."));
      ImGui::TextColored(v4(t.text_muted), "%s",
                         tr("This build cannot download mods from the host yet. Install them "
                            "yourself to play. You can "
                            "stay in the lobby \xE2\x80\x94 the match simply will not start until "
                            "every player has them."));
      char error[256] = "";
      if (np->mod_transfer_error && np->mod_transfer_error(ud, error, sizeof error) && error[0]) {
        error[sizeof error - 1] = '\0';
        ImGui::TextColored(v4(t.warn), "Transfer failed: %s", error);
      }
    } else if (P > 0) {
      ImGui::Spacing();
      ImGui::TextColored(v4(t.ok), "%s", tr("You have every mod this lobby needs."));
    }
  }
  if (m->np_mod_status[0]) ImGui::TextColored(v4(t.warn), "%s", m->np_mod_status);
  ImGui::PopTextWrapPos();
  ImGui::Spacing();
  // Shared by host and guest. Clearing the flag together with the popup keeps the next frame from
  // opening it again.
  if (ImGui::Button(tr("Close"), ImVec2(120, 0)) || !open) {
    m->np_lobby_flags[1] = 0;
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}
