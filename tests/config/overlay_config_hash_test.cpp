// overlay_codegen_config_hash over configurations loaded from game.toml: the value equals an
// FNV-1a over a byte stream written out by hand here, and the settings that must (or must not)
// move the overlay cache key do (or do not).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game_config.h"
#include "overlay_config_hash.h"
#include "site_table_fixture.h"

namespace {

using site_table_test::GameTomlFixture;
using ZandrelV4::overlay_codegen_config_hash;

// Reference encoder: the bytes the hash must absorb, built step by step in the tests.
class Stream {
  public:
    Stream& text(const std::string& t) {
        bytes_.insert(bytes_.end(), t.begin(), t.end());
        bytes_.push_back(0);
        return *this;
    }
    Stream& word(uint32_t v) {
        bytes_.push_back(static_cast<uint8_t>(v));
        bytes_.push_back(static_cast<uint8_t>(v >> 8));
        bytes_.push_back(static_cast<uint8_t>(v >> 16));
        bytes_.push_back(static_cast<uint8_t>(v >> 24));
        return *this;
    }
    Stream& words(std::initializer_list<uint32_t> values) {
        for (uint32_t v : values) word(v);
        return *this;
    }
    // A named list given already sorted and without repeats.
    Stream& list(const std::string& name, std::initializer_list<uint32_t> values) {
        text(name);
        word(static_cast<uint32_t>(values.size()));
        return words(values);
    }
    uint32_t fnv1a() const {
        uint32_t h = 2166136261u;
        for (uint8_t b : bytes_) {
            h ^= b;
            h *= 16777619u;
        }
        return h;
    }

  private:
    std::vector<uint8_t> bytes_;
};

// The always-present cull lists from cull_range up to cull_branch_keep, all empty.
void empty_middle_cull_lists(Stream& s) {
    for (const char* name :
         {"cull_range", "cull_a1", "cull_screen_x", "cull_slti", "cull_slti_lower", "cull_bltz",
          "cull_negsub", "cull_vxrange", "cull_depth", "cull_plane_nx", "cull_xclip_load",
          "cull_nclip_keep", "cull_nclip_exact", "cull_branch_keep"})
        s.list(name, {});
}

void empty_aspect_cone(Stream& s) {
    s.text("aspect_cone").word(0);
    for (int i = 0; i < 17; ++i) s.word(0);
}

class OverlayConfigHashTest : public GameTomlFixture {
  protected:
    uint32_t hash_of(const std::string& extra) { return overlay_codegen_config_hash(load(extra)); }
};

TEST_F(OverlayConfigHashTest, DefaultConfigMatchesReferenceStream) {
    Stream s;
    s.text("zandrel-overlay-config-v1");
    s.list("sprite_tag_funcs", {});
    s.list("mod_function_entry_funcs", {});
    s.list("cull_bias", {});  // an empty always-step still gives its name and a zero count
    empty_middle_cull_lists(s);
    s.list("cull_w_imms", {0x140, 0x141});
    s.list("cull_h_imms", {0xE0, 0xF1});
    s.list("backdrop_x", {});
    s.list("backdrop_unsquash", {});
    s.text("flags").words({0, 0, 0, 0, 0});
    s.list("signed_x_bounds", {});
    s.list("cull_keep", {});
    s.list("cull_angle", {});
    empty_aspect_cone(s);
    s.list("instruction_patches", {});
    s.text("load_charge_batch").words({0, 0});

    EXPECT_EQ(hash_of(""), s.fnv1a());
    // Empty forms of the conditional steps contribute nothing, not even their names.
    EXPECT_EQ(hash_of("[widescreen.cull]\nbias_lower_sites = []\nbgez_sites = []\n"
                      "clip_edge_x_load_sites = []\nmasked_reject = []\n"),
              s.fnv1a());
}

const char* const k_rich_toml = R"(
mod_function_entry_funcs = ["80040000", "80030000", "80040000"]
load_charge_batch = true
load_charge_batch_funcs = ["80090000", "80080000", "80090000"]

[[recompiler.patch]]
id = "late"
address = "A0010010"
expected = "00000000"
replacement = "24020001"
note = "kept out of the hash"
[[recompiler.patch]]
id = "early"
address = "80010000"
expected = "1"
replacement = "2"

[widescreen]
sprite_tag_funcs = ["80031000", "80030000"]
sprite_anchor_addr = "800F0000"

[[widescreen.signed_x_bound]]
address = "80040008"
expected = "2408FF60"
[[widescreen.signed_x_bound]]
address = "00040010"
expected = "340900A0"

[widescreen.cull]
bias_sites = ["80020010", "80020000"]
a1_sites = ["80010000", "80010000", "80000004"]
bgez_sites = ["80025000"]
clip_edge_x_load_sites = ["80026000"]
screen_w_imms = ["150", "140"]
guard_pixels = 16
activation_guard_pixels = 32
auto_backdrop = true

[[widescreen.cull.masked_reject]]
address = "A0021000"
expected = "14400004"
reject_mask = "80"
[[widescreen.cull.masked_reject]]
address = "80020FFC"
expected = "14400008"
reject_mask = "1"

[[widescreen.cull.keep]]
address = "80022004"
expected = "2C880040"
result = 0
[[widescreen.cull.keep]]
address = "00022008"
expected = "28880040"
result = 1

[[widescreen.cull.angle]]
address = "80023000"
expected = "240803FF"

[widescreen.cull.aspect_cone]
forward_addr = "800A0000"
object_type_offset = 12
object_reg = 4
x_reg = 5
z_reg = 6
y_reg = 7
hysteresis_pixels = 8
queue_reserve = 2
queue_count_addrs = ["800B0000", "800B0002", "800B0004"]
queue_capacities = [16, 32, 64]
queue_type_masks = ["1", "6", "F0"]
[[widescreen.cull.aspect_cone.sites]]
address = "80020000"
expected = "28880040"
[[widescreen.cull.aspect_cone.sites]]
address = "A0020010"
expected = "00A6102A"
cosine_threshold = 1023
x_reg = 31
queue_guard = false
[[widescreen.cull.aspect_cone.sites]]
address = "00020100"
expected = "28880041"

[widescreen.bg2d]
init_func = "80064000"

[widescreen.backdrop]
x_sites = ["80070010", "80070000"]

[runtime]
fast_boot = true

[[draw_distance.clamp]]
address = "80012340"
expected = "26280004"
reg = 17
max = 100
)";

TEST_F(OverlayConfigHashTest, RichConfigMatchesReferenceStream) {
    Stream s;
    s.text("zandrel-overlay-config-v1");
    s.list("sprite_tag_funcs", {0x80030000, 0x80031000});
    s.list("mod_function_entry_funcs", {0x80030000, 0x80040000});
    // Masked rejects: physical addresses, ordered by them.
    s.text("cull_masked_reject").word(2);
    s.words({0x00020FFC, 0x14400008, 0x1});
    s.words({0x00021000, 0x14400004, 0x80});
    s.list("cull_bias", {0x80020000, 0x80020010});
    s.list("cull_range", {});
    // cull_a1 absorbs "cull_a1\0", 02 00 00 00, 04 00 00 80, 00 00 01 80.
    s.list("cull_a1", {0x80000004, 0x80010000});
    for (const char* name :
         {"cull_screen_x", "cull_slti", "cull_slti_lower", "cull_bltz", "cull_negsub",
          "cull_vxrange", "cull_depth", "cull_plane_nx", "cull_xclip_load", "cull_nclip_keep",
          "cull_nclip_exact", "cull_branch_keep"})
        s.list(name, {});
    s.list("cull_w_imms", {0x140, 0x150});
    s.list("cull_h_imms", {0xE0, 0xF1});
    s.list("backdrop_x", {0x80070000, 0x80070010});
    s.list("backdrop_unsquash", {});
    s.list("cull_bgez", {0x80025000});
    // No clip_edge_width: the first screen-width immediate as written, 0x150, not the smallest.
    s.list("cull_clip_edge_x_load", {0x80026000}).word(0x150);
    s.text("flags").words({0, 1, 0x80064000, 16, 32});
    s.text("signed_x_bounds").word(2);
    s.words({0x00040010, 0x340900A0});
    s.words({0x80040008, 0x2408FF60});
    s.text("cull_keep").word(2);
    s.words({0x00022008, 0x28880040, 1});
    s.words({0x80022004, 0x2C880040, 0});
    s.text("cull_angle").word(1);
    s.words({0x80023000, 0x240803FF});
    // Aspect-cone sites by address as written; thresholds from SLTI immediates where not given.
    s.text("aspect_cone").word(3);
    s.words({0x00020100, 0x28880041, 65, 4, 5, 6, 7, 1});
    s.words({0x80020000, 0x28880040, 64, 4, 5, 6, 7, 1});
    s.words({0xA0020010, 0x00A6102A, 1023, 4, 31, 6, 7, 0});
    s.words({0x800A0000, 12, 4, 5, 6, 7, 8, 2});
    s.words({0x800B0000, 0x800B0002, 0x800B0004, 16, 32, 64, 0x1, 0x6, 0xF0});
    // Patches: physical address, expected, replacement; ids and notes stay out.
    s.text("instruction_patches").word(2);
    s.words({0x00010000, 0x1, 0x2});
    s.words({0x00010010, 0x0, 0x24020001});
    // The batch list keeps its repeat.
    s.text("load_charge_batch").words({1, 3, 0x80080000, 0x80090000, 0x80090000});

    const ZandrelV4::GameConfig cfg = load(k_rich_toml);
    EXPECT_EQ(overlay_codegen_config_hash(cfg), s.fnv1a());
    // The configuration itself is not reordered.
    EXPECT_EQ(cfg.cull_bias_sites, (std::vector<uint32_t>{0x80020010, 0x80020000}));
    EXPECT_EQ(cfg.patches[0].id, "late");
    EXPECT_EQ(cfg.aspect_cone.sites[0].address, 0x80020000u);
}

// Pairs of game.toml bodies whose hashes must agree (same) or differ.
struct HashPair {
    const char* what;
    std::string a;
    std::string b;
    bool same;
};

std::string patch(const char* id, const char* address, const char* note = "") {
    std::string out = std::string("[[recompiler.patch]]\nid = \"") + id + "\"\naddress = \"" +
                      address + "\"\nexpected = \"1\"\nreplacement = \"2\"\n";
    if (*note) out += std::string("note = \"") + note + "\"\n";
    return out;
}

std::string one_site(const char* array, const char* address, const char* expected,
                     const char* extra = "") {
    return std::string("[[") + array + "]]\naddress = \"" + address + "\"\nexpected = \"" +
           expected + "\"\n" + extra;
}

const char* const k_cone_head = R"([widescreen.cull.aspect_cone]
forward_addr = "800A0000"
object_type_offset = 0
object_reg = 4
x_reg = 5
z_reg = 6
y_reg = 7
queue_count_addrs = ["800B0000", "800B0002", "800B0004"]
queue_capacities = [16, 32, 64]
queue_type_masks = ["1", "2", "4"]
)";

TEST_F(OverlayConfigHashTest, SettingsThatDoAndDoNotMoveTheKey) {
    const std::string cull = "[widescreen.cull]\n";
    const std::vector<HashPair> pairs = {
        {"list order", cull + "bias_sites = [\"1\", \"2\"]", cull + "bias_sites = [\"2\", \"1\"]",
         true},
        {"list repeat", cull + "range_sites = [\"1\", \"2\"]",
         cull + "range_sites = [\"2\", \"1\", \"2\"]", true},
        {"batch order", "load_charge_batch_funcs = [\"1\", \"2\"]",
         "load_charge_batch_funcs = [\"2\", \"1\"]", true},
        {"batch repeat", "load_charge_batch_funcs = [\"1\", \"2\"]",
         "load_charge_batch_funcs = [\"1\", \"2\", \"2\"]", false},
        {"batch switch", "load_charge_batch = false", "load_charge_batch = true", false},
        {"bgez added", "", cull + "bgez_sites = [\"80025000\"]", false},
        {"bias_lower added", "", cull + "bias_lower_sites = [\"80025000\"]", false},
        {"bias empty vs absent", "", cull + "bias_sites = []", true},
        {"hot_funcs ignored", "", "hot_funcs = [\"80010000\"]", true},
        {"patch KSEG prefix", patch("p", "80010000"), patch("p", "00010000"), true},
        {"patch id and note", patch("p", "80010000"), patch("renamed", "80010000", "why"), true},
        {"patch replacement", patch("p", "80010000"),
         "[[recompiler.patch]]\nid = \"p\"\naddress = \"80010000\"\nexpected = \"1\"\n"
         "replacement = \"3\"\n",
         false},
        {"masked reject KSEG prefix",
         one_site("widescreen.cull.masked_reject", "80021000", "14400004", "reject_mask = \"1\"\n"),
         one_site("widescreen.cull.masked_reject", "A0021000", "14400004", "reject_mask = \"1\"\n"),
         true},
        {"keep KSEG prefix",
         one_site("widescreen.cull.keep", "80022000", "28880040", "result = 1\n"),
         one_site("widescreen.cull.keep", "00022000", "28880040", "result = 1\n"), false},
        {"angle KSEG prefix", one_site("widescreen.cull.angle", "80023000", "24080200"),
         one_site("widescreen.cull.angle", "A0023000", "24080200"), false},
        {"signed bound KSEG prefix", one_site("widescreen.signed_x_bound", "80040000", "3C010000"),
         one_site("widescreen.signed_x_bound", "00040000", "3C010000"), false},
        {"cone site KSEG prefix",
         k_cone_head + one_site("widescreen.cull.aspect_cone.sites", "80020000", "28880040"),
         k_cone_head + one_site("widescreen.cull.aspect_cone.sites", "00020000", "28880040"),
         false},
        {"cone hysteresis",
         k_cone_head + one_site("widescreen.cull.aspect_cone.sites", "80020000", "28880040"),
         std::string(k_cone_head) + "hysteresis_pixels = 1\n" +
             one_site("widescreen.cull.aspect_cone.sites", "80020000", "28880040"),
         false},
        {"runtime settings", "", "[runtime]\nfast_boot = true\nwindow_title = \"Other\"\n", true},
        {"draw-distance clamps", "",
         "[[draw_distance.clamp]]\naddress = \"80012340\"\nexpected = \"26280004\"\nreg = 17\n"
         "max = 5\n",
         true},
        {"widescreen display switches", "",
         "[widescreen]\nnative_wide = false\noffer = false\nnw_textured_edge_scale = 200\n", true},
        {"guard pixels", "", cull + "guard_pixels = 1", false},
        {"bg2d init", "", "[widescreen.bg2d]\ninit_func = \"80064000\"", false},
        {"bg2d site not hashed", "", "[widescreen.bg2d]\ncap_site = \"80064000\"", true},
        // The clip-edge width: explicit, else the first screen-width immediate as stored, else 320.
        {"width from first immediate",
         cull + "clip_edge_x_load_sites = [\"1\"]\nscreen_w_imms = [\"150\", \"140\"]",
         cull + "clip_edge_x_load_sites = [\"1\"]\nscreen_w_imms = [\"150\", \"140\"]\n"
                "clip_edge_width = 336",
         true},
        {"first immediate, not smallest",
         cull + "clip_edge_x_load_sites = [\"1\"]\nscreen_w_imms = [\"150\", \"140\"]",
         cull + "clip_edge_x_load_sites = [\"1\"]\nscreen_w_imms = [\"140\", \"150\"]", false},
        {"width 320 without immediates",
         cull + "clip_edge_x_load_sites = [\"1\"]\nscreen_w_imms = []",
         cull + "clip_edge_x_load_sites = [\"1\"]\nscreen_w_imms = []\nclip_edge_width = 320",
         true},
        {"clip width unused without sites", cull + "clip_edge_width = 100",
         cull + "clip_edge_width = 200", true},
    };
    for (const HashPair& p : pairs) {
        const uint32_t a = hash_of(p.a);
        const uint32_t b = hash_of(p.b);
        if (p.same)
            EXPECT_EQ(a, b) << p.what;
        else
            EXPECT_NE(a, b) << p.what;
    }
}

TEST_F(OverlayConfigHashTest, RemovingAnAddedSiteRestoresTheValue) {
    const uint32_t before = hash_of("");
    const uint32_t with_site = hash_of("[widescreen.cull]\nbgez_sites = [\"80025000\"]");
    EXPECT_NE(before, with_site);
    EXPECT_EQ(hash_of(""), before);
    EXPECT_EQ(hash_of("[widescreen.cull]\nbgez_sites = [\"80025000\"]"), with_site);
}

}  // namespace
