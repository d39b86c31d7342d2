// Mod visibility over a provider table of fake features.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mods/launcher_mod_visibility.h"

namespace {

// Checks which mod features and packages the launcher lists, through a provider whose callbacks
// read the shared s_features table. The single-feature checks are handed a feature struct, so they
// need no table. The package and count checks ask the provider, so s_features has to be filled
// before them. Each check is made with the provider's hide flag off and on, or with no provider.
struct Fake {
    const char* package;
    int hidden;
    int enabled;
};
std::vector<Fake> s_features;

int count(void*) { return static_cast<int>(s_features.size()); }
int get(void*, int i, RecompLauncherCModFeature* out) {
    if (i < 0 || i >= count(nullptr)) return 0;
    std::strcpy(out->package_id, s_features[static_cast<size_t>(i)].package);
    out->hidden = s_features[static_cast<size_t>(i)].hidden;
    out->enabled = s_features[static_cast<size_t>(i)].enabled;
    return 1;
}

// The zeroed struct leaves the user data null, which is fine because count and get ignore it.
RecompLauncherCModProvider provider(int hide) {
    RecompLauncherCModProvider p;
    std::memset(&p, 0, sizeof p);
    p.feature_count = count;
    p.feature_get = get;
    p.hide_hidden_features = hide;
    return p;
}

TEST(LauncherModVisibility, FeaturesAndPackages) {
    RecompLauncherCModFeature hidden_off{}, hidden_on{}, visible{};
    hidden_off.hidden = 1;
    hidden_on.hidden = 1, hidden_on.enabled = 1;
    RecompLauncherCModProvider show = provider(0), hide = provider(1);
    // A feature that is hidden and not enabled stays unlisted even when the provider does not
    // hide; enabling it brings it back, but only while the hide flag is 0.
    EXPECT_EQ(launcher_mod_feature_listed(&show, &hidden_off), 0);
    EXPECT_EQ(launcher_mod_feature_listed(&show, &hidden_on), 1);
    EXPECT_EQ(launcher_mod_feature_listed(&hide, &hidden_on), 0);
    EXPECT_EQ(launcher_mod_feature_listed(nullptr, &visible), 1);
    EXPECT_EQ(launcher_mod_feature_concealed(&hide, &hidden_off), 1);
    EXPECT_EQ(launcher_mod_feature_concealed(nullptr, &hidden_off), 0);

    s_features = {
        {"mixed", 0, 1}, {"mixed", 1, 0}, {"mixed", 1, 1}, {"mixed", 1, 0}, {"ghost", 1, 1}};
    EXPECT_EQ(launcher_mod_package_listed(&hide, "mixed"), 1);
    EXPECT_EQ(launcher_mod_package_listed(&hide, "ghost"), 0);
    EXPECT_EQ(launcher_mod_package_listed(&hide, "empty"), 1);
    EXPECT_EQ(launcher_mod_package_listed(&show, "ghost"), 1);
    EXPECT_EQ(launcher_mod_package_listed(nullptr, "ghost"), 1);
    // With hiding on, just the first "mixed" row has hidden 0. With hiding off, the two rows that
    // are hidden but enabled join it, which makes 3.
    EXPECT_EQ(launcher_mod_listed_feature_count(&hide), 1);
    EXPECT_EQ(launcher_mod_listed_feature_count(&show), 3);
}

}  // namespace
