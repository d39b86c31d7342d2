// The mod browser's rules over a small in-memory provider: search, feature order, "Disable all"
// undoing what it switched when one feature refuses, integer option commits, which links open,
// install and its messages, and both pages drawn headless with their empty-list texts.
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>
#include <string>
#include <vector>

#include "../launcher/launcher_imgui_headless.h"
#include "launcher_model.h"
#include "ui/launcher_ui.h"
#include "ui/ui_mods.h"

namespace {

// What the provider's callbacks read and change. The call log has one entry per request, the
// feature id followed by "+" for on or "-" for off.
struct Fake {
    std::vector<RecompLauncherCModFeature> features;
    std::vector<RecompLauncherCModPackage> packages;
    std::string refuse;  // feature id whose enable fails
    std::vector<std::string> calls;
    std::string installed;
};
// Global because the callbacks are lambdas without captures that ignore their context pointer.
// SetUp resets it for each test.
Fake g;

// The record is zeroed first, so options a test does not name are off, and snprintf cuts an id
// that is too long and still terminates it.
RecompLauncherCModFeature feature(const char* pkg, const char* id, const char* group, int enabled,
                                  int hidden = 0) {
    RecompLauncherCModFeature f;
    std::memset(&f, 0, sizeof f);
    std::snprintf(f.package_id, sizeof f.package_id, "%s", pkg);
    std::snprintf(f.id, sizeof f.id, "%s", id);
    std::snprintf(f.name, sizeof f.name, "Feature %s", id);
    std::snprintf(f.group, sizeof f.group, "%s", group);
    f.enabled = enabled;
    f.hidden = hidden;
    return f;
}

// Zeroed first, so a callback not assigned here is null and the screens see a provider that lacks
// it.
RecompLauncherCModProvider provider() {
    RecompLauncherCModProvider p;
    std::memset(&p, 0, sizeof p);
    p.package_count = [](void*) { return static_cast<int>(g.packages.size()); };
    p.package_get = [](void*, int i, RecompLauncherCModPackage* out) {
        // An index out of range returns 0 and leaves the output record untouched.
        if (i < 0 || i >= static_cast<int>(g.packages.size())) return 0;
        *out = g.packages[i];
        return 1;
    };
    p.feature_count = [](void*) { return static_cast<int>(g.features.size()); };
    p.feature_get = [](void*, int i, RecompLauncherCModFeature* out) {
        if (i < 0 || i >= static_cast<int>(g.features.size())) return 0;
        *out = g.features[i];
        return 1;
    };
    p.feature_option_get = [](void*, const char*, const char*, int, RecompLauncherCModOption*) {
        return 0;
    };
    p.feature_set_option = [](void*, const char*, const char*, const char*, const char*) {
        return 1;
    };
    p.feature_enable = [](void*, const char*, const char* id, int on) {
        // Logged before the refusal is decided, so a refused request appears in the log too.
        // Features are matched by id alone, the package is ignored, so ids within one test must
        // differ.
        g.calls.push_back(std::string(id) + (on ? "+" : "-"));
        if (g.refuse == id) return 0;
        for (auto& f : g.features)
            if (std::strcmp(f.id, id) == 0) f.enabled = on;
        return 1;
    };
    p.install = [](void*, const char* path) {
        g.installed = path;
        // The path decides the outcome: any path containing "bad" fails, and the error callback
        // looks at the same stored path for its message.
        return std::strstr(path, "bad") ? 0 : 1;
    };
    p.error = [](void*) -> const char* {
        return g.installed.find("bad") != std::string::npos ? "not a mod package" : "";
    };
    p.hide_hidden_features = 1;
    return p;
}

class ModsView : public ::testing::Test {
  protected:
    // The status, search text and selections are globals of the mod screens and would otherwise
    // carry over from the test before. The model points at the fixture's provider, so a later
    // change to p_ is seen at once.
    void SetUp() override {
        g = Fake{};
        p_ = provider();
        m_.mods = &p_;
        g_mod_status[0] = g_mod_search[0] = '\0';
        g_mod_feature_selected = g_mod_package_selected = 0;
    }
    RecompLauncherCModProvider p_{};
    LauncherModel m_{};
};

TEST_F(ModsView, DisableAllUndoesItsChangesWhenOneRefuses) {
    g.features = {feature("a", "f1", "", 1), feature("a", "f2", "", 1), feature("b", "f3", "", 1),
                  feature("b", "secret", "", 1, 1)};
    g.refuse = "f3";
    set_all_mod_features(&m_, false);
    // f1 and f2 go off, f3 refuses, then the two that changed are switched back in reverse order.
    // f3 never changed, so it gets no "+" call.
    EXPECT_EQ(g.calls, (std::vector<std::string>{"f1-", "f2-", "f3-", "f2+", "f1+"}));
    for (const auto& f : g.features) EXPECT_EQ(f.enabled, 1) << f.id;
    g.refuse.clear();
    g.calls.clear();
    // The rollback left everything enabled, so this second run starts from the same state, now
    // without a refusal.
    set_all_mod_features(&m_, false);
    // The concealed (hidden) feature is never touched.
    EXPECT_EQ(g.calls, (std::vector<std::string>{"f1-", "f2-", "f3-"}));
    EXPECT_STREQ(g_mod_status, "All mod features disabled. Changes apply on PLAY.");
}

TEST_F(ModsView, SearchOrderAndIntegerCommits) {
    RecompLauncherCModPackage pkg;
    std::memset(&pkg, 0, sizeof pkg);
    std::snprintf(pkg.name, sizeof pkg.name, "widescreen hack");
    // Case is ignored, but the query is looked for as one piece: the same two words in the other
    // order do not match.
    EXPECT_TRUE(mod_text_matches("WIDESCREEN", pkg));
    EXPECT_FALSE(mod_text_matches("hack widescreen", pkg));
    RecompLauncherCModFeature f = feature("p", "x", "Video", 0);
    f.channel = 1;
    // The word stands in none of the feature's text fields; it matches because of channel 1.
    EXPECT_TRUE(mod_feature_text_matches("experimental", f));
    // The packages are chosen against the expected order: "z" would sort after "a", so the group
    // must be compared before the package.
    ModFeatureListItem general{0, feature("z", "a", "", 0)},
        video{1, feature("a", "a", "Video", 0)};
    EXPECT_TRUE(mod_feature_less(general, video));  // no group sorts first
    RecompLauncherCModOption o;
    std::memset(&o, 0, sizeof o);
    o.min = 1, o.max = 20, o.step = 4;
    // The allowed values start at the minimum and go up by the step: 1, 5, 9, 13, 17. So 10
    // becomes 9, and 99 becomes 17, not the maximum of 20, which no step reaches.
    EXPECT_EQ(mod_integer_commit_value(o, 10), 9);
    EXPECT_EQ(mod_integer_commit_value(o, 99), 17);
    std::snprintf(o.value, sizeof o.value, "12abc");
    // Trailing letters spoil the whole number: the result is 1, equal to the minimum, and not 12.
    EXPECT_EQ(mod_integer_parse(o), 1);
}

TEST_F(ModsView, OnlyWebLinksOpen) {
    for (const char* ok : {"https://example.org/mod", "HTTP://example.org"})
        EXPECT_TRUE(mod_link_openable(ok)) << ok;
    for (const char* no :
         {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "https://", "", "/usr/bin/x"})
        EXPECT_FALSE(mod_link_openable(no)) << no;
}

TEST_F(ModsView, InstallSaysHowItWent) {
    // A null path is a cancelled pick: nothing is installed and the status stays empty.
    mod_install_picked(&m_, nullptr);
    EXPECT_STREQ(g_mod_status, "");
    mod_install_picked(&m_, "/tmp/good.zureru");
    EXPECT_STREQ(g_mod_status, "Package installed. Changes apply when you press PLAY.");
    mod_install_picked(&m_, "/tmp/bad.zureru");
    EXPECT_STREQ(g_mod_status, "not a mod package");
    // Without an error callback a general message takes the place of the provider's own.
    p_.error = nullptr;
    mod_install_picked(&m_, "/tmp/bad.zureru");
    EXPECT_STREQ(g_mod_status, "The mod operation failed.");
}

TEST_F(ModsView, PagesDrawAndRepairTheSelection) {
    LauncherTheme theme{};
    launcher_test::headless_imgui_begin(&theme, ImVec2(992, 736));
    // Takes the page as a function pointer, so both pages are drawn through the same complete
    // frame.
    const auto frame = [&](void (*draw)(LauncherModel*, const LauncherTheme&)) {
        ImGui::NewFrame();
        ImGui::Begin("mods");
        draw(&m_, theme);
        ImGui::End();
        ImGui::Render();
    };
    frame(draw_mod_features);  // empty lists
    frame(draw_mod_packages);
    g.features = {feature("b", "f2", "Video", 0), feature("a", "f1", "", 1),
                  feature("a", "hid", "", 0, 1)};
    g_mod_feature_selected = 2;  // the hidden one: not listed
    frame(draw_mod_features);
    // The selection is an index in the provider's order, not a position in the sorted list: f1 is
    // shown first but is number 1 in the vector.
    EXPECT_EQ(g_mod_feature_selected, 1);  // first of the sorted list (the empty group)
    std::snprintf(g_mod_search, sizeof g_mod_search, "zzz");
    frame(draw_mod_features);
    EXPECT_EQ(g_mod_feature_selected, 1);  // still listed, only filtered out
    launcher_test::headless_imgui_end();
}

// A feature that drives a 3D camera: enabled, its detail pane leads to player 1's controller
// view; disabled, it only says how to expose the bindings.
TEST_F(ModsView, CameraFeatureLeadsToTheControllerView) {
    LauncherTheme theme{};
    launcher_test::headless_imgui_begin(&theme, ImVec2(992, 736));
    const auto frame = [&] {
        ImGui::NewFrame();
        ImGui::Begin("mods");
        draw_mod_features(&m_, theme);
        ImGui::End();
        ImGui::Render();
    };
    // The first frame creates the detail pane, the activation is queued, and the next frames let
    // the button react. An id that belongs to no drawn item is simply not activated, so the same
    // steps serve when the button is absent. The ASSERT leaves only this lambda, not the test.
    const auto press_review = [&] {
        frame();
        ImGuiWindow* detail = nullptr;
        for (ImGuiWindow* win : ImGui::GetCurrentContext()->Windows)
            if (std::strstr(win->Name, "##mod_feature_detail")) detail = win;
        ASSERT_NE(detail, nullptr);
        ImGui::ActivateItemByID(detail->GetID("Review Camera Bindings"));
        frame();
        frame();
    };
    g.features = {feature("cam", "look", "", 0)};
    g.features[0].camera_3d = 1;
    // Both start at values other than the expected 2 and 0, so a button that did nothing could not
    // pass the last checks.
    m_.view = 4;
    m_.edited_player = 3;
    press_review();
    EXPECT_EQ(m_.view, 4) << "no button while the feature is off";
    g.features[0].enabled = 1;
    press_review();
    EXPECT_EQ(m_.view, 2);
    // Players are counted from zero, so 0 is player 1.
    EXPECT_EQ(m_.edited_player, 0);
    launcher_test::headless_imgui_end();
}

}  // namespace
