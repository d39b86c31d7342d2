// The mod plan resolver: activation of the selected package versions that target this game and
// image, dependency, conflict, constraint and option checks, dependency ordering, collection of
// writes, overlays, derived discs, plug-ins and resources, collision checks and the fingerprint.
// Bad package data never throws: every problem becomes an error or a diagnostic of the plan.
#include <algorithm>

#include "mod_constraints.h"
#include "mod_files.h"
#include "mod_internal.h"
#include "mod_package_manager.h"
#include "mod_plugins.h"

namespace ZandrelV4 {

namespace {

// unvisited must stay first: marks[id] value-initializes a new entry to zero, and visit relies on
// that meaning not seen yet.
enum class Visit { unvisited, visiting, done };

using ActiveMap = std::map<std::string, std::reference_wrapper<const ModPackage>>;

// Turns one active package into plan entries. It holds only references and lives for one round of
// the loop in resolve. Problems are appended to plan.errors and collecting goes on, so one run can
// report several; resolve then empties the plan.
struct Collector {
  ModResolution& plan;
  const ModPackage& package;
  const ModSelection& selection;

  std::string owner(const std::string& feature) const { return package.id + "/" + feature; }

  // An id that the package does not define counts as off, so items that name it are dropped
  // without an error.
  bool enabled(const std::string& feature_id) const {
    const ModFeature* f = find_feature(package, feature_id);
    return f && is_feature_enabled(package, selection, *f);
  }

  std::string value(const std::string& feature, const std::string& option) const {
    return effective_option_value(package, selection, feature, option);
  }

  // A value that is not a canonical integer makes the condition false, which drops the patch
  // silently instead of raising an error. With the option at 5, the operator ModOpLe and the
  // constant 5, the patch is kept.
  bool when_integer_holds(const ModPatch& patch) const {
    int64_t v = 0;
    if (!parse_canonical_int64(value(patch.feature, patch.when_integer_option), v)) return false;
    const int64_t k = patch.when_integer_value;
    switch (patch.when_integer_op) {
      case ModOpEq: return v == k;
      case ModOpNe: return v != k;
      case ModOpLt: return v < k;
      case ModOpLe: return v <= k;
      case ModOpGt: return v > k;
      case ModOpGe: return v >= k;
    }
    return false;
  }

  // v + addend of an integer option; false when it does not parse or overflows.
  bool option_total(const std::string& feature, const std::string& option, int64_t addend,
                    int64_t& total) const {
    int64_t v = 0;
    if (!parse_canonical_int64(value(feature, option), v)) return false;
    // The builtin reports overflow instead of running into undefined signed arithmetic: INT64_MAX
    // with an addend of 1 returns false. The total must not be used then.
    return !__builtin_add_overflow(v, addend, &total);
  }

  // The first form present wins: literal bytes, then an option value, then sparse fields. Either
  // replace or fields is filled, which is how a whole write is told from a sparse one. If the
  // helper returns false, no write is added.
  void write_patch(const ModPatch& patch) {
    ModResolution::Write w;
    w.target = patch.target;
    w.offset = static_cast<uint64_t>(patch.offset);
    w.expected = patch.expected;
    w.package = package.id;
    w.feature = patch.feature;
    if (!patch.replace.empty()) {
      w.replace = patch.replace;
    } else if (!patch.replace_from_option.empty()) {
      if (!value_patch(patch, w.replace)) return;
    } else {
      if (!sparse_patch(patch, w.fields)) return;
    }
    plan.writes.push_back(std::move(w));
  }

  // False when no write results (an encoding error was reported, or nothing changes).
  bool value_patch(const ModPatch& patch, ModBytes& replace) {
    const std::string v = value(patch.feature, patch.replace_from_option);
    const ModOption* o = find_option(package, patch.feature, patch.replace_from_option);
    // Compared as text before any parsing, so an option left at its default adds neither a write
    // nor an encoding error.
    if (patch.omit_when_default && o && v == o->default_value) return false;
    const std::string error = owner(patch.feature) + ": could not encode replace_from option " +
                              patch.replace_from_option;
    int64_t total = 0;
    if (!option_total(patch.feature, patch.replace_from_option, patch.replace_from_addend, total)) {
      plan.errors.push_back(error);
      return false;
    }
    // Starting from the guard bytes keeps everything around the encoded value unchanged and the
    // write as long as its guard.
    replace = patch.expected;
    if (patch.replace_from_encoding == ModEncodingMipsLuiOri) {
      // The value is split over the immediates of two little-endian 4-byte instructions, so bytes
      // 0, 1, 4 and 5 must exist. For 0x80123456 the first pair becomes 12 80 and the second 56
      // 34. As ori zero-extends its immediate, the upper half needs no carry correction.
      if (total < 0 || total > 0xFFFFFFFFll || replace.size() < 6) {
        plan.errors.push_back(error);
        return false;
      }
      const uint32_t u = static_cast<uint32_t>(total);
      replace[0] = static_cast<uint8_t>(u >> 16);
      replace[1] = static_cast<uint8_t>(u >> 24);
      replace[4] = static_cast<uint8_t>(u);
      replace[5] = static_cast<uint8_t>(u >> 8);
    } else {
      ModBytes encoded;
      const uint64_t at = static_cast<uint64_t>(patch.replace_from_offset);
      // The offset is tested before the subtraction, which would otherwise wrap. With 4 guard
      // bytes and offset 3, a 2-byte value is refused because only 1 byte is left. A negative
      // offset turns into a huge unsigned one and is refused as well.
      if (!encode_unsigned_value(patch.replace_from_encoding, total, encoded) ||
          at > replace.size() || encoded.size() > replace.size() - at) {
        plan.errors.push_back(error);
        return false;
      }
      std::copy(encoded.begin(), encoded.end(), replace.begin() + static_cast<ptrdiff_t>(at));
    }
    // A result equal to the guard changes nothing and is dropped, except under omit_when_default,
    // where a value other than the default is written even if the bytes match.
    return replace != patch.expected || patch.omit_when_default;
  }

  // Adds a piece of a sparse write unless it matches the guard already.
  void piece(const ModPatch& patch, uint64_t offset, ModBytes bytes,
             std::vector<ModResolution::Write::Field>& out) {
    // Testing the offset first keeps the subtraction from wrapping and keeps std::equal below
    // within the guard.
    if (offset > patch.expected.size() || bytes.size() > patch.expected.size() - offset) {
      out.push_back({offset, std::move(bytes)});  // malformed: the collision check refuses it
      return;
    }
    if (std::equal(bytes.begin(), bytes.end(),
                   patch.expected.begin() + static_cast<ptrdiff_t>(offset)))
      return;
    out.push_back({offset, std::move(bytes)});
  }

  // Goes on after a bad field so that each failing option gets its own error, yet one failure
  // discards the whole write. It also returns false when the guard already holds all the pieces,
  // as there is nothing left to write.
  bool sparse_patch(const ModPatch& patch, std::vector<ModResolution::Write::Field>& fields) {
    bool failed = false;
    for (const ModPatchField& f : patch.fields) {
      const uint64_t at = static_cast<uint64_t>(f.offset);
      if (!f.replace.empty()) {
        piece(patch, at, f.replace, fields);
        continue;
      }
      const std::string error =
          owner(patch.feature) + ": could not encode sparse field option " + f.option;
      int64_t total = 0;
      if (!option_total(patch.feature, f.option, f.addend, total)) {
        plan.errors.push_back(error);
        failed = true;
        continue;
      }
      if (f.encoding == ModEncodingMipsLuiOri) {
        if (total < 0 || total > 0xFFFFFFFFll) {
          plan.errors.push_back(error);
          failed = true;
          continue;
        }
        const uint32_t u = static_cast<uint32_t>(total);
        // Two separate pieces leave bytes 2 and 3, the upper half of the first instruction,
        // untouched. At offset 8, the value 0x80123456 gives 12 80 at 8 and 56 34 at 12. A half
        // that matches the guard is dropped on its own.
        piece(patch, at, {static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 24)}, fields);
        piece(patch, at + 4, {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)}, fields);
        continue;
      }
      ModBytes encoded;
      if (!encode_unsigned_value(f.encoding, total, encoded)) {
        plan.errors.push_back(error);
        failed = true;
        continue;
      }
      piece(patch, at, std::move(encoded), fields);
    }
    if (failed || fields.empty()) return false;
    // Puts the pieces in ascending offset order whatever the order of the package's field list;
    // pieces at equal offsets keep their listed order.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const auto& a, const auto& b) { return a.offset < b.offset; });
    return true;
  }

  void collect_declarative() {
    // Derived discs are taken only from a package whose first feature is legacy, and they follow
    // the package-wide switch. The emptiness test must come first, since front() on an empty
    // vector is undefined.
    if (!package.features.empty() && package.features.front().legacy && selection.enabled) {
      for (const ModDerivedDisc& d : package.derived_discs) {
        if (!conditions_match(package, selection, "legacy", d.conditions)) continue;
        plan.derived_discs.push_back(
            {d.kind, d.path, d.patch_sha256, d.output_size, d.output_sha256, package.id});
      }
    }
    std::vector<const ModPatch*> selected;
    for (const ModPatch& p : package.patches) {
      if (!enabled(p.feature) || !conditions_match(package, selection, p.feature, p.conditions))
        continue;
      if (p.has_when_integer && !when_integer_holds(p)) continue;
      selected.push_back(&p);
    }
    // Stable, so patches with equal order keep their order in the package: orders 2, 1, 1 come out
    // as second, third, first. The pointers stay valid because the package is not modified here.
    std::stable_sort(selected.begin(), selected.end(),
                     [](auto* a, auto* b) { return a->order < b->order; });
    for (const ModPatch* p : selected) write_patch(*p);
  }

  // Runs for declarative and built-in packages alike. It needs the maps of all active packages and
  // selections, because an overlay may depend on a feature of another package.
  void collect_overlays(const ActiveMap& active, const ModSelectionMap& effective) {
    std::vector<const ModOverlay*> selected;
    for (const ModOverlay& o : package.overlays) {
      if (!enabled(o.feature) || !conditions_match(package, selection, o.feature, o.conditions))
        continue;
      if (o.has_when_feature) {
        // A package that is not active counts as having the feature off. An overlay that wants the
        // feature disabled is therefore kept when the other package is absent, and one that wants
        // it enabled is dropped.
        bool state = false;
        const auto it = active.find(o.when_feature_package);
        if (it != active.end()) {
          const ModPackage& other = it->second;
          const ModFeature* f = find_feature(other, o.when_feature_feature);
          const auto sel = effective.find(o.when_feature_package);
          const ModSelection other_selection =
              sel == effective.end() ? ModSelection{} : sel->second;
          state = f && is_feature_enabled(other, other_selection, *f);
        }
        if (state != o.when_feature_enabled) continue;
      }
      selected.push_back(&o);
    }
    std::stable_sort(selected.begin(), selected.end(),
                     [](auto* a, auto* b) { return a->order < b->order; });
    for (const ModOverlay* o : selected) {
      ModBytes bytes;
      std::string error;
      if (!read_file(o->path, bytes, &error)) {
        plan.errors.push_back(owner(o->feature) + ": " + error);
        continue;
      }
      // The payload is hashed again at each resolve, with the cheaper size test first. The bytes
      // that were checked are the ones moved into the plan, so the file is not read a second time
      // here.
      if (bytes.size() != o->size || fingerprint_text(bytes.data(), bytes.size()) != o->sha256) {
        plan.errors.push_back(owner(o->feature) + ": overlay payload changed after installation");
        continue;
      }
      plan.overlays.push_back({o->target, static_cast<uint64_t>(o->offset), std::move(bytes),
                               o->sha256, o->expected_sha256, package.id, o->feature});
    }
  }

  void collect_plugins() {
    std::vector<const ModPlugin*> selected;
    for (const ModPlugin& p : package.plugins) {
      if (enabled(p.feature) && conditions_match(package, selection, p.feature, p.conditions))
        selected.push_back(&p);
    }
    std::stable_sort(selected.begin(), selected.end(),
                     [](auto* a, auto* b) { return a->order < b->order; });
    for (const ModPlugin* p : selected) {
      // The package supplies just an id; the code must have been registered in this program. An
      // unknown id fails the whole plan instead of being skipped.
      if (mod_plugin_registered(p->id))
        plan.plugins.push_back({p->id, package.id, p->feature});
      else
        plan.errors.push_back(owner(p->feature) + ": trusted plugin is unavailable: " + p->id);
    }
  }

  // An optional resource without a chosen path is left out silently; a required one fails the
  // plan. Only the presence of a path is tested, not whether the file exists.
  void collect_resources() {
    for (const ModResource& r : package.resources) {
      if (!enabled(r.feature)) continue;
      const std::filesystem::path path =
          effective_resource_path(package, selection, r.feature, r.id);
      if (!path.empty())
        plan.resources.push_back({package.id, r.feature, r.id, path});
      else if (r.required)
        plan.errors.push_back(owner(r.feature) + ": required resource not selected: " + r.id);
    }
  }
};

// The three parts must all match, but a game id of * and an empty hash each accept anything. A
// target with the right game id and two empty hashes fits every image of that game.
bool target_matches(const ModTarget& t, const std::string& game_id, const std::string& exe,
                    const std::string& disc) {
  return (t.game_id == "*" || t.game_id == game_id) &&
         (t.exe_sha256.empty() || t.exe_sha256 == exe) &&
         (t.disc_sha256.empty() || t.disc_sha256 == disc);
}

// Appends all problems it finds instead of stopping at the first. Dependencies are looked up among
// the active packages, so one that is installed but switched off counts as missing.
void check_package(ModResolution& plan, const ModPackage& p, const ModSelection& selection,
                   bool has_selection, const ActiveMap& active) {
  for (const ModRequirement& dep : p.dependencies) {
    const auto it = active.find(dep.id);
    if (it == active.end())
      plan.errors.push_back(p.id + " requires enabled package " + dep.id);
    else if (!version_satisfies(it->second.get().version, dep.version))
      plan.errors.push_back(p.id + " requires " + dep.id + " " + dep.version);
  }
  // It is enough that one side declares the conflict; if both do, each reports it.
  for (const std::string& conflict : p.conflicts) {
    if (active.count(conflict)) plan.errors.push_back(p.id + " conflicts with " + conflict);
  }
  std::string feature;
  std::string message;
  if (!package_constraints_satisfied(p, selection, feature, message))
    plan.errors.push_back(p.id + "/" + feature + ": " + message);
  if (has_selection) {
    for (const ModOption& o : p.options) {
      const ModFeature* f = find_feature(p, o.feature);
      // Values stored for a feature that is off are not checked, so a stale one does not block the
      // plan until the feature is switched on.
      if (!f || !is_feature_enabled(p, selection, *f)) continue;
      const std::map<std::string, std::string>* values = nullptr;
      if (f->legacy) {
        values = &selection.values;
      } else {
        const auto entry = selection.features.find(o.feature);
        if (entry != selection.features.end()) values = &entry->second.values;
      }
      if (!values) continue;
      const auto v = values->find(o.id);
      if (v != values->end() && !valid_option_value(o, v->second))
        plan.errors.push_back(p.id + "/" + o.feature + ": invalid value for " + o.id);
    }
  }
  // The prefix is 8 characters long, so builtin:abc looks up abc. An unavailable resolver is
  // reported here, before resolve starts collecting.
  if (p.resolver.starts_with("builtin:")) {
    const std::string name = p.resolver.substr(8);
    if (!builtin_resolvers().count(name))
      plan.errors.push_back(p.id + ": built-in resolver is unavailable: " + name);
  }
}

// Depth-first walk that appends a package after its dependencies. If A needs B and C, and B needs
// C, the plan order is C, B, A.
void visit(const std::string& id, const ActiveMap& active, std::map<std::string, Visit>& marks,
           ModResolution& plan) {
  Visit& mark = marks[id];
  if (mark == Visit::done) return;
  // Reaching a package that is still being visited closes a cycle. Returning here ends the
  // recursion, and the error makes resolve discard the partial order.
  if (mark == Visit::visiting) {
    plan.errors.push_back("dependency cycle includes " + id);
    return;
  }
  mark = Visit::visiting;
  const ModPackage& p = active.at(id);
  std::vector<std::string> deps;
  for (const ModRequirement& dep : p.dependencies) {
    // Inactive dependencies are left out because check_package has already reported them, and
    // active.at would throw for them.
    if (active.count(dep.id)) deps.push_back(dep.id);
  }
  // Sorting makes the package order independent of how a package lists its dependencies; that
  // order also goes into the fingerprint.
  std::sort(deps.begin(), deps.end());
  for (const std::string& dep : deps) visit(dep, active, marks, plan);
  marks[id] = Visit::done;
  plan.packages.push_back(p);
}

}  // namespace

// Writes the value in little-endian order, or returns false and leaves out untouched. 0x1234 as
// U16le gives 34 12, while 256 does not fit U8. The lui/ori encoding ends in the default case, so
// callers must handle it before calling.
bool encode_unsigned_value(ModValueEncoding encoding, int64_t value, ModBytes& out) {
  if (value < 0) return false;
  size_t width = 0;
  uint64_t limit = 0;
  switch (encoding) {
    case ModEncodingU8:
      width = 1;
      limit = 0xFF;
      break;
    case ModEncodingU16le:
      width = 2;
      limit = 0xFFFF;
      break;
    case ModEncodingU32le:
      width = 4;
      limit = 0xFFFFFFFF;
      break;
    default: return false;
  }
  const uint64_t u = static_cast<uint64_t>(value);
  if (u > limit) return false;
  out.resize(width);
  for (size_t i = 0; i < width; ++i) out[i] = static_cast<uint8_t>(u >> (8 * i));
  return true;
}

// Works in stages: effective selections, active packages, checks, ordering, collection,
// collisions, fingerprint. Errors gather in the plan, and ok becomes true only at the very end.
// The plan's package list holds references, so it must not outlive the manager's packages or be
// used after they change.
ModResolution ModPackageManager::resolve(const std::string& game_id, const std::string& exe_sha256,
                                         const std::string& disc_sha256) const {
  ModResolution plan;
  // Messages about unmet requirements go straight into plan.errors, so one of them is enough to
  // make the plan unusable.
  const ModSelectionMap effective =
      effective_selections(&plan.implicit_features, &plan.diagnostics, &plan.errors);
  const auto selection_of = [&](const std::string& id) -> std::pair<ModSelection, bool> {
    const auto it = effective.find(id);
    return it == effective.end() ? std::pair{ModSelection{}, false} : std::pair{it->second, true};
  };

  ActiveMap active;
  for (const auto& [id, versions] : packages) {
    const ModSelection selection = selection_of(id).first;
    const ModPackage* p = find_selected(packages, id, selection);
    // Tested before the enabled check, so a selected version that cannot be found is an error even
    // if the package is switched off.
    if (!selection.version.empty() && !p) {
      plan.errors.push_back("selected package/version is not installed: " + id);
      continue;
    }
    if (!p || !has_enabled_feature(*p, selection)) continue;
    const auto match = std::find_if(p->targets.begin(), p->targets.end(), [&](const ModTarget& t) {
      return target_matches(t, game_id, exe_sha256, disc_sha256);
    });
    if (match == p->targets.end()) {
      plan.errors.push_back("package does not target this game/image: " + id);
      continue;
    }
    active.emplace(id, *p);
  }

  // Needs the complete active map, since a dependency or conflict may name a package that comes
  // later in id order.
  for (const auto& [id, package] : active) {
    const auto [selection, has_selection] = selection_of(id);
    check_package(plan, package, selection, has_selection, active);
  }

  std::map<std::string, Visit> marks;
  for (const auto& [id, package] : active) visit(id, active, marks, plan);
  // Stops before collection, so built-in resolvers run and overlay payloads are read only for a
  // set of packages that passed the checks and has a complete order.
  if (!plan.errors.empty()) {
    plan.packages.clear();
    return plan;
  }

  for (const ModPackage& package : plan.packages) {
    const ModSelection selection = selection_of(package.id).first;
    Collector collect{plan, package, selection};
    if (package.resolver == "declarative") {
      collect.collect_declarative();
    } else {
      // The limit keeps substr from throwing out_of_range when the resolver text is shorter than
      // the 8-character prefix: a 3-character text gives an empty name.
      const std::string name =
          package.resolver.substr(std::min<size_t>(8, package.resolver.size()));
      const auto it = builtin_resolvers().find(name);
      if (it != builtin_resolvers().end()) {
        const ModBuiltinResolverContext context{active, effective};
        // The generic message is added only if the plan has no error yet, so a more precise one
        // from the resolver is not followed by it.
        if (!it->second(package, selection, context, plan.writes, plan.errors) &&
            plan.errors.empty())
          plan.errors.push_back(package.id + ": built-in resolver failed");
      }
    }
    collect.collect_overlays(active, effective);
    collect.collect_plugins();
    collect.collect_resources();
  }

  if (plan.derived_discs.size() > 1) {
    std::string ids;
    for (const ModResolution::DerivedDisc& d : plan.derived_discs)
      ids += (ids.empty() ? "" : ", ") + d.package;
    plan.errors.push_back("more than one derived-disc provider is active: " + ids);
  }

  // Has to follow the loop, because items from different packages can be compared only once all
  // are collected.
  check_plan_collisions(plan);

  // Empties the usable parts but keeps the errors, diagnostics and implicit features, so the
  // caller can still explain the failure.
  if (!plan.errors.empty()) {
    plan.packages.clear();
    plan.writes.clear();
    plan.overlays.clear();
    plan.derived_discs.clear();
    plan.plugins.clear();
    plan.resources.clear();
    return plan;
  }
  const std::string canonical =
      canonical_resolution(plan.packages, effective, plan.writes, plan.overlays, plan.derived_discs,
                           plan.plugins, plan.resources, disc_sha256);
  // Covers the effective selections and the disc hash as well as the collected items, so it has to
  // be computed after everything else is final.
  plan.fingerprint = fingerprint_text(canonical);
  plan.selections = effective;
  plan.ok = true;
  return plan;
}

}  // namespace ZandrelV4
