// draw_ui: the whole launcher screen once per frame: backdrop, the one full-screen window, the
// header (brand mark, title, console name, the view's buttons), the glowing rule, the body of the
// current view, the footer, the setup wizard and the dialogs. Views built by other screens are
// drawn through the registered screen table; without one their body says so.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_model_patch.h"
#include "launcher_ui.h"
#include "mods/launcher_mod_visibility.h"
#include "netplay/launcher_netplay.h"
#include "ui_netplay.h"
#include "ui_controller.h"
#include "ui_file_browser.h"
#include "ui_mods.h"
#include "ui_setup_wizard.h"

namespace {

// Draws one frame from the model: draw_ui paints the backdrop, opens a transparent window over it
// and runs the header, body, footer and modal layers in that order. The view number in the model
// is the main control: header() picks its buttons by it, body() picks the page by it, and buttons
// change it through launcher_model_set_view. Pages are redrawn from the model each frame, and what
// must outlast a frame here sits in three file-level variables: this screen table, the sign-in
// wait stamp and the Mods list choice. They have no lock and rely on drawing staying on one
// thread.
LauncherUiScreens s_screens;

// The extra alpha multiplies the colour's own, so a theme colour can be faded without a copy:
// accent with a = 0.10 is drawn at 10 percent. ImGui also applies the current style alpha.
ImU32 col(const float* c, float a = 1.0f) {
  return ImGui::GetColorU32(ImVec4(c[0], c[1], c[2], c[3] * a));
}
ImVec4 v4(const float* c) { return ImVec4(c[0], c[1], c[2], c[3]); }

void backdrop(const LauncherTheme& t) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImVec2 P = vp->Pos, S = vp->Size;
  ImDrawList* bg = ImGui::GetBackgroundDrawList();
  // The two gradients meet 42 percent of the way down, at 420 for a 1000 pixel high viewport at y
  // 0. Both have bg_band on that edge, so no seam shows.
  const float band = P.y + 0.42f * S.y;
  // The corner colours go clockwise from the top left, so the first two are the upper edge and the
  // last two the lower one.
  bg->AddRectFilledMultiColor(P, ImVec2(P.x + S.x, band), col(t.bg), col(t.bg), col(t.bg_band),
                              col(t.bg_band));
  bg->AddRectFilledMultiColor(ImVec2(P.x, band), ImVec2(P.x + S.x, P.y + S.y), col(t.bg_band),
                              col(t.bg_band), col(t.bg), col(t.bg));
  bg->AddRectFilledMultiColor(P, ImVec2(P.x + S.x, P.y + 90), col(t.accent, 0.10f),
                              col(t.accent, 0.10f), col(t.accent, 0.0f), col(t.accent, 0.0f));
  if (t.scanlines) {
    // The foreground list is drawn over all windows, so the lines also cover dialogs. With a step
    // of 3, a 720 pixel high viewport gets 240 of them.
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    for (float y = P.y; y < P.y + S.y; y += 3)
      fg->AddLine(ImVec2(P.x, y), ImVec2(P.x + S.x, y), col(t.scanline_color));
  }
}

void not_in_build(const LauncherTheme& t, const char* what) {
  ImGui::TextColored(v4(t.text_muted), "%s", tr(what));
}

void header(LauncherModel* m, const LauncherTheme& t) {
  const float line = ImGui::GetTextLineHeight();
  const ImVec2 top = ImGui::GetCursorPos();
  // Estimated height of the two text lines beside the picture, needed before they are drawn so
  // that the picture can be centred on them. With an 18 pixel line and 8 pixel spacing it is 18 +
  // 27.9 + 8 = 53.9.
  const float block_h = line + 1.55f * line + ImGui::GetStyle().ItemSpacing.y;
  if (g_brand.texture_id && g_brand.width > 0) {
    const bool named =
        m->profile && m->profile->brand_image && m->profile->brand_image[0] && g_brand.height > 0;
    float bw = 44, bh = 33;
    // A brand image named by the profile is fitted to 32 pixels high and at most 130 wide; another
    // picture gets a 44 by 33 box. A 400 by 100 image gives 128 by 32, while 800 by 100 hits the
    // width limit and shrinks to 130 by 16.25.
    if (named) bw = std::min(g_brand.width * 32.0f / g_brand.height, 130.0f), bh = 32;
    const float k = std::min(bw / g_brand.width, bh / (g_brand.height > 0 ? g_brand.height : 1));
    const ImVec2 size(g_brand.width * k, g_brand.height * k);
    ImGui::SetCursorPosY(top.y + (block_h - size.y) * 0.5f);
    ImGui::Image(static_cast<ImTextureID>(g_brand.texture_id), size);
    ImGui::SameLine(0, 12);
    // The picture was moved down to centre it, so the cursor goes back up; otherwise the title
    // would start at the picture's top edge.
    ImGui::SetCursorPosY(top.y);
  }
  // The group keeps the title and the line below it stacked to the right of the picture instead of
  // returning to the window's left edge.
  ImGui::BeginGroup();
  ImGui::SetWindowFontScale(1.55f);
  ImGui::TextUnformatted(m->title && m->title[0] ? m->title : tr("Unknown Game"));
  // The scale belongs to the window and stays until changed, so it has to be reset before the
  // console name and the buttons are drawn.
  ImGui::SetWindowFontScale(1.0f);
  if (g_wordmark.texture_id && g_wordmark.width > 0 && g_wordmark.height > 0) {
    ImGui::Dummy(ImVec2(0, 2));
    // Fits the wordmark into 240 by 20 with its proportions kept. The console name is written as
    // text only when no such picture is loaded.
    const float k = std::min(240.0f / g_wordmark.width, 20.0f / g_wordmark.height);
    ImGui::Image(static_cast<ImTextureID>(g_wordmark.texture_id),
                 ImVec2(g_wordmark.width * k, g_wordmark.height * k));
  } else if (m->system_name && m->system_name[0]) {
    ImGui::TextColored(v4(t.text_muted), "%s", m->system_name);
  }
  ImGui::EndGroup();
  const ImVec2 after = ImGui::GetCursorPos();

  // Right side.
  const float R = ImGui::GetWindowContentRegionMax().x;
  const float y = top.y + 6;
  const int view = m->view;
  if (view == 0) {
    const char* labels[4];
    int targets[4];
    int n = 0;
    // The comma joins the label and its target view into one statement, so in the optional lines
    // below one if covers both and the two arrays stay in step.
    labels[n] = "Settings", targets[n++] = 1;
    if (m->mods) labels[n] = "Mods", targets[n++] = 4;
    if (m->assist_tools_available) labels[n] = "Assist Tools", targets[n++] = 5;
    if (m->credits_text && m->credits_text[0]) labels[n] = "Credits", targets[n++] = 6;
    // Works out the row's width first so that it ends at the right edge. Four buttons take 3 * 6 +
    // 4 * 110 = 458, and each step of 116 is one button plus its gap.
    float x = R - ((n - 1) * 6 + n * 110);
    for (int i = 0; i < n; ++i) {
      ImGui::SetCursorPos(ImVec2(x, y));
      if (ImGui::Button(tr(labels[i]), ImVec2(110, 34))) launcher_model_set_view(m, targets[i]);
      x += 116;
    }
  } else if (view == 7) {
    // View 7 shows this label in place of a Back button. It is measured first to be right-aligned,
    // then centred on the height the buttons have in other views.
    const std::string label = lobby_header_label(m->mods);
    const float w = ImGui::CalcTextSize(label.c_str()).x;
    ImGui::SetCursorPos(ImVec2(R - w, y + (34 - line) * 0.5f));
    ImGui::TextColored(v4(t.link), "%s", label.c_str());
  } else {
    if ((view == 3 || view == 8) && m->netplay_available) {
      char name[96];
      emoji_display(np_effective_name(m), name, sizeof name);
      // One identity for the button whatever name it shows.
      std::string label = name[0] ? name : tr("Set player name");
      // ImGui takes the identity from the part after the three hashes, so a name changing between
      // press and release does not lose the click.
      label += "###np_player_name";
      ImGui::SetCursorPos(ImVec2(R - 110 - 170 - 6, y));
      if (ImGui::Button(label.c_str(), ImVec2(170, 34))) np_open_name_modal(m);
    }
    ImGui::SetCursorPos(ImVec2(R - 110, y));
    if (ImGui::Button(tr("< Back"), ImVec2(110, 34)))
      launcher_model_set_view(m, (view == 3 || view == 9) ? 8 : 0);
  }
  // The buttons were placed by absolute position, so the cursor is set by hand below whichever
  // reaches lower, the title block or the button row.
  ImGui::SetCursorPos(ImVec2(top.x, std::max(after.y, y + 34 + ImGui::GetStyle().ItemSpacing.y)));
}

void header_rule(const LauncherTheme& t) {
  ImGui::Dummy(ImVec2(0, 8));
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // The glow is three stacked rectangles over the left half, the widest first. i = 3 reaches 6
  // pixels out at alpha 0.017 and i = 1 reaches 2 pixels at 0.05, so the light adds up towards the
  // rule.
  for (int i = 3; i >= 1; --i)
    dl->AddRectFilled(ImVec2(p.x - 2 * i, p.y - 2 * i),
                      ImVec2(p.x + 0.5f * w + 2 * i, p.y + 2 + 2 * i),
                      col(t.link, (4 - i) * 0.05f / 3), 2.0f * i);
  dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2), col(t.link, 0.9f), col(t.link, 0.15f),
                              col(t.link, 0.15f), col(t.link, 0.9f));
  // Draw-list shapes take no layout space, so this reserves the rule's own 2 pixels and the next
  // call adds the gap under it.
  ImGui::Dummy(ImVec2(0, 2));
  ImGui::Dummy(ImVec2(0, 12));
}

void credits(const LauncherModel* m, const LauncherTheme& t) {
  // A height of 0 together with AutoResizeY lets the box grow with its text; the surrounding body
  // child does the scrolling.
  ImGui::BeginChild("credits_page", ImVec2(0, 0),
                    ImGuiChildFlags_Borders | ImGuiChildFlags_AutoResizeY);
  eyebrow_tracked("CREDITS");
  ImGui::PushTextWrapPos(0);
  if (m->credits_text && m->credits_text[0])
    ImGui::TextColored(v4(t.text), "%s", tr(m->credits_text));
  else
    ImGui::TextColored(v4(t.text), "%s", tr("Credits have not been supplied for this title."));
  ImGui::PopTextWrapPos();
  ImGui::EndChild();
}

// The Discord sign-in page, driven by the netplay table (state 0 without one: its button then
// does nothing). Signed in, it moves on to the lobby list.
double s_signin_waiting_since;

void signin_page(LauncherModel* m, const LauncherTheme& t) {
  const RecompLauncherCNetplayCallbacks* np = m->netplay_available ? m->netplay : nullptr;
  // The table is polled before its state is read, so progress made by this poll shows in the same
  // frame.
  if (np && np->poll) np->poll(np->user_data);
  const int state = np && np->sign_in_state ? np->sign_in_state(np->user_data) : 0;
  // State 2 ends the page at once. The status text, connect state and list flag are set before the
  // view changes, so view 3 finds them ready the first time it is drawn.
  if (state == 2) {
    safe_copy(m->np_status, sizeof m->np_status, tr("Connecting to lobby server\xE2\x80\xA6"));
    m->np_connect_state = 2;
    m->np_list_requested = false;
    launcher_model_set_view(m, 3);
    return;
  }
  // Shared by the sign-in and retry buttons. np is captured by reference, which is sound because
  // the lambda is called only inside this function.
  auto start = [&] {
    if (np && np->begin_sign_in) np->begin_sign_in(np->user_data);
  };
  ImGui::TextColored(v4(t.link), "%s", tr("SIGN IN"));
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 640);
  ImGui::TextColored(v4(t.text), "%s",
                     tr("Signing in with Discord gives you a name that is yours across sessions "
                        "and devices, on this "
                        "server and any other that uses it."));
  ImGui::TextColored(v4(t.text_muted), "%s",
                     tr("Online play on this server needs an account. LAN and Direct IP do not "
                        "\xE2\x80\x94 go back and "
                        "pick those to play without signing in."));
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 16));
  if (state == 1) {
    const double now = ImGui::GetTime();
    // The stamp is taken once, on the first waiting frame, and later frames measure from it.
    if (!(s_signin_waiting_since > 0)) s_signin_waiting_since = now;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 640);
    ImGui::TextColored(v4(t.link), "%s", tr("Waiting for Discord\xE2\x80\xA6"));
    ImGui::TextColored(v4(t.text_muted), "%s",
                       tr("Finish signing in on the page that opened in your browser. This "
                          "screen will move on by itself."));
    // The retry offer appears after more than ten seconds: a wait stamped at 100.0 shows it at
    // 110.5. Pressing it stamps anew, which hides the offer for another ten seconds.
    if (now - s_signin_waiting_since > 10.0) {
      ImGui::TextColored(v4(t.text_muted), "%s",
                         tr("Still waiting. If the browser never opened, or you closed the "
                            "page, start again:"));
      if (ImGui::Button(tr("Retry Discord Sign In"), ImVec2(240, 36))) {
        s_signin_waiting_since = now;
        start();
      }
    }
    ImGui::PopTextWrapPos();
  } else {
    // Drawing the page outside the waiting state clears the stamp, so the wait that follows counts
    // from its own first frame.
    s_signin_waiting_since = 0;
    if (ImGui::Button(tr("Sign in with Discord"), ImVec2(240, 40))) start();
    // The reason is asked for in state 3 alone, and it is shown as the table returns it, without
    // going through tr().
    const char* why =
        (state == 3 && np && np->sign_in_message) ? np->sign_in_message(np->user_data) : nullptr;
    if (why && why[0]) {
      ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 640);
      ImGui::TextColored(v4(t.warn), "%s", why);
      ImGui::PopTextWrapPos();
    }
  }
  ImGui::Dummy(ImVec2(0, 20));
  if (ImGui::Button(tr("Back"), ImVec2(120, 34))) launcher_model_set_view(m, 8);
}

// The Mods view: with a provider that offers features, the choice between the feature list and
// the installed packages (ui_mods_features.cpp, ui_mods_packages.cpp); first the ROM-patch box
// when patches are offered, and the packages that could not be loaded.
// The user's ROM patch: its switch, the patch file and what the last preparation said.
void rom_patch_box(LauncherModel* m, const LauncherTheme& t) {
  // ImGui requires EndChild even when BeginChild returns false because the box is clipped, hence
  // the call before the early return.
  if (!ImGui::BeginChild("##rom_patch", ImVec2(0, 170), ImGuiChildFlags_Borders)) {
    ImGui::EndChild();
    return;
  }
  eyebrow_tracked("ROM PATCH");
  bool on = m->cur.rom_patch.enabled != 0;
  // on is a per-frame copy. A click calls the model's toggle, and the next frame reads the box's
  // state from the model again.
  if (ImGui::Checkbox(tr("Enable ROM patch"), &on)) launcher_model_toggle_rom_patch(m);
  // Leaves room at the right for both buttons and their gap, 95 + 8 + 70 = 173 pixels.
  ImGui::SameLine(ImGui::GetContentRegionAvail().x - 95 - 70 - 8);
  if (ImGui::Button(tr("Browse..."), ImVec2(95, 28)))
    ui_pick_file(m, tr("Select ROM patch"), {"*.ips", "*.ips32", "*.bps"}, "ROM patches",
                 [m](const char* path) {
                   // A null path leaves the current patch untouched. The lambda holds the model
                   // pointer by value, so the model must still exist when the pick completes.
                   if (path) launcher_model_set_rom_patch(m, path);
                 });
  ImGui::SameLine(0, 8);
  const char* path = m->cur.rom_patch.patch_path;
  ImGui::BeginDisabled(!path[0]);
  if (ImGui::Button(tr("Clear"), ImVec2(70, 28))) launcher_model_clear_rom_patch(m);
  ImGui::EndDisabled();
  char shown[384];
  // The buffer takes at most 383 bytes of the path and the line is fitted to the free width, so
  // the tooltip below gives the whole path.
  elide_left(path[0] ? path : tr("No patch selected"), ImGui::GetContentRegionAvail().x, shown,
             sizeof shown);
  ImGui::TextColored(v4(t.text_muted), "%s", shown);
  if (path[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
  if (m->rom_patch_note && m->rom_patch_note[0]) ImGui::TextWrapped("%s", tr(m->rom_patch_note));
  if (m->patch_status_text[0]) ImGui::TextColored(v4(t.accent), "%s", m->patch_status_text);
  ImGui::EndChild();
}

// Packages whose manifests could not be read: named with the reason, never installed.
void unloadable_packages(const RecompLauncherCModProvider* p, const LauncherTheme& t) {
  // Both callbacks are optional in the provider; with either one absent the section is left out,
  // as it is for a count of zero.
  if (!p->unloadable_count || !p->unloadable_get) return;
  const int n = p->unloadable_count(p->user_data);
  if (n <= 0) return;
  char title[96];
  std::snprintf(
      title, sizeof title,
      n == 1 ? tr("%d mod package could not be loaded") : tr("%d mod packages could not be loaded"),
      n);
  // ImGui derives the header's identity from its title, so when the count in it changes, the
  // header counts as new and starts open again.
  if (ImGui::CollapsingHeader(title, ImGuiTreeNodeFlags_DefaultOpen)) {
    ImGui::PushTextWrapPos(0);
    ImGui::TextColored(v4(t.text_muted), "%s",
                       tr("These are not installed. Fix the manifest and restart, or run: zureru "
                          "validate <path>"));
    for (int i = 0; i < n; ++i) {
      RecompLauncherCModUnloadable u{};
      // An entry the provider cannot deliver is skipped, so fewer rows than the title's count may
      // appear.
      if (!p->unloadable_get(p->user_data, i, &u)) continue;
      ImGui::TextColored(v4(t.warn), "%s", u.name);
      if (u.reason[0]) ImGui::TextWrapped("%s", u.reason);
    }
    ImGui::PopTextWrapPos();
  }
  ImGui::Separator();
}

// The Mods view's list: 0 the features, 1 the installed packages (the Mods view draws the one
// chosen).
static int g_mods_show_packages;

void mods_view(LauncherModel* m, const LauncherTheme& t) {
  if (m->rom_patch_offered) rom_patch_box(m, t);
  const RecompLauncherCModProvider* p = m->mods;
  // The ROM patch box above does not depend on a provider, so without one it can still be the
  // view's whole content.
  if (!p) return;
  ImGui::Dummy(ImVec2(0, 8));
  unloadable_packages(p, t);
  // The feature list is offered only if the provider has all five callbacks. Otherwise the choice
  // is forced to the packages, and that value stays in the static.
  if (p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
      p->feature_set_option) {
    if (ImGui::RadioButton(tr("Features"), g_mods_show_packages == 0)) g_mods_show_packages = 0;
    ImGui::SameLine();
    if (ImGui::RadioButton(tr("Installed packages"), g_mods_show_packages == 1))
      g_mods_show_packages = 1;
  } else {
    g_mods_show_packages = 1;
  }
  ImGui::Dummy(ImVec2(0, 4));
  if (g_mods_show_packages)
    draw_mod_packages(m, t);
  else
    draw_mod_features(m, t);
}

void body(LauncherModel* m, const LauncherTheme& t, float width) {
  switch (m->view) {
    case 0: draw_dashboard(m, t, width); break;
    case 1: draw_settings(m, t); break;
    case 2: {
      // The panel is looked up through the profile's own list, with null passed when there is no
      // profile. If nothing is found, the body stays empty.
      const LauncherPanel* p = find_composed(m->profile ? m->profile->panels_controller : nullptr,
                                             "controller_config", m);
      if (p) p->draw(m, &t);
      break;
    }
    case 3:
      if (s_screens.draw_netplay)
        s_screens.draw_netplay(m, t);
      else
        not_in_build(t, "Netplay is not part of this build.");
      break;
    case 4: mods_view(m, t); break;
    case 5: draw_assist_tools(m, t); break;
    case 6: credits(m, t); break;
    case 7:
      if (s_screens.draw_lobby)
        s_screens.draw_lobby(m, t);
      else
        not_in_build(t, "Netplay is not part of this build.");
      break;
    case 8:
      if (s_screens.draw_netplay_mode_page)
        s_screens.draw_netplay_mode_page(m, t);
      else
        not_in_build(t, "Netplay is not part of this build.");
      break;
    case 9: signin_page(m, t); break;
    default: break;
  }
}

// The setup wizard draws itself (and the progress modal) only with a setup host; without one the
// launcher still follows its jobs and shows their progress.
void setup_wizard_or_jobs(LauncherModel* m, const LauncherTheme& t) {
  if (m->setup_host_present) {
    draw_setup_wizard_modal(m, t);
    return;
  }
  // Polling comes before job_running is read, so the modal follows the state the poll leaves
  // behind.
  launcher_model_poll_prepare_disc(m);
  if (m->job_running) draw_setup_progress_modal(m, t);
}

}  // namespace

std::string lobby_header_label(const RecompLauncherCModProvider* p) {
  if (!p) return tr("LOBBY");
  int listed = 0;
  std::string first;
  // Without both callbacks the count is 0, and the label then reads as a vanilla match.
  const int n = p->feature_count && p->feature_get ? p->feature_count(p->user_data) : 0;
  for (int i = 0; i < n; ++i) {
    RecompLauncherCModFeature f{};
    // Failed reads, disabled features and those the mod list hides are not counted, so the number
    // agrees with what the user can see there.
    if (!p->feature_get(p->user_data, i, &f) || !f.enabled || !launcher_mod_feature_listed(p, &f))
      continue;
    // Only the first name is kept, read up to 127 bytes in case it lacks a terminator. Three
    // listed features A, B and C give "Mods: A +2 more".
    if (listed++ == 0) first.assign(f.name, strnlen(f.name, 127));
  }
  char out[192];
  if (listed == 0)
    std::snprintf(out, sizeof out, "%s", tr("Mods: vanilla match"));
  else if (listed == 1)
    std::snprintf(out, sizeof out, tr("Mods: %s"), first.c_str());
  else
    std::snprintf(out, sizeof out, tr("Mods: %s +%d more"), first.c_str(), listed - 1);
  return out;
}

void launcher_ui_register_screens(const LauncherUiScreens* screens) {
  // The table is copied, so the caller's struct may go away afterwards, though the functions it
  // points to must remain. Null clears every entry, which brings back the placeholder text in
  // views 3, 7 and 8.
  s_screens = screens ? *screens : LauncherUiScreens{};
}

const LauncherUiScreens& launcher_ui_screens(void) { return s_screens; }

void draw_ui(LauncherModel* m, const LauncherTheme& t, float width) {
  backdrop(t);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  // The backdrop lies on the list behind all windows, so an opaque window background would hide
  // it. Begin has used the colour by the time it returns, so it is popped right after.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  ImGui::Begin("##launcher", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleColor();
  np_lobby_follow(m);
  header(m, t);
  header_rule(t);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  // Keeps 92 pixels for the footer but gives the body at least 80: with 600 free it gets 508, with
  // 150 free it gets 80 and the footer is pushed down.
  ImGui::BeginChild("body", ImVec2(0, std::max(80.0f, ImGui::GetContentRegionAvail().y - 92)),
                    ImGuiChildFlags_None);
  // The view is read here, after the header has run, so a header button can switch the page within
  // the same frame.
  body(m, t, width);
  ImGui::EndChild();
  ImGui::PopStyleColor();
  draw_footer(m, t);
  setup_wizard_or_jobs(m, t);
  draw_builtin_picker_modal(m, t);
  draw_dialogs(m, t);
  ImGui::End();
}
