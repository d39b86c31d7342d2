// Constraints, conditions and version ranges.
#include "mod_constraints.h"

namespace ZandrelV4 {

namespace {

// Decides whether a package's rules hold for a given selection and words the reason when they do
// not. The package-wide check walks the constraints and hands each to the runtime check, which
// skips those of inactive features, then either compares integer options in order or tests a
// required feature and option value. Item conditions read the same effective option values, while
// version ranges rest on the semantic-version comparison or on plain text equality.
std::string option_label(const ModPackage& package, const std::string& feature,
                         const std::string& option_id) {
  const ModOption* o = find_option(package, feature, option_id);
  return o ? o->label : option_id;
}

}  // namespace

// Checks neighbouring pairs only, which is enough to order the whole list. With nonincreasing set,
// 5, 3, 4 passes 3 <= 5 and fails 4 <= 3; equal neighbours pass. Fewer than two options always
// hold. error may be null and is written only on failure.
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const ModValueLookup& value, std::string* error) {
  for (size_t i = 1; i < constraint.options.size(); ++i) {
    const std::string& prev_id = constraint.options[i - 1];
    const std::string& next_id = constraint.options[i];
    int64_t prev = 0;
    int64_t next = 0;
    if (!parse_canonical_int64(value(prev_id), prev) ||
        !parse_canonical_int64(value(next_id), next)) {
      if (error) *error = "constraint references a non-integer value";
      return false;
    }
    const bool holds = constraint.nonincreasing ? next <= prev : next >= prev;
    if (!holds) {
      if (error) {
        *error = option_label(package, constraint.feature, prev_id) +
                 (constraint.nonincreasing ? " must be greater than or equal to "
                                           : " must be less than or equal to ") +
                 option_label(package, constraint.feature, next_id);
      }
      return false;
    }
  }
  return true;
}

bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* error) {
  const ModFeature* owner = find_feature(package, constraint.feature);
  // A constraint binds only while its own feature is enabled; a feature that is not found counts
  // as satisfied.
  if (!owner || !is_feature_enabled(package, selection, *owner)) return true;
  if (constraint.kind == ModConstraintOrderedInteger) {
    return constraint_satisfied(
        package, constraint,
        [&](const std::string& option_id) {
          return effective_option_value(package, selection, constraint.feature, option_id);
        },
        error);
  }
  const ModFeature* required = find_feature(package, constraint.requires_feature);
  const std::string display =
      required && !required->name.empty() ? required->name : constraint.requires_feature;
  // A required feature the package does not have fails just like a disabled one, and the message
  // then shows its id.
  if (!required || !is_feature_enabled(package, selection, *required)) {
    if (error) *error = "requires " + display + " to be enabled";
    return false;
  }
  // Without a named option, the required feature being enabled is enough.
  if (constraint.requires_option.empty()) return true;
  // Values are compared as text, so "1" and "01" differ.
  if (effective_option_value(package, selection, constraint.requires_feature,
                             constraint.requires_option) == constraint.requires_value)
    return true;
  if (error) {
    const ModOption* o =
        find_option(package, constraint.requires_feature, constraint.requires_option);
    const std::string label = o && !o->label.empty() ? o->label : constraint.requires_option;
    *error = "requires " + display + " " + label + " = " + constraint.requires_value;
  }
  return false;
}

// Stops at the first failing constraint; feature and message are set only when the result is
// false.
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string& feature, std::string& message) {
  for (const ModConstraint& c : package.constraints) {
    std::string error;
    if (!runtime_constraint_satisfied(package, selection, c, &error)) {
      feature = c.feature;
      message = error;
      return false;
    }
  }
  return true;
}

// Every condition must hold, so an empty set matches.
bool conditions_match(const ModPackage& package, const ModSelection& selection,
                      std::string_view feature_id, const ModConditions& conditions) {
  for (const auto& [option_id, required] : conditions) {
    if (effective_option_value(package, selection, feature_id, option_id) != required) return false;
  }
  return true;
}

bool version_satisfies(std::string_view version, std::string_view range) {
  if (range.empty() || range == "*") return true;
  // The two-character operators must be tested before ">" and "<", or ">=1.2.0" would be cut to
  // "=1.2.0".
  if (range.starts_with(">=")) return compare_semver(version, range.substr(2)) >= 0;
  if (range.starts_with("<=")) return compare_semver(version, range.substr(2)) <= 0;
  if (range.starts_with(">")) return compare_semver(version, range.substr(1)) > 0;
  if (range.starts_with("<")) return compare_semver(version, range.substr(1)) < 0;
  // Same major version and not older than the base: "^1.2.0" accepts 1.4.0 but refuses 1.1.9 and
  // 2.0.0. A version that does not parse on either side fails.
  if (range.starts_with("^")) {
    const SemanticVersion base = parse_semver(range.substr(1));
    const SemanticVersion have = parse_semver(version);
    return base.valid && have.valid && base.major == have.major &&
           compare_semver(version, range.substr(1)) >= 0;
  }
  return version == range;
}

}  // namespace ZandrelV4
