// The plug-in and built-in resolver registries.
#include "mod_plugins.h"
#include "mods_test_support.h"
#include "psx_mod_plugins.h"

using namespace ZandrelV4;

namespace {

// first adds 1 and second adds 100, so the sum shows which callbacks ran and how often: 101 means
// one call of each.
int g_calls = 0;
void first() { g_calls += 1; }
void second() { g_calls += 100; }
void hook(CPUState*, uint32_t) {}
int filter(CPUState*, uint32_t) { return 1; }

class ModPlugins : public ::testing::Test {
  protected:
    void SetUp() override {
        // The registries outlive a test, and the first registration of an id wins, so entries left
        // by another test could make these fail.
        mod_clear_plugins_for_tests();
        mod_clear_builtin_resolvers_for_tests();
        g_calls = 0;
    }
    void TearDown() override {
        mod_clear_plugins_for_tests();
        mod_clear_builtin_resolvers_for_tests();
    }
};

TEST_F(ModPlugins, FirstRegistrationOfAKindStays) {
    EXPECT_TRUE(mod_register_activation_plugin("psx.fast-loading", first));
    EXPECT_FALSE(mod_register_activation_plugin("psx.fast-loading", second));
    // The same id is still free for another kind: each of the two kinds keeps its own callback.
    EXPECT_TRUE(mod_register_vblank_plugin("psx.fast-loading", second));
    mod_invoke_activation_plugin("psx.fast-loading");
    EXPECT_EQ(g_calls, 1);
    mod_invoke_vblank_plugin("psx.fast-loading");
    EXPECT_EQ(g_calls, 101);
    mod_invoke_vblank_plugin("psx.unknown");  // nothing happens
    EXPECT_EQ(g_calls, 101);
}

TEST_F(ModPlugins, RefusedRegistrationsCreateNoEntry) {
    EXPECT_FALSE(mod_register_activation_plugin("Psx.Upper", first));
    EXPECT_FALSE(mod_register_activation_plugin("", first));
    EXPECT_FALSE(mod_register_activation_plugin("psx.null", nullptr));
    EXPECT_FALSE(mod_register_function_entry_plugin("psx.zero", 0, hook));
    EXPECT_FALSE(mod_register_function_filter_plugin("psx.nofilter", 0x80010000u, nullptr));
    // Checked before the C functions below add "psx.c", to show that a refusal leaves nothing
    // behind.
    EXPECT_TRUE(registered_plugins().empty());
    // The C interface reports success as 1 and refusal as 0; a null id is refused.
    EXPECT_EQ(psx_mod_register_activation_plugin(nullptr, first), 0);
    EXPECT_EQ(psx_mod_register_vblank_plugin("psx.c", first), 1);
    EXPECT_EQ(psx_mod_register_vblank_plugin("psx.c", second), 0);
}

TEST_F(ModPlugins, OneHookPerGuestFunctionAndPlugin) {
    // KSEG0 and KSEG1 are two views of the same physical memory: 0x80012340 and 0xA0012340 both
    // reach 0x00012340.
    EXPECT_TRUE(mod_register_function_entry_plugin("psx.a", 0x80012340u, hook));
    // The same function through KSEG1: refused for the same plug-in, filter or not.
    EXPECT_FALSE(mod_register_function_filter_plugin("psx.a", 0xA0012340u, filter));
    EXPECT_TRUE(mod_register_function_filter_plugin("psx.b", 0xA0012340u, filter));
    EXPECT_TRUE(mod_plugin_registered("psx.a"));
    EXPECT_FALSE(mod_plugin_registered("psx.never"));
    const auto hooks = mod_function_entry_hooks("psx.b");
    ASSERT_EQ(hooks.size(), 1u);
    // The address is kept as registered, not reduced to its physical form.
    EXPECT_EQ(hooks[0].address, 0xA0012340u);
    EXPECT_EQ(hooks[0].filter, &filter);
    // A filter registration leaves the entry callback null, so whoever runs the hooks must check
    // which of the two is set.
    EXPECT_EQ(hooks[0].entry, nullptr);
    EXPECT_TRUE(mod_function_entry_hooks("psx.none").empty());
}

TEST_F(ModPlugins, BuiltinResolvers) {
    // An empty resolver is refused and does not take the id, so the next registration of "r"
    // succeeds.
    EXPECT_FALSE(mod_register_builtin_resolver("r", ModBuiltinResolver{}));
    const auto resolver = [](const ModPackage&, const ModSelection&,
                             const ModBuiltinResolverContext&, std::vector<ModResolution::Write>&,
                             std::vector<std::string>&) { return true; };
    EXPECT_TRUE(mod_register_builtin_resolver("r", resolver));
    EXPECT_FALSE(mod_register_builtin_resolver("r", resolver));
    EXPECT_FALSE(mod_register_builtin_resolver("R", resolver));
    EXPECT_EQ(builtin_resolvers().size(), 1u);
}

}  // namespace
