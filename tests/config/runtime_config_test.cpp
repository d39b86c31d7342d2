// parse_runtime_block: defaults, reading order, ranges and text codes of the runtime, video,
// audio, controller, localization and rindo_timing tables, and the exact texts of its refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <string>

#include "runtime_config.h"

namespace {

using namespace ZandrelV4;

const std::filesystem::path k_root = "/proj/root";

RuntimeConfig parse(const std::string& text) {
    std::istringstream in(text);
    return parse_runtime_block(toml::parse(in, "game.toml"), k_root);
}

// Text of the std::runtime_error, "<loaded>" when parsing succeeds, or a marker for other errors.
std::string error_of(const std::string& text) {
    try {
        parse(text);
    } catch (const std::runtime_error& e) {
        return e.what();
    } catch (const std::exception& e) {
        return std::string("<other> ") + e.what();
    }
    return "<loaded>";
}

std::string repeated(const std::string& item, int count, const std::string& sep) {
    std::string out;
    for (int i = 0; i < count; ++i) out += (i ? sep : "") + item;
    return out;
}

// n routes with distinct arm LBAs, as [[runtime.warm_cd_routes]] tables.
std::string routes(int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "[[runtime.warm_cd_routes]]\narm_lba = " + std::to_string(i) + "\nlbas = [1]\n";
    return out;
}

TEST(RuntimeConfig, EmptyDocumentGivesDefaults) {
    const RuntimeConfig rc = parse("");
    EXPECT_EQ(rc.language, "en");
    EXPECT_EQ(rc.renderer, 1);
    EXPECT_EQ(rc.vsync, 1);
    EXPECT_EQ(rc.supersampling, 1);
    EXPECT_EQ(rc.depth24_trailing_margin, 8);
    EXPECT_EQ(rc.resolution_reference_lines, 240);
    EXPECT_EQ(rc.fmv_skip_no_xa_hold, 4u);
    EXPECT_EQ(rc.aspect_num, 4);
    EXPECT_EQ(rc.aspect_den, 3);
    EXPECT_EQ(rc.buffer_ms, 180);
    EXPECT_EQ(rc.p1_mode, 1);
    EXPECT_EQ(rc.p2_mode, 1);
    EXPECT_EQ(rc.multitap_port, 1);
    EXPECT_TRUE(rc.multitap_analog);
    EXPECT_EQ(rc.rindo_timing_mode, "stock");
    EXPECT_TRUE(rc.openbios && rc.bios_hle && rc.hle_scheduler && rc.antialiasing &&
                rc.low_latency_input);
    EXPECT_DOUBLE_EQ(rc.pgxp_tolerance, 0.5);
    EXPECT_DOUBLE_EQ(rc.scanline_strength, 0.5);
    EXPECT_FALSE(rc.turbo_loads.has_value());
    const bool flags[] = {rc.has_debug_port,
                          rc.has_window_title,
                          rc.has_controller,
                          rc.has_memcard_dir,
                          rc.has_disc_speed,
                          rc.has_instant_max_per_frame,
                          rc.has_overlay_autocompile_cmd,
                          rc.has_overlay_autocompile_cmd_tcc,
                          rc.has_overlay_region_floor,
                          rc.has_rindo_timing,
                          rc.has_pad_modes,
                          rc.has_p1_device,
                          rc.has_p2_device,
                          rc.has_deadzone,
                          rc.has_multitap_port,
                          rc.has_multitap_analog,
                          rc.has_anti_deadzone};
    for (bool f : flags) EXPECT_FALSE(f);
}

TEST(RuntimeConfig, ReadsEveryTableWithoutRuntime) {
    const RuntimeConfig rc = parse(R"(
[localization]
language = "de"
default = "fr"
languages = [{code = "en", label = "English"}, {code = "ja"}, {code = ""}, {label = "no code"}]
[rindo_timing]
mode = "Loose"
extra_early = 60
[video]
renderer = "vulkan"
internal_resolution = "4K"
aspect_ratio = "16:9"
vsync = "vsync"
crt_filter = "trinitron"
fmv_filter = "bicubic"
texture_filtering = "bilinear"
scanline_strength = 2.5
fmv_skip_total_table = 0x1800A0000
[audio]
buffer_ms = 30
spu_hq = true
[controller]
p1_analog = false
default_mode = "analog"
p2_mode = "DIGITAL"
p1_device = ""
p2_device = "pad0"
multitap_port = 2
)");
    EXPECT_EQ(rc.language, "fr");  // default overrides language
    ASSERT_EQ(rc.languages.size(), 2u);
    EXPECT_EQ(rc.languages[0].label, "English");
    EXPECT_EQ(rc.languages[1].code, "ja");
    EXPECT_EQ(rc.languages[1].label, "ja");
    EXPECT_TRUE(rc.has_rindo_timing);
    EXPECT_EQ(rc.rindo_timing_mode, "loose");
    EXPECT_EQ(rc.rindo_timing_extra_early, 60);
    EXPECT_EQ(rc.renderer, 2);
    EXPECT_EQ(rc.internal_resolution, 2160);
    EXPECT_EQ(rc.aspect_num, 16);
    EXPECT_EQ(rc.aspect_den, 9);
    EXPECT_EQ(rc.vsync, 1);
    EXPECT_EQ(rc.crt_filter, 3);
    EXPECT_EQ(rc.fmv_filter, 3);
    EXPECT_EQ(rc.texture_filtering, 1);
    EXPECT_DOUBLE_EQ(rc.scanline_strength, 1.0);
    EXPECT_EQ(rc.fmv_skip_total_table, 0x800A0000u);  // low 32 bits
    EXPECT_EQ(rc.buffer_ms, 30);
    EXPECT_TRUE(rc.spu_hq);
    // default_mode is read after p1_analog whatever the order in the file.
    EXPECT_EQ(rc.p1_mode, 1);
    EXPECT_EQ(rc.p2_mode, 2);
    EXPECT_TRUE(rc.has_pad_modes);
    EXPECT_FALSE(rc.has_p1_device);
    EXPECT_TRUE(rc.has_p2_device);
    EXPECT_EQ(rc.multitap_port, 2);
    EXPECT_TRUE(rc.has_multitap_port);
}

TEST(RuntimeConfig, RuntimeTableValues) {
    testing::internal::CaptureStderr();
    const RuntimeConfig rc = parse(R"(
[localization]
language = "de"
[runtime]
language = "it"
debug_port = 65535
controller = "DualShock"
memcard_dir = "cards"
instant_max_per_frame = 8
overlay_capture_persist_dir = "./caps/./x"
overlay_autocompile_cmd = ""
overlay_autocompile_cmd_tcc = "tcc-build"
overlay_region_floor = "80010000"
overlay_native_block = ["80020000", "0x80030000"]
turbo_loads = false
[runtime.warm_cd_route]
arm_lba = 100
lbas = [200, 201]
[[runtime.warm_cd_routes]]
arm_lba = 100
lbas = [300]
instant_max_per_frame = 4096
)");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zandrel: warning: [runtime.warm_cd_route] is deprecated; use "
              "[[runtime.warm_cd_routes]]\n");
    EXPECT_EQ(rc.language, "it");
    EXPECT_TRUE(rc.has_debug_port);
    EXPECT_EQ(rc.debug_port, 65535);
    EXPECT_EQ(rc.controller, "dualshock");
    EXPECT_EQ(rc.memcard_dir, k_root / "cards");
    EXPECT_EQ(rc.instant_max_per_frame, 8u);
    EXPECT_EQ(rc.overlay_capture_persist_dir, "./caps/./x");
    EXPECT_FALSE(rc.has_overlay_autocompile_cmd);
    EXPECT_TRUE(rc.has_overlay_autocompile_cmd_tcc);
    EXPECT_EQ(rc.overlay_region_floor, 0x80010000u);
    EXPECT_EQ(rc.overlay_native_block, (std::vector<uint32_t>{0x80020000, 0x80030000}));
    ASSERT_TRUE(rc.turbo_loads.has_value());
    EXPECT_FALSE(*rc.turbo_loads);
    ASSERT_EQ(rc.warm_cd_routes.size(), 2u);  // the legacy table comes first
    EXPECT_EQ(rc.warm_cd_routes[0].lbas, (std::vector<uint32_t>{200, 201}));
    EXPECT_EQ(rc.warm_cd_routes[0].instant_max_per_frame, 32u);  // not the table-wide 8
    EXPECT_EQ(rc.warm_cd_routes[1].instant_max_per_frame, 4096u);
}

TEST(RuntimeConfig, BoundaryValuesAccepted) {
    const std::string accepted[] = {
        routes(16),
        "[[runtime.warm_cd_routes]]\narm_lba = 2147483647\nlbas = [" +
            repeated("2147483647", 64, ",") + "]\n",
        "[runtime]\noverlay_capture_persist_dir = \"C\"\n",
        "[runtime]\noverlay_region_floor = 0xA07FFFFF\n",
        "[video]\nframe_interpolation_fps = 0\n",
        "[video]\nframe_interpolation_fps = 90\n",
        "[video]\ninternal_resolution = 8640\n",
        "[video]\nwindow_width = 7680\n",
        "[video]\nfmv_skip_no_xa_hold = 3600\n",
        "[controller]\ndeadzone = 32767\nanti_deadzone = 0\n",
        "[rindo_timing]\n",
    };
    for (const std::string& text : accepted) EXPECT_EQ(error_of(text), "<loaded>") << text;
}

TEST(RuntimeConfig, ScanlineStrengthClampedAndTypeChecked) {
    EXPECT_DOUBLE_EQ(parse("[video]\nscanline_strength = -0.3\n").scanline_strength, 0.0);
    EXPECT_DOUBLE_EQ(parse("[video]\nscanline_strength = 0.25\n").scanline_strength, 0.25);
    EXPECT_DOUBLE_EQ(parse("[video]\nscanline_strength = nan\n").scanline_strength, 0.0);
    EXPECT_THROW(parse("[video]\nscanline_strength = 1\n"), toml::type_error);
    EXPECT_THROW(parse("[video]\npgxp_tolerance = 1\n"), toml::type_error);
}

TEST(RuntimeConfig, IntegerOverlayFloorAndIrPresets) {
    EXPECT_EQ(parse("[runtime]\noverlay_region_floor = 0x10000\n").overlay_region_floor, 0x10000u);
    EXPECT_EQ(parse("[video]\ninternal_resolution = \"DISPLAY\"\n").internal_resolution, -1);
    EXPECT_EQ(parse("[video]\ninternal_resolution = \"native\"\n").internal_resolution, 1);
    EXPECT_EQ(parse("[video]\nvsync = \"adaptive\"\n").vsync, -1);
    EXPECT_EQ(parse("[video]\nvsync = \"immediate\"\n").vsync, 0);
}

TEST(RuntimeConfig, WrongTomlTypesAreLibraryErrors) {
    const char* cases[] = {
        "[runtime]\nfast_boot = \"yes\"\n",
        "[runtime]\ndebug_port = \"4370\"\n",
        "[runtime]\noverlay_native_block = [\"10000\", 5]\n",
        "[runtime]\nwarm_cd_route = 5\n",
        "[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [\"2\"]\n",
        "[localization]\nlanguages = [\"en\"]\n",
        "[video]\nrenderer = 1\n",
        "[controller]\np1_analog = 1\n",
    };
    for (const char* text : cases) {
        EXPECT_EQ(error_of(text).rfind("<other>", 0), 0u) << text;
    }
    EXPECT_EQ(error_of("[localization]\nlanguages = \"en\"\n"),
              "<loaded>");  // ignored when not an array
}

TEST(RuntimeConfig, MalformedInputsGiveExactMessages) {
    const std::pair<std::string, std::string> cases[] = {
        {"[runtime]\ndebug_port = 65536\n", "[runtime] debug_port out of range (0..65535): 65536"},
        {"[runtime]\ndebug_port = -1\n", "[runtime] debug_port out of range (0..65535): -1"},
        {"[runtime]\ncontroller = \"Analog\"\n",
         "[runtime] controller must be 'digital' or 'dualshock', got 'analog'"},
        {"[runtime]\ninstant_max_per_frame = 0\n",
         "[runtime] instant_max_per_frame out of range (1..4096): 0"},
        {"[runtime]\nwarm_cd_routes = []\n",
         "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {routes(17), "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = 3\n", "[[runtime.warm_cd_routes]] must contain 1..16 routes"},
        {"[runtime]\nwarm_cd_routes = [1]\n", "[[runtime.warm_cd_routes]] entries must be tables"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\n",
         "[[runtime.warm_cd_routes]] entry 0 arm_lba and lbas are required"},
        {"[runtime.warm_cd_route]\nlbas = [1]\n",
         "[runtime.warm_cd_route] arm_lba and lbas are required"},
        {routes(1) + "[[runtime.warm_cd_routes]]\narm_lba = 2147483648\nlbas = [1]\n",
         "[[runtime.warm_cd_routes]] entry 1 arm_lba out of range: 2147483648"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = []\n",
         "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [" + repeated("1", 65, ",") + "]\n",
         "[[runtime.warm_cd_routes]] entry 0 lbas must contain 1..64 entries"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [3, -4, -5]\n",
         "[[runtime.warm_cd_routes]] entry 0 LBA out of range: -4"},
        {"[[runtime.warm_cd_routes]]\narm_lba = 1\nlbas = [3]\ninstant_max_per_frame = 4097\n",
         "[[runtime.warm_cd_routes]] entry 0 instant_max_per_frame out of range (1..4096): 4097"},
        {"[runtime.warm_cd_route]\narm_lba = 7\nlbas = [9]\n[[runtime.warm_cd_routes]]\narm_lba = "
         "7\nlbas = [9, 10]\n",
         "[[runtime.warm_cd_routes]] entry 0 duplicates route arm 7 / first LBA 9"},
        {"[runtime]\noverlay_capture_persist_dir = \"a\\u0000b\"\n",
         "runtime.overlay_capture_persist_dir must not contain a NUL byte"},
        {"[runtime]\noverlay_capture_persist_dir = \"/abs\"\n",
         "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = '\\abs'\n",
         "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = \"c:caps\"\n",
         "runtime.overlay_capture_persist_dir must be project-relative"},
        {"[runtime]\noverlay_capture_persist_dir = 'caps\\..\\x'\n",
         "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"[runtime]\noverlay_capture_persist_dir = \"caps/..\"\n",
         "runtime.overlay_capture_persist_dir must stay inside the project"},
        {"[runtime]\noverlay_region_floor = 0xFFFF\n",
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 "
         "prefix allowed): 0x0000FFFF"},
        {"[runtime]\noverlay_region_floor = \"80800000\"\n",
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 "
         "prefix allowed): 0x80800000"},
        {"[runtime]\noverlay_region_floor = -1\n",
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 "
         "prefix allowed): -1"},
        {"[runtime]\noverlay_region_floor = 0x100000000\n",
         "[runtime] overlay_region_floor out of range (0x10000..0x7FFFFF physical, KSEG0/KSEG1 "
         "prefix allowed): 4294967296"},
        {"[runtime]\noverlay_region_floor = \"zz\"\n",
         "config field 'runtime.overlay_region_floor': expected hex string, got 'zz' (stoul)"},
        {"[runtime]\noverlay_native_block = [\"q\"]\n",
         "config field 'runtime.overlay_native_block': expected hex string, got 'q' (stoul)"},
        {"[rindo_timing]\nextra_late = -1\n", "[rindo_timing] extra_late out of range (0..60): -1"},
        {"[rindo_timing]\nextra_early = 61\n",
         "[rindo_timing] extra_early out of range (0..60): 61"},
        {"[video]\nsupersampling = 33\n", "[video] supersampling out of range (1..32): 33"},
        {"[video]\ndepth24_trailing_margin = 65\n",
         "[video] depth24_trailing_margin out of range (0..64): 65"},
        {"[video]\ninternal_resolution = 1\n",
         "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or "
         "a number of lines"},
        {"[video]\ninternal_resolution = \"4k \"\n",
         "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or "
         "a number of lines"},
        {"[video]\ninternal_resolution = 2.0\n",
         "[video] internal_resolution must be native, 720p, 1080p, 1440p, 4k, 5k, 8k, display, or "
         "a number of lines"},
        {"[video]\nresolution_reference_lines = 119\n",
         "[video] resolution_reference_lines out of range (120..1024): 119"},
        {"[video]\nwindow_width = 639\n", "[video] window_width out of range (640..7680): 639"},
        {"[video]\ntexture_filtering = \"Bilinear\"\n",
         "[video] texture_filtering must be \"nearest\" or \"bilinear\": Bilinear"},
        {"[video]\nfmv_filter = \"lanczos\"\n",
         "[video] fmv_filter must be \"nearest\", \"bilinear\", \"sharp\" or \"bicubic\": lanczos"},
        {"[video]\nrenderer = \"d3d\"\n",
         "[video] renderer must be \"software\", \"opengl\" or \"vulkan\": d3d"},
        {"[video]\ncrt_filter = \"pvm\"\n",
         "[video] crt_filter must be \"raw\"|\"crt\"|\"composite\"|\"trinitron\": pvm"},
        {"[video]\nfmv_skip_no_xa_hold = 3\n",
         "[video] fmv_skip_no_xa_hold must be between 4 and 3600 vblanks"},
        {"[video]\nvsync = \"VSync\"\n",
         "[video] vsync must be \"on\"|\"off\"|\"immediate\"|\"adaptive\": VSync"},
        {"[video]\nframe_interpolation_fps = 89\n",
         "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"[video]\nframe_interpolation_fps = -5\n",
         "[video] frame_interpolation_fps must be 0 (display) or >= 90"},
        {"[video]\naspect_ratio = \"5:4\"\n",
         "[video] aspect_ratio must be \"W:H\", no narrower than 4:3 and no wider than 32:9 (e.g. "
         "\"4:3\", \"16:9\"): 5:4"},
        {"[audio]\nbuffer_ms = 29\n", "[audio] buffer_ms out of range (30..500): 29"},
        {"[controller]\ndeadzone = 32768\n",
         "[controller] deadzone out of range (0..32767): 32768"},
        {"[controller]\nmultitap_port = 0\n", "[controller] multitap_port must be 1 or 2, got 0"},
        {"[controller]\nanti_deadzone = -1\n",
         "[controller] anti_deadzone out of range (0..32767): -1"},
        {"[controller]\np1_mode = \"Hybrid\"\n",
         "[controller] pad mode \"hybrid\" is not selectable. Hybrid is a game-owned mod policy, "
         "not a game.toml "
         "value. Use \"analog\" or \"digital\" here."},
    };
    for (const auto& [text, message] : cases) EXPECT_EQ(error_of(text), message) << text;
}

}  // namespace
