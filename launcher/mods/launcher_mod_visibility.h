// Which mod features and packages the launcher's mod lists show, from the mods provider's
// hide_hidden_features switch and the features' hidden and enabled flags.
#pragma once

#include "launcher_capi.h"

int launcher_mod_feature_concealed(const RecompLauncherCModProvider* provider,
                                   const RecompLauncherCModFeature* f);
int launcher_mod_feature_listed(const RecompLauncherCModProvider* provider,
                                const RecompLauncherCModFeature* f);
int launcher_mod_package_listed(const RecompLauncherCModProvider* provider, const char* package_id);
int launcher_mod_listed_feature_count(const RecompLauncherCModProvider* provider);
