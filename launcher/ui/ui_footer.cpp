// The footer: the view's own control on the left (skip-launcher checkbox, Restore Defaults), and
// on the right the QUIT GAME / NETPLAY button and the large PLAY / RESUME button whose tooltip
// says what is still missing. Pressing Play ends the launcher with the action "play".
#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdio>
#include <cstring>

#include "binds/launcher_files.h"
#include "launcher_model_patch.h"
#include "launcher_ui.h"
#include "ui_mods.h"

namespace {

// Scales the theme colour's own alpha by a; ImGui then applies the style's global alpha as well.
ImU32 col(const float* c, float a) {
  return ImGui::GetColorU32(ImVec4(c[0], c[1], c[2], c[3] * a));
}

// Null and empty both fall back to "ROM". The result may point into the model's own text, so it is
// used at once and not kept.
const char* noun(const LauncherModel* m) {
  return (m->media_noun && m->media_noun[0]) ? m->media_noun : "ROM";
}

// A disc not yet checked reads as 0, which the tooltip treats as unverified, like 3.
int disc_verdict(const LauncherModel* m) { return m->disc_checked ? m->disc_check.verdict : 0; }

// A mod selection that could not be saved holds for the run, but the player is told before the
// launcher closes: the first Play after a new failure stays here with it shown at the window's
// foot, the next one goes on.
bool play_after_mods_saved(const RecompLauncherCModProvider* mods) {
  // Outlives the frame and holds the last reason shown. With "disk full" on two presses running,
  // the first returns false and the second true; a different reason stops Play again.
  static std::string s_said;
  const char* why = mods && mods->save_failure ? mods->save_failure(mods->user_data) : nullptr;
  // Called on every pass, with empty text when there is no failure, and before the early return so
  // that it sees both cases.
  launcher_note_save_failure("mods/state.toml", why ? why : "");
  if (!why || !why[0] || s_said == why) return true;
  s_said = why;
  return false;
}

}  // namespace

// Names only the first obstacle found, in the order BIOS, media, disc check, running job. The
// order matters: a later message assumes that the earlier needs are met.
std::string play_disabled_tooltip(const LauncherModel* m) {
  char text[256];
  if (m->bios_label && m->bios_label[0] && launcher_model_bios_missing(m)) {
    std::snprintf(text, sizeof text, tr("Select the %s first"), m->bios_label);
  } else if (m->bios_used && !m->bios_ok) {
    // Passed through "%s" because it takes no argument; a percent sign in a translation would
    // otherwise be read as a format.
    std::snprintf(text, sizeof text, "%s",
                  tr("Select a valid BIOS first (or Use OpenBIOS when this build allows it)."));
  } else if (!m->media_selected || std::strcmp(m->media_size_label, "--") == 0) {
    // Here the translated text is itself the format, so each translation must keep its single %s.
    // A size label of "--" counts as no media even when a file is selected.
    std::snprintf(text, sizeof text, tr("Select a valid %s first"), noun(m));
  } else if (m->profile && m->profile->uses_disc &&
             (disc_verdict(m) == 0 || disc_verdict(m) == 3)) {
    std::snprintf(text, sizeof text, tr("Select a verified %s first"), noun(m));
  } else if (m->job_running) {
    std::snprintf(text, sizeof text, "%s", tr("Wait for the current setup job to finish"));
  } else {
    std::snprintf(text, sizeof text, tr("Select a valid %s first"), noun(m));
  }
  return text;
}

void draw_footer(LauncherModel* m, const LauncherTheme& t) {
  // Two origins are kept: window-local for placing widgets, and absolute screen coordinates for
  // the draw list.
  const ImVec2 origin = ImGui::GetCursorPos();
  const ImVec2 screen = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  const float x0 = origin.x, y0 = origin.y;
  // Top of the button row: the 1.5 px rule plus a gap of 22.25, so 23.75 below the start.
  const float r = y0 + 1.5f + 22.25f;
  ImGui::GetWindowDrawList()->AddRectFilledMultiColor(screen, ImVec2(screen.x + w, screen.y + 1.5f),
                                                      col(t.border, 0.2f), col(t.link, 0.7f),
                                                      col(t.link, 0.7f), col(t.border, 0.2f));
  const int view = m->view;
  if (view == 3 || view == 7) {
    const LauncherUiScreens& s = launcher_ui_screens();
    // Views 3 and 7 leave the row to a hook that may be unset; the space is reserved either way.
    if (s.draw_netplay_footer) s.draw_netplay_footer(m, t, x0, y0, w, r);
    ImGui::SetCursorPos(ImVec2(x0, r + 46));
    // Moving the cursor does not extend the window's content; submitting an empty item at the
    // row's foot does.
    ImGui::Dummy(ImVec2(0, 0));
    return;
  }
  if (view == 0) {
    ImGui::SetCursorPos(ImVec2(x0, r + (46 - ImGui::GetFrameHeight()) * 0.5f));
    // A local copy: the click only sends a request, and the box is drawn from the model again next
    // frame.
    bool skip = m->cur.skip_launcher != 0;
    if (ImGui::Checkbox(tr("Skip launcher on boot"), &skip)) launcher_model_request_skip_toggle(m);
  } else if (view == 1 && launcher_model_can_restore_defaults(m)) {
    ImGui::SetCursorPos(ImVec2(x0, r + 6));
    if (ImGui::Button(tr("Restore Defaults"), ImVec2(150, 34)))
      launcher_model_request_restore_defaults(m);
  }

  // Focus shortcut: B / Start / Backspace move keyboard focus into this row.
  const ImGuiIO& io = ImGui::GetIO();
  // Backspace and the pad buttons have other uses while text is edited, an item is held or a popup
  // is open, so the shortcut is off then.
  const bool idle =
      !io.WantTextInput && !ImGui::IsAnyItemActive() &&
      !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel);
  const bool focus_row = idle && (ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false) ||
                                  ImGui::IsKeyPressed(ImGuiKey_GamepadStart, false) ||
                                  ImGui::IsKeyPressed(ImGuiKey_Backspace, false));

  // Laid out from the right edge: with w at 1000, Play starts at 790 and the 170-wide button
  // beside it at 608, leaving a gap of 12.
  const float p = x0 + w - 210;
  if (m->in_game) {
    ImGui::SetCursorPos(ImVec2(p - 170 - 12, r));
    // Applies to the next item submitted, so it must come just before the button.
    if (focus_row) ImGui::SetKeyboardFocusHere();
    if (ImGui::Button(tr("QUIT GAME"), ImVec2(170, 46))) m->action = LAUNCHER_ACTION_QUIT;
  } else if (m->netplay_available && view <= 2) {
    ImGui::SetCursorPos(ImVec2(p - 170 - 12, r));
    if (focus_row) ImGui::SetKeyboardFocusHere();
    if (ImGui::Button(tr("NETPLAY"), ImVec2(170, 46))) launcher_model_set_view(m, 8);
  }
  // Comes after the block above, so view 8 has no Play button but still offers QUIT GAME in a
  // running game.
  if (view == 8) return;

  const bool can = launcher_model_can_launch(m) != 0;
  const bool bios_blocks = launcher_model_bios_blocks_play(m) != 0;
  // A blocking BIOS leaves the button live, because pressing it opens the prompt that deals with
  // it.
  const bool enabled = can || bios_blocks;
  ImGui::SetCursorPos(ImVec2(p, r));
  // The exact opposite of the conditions that draw a button to the left, so one press asks for
  // focus once. Keep them in step.
  if (focus_row && !m->in_game && !(m->netplay_available && view <= 2))
    ImGui::SetKeyboardFocusHere();
  const bool pressed =
      neon_cta("##play", tr(m->in_game ? "RESUME" : "PLAY"), 210, 46, enabled, true);
  if (enabled) ImGui::SetItemDefaultFocus();
  if (pressed) {
    // Each step guards the next: BIOS prompt, ROM patch, mod selection, save failure. The play
    // action is set only when all of them pass.
    if (bios_blocks) {
      launcher_model_bios_play_prompt(m);
    } else if (launcher_model_prepare_rom_patch(m)) {
      if (!mod_commit_selection(m)) {
        std::fprintf(stderr, "launcher: %s\n", g_mod_status);
      } else if (play_after_mods_saved(m->mods)) {
        m->action = LAUNCHER_ACTION_PLAY;
      }
    } else if (m->rom_patch_offered && m->cur.rom_patch.enabled) {
      launcher_model_set_view(m, 4);  // the Mods view shows why the patch failed
    }
  }
  if (!enabled) {
    const std::string tip = play_disabled_tooltip(m);
    // Refers to the last item submitted, so no widget may come between the Play button and this
    // test. Disabled items count as hovered only with this flag.
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      ImGui::SetTooltip("%s", tip.c_str());
      // A disabled button reports no press, so the raw mouse click is read; it opens the setup
      // wizard when a setup host is present.
      if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && m->setup_host_present)
        m->wizard_open = true;
    }
  }
}
