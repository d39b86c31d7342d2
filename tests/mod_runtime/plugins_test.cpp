// Plug-ins in the running game: the shipped packages and their built-in plug-ins, option and
// resource look-ups from the committed plan, and the function-entry hook point with its depth.
#include <sys/stat.h>

#include "cpu_state.h"
#include "mod_plugins.h"
#include "runtime_fixture.h"

namespace fs = std::filesystem;
using namespace ZandrelV4;
using namespace mod_runtime_test;

extern "C" {
#include "mod_runtime_calls.h"
#include "pgxp_precise.h"
#include "psx_mod_guest.h"
#include "psx_runtime.h"
}

namespace {

// The host setters the built-in plug-ins call, recorded here in place of the host's.
std::vector<std::string> g_setter_calls;
// Records "load <multiplier> <release_frames>" and reports success. The expected calls in the
// tests are compared with this exact text, so its format and theirs must change together.
int record_load_acceleration(unsigned multiplier, unsigned release_frames) {
    g_setter_calls.push_back("load " + std::to_string(multiplier) + " " +
                             std::to_string(release_frames));
    return 1;
}
int record_disc_speed(unsigned divisor, unsigned instant_budget) {
    g_setter_calls.push_back("disc " + std::to_string(divisor) + " " +
                             std::to_string(instant_budget));
    return 1;
}
// The path is joined to a std::string, so it must not be null.
int record_bezel_artwork(const char* path) {
    g_setter_calls.push_back(std::string("bezel ") + path);
    return 1;
}
// The members are filled by position. The first two functions have the same signature, so swapping
// them would still compile and only show up as wrong recorded calls.
const ModHostSetters kRecordedSetters = {record_load_acceleration, record_disc_speed,
                                         record_bezel_artwork};

class Plugins : public RuntimeTest {
  protected:
    // Other tests empty the registry for plug-ins of their own.
    void SetUp() override {
        RuntimeTest::SetUp();
        mod_register_builtin_plugins();
        mod_runtime_register_host_setters(&kRecordedSetters);
    }
    void TearDown() override {
        // The recorders are taken out before the base teardown runs its netplay clear.
        mod_runtime_register_host_setters(nullptr);
        RuntimeTest::TearDown();
    }

    // The shipped packages below the mods root, with the given feature selections and options.
    std::string start(const std::string& selections) {
        // The copy does not overwrite: a second start() over the same root would throw on the
        // files already there, so a test that calls it repeatedly must empty root_ in between.
        fs::copy(fs::path(ZANDREL_SOURCE_DIR) / "runtime/mods/bundled", root_ / "bundled",
                 fs::copy_options::recursive);
        // The selections have to be on disk before the initialisation below, and each one opens
        // its own table after the format_version key.
        std::ofstream(root_ / "state.toml") << "format_version = 2\n" << selections;
        std::string error;
        EXPECT_TRUE(ZandrelV4::mod_runtime_initialize(root_, "g", 0x80010000u, {}, &error))
            << error;
        // The streamed message is evaluated only when the check fails, so front() is not reached
        // on an empty list.
        EXPECT_TRUE(state().manager.manifest_problems.empty())
            << state().manager.manifest_problems.front();
        // A failed commit returns its error text in place of the plug-ins' output, so it shows up
        // as a mismatch where the caller compares the result.
        if (!ZandrelV4::mod_runtime_commit({}, &error)) return error;
        // Cleared between commit and activation, so that g_setter_calls holds just what the
        // activation causes.
        g_setter_calls.clear();
        ::testing::internal::CaptureStdout();
        mod_runtime_activate_plugins();
        return ::testing::internal::GetCapturedStdout();
    }

    // The [feature.values] table attaches to the [[feature]] entry directly above it, so the
    // values must follow their own feature. They are written as quoted strings even for booleans
    // and numbers, as in multiplier = "8".
    static std::string feature(const std::string& package, const std::string& id,
                               const std::string& values = "") {
        return "\n[[package]]\nid = \"" + package + "\"\n\n[[feature]]\npackage_id = \"" + package +
               "\"\nid = \"" + id + "\"\nenabled = true\n" +
               (values.empty() ? "" : "[feature.values]\n" + values);
    }
};

TEST_F(Plugins, ShippedPackagesDriveTheBuiltInPlugins) {
    struct Case {
        const char* what;
        std::string selections;
        std::vector<std::string> calls;
        std::string printed;
    };
    const std::string fast = "psx.enhancement.fast-loading";
    const std::string cd = "psx.enhancement.cd-speed";
    // The calls follow the recorders' formats. Fast loading asks for multiplier 4 by default, 8
    // when set, and 0 when uncapped. The CD plug-in passes divisor 0 with a budget of 32, or the
    // configured 100, for instant reads, and divisor 2 with budget 0 for multiplier 2.
    const std::vector<Case> cases = {
        {"nothing selected", "", {}, ""},
        {"fast loading default", feature(fast, "fast-loading"), {"load 4 0"}, ""},
        {"fast loading uncapped",
         feature(fast, "fast-loading", "uncapped = \"true\"\n"),
         {"load 0 0"},
         ""},
        {"fast loading x8",
         feature(fast, "fast-loading", "multiplier = \"8\"\n"),
         {"load 8 0"},
         ""},
        {"cd instant default budget",
         feature(cd, "cd-speed", "instant = \"true\"\n"),
         {"disc 0 32"},
         ""},
        {"cd instant budget",
         feature(cd, "cd-speed", "instant = \"true\"\ninstant_budget = \"100\"\n"),
         {"disc 0 100"},
         ""},
        {"cd multiplier", feature(cd, "cd-speed", "multiplier = \"2\"\n"), {"disc 2 0"}, ""},
        {"bezel without artwork",
         feature("psx.enhancement.bezel", "bezel"),
         {},
         "zandrel: bezel artwork enabled with no image selected\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(start(c.selections), c.printed);
        // Checked after start(), which empties the list and fills it anew for this case.
        EXPECT_EQ(g_setter_calls, c.calls);
        // The next start() copies the packages and writes state.toml again, so it needs an empty
        // root.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
}

TEST_F(Plugins, PgxpRequestCarriesItsOptions) {
    start(feature("psx.enhancement.pgxp", "pgxp", "culling = \"true\"\n"));
    // Starting at -1 shows that both values are really written: cpu becomes 0 because the
    // selection leaves it out, and cull becomes 1 from culling = "true".
    int32_t cpu = -1, cull = -1;
    ASSERT_TRUE(pgxp_mod_request_take(&cpu, &cull));
    EXPECT_EQ(cpu, 0);
    EXPECT_EQ(cull, 1);
}

TEST_F(Plugins, OptionLookupNeedsAPlanAndRoomForTheValue) {
    // The buffer starts non-empty so that the check below can tell that a failed look-up clears
    // it.
    char buf[8] = "x";
    EXPECT_EQ(psx_mod_option_value("psx.enhancement.pgxp", "pgxp", "culling", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
    start(feature("psx.enhancement.pgxp", "pgxp", "culling = \"true\"\n"));
    // "true" needs five bytes with its terminator. With room for four the look-up fails and
    // empties the buffer instead of cutting the value; five is an exact fit.
    EXPECT_EQ(psx_mod_option_value("psx.enhancement.pgxp", "pgxp", "culling", buf, 4), 0);
    EXPECT_STREQ(buf, "");
    EXPECT_EQ(psx_mod_option_value("psx.enhancement.pgxp", "pgxp", "culling", buf, 5), 1);
    EXPECT_STREQ(buf, "true");
    std::string ignored;
    ::testing::internal::CaptureStdout();
    ZandrelV4::mod_runtime_clear_for_netplay(&ignored);
    ::testing::internal::GetCapturedStdout();
    // The same call succeeded before the netplay clear, so the value came from the plan that the
    // clear has dropped.
    EXPECT_EQ(psx_mod_option_value("psx.enhancement.pgxp", "pgxp", "culling", buf, 5), 0);
}

// Hooks of two plug-ins on one function, registered with KSEG0 and KSEG1 addresses.
std::vector<std::string> g_hook_calls;
int g_depth_seen = 0;

// Notes the depth while a hook is running, and whether the resource "art" can be found from inside
// this callback.
void first_entry(CPUState*, uint32_t address) {
    g_depth_seen = psx_mod_function_entry_active();
    char path[64];
    g_hook_calls.push_back("entry " + std::to_string(address) + " resource " +
                           std::to_string(psx_mod_current_resource_path("art", path, sizeof path)));
}
// Returning 1 ends the walk over the hooks. The write to gpr[2], the MIPS return value register
// v0, acts as the result of the replaced function.
int second_filter(CPUState* cpu, uint32_t) {
    g_hook_calls.push_back("filter");
    cpu->gpr[2] = 7;
    return 1;
}
// Registered after the filter in the plan, so its "never" would appear only if the walk went on
// past a filter that returned 1.
void third_entry(CPUState*, uint32_t) { g_hook_calls.push_back("never"); }

TEST_F(Plugins, HookPointRunsHooksInPlanOrderAndAFilterReturnsAtOnce) {
    // Removes the built-in plug-ins that SetUp registered, leaving just the three below.
    mod_clear_plugins_for_tests();
    ASSERT_TRUE(mod_register_function_entry_plugin("t.one", 0x80012340u, first_entry));
    // The three registrations differ only in the top three address bits. Masked with 0x1FFFFFFF,
    // 0x80012340 and 0xA0012340 both give 0x00012340, so all three hook one function.
    ASSERT_TRUE(mod_register_function_filter_plugin("t.two", 0xA0012340u, second_filter));
    ASSERT_TRUE(mod_register_function_entry_plugin("t.three", 0x00012340u, third_entry));
    ModResolution plan;
    plan.plugins = {{"t.one", "p", "f"}, {"t.two", "p", "g"}, {"t.three", "p", "h"}};
    // The resource belongs to package p, feature f, which is the entry of t.one alone.
    plan.resources.push_back({"p", "f", "art", "/art.png"});
    commit(plan);
    CPUState cpu{};
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80012340u), 0) << "no hooks before activation";
    mod_runtime_activate_plugins();
    EXPECT_EQ(g_psx_mod_function_entry_hooks, 3);
    // gpr[31] is the MIPS return address register. When the filter answers 1, pc is expected to
    // take this value, as if the function had returned to its caller.
    cpu.gpr[31] = 0x80055550u;
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0xA0012340u), 1);
    // The callback receives the address as it was called, 0xA0012340, and not the 0x80012340 it
    // was registered with.
    EXPECT_EQ(g_hook_calls, (std::vector<std::string>{
                                "entry " + std::to_string(0xA0012340u) + " resource 1", "filter"}));
    EXPECT_EQ(cpu.pc, 0x80055550u);
    EXPECT_EQ(cpu.gpr[2], 7u);
    EXPECT_EQ(g_depth_seen, 1);
    EXPECT_EQ(psx_mod_function_entry_active(), 0);
    char path[64];
    EXPECT_EQ(psx_mod_current_resource_path("art", path, sizeof path), 0) << "outside a callback";
    g_hook_calls.clear();
    // One instruction past the hooked entry matches nothing, so no callback runs.
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80012344u), 0);
    EXPECT_TRUE(g_hook_calls.empty());
    mod_clear_plugins_for_tests();
}

// VBlank callbacks of the plan's plug-ins, each answering resource look-ups for its own entry.
std::vector<std::string> g_vblank_calls;
void vblank_art() {
    char path[64];
    g_vblank_calls.push_back(psx_mod_current_resource_path("art", path, sizeof path) ? path
                                                                                     : "none");
}

TEST_F(Plugins, VblankRunsThePlansPluginsInOrder) {
    mod_clear_plugins_for_tests();
    ASSERT_TRUE(mod_register_vblank_plugin("t.one", vblank_art));
    ASSERT_TRUE(mod_register_vblank_plugin("t.two", vblank_art));
    mod_runtime_on_vblank();
    EXPECT_TRUE(g_vblank_calls.empty()) << "no plan";
    ModResolution plan;
    // The plan lists t.two first although t.one was registered first, and the calls follow the
    // plan. Nothing is registered as t.none, so it adds no call.
    plan.plugins = {{"t.two", "p", "g"}, {"t.one", "p", "f"}, {"t.none", "p", "h"}};
    plan.resources.push_back({"p", "f", "art", "/one.png"});
    commit(plan);
    mod_runtime_on_vblank();
    // Both entries run the same callback, but only t.one's feature f owns "art", so t.two records
    // "none". No activation is needed for these callbacks.
    EXPECT_EQ(g_vblank_calls, (std::vector<std::string>{"none", "/one.png"}));
    std::string ignored;
    ::testing::internal::CaptureStdout();
    ZandrelV4::mod_runtime_clear_for_netplay(&ignored);
    ::testing::internal::GetCapturedStdout();
    mod_runtime_on_vblank();
    EXPECT_EQ(g_vblank_calls.size(), 2u) << "a netplay clear drops the plan";
    mod_clear_plugins_for_tests();
}

// A hook whose callback enters another hooked function, as the dispatcher does for a call the
// callback makes: the depth stays non-zero until the outer callback returns.
int g_inner_active = -1, g_after_inner_active = -1;
void inner_entry(CPUState*, uint32_t) { g_inner_active = psx_mod_function_entry_active(); }
// Reads the state again after the inner call has returned; a 0 there would mean that the inner
// exit had ended the outer hook's state as well.
void outer_entry(CPUState* cpu, uint32_t) {
    psx_mod_function_entry(cpu, 0x80020000u);
    g_after_inner_active = psx_mod_function_entry_active();
}

TEST_F(Plugins, NestedHooksKeepTheDepthUntilTheOuterOneReturns) {
    mod_clear_plugins_for_tests();
    ASSERT_TRUE(mod_register_function_entry_plugin("t.outer", 0x80010000u, outer_entry));
    ASSERT_TRUE(mod_register_function_entry_plugin("t.inner", 0x80020000u, inner_entry));
    ModResolution plan;
    plan.plugins = {{"t.outer", "p", "f"}, {"t.inner", "p", "g"}};
    commit(plan);
    mod_runtime_activate_plugins();
    CPUState cpu{};
    // Neither hook is a filter, so the hook point answers 0.
    EXPECT_EQ(psx_mod_function_entry(&cpu, 0x80010000u), 0);
    // The inner callback runs two levels deep and still reads 1: the function tells whether a hook
    // is running, not how deeply they are nested.
    EXPECT_EQ(g_inner_active, 1);
    EXPECT_EQ(g_after_inner_active, 1);
    EXPECT_EQ(psx_mod_function_entry_active(), 0);
    mod_clear_plugins_for_tests();
}

}  // namespace
