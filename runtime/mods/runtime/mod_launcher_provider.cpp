// The launcher's mods provider: the catalogue, selections, options, resources and diagnostics of
// the mod runtime served through one table of plain functions. Changes stay in memory (and are
// resolved again for the diagnostics) until a commit writes and applies them.
#include <cstdio>
#include <cstring>

#include "mod_runtime_state.h"
#include "recomp_launcher_mods.h"

namespace fs = std::filesystem;

namespace ZandrelV4 {

namespace {

// Fills a fixed-size field of the launcher's C structs. Text longer than N - 1 bytes is cut, and
// the field is always terminated.
template <size_t N>
void copy_text(char (&field)[N], const std::string& text) {
  std::snprintf(field, N, "%s", text.c_str());
}

// The get functions clear the struct before filling it, so flags set conditionally start at 0 and
// no stale text survives from an earlier call. T must be a plain C struct for memset to be valid.
template <typename T>
void zero(T* out) {
  std::memset(out, 0, sizeof *out);
}

ModPackageManager& manager() { return state().manager; }

// Accepts the launcher's raw id and turns null into a null package, so callers need one test for
// both a missing id and an id without a selected version.
const ModPackage* package_in_effect(const char* id) {
  return id ? manager().selected_package(id) : nullptr;
}

// Counts implicitly enabled features as use, unlike the enabled flag in provider_package_get. The
// result feeds the removable flags.
bool package_in_use(const ModPackage& p) {
  for (const ModFeature& f : p.features)
    if (manager().feature_enabled(p.id, f.id) || manager().feature_implicitly_enabled(p.id, f.id))
      return true;
  return false;
}

// The destination has room for 8 links; later ones are dropped, and count reports the number
// copied rather than the number the package has.
void copy_links(RecompLauncherCModAuthorLink (&links)[8], int32_t& count, const ModPackage& p) {
  count = 0;
  for (const ModAuthorLink& l : p.author_links) {
    if (count == 8) break;
    copy_text(links[count].name, l.name);
    copy_text(links[count].url, l.url);
    ++count;
  }
}

// Package-level option value: the stored value, else the default.
std::string selected_value(const ModPackage& p, const ModOption& o) {
  // Looked up with find so that asking for a value never creates an empty selection entry.
  const auto sel = manager().selections.find(p.id);
  if (sel != manager().selections.end()) {
    const auto v = sel->second.values.find(o.id);
    if (v != sel->second.values.end()) return v->second;
  }
  return o.default_value;
}

// Shared by the package-level and feature-level getters, which differ in how they work out value
// and disabled. The struct is cleared here, after the caller has checked out for null.
void fill_option(RecompLauncherCModOption* out, const ModOption& o, const std::string& value,
                 bool disabled) {
  zero(out);
  copy_text(out->id, o.id);
  copy_text(out->label, o.label);
  copy_text(out->description, o.description);
  copy_text(out->group, o.group);
  copy_text(out->value, value);
  copy_text(out->default_value, o.default_value);
  // Types are sent as numbers: 0 for boolean, 1 for choice and 2 for anything else.
  out->type = o.type == ModOptionBoolean ? 0 : o.type == ModOptionChoice ? 1 : 2;
  out->min = o.min;
  out->max = o.max;
  out->step = o.step;
  out->choice_count = static_cast<int32_t>(o.choices.size());
  out->disabled = disabled ? 1 : 0;
}

// The order of the package's option list is kept, so an index into this result stays valid between
// the count and the get calls as long as the same version is selected. The pointers refer into the
// package and must not outlive it.
std::vector<const ModOption*> feature_options(const ModPackage& p, const std::string& feature) {
  std::vector<const ModOption*> out;
  for (const ModOption& o : p.options)
    if (o.feature == feature) out.push_back(&o);
  return out;
}

std::vector<const ModResource*> feature_resources(const ModPackage& p, const std::string& feature) {
  std::vector<const ModResource*> out;
  for (const ModResource& r : p.resources)
    if (r.feature == feature) out.push_back(&r);
  return out;
}

// A conflict names two features, so it matches from either side and shows up under both.
bool diagnostic_matches(const ModResolution::Diagnostic& d, const std::string& package,
                        const std::string& feature) {
  return (d.package == package && d.feature == feature) ||
         (d.other_package == package && d.other_feature == feature);
}

// One change against the manager; a success re-resolves for the diagnostics once a commit ran.
template <typename F>
int mutate(F change) {
  RuntimeMods& mods = state();
  std::string error;
  // On failure the previous resolution stays in place, so the diagnostics still describe the state
  // before the attempt.
  if (!change(error)) {
    mods.last_error = error;
    return 0;
  }
  // Without a disc path there is nothing to resolve against, so old diagnostics are dropped
  // instead of being left to describe outdated selections.
  if (!mods.disc_path.empty())
    mods.last_resolution = mods.manager.resolve(mods.game_id, mods.exe_sha256, mods.disc_sha256);
  else
    mods.last_resolution = ModResolution{};
  mods.last_error.clear();
  return 1;
}

// The package id at an index of the catalogue, or null.
const std::string* id_at(int index) {
  if (index < 0) return nullptr;
  // Counts down through the catalogue in its iteration order: index 1 skips the first id and
  // returns the second. Any change to the catalogue can shift the indexes.
  for (const auto& [id, versions] : manager().packages)
    if (index-- == 0) return &id;
  return nullptr;
}

// Counts package ids, not versions; several versions of one id count once.
int provider_package_count(void*) { return static_cast<int>(manager().packages.size()); }

int provider_package_get(void*, int index, RecompLauncherCModPackage* out) {
  const std::string* id = id_at(index);
  if (!out || !id) return 0;
  const ModPackage* p = manager().selected_package(*id);
  // An id can be in the catalogue without a selected version, in which case there is nothing to
  // describe.
  if (!p) return 0;
  zero(out);
  copy_text(out->id, p->id);
  copy_text(out->version, p->version);
  copy_text(out->name, p->name);
  copy_text(out->author, p->author);
  copy_links(out->author_links, out->author_link_count, *p);
  copy_text(out->description, p->description);
  copy_text(out->license, p->license);
  copy_text(out->source_name, p->source_name);
  copy_text(out->source_url, p->source_url);
  // A package shows as enabled as soon as one of its features is explicitly enabled.
  for (const ModFeature& f : p->features)
    if (manager().feature_enabled(p->id, f.id)) out->enabled = 1;
  out->option_count = static_cast<int32_t>(p->options.size());
  // Removal is offered for installed packages with no feature in use; other origins are never
  // removable.
  out->removable = !package_in_use(*p) && p->origin == ModOriginInstalled;
  return 1;
}

// The index runs over the options of the whole package, across features, matching option_count
// from provider_package_get. Values are the package-level ones.
int provider_option_get(void*, const char* package, int index, RecompLauncherCModOption* out) {
  const ModPackage* p = package_in_effect(package);
  if (!out || !p || index < 0 || static_cast<size_t>(index) >= p->options.size()) return 0;
  const ModOption& o = p->options[static_cast<size_t>(index)];
  bool disabled = false;
  if (!o.disabled_by.empty()) {
    // The controlling option must belong to the same feature, since an id may be repeated in
    // another feature. This option is greyed out while the controlling one holds the text "true".
    for (const ModOption& other : p->options)
      if (other.feature == o.feature && other.id == o.disabled_by) {
        disabled = selected_value(*p, other) == "true";
        break;
      }
  }
  fill_option(out, o, selected_value(*p, o), disabled);
  return 1;
}

// Does the range check for both choice getters. It does not test out, so callers must do that
// first.
int fill_choice(const ModOption* o, int index, RecompLauncherCModChoice* out) {
  if (!o || index < 0 || static_cast<size_t>(index) >= o->choices.size()) return 0;
  zero(out);
  copy_text(out->value, o->choices[static_cast<size_t>(index)].value);
  copy_text(out->label, o->choices[static_cast<size_t>(index)].label);
  return 1;
}

int provider_choice_get(void*, const char* package, const char* option, int index,
                        RecompLauncherCModChoice* out) {
  const ModPackage* p = package_in_effect(package);
  if (!out || !p || !option) return 0;
  // The first option with this id decides, whichever feature it belongs to;
  // provider_feature_choice_get is the exact lookup.
  for (const ModOption& o : p->options)
    if (o.id == option) return fill_choice(&o, index, out);
  return 0;
}

int provider_version_count(void*, const char* package) {
  if (!package) return 0;
  const auto it = manager().packages.find(package);
  // An unknown package reports 0 versions rather than an error.
  return it == manager().packages.end() ? 0 : static_cast<int>(it->second.size());
}

int provider_version_get(void*, const char* package, int index, RecompLauncherCModVersion* out) {
  if (!package || !out || index < 0) return 0;
  const auto it = manager().packages.find(package);
  if (it == manager().packages.end()) return 0;
  const ModPackage* effect = manager().selected_package(package);
  for (const auto& [version, p] : it->second) {
    // Indexes follow the order of the version map, the same container provider_version_count
    // measures.
    if (index-- != 0) continue;
    zero(out);
    copy_text(out->version, version);
    out->selected = effect && effect->version == version;
    // The selected version cannot be removed while one of its features is in use; other installed
    // versions can.
    out->removable = p.origin == ModOriginInstalled && !(out->selected && package_in_use(p));
    return 1;
  }
  return 0;
}

int provider_install(void*, const char* archive) {
  if (!archive) return 0;
  // The steps build on each other: installing yields the id and version, scanning refreshes the
  // catalogue, and selecting then names the new version. The chain stops at the first failure,
  // whose message mutate keeps, and earlier steps are not undone here.
  return mutate([&](std::string& error) {
    std::string id, version;
    return manager().install_archive(archive, &id, &version, &error) && manager().scan(&error) &&
           manager().select_version(id, version, &error);
  });
}

int provider_remove(void*, const char* package, const char* version) {
  if (!package || !version) return 0;
  return mutate(
      [&](std::string& error) { return manager().remove_version(package, version, &error); });
}

int provider_enable(void*, const char* package, int enabled) {
  if (!package) return 0;
  return mutate(
      [&](std::string& error) { return manager().set_enabled(package, enabled != 0, &error); });
}

// Selecting a version also changes what the other getters return, since they read the selected
// package. Option and feature indexes from before the call must be fetched again.
int provider_select(void*, const char* package, const char* version) {
  if (!package || !version) return 0;
  return mutate(
      [&](std::string& error) { return manager().select_version(package, version, &error); });
}

// The value arrives as text for every option type; its validity is left to the manager, whose
// message reaches provider_error through mutate.
int provider_set_option(void*, const char* package, const char* option, const char* value) {
  if (!package || !option || !value) return 0;
  return mutate(
      [&](std::string& error) { return manager().set_option(package, option, value, &error); });
}

// Does not go through mutate, because the commit is itself the step that applies the selections. A
// null path is passed on as an empty string.
int provider_commit(void*, const char* disc_path) {
  std::string error;
  if (!mod_runtime_commit(disc_path ? disc_path : "", &error)) {
    state().last_error = error;
    return 0;
  }
  state().last_error.clear();
  return 1;
}

// The pointer belongs to the runtime state and is good until last_error next changes, which any
// mutate call may cause. The launcher must copy the text if it needs it longer.
const char* provider_error(void*) { return state().last_error.c_str(); }

// Kept apart from provider_error: the functions here that clear last_error leave this text alone.
const char* provider_save_failure(void*) { return state().save_failure.c_str(); }

// Features are numbered in one flat list across packages. Packages without a selected version are
// skipped, exactly as in provider_feature_get; the two walks must agree or indexes would miss
// their features.
int provider_feature_count(void*) {
  int n = 0;
  for (const auto& [id, versions] : manager().packages)
    if (const ModPackage* p = manager().selected_package(id))
      n += static_cast<int>(p->features.size());
  return n;
}

int provider_feature_get(void*, int index, RecompLauncherCModFeature* out) {
  if (!out || index < 0) return 0;
  for (const auto& [id, versions] : manager().packages) {
    const ModPackage* p = manager().selected_package(id);
    if (!p) continue;
    if (static_cast<size_t>(index) >= p->features.size()) {
      // The index is reduced by each package passed over. With packages of 2 and 3 features, index
      // 3 becomes 1 in the second package, which is its second feature.
      index -= static_cast<int>(p->features.size());
      continue;
    }
    const ModFeature& f = p->features[static_cast<size_t>(index)];
    zero(out);
    copy_text(out->id, f.id);
    copy_text(out->package_id, p->id);
    copy_text(out->package_version, p->version);
    copy_text(out->package_name, p->name);
    copy_text(out->name, f.name);
    // A feature without its own author shows the package's author; the links always come from the
    // package.
    copy_text(out->author, f.author.empty() ? p->author : f.author);
    copy_links(out->author_links, out->author_link_count, *p);
    copy_text(out->description, f.description);
    copy_text(out->source_name, p->source_name);
    copy_text(out->source_url, p->source_url);
    copy_text(out->group, f.group);
    // The first matching diagnostic serves as a summary. The full list comes from
    // provider_diagnostic_count and provider_diagnostic_get.
    for (const ModResolution::Diagnostic& d : state().last_resolution.diagnostics) {
      if (!diagnostic_matches(d, p->id, f.id)) continue;
      copy_text(out->diagnostic, d.message);
      out->has_diagnostic = 1;
      break;
    }
    out->enabled = manager().feature_enabled(p->id, f.id);
    // Counts this feature's options alone, which is the range provider_feature_option_get accepts.
    out->option_count = static_cast<int32_t>(feature_options(*p, f.id).size());
    // Hidden features are still counted and returned, with this flag set; nothing here filters
    // them out.
    out->hidden = f.hidden;
    out->channel = static_cast<int32_t>(f.channel);
    return 1;
  }
  return 0;
}

// The index runs within the feature's own options, not the package list used by
// provider_option_get. Values come from the manager's feature-level lookup, which decides the
// controlling option as well.
int provider_feature_option_get(void*, const char* package, const char* feature, int index,
                                RecompLauncherCModOption* out) {
  const ModPackage* p = package_in_effect(package);
  if (!out || !p || !feature || index < 0) return 0;
  const std::vector<const ModOption*> options = feature_options(*p, feature);
  if (static_cast<size_t>(index) >= options.size()) return 0;
  const ModOption& o = *options[static_cast<size_t>(index)];
  bool disabled = false;
  if (!o.disabled_by.empty()) {
    for (const ModOption* other : options)
      if (other->id == o.disabled_by) {
        disabled = manager().feature_option_value(p->id, feature, other->id) == "true";
        break;
      }
  }
  fill_option(out, o, manager().feature_option_value(p->id, feature, o.id), disabled);
  return 1;
}

int provider_feature_choice_get(void*, const char* package, const char* feature, const char* option,
                                int index, RecompLauncherCModChoice* out) {
  const ModPackage* p = package_in_effect(package);
  if (!out || !p || !feature || !option) return 0;
  for (const ModOption& o : p->options)
    if (o.feature == feature && o.id == option) return fill_choice(&o, index, out);
  return 0;
}

// Tells the setters below which level to change. A feature that cannot be found counts as not
// legacy, so the call goes to the feature-level setter.
bool legacy_feature(const char* package, const char* feature) {
  const ModFeature* f = manager().selected_feature(package, feature);
  return f && f->legacy;
}

int provider_feature_enable(void*, const char* package, const char* feature, int enabled) {
  if (!package || !feature) return 0;
  return mutate([&](std::string& error) {
    // A legacy feature is switched through its package as a whole, so enabling it goes to
    // set_enabled without the feature id.
    return legacy_feature(package, feature)
               ? manager().set_enabled(package, enabled != 0, &error)
               : manager().set_feature_enabled(package, feature, enabled != 0, &error);
  });
}

int provider_feature_set_option(void*, const char* package, const char* feature, const char* option,
                                const char* value) {
  if (!package || !feature || !option || !value) return 0;
  return mutate([&](std::string& error) {
    // For a legacy feature the value is stored at package level, and the feature id plays no part.
    return legacy_feature(package, feature)
               ? manager().set_option(package, option, value, &error)
               : manager().set_feature_option(package, feature, option, value, &error);
  });
}

int provider_diagnostic_count(void*, const char* package, const char* feature) {
  if (!package || !feature) return 0;
  int n = 0;
  // The match result adds as 0 or 1. The figures reflect the last resolution, so they change after
  // each successful mutate.
  for (const ModResolution::Diagnostic& d : state().last_resolution.diagnostics)
    n += diagnostic_matches(d, package, feature);
  return n;
}

int provider_diagnostic_get(void*, const char* package, const char* feature, int index,
                            RecompLauncherCModDiagnostic* out) {
  if (!package || !feature || !out || index < 0) return 0;
  for (const ModResolution::Diagnostic& d : state().last_resolution.diagnostics) {
    // The test order matters: the index is decremented for matching diagnostics alone. Index 1
    // therefore means the second match, however many unrelated entries lie between.
    if (!diagnostic_matches(d, package, feature) || index-- != 0) continue;
    zero(out);
    out->severity = 2;
    copy_text(out->resource, d.resource);
    copy_text(out->message, d.message);
    // The caller's feature may be on either side of the conflict. The names returned are those of
    // the opposite side, so each feature sees its counterpart rather than itself.
    const bool own = d.package == package && d.feature == feature;
    copy_text(out->other_package, own ? d.other_package : d.package);
    copy_text(out->other_feature, own ? d.other_feature : d.feature);
    return 1;
  }
  return 0;
}

// The path and number arguments are unused, as clearing the mods for netplay needs no disc. The
// error text is emptied so that no message from an earlier change remains.
int provider_commit_netplay(void*, const char*, int) {
  std::string ignored;
  mod_runtime_clear_for_netplay(&ignored);
  state().last_error.clear();
  return 1;
}

// Must filter like provider_feature_resource_get; both use feature_resources, so each index below
// this count is valid there.
int provider_feature_resource_count(void*, const char* package, const char* feature) {
  const ModPackage* p = package_in_effect(package);
  if (!p || !feature) return 0;
  return static_cast<int>(feature_resources(*p, feature).size());
}

int provider_feature_resource_get(void*, const char* package, const char* feature, int index,
                                  RecompLauncherCModResource* out) {
  const ModPackage* p = package_in_effect(package);
  if (!out || !p || !feature || index < 0) return 0;
  const std::vector<const ModResource*> list = feature_resources(*p, feature);
  if (static_cast<size_t>(index) >= list.size()) return 0;
  const ModResource& r = *list[static_cast<size_t>(index)];
  // The definition comes from the package, but the chosen path comes from the manager; an empty
  // path means the user has not picked one.
  const fs::path path = manager().feature_resource_path(p->id, feature, r.id);
  zero(out);
  copy_text(out->id, r.id);
  copy_text(out->label, r.label);
  copy_text(out->description, r.description);
  copy_text(out->path, path.string());
  copy_text(out->file_patterns, r.file_patterns);
  copy_text(out->file_description, r.file_description);
  copy_text(out->format, r.format);
  out->required = r.required;
  // The error_code overloads keep a broken path or denied access from throwing through the
  // launcher's C call; such a path simply counts as not present.
  std::error_code ec;
  // Either spelling of the format asks for a folder. All other formats need a regular file, so a
  // folder chosen for one of them is reported as missing.
  const bool folder = r.format == "directory" || r.format == "folder";
  const bool present =
      !path.empty() && (folder ? fs::is_directory(path, ec) : fs::is_regular_file(path, ec));
  out->present = present;
  copy_text(out->status, path.empty() ? "Not selected"
                         : present    ? "Selected"
                                      : "Selected path is missing");
  return 1;
}

// The path is handed over without an existence check here; provider_feature_resource_get reports
// whether it is present each time it is asked.
int provider_feature_resource_set_path(void*, const char* package, const char* feature,
                                       const char* resource, const char* path) {
  if (!package || !feature || !resource || !path) return 0;
  return mutate([&](std::string& error) {
    return manager().set_feature_resource_path(package, feature, resource, fs::path(path), &error);
  });
}

int provider_unloadable_count(void*) {
  return static_cast<int>(manager().manifest_problems.size());
}

// A problem reads "<manifest path>: <reason>"; the name shown is the package's folder.
int provider_unloadable_get(void*, int index, RecompLauncherCModUnloadable* out) {
  const auto& problems = manager().manifest_problems;
  if (!out || index < 0 || static_cast<size_t>(index) >= problems.size()) return 0;
  zero(out);
  const std::string& text = problems[static_cast<size_t>(index)];
  // Cut at the first colon followed by a space. For "mods/abc/manifest.toml: bad id" the name
  // becomes "mods/abc" and the reason "bad id".
  const size_t cut = text.find(": ");
  std::string where = cut == std::string::npos ? text : text.substr(0, cut);
  const fs::path path(where);
  // The file name is dropped only when it is the manifest itself; a problem about another path is
  // shown whole.
  if (path.filename() == "manifest.toml") where = path.parent_path().string();
  copy_text(out->name, where);
  // Text without the separator is used whole as the name, and the reason stays empty. Skipping 2
  // passes over the colon and the space.
  copy_text(out->reason, cut == std::string::npos ? std::string() : text.substr(cut + 2));
  return 1;
}

// Initialised by position, so the entries must keep the order of the fields in
// RecompLauncherCModProvider; swapping two functions of the same signature would compile without
// complaint. Null marks the slots this provider does not fill. The functions ignore their first
// argument and work on the shared runtime state.
RecompLauncherCModProvider provider = {
    nullptr,
    provider_package_count,
    provider_package_get,
    provider_option_get,
    provider_choice_get,
    provider_version_count,
    provider_version_get,
    provider_install,
    provider_remove,
    provider_enable,
    provider_select,
    provider_set_option,
    provider_commit,
    provider_error,
    provider_feature_count,
    provider_feature_get,
    provider_feature_option_get,
    provider_feature_choice_get,
    provider_feature_enable,
    provider_feature_set_option,
    provider_diagnostic_count,
    provider_diagnostic_get,
    nullptr,
    nullptr,
    provider_commit_netplay,
    provider_feature_resource_count,
    provider_feature_resource_get,
    provider_feature_resource_set_path,
    provider_unloadable_count,
    provider_unloadable_get,
    0,
    provider_save_failure,
};

}  // namespace

// Returns the same static table on each call, so the caller must not free it, and a later change
// to its flags is visible through pointers already handed out.
RecompLauncherCModProvider* mod_runtime_launcher_provider() { return &provider; }

// Sets a flag in the table for the launcher to read; the feature count and indexes served here
// stay the same.
void mod_runtime_set_hide_hidden_features(bool hide) {
  provider.hide_hidden_features = hide ? 1 : 0;
}

}  // namespace ZandrelV4
