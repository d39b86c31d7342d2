// The netplay screens' shared modal dialogs: Automatch with Match found, Player Name (with the
// sign-in section), Report Message, Join Lobby (a locked lobby's password) and Ignored & Blocked
// (the moderation list). Each opens itself from its model flag and closes by its own buttons.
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

// Internal to this file through the unnamed namespace, so the same helper in another file does not
// clash when the two are linked.
ImVec4 v4(const float* c) { return ImVec4(c[0], c[1], c[2], c[3]); }

constexpr ImGuiWindowFlags kModal = ImGuiWindowFlags_AlwaysAutoResize;

// The automatch queue record (292 bytes) the table fills.
struct NetplayAutomatchQueue {
  // The fields are plain char arrays, so there is no padding: 48 + 64 + 128 + 52 = 292. The table
  // writes into this layout by position, so sizes and order must not change on this side alone.
  char id[48];
  char label[64];
  char description[128];
  char release[52];
};
static_assert(sizeof(NetplayAutomatchQueue) == 292,
              "the queue record's size is part of the table's contract");

// np_report_reason is an index into this table. The key is what goes to report_message and the
// label is what the user sees. The bounds 6 and 7 are written out where the table is used, so
// adding a reason means changing those as well.
const struct {
  const char* key;
  const char* label;
} kReasons[7] = {{"harassment", "Harassment"},
                 {"hate_speech", "Hate speech"},
                 {"threats", "Threats"},
                 {"sexual_content", "Sexual content"},
                 {"spam", "Spam"},
                 {"cheating_claim", "Cheating claim"},
                 {"other", "Something else"}};

// Shown for both kinds of refusal: by the name_rejected check and by a failed claim_name.
const char kNameRefused[] = "That name can't be used. Please pick another one.";

}  // namespace

// Handles two popups. The queue list follows a model flag like the other dialogs, while Match
// found follows the state reported by the table and can appear when the list is closed.
void draw_netplay_automatch_modal(LauncherModel* m, const LauncherTheme& t) {
  const RecompLauncherCNetplayCallbacks* np = np_table(m);
  if (!np) return;
  void* ud = np->user_data;
  if (m->np_automatch_open && !ImGui::IsPopupOpen("Automatch")) ImGui::OpenPopup("Automatch");
  np_centre_next_window();
  if (ImGui::BeginPopupModal("Automatch", nullptr, kModal)) {
    np_wrapped_text(
        460, t.text,
        tr("Pick a queue. The server owns these settings for the whole match -- both players "
           "agreed to "
           "them by queueing here, so neither side can change them once a pair is found."));
    ImGui::Spacing();
    // A table without the count callback is treated like a server with no queues.
    const int n = np->automatch_queue_count ? np->automatch_queue_count(ud) : 0;
    if (n == 0) ImGui::TextColored(v4(t.warn), "%s", tr("This server has no automatch queues."));
    for (int i = 0; i < n && np->automatch_queue_get; ++i) {
      NetplayAutomatchQueue q{};
      if (!np->automatch_queue_get(ud, i, &q, 0)) continue;
      // The table fills the record, so the last byte of each array is forced to zero before the
      // text is used as a string: index 47 of 48, 63 of 64, 127 of 128 and 51 of 52.
      q.id[47] = q.label[63] = q.description[127] = q.release[51] = '\0';
      // Two queues may carry the same label, and the index keeps their buttons distinct.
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

  // State 2 asks this player for an answer and state 3 waits for the opponent's. In other states
  // the function returns before drawing the popup and resets the marker, so the next match can
  // open it again.
  const int s = np->automatch_state ? np->automatch_state(ud) : 0;
  if (s != 2 && s != 3) {
    m->np_match_found_shown = false;
    return;
  }
  // Opens the popup once per match. The marker stays set when the state goes from 2 to 3, so
  // accepting changes the contents of the same popup instead of opening another.
  if (!m->np_match_found_shown) {
    m->np_match_found_shown = true;
    ImGui::OpenPopup("Match found");
  }
  np_centre_next_window();
  if (!ImGui::BeginPopupModal("Match found", nullptr, kModal)) return;
  RecompLauncherCAutomatchMatch match{};
  // The details may not be available even though a match exists. The popup then uses general
  // wording, and the buttons still work.
  const bool have = np->automatch_match_get && np->automatch_match_get(ud, &match);
  if (have) {
    match.opponent_name[63] = match.opponent_handle[63] = match.country[3] = match.queue_name[63] =
        '\0';
    np_draw_country_flag(t, match.country);
    ImGui::TextUnformatted(match.opponent_name[0] ? match.opponent_name : tr("Opponent"));
    if (match.opponent_handle[0])
      ImGui::TextColored(v4(t.text_muted), "@%s", match.opponent_handle);
    ImGui::Spacing();
    if (match.queue_name[0]) ImGui::TextColored(v4(t.text_muted), "Queue: %s", match.queue_name);
    // A negative latency means it is not known; 0 is a real value and is shown as ~0 ms.
    if (match.latency_ms < 0)
      ImGui::TextColored(v4(t.text_muted), "%s", tr("Estimated latency: unknown"));
    else
      ImGui::TextColored(v4(t.text_muted), "Estimated latency: ~%d ms", match.latency_ms);
    ImGui::Spacing();
  } else {
    ImGui::TextUnformatted(tr("An opponent is ready."));
    ImGui::Spacing();
  }
  if (s == 3) {
    ImGui::Text("Waiting for ");
    ImGui::SameLine(0, 0);
    ImGui::TextColored(v4(t.link), "%s",
                       (have && match.opponent_name[0]) ? match.opponent_name : "the other player");
    ImGui::SameLine(0, 0);
    ImGui::TextUnformatted(" to accept...");
    ImGui::Spacing();
    ImGui::TextColored(v4(t.text_muted), "%s",
                       tr("If they decline you go back to the front of the queue, not the back."));
  } else {
    // The countdown changes to the warning colour at five seconds: 6 is still drawn in the normal
    // colour, 5 is not.
    if (have)
      ImGui::TextColored(v4(match.seconds_left > 5 ? t.text : t.warn), "Auto-declines in %ds",
                         match.seconds_left);
    ImGui::Spacing();
    // Neither answer closes the popup here. The state reported afterwards decides whether the
    // waiting text appears or the popup stops being drawn.
    if (ImGui::Button(tr("Accept"), ImVec2(140, 34)) && np->automatch_answer)
      np->automatch_answer(ud, 1);
    ImGui::SameLine();
    if (ImGui::Button(tr("Decline"), ImVec2(140, 34)) && np->automatch_answer)
      np->automatch_answer(ud, 0);
    ImGui::TextColored(v4(t.text_muted), "%s",
                       tr("Declining or letting this lapse puts you on a short queue cooldown."));
  }
  ImGui::EndPopup();
}

// Stores a guest's name and passes it to the table if there is one. A lobby title that was
// generated from the old name follows the change; one the user typed is kept.
void np_commit_local_name(LauncherModel* m, const char* name) {
  char old_default[96];
  // Must be built before player_name is overwritten, since it is compared with the present title.
  // Going from Red to Blue turns "Red's Lobby" into "Blue's Lobby", while "Friday games" stays. An
  // empty title counts as generated and is filled in.
  std::snprintf(old_default, sizeof old_default, "%s's Lobby", m->cur.player_name);
  const bool own_lobby_name =
      m->np_lobby_title[0] && std::strcmp(m->np_lobby_title, old_default) != 0;
  safe_copy(m->cur.player_name, sizeof m->cur.player_name, name);
  if (!own_lobby_name)
    std::snprintf(m->np_lobby_title, sizeof m->np_lobby_title, "%s's Lobby", np_effective_name(m));
  const RecompLauncherCNetplayCallbacks* np = np_table(m);
  if (np && np->set_player_name) np->set_player_name(np->user_data, m->cur.player_name);
}

// The name is edited in np_name_edit and reaches the rest of the launcher only on Save. Where it
// goes depends on signed_in, which is worked out anew each frame from the sign-in state.
void draw_netplay_player_modal(LauncherModel* m, const LauncherTheme& t) {
  if (m->np_name_modal_open && !ImGui::IsPopupOpen("Player Name")) ImGui::OpenPopup("Player Name");
  np_centre_next_window();
  if (!ImGui::BeginPopupModal("Player Name", nullptr, kModal)) return;
  const RecompLauncherCNetplayCallbacks* np = np_table(m);
  void* ud = np ? np->user_data : nullptr;
  bool signed_in = false;
  // The whole sign-in section needs a table that supports it. Otherwise signed_in stays false and
  // Save takes the guest path.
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
      np_wrapped_text(
          360, t.text_muted,
          tr("Finish signing in on the page that opened in your browser, then come back here."));
    } else {
      np_wrapped_text(360, t.text_muted,
                      tr("Sign in with Discord so your name is yours across sessions. Optional "
                         "\xE2\x80\x94 you can play as a guest."));
      if (ImGui::Button(tr("Sign in with Discord"), ImVec2(200, 0)) && np->begin_sign_in) {
        // A non-zero result means the sign-in could not be started. The reason goes into
        // np_name_error, which is drawn under the name field further down.
        if (np->begin_sign_in(ud)) {
          const char* why = np->sign_in_message ? np->sign_in_message(ud) : nullptr;
          safe_copy(m->np_name_error, sizeof m->np_name_error,
                    (why && why[0]) ? why : "Could not start the sign-in.");
        } else {
          m->np_name_error[0] = '\0';
        }
      }
      // State 3 carries a message from an attempt that has ended. It is read from the table each
      // frame, apart from np_name_error, so editing the name does not clear it.
      const char* why = (s == 3 && np->sign_in_message) ? np->sign_in_message(ud) : nullptr;
      if (why && why[0]) np_wrapped_text(360, t.warn, why);
    }
    ImGui::Spacing();
    ImGui::Separator();
    ImGui::Spacing();
  }
  ImGui::TextColored(v4(t.text_muted), "%s",
                     tr(signed_in ? "Display name (other players see this)" : "Player name"));
  ImGui::SetNextItemWidth(320);
  // Has to come directly before the field, because it acts on the next widget. Doing it only on
  // the first frame leaves the user free to move the focus afterwards.
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();  // the name can be typed at once
  const bool enter = ImGui::InputText("##player_name", m->np_name_edit, sizeof m->np_name_edit,
                                      ImGuiInputTextFlags_EnterReturnsTrue);
  if (ImGui::IsItemEdited())
    m->np_name_error[0] = '\0';
  else if (m->np_name_error[0])
    np_wrapped_text(320, t.warn, m->np_name_error);
  ImGui::Spacing();
  bool close = false;
  if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
    // Puts the name in use back into the edit buffer, so an abandoned edit is not there at the
    // next opening.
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
  // Enter can arrive while Save is disabled, so an empty name is refused again here.
  if ((enter || save) && m->np_name_edit[0]) {
    // A non-zero result means refused. This check comes first for guests and signed-in players
    // alike, so a refused name is neither claimed nor stored; the dialog stays open with the
    // error.
    if (np && np->name_rejected && np->name_rejected(ud, m->np_name_edit)) {
      safe_copy(m->np_name_error, sizeof m->np_name_error, kNameRefused);
    } else if (np && signed_in) {
      // A signed-in player has to claim the name first, and non-zero means the claim failed. Only
      // then is the name passed on, and cur.player_name is not changed on this path. A table
      // without claim_name skips the claim.
      if (np->claim_name && np->claim_name(ud, m->np_name_edit)) {
        safe_copy(m->np_name_error, sizeof m->np_name_error, kNameRefused);
      } else {
        if (np->set_player_name) np->set_player_name(ud, m->np_name_edit);
        close = true;
      }
    } else {
      // The guest path also works without a table, since np_commit_local_name checks for one
      // itself.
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

// Returns true only when the report was accepted, and then clears the open flag itself; the caller
// has only the popup left to close. On failure the flag stays set, so the dialog remains with the
// reason and note intact.
bool np_send_report(LauncherModel* m) {
  const RecompLauncherCNetplayCallbacks* np = np_table(m);
  // Without a message id there is nothing to report. This case returns false without setting an
  // error text.
  if (!np || !np->report_message || !m->np_report_message_id[0]) return false;
  // The index is checked before it is used on kReasons; a value outside 0 to 6 becomes 0, the
  // first reason.
  if (m->np_report_reason < 0 || m->np_report_reason > 6) m->np_report_reason = 0;
  // The callback takes a list of ids with a count, so the single message is wrapped in a
  // one-element array.
  const char* ids[1] = {m->np_report_message_id};
  if (np->report_message(np->user_data, ids, 1, kReasons[m->np_report_reason].key,
                         m->np_report_note) != 0) {
    safe_copy(m->np_report_error, sizeof m->np_report_error,
              "Could not send the report. Are you still connected?");
    return false;
  }
  m->np_report_open = false;
  safe_copy(m->np_status, 160, "Report sent to the moderation queue.");
  return true;
}

void draw_netplay_report_modal(LauncherModel* m, const LauncherTheme& t) {
  if (m->np_report_open && !ImGui::IsPopupOpen("Report Message"))
    ImGui::OpenPopup("Report Message");
  np_centre_next_window();
  ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
  if (!ImGui::BeginPopupModal("Report Message", nullptr, kModal)) return;
  char sender[96] = "";
  emoji_display(m->np_report_sender, sender, sizeof sender);
  ImGui::TextColored(v4(t.text_muted), "%s", tr("Reporting a message from"));
  ImGui::SameLine(0, 5);
  ImGui::TextUnformatted(sender);
  ImGui::Spacing();
  // Needed here as well as in np_send_report, because the combo preview reads kReasons on every
  // frame, before anything is sent.
  if (m->np_report_reason < 0 || m->np_report_reason > 6) m->np_report_reason = 0;
  ImGui::TextColored(v4(t.text_muted), "%s", tr("Reason"));
  ImGui::SetNextItemWidth(260);
  if (ImGui::BeginCombo("##report_reason", tr(kReasons[m->np_report_reason].label))) {
    for (int i = 0; i < 7; ++i)
      if (ImGui::Selectable(tr(kReasons[i].label), i == m->np_report_reason))
        m->np_report_reason = i;
    ImGui::EndCombo();
  }
  ImGui::Spacing();
  ImGui::TextColored(v4(t.text_muted), "%s", tr("Anything to add (optional)"));
  ImGui::SetNextItemWidth(460);
  ImGui::InputTextWithHint("##report_note", tr("What happened, in a sentence"), m->np_report_note,
                           sizeof m->np_report_note);
  ImGui::Spacing();
  np_wrapped_text(460, t.text_muted,
                  tr("The server already has the message and records its own copy, along with a "
                     "little of the conversation "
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
  // The same conditions np_send_report tests, so the button cannot be pressed in the cases that
  // would fail without an explanation.
  ImGui::BeginDisabled(!(np && np->report_message && m->np_report_message_id[0]));
  if (ImGui::Button(tr("Send Report"), ImVec2(150, 0)) && np_send_report(m))
    ImGui::CloseCurrentPopup();
  ImGui::EndDisabled();
  ImGui::EndPopup();
}

// Joins the lobby selected in the list. The entry is fetched when Join is pressed, so nothing
// depends on a copy taken when the dialog opened.
void draw_netplay_join_modal(LauncherModel* m, const LauncherTheme& t) {
  if (m->np_password_modal_open && !ImGui::IsPopupOpen("Join Lobby"))
    ImGui::OpenPopup("Join Lobby");
  np_centre_next_window();
  if (!ImGui::BeginPopupModal("Join Lobby", nullptr, kModal)) return;
  ImGui::TextColored(v4(t.text_muted), "%s", tr("Password"));
  ImGui::SetNextItemWidth(320);
  if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
  ImGui::InputText("##lobby_password", m->np_direct_password, sizeof m->np_direct_password,
                   ImGuiInputTextFlags_Password);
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
      // A local UDP port must be found before the join, because its bind text is an argument to
      // join_lobby. A non-zero result means none was found, and the join is not attempted.
      if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) {
        safe_copy(m->np_status, 160, "No free UDP port near 7778. Try again.");
      } else {
        // The id is compared and passed on as a string, so its last byte is forced to zero first.
        e.id[sizeof e.id - 1] = '\0';
        // 0 means joined, -2 a wrong password and -3 no LAN lobby at the address; other values get
        // a general message. After a failure the dialog stays open for another try.
        const int answer = np->join_lobby(np->user_data, e.id, m->np_direct_password, bind);
        if (answer == -2)
          safe_copy(m->np_status, 160, "Incorrect password.");
        else if (answer == -3)
          safe_copy(m->np_status, 160, "No LAN/Direct IP lobby at that address.");
        else if (answer != 0)
          safe_copy(m->np_status, 160, "Could not join lobby.");
        else {
          // A LAN entry is marked by the "lan:" prefix of its id, and the address follows those
          // four characters: "lan:host" gives the room address "host". For other lobbies the
          // address is cleared, so one from an earlier LAN room does not linger.
          const bool lan = std::strncmp(e.id, "lan:", 4) == 0;
          m->np_lan = lan;
          safe_copy(m->np_room_address, sizeof m->np_room_address, lan ? e.id + 4 : "");
          // An entry's own limit is used when it is at least 2. With 0 or 1 the launcher's limit
          // for that kind of room is used instead.
          m->np_room_players =
              e.max_players > 1 ? e.max_players : launcher_model_netplay_room_max_players(m, lan);
          m->np_password_modal_open = false;
          // np_status is shared, so the message of an earlier failed try is removed on success.
          m->np_status[0] = '\0';
          ImGui::CloseCurrentPopup();
        }
      }
    }
  }
  ImGui::EndPopup();
}

// Reads the moderation list directly and needs no callback table, so it works without netplay
// callbacks.
void draw_netplay_moderation_modal(LauncherModel* m, const LauncherTheme& t) {
  if (m->np_ignore_list_open && !ImGui::IsPopupOpen("Ignored & Blocked"))
    ImGui::OpenPopup("Ignored & Blocked");
  np_centre_next_window();
  ImGui::SetNextWindowSize(ImVec2(520, 0), ImGuiCond_Appearing);
  if (!ImGui::BeginPopupModal("Ignored & Blocked", nullptr, kModal)) return;
  const int n = recomp_moderation_count();
  if (n == 0) {
    ImGui::TextColored(v4(t.text_muted), "%s", tr("Nobody is ignored or blocked."));
    ImGui::TextColored(v4(t.text_muted), "%s", tr("Right-click a player's name to add one."));
  } else {
    np_wrapped_text(480, t.text_muted,
                    tr("Names are only labels -- the list follows the account, so renaming does "
                       "not escape it."));
    if (ImGui::BeginTable("##mod_list", 3,
                          ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) {
      ImGui::TableSetupColumn(tr("Player"), ImGuiTableColumnFlags_WidthStretch, 1.0f);
      ImGui::TableSetupColumn(tr("State"), ImGuiTableColumnFlags_WidthFixed, 90);
      ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, 90);
      for (int i = 0; i < n; ++i) {
        char id[40] = "", label[64] = "";
        int level = 0;
        // An entry that cannot be read is skipped before PushID and TableNextRow, so it leaves no
        // empty row and no unmatched id.
        if (!recomp_moderation_get(i, id, sizeof id, label, sizeof label, &level)) continue;
        // The rows have identical Remove buttons, and the index tells ImGui which one was pressed.
        ImGui::PushID(i);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        char shown[96] = "";
        // The converted text is for display only. Remove below passes the stored label, not this
        // one.
        emoji_display(label[0] ? label : "(unknown)", shown, sizeof shown);
        ImGui::TextUnformatted(shown);
        ImGui::TableSetColumnIndex(1);
        // Level 2 is blocked; other levels of a listed player are shown as ignored.
        if (level == 2)
          ImGui::TextColored(v4(t.warn), "%s", tr("Blocked"));
        else
          ImGui::TextColored(v4(t.text_muted), "%s", tr("Ignored"));
        ImGui::TableSetColumnIndex(2);
        // The press is remembered rather than handled at once, so that PopID still runs before the
        // loop is left.
        const bool removed = ImGui::Button(tr("Remove"), ImVec2(84, 0));
        ImGui::PopID();
        if (removed) {
          // Level 0 takes the player off the list. Later indices and the count n are then out of
          // date, so the loop must not go on.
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

// Called each frame; a dialog that is not wanted returns early. The first four can run without a
// callback table: automatch returns by itself, the name and report dialogs test the pointer before
// using it, and moderation has no use for it.
void draw_netplay_dialogs(LauncherModel* m, const LauncherTheme& t) {
  draw_netplay_automatch_modal(m, t);
  draw_netplay_player_modal(m, t);
  draw_netplay_report_modal(m, t);
  draw_netplay_moderation_modal(m, t);
  // Joining, hosting and the network settings are not offered without a table, even if one of
  // their flags is set.
  if (!np_table(m)) return;
  draw_netplay_join_modal(m, t);
  draw_netplay_network_modal(m, t);
  draw_netplay_host_modal(m, t);
  draw_netplay_direct_modal(m, t);
}
