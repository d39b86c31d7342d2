// The mod features page: every feature of every installed package under collapsible group
// headers, filtered by the shared search text; enabling one by one or all at once, and the
// selected feature's details, files, validation messages and options. Everything is fetched
// from the mods provider anew each frame.
#include <imgui.h>

#include <algorithm>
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

// Channel 1 is experimental and every other value is treated as developer, here and in the three
// helpers below. Callers therefore test for channel 1 or 2 first, or an ordinary feature would be
// labelled DEV.
const float* channel_colour(int channel, const LauncherTheme& t) {
  return channel == 1 ? t.warn : t.link;
}
const char* channel_tag(int channel) { return channel == 1 ? "EXP" : "DEV"; }
const char* channel_title(int channel) { return channel == 1 ? "EXPERIMENTAL" : "DEVELOPER"; }
const char* channel_text(int channel) {
  return channel == 1 ? "Works, but has not been validated on this game. Expect rough edges, and "
                        "turn it off if "
                        "something looks wrong."
                      : "A work-in-progress instrument rather than a player feature. Released "
                        "builds do not include "
                        "it -- you are seeing it because this is a local build.";
}

// Falls back to the package id when there is no name. The result points into f, so it must not be
// kept longer than f.
const char* package_name(const RecompLauncherCModFeature& f) {
  return f.package_name[0] ? f.package_name : f.package_id;
}

void install_button(LauncherModel* m) {
  if (ImGui::Button(tr("Install .zureru / .zip"))) mod_pick_package(m);
}

void resource_rows(LauncherModel* m, const RecompLauncherCModFeature& f, const LauncherTheme& t) {
  const RecompLauncherCModProvider* p = m->mods;
  // The file operations are optional in the provider table; unless all three are there, the
  // section is left out.
  if (!p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path)
    return;
  const int n = p->feature_resource_count(p->user_data, f.package_id, f.id);
  if (n <= 0) return;
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  ImGui::TextColored(v4(t.accent), "%s", tr("Files"));
  for (int i = 0; i < n; ++i) {
    RecompLauncherCModResource r;
    // Cleared before each fetch, so a field the provider does not fill reads as empty or zero and
    // not as leftovers. The other fetches on this page do the same.
    std::memset(&r, 0, sizeof r);
    // Skipping has to happen before PushID, or the ID stack would be left one level too deep.
    if (!p->feature_resource_get(p->user_data, f.package_id, f.id, i, &r)) continue;
    // The file's own id scopes its buttons, since several files can all show "Select file".
    ImGui::PushID(r.id);
    if (r.required)
      ImGui::TextUnformatted(r.label);
    else
      ImGui::Text("%s %s", r.label, tr("(optional)"));
    if (r.description[0]) ImGui::TextWrapped("%s", r.description);
    const bool chosen = r.path[0] != '\0';
    // A present file gets the link colour. A missing one warns if it is required or if a path was
    // chosen for it; an optional file nobody chose stays muted.
    const float* c = r.present ? t.link : (r.required || chosen) ? t.warn : t.text_muted;
    ImGui::TextColored(v4(c), "%s", r.status[0] ? r.status : tr("Not selected"));
    if (chosen) {
      ImGui::TextColored(v4(t.text_muted), "%s", path_tail(r.path));
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", r.path);
    }
    const bool folder =
        std::strcmp(r.format, "directory") == 0 || std::strcmp(r.format, "folder") == 0;
    const char* label = folder ? (chosen ? "Change folder" : "Select folder")
                               : (chosen ? "Change file" : "Select file");
    if (ImGui::Button(tr(label))) {
      // The picker's completion can run after this frame, when f and r no longer exist, so it owns
      // copies of the ids and the label. The model is captured as a pointer and must still be
      // alive then.
      const std::string pkg = f.package_id, feat = f.id, res = r.id, res_label = r.label;
      auto done = [m, pkg, feat, res, res_label](const char* path) {
        // No path means that nothing was picked, so the stored selection and the status line stay
        // as they were.
        if (!path) return;
        const RecompLauncherCModProvider* q = m->mods;
        if (q->feature_resource_set_path(q->user_data, pkg.c_str(), feat.c_str(), res.c_str(),
                                         path))
          std::snprintf(g_mod_status, sizeof g_mod_status, "%s verified. Changes apply on PLAY.",
                        res_label.c_str());
        else
          mod_note_error(m);
      };
      if (folder) {
        ui_pick_folder(m, r.label, done);
      } else {
        std::vector<std::string> patterns;
        std::string piece;
        // Splits the pattern list at commas and drops empty pieces: "*.bin,,*.cue" gives two
        // patterns. The end of the text is tested after the flush, so the last pattern is stored
        // although no comma follows it. Spaces are kept as part of a pattern.
        for (const char* s = r.file_patterns;; ++s) {
          if (*s == ',' || *s == '\0') {
            if (!piece.empty()) patterns.push_back(piece);
            piece.clear();
            if (!*s) break;
          } else {
            piece += *s;
          }
        }
        ui_pick_file(m, r.label, std::move(patterns),
                     r.file_description[0] ? r.file_description : nullptr, done);
      }
    }
    // A required file can be exchanged but not cleared, so this button is limited to optional
    // files that have a selection.
    if (!r.required && chosen) {
      ImGui::SameLine();
      if (ImGui::Button(tr("Clear selection"))) {
        if (p->feature_resource_set_path(p->user_data, f.package_id, f.id, r.id, ""))
          std::snprintf(g_mod_status, sizeof g_mod_status,
                        "%s selection cleared. Changes apply on PLAY.", r.label);
        else
          mod_note_error(m);
      }
    }
    ImGui::Spacing();
    ImGui::PopID();
  }
}

// Draws the right-hand pane from top to bottom: identity and origin, channel warning, description,
// camera hint, files, diagnostics, options. Sections without content are left out. It uses m->mods
// without a null test, which draw_mod_features has settled beforehand.
void detail(LauncherModel* m, const RecompLauncherCModFeature& f, const LauncherTheme& t) {
  const RecompLauncherCModProvider* p = m->mods;
  ImGui::TextColored(v4(t.link), "%s", f.name);
  if (f.channel == 1 || f.channel == 2) {
    ImGui::SameLine();
    ImGui::TextColored(v4(channel_colour(f.channel, t)), "%s", tr(channel_title(f.channel)));
  }
  if (f.group[0]) {
    ImGui::SameLine();
    ImGui::TextColored(v4(t.text_muted), "%s", f.group);
  }
  // The separator is printed just when a version follows, so a package without one leaves no
  // trailing space.
  ImGui::TextColored(v4(t.text_muted), "%s %s%s%s", tr("From"), package_name(f),
                     f.package_version[0] ? " " : "", f.package_version);
  if (f.author[0]) draw_linkified_mod_author(f.author, f.author_links, f.author_link_count, t);
  if (f.source_url[0]) draw_mod_source_link(f.source_name, f.source_url, t);
  if (f.channel == 1 || f.channel == 2) {
    ImGui::PushStyleColor(ImGuiCol_Text, v4(channel_colour(f.channel, t)));
    ImGui::TextWrapped("%s", tr(channel_text(f.channel)));
    ImGui::PopStyleColor();
    ImGui::Spacing();
  }
  if (f.description[0]) ImGui::TextWrapped("%s", f.description);
  ImGui::Spacing();
  // A feature with camera input points to the controller page, but the button appears once the
  // feature is enabled; until then the text explains what enabling it brings.
  if (f.camera_3d) {
    ImGui::Separator();
    ImGui::Spacing();
    ImGui::TextColored(v4(t.accent), "%s", tr("3D camera controls"));
    if (f.enabled) {
      ImGui::TextWrapped(
          "%s", tr("This mod adds live camera input. Review the current right-stick and keyboard "
                   "bindings before playing."));
      if (ImGui::Button(tr("Review Camera Bindings"))) launcher_model_open_config(m, 0);
    } else {
      ImGui::TextWrapped(
          "%s", tr("Enable this feature to expose its camera bindings on the Controller page."));
    }
    ImGui::Spacing();
  }
  resource_rows(m, f, t);
  if (f.diagnostic[0]) {
    ImGui::Spacing();
    // has_diagnostic decides between warning and plain remark; the text alone can be present
    // without being a problem.
    ImGui::PushStyleColor(ImGuiCol_Text, v4(f.has_diagnostic ? t.warn : t.text_muted));
    ImGui::TextWrapped("%s", f.diagnostic);
    ImGui::PopStyleColor();
  }
  // Both calls are optional in the provider and are useful only together, one for the count and
  // one for the entries.
  if (p->diagnostic_count && p->diagnostic_get) {
    const int n = p->diagnostic_count(p->user_data, f.package_id, f.id);
    if (n > 0) {
      ImGui::Spacing();
      ImGui::TextColored(v4(t.accent), "Validation");
      ImGui::Separator();
      for (int i = 0; i < n; ++i) {
        RecompLauncherCModDiagnostic d;
        std::memset(&d, 0, sizeof d);
        if (!p->diagnostic_get(p->user_data, f.package_id, f.id, i, &d)) continue;
        ImGui::PushID(i);
        // Severity 2 is drawn as a warning, all other severities in the muted colour.
        ImGui::PushStyleColor(ImGuiCol_Text, v4(d.severity == 2 ? t.warn : t.text_muted));
        ImGui::TextWrapped("%s", d.message);
        ImGui::PopStyleColor();
        if (d.resource[0]) ImGui::TextColored(v4(t.text_muted), "Resource: %s", d.resource);
        if (d.other_feature[0])
          ImGui::TextColored(v4(t.text_muted), "Also involved: %s%s%s", d.other_package,
                             d.other_package[0] ? " / " : "", d.other_feature);
        ImGui::PopID();
      }
    }
  }
  if (f.option_count > 0) {
    ImGui::Spacing();
    ImGui::Separator();
    std::string group;
    for (int i = 0; i < f.option_count; ++i) {
      RecompLauncherCModOption o;
      std::memset(&o, 0, sizeof o);
      if (!p->feature_option_get(p->user_data, f.package_id, f.id, i, &o)) continue;
      // A heading is drawn when the group differs from that of the option before, so options of
      // one group must arrive together: the order A, B, A would give three headings.
      if (group != o.group) {
        group = o.group;
        ImGui::Spacing();
        ImGui::TextColored(v4(t.accent), "%s", o.group[0] ? o.group : tr("Configuration"));
        ImGui::Separator();
      }
      draw_mod_feature_option(m, f, o);
    }
  }
}

}  // namespace

void draw_mod_features(LauncherModel* m, const LauncherTheme& t) {
  const RecompLauncherCModProvider* p = m ? m->mods : nullptr;
  // Also covers a null model, for which p is null. Everything below, including the detail pane,
  // relies on the per-feature calls this test confirms.
  if (!mod_per_feature(p)) return;
  const int n = p->feature_count(p->user_data);

  install_button(m);
  ImGui::SameLine();
  // Both buttons act before the features are fetched further down, so the list of this same frame
  // is read after the change.
  if (ImGui::Button(tr("Enable all"))) set_all_mod_features(m, true);
  tooltip_now(tr("Enable every installed mod feature"));
  ImGui::SameLine();
  if (ImGui::Button(tr("Disable all"))) set_all_mod_features(m, false);
  tooltip_now(tr("Disable every installed mod feature"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(300);
  ImGui::InputTextWithHint("##mod_search", tr("Search features, groups, packages..."), g_mod_search,
                           sizeof g_mod_search);
  if (g_mod_status[0]) {
    ImGui::PushStyleColor(ImGuiCol_Text, v4(t.warn));
    ImGui::TextWrapped("%s", g_mod_status);
    ImGui::PopStyleColor();
  }
  ImGui::Spacing();

  std::vector<ModFeatureListItem> items;
  int listed = 0, first_listed = -1;
  bool selected_listed = false;
  if (n <= 0) {
    g_mod_feature_selected = 0;
  } else {
    // The list may have become shorter since the last frame: a selection of 7 among five features
    // becomes 4.
    if (g_mod_feature_selected >= n) g_mod_feature_selected = n - 1;
    items.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      ModFeatureListItem item;
      // This is the provider's index, not the position in the sorted list. The selection is stored
      // in the same terms, so searching and sorting do not shift it to another feature.
      item.index = i;
      std::memset(&item.feature, 0, sizeof item.feature);
      // Features that cannot be read or are not to be listed are neither counted nor selectable.
      if (!p->feature_get(p->user_data, i, &item.feature) ||
          !launcher_mod_feature_listed(p, &item.feature))
        continue;
      // Counted before the search is applied, so the empty list can tell "nothing installed" from
      // "nothing matches".
      ++listed;
      if (first_listed < 0) first_listed = i;
      // Tested ahead of the search as well: a selected feature that the search hides stays
      // selected and keeps its detail pane.
      if (i == g_mod_feature_selected) selected_listed = true;
      if (mod_feature_text_matches(g_mod_search, item.feature)) items.push_back(item);
    }
    // Features that compare equal keep the provider's order, so rows do not change places between
    // frames.
    std::stable_sort(items.begin(), items.end(), mod_feature_less);
    // When the selected index is not a listed feature, the first row on screen takes over, or the
    // first listed feature if the search leaves no rows.
    if (listed > 0 && !selected_listed)
      g_mod_feature_selected = items.empty() ? first_listed : items[0].index;
  }

  ImGui::BeginChild("##mod_feature_list", ImVec2(330, 0), ImGuiChildFlags_Borders);
  // Each pass handles one group: end is moved past the neighbours with the same group name, and i
  // continues from there. This relies on the sort having put the members of a group next to each
  // other.
  for (size_t i = 0; i < items.size();) {
    const std::string group = items[i].feature.group;
    size_t end = i;
    while (end < items.size() && group == items[end].feature.group) ++end;
    // The empty group needs an ID text of its own; it is shown under the heading "General".
    ImGui::PushID(group.empty() ? "##general" : group.c_str());
    // During a search all groups are forced open, so a match cannot hide under a collapsed
    // heading.
    if (g_mod_search[0]) ImGui::SetNextItemOpen(true, ImGuiCond_Always);
    const bool open = ImGui::CollapsingHeader(group.empty() ? tr("General") : group.c_str(),
                                              ImGuiTreeNodeFlags_DefaultOpen);
    // A collapsed group runs no iterations, and the assignment after the loop then skips its
    // features.
    for (; open && i < end; ++i) {
      const RecompLauncherCModFeature& f = items[i].feature;
      // Two packages may use the same feature id, so both ids go into the scope. Because the
      // position is not part of it, a row keeps its identity when the list is filtered.
      ImGui::PushID(f.package_id);
      ImGui::PushID(f.id);
      bool on = f.enabled != 0;
      if (ImGui::Checkbox("##enabled", &on)) {
        // When the provider refuses, the error is noted and nothing is changed here; the next
        // frame's fetch puts the checkbox back to the real state.
        if (!p->feature_enable(p->user_data, f.package_id, f.id, on ? 1 : 0)) mod_note_error(m);
      }
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s %s", tr(on ? "Disable" : "Enable"), f.name);
      ImGui::SameLine();
      if (f.has_diagnostic) {
        ImGui::TextColored(v4(t.warn), "!");
        if (ImGui::IsItemHovered() && f.diagnostic[0]) ImGui::SetTooltip("%s", f.diagnostic);
        ImGui::SameLine();
      }
      if (f.channel == 1 || f.channel == 2) {
        ImGui::TextColored(v4(channel_colour(f.channel, t)), "%s", tr(channel_tag(f.channel)));
        if (ImGui::IsItemHovered())
          ImGui::SetTooltip("%s\n%s", tr(channel_title(f.channel)), tr(channel_text(f.channel)));
        ImGui::SameLine();
      }
      char label[320];
      // The label has two lines, the name above the package and version, which is why the row
      // below is given a height of 44.
      std::snprintf(label, sizeof label, "%s\n%s%s%s", f.name, package_name(f),
                    f.package_version[0] ? "  " : "", f.package_version);
      if (ImGui::Selectable(label, items[i].index == g_mod_feature_selected, 0, ImVec2(0, 44)))
        g_mod_feature_selected = items[i].index;
      ImGui::PopID();
      ImGui::PopID();
    }
    i = end;
    ImGui::PopID();
  }
  if (items.empty())
    ImGui::TextColored(v4(t.text_muted), "%s",
                       tr(listed == 0 ? "No mod features installed." : "No matching features."));
  ImGui::EndChild();

  ImGui::SameLine();
  ImGui::BeginChild("##mod_feature_detail", ImVec2(0, 0), ImGuiChildFlags_Borders);
  RecompLauncherCModFeature f;
  std::memset(&f, 0, sizeof f);
  // Fetched again instead of taken from items, because the search may have hidden the selected
  // feature, and a click above may just have changed the selection or its enabled state. With
  // nothing listed the fetch is not attempted.
  if (listed == 0 || !p->feature_get(p->user_data, g_mod_feature_selected, &f) ||
      !launcher_mod_feature_listed(p, &f))
    ImGui::TextColored(v4(t.text_muted), "%s", tr("Install or select a feature to configure it."));
  else
    detail(m, f, t);
  ImGui::EndChild();
}
