// The mod plan: what the resolver decided for the mounted disc (active packages in dependency
// order, guarded writes, disc overlays, the derived-disc request, plug-ins, resources) together
// with the errors that make it unusable and the diagnostics about items it dropped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mod_package.h"
#include "mod_selection.h"

namespace ZandrelV4 {

struct ModResolution {
  struct Write {
    struct Field {
      uint64_t offset = 0;  // relative to the write's offset
      ModBytes bytes;
    };
    ModPatchTarget target = ModTargetMainExe;
    uint64_t offset = 0;
    ModBytes expected;  // the guard
    ModBytes replace;   // whole write; empty for a sparse one
    std::vector<Field> fields;
    std::string package;
    std::string feature;
  };
  struct Overlay {
    ModPatchTarget target = ModTargetDiscRaw;
    uint64_t offset = 0;
    ModBytes bytes;
    std::string sha256;
    std::string expected_sha256;
    std::string package;
    std::string feature;
  };
  struct DerivedDisc {
    std::string kind;
    std::filesystem::path vcdiff;
    std::string patch_sha256;
    int64_t output_size = 0;
    std::string output_sha256;
    std::string package;
  };
  struct Plugin {
    std::string id;
    std::string package;
    std::string feature;
  };
  struct Resource {
    std::string package;
    std::string feature;
    std::string id;
    std::filesystem::path path;
  };
  struct Diagnostic {
    std::string message;
    std::string resource;
    std::string package;
    std::string feature;
    std::string other_package;
    std::string other_feature;
  };
  struct ImplicitFeature {
    std::string package;
    std::string feature;
    std::string required_by_package;
    std::string required_by_feature;
  };

  bool ok = false;
  std::string fingerprint;
  std::vector<std::reference_wrapper<const ModPackage>> packages;
  std::vector<Write> writes;
  std::vector<Overlay> overlays;
  std::vector<DerivedDisc> derived_discs;
  std::vector<Plugin> plugins;
  std::vector<Resource> resources;
  std::vector<Diagnostic> diagnostics;
  std::vector<ImplicitFeature> implicit_features;
  ModSelectionMap selections;
  std::vector<std::string> errors;
};

// What a built-in resolver is handed besides its package and selection.
struct ModBuiltinResolverContext {
  const std::map<std::string, std::reference_wrapper<const ModPackage>>& packages;
  const ModSelectionMap& selections;
};

}  // namespace ZandrelV4
