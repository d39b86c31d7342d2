// The launcher's modal dialogs, drawn every frame after the footer in a fixed order, each opened by
// a model flag; and the setup progress modal shown while a background job runs.
#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher_ui.h"
#include "platform/launcher_pickers.h"

namespace {

// Turns flags in the launcher model into ImGui modals and reports button presses back through
// launcher_model calls. Most dialogs go through modal(), which opens and closes the popup to
// follow its flag, so their buttons only tell the model. The skip and restore dialogs open by flag
// too but close themselves in their button handlers. The progress modal is separate: it has no
// buttons, reads the job fields each frame and shortens the status text until it fits two lines. A
// popup that was begun must be ended by whoever got true back.
ImVec4 v4(const float* c) { return ImVec4(c[0], c[1], c[2], c[3]); }

void centre_next() {
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
}

// Opens the popup while the flag is set; false when it is not showing.
bool modal(const char* title, bool flag) {
  // The title is also the popup's ID, so the check, the open and the begin must use the same
  // string.
  if (flag && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
  centre_next();
  if (!ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return false;
  // The model cleared the flag while the popup was still open. CloseCurrentPopup works only inside
  // the popup, so it is begun once more, closed and ended here; the caller must call EndPopup only
  // after true.
  if (!flag) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
    return false;
  }
  return true;
}

// Wraps at a fixed width from the cursor, since an auto-resizing window has no width of its own to
// wrap to. A null colour means the style's text colour. Text goes through "%s" or unformatted, so
// a percent sign in it is printed as it is.
void wrapped(float width, const ImVec4* colour, const char* text) {
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  if (colour)
    ImGui::TextColored(*colour, "%s", text);
  else
    ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
}

// "Switch BIOS?" and "BIOS not ready to Play" share their form.
void bios_dialog(LauncherModel* m, const LauncherTheme& t, bool play) {
  const float W = play ? 440.0f : 420.0f;
  const bool prepare = launcher_model_bios_prepare_available(m) != 0;
  if (prepare)
    wrapped(W, nullptr, launcher_model_bios_prepare_note(m));
  else
    wrapped(W, nullptr,
            tr(play ? "The selected retail BIOS is not compiled into this build. Generate & "
                      "rebuild with it (same disc "
                      "and toolchain), switch to OpenBIOS to Play without rebuilding, or cancel "
                      "and keep the current "
                      "selection."
                    : "This retail BIOS is not compiled into the current build yet. Generate & "
                      "rebuild will emit its "
                      "BIOS C and rebuild the game binary with your current disc and toolchain. "
                      "OpenBIOS switches "
                      "never need this \xE2\x80\x94 use Use OpenBIOS instead."));
  ImGui::Dummy(ImVec2(0, 8));
  char line[700];
  // The Play prompt is about the selection already in force, the switch prompt about the one still
  // waiting for an answer.
  const char* sel = play ? m->cur.bios_path : m->pending_bios_path;
  if (sel[0])
    std::snprintf(line, sizeof line, "%s %s", tr(play ? "Current selection:" : "Selected:"), sel);
  else
    std::snprintf(line, sizeof line, "%s",
                  tr(play ? "Current selection: OpenBIOS" : "Selected: OpenBIOS"));
  const ImVec4 muted = v4(t.text_muted), warn = v4(t.warn);
  wrapped(W, &muted, line);
  if (m->bios_status[0]) {
    ImGui::Dummy(ImVec2(0, 6));
    wrapped(W, &warn, m->bios_status);
  }
  ImGui::Dummy(ImVec2(0, 12));
  const bool hook = m->prepare_generate || m->prepare_disc;
  // The prepare route needs no disc. Otherwise a selected disc with a path and at least one of the
  // two hooks are required; with a hook but no disc the tooltip asks for a disc, and without a
  // hook it says generating is unavailable.
  const bool can = prepare || (m->media_selected && m->media_path[0] && hook);
  ImGui::BeginDisabled(!can);
  if (ImGui::Button(
          prepare ? launcher_model_bios_prepare_button(m) : tr("Generate & rebuild\xE2\x80\xA6"),
          ImVec2(200, 32))) {
    if (play)
      launcher_model_bios_play_generate(m);
    else
      launcher_model_bios_confirm_accept(m);
  }
  ImGui::EndDisabled();
  if (!can)
    tooltip_now(hook ? tr("Select a disc image first")
                     : tr("Generate is unavailable (project/SDK not found).\nLaunch from Ostrel "
                          "Launcher, or run the "
                          "game from its source tree (src/current)."));
  ImGui::SameLine();
  if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(130, 32))) {
    if (play) {
      launcher_model_bios_play_use_openbios(m);
    } else {
      // The pending switch is dropped before the new request is made; in the other order the
      // cancel could undo the request.
      launcher_model_bios_confirm_cancel(m);
      launcher_model_request_bios_path(m, "");
    }
  }
  ImGui::SameLine();
  // No button here closes the popup. Once the model clears the flag, modal() closes it on a later
  // frame.
  if (ImGui::Button(tr("Cancel"), ImVec2(100, 32))) {
    if (play)
      launcher_model_bios_play_cancel(m);
    else
      launcher_model_bios_confirm_cancel(m);
  }
}

// Measures the text wrapped to the width left at the cursor, so it must run inside the window, and
// at the position, where the text will be drawn. The user pointer carries the height limit as a
// float.
bool fits_two_lines(const std::string& s, void* user) {
  const float max = *static_cast<float*>(user);
  return ImGui::CalcTextSize(s.c_str(), nullptr, false, ImGui::GetContentRegionAvail().x).y <= max;
}

}  // namespace

// The matches are case-sensitive, and "WARNING" counts only at the start of the job text. Either
// pointer may be null.
bool progress_status_is_warning(const char* job_text, const char* status) {
  if (job_text && job_text[0])
    if (std::strncmp(job_text, "WARNING", 7) == 0 || std::strstr(job_text, "Do not close"))
      return true;
  return status && std::strstr(status, "DO NOT") != nullptr;
}

// Finds by binary search how many bytes can stay in front of an ellipsis, with the caller's fits
// test as the judge. Text that already fits is returned without an ellipsis.
std::string progress_fit_status(const std::string& status, bool (*fits)(const std::string&, void*),
                                void* user) {
  std::string s = status.substr(0, 259);
  if (fits(s, user)) return s;
  static const std::string kEll = "\xE2\x80\xA6";
  // lo is the longest cut accepted so far and hi the longest still possible. With 10 ASCII bytes
  // of which 6 fit, mid goes 5 (fits), 8 (too long, hi = 7), 6 (fits), 7 (too long, hi = 6), and n
  // becomes 6.
  size_t lo = 0, hi = s.size(), n = 0;
  for (;;) {
    // Rounds up so that lo = 5, hi = 6 tests 6; rounding down would give 5 again and leave 6
    // untried.
    size_t mid = (lo + hi + 1) / 2;
    // Back off continuation bytes also when mid reached hi, or the cut would split a character.
    while (mid > 0 && mid < s.size() && (static_cast<unsigned char>(s[mid]) & 0xC0) == 0x80) --mid;
    // Backing off can bring mid down to lo, and the loop would then make no progress. This exit
    // also keeps mid above 0 below, so mid - 1 cannot wrap round.
    if (mid <= lo) {
      n = lo;
      break;
    }
    if (fits(s.substr(0, mid) + kEll, user)) {
      if (mid >= hi) {
        n = mid;
        break;
      }
      lo = mid;
    } else {
      hi = mid - 1;
      if (lo >= hi) {
        n = lo;
        break;
      }
    }
  }
  return s.substr(0, n) + kEll;
}

void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme& t) {
  // Requested on every call, so the modal stays up for as long as the caller keeps drawing it.
  ImGui::OpenPopup("Setup progress");
  ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(480, 0), ImGuiCond_Always);
  if (ImGui::BeginPopupModal("Setup progress", nullptr,
                             ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    const float L = ImGui::GetTextLineHeight();
    // A job without a title of its own (generate, rebuild) is headed by the setup action.
    const char* heading = m->job_title[0]                             ? m->job_title
                          : m->generate_label && m->generate_label[0] ? m->generate_label
                                                                      : tr("Setup");
    ImGui::TextColored(v4(t.accent), "%s", heading);
    char line[320];
    // The translated text is used as the format, so a translation must keep exactly one %s. Longer
    // results are cut to the buffer.
    std::snprintf(line, sizeof line,
                  tr("Please wait \xE2\x80\x94 %s is working. Do not close this window."),
                  m->title && m->title[0] ? m->title : tr("this game"));
    ImGui::PushTextWrapPos(right);
    ImGui::TextColored(v4(t.text_muted), "%s", line);
    ImGui::PopTextWrapPos();
    ImGui::Dummy(ImVec2(0, 14));
    const std::string status = m->job_text[0] ? m->job_text : tr("Working\xE2\x80\xA6");
    const bool warning = progress_status_is_warning(m->job_text, status.c_str());
    // Two lines plus one pixel of slack: a line height of 16 gives 33, which admits 32 but not the
    // 48 of three lines.
    float max = 2 * L + 1;
    const std::string shown = progress_fit_status(status, fits_two_lines, &max);
    const ImVec2 P = ImGui::GetCursorPos();
    ImGui::PushTextWrapPos(right);
    ImGui::TextColored(v4(warning ? t.warn : t.accent), "%s", shown.c_str());
    ImGui::PopTextWrapPos();
    // Moves on by the full two-line height whatever the status needed, so the bar does not jump
    // when the text changes length.
    ImGui::SetCursorPos(ImVec2(P.x, P.y + max));
    ImGui::Dummy(ImVec2(0, 8));
    // A negative job_progress means no known fraction, and job_pulse is shown instead: 0.25 fills
    // a quarter, -1 shows the pulse value.
    ImGui::ProgressBar(m->job_progress >= 0 ? m->job_progress : m->job_pulse, ImVec2(-1, 14), "");
    if (m->job_error[0]) {
      ImGui::Dummy(ImVec2(0, 8));
      ImGui::PushTextWrapPos(right);
      ImGui::TextColored(v4(t.warn), "%s", m->job_error);
      ImGui::PopTextWrapPos();
    }
    ImGui::EndPopup();
  }
}

void draw_dialogs(LauncherModel* m, const LauncherTheme& t) {
  // The second argument of modal() is the model's flag; the popup is left begun on true, hence the
  // EndPopup in each of these blocks.
  if (modal("Switch BIOS?", m->bios_confirm_open)) {
    bios_dialog(m, t, false);
    ImGui::EndPopup();
  }
  if (modal("BIOS not ready to Play", m->bios_play_prompt_open)) {
    bios_dialog(m, t, true);
    ImGui::EndPopup();
  }
  const ImVec4 warn = v4(t.warn), muted = v4(t.text_muted);
  if (modal("Optimize FMV Playback?", m->pgo_confirm_open)) {
    wrapped(460, nullptr,
            tr("This will rebuild an instrumented binary, run the intro FMV in PGO training mode "
               "(video window open "
               "\xE2\x80\x94 do not close or interact with it), then rebuild the game with those "
               "profiles. Existing "
               "generated C is reused; the setup wizard is not run."));
    ImGui::Dummy(ImVec2(0, 8));
    wrapped(460, &warn,
            tr("Expect several minutes. Keep this launcher open until training finishes, then the "
               "optimized binary "
               "relaunches."));
    ImGui::Dummy(ImVec2(0, 6));
    wrapped(
        460, &muted,
        tr("Each peer may run this independently for rollback netplay. Digests must still match."));
    ImGui::Dummy(ImVec2(0, 12));
    if (ImGui::Button(tr("Start training"), ImVec2(160, 32))) launcher_model_pgo_confirm_accept(m);
    ImGui::SameLine();
    if (ImGui::Button(tr("Cancel"), ImVec2(100, 32))) launcher_model_pgo_confirm_cancel(m);
    ImGui::EndPopup();
  }
  if (modal("Apply FMV Timing Opt?", m->fmv_timing_confirm_open)) {
    wrapped(460, nullptr,
            tr("This regenerates game C from game.toml (including load_charge_batch for VLC "
               "leaves), then rebuilds. "
               "It does not disable load-delay and does not run PGO training."));
    ImGui::Dummy(ImVec2(0, 8));
    wrapped(460, &warn,
            tr("Expect a few minutes for generate + rebuild. The launcher will relaunch the new "
               "binary when done."));
    ImGui::Dummy(ImVec2(0, 6));
    wrapped(
        460, &muted,
        tr("Both peers need the same load_charge_batch setting for matching rollback digests."));
    ImGui::Dummy(ImVec2(0, 12));
    if (ImGui::Button(tr("Generate & rebuild"), ImVec2(180, 32)))
      launcher_model_fmv_timing_confirm_accept(m);
    ImGui::SameLine();
    if (ImGui::Button(tr("Cancel"), ImVec2(100, 32))) launcher_model_fmv_timing_confirm_cancel(m);
    ImGui::EndPopup();
  }
  // This dialog does not use modal(), so clearing the flag alone does not close it; each button
  // must close the popup too. The model call has to clear the flag, or the next frame would open
  // it again.
  if (m->skip_confirm_open && !ImGui::IsPopupOpen("Skip the launcher on boot?"))
    ImGui::OpenPopup("Skip the launcher on boot?");
  centre_next();
  if (ImGui::BeginPopupModal("Skip the launcher on boot?", nullptr,
                             ImGuiWindowFlags_AlwaysAutoResize)) {
    // This program keeps the switch in settings.toml (config.ini has no SkipLauncher key here).
    wrapped(420, nullptr,
            tr("The launcher will no longer appear - the game boots straight in. Run with "
               "\"--launcher\" or set "
               "\"skip_launcher = false\" under [launcher] in settings.toml to bring it back."));
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
      launcher_model_skip_cancel(m);
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (ImGui::Button(tr("Skip on Boot"), ImVec2(140, 0))) {
      launcher_model_skip_confirm(m);
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  // The netplay dialogs are optional: with no function registered, nothing is drawn here.
  if (const auto f = launcher_ui_screens().draw_netplay_dialogs) f(m, t);
  if (m->restore_confirm_open && !ImGui::IsPopupOpen("Restore default settings?"))
    ImGui::OpenPopup("Restore default settings?");
  centre_next();
  if (ImGui::BeginPopupModal("Restore default settings?", nullptr,
                             ImGuiWindowFlags_AlwaysAutoResize)) {
    wrapped(420, nullptr,
            tr("This resets display, audio, controller, and launcher choices. Your selected ROM, "
               "SRAM, and save states "
               "are not changed."));
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
      launcher_model_cancel_restore_defaults(m);
      ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Same pattern as the skip dialog: tell the model first, then close the popup by hand.
    if (ImGui::Button(tr("Restore Defaults"), ImVec2(150, 0))) {
      launcher_model_restore_defaults(m);
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
}
