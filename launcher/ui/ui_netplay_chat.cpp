// The chat panel of the server chat and the room chat: title, a log that scrolls to a new
// message once, and an input line with Send. The caller owns the line, the last-seen sequence
// and the refocus flag; messages of ignored players are hidden.
#include <imgui.h>

#include <cstring>

#include "netplay/launcher_emoji.h"
#include "netplay/launcher_moderation.h"
#include "ui/launcher_ui.h"
#include "ui/ui_netplay.h"

namespace {

ImVec4 v4(const float* c) { return ImVec4(c[0], c[1], c[2], c[3]); }

}  // namespace

// False covers both a blank line and a failed send. The line is emptied only after success, so a
// failed message stays there to be sent again. Only spaces are trimmed: "  hi " becomes "hi".
bool chat_send_line(LauncherModel* m, const ChatPanelIo& io, const char* failure, char* line) {
  size_t a = 0, n = std::strlen(line);
  while (a < n && line[a] == ' ') ++a;
  while (n > a && line[n - 1] == ' ') --n;
  if (n == a) return false;
  // The two ranges can overlap, which memcpy does not allow.
  std::memmove(line, line + a, n - a);
  line[n - a] = '\0';
  char plain[1024];
  emoji_restore(line, plain);
  if (io.send(io.user_data, plain) != 0) {
    safe_copy(m->np_status, 160, failure);
    return false;
  }
  line[0] = '\0';
  return true;
}

void draw_chat_panel(LauncherModel* m, const LauncherTheme& t, const ChatPanelIo& io,
                     const char* id, const char* title, const char* empty_text, const char* hint,
                     const char* failure, char* line, uint32_t* seen, bool* refocus) {
  ImGui::PushID(id);
  ImGui::TextColored(v4(t.link), "%s", tr(title));
  ImGui::Spacing();
  const float r = ImGui::GetFrameHeight() + 10;
  const int n = io.count(io.user_data);
  // Leaves room below for the input row, but keeps the log at least 80 pixels high.
  const float log_h =
      ImGui::GetContentRegionAvail().y - r > 80 ? ImGui::GetContentRegionAvail().y - r : 80;
  ImGui::BeginChild("##chat_log", ImVec2(0, log_h), ImGuiChildFlags_Borders);
  ImGui::PushTextWrapPos(0);
  uint32_t last = 0;
  if (n <= 0) {
    ImGui::TextColored(v4(t.text_muted), "%s", tr(empty_text));
  } else {
    for (int i = 0; i < n; ++i) {
      NetplayChatMessage msg{};
      if (!io.get(io.user_data, i, &msg)) continue;
      // The table fills the record as raw bytes, so each text is ended here before being read as a
      // string.
      msg.sender[63] = msg.message_id[39] = msg.account_id[39] = msg.text[255] = '\0';
      // Set before the ignore test, so a hidden message also counts as the newest one.
      last = msg.sequence;
      char text[640] = "";
      if (msg.system) {
        emoji_display(msg.text, text, sizeof text);
        ImGui::TextColored(v4(t.text_muted), "%s", text);
        continue;
      }
      if (!msg.own && recomp_moderation_is_ignored(msg.account_id)) continue;
      ImGui::PushID(i);
      char sender[128] = "";
      emoji_display(msg.sender[0] ? msg.sender : "?", sender, sizeof sender);
      ImGui::TextColored(v4(msg.own ? t.ok : t.accent), "%s", sender);
      if (!msg.own) np_player_menu(m, t, msg.account_id, msg.sender, msg.message_id);
      ImGui::SameLine(0, 6);
      emoji_display(msg.text, text, sizeof text);
      ImGui::TextUnformatted(text);
      ImGui::PopID();
    }
  }
  // Scrolls only when the newest sequence has changed; otherwise a reader who scrolled up would be
  // pulled down on every frame. It must run inside the child, after the last message.
  if (last != *seen) {
    ImGui::SetScrollHereY(1.0f);
    *seen = last;
  }
  ImGui::PopTextWrapPos();
  ImGui::EndChild();

  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 72 - 8);
  // The focus request applies to the next widget, so it has to come before the input field.
  if (*refocus) {
    ImGui::SetKeyboardFocusHere();
    *refocus = false;
  }
  const bool enter = ImGui::InputTextWithHint(
      "##chat_edit", tr(hint), line, 256,
      ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackEdit,
      emoji_input_callback);
  ImGui::SameLine(0, 8);
  const bool pressed = ImGui::Button(tr("Send"), ImVec2(72, 0));
  // Enter ends the editing, so the next draw gives the field its focus back. Pressing Send does
  // not ask for that.
  if (enter) *refocus = true;
  if (enter || pressed) chat_send_line(m, io, failure, line);
  ImGui::PopID();
}
