// The audio, system and video panels of the settings page. Every row reads the model and changes
// it only through a model operation; rows appear as the host's capability flags offer them.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher_model_cartridge.h"
#include "launcher_ui.h"
#include "ui_file_browser.h"

namespace {

ImVec4 v4(const float* c) { return ImVec4(c[0], c[1], c[2], c[3]); }

// Tolerates a missing profile or id, so a model without a profile takes the non-PSX path.
bool is_psx(const LauncherModel* m) {
  return m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0;
}

// The checkbox edits a local copy, so the model is unchanged when this returns true. The caller
// must then call the matching toggle, and the new state shows from the next draw.
bool check_row(const char* label, const char* id, bool value, const LauncherTheme& t) {
  row_label_right(label, t, ImGui::GetFrameHeight());
  bool v = value;
  return ImGui::Checkbox(id, &v);
}

// Returns true on the frame of the press. ImGui derives a button's id from its text, so id_scope
// is needed where two rows could show the same value. The text is translated here; callers pass it
// untranslated.
bool button_row(const char* label, const char* id_scope, const char* text, float w,
                const LauncherTheme& t) {
  row_label_right(label, t, w);
  if (id_scope) ImGui::PushID(id_scope);
  const bool pressed = ImGui::Button(tr(text), ImVec2(w, 30));
  if (id_scope) ImGui::PopID();
  return pressed;
}

// These tooltip texts are stored untranslated and go through tr where they are shown.
const char* const kT3 =
    "Renders the game at this height, not an upscale.\nCost grows with the square of the "
    "scale.\nMatch display uses "
    "your monitor's full resolution.\nApplies when the game starts.\nNetplay: your view only; "
    "other players are "
    "unaffected.";
const char* const kT4 =
    "Internal-resolution SSAA.\nOffline: full software/GL supersampling.\nNetplay (OpenGL): "
    "present quality via GPU "
    "FBO;\nCPU VRAM authority stays at 1x for snaps/digests.";
const char* const kT5 =
    "Interpolates textures with perspective, which stops large floors and walls from warping as "
    "the camera "
    "moves.\n\nApplied only to polygons the runtime can prove came from the 3D pipeline, so 2D art "
    "and menus are left "
    "alone.";
const char* const kT6 =
    "Darkens the gaps between display lines for a CRT look.\nApplied at the console's own scanline "
    "pitch; cleanest "
    "when the\nwindow is at least twice the console's line count tall.";
// The dash is written as its UTF-8 bytes. A hex escape takes in as many hex digits as follow, so
// the space after \x94 is needed to end it.
const char* const kT7 =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 "
    "lowest display "
    "latency, may tear.\nAdaptive: vsync while the game keeps up, immediate when it drops below "
    "the refresh "
    "rate.\n\nThe runtime still paces frames to the console's own rate either way, so Off does not "
    "run the game fast.";
const char* const kT8 =
    "Rewind the last few seconds of play (F8, or Select+R3).\nOff by default: it keeps "
    "whole-machine snapshots in "
    "memory,\nwhich costs hundreds of MB and a capture every few frames.\nTurning it off frees "
    "that immediately.";
const char* const kT9 =
    "How many local rewind snapshots to keep (50 / 100 / 150 / 200).\nEach one is a few MB of "
    "machine state.\nTakes "
    "effect on the next launch.";
const char* const kT10 =
    "Frames between rewind snapshots (1 / 4 / 8 / 12 / 15).\nFMV still densifies toward 4 when "
    "this is "
    "sparser.\nTakes effect on the next launch.";

// A folder row: the folder (or "(not set)") shortened at its start, and "Browse" at the right.
void folder_row(LauncherModel* m, const LauncherTheme& t, const char* folder, const char* title,
                void (*set)(LauncherModel*, const char*)) {
  // Continues the line of whatever was drawn before, so the caller must draw the row's checkbox or
  // help mark first.
  ImGui::SameLine(0, 14);
  char shown[384];
  // Leaves 78 pixels for the button plus a gap, but never less than 50 for the path, so a narrow
  // panel still shows some of it.
  const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 78 - t.gap_sm);
  elide_left(folder[0] ? folder : tr("(not set)"), room, shown, sizeof shown);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(v4(t.text_muted), "%s", shown);
  ImGui::SameLine(ImGui::GetContentRegionMax().x - 78);
  // Two folder rows would both have a button named "Browse". The untranslated title keeps their
  // ids apart, whatever the language.
  ImGui::PushID(title);
  if (ImGui::Button(tr("Browse"), ImVec2(78, 30)))
    ui_pick_folder(m, tr(title), [m, set](const char* path) {
      if (path) set(m, path);
    });
  ImGui::PopID();
}

void msu1_rows(LauncherModel* m, const LauncherTheme& t) {
  // As in check_row, the box works on a copy and the toggle changes the model.
  bool on = m->cur.msu1_enabled != 0;
  if (ImGui::Checkbox(tr("Enable MSU-1 music"), &on)) launcher_model_toggle_msu1(m);
  if (m->msu1_help && m->msu1_help[0]) {
    ImGui::SameLine(0, 6);
    ImGui::TextColored(v4(t.accent), "(?)");
    if (ImGui::IsItemHovered()) {
      ImGui::BeginTooltip();
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 360);
      ImGui::TextUnformatted(m->msu1_help);
      ImGui::PopTextWrapPos();
      ImGui::EndTooltip();
    }
  }
  // Lands on the same line as the checkbox, or after the "(?)" when there is help text.
  folder_row(m, t, m->cur.msu1_dir, "Select MSU-1 music folder", launcher_model_set_msu1_dir);
}

void draw_audio_controls(LauncherModel* m, const LauncherTheme& t) {
  eyebrow_tracked("AUDIO");
  // The row is left out when the profile fixes the rate. With no profile at all it is still shown.
  if (!m->profile || m->profile->fixed_sample_rate == 0)
    if (button_row("Sample rate", nullptr, launcher_model_freq_label(m), 150, t))
      launcher_model_cycle_freq(m);
  // The reserved 150 is the sum of the parts: 32 for minus, a gap of 6, 74 for the number, another
  // 6 and 32 for plus. Change one part and this width must follow.
  row_label_right("Volume", t, 150);
  ImGui::PushID("vol");
  if (ImGui::Button("-", ImVec2(32, 30))) launcher_model_volume_delta(m, -5);
  ImGui::SameLine(0, 6);
  char vol[16];
  std::snprintf(vol, sizeof vol, "%d%s", m->cur.volume, "%");
  const float x = ImGui::GetCursorPosX();
  // Centres the number in its 74-pixel slot: text 30 wide starts 22 in.
  ImGui::SetCursorPosX(x + (74 - ImGui::CalcTextSize(vol).x) * 0.5f);
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(vol);
  ImGui::SameLine(0, 0);
  // Placed from the saved x, not from the end of the text, so the plus button does not shift when
  // the volume goes from two digits to three.
  ImGui::SetCursorPosX(x + 74 + 6);
  if (ImGui::Button("+", ImVec2(32, 30))) launcher_model_volume_delta(m, 5);
  ImGui::PopID();
  if (m->audio_device_count > 0 && m->audio_device_labels) {
    row_label("Output device", t);
    ImGui::SetNextItemWidth(-1);
    if (ImGui::BeginCombo("##audiodev", tr(launcher_model_audio_device_label(m)))) {
      // An empty audio_device stands for the system default, and choosing this entry passes null
      // to the setter.
      if (ImGui::Selectable(tr("(system default)"), !m->cur.audio_device[0]))
        launcher_model_set_audio_device(m, nullptr);
      for (int i = 0; i < m->audio_device_count; ++i) {
        const char* name = m->audio_device_labels[i];
        // Devices are matched and stored by name, not index. An empty name would look the same as
        // the system default, and ImGui needs a label to build an id from.
        if (!name || !name[0]) continue;
        if (ImGui::Selectable(name, std::strcmp(name, m->cur.audio_device) == 0))
          launcher_model_set_audio_device(m, name);
      }
      ImGui::EndCombo();
    }
  }
  // The order of the two conditions matters: check_row draws the row as a side effect, so the
  // offered flag must come first to keep an unsupported row off the screen. The same pattern is
  // used for the other optional rows.
  if (m->spu_hq_offered && check_row("High-quality SPU", "##spuhq", m->cur.spu_hq != 0, t))
    launcher_model_toggle_spu_hq(m);
  if (m->msu1_offered) msu1_rows(m, t);
  if (m->language_count > 0) {
    ImGui::Dummy(ImVec2(0, 6));
    eyebrow_tracked("LOCALIZATION");
    if (button_row("Language", nullptr, launcher_model_language_label(m), 150, t))
      launcher_model_cycle_language(m);
  }
}

// A console that needs one firmware by name: the file, or one the host finds by itself.
void draw_named_bios(LauncherModel* m, const LauncherTheme& t) {
  // draw_system_controls comes here only when bios_label is non-empty, so need can be used without
  // a check.
  const char* need = m->bios_label;
  const char* path = m->cur.bios_path;
  row_label("BIOS", t);
  char shown[384];
  const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 120 - t.gap_sm);
  // Shows the chosen path if there is one; otherwise the text tells a firmware found by the host
  // from none at all.
  elide_left(path[0] ? path : tr(m->bios_ok ? "Found automatically" : "Not selected"), room, shown,
             sizeof shown);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(v4(path[0] ? t.text : t.text_muted), "%s", shown);
  ImGui::SameLine();
  ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - 120);
  if (ImGui::Button(tr("Select BIOS..."), ImVec2(120, 34))) {
    // Static storage keeps the title valid after this function returns. The format itself is
    // translated, so a translation must keep its single %s.
    static char title[160];
    std::snprintf(title, sizeof title, tr("Select %s"), need);
    request_bios_picker(m, title, false);
  }
  char status[320];
  // The host's own message wins. Without one, the line is built from the firmware's name, ending
  // in "OK" or "required".
  if (m->bios_status[0])
    safe_copy(status, sizeof status, m->bios_status);
  else
    std::snprintf(status, sizeof status, "%s %s", need, tr(m->bios_ok ? "OK" : "required"));
  // A usable BIOS can still get the warning colour, when a pick was refused or the checksum
  // differs.
  const bool warn = !m->bios_ok || m->bios_refused || m->bios_crc_differs;
  ImGui::PushTextWrapPos(0);
  ImGui::TextColored(v4(warn ? t.warn : t.ok), "%s", status);
  ImGui::PopTextWrapPos();
  if (path[0]) {
    // An empty path is the request to drop the chosen file. The button is absent when no file is
    // chosen, as there is nothing to clear.
    if (ImGui::Button(tr("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
    char tip[320];
    std::snprintf(tip, sizeof tip,
                  tr("Forget this file and look for %s automatically (beside the game, then in "
                     "bios/)."),
                  need);
    tooltip_now(tip);
  }
}

void draw_system_controls(LauncherModel* m, const LauncherTheme& t) {
  // Must be popped on both ways out: the early return for a named BIOS and the end of the
  // function.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(14, 8));
  eyebrow_tracked("SYSTEM");
  if (m->bios_label && m->bios_label[0]) {
    draw_named_bios(m, t);
    ImGui::PopStyleVar();
    return;
  }
  const bool gba = m->profile && m->profile->id && std::strcmp(m->profile->id, "gba") == 0;
  const char* path = m->cur.bios_path;
  row_label("BIOS", t);
  char shown[384];
  const float room = std::max(50.0f, ImGui::GetContentRegionAvail().x - 96 - t.gap_sm);
  // With no file chosen, the text depends on the console: a GBA profile has to be given a BIOS,
  // while the others fall back to OpenBIOS.
  elide_left(path[0] ? path : tr(gba ? "Retail GBA BIOS required" : "OpenBIOS"), room, shown,
             sizeof shown);
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(v4(path[0] ? t.text : t.text_muted), "%s", shown);
  ImGui::SameLine();
  ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - 96);
  if (ImGui::Button(tr("Browse"), ImVec2(96, 34)))
    request_bios_picker(
        m, tr(gba ? "Select Game Boy Advance BIOS (gba_bios.bin)" : "Select BIOS file"), false);
  if (is_psx(m)) {
    // Indents the button by the width of the "BIOS" label plus a gap, measured on the translated
    // label.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + t.gap_md + ImGui::CalcTextSize(tr("BIOS")).x);
    // With no path, OpenBIOS is already in use, so the button is greyed and the tooltip below says
    // why.
    ImGui::BeginDisabled(!path[0]);
    if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
    ImGui::EndDisabled();
    tooltip_now(path[0] ? "Switch to bundled OpenBIOS (no rebuild)."
                        : "OpenBIOS is already selected.");
    if (m->pgo_optimize) {
      ImGui::Dummy(ImVec2(0, 14));
      ImGui::PushTextWrapPos(0);
      ImGui::TextColored(v4(t.text_muted), "%s",
                         tr("Train this PC on the intro FMV, then rebuild with profile-guided "
                            "optimization. Safe for "
                            "rollback netplay \xE2\x80\x94 each peer may optimize independently."));
      ImGui::PopTextWrapPos();
      ImGui::Dummy(ImVec2(0, 8));
      // Three signs count as no disc: nothing selected, an empty path, or a size label still at
      // its "--" placeholder.
      const bool no_disc =
          !m->media_selected || !m->media_path[0] || std::strcmp(m->media_size_label, "--") == 0;
      ImGui::BeginDisabled(no_disc || m->job_running);
      if (ImGui::Button(tr("Optimize FMV Playback"), ImVec2(0, 34)))
        launcher_model_request_pgo_optimize(m);
      ImGui::EndDisabled();
      // A running job is reported before a missing disc, so when both hold, the tooltip names the
      // job.
      if (m->job_running)
        tooltip_now(tr("A build job is already running."));
      else if (no_disc)
        tooltip_now(tr("Select a disc image first."));
      else
        tooltip_now(
            tr("Instrument \xE2\x86\x92 play intro (~3 min) \xE2\x86\x92 rebuild with PGO. Uses "
               "existing "
               "generated C (no setup wizard)."));
    }
  } else if (path[0]) {
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + t.gap_md + ImGui::CalcTextSize(tr("BIOS")).x);
    if (ImGui::Button(tr("Clear"), ImVec2(0, 34))) launcher_model_request_bios_path(m, "");
    tooltip_now(tr(gba ? "Remove this selection. A retail GBA BIOS is required before the game "
                         "can launch."
                       : "Stop using this BIOS and go back to the one included with this build."));
  }
  if (m->bios_status[0]) {
    ImGui::PushTextWrapPos(0);
    // A refused pick leaves the current BIOS in force, but the line speaks of the refusal.
    ImGui::TextColored(v4(m->bios_ok && !m->bios_refused ? t.ok : t.warn), "%s", m->bios_status);
    ImGui::PopTextWrapPos();
  }
  ImGui::PopStyleVar();
}

const char* const kT1 =
    "Average each frame with the previous one.\nSteadies alternate-frame flicker "
    "transparency\n(thrusters, "
    "explosions) as a CRT would; costs a\nlittle motion ghosting.";
const char* const kT2 =
    "On: the swap waits for the panel \xE2\x80\x94 no tearing.\nOff: swap immediately \xE2\x80\x94 "
    "lowest display "
    "latency, may tear.\n\nThe runtime still paces frames to the console's own rate either way, so "
    "Off does not run "
    "the game fast.";

// The button press cycles to the next layout; the count check comes first so nothing is drawn for
// a host without layouts.
void screen_layout_row(LauncherModel* m, const LauncherTheme& t) {
  if (m->display_layout_count > 0 &&
      button_row("Screen layout", "screen_layout", launcher_model_display_layout_label(m), 180, t))
    launcher_model_cycle_display_layout(m);
}

void affine_row(LauncherModel* m, const LauncherTheme& t) {
  if (m->affine_filter_offered &&
      check_row("Affine background smoothing", "##affine_filter", m->cur.affine_filter != 0, t))
    launcher_model_toggle_affine_filter(m);
}

void frame_blend_row(LauncherModel* m, const LauncherTheme& t) {
  // Returning early also skips the tooltip, which would otherwise be issued with no row of its
  // own.
  if (!m->frame_blend_offered) return;
  if (check_row("Frame blending", "##frame_blend", m->cur.frame_blend != 0, t))
    launcher_model_toggle_frame_blend(m);
  tooltip_delayed(tr(kT1));
}

// One of these flags is enough to select the long form. draw_display_controls and panel_video_draw
// both ask here, so the form and the panel's sizing agree. A new row that exists in the long form
// alone needs its flag added, or a host offering just that feature gets the short form without it.
// Features with a row in both forms, such as VSync, are not listed.
bool full_form(const LauncherModel* m) {
  return m->window_size_offered || launcher_model_renderer_offered(m) || m->supersampling_offered ||
         m->antialiasing_offered || m->texture_filter_offered || m->screen_kind_offered ||
         m->scanlines_offered || m->fmv_filter_offered || m->frame_interp_offered ||
         m->skip_fmv_offered || m->perspective_texturing_offered || m->rewind_offered;
}

void integer_scale_row(LauncherModel* m, const LauncherTheme& t) {
  if (m->integer_scale_offered &&
      check_row("Integer scaling", "##intscale", m->cur.integer_scale != 0, t))
    launcher_model_toggle_integer_scale(m);
}

// Unlike check_row, this applies the change to the model itself, so callers have nothing left to
// do.
bool hdpack_switch(LauncherModel* m, const char* label) {
  bool on = m->cur.hd_pack != 0;
  const bool changed = ImGui::Checkbox(tr(label), &on);
  if (changed) launcher_model_toggle_hdpack(m);
  return changed;
}

// The last named part of a folder: the text after the last slash that is not its final
// character (so "a/pack/" shows "pack/").
const char* folder_tail(const char* folder) {
  // Comparing i + 1 with n skips the last character and is also correct for an empty string, where
  // n - 1 would wrap around. The result points into the argument, so it lives only as long as
  // folder does.
  const size_t n = std::strlen(folder);
  const char* tail = folder;
  for (size_t i = 0; i + 1 < n; ++i)
    if (folder[i] == '/' || folder[i] == '\\') tail = folder + i + 1;
  return tail;
}

// The form for a host that offers none of the advanced presentation features.
void draw_short_display_controls(LauncherModel* m, const LauncherTheme& t) {
  row_window_scale(m, t);
  row_fullscreen(m, t);
  screen_layout_row(m, t);
  draw_aspect_row(m, t);
  integer_scale_row(m, t);
  // A host with a list of scaling filters gets a cycling button; the others get a plain on/off
  // box. The box is drawn by the else-if condition itself.
  if (m->scaling_filter_offered) {
    if (button_row("Scaling filter", nullptr, launcher_model_scaling_filter_label(m), 180, t))
      launcher_model_cycle_scaling_filter(m);
  } else if (check_row("Linear filtering", "##filter", m->cur.linear_filter != 0, t)) {
    launcher_model_toggle_filter(m);
  }
  affine_row(m, t);
  frame_blend_row(m, t);
  if (m->run_ahead_offered) row_run_ahead(m, t);
  if (m->vsync_offered) {
    // Value 2 is Off, as in the table of the long form, so both On and Adaptive appear ticked
    // here.
    if (check_row("VSync", "##vsync", m->cur.vsync != 2, t)) launcher_model_toggle_vsync(m);
    tooltip_delayed(tr(kT2));
  }
  if (m->shader_offered) draw_shader_row(m, t);
  if (m->hd_pack_offered) {
    // folder_row continues on this checkbox's line, so the two calls must stay together and in
    // this order.
    hdpack_switch(m, "HD texture pack");
    folder_row(m, t, m->cur.hd_pack_dir, "Select HD pack folder (contains hires.txt)",
               launcher_model_set_hdpack_dir);
  }
}

void draw_display_controls(LauncherModel* m, const LauncherTheme& t) {
  eyebrow_tracked("DISPLAY");
  // The heading and this warning come before the choice of form, so both forms show them.
  if (m->settings_warning && m->settings_warning[0]) {
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(v4(t.warn), "%s", m->settings_warning);
    ImGui::PopTextWrapPos();
  }
  if (!full_form(m)) return draw_short_display_controls(m, t);
  if (m->window_size_offered) {
    if (button_row("Window size", nullptr, launcher_model_window_size_label(m), 150, t))
      launcher_model_cycle_window_size(m);
  } else {
    row_window_scale(m, t);
  }
  integer_scale_row(m, t);
  if (launcher_model_renderer_offered(m)) {
    // Wide enough for the longest name, so none is cut short.
    float w = 150;
    // Text, arrow square, padding on both sides and 4 spare pixels. A name 130 wide with a 24
    // frame height and 8 padding needs 174, which replaces the minimum of 150.
    for (int i = 0; i < launcher_model_renderer_count(m); ++i)
      w = std::max(w, ImGui::CalcTextSize(tr(launcher_model_renderer_label_at(m, i))).x +
                          ImGui::GetFrameHeight() + ImGui::GetStyle().FramePadding.x * 2 + 4);
    row_label_right("Renderer", t, w);
    ImGui::SetNextItemWidth(w);
    if (ImGui::BeginCombo("##renderer", tr(launcher_model_renderer_label(m)))) {
      for (int i = 0; i < launcher_model_renderer_count(m); ++i) {
        const char* l = launcher_model_renderer_label_at(m, i);
        // Entries without a label are skipped, but i remains the model's own index, so the ones
        // after a gap still select the right renderer.
        if (l && l[0] && ImGui::Selectable(tr(l), i == m->cur.renderer_index))
          launcher_model_set_renderer(m, i);
      }
      ImGui::EndCombo();
    }
    tooltip_delayed(tr(launcher_model_renderer_label(m)));
    const char* note = launcher_model_renderer_note(m);
    if (note && note[0]) ImGui::TextColored(v4(t.text_muted), "%s", tr(note));
  }
  // Internal resolution and supersampling are alternatives. When a host offers both, the
  // resolution list is shown and the supersampling row is not.
  if (launcher_model_internal_resolution_offered(m)) {
    row_label_right("Internal resolution", t, 150);
    ImGui::SetNextItemWidth(150);
    if (ImGui::BeginCombo("##internal_resolution",
                          tr(launcher_model_internal_resolution_label(m)))) {
      for (int i = 0; i < launcher_model_internal_resolution_count(m); ++i) {
        const char* l = launcher_model_internal_resolution_label_at(m, i);
        if (l && l[0] && ImGui::Selectable(tr(l), i == launcher_model_internal_resolution_index(m)))
          launcher_model_set_internal_resolution(m, i);
      }
      ImGui::EndCombo();
    }
    tooltip_delayed(tr(kT3));
    const char* note = launcher_model_internal_resolution_note(m);
    if (note && note[0]) {
      ImGui::PushTextWrapPos(0);
      ImGui::TextColored(v4(t.text_muted), "%s", tr(note));
      ImGui::PopTextWrapPos();
    }
  } else if (m->supersampling_offered) {
    if (button_row("Supersampling", "supersampling", launcher_model_supersampling_label(m), 150, t))
      launcher_model_cycle_supersampling(m);
    tooltip_delayed(tr(kT4));
  }
  row_fullscreen(m, t);
  screen_layout_row(m, t);
  draw_aspect_row(m, t);
  // One filter row is drawn, by priority: the scaling filter list, then texture filtering, then
  // the plain linear box for a host that offers neither.
  if (m->scaling_filter_offered) {
    if (button_row("Scaling filter", nullptr, launcher_model_scaling_filter_label(m), 150, t))
      launcher_model_cycle_scaling_filter(m);
  } else if (m->texture_filter_offered) {
    if (button_row("Texture filtering", nullptr, launcher_model_texture_filter_label(m), 150, t))
      launcher_model_toggle_texture_filter(m);
  } else if (check_row("Linear filtering", "##filter", m->cur.linear_filter != 0, t)) {
    launcher_model_toggle_filter(m);
  }
  frame_blend_row(m, t);
  if (m->antialiasing_offered &&
      button_row("Antialiasing", "antialiasing", launcher_model_aa_label(m), 150, t))
    launcher_model_cycle_aa(m);
  if (m->fmv_filter_offered) {
    row_label_right("FMV filtering", t, 150);
    // The button may read "Nearest", as another filter button might, so it gets its own ID scope.
    ImGui::PushID("fmv_filter");
    // The choice is live unless antialiasing is offered and set to 0. In that case a dead
    // "Nearest" button stands in and the saved filter is not touched, so it returns once
    // antialiasing is on again.
    if (!m->antialiasing_offered || m->cur.antialiasing != 0) {
      if (ImGui::Button(tr(launcher_model_fmv_filter_label(m)), ImVec2(150, 30)))
        launcher_model_cycle_fmv_filter(m);
    } else {
      ImGui::BeginDisabled();
      ImGui::Button(tr("Nearest"), ImVec2(150, 30));
      ImGui::EndDisabled();
      tooltip_now(tr("Antialiasing is off, so video is presented with hard pixels."));
    }
    ImGui::PopID();
  }
  affine_row(m, t);
  if (m->shader_offered) draw_shader_row(m, t);
  if (m->perspective_texturing_offered) {
    if (check_row("Perspective textures", "##persptex", m->cur.perspective_texturing != 0, t))
      launcher_model_toggle_perspective_texturing(m);
    tooltip_now(tr(kT5));
  }
  if (m->screen_kind_offered &&
      button_row("Screen model", nullptr, launcher_model_screen_kind_label(m), 220, t))
    launcher_model_cycle_screen_kind(m);
  if (m->scanlines_offered) {
    row_label("Scanlines", t);
    bool on = m->cur.scanlines != 0;
    if (ImGui::Checkbox("##scanlines", &on)) launcher_model_toggle_scanlines(m);
    tooltip_delayed(tr(kT6));
    // Read after the toggle, so the slider follows the model's state in the same frame.
    if (m->cur.scanlines) {
      row_label("Scanline strength", t);
      ImGui::PushID("scanline_strength");
      // The slider moves a local percentage, and the setter is called on the frames where it
      // changes.
      int pct = launcher_model_scanline_strength_pct(m);
      ImGui::SetNextItemWidth(150);
      if (ImGui::SliderInt("##scanline_strength", &pct, 1, 100, "%d%%"))
        launcher_model_set_scanline_strength_pct(m, pct);
      ImGui::PopID();
    }
  }
  // Renderer index 0 hides both interpolation rows. The saved setting is left as it is and shows
  // again with another renderer.
  if (m->frame_interp_offered && m->cur.renderer_index != 0) {
    if (check_row("Frame interpolation", "##fi", m->cur.frame_interp != 0, t))
      launcher_model_toggle_frame_interp(m);
    if (m->cur.frame_interp &&
        button_row("Presentation target", nullptr, launcher_model_interp_fps_label(m), 150, t))
      launcher_model_cycle_interp_fps(m);
  }
  if (m->vsync_offered) {
    struct VsyncChoice {
      int value;
      const char* label;
    };
    // Listed in reading order, not by number. The value is what gets stored, so reordering the
    // entries is harmless but renumbering them changes what a saved setting means.
    static const VsyncChoice kVsync[] = {{2, "Off"}, {1, "On"}, {3, "Adaptive"}};
    row_label_right("VSync", t, 150);
    ImGui::SetNextItemWidth(150);
    if (ImGui::BeginCombo("##vsync_mode", tr(launcher_model_vsync_label(m)))) {
      for (const auto& v : kVsync)
        if (ImGui::Selectable(tr(v.label), v.value == m->cur.vsync))
          launcher_model_set_vsync(m, v.value);
      ImGui::EndCombo();
    }
    tooltip_delayed(tr(kT7));
  }
  if (m->skip_fmv_offered && check_row("Skip FMVs", "##skipfmv", m->cur.skip_fmv != 0, t))
    launcher_model_toggle_skip_fmv(m);
  if (m->rewind_offered) {
    if (check_row("Rewind", "##rewind_enabled", m->cur.rewind_enabled != 0, t))
      launcher_model_toggle_rewind_enabled(m);
    tooltip_delayed(tr(kT8));
    // Buffer and interval are greyed, not hidden, while rewind is off. This reads the model after
    // the toggle above, so they follow it at once.
    ImGui::BeginDisabled(!m->cur.rewind_enabled);
    if (button_row("Rewind buffer", nullptr, launcher_model_rewind_depth_label(m), 150, t))
      launcher_model_cycle_rewind_depth(m);
    tooltip_delayed(tr(kT9));
    if (button_row("Rewind interval", nullptr, launcher_model_rewind_interval_label(m), 150, t))
      launcher_model_cycle_rewind_interval(m);
    tooltip_delayed(tr(kT10));
    ImGui::EndDisabled();
  }
  if (m->run_ahead_offered) row_run_ahead(m, t);
  if (m->hd_pack_offered) {
    hdpack_switch(m, "HD textures");
    const char* folder = m->cur.hd_pack_dir;
    ImGui::SameLine(0, 14);
    char shown[384];
    // The tail of the path is enough to recognise the pack; the full path appears when the text is
    // hovered.
    elide_left(folder[0] ? folder_tail(folder) : tr("(none selected)"),
               ImGui::GetContentRegionAvail().x, shown, sizeof shown);
    ImGui::TextColored(v4(t.text_muted), "%s", shown);
    // IsItemHovered refers to the text drawn just before, so nothing may be inserted between the
    // two lines.
    if (folder[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", folder);
  }
}

}  // namespace

void panel_audio_draw(LauncherModel* m, const LauncherTheme* t) {
  // These options add rows, so the panel then grows to fit its content. Otherwise, in the
  // two-column layout, it takes the height it is given and does not scroll.
  const bool fit = m->spu_hq_offered || m->language_count > 0 || m->audio_device_count > 0 ||
                   !g_settings_two_col;
  if (fit)
    ImGui::BeginChild("audio", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  else
    ImGui::BeginChild("audio", ImVec2(0, 0), ImGuiChildFlags_Borders,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  draw_audio_controls(m, *t);
  // ImGui requires EndChild after BeginChild whatever that returned, which is why the result is
  // not tested.
  ImGui::EndChild();
}

void panel_system_draw(LauncherModel* m, const LauncherTheme* t) {
  ImGui::BeginChild("system", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  draw_system_controls(m, *t);
  ImGui::EndChild();
}

void panel_video_draw(LauncherModel* m, const LauncherTheme* t) {
  // Lists the options that add to the basic rows. With none of them in two columns, the panel
  // keeps a fixed height without scrolling, so a new optional row needs its flag here or it could
  // be cut off at the bottom.
  const bool fit = full_form(m) || (m->aspect_labels && m->aspect_label_count > 0) ||
                   m->aspect_choices != 0 || m->run_ahead_offered || m->shader_offered ||
                   m->scaling_filter_offered || m->affine_filter_offered || m->vsync_offered ||
                   m->frame_blend_offered || m->display_layout_count > 0 ||
                   m->integer_scale_offered || m->hd_pack_offered || !g_settings_two_col;
  if (fit)
    ImGui::BeginChild("disp", ImVec2(0, 0), ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  else
    ImGui::BeginChild("disp", ImVec2(0, 0), ImGuiChildFlags_Borders,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
  draw_display_controls(m, *t);
  ImGui::EndChild();
}
