// Mod visibility for the mod browser and the lobby's mod plan. Reads the provider table only.
#include "launcher_mod_visibility.h"

#include <cstring>

namespace {
// Applies one rule to single features, whole packages and the listed count: a hidden feature is
// concealed while the provider's switch is on, and with the switch off it is listed only while
// enabled. A null provider counts as not hiding.
bool hiding(const RecompLauncherCModProvider* p) { return p && p->hide_hidden_features; }
}  // namespace

int launcher_mod_feature_concealed(const RecompLauncherCModProvider* p,
                                   const RecompLauncherCModFeature* f) {
  return f && f->hidden && hiding(p) ? 1 : 0;
}

int launcher_mod_feature_listed(const RecompLauncherCModProvider* p,
                                const RecompLauncherCModFeature* f) {
  if (!f) return 0;
  if (!f->hidden) return 1;
  if (hiding(p)) return 0;
  return f->enabled ? 1 : 0;
}

int launcher_mod_package_listed(const RecompLauncherCModProvider* p, const char* package_id) {
  // Without a provider, its callbacks, an id or the switch, the answer is listed; so is a package
  // that no readable feature names. It drops out only when its matching features are all hidden.
  if (!p || !p->feature_count || !p->feature_get || !package_id || !p->hide_hidden_features)
    return 1;
  int n = p->feature_count(p->user_data);
  if (n <= 0) return 1;
  bool seen = false;
  for (int i = 0; i < n; ++i) {
    RecompLauncherCModFeature f;
    std::memset(&f, 0, sizeof f);
    if (!p->feature_get(p->user_data, i, &f)) continue;
    if (std::strcmp(f.package_id, package_id) != 0) continue;
    if (!f.hidden) return 1;
    seen = true;
  }
  return seen ? 0 : 1;
}

int launcher_mod_listed_feature_count(const RecompLauncherCModProvider* p) {
  if (!p || !p->feature_count || !p->feature_get) return 0;
  int n = p->feature_count(p->user_data);
  int listed = 0;
  for (int i = 0; i < n; ++i) {
    RecompLauncherCModFeature f;
    std::memset(&f, 0, sizeof f);
    // A slot the provider fails to fill is not counted.
    if (p->feature_get(p->user_data, i, &f) && launcher_mod_feature_listed(p, &f)) ++listed;
  }
  return listed;
}
