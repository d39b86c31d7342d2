// Functions shared between the files of the package library and nowhere else.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "mod_package.h"
#include "mod_resolution.h"
#include "mod_selection.h"

namespace ZandrelV4 {

// Removes developer-channel features with everything they own; whether a feature is left.
bool strip_developer_features(ModPackage& package);

// Switches on, recursively, what feature F requires inside its package (F itself is left to the
// caller). Fails only on a requirement naming a missing or legacy feature.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection,
                                const std::string& feature, std::set<std::string>& under_way,
                                std::string* error);
// Switches off, until nothing changes, every enabled feature whose requirement no longer holds.
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection);

// The canonical plan text that the fingerprint is taken over.
std::string canonical_resolution(
    const std::vector<std::reference_wrapper<const ModPackage>>& packages,
    const ModSelectionMap& selections, const std::vector<ModResolution::Write>& writes,
    const std::vector<ModResolution::Overlay>& overlays,
    const std::vector<ModResolution::DerivedDisc>& derived_discs,
    const std::vector<ModResolution::Plugin>& plugins,
    const std::vector<ModResolution::Resource>& resources, const std::string& disc_sha256);
std::string hex_bytes(const ModBytes& bytes);

// Little-endian u8, u16le or u32le of a value; false when it does not fit.
bool encode_unsigned_value(ModValueEncoding encoding, int64_t value, ModBytes& out);

// Collision checks over a collected plan: plug-ins, then writes, then overlays. A span callback
// gets the start address, the guard and written bytes there and the length, and stops the walk
// by returning true; for_each_owned_span answers whether one did.
using ModSpanFn = std::function<bool(uint64_t start, const uint8_t* guard, const uint8_t* written,
                                     uint64_t length)>;
bool for_each_owned_span(const ModResolution::Write& write, const ModSpanFn& fn);
std::string overlap_resource(ModPatchTarget target, uint64_t address);
bool writes_overlap(const ModResolution::Write& a, const ModResolution::Write& b);
bool write_overlap_mismatch(const ModResolution::Write& a, const ModResolution::Write& b,
                            uint64_t& address);
void check_plan_collisions(ModResolution& plan);

}  // namespace ZandrelV4
