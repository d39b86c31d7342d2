// Evaluation of a package's rules: ordered-integer and requires-feature constraints, the
// conditions on package items, and version ranges of dependencies and feature requirements.
// Pure functions of their arguments.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "mod_package.h"
#include "mod_selection.h"

namespace ZandrelV4 {

using ModValueLookup = std::function<std::string(const std::string& option_id)>;

bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint,
                          const ModValueLookup& value, std::string* error);
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* error);
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string& feature, std::string& message);
bool conditions_match(const ModPackage& package, const ModSelection& selection,
                      std::string_view feature_id, const ModConditions& conditions);
// Ranges: empty or "*", ">=", "<=", ">", "<" or "^" and a version, or an exact version text.
bool version_satisfies(std::string_view version, std::string_view range);

}  // namespace ZandrelV4
