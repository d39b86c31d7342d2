// The mod browser's shared rules: search filters for packages and features, the feature order,
// the status line of a failed operation, the install completion, "Enable all" / "Disable all"
// (all or nothing), the option editors (yes/no, choice, integer, text) and the author line whose
// links open only when they are web addresses.
#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "launcher_model.h"
#include "launcher_ui.h"
#include "mods/launcher_mod_visibility.h"
#include "ui_file_browser.h"
#include "ui_mods.h"

// Holds up to 95 bytes and the terminator. The input field writes straight into it, and an empty
// string means no filter.
char g_mod_search[96];
// The last outcome, successful or not. Nothing here clears it, so a message stays until status()
// writes the next one.
char g_mod_status[256];
// An index in the provider's package_get numbering, so hidden or filtered packages leave gaps
// between the values the list can set.
int g_mod_package_selected;
int g_mod_feature_selected;

namespace {

ImVec4 v4(const float* c) { return ImVec4(c[0], c[1], c[2], c[3]); }

// Changes only ASCII letters. Bytes of multi-byte UTF-8 characters pass through intact, so
// accented letters match only in the same case.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

bool contains(const std::string& haystack, const char* query) {
  return lower(haystack).find(lower(query)) != std::string::npos;
}

void status(const char* text) { std::snprintf(g_mod_status, sizeof g_mod_status, "%s", text); }

// Folds a missing table, a missing error function, a null result and an empty text into null, so
// callers need one test. The text belongs to the provider and has to be copied if it must outlast
// further provider calls.
const char* provider_error(const RecompLauncherCModProvider* p) {
  const char* e = p && p->error ? p->error(p->user_data) : nullptr;
  return e && e[0] ? e : nullptr;
}

// Text editor: one shared buffer, owned by the editor being typed in.
char s_text_buf[128];
// The ID of the field being typed in, or 0 for none. While a field owns the buffer it is not
// refilled from the option's value, which lets keystrokes survive from frame to frame.
ImGuiID s_text_owner;

// The number being edited, with the option text it was loaded from or last committed as. A
// difference between that text and the option's current value means the number must be loaded
// again.
struct IntegerEdit {
  int64_t value;
  std::string text;
};
// Keyed by ImGui ID, so two integer options stay apart only if the caller has pushed a distinct ID
// for each, as the option functions do with o.id.
std::map<ImGuiID, IntegerEdit> s_integers;

}  // namespace

// The query is one substring, not a set of words: "red car" needs those words side by side. The
// spaces between the joined fields stop a single word from matching across two of them.
bool mod_text_matches(const char* query, const RecompLauncherCModPackage& p) {
  if (!query || !query[0]) return true;
  return contains(std::string(p.name) + " " + p.id + " " + p.author + " " + p.description, query);
}

bool mod_feature_text_matches(const char* query, const RecompLauncherCModFeature& f) {
  if (!query || !query[0]) return true;
  std::string h = std::string(f.name) + " " + f.id + " " + f.group + " " + f.author + " " +
                  f.description + " " + f.package_name + " " + f.package_id + " " + f.diagnostic;
  // Adds the translated channel word to the searched text, so typing that word finds features of
  // the channel.
  if (f.channel == 1) h += std::string(" ") + tr("EXPERIMENTAL");
  if (f.channel == 2) h += std::string(" ") + tr("DEVELOPER");
  return contains(h, query);
}

// Compares bytes, so "Z" sorts before "a". The package id and feature id break ties between equal
// names, which keeps such rows in a fixed order.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b) {
  const RecompLauncherCModFeature &x = a.feature, &y = b.feature;
  if (int c = std::strcmp(x.group, y.group)) return c < 0;
  if (int c = std::strcmp(x.name, y.name)) return c < 0;
  if (int c = std::strcmp(x.package_id, y.package_id)) return c < 0;
  return std::strcmp(x.id, y.id) < 0;
}

void mod_note_error(const LauncherModel* m) {
  const char* e = provider_error(m ? m->mods : nullptr);
  status(e ? e : "The mod operation failed.");
}

// A provider without a commit function has nothing to refuse, so that counts as success. False
// means that commit itself failed and the status line now says why.
bool mod_commit_selection(LauncherModel* m) {
  RecompLauncherCModProvider* mods = m->mods;
  if (!mods || !mods->commit || mods->commit(mods->user_data, launcher_model_effective_rom_path(m)))
    return true;
  mod_note_error(m);
  return false;
}

// All five functions are required; if one is absent, the packages page works in package mode.
bool mod_per_feature(const RecompLauncherCModProvider* p) {
  return p && p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
         p->feature_set_option;
}

bool mod_link_openable(const char* url) {
  if (!url) return false;
  const std::string u = lower(url);
  return (u.rfind("https://", 0) == 0 && u.size() > 8) ||
         (u.rfind("http://", 0) == 0 && u.size() > 7);
}

// A null path leaves the status line untouched; otherwise the outcome, good or bad, replaces it.
void mod_install_picked(LauncherModel* m, const char* path) {
  if (!path) return;
  const RecompLauncherCModProvider* p = m ? m->mods : nullptr;
  if (p && p->install && p->install(p->user_data, path)) {
    status(tr("Package installed. Changes apply when you press PLAY."));
    return;
  }
  mod_note_error(m);
}

// A mod package is a ZIP archive; ".zureru" is the project's own name for one, and a plain
// ".zip" is accepted as well.
void mod_pick_package(LauncherModel* m) {
  // The callback keeps the bare model pointer, so the model must outlive the open picker.
  ui_pick_file(m, tr("Install Mod Package"), {"*.zureru", "*.zip"},
               "Zandrel mod package (.zureru .zip)",
               [m](const char* path) { mod_install_picked(m, path); });
}

// Reads every feature before changing one, so a failed read leaves the provider as it was. The
// second pass then switches features one at a time and undoes its own changes if one is refused.
void set_all_mod_features(LauncherModel* m, bool enable) {
  const RecompLauncherCModProvider* p = m ? m->mods : nullptr;
  if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) return;
  const int n = p->feature_count(p->user_data);
  // Sized once and not grown afterwards, because the changed list holds pointers into it.
  std::vector<RecompLauncherCModFeature> all(n > 0 ? n : 0);
  for (int i = 0; i < n; ++i) {
    std::memset(&all[i], 0, sizeof all[i]);
    if (!p->feature_get(p->user_data, i, &all[i])) {
      mod_note_error(m);
      return;
    }
  }
  std::vector<const RecompLauncherCModFeature*> changed;
  for (const RecompLauncherCModFeature& f : all) {
    // Concealed features keep their state. Those already in the wanted state are skipped too, so
    // the undo list holds only what this call switched.
    if (launcher_mod_feature_concealed(p, &f) || (f.enabled != 0) == enable) continue;
    if (p->feature_enable(p->user_data, f.package_id, f.id, enable ? 1 : 0)) {
      changed.push_back(&f);
      continue;
    }
    char kept[256] = "";
    // Copied before the undo, since those calls go to the same provider and may replace its error
    // text.
    if (const char* e = provider_error(p)) std::snprintf(kept, sizeof kept, "%s", e);
    // Undoes the newest change first, giving each feature the enabled value recorded in the first
    // pass.
    for (auto it = changed.rbegin(); it != changed.rend(); ++it)
      p->feature_enable(p->user_data, (*it)->package_id, (*it)->id, (*it)->enabled);
    if (kept[0])
      status(kept);
    else
      mod_note_error(m);
    return;
  }
  status(enable ? "All mod features enabled. Changes apply on PLAY."
                : "All mod features disabled. Changes apply on PLAY.");
}

// An empty text, trailing characters as in "12x", or a number too large for the type gives the
// minimum. A readable number outside the option's range is returned as it is; the integer editor
// clamps it.
int64_t mod_integer_parse(const RecompLauncherCModOption& o) {
  // strtoll sets errno on overflow but does not clear it, so an older ERANGE would reject a good
  // number.
  errno = 0;
  char* end = nullptr;
  const long long v = std::strtoll(o.value, &end, 10);
  if (!o.value[0] || errno == ERANGE || (end && *end)) return o.min;
  return v;
}

// Clamps to the range, then rounds down to a step counted from the minimum, not from zero. With
// min 5, max 100 and step 10, 27 is 22 above the minimum, loses the remainder 2 and becomes 25.
int64_t mod_integer_commit_value(const RecompLauncherCModOption& o, int64_t value) {
  const int64_t step = o.step < 1 ? 1 : o.step;
  // std::clamp needs its upper bound to be no lower than its lower one; a max below min therefore
  // collapses the range to min.
  value = std::clamp(value, o.min, std::max(o.min, o.max));
  return value - ((value - o.min) % step);
}

// Each round finds the nearest linked name from pos on, draws the plain text before it, then the
// name, and moves past it. For "Ann & Bob" with both linked, it draws Ann at 0, the plain " & ",
// then Bob at 6, and stops at 9.
void draw_linkified_mod_author(const char* author, const RecompLauncherCModAuthorLink* links,
                               int count, const LauncherTheme& t) {
  if (!author || !author[0]) return;
  const ImVec4 label = v4(t.text_muted);
  ImGui::TextColored(label, "%s", "by: ");
  ImGui::SameLine(0, 0);
  const std::string text = author;
  size_t pos = 0;
  for (;;) {
    size_t best = std::string::npos;
    int which = -1;
    // Reads at most eight links, whatever count says.
    for (int i = 0; links && i < count && i < 8; ++i) {
      // An empty name would match at pos without moving it forward, and the loop would not end.
      if (!links[i].name[0] || !links[i].url[0]) continue;
      const size_t at = text.find(links[i].name, pos);
      // The strict comparison gives a tie to the earlier link. A name that is not found yields
      // npos, which is never below best.
      if (at < best) best = at, which = i;
    }
    if (which < 0) {
      if (pos < text.size()) ImGui::TextColored(label, "%s", text.c_str() + pos);
      return;
    }
    if (best > pos) {
      ImGui::TextColored(label, "%s", text.substr(pos, best - pos).c_str());
      ImGui::SameLine(0, 0);
    }
    ImGui::PushID(which);
    if (mod_link_openable(links[which].url)) {
      ImGui::TextLinkOpenURL(links[which].name, links[which].url);
      if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", links[which].url);
    } else {
      ImGui::TextColored(label, "%s", links[which].name);
    }
    ImGui::PopID();
    pos = best + std::strlen(links[which].name);
    // Leaves before SameLine, which would otherwise pull the page's next widget onto the author
    // line.
    if (pos >= text.size()) return;
    ImGui::SameLine(0, 0);
  }
}

void draw_mod_source_link(const char* label, const char* url, const LauncherTheme& t) {
  ImGui::TextColored(v4(t.text_muted), "%s", tr("Source: "));
  ImGui::SameLine(0, 0);
  const char* shown = label && label[0] ? label : tr("Project page");
  if (mod_link_openable(url)) {
    ImGui::TextLinkOpenURL(shown, url);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", url);
  } else {
    // Not a web address: shown, never handed to the desktop to open.
    ImGui::TextColored(v4(t.text_muted), "%s (%s)", shown, url);
  }
}

// Returns true only in the frame where an edited field is left, and writes out only then.
bool draw_mod_text_option(const RecompLauncherCModOption& o, char out[128]) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(o.label);
  ImGui::SameLine(260);
  ImGui::SetNextItemWidth(230);
  // Must be taken at the same ID level as the InputText below, so that it equals that field's own
  // ID.
  const ImGuiID id = ImGui::GetID("##text");
  if (s_text_owner != id) std::snprintf(s_text_buf, sizeof s_text_buf, "%s", o.value);
  ImGui::InputText("##text", s_text_buf, sizeof s_text_buf);
  if (ImGui::IsItemActivated()) s_text_owner = id;
  bool committed = false;
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    std::snprintf(out, 128, "%s", s_text_buf);
    committed = true;
  }
  if (ImGui::IsItemDeactivated() && s_text_owner == id) s_text_owner = 0;
  return committed;
}

bool draw_mod_integer_option(const RecompLauncherCModOption& o, char out[128]) {
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(o.label);
  ImGui::SameLine(260);
  ImGui::SetNextItemWidth(230);
  const ImGuiID id = ImGui::GetID("##integer");
  IntegerEdit& st = s_integers[id];
  // Covers both the first draw and a value changed elsewhere. It also restores the stored number
  // after a refused commit, since the text remembered below then differs from the option's value.
  if (st.text != o.value) {
    st.value = std::clamp(mod_integer_parse(o), o.min, std::max(o.min, o.max));
    st.text = o.value;
  }
  const int64_t before = st.value;
  const ImS64 step = o.step < 1 ? 1 : o.step;
  ImGui::InputScalar("##integer", ImGuiDataType_S64, &st.value, &step, &step);
  const bool left_after_edit = ImGui::IsItemDeactivatedAfterEdit();
  // A typed number waits until the field is left; the second test catches a value that changed
  // while the item is not active. With min 0, max 100 and step 5, typing 13 sends "10".
  if (left_after_edit || (st.value != before && !ImGui::IsItemActive())) {
    st.value = mod_integer_commit_value(o, st.value);
    std::snprintf(out, 128, "%lld", static_cast<long long>(st.value));
    st.text = out;
    return true;
  }
  return false;
}

// On entry value holds the current text; it is overwritten when an editor reports a change, and
// the caller then sends it. Type numbers other than 0, 1 and 3 get the integer editor.
bool draw_mod_option_value(const RecompLauncherCModOption& o, char value[128],
                           const ModChoiceFetch& choice_at) {
  bool changed = false;
  if (o.type == 0) {
    // Only the exact text "true" shows as checked; "True" or "1" does not.
    bool on = std::strcmp(value, "true") == 0;
    if (ImGui::Checkbox(o.label, &on)) {
      std::snprintf(value, 128, "%s", on ? "true" : "false");
      changed = true;
    }
  } else if (o.type == 1) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(o.label);
    ImGui::SameLine(260);
    ImGui::SetNextItemWidth(230);
    std::vector<RecompLauncherCModChoice> choices;
    for (int j = 0; j < o.choice_count && choice_at; ++j) {
      RecompLauncherCModChoice c;
      std::memset(&c, 0, sizeof c);
      if (choice_at(j, &c)) choices.push_back(c);
    }
    // Starts from the raw value, so one that matches no choice is still visible in the closed
    // combo.
    std::string preview = value;
    for (const auto& c : choices)
      if (std::strcmp(c.value, value) == 0) {
        preview = c.label[0] ? c.label : c.value;
        break;
      }
    if (ImGui::BeginCombo("##choice", preview.c_str())) {
      for (size_t j = 0; j < choices.size(); ++j) {
        ImGui::PushID(static_cast<int>(j));
        // Compares with o.value because value may already hold a pick made earlier in this loop.
        const bool current = std::strcmp(choices[j].value, o.value) == 0;
        if (ImGui::Selectable(choices[j].label[0] ? choices[j].label : choices[j].value, current)) {
          std::snprintf(value, 128, "%s", choices[j].value);
          changed = true;
        }
        if (current) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
  } else if (o.type == 3) {
    changed = draw_mod_text_option(o, value);
  } else {
    changed = draw_mod_integer_option(o, value);
  }
  return changed;
}

void draw_mod_option_tooltip(const RecompLauncherCModOption& o, int hovered_flags) {
  if (!o.description[0] || !ImGui::IsItemHovered(hovered_flags)) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(420);
  ImGui::TextUnformatted(o.description);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

void draw_mod_feature_option(LauncherModel* m, const RecompLauncherCModFeature& f,
                             const RecompLauncherCModOption& o) {
  const RecompLauncherCModProvider* p = m->mods;
  ImGui::PushID(o.id);
  char value[128];
  std::snprintf(value, sizeof value, "%s", o.value);
  ImGui::BeginDisabled(o.disabled != 0);
  ModChoiceFetch choice_at;
  if (p->feature_choice_get)
    choice_at = [&](int j, RecompLauncherCModChoice* c) {
      return p->feature_choice_get(p->user_data, f.package_id, f.id, o.id, j, c) != 0;
    };
  const bool changed = draw_mod_option_value(o, value, choice_at);
  // Closed before the tooltip so that its text is not dimmed. The hover flag is needed because
  // ImGui does not otherwise report a disabled item as hovered.
  ImGui::EndDisabled();
  draw_mod_option_tooltip(o, ImGuiHoveredFlags_AllowWhenDisabled);
  // A disabled option is not sent, even if its editor reports a change.
  if (changed && !o.disabled) {
    if (!p->feature_set_option ||
        !p->feature_set_option(p->user_data, f.package_id, f.id, o.id, value))
      mod_note_error(m);
  }
  ImGui::PopID();
}
