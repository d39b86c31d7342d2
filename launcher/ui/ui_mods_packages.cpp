// The installed mod packages page: the package list filtered by the search text, the selected
// package's details, installing a package file, switching installed versions and removing one;
// without per-feature operations in the provider it also enables packages and edits their options.
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher_model.h"
#include "launcher_ui.h"
#include "mods/launcher_mod_visibility.h"
#include "ui_file_browser.h"
#include "ui_mods.h"

namespace {

ImVec4 v4(const float* c) { return ImVec4(c[0], c[1], c[2], c[3]); }

// Clears the record first, so fields the provider leaves unwritten read as zero or empty. A failed
// read and a package the visibility rule does not list both give false, and callers skip them
// alike. The index is the provider's own, not a row on the page.
bool fetch(const RecompLauncherCModProvider* p, int i, RecompLauncherCModPackage& out) {
  std::memset(&out, 0, sizeof out);
  return p->package_get(p->user_data, i, &out) && launcher_mod_package_listed(p, out.id);
}

// A package's option, edited straight through the provider (package mode).
void package_option(LauncherModel* m, const RecompLauncherCModPackage& pkg,
                    const RecompLauncherCModOption& o) {
  const RecompLauncherCModProvider* p = m->mods;
  ImGui::PushID(o.id);
  char value[128];
  // The editor works on this copy, so o keeps the provider's value and nothing is sent unless the
  // editor reports a change.
  std::snprintf(value, sizeof value, "%s", o.value);
  ModChoiceFetch choice_at;
  // Without choice_get the callback stays empty; draw_mod_option_value tests for that and shows
  // just the stored value.
  if (p->choice_get)
    choice_at = [&](int j, RecompLauncherCModChoice* c) {
      return p->choice_get(p->user_data, pkg.id, o.id, j, c) != 0;
    };
  const bool changed = draw_mod_option_value(o, value, choice_at);
  // Must directly follow the editor, because the tooltip asks about the last item drawn.
  draw_mod_option_tooltip(o, 0);
  // A provider without set_option is reported like one that refuses the value.
  if (changed && (!p->set_option || !p->set_option(p->user_data, pkg.id, o.id, value)))
    mod_note_error(m);
  ImGui::PopID();
}

// Reads the selected package again on every draw, so the effect of a switch or an edit shows once
// the provider reports it. draw_mod_packages settles the selection before calling this; the hint
// below appears when the index still yields no listed package.
void detail(LauncherModel* m, const LauncherTheme& t, bool package_mode) {
  const RecompLauncherCModProvider* p = m->mods;
  RecompLauncherCModPackage pkg;
  if (!fetch(p, g_mod_package_selected, pkg)) {
    ImGui::TextColored(v4(t.text_muted), "%s", tr("Install or select a package to configure it."));
    return;
  }
  ImGui::TextColored(v4(t.link), "%s", pkg.name);
  ImGui::SameLine();
  ImGui::TextColored(v4(t.text_muted), "%s", pkg.version);
  if (pkg.author[0])
    draw_linkified_mod_author(pkg.author, pkg.author_links, pkg.author_link_count, t);
  if (pkg.description[0]) ImGui::TextWrapped("%s", pkg.description);
  if (pkg.source_url[0]) draw_mod_source_link(pkg.source_name, pkg.source_url, t);
  if (pkg.license[0]) ImGui::TextColored(v4(t.text_muted), "License: %s", pkg.license);
  ImGui::Spacing();
  if (package_mode) {
    // The checkbox flips a local copy. The next draw takes its state from the provider again, so
    // after a refused change the box shows whatever the provider still holds.
    bool on = pkg.enabled != 0;
    if (ImGui::Checkbox(tr("Enabled"), &on))
      if (!p->enable || !p->enable(p->user_data, pkg.id, on ? 1 : 0)) mod_note_error(m);
  }
  // A single installed version leaves nothing to switch to, so the combo needs at least two.
  if (p->version_count && p->version_get && p->select &&
      p->version_count(p->user_data, pkg.id) > 1) {
    const int count = p->version_count(p->user_data, pkg.id);
    if (package_mode) ImGui::SameLine();
    ImGui::SetNextItemWidth(170);
    if (ImGui::BeginCombo("##mod_version", pkg.version)) {
      for (int j = 0; j < count; ++j) {
        RecompLauncherCModVersion v;
        std::memset(&v, 0, sizeof v);
        if (!p->version_get(p->user_data, pkg.id, j, &v)) continue;
        // The index makes the row's ID, which keeps rows apart even if two versions have the same
        // text.
        ImGui::PushID(j);
        if (ImGui::Selectable(v.version, v.selected != 0))
          if (!p->select(p->user_data, pkg.id, v.version)) mod_note_error(m);
        if (v.selected) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    if (ImGui::IsItemHovered())
      ImGui::SetTooltip("%s", tr("Select an installed version (rollback)"));
  }
  if (pkg.removable) {
    ImGui::SameLine();
    if (ImGui::Button(tr("Remove"))) ImGui::OpenPopup("Remove mod package?");
  }
  // The title doubles as the popup's ID and must equal the string given to OpenPopup at the same
  // ID level, which is why it does not go through tr(). The call runs on every draw, not just when
  // the button is pressed, or the open dialog would vanish.
  if (ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::PushTextWrapPos(420);
    ImGui::Text(tr("Remove %s %s from this installation?"), pkg.name, pkg.version);
    ImGui::PopTextWrapPos();
    if (ImGui::Button(tr("Cancel"), ImVec2(110, 0))) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    if (ImGui::Button(tr("Remove"), ImVec2(110, 0))) {
      if (p->remove && p->remove(p->user_data, pkg.id, pkg.version)) {
        // Steps back so the index does not run past a shortened list: with three packages and the
        // last one selected, 2 becomes 1, while 0 stays 0. If the new index is not a listed
        // package, the next list pass picks another.
        if (g_mod_package_selected > 0) --g_mod_package_selected;
      } else {
        mod_note_error(m);
      }
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  ImGui::Separator();
  // With per-feature operations the options are edited per feature, so the pane ends here.
  if (!package_mode || !p->option_get) return;
  std::string group;
  bool first = true;
  for (int i = 0; i < pkg.option_count; ++i) {
    RecompLauncherCModOption o;
    std::memset(&o, 0, sizeof o);
    if (!p->option_get(p->user_data, pkg.id, i, &o)) continue;
    if (g_mod_search[0]) {
      // Reuses the package filter by placing the option's label, description and group in a copy
      // of the package. The copy keeps the package's id and author, so a query matching either of
      // those keeps every option.
      RecompLauncherCModPackage probe = pkg;
      std::snprintf(probe.name, sizeof probe.name, "%s", o.label);
      const std::string text = std::string(o.description) + " " + o.group;
      std::snprintf(probe.description, sizeof probe.description, "%.511s", text.c_str());
      if (!mod_text_matches(g_mod_search, probe)) continue;
    }
    // A heading is drawn when the group differs from that of the last option shown, so a group's
    // options must arrive together to share one. The first flag is needed because an empty group
    // equals the initial empty string and would otherwise get no "General" heading.
    if (first || group != o.group) {
      first = false;
      group = o.group;
      ImGui::Spacing();
      ImGui::TextColored(v4(t.accent), "%s", o.group[0] ? o.group : tr("General"));
      ImGui::Separator();
    }
    package_option(m, pkg, o);
  }
}

}  // namespace

void draw_mod_packages(LauncherModel* m, const LauncherTheme& t) {
  const RecompLauncherCModProvider* p = m ? m->mods : nullptr;
  if (!p || !p->package_count || !p->package_get) return;
  const bool package_mode = !mod_per_feature(p);
  char install[100];
  std::snprintf(install, sizeof install, "%s %s", tr("Install"), ".zureru / .zip");
  if (ImGui::Button(install)) mod_pick_package(m);
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300);
  // Edits the shared query in place before the list and the details are drawn, so both filter by
  // the same text in the same frame.
  ImGui::InputTextWithHint("##mod_search", tr("Search mods and options..."), g_mod_search,
                           sizeof g_mod_search);
  if (g_mod_status[0]) {
    ImGui::SameLine();
    ImGui::TextColored(v4(t.warn), "%s", g_mod_status);
  }
  ImGui::Spacing();

  ImGui::BeginChild("##mod_list", ImVec2(300, 0), ImGuiChildFlags_Borders);
  const int n = p->package_count(p->user_data);
  int first = -1, drawn = 0;
  bool selected_listed = false;
  for (int i = 0; i < n; ++i) {
    RecompLauncherCModPackage pkg;
    if (!fetch(p, i, pkg)) continue;
    // Remembers the first listed package whether or not it matches the search, as the fallback
    // selection.
    if (first < 0) first = i;
    // Tested before the search filter, so typing a query that hides the selected package does not
    // move the selection.
    if (i == g_mod_package_selected) selected_listed = true;
    if (!mod_text_matches(g_mod_search, pkg)) continue;
    ImGui::PushID(i);
    char label[196];
    std::snprintf(label, sizeof label, "%s\n%s%s", pkg.name, pkg.version,
                  package_mode ? (pkg.enabled ? "  [enabled]" : "  [disabled]") : "");
    if (ImGui::Selectable(label, i == g_mod_package_selected, 0, ImVec2(0, 52)))
      g_mod_package_selected = i;
    if (pkg.has_notice) ImGui::TextColored(v4(t.warn), "%s", pkg.notice);
    ImGui::PopID();
    ++drawn;
  }
  // Repairs a selection that points at nothing listed, before detail() uses it. With no listed
  // package first is still -1 and the index is left alone.
  if (first >= 0 && !selected_listed) g_mod_package_selected = first;
  if (drawn == 0) ImGui::TextColored(v4(t.text_muted), "%s", tr("No matching packages."));
  ImGui::EndChild();
  ImGui::SameLine();
  ImGui::BeginChild("##mod_detail", ImVec2(0, 0), ImGuiChildFlags_Borders);
  detail(m, t, package_mode);
  ImGui::EndChild();
}
