// The first-run setup wizard ("First-run setup"): the toolchain page and the media page (BIOS,
// the disc or the discs of a set, the generate step), drawn while the setup host is present and
// the model holds the wizard open or a job runs; a running job hands the screen to the setup
// progress modal. The steps' rules and jobs are the launcher model's (launcher_gates.cpp,
// launcher_jobs.cpp); this file draws them and starts them.
#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher_capi.h"
#include "launcher_ui.h"
#include "ui_file_browser.h"
#include "ui_setup_wizard.h"

namespace {

// This string is also the pop-up's ImGui ID, so the open, query and begin calls have to share it
// unchanged.
constexpr const char* kPopup = "First-run setup";
constexpr const char* kRedumperUrl = "https://github.com/superg/redumper";
// disc_set_step passes the length of this list as a literal 6; adding or removing a pattern means
// changing it there too.
constexpr const char* kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};
constexpr const char* kDiscFilter = "Disc image (.cue .bin .img .iso .car .chd)";

ImVec4 v4(const float* c) { return ImVec4(c[0], c[1], c[2], c[3]); }

// Text goes through "%s" so that a percent sign in a message or a path is printed and not read as
// a format.
void muted(const LauncherTheme& t, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, v4(t.text_muted));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

void coloured(const float* c, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, v4(c));
  ImGui::TextWrapped("%s", text);
  ImGui::PopStyleColor();
}

void link(const char* label, const char* url) {
  ImGui::TextLinkOpenURL(label, url);
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", url);
}

// "OK" or "Needed", the path shortened from the left (or the empty text) on one row.
void state_row(const LauncherTheme& t, bool ok, const char* path, const char* empty, float width) {
  // Ends with SameLine, so the caller's next item, a Browse button, lands on this row. The ok flag
  // is separate from the path: a chosen file can still read "Needed", and an empty path can read
  // "OK".
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(v4(ok ? t.ok : t.warn), "%s", tr(ok ? "OK" : "Needed"));
  ImGui::SameLine();
  char shown[220];
  elide_left(path && path[0] ? path : empty, width, shown, sizeof shown);
  ImGui::TextColored(v4(path && path[0] ? t.text : t.text_muted), "%s", shown);
  ImGui::SameLine();
}

// Shows the last result and the last error, both if both are set. The closing space is added even
// without a message, so the buttons below keep their distance.
void messages(LauncherModel* m, const LauncherTheme& t) {
  if (m->job_text[0]) {
    ImGui::Dummy(ImVec2(0, 8));
    coloured(t.ok, m->job_text);
  }
  if (m->job_error[0]) {
    ImGui::Dummy(ImVec2(0, 6));
    coloured(t.warn, m->job_error);
  }
  ImGui::Dummy(ImVec2(0, 14));
}

// An update counts only once a toolchain is in place and the user has not skipped it; a first
// install is therefore never worded as an update.
bool update_case(const LauncherModel* m) {
  return m->toolchain_done && m->toolchain_update_pending && !m->toolchain_update_skipped;
}

// Draws the install or update page. The checkbox chooses between download and local zip, and the
// model decides whether the current choice is enough to go on.
void toolchain_page(LauncherModel* m, const LauncherTheme& t, const char* name) {
  const bool update = update_case(m);
  char text[512];
  ImGui::TextColored(v4(t.accent), "%s", tr(update ? "Toolchain update" : "Build tools"));
  // Both wordings take exactly one "%s", the game's name; a translation has to keep it.
  std::snprintf(
      text, sizeof text,
      tr(update ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep your "
                  "current "
                  "install for this session, or install from an offline zip."
                : "%s builds game sources on your machine. Install the portable cmake/clang pack "
                  "(cmake-clang-v1), or provide a matching zip for offline setup."),
      name);
  muted(t, text);
  ImGui::Dummy(ImVec2(0, 12));
  ImGui::TextUnformatted(tr("1. Portable toolchain"));
  muted(t, tr("Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse "
              "across titles (no "
              "per-game version pin). Uncheck to browse a local zip instead (for offline machines, "
              "grab a release "
              "asset from the repo below)."));
  // An update always shows the versions; a first install shows them once either is known. A dash
  // fills in for the missing one.
  if (update || m->toolchain_installed_version[0] || m->toolchain_offered_version[0]) {
    ImGui::Dummy(ImVec2(0, 4));
    const char* dash = "\xE2\x80\x94";
    std::snprintf(text, sizeof text, tr("Installed: %s   Latest: %s"),
                  m->toolchain_installed_version[0] ? m->toolchain_installed_version : dash,
                  m->toolchain_offered_version[0] ? m->toolchain_offered_version : dash);
    ImGui::TextColored(v4(update ? t.warn : t.ok), "%s", text);
  }
  // The repository the setup host downloads from, as it handed it over: one name everywhere.
  const std::string repo = launcher_toolchain_repository();
  // Built even when the repository name is empty, so each use of the links below has to stay
  // behind a check of repo.
  const std::string repo_url = std::string(launcher_toolchain_web_base()) + "/" + repo;
  const std::string releases_url = repo_url + "/releases";
  if (!repo.empty()) {
    ImGui::TextColored(v4(t.text_muted), "%s", tr("Source / manual download:"));
    ImGui::SameLine();
    link(repo.c_str(), repo_url.c_str());
  }
  ImGui::Dummy(ImVec2(0, 6));
  // Checkbox returns true only on the frame of a click. The old error is therefore cleared once,
  // when download is switched on, and not again on later frames.
  if (ImGui::Checkbox(
          tr(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc"),
          &m->toolchain_download) &&
      m->toolchain_download)
    m->job_error[0] = '\0';
  if (!m->toolchain_download) {
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::TextUnformatted(tr("Toolchain zip"));
    if (!repo.empty()) {
      std::snprintf(text, sizeof text, tr("Select a cmake-clang-v1-*.zip from %s releases."),
                    repo.c_str());
      muted(t, text);
      // Keeps the part after the slash for the button text: "owner/tools" gives "tools", and a
      // name without a slash is used whole.
      const size_t slash = repo.find('/');
      std::snprintf(text, sizeof text, tr("Open %s releases"),
                    repo.substr(slash == std::string::npos ? 0 : slash + 1).c_str());
      link(text, releases_url.c_str());
    }
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
    state_row(t, m->toolchain_zip_path[0] != '\0', m->toolchain_zip_path, tr("(none selected)"),
              320);
    if (ImGui::Button(tr("Browse zip\xE2\x80\xA6##tc"), ImVec2(128, 32))) {
      PickRequest r;
      r.title = tr("Select cmake-clang-v1 toolchain zip");
      r.patterns = {"*.zip"};
      r.filter_label = tr("Toolchain zip archives");
      r.initial_path = m->toolchain_zip_path;
      // Marks the request as the wizard's, which makes draw_setup_wizard_modal draw the file
      // browser inside this pop-up in place of the page.
      r.in_wizard = true;
      // The callback outlives this frame and holds the bare model pointer, so the model has to
      // live as long as the request.
      r.on_done = [m](const char* path) { wizard_toolchain_zip_picked(m, path); };
      ui_pick(m, std::move(r));
    }
    ImGui::PopStyleVar();
  }
  messages(m, t);
  const bool can = launcher_model_can_advance_toolchain(m) != 0;
  ImGui::BeginDisabled(!can);
  // Starts the toolchain job in the model; once job_running is set, the modal closes this pop-up
  // and shows progress instead.
  if (ImGui::Button(tr(update ? "Update##tc_next" : "Next##tc_next"), ImVec2(140, 34)))
    launcher_model_start_ensure_toolchain(m);
  ImGui::EndDisabled();
  // The reason is given only while the button is disabled; with a usable choice there is nothing
  // to explain.
  if (!can) tooltip_now(tr("Enable automatic download or select a toolchain zip"));
  if (update) {
    ImGui::SameLine();
    if (ImGui::Button(tr("Skip for now##tc_skip"), ImVec2(140, 34)))
      launcher_model_skip_toolchain_update(m);
    tooltip_now(tr("Keep the installed toolchain for this session."));
  }
}

// Looks for the dot in the tail of the path, so a dotted folder does not count: "/a.b/disc" has no
// extension. The result points into path, or is an empty string, and must not outlive path.
const char* extension(const char* path) {
  const char* dot = std::strrchr(path_tail(path), '.');
  return dot ? dot : "";
}

// Only ext is folded to lower case, so want has to be given in lower case: ".BIN" matches ".bin",
// but nothing matches a want of ".BIN".
bool ext_is(const char* ext, const char* want) {
  // Equal lengths let the loop index both strings by the end of ext alone.
  if (std::strlen(ext) != std::strlen(want)) return false;
  // The cast matters because tolower is undefined for negative values, which a plain char can hold
  // for bytes outside ASCII.
  for (size_t i = 0; ext[i]; ++i)
    if (std::tolower(static_cast<unsigned char>(ext[i])) != want[i]) return false;
  return true;
}

// The platform number comes from setup_platform_kind: 1 and 2 replace the texts, and other values
// keep the general ones set first.
void bios_step(LauncherModel* m, const LauncherTheme& t, int platform) {
  const char *heading = "1. BIOS", *help = "Browse for a BIOS image required by this console.",
             *title = "Select BIOS file", *empty = "(none selected)";
  if (platform == 2) {
    heading = "1. GBA BIOS (required)";
    help =
        "Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df\xE2\x80\xA6 \xE2\x80\x94 dumped "
        "from a Game Boy "
        "Advance). Setup packages do not ship a redistributable GBA BIOS.";
    title = "Select GBA BIOS (gba_bios.bin)";
  } else if (platform == 1) {
    heading = "1. PlayStation BIOS (optional)";
    help =
        "Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 "
        "KB).";
    title = "Select PlayStation BIOS (SCPH1001.BIN)";
    empty = "OpenBIOS";
  }
  ImGui::TextUnformatted(tr(heading));
  muted(t, tr(help));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
  // With no path on platform 1 the row reads "OpenBIOS" instead of "(none selected)", because an
  // empty path is a valid choice there.
  state_row(t, m->bios_ok, m->cur.bios_path, tr(empty), 300);
  if (ImGui::Button(tr("Browse BIOS##setup"), ImVec2(120, 32)))
    request_bios_picker(m, tr(title), true);
  if (platform == 1) {
    ImGui::SameLine();
    // An empty path already means OpenBIOS, so the button has work to do only while a path is set.
    // Pressing it requests the empty path.
    ImGui::BeginDisabled(!m->cur.bios_path[0]);
    if (ImGui::Button(tr("Use OpenBIOS##setup"), ImVec2(128, 32)))
      launcher_model_request_bios_path(m, "");
    ImGui::EndDisabled();
    tooltip_now(tr(m->cur.bios_path[0] ? "Switch to bundled OpenBIOS (no rebuild)."
                                       : "OpenBIOS is already selected."));
  }
  ImGui::PopStyleVar();
  // A refused BIOS, or one that still needs a backend, shows its status as a warning; other status
  // text stays muted.
  if (m->bios_status[0])
    coloured(m->bios_refused || m->bios_needs_backend ? t.warn : t.text_muted, m->bios_status);
  ImGui::Dummy(ImVec2(0, 12));
}

// Draws one row for each disc of a set. A slot counts as located when its path in the model is not
// empty, while the ready count comes from the model itself.
void disc_set_step(LauncherModel* m, const LauncherTheme& t, int step) {
  const int count = launcher_model_disc_count(m), ready = launcher_model_discs_ready_count(m);
  char text[300];
  std::snprintf(text, sizeof text, tr("%d. Disc images (%d)"), step, count);
  ImGui::TextUnformatted(text);
  std::snprintf(text, sizeof text, tr("%d of %d located"), ready, count);
  ImGui::TextColored(v4(ready < count ? t.warn : t.ok), "%s", text);
  ImGui::SameLine();
  ImGui::TextColored(v4(t.text_muted), "%s", tr("- all discs are required."));
  ImGui::SameLine();
  ImGui::TextColored(v4(t.text_muted), "(?)");
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
    ImGui::TextUnformatted(
        tr("Zandrel games need a .cue + .bin dump of each disc, a .chd compressed dump, or an "
           "official re-release "
           "image (.car) from the game's official re-release edition. A single-track .bin or .iso "
           "cannot be "
           "converted to multitrack. Redump-style dumps are the usual source; the redumper tool "
           "makes one from the "
           "physical disc. Always point Generate at the .cue when one exists."));
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }
  const ImGuiStyle& st = ImGui::GetStyle();
  // Sized to hold all rows without scrolling: padding 8, three discs and rows of 27 give 16 + 81 =
  // 97.
  const float h = st.WindowPadding.y * 2 + count * ImGui::GetFrameHeightWithSpacing();
  ImGui::BeginChild("##setup_discs", ImVec2(0, h), ImGuiChildFlags_Borders);
  for (int slot = 0; slot < count; ++slot) {
    // The rows all have a button labelled "Browse"; the slot number in the ID stack keeps their
    // clicks apart.
    ImGui::PushID(slot);
    const float x0 = ImGui::GetCursorPosX();
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(v4(t.text), "%s", launcher_model_disc_label(m, slot));
    // A fixed offset from the row's start lines the paths up, whatever the length of the disc
    // labels.
    ImGui::SameLine(x0 + 72);
    const char* path = m->disc_slot_paths[slot];
    const bool located = path[0] != '\0';
    // Leaves space for the 88-wide button and a gap of 12, but at least 40 for text: 300 available
    // gives 200, and 90 gives 40.
    const float room = std::max(40.0f, ImGui::GetContentRegionAvail().x - 88 - 12);
    char shown[260];
    if (located) {
      elide_left(path, room, shown, sizeof shown);
      ImGui::TextColored(v4(t.text), "%s", shown);
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
    } else if (const char* want = launcher_model_disc_suggested_name(m, slot); want && want[0]) {
      // A suggested name is only a hint about what to look for, hence the muted colour; the slot
      // stays empty until a file is picked.
      elide_left(want, room, shown, sizeof shown);
      ImGui::TextColored(v4(t.text_muted), "%s", shown);
      if (ImGui::IsItemHovered()) ImGui::SetTooltip(tr("Look for a file named:\n%s"), want);
    } else {
      ImGui::TextColored(v4(t.text_muted), "%s", tr("(not selected)"));
    }
    // Measured from the right edge of the content, so the buttons form a column however long the
    // path text is.
    ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 88);
    if (ImGui::Button(tr("Browse"), ImVec2(88, 0))) {
      char title[160];
      std::snprintf(title, sizeof title, tr("Select %s (.cue/.bin/.car/.chd)"),
                    launcher_model_disc_label(m, slot));
      PickRequest r = rom_pick_request(m, title, kDiscPatterns, 6, kDiscFilter, true);
      // The slot is captured by value because the callback runs after the loop has moved on. A
      // null path leaves the slot as it was.
      r.on_done = [m, slot](const char* p) {
        if (p) launcher_model_set_disc_path(m, slot, p);
      };
      ui_pick(m, std::move(r));
    }
    ImGui::PopID();
  }
  ImGui::EndChild();
  // The search starts from a disc already located and needs one still missing: in a set of three
  // it is enabled at 1 or 2 ready, not at 0 or 3.
  const bool can = ready >= 1 && ready < count;
  ImGui::BeginDisabled(!can);
  if (ImGui::Button(tr("Find other discs"), ImVec2(150, 28))) {
    // The outcome is written to job_text, which media_page shows through messages() further down
    // in the same frame.
    const int found = launcher_model_autofill_sibling_discs(m);
    if (found > 0)
      std::snprintf(m->job_text, sizeof m->job_text, tr("Located %d more disc image(s)."), found);
    else
      std::snprintf(
          m->job_text, sizeof m->job_text, "%s",
          tr("No sibling disc images found next to the one you picked -- browse for them."));
  }
  ImGui::EndDisabled();
  if (ready == 0) tooltip_now(tr("Pick one disc first, then this looks for the rest."));
}

// Draws the step for a single disc or ROM. Picking a file goes through the model, and the row's
// state is worked out afresh on each draw from what the model then holds.
void disc_step(LauncherModel* m, const LauncherTheme& t, int platform, int step, const char* noun) {
  char text[400];
  std::snprintf(text, sizeof text, tr("%d. %s image"), step, noun);
  ImGui::TextUnformatted(text);
  if (platform == 1) {
    muted(t, tr("Zandrel games need a .cue + .bin dump, a .chd compressed dump, or an official "
                "re-release image "
                "(.car) from the game's official re-release edition. Note how many tracks this "
                "game needs: "
                "multitrack discs are usually Redump-formatted dumps, which redumper can make from "
                "the physical "
                "disc. A single-track .bin or .iso cannot be converted to multitrack."));
    link(tr("Open redumper"), kRedumperUrl);
  } else {
    muted(t, tr(platform == 2   ? "Select your verified Game Boy Advance ROM (.gba)."
                : platform == 3 ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                : "Select your game ROM file."));
  }
  const bool disc = m->profile && m->profile->uses_disc;
  // A path alone is not enough: the file must be marked selected, have a size label other than
  // "--" and, on a disc system, be accepted. Until then the row reads "Needed" even with a path
  // showing.
  const bool needed = !m->media_selected || !m->media_path[0] ||
                      std::strcmp(m->media_size_label, "--") == 0 ||
                      (disc && !launcher_model_disc_accepted(m));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
  state_row(t, !needed, m->media_path, tr("(none selected)"), 360);
  char label[160], title[160];
  std::snprintf(label, sizeof label, tr("Browse %s##setup"), noun);
  std::snprintf(title, sizeof title,
                tr(platform == 1 ? "Select %s (.cue/.bin/.car/.chd)" : "Select %s"), noun);
  if (ImGui::Button(label, ImVec2(128, 32))) {
    // The game's own patterns come before those of the system profile; with neither, the picker is
    // asked for a file without a pattern.
    const LauncherSystemProfile* p = m->profile;
    if (m->rom_patterns && m->rom_pattern_count > 0)
      request_rom_picker(m, title, m->rom_patterns, m->rom_pattern_count, m->rom_filter_label,
                         true);
    else if (p && p->file_pattern_count > 0)
      request_rom_picker(m, title, p->file_patterns, p->file_pattern_count, p->file_filter_label,
                         true);
    else
      request_rom_picker(m, title, nullptr, 0, nullptr, true);
  }
  ImGui::PopStyleVar();
  if (disc) draw_verdict_block(m, t, ImGui::GetContentRegionAvail().x);
  const char* ext = m->media_path[0] ? extension(m->media_path) : "";
  // This is advice and blocks nothing. The test ignores case, so "GAME.BIN" brings up the hint
  // too.
  if (platform == 1 && (ext_is(ext, ".bin") || ext_is(ext, ".img"))) {
    std::snprintf(text, sizeof text,
                  tr("You picked a track image (%s). Prefer the matching .cue in the same folder "
                     "so multitrack discs "
                     "are handled correctly."),
                  ext);
    coloured(t.warn, text);
  }
}

// Offers to prepare the game from a disc image. It either works on the disc chosen in the step
// above or asks for a file of its own, depending on generate_uses_selected_disc.
void generate_step(LauncherModel* m, const LauncherTheme& t, int platform, int step,
                   const char* noun) {
  ImGui::Dummy(ImVec2(0, 12));
  char text[300];
  std::snprintf(text, sizeof text, "%d. %s", step,
                tr(platform == 1 ? "Generate from disc" : "Convert raw dump (optional)"));
  ImGui::TextColored(v4(t.accent), "%s", text);
  // A note supplied with the game is shown as it is, while the built-in texts go through
  // translation.
  if (m->generate_note && m->generate_note[0])
    muted(t, m->generate_note);
  else
    muted(
        t,
        tr(platform == 1
               ? "Uses the selected disc image (.cue + track .bin files, or a single-file "
                 ".bin/.car) "
                 "with the local SDK, then verifies digests against the game identity. Always "
                 "point "
                 "Generate at the .cue when one exists."
               : "If your disc image is a raw dump that this game cannot boot directly, convert it "
                 "here. Output is written next to the game."));
  // The first that applies wins: the game's own label, then the rebuild wording, then the
  // platform's. With no own label and prepare_generate set, platform 1 still gets "Generate &
  // rebuild".
  const char* label = m->generate_label && m->generate_label[0] ? m->generate_label
                      : m->prepare_generate                     ? "Generate & rebuild\xE2\x80\xA6"
                      : platform == 1                           ? "Prepare disc\xE2\x80\xA6"
                                                                : "Convert raw dump\xE2\x80\xA6";
  if (m->generate_uses_selected_disc) {
    // An empty size label counts as unverified here, just like "--", so the job cannot start on a
    // file whose size is not known.
    const bool can = m->media_selected && m->media_path[0] &&
                     std::strcmp(m->media_size_label, "--") != 0 && m->media_size_label[0];
    ImGui::BeginDisabled(!can);
    if (ImGui::Button(tr(label), ImVec2(240, 32)))
      launcher_model_start_prepare_disc(m, m->media_path);
    ImGui::EndDisabled();
    if (!can) {
      std::snprintf(text, sizeof text, tr("Select a verified %s first"), noun);
      tooltip_now(text);
    }
  } else if (ImGui::Button(tr(label), ImVec2(240, 32))) {
    PickRequest r;
    if (platform == 1) {
      r.title = tr("Select disc (.cue/.bin/.car/.iso/.chd)");
      r.patterns = {"*.cue", "*.bin", "*.car", "*.iso", "*.chd"};
      r.filter_label = tr("PlayStation disc (.cue/.bin/.car)");
    } else {
      r.title = tr("Select raw disc dump to convert");
      // The last pattern admits any file, since a raw dump may carry an extension that is not
      // listed.
      r.patterns = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
      r.filter_label = tr("Disc dump");
    }
    r.in_wizard = true;
    // Choosing a file starts the job at once; no second press is needed.
    r.on_done = [m](const char* path) { wizard_disc_picked(m, path); };
    ui_pick(m, std::move(r));
  }
}

// Gives the first reason that applies, so the order of the tests is the order in which the user is
// led through the problems. The result may point into buf and lasts no longer than buf does. Null
// means that none of these reasons fits.
const char* finish_blocker(const LauncherModel* m, const char* noun, char* buf, size_t size) {
  if (!m->media_selected || !m->media_path[0]) {
    std::snprintf(buf, size, tr("Select a %s first"), noun);
    return buf;
  }
  if (m->job_running) return tr("Wait for the current job to finish");
  // Tested before bios_ok, so a BIOS that fails both tests gets the message that names a way out.
  if (m->bios_used && m->bios_needs_backend)
    return tr(launcher_model_bios_prepare_available(m)
                  ? "Prepare this BIOS first, or switch to OpenBIOS"
                  : "Generate & rebuild with this BIOS first, or switch to OpenBIOS");
  if (m->bios_used && !m->bios_ok) return tr("BIOS check required");
  // Track layout holds things up only for disc games that offer netplay.
  if (m->netplay_available && m->profile && m->profile->uses_disc && !m->disc_check.netplay_ready)
    return tr("Disc mount / track layout not accepted");
  return nullptr;
}

// Draws the media page in one of three wordings, tested in this order: the BIOS needs a rebuild,
// the media only need confirming, or this is a full setup. The same steps follow in each case; the
// flags then choose the generate step and the final buttons.
void media_page(LauncherModel* m, const LauncherTheme& t, const char* name, const char* noun,
                int platform) {
  const bool confirm = launcher_model_setup_media_confirm_only(m) != 0;
  const bool regen = launcher_model_setup_needs_bios_regen(m) != 0;
  const bool bios = m->bios_used;
  const bool hooks = m->prepare_disc || m->prepare_generate;
  char text[600];
  // Tested before confirm, so when both hold the heading speaks of the rebuild.
  if (regen) {
    if (launcher_model_bios_prepare_available(m)) {
      ImGui::TextColored(v4(t.accent), "%s", launcher_model_bios_prepare_title(m));
      muted(t, launcher_model_bios_prepare_note(m));
    } else {
      ImGui::TextColored(v4(t.accent), "%s", tr("Rebuild required for this BIOS"));
      std::snprintf(text, sizeof text,
                    tr("%s was built against a different BIOS. Keep your selection below and "
                       "choose Generate & "
                       "rebuild to compile this one in (you need a disc image for that), or switch "
                       "back to OpenBIOS "
                       "to play now."),
                    name);
      muted(t, text);
    }
  } else if (confirm) {
    std::snprintf(text, sizeof text, tr(bios ? "Confirm BIOS and %s" : "Confirm %s"), noun);
    ImGui::TextColored(v4(t.accent), "%s", text);
    // Each wording has its own number and order of "%s" arguments, so text and arguments have to
    // be changed together.
    if (platform == 1 && bios)
      std::snprintf(
          text, sizeof text,
          tr("This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
             "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS "
             "picks "
             "were cleared from settings."),
          name);
    else if (bios)
      std::snprintf(text, sizeof text,
                    tr("This build is already ready. Confirm a BIOS image and a playable %s below "
                       "\xE2\x80\x94 previous "
                       "picks were cleared from settings."),
                    noun);
    else
      std::snprintf(text, sizeof text,
                    tr("This build is already ready. Confirm a playable %s below \xE2\x80\x94 the "
                       "previous pick was "
                       "cleared from settings."),
                    noun);
    muted(t, text);
  } else {
    ImGui::TextColored(v4(t.accent), "%s", tr("Setup required"));
    // Platforms 2 and 0 have a wording that asks for a BIOS as well; without a BIOS they fall
    // through to the last one, which names just the media.
    if (platform == 1 && bios)
      std::snprintf(text, sizeof text,
                    tr("%s needs a %s to launch. You must legally own the dumps."), name, noun);
    else if (platform == 2 && bios)
      std::snprintf(text, sizeof text,
                    tr("%s needs a Game Boy Advance BIOS dump and a playable %s before you can "
                       "launch. Pick both "
                       "below (you must legally own these dumps)."),
                    name, noun);
    else if (platform == 3)
      std::snprintf(text, sizeof text,
                    tr("%s needs a playable Super Nintendo %s before you can launch. Pick your "
                       "file below (you must "
                       "legally own this dump)."),
                    name, noun);
    else if (platform == 0 && bios)
      std::snprintf(text, sizeof text,
                    tr("%s needs a BIOS image and a playable %s before you can launch. Pick both "
                       "below (you must "
                       "legally own these dumps)."),
                    name, noun);
    else
      std::snprintf(text, sizeof text,
                    tr("%s needs a playable %s before you can launch. Pick your file below (you "
                       "must legally own "
                       "this dump)."),
                    name, noun);
    muted(t, text);
  }
  ImGui::Dummy(ImVec2(0, 10));
  // The numbers close up when there is no BIOS step: disc and generate are 2 and 3 with it, 1 and
  // 2 without.
  const int step_disc = bios ? 2 : 1, step_gen = bios ? 3 : 2;
  if (bios) bios_step(m, t, platform);
  // A set gets a row for each disc; a count of 0 or 1 uses the single-file step.
  if (launcher_model_disc_count(m) > 1)
    disc_set_step(m, t, step_disc);
  else
    disc_step(m, t, platform, step_disc, noun);
  // A build that only needs its media confirmed does not offer to generate again. When the step is
  // drawn, it also replaces the rebuild button further down, so the page never has both.
  const bool generate_here = !confirm && hooks;
  if (generate_here) generate_step(m, t, platform, step_gen, noun);
  messages(m, t);
  // Back leads to the toolchain page, which setup_wizard_on_toolchain_page allows only when a
  // rebuild is available.
  if (m->rebuild_available) {
    if (ImGui::Button(tr("Back"), ImVec2(100, 34))) {
      // Both toolchain_done and wizard_step must be reset for that page to appear. The page for
      // this frame is already chosen, so the change shows on the next one. Clearing the skip lets
      // a pending update be offered again.
      m->toolchain_done = m->toolchain_update_skipped = false;
      m->wizard_step = 0;
      m->job_text[0] = m->job_error[0] = '\0';
    }
    ImGui::SameLine();
  }
  if (regen && !generate_here) {
    // A null blocker enables the button; otherwise its text becomes the tooltip that explains why
    // the button is disabled.
    const char* blocker = launcher_model_setup_bios_regen_blocker(m);
    ImGui::BeginDisabled(blocker != nullptr);
    const char* label = launcher_model_bios_prepare_available(m)
                            ? launcher_model_bios_prepare_button(m)
                            : tr("Generate & rebuild");
    if (ImGui::Button(label, ImVec2(220, 34))) launcher_model_setup_start_bios_regen(m);
    ImGui::EndDisabled();
    if (blocker) tooltip_now(tr(blocker));
    ImGui::SameLine();
    // Requests the empty path, the same way back to OpenBIOS that bios_step offers.
    if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(130, 34))) launcher_model_request_bios_path(m, "");
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", tr("Play now with the bundled OpenBIOS (no rebuild)."));
  } else {
    char label[200];
    // Also reached when a rebuild is needed but the generate step is on the page; the button then
    // reads "Continue to launcher".
    if (confirm)
      std::snprintf(label, sizeof label, tr(bios ? "Confirm BIOS and %s" : "Confirm %s"), noun);
    else
      std::snprintf(label, sizeof label, "%s", tr("Continue to launcher"));
    // The model alone decides whether setup may finish; finish_blocker merely words the reason and
    // may find none, in which case no tooltip is drawn.
    const bool can = launcher_model_can_finish_setup(m) != 0;
    ImGui::BeginDisabled(!can);
    if (ImGui::Button(label, ImVec2(220, 34))) launcher_model_finish_setup(m);
    ImGui::EndDisabled();
    char buf[200];
    if (!can)
      if (const char* why = finish_blocker(m, noun, buf, sizeof buf)) tooltip_now(why);
  }
}

}  // namespace

// Returns 1 for PlayStation, 2 for Game Boy Advance, 3 for Super Nintendo and 0 for anything else
// or a null name. Groups are tried in that order and the first match wins. The numbers are used as
// they are throughout the wizard, so they must not be reordered.
int setup_platform_kind(const char* system_name) {
  if (!system_name) return 0;
  for (const char* n : {"PLAYSTATION", "PSX", "PS1"})
    if (setup_plat_contains_ci(system_name, n)) return 1;
  for (const char* n : {"GAME BOY ADVANCE", "GBA"})
    if (setup_plat_contains_ci(system_name, n)) return 2;
  for (const char* n : {"SUPER NINTENDO", "SNES"})
    if (setup_plat_contains_ci(system_name, n)) return 3;
  return 0;
}

// A null path keeps the earlier choice and its error. Otherwise the path is cut to the size of the
// model's field, and the old error goes because it belonged to the previous choice.
void wizard_toolchain_zip_picked(LauncherModel* m, const char* path) {
  if (!path) return;
  std::snprintf(m->toolchain_zip_path, sizeof m->toolchain_zip_path, "%s", path);
  m->job_error[0] = '\0';
}

// Without a path no job is started.
void wizard_disc_picked(LauncherModel* m, const char* path) {
  if (path) launcher_model_start_prepare_disc(m, path);
}

// With a rebuild available at step 0, the page shows while the toolchain is missing or an update
// waits. Done, pending and not skipped gives this page; once skipped, the media page follows.
bool setup_wizard_on_toolchain_page(const LauncherModel* m) {
  return m->rebuild_available && m->wizard_step == 0 && (!m->toolchain_done || update_case(m));
}

// Meant to be called once per frame. A running job is shown even if the wizard itself is closed;
// otherwise the wizard's pop-up is opened when needed and filled with the file browser, the
// toolchain page or the media page.
void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme& t) {
  if (!m->setup_host_present || (!m->wizard_open && !m->job_running)) return;
  // Polled before job_running is read, so the choice below rests on the job's state as of this
  // frame.
  launcher_model_poll_prepare_disc(m);
  if (m->job_running) {
    if (ImGui::IsPopupOpen(kPopup)) {
      // The progress modal takes the screen; the wizard's pop-up closes and opens again after.
      if (ImGui::BeginPopupModal(kPopup)) {
        // ImGui closes the pop-up that is being drawn, so it has to be begun once more just to be
        // closed.
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
      }
    }
    draw_setup_progress_modal(m, t);
    return;
  }
  // Needed again: the first test also lets a running job through, and the poll may have changed
  // that state since.
  if (!m->wizard_open) return;
  // Opened only when it is not open already, which also brings it back after a job has closed it.
  if (!ImGui::IsPopupOpen(kPopup)) ImGui::OpenPopup(kPopup);
  const bool browsing = g_picker.open && g_picker.in_wizard;
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(browsing ? 720.0f : 640.0f, 0));
  // The height of 0 above fits the content, and this caps it at 92% of the work area: 920 on a
  // height of 1000.
  ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(FLT_MAX, 0.92f * vp->WorkSize.y));
  // EndPopup may be called only after a begin that returned true, so this path leaves without it.
  if (!ImGui::BeginPopupModal(kPopup, nullptr,
                              ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings))
    return;
  const char* noun = m->media_noun && m->media_noun[0] ? m->media_noun : "ROM";
  const char* name = m->title && m->title[0] ? m->title : "this game";
  if (browsing) {
    draw_builtin_rom_picker_contents(m, t, false);
  } else {
    if (setup_wizard_on_toolchain_page(m))
      toolchain_page(m, t, name);
    else
      media_page(m, t, name, noun, setup_platform_kind(m->system_name));
    // A button on the page may just have started a job or finished the setup. Closing here keeps
    // the pop-up from staying open behind what comes next, and Quit is left out for that frame.
    if (m->job_running || !m->wizard_open)
      ImGui::CloseCurrentPopup();
    else {
      ImGui::SameLine();
      // Only records the request in the model; nothing is torn down in the middle of the frame.
      if (ImGui::Button(tr("Quit"), ImVec2(100, 34))) m->action = LAUNCHER_ACTION_QUIT;
    }
  }
  ImGui::EndPopup();
}
