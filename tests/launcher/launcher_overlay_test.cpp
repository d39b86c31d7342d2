// The in-game settings overlay: navigation and value changes through fake host callbacks, the
// standard catalogue, and the software renderer against golden SHA-1 hashes at two sizes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "launcher_golden.h"
#include "media/launcher_hashes.h"
#include "overlay/runtime_ui.h"

using namespace launcher_test;

namespace {

// The host: values by item id, with switches that make callbacks fail.
struct FakeHost {
    // Reading an id that is not there yet creates it with 0, so each item starts at 0 unless a
    // test sets it.
    std::map<std::string, int32_t> values;
    std::map<std::string, std::string> texts;
    int changed = 0, opened = 0, closed = 0, activated = 0;
    bool activate_ok = true, get_ok = true;
    std::string disabled;
};

// On failure the output is left as it was and the 0 tells the overlay that it has no value.
int32_t host_get(void* u, const RecompRuntimeUiItem* it, int32_t* out) {
    auto* h = static_cast<FakeHost*>(u);
    if (!h->get_ok) return 0;
    *out = h->values[it->id];
    return 1;
}
int32_t host_set(void* u, const RecompRuntimeUiItem* it, int32_t v) {
    static_cast<FakeHost*>(u)->values[it->id] = v;
    return 1;
}
// Refused activations are counted too, so a test can tell a call that failed from one that was
// never made.
int32_t host_activate(void* u, const RecompRuntimeUiItem*) {
    auto* h = static_cast<FakeHost*>(u);
    ++h->activated;
    return h->activate_ok ? 1 : 0;
}
int32_t host_enabled(void* u, const RecompRuntimeUiItem* it) {
    return static_cast<FakeHost*>(u)->disabled != it->id;
}
void host_changed(void* u) { ++static_cast<FakeHost*>(u)->changed; }
// One callback serves both directions; opened and closed are counted apart so that a missing or
// doubled notice shows up.
void host_open(void* u, int32_t open) {
    ++(open ? static_cast<FakeHost*>(u)->opened : static_cast<FakeHost*>(u)->closed);
}
int32_t host_get_text(void* u, const RecompRuntimeUiItem* it, char* buf, size_t size) {
    std::snprintf(buf, size, "%s", static_cast<FakeHost*>(u)->texts[it->id].c_str());
    return 1;
}
int32_t host_set_text(void* u, const RecompRuntimeUiItem* it, const char* text) {
    static_cast<FakeHost*>(u)->texts[it->id] = text;
    return 1;
}

const char* const kLabels[] = {"Low", "Mid", "High"};
// These go with kLabels by index: "Mid" is stored as 20, not as 1.
const int32_t kValues[] = {10, 20, 30};

// Each row gives id, section, label, help, kind, minimum, maximum, step, choice labels, choice
// count and choice values. The kinds are 0 for a toggle, 1 for a range, 2 for a choice, 3 for an
// action and 4 for a text. The Display rows are split by an Audio row on purpose, to test the
// grouping. "d.mode" has a choice count of 0 and no values, so its choices come from the range 1
// to 3.
std::vector<RecompRuntimeUiItem> sample_items() {
    return {
        {"d.full", "Display", "Fullscreen", "Fullscreen help", 0, 0, 1, 1, nullptr, 0, nullptr},
        {"a.vol", "Audio", "Volume", "", 1, 0, 100, 5, nullptr, 0, nullptr},
        {"d.quality", "Display", "Quality", "Pick one", 2, 0, 2, 1, kLabels, 3, kValues},
        {"d.mode", "Display", "Mode", nullptr, 2, 1, 3, 1, kLabels, 0, nullptr},
        {"s.reset", "System", "Reset", "Reset it", 3, 0, 0, 0, nullptr, 0, nullptr},
        {"s.name", "System", "Name", "Your name", 4, 0, 0, 0, nullptr, 0, nullptr},
    };
}

// The config points into the items vector, so add rows before this call and keep the vector alive
// and unchanged while the config is in use.
RecompRuntimeUiConfig config_for(FakeHost* host, const std::vector<RecompRuntimeUiItem>& items) {
    RecompRuntimeUiConfig c{};
    c.title = "Ferrowrath";
    c.subtitle = "PS1";
    c.items = items.data();
    c.item_count = items.size();
    c.user_data = host;
    c.get_value = host_get;
    c.set_value = host_set;
    c.activate = host_activate;
    c.is_enabled = host_enabled;
    c.on_changed = host_changed;
    c.on_open_changed = host_open;
    c.get_text = host_get_text;
    c.set_text = host_set_text;
    c.system_code = "psx";
    return c;
}

TEST(RuntimeUiTest, SectionsInFirstAppearanceOrder) {
    FakeHost host;
    auto items = sample_items();
    // An item without a section goes into "Settings". The next item names that section itself, and
    // both must end up in the same one.
    items.push_back({"x", nullptr, "Loose", "", 0, 0, 1, 1, nullptr, 0, nullptr});
    items.push_back({"y", "Settings", "Named", "", 0, 0, 1, 1, nullptr, 0, nullptr});
    auto c = config_for(&host, items);
    RecompRuntimeUi* ui = recomp_runtime_ui_create(&c);
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(ui->section_count, 4u);
    EXPECT_STREQ(ui->sections[0], "Display");
    EXPECT_STREQ(ui->sections[1], "Audio");
    EXPECT_STREQ(ui->sections[3], "Settings");
    EXPECT_EQ(recomp_runtime_ui_section_item_count(ui, 0), 3u);
    EXPECT_EQ(recomp_runtime_ui_section_item_count(ui, 3), 2u);
    EXPECT_EQ(recomp_runtime_ui_section_item_count(ui, 9), 0u);
    // The index counts inside the section, so the Audio row between the two Display rows is
    // skipped. An index past the end gives null, and a section past the end has 0 items.
    EXPECT_STREQ(recomp_runtime_ui_section_item(ui, 0, 1)->id, "d.quality");
    EXPECT_EQ(recomp_runtime_ui_section_item(ui, 0, 3), nullptr);
    recomp_runtime_ui_destroy(ui);
    // An overlay with nothing to show is not created, so callers must be ready for null.
    c.item_count = 0;
    EXPECT_EQ(recomp_runtime_ui_create(&c), nullptr);
    EXPECT_EQ(recomp_runtime_ui_create(nullptr), nullptr);
}

TEST(RuntimeUiTest, NavigationOpenCloseAndWrap) {
    FakeHost host;
    auto items = sample_items();
    auto c = config_for(&host, items);
    RecompRuntimeUi* ui = recomp_runtime_ui_create(&c);
    EXPECT_FALSE(recomp_runtime_ui_handle_input(ui, kRuiEventDown, 1, 0));  // closed: not consumed
    // After the event come two flags: pressed, then repeat. The release of the menu key does not
    // open the overlay; the press does.
    EXPECT_FALSE(recomp_runtime_ui_handle_input(ui, kRuiEventMenu, 0, 0));
    EXPECT_TRUE(recomp_runtime_ui_handle_input(ui, kRuiEventMenu, 1, 0));
    EXPECT_EQ(host.opened, 1);
    EXPECT_TRUE(
        recomp_runtime_ui_handle_input(ui, kRuiEventUp, 1, 0));  // first section up: the last
    EXPECT_EQ(ui->section, 2u);
    EXPECT_TRUE(recomp_runtime_ui_handle_input(ui, kRuiEventUp, 0, 0));  // a release is consumed
    EXPECT_TRUE(recomp_runtime_ui_handle_input(ui, kRuiEventAccept, 1, 0));
    EXPECT_EQ(ui->in_section, 1);
    // System has two items, so two steps down go from 0 to 1 and back to 0. Both are repeats,
    // which are accepted for moving the cursor.
    recomp_runtime_ui_handle_input(ui, kRuiEventDown, 1, 1);
    recomp_runtime_ui_handle_input(ui, kRuiEventDown, 1, 1);  // last item down: the first
    EXPECT_EQ(ui->item, 0u);
    // Back climbs one level at a time, first from the items to the section list, then out of the
    // overlay.
    recomp_runtime_ui_handle_input(ui, kRuiEventBack, 1, 0);
    EXPECT_EQ(ui->in_section, 0);
    recomp_runtime_ui_handle_input(ui, kRuiEventBack, 1, 0);  // back on the section list closes
    EXPECT_FALSE(recomp_runtime_ui_is_open(ui));
    EXPECT_EQ(host.closed, 1);
    recomp_runtime_ui_handle_input(ui, kRuiEventMenu, 1, 0);  // the section stays as it was
    EXPECT_EQ(ui->section, 2u);
    EXPECT_EQ(ui->in_section, 0);
    recomp_runtime_ui_destroy(ui);  // open: told closed
    EXPECT_EQ(host.closed, 2);
}

TEST(RuntimeUiTest, ValueChangesByKind) {
    FakeHost host;
    auto items = sample_items();
    auto c = config_for(&host, items);
    RecompRuntimeUi* ui = recomp_runtime_ui_create(&c);
    recomp_runtime_ui_open(ui);
    recomp_runtime_ui_enter_section(ui, 0);
    recomp_runtime_ui_handle_input(ui, kRuiEventLeft, 1, 0);  // a toggle flips on left
    EXPECT_EQ(host.values["d.full"], 1);
    EXPECT_STREQ(ui->status_text, "Saved");
    recomp_runtime_ui_handle_input(ui, kRuiEventLeft, 1, 1);  // but not on a repeat
    EXPECT_EQ(host.values["d.full"], 1);
    // The ignored repeat must not be reported as a change either.
    EXPECT_EQ(host.changed, 1);

    ui->item = 1;  // choice with values; 0 is not among them
    // A stored value that matches no choice counts as the first one, at index 0. Right therefore
    // goes to index 1, which is 20, and left wraps round to index 2, which is 30.
    host.values["d.quality"] = 0;
    recomp_runtime_ui_handle_input(ui, kRuiEventRight, 1, 0);
    EXPECT_EQ(host.values["d.quality"], 20);
    host.values["d.quality"] = 0;
    recomp_runtime_ui_handle_input(ui, kRuiEventLeft, 1, 0);
    EXPECT_EQ(host.values["d.quality"], 30);

    ui->item = 2;  // choice without values: min 1, three choices, wraps
    host.values["d.mode"] = 3;
    recomp_runtime_ui_handle_input(ui, kRuiEventRight, 1, 0);
    EXPECT_EQ(host.values["d.mode"], 1);
    recomp_runtime_ui_handle_input(ui, kRuiEventLeft, 1, 0);
    EXPECT_EQ(host.values["d.mode"], 3);

    recomp_runtime_ui_enter_section(ui, 1);  // range at max: no change, no flash
    host.values["a.vol"] = 100;
    // The "Saved" message of the earlier changes may still be running; it is set to 0 so that a
    // new one would be seen.
    ui->status_frames = 0;
    int before = host.changed;
    recomp_runtime_ui_handle_input(ui, kRuiEventRight, 1, 1);
    EXPECT_EQ(host.values["a.vol"], 100);
    EXPECT_EQ(ui->status_frames, 0);
    EXPECT_EQ(host.changed, before);
    // Ranges do accept repeats, so holding the key keeps moving the value, here by one step of 5
    // from 100 to 95.
    recomp_runtime_ui_handle_input(ui, kRuiEventLeft, 1, 1);
    EXPECT_EQ(host.values["a.vol"], 95);

    recomp_runtime_ui_enter_section(ui, 2);  // action
    // The host is asked but refuses, so the call is counted and no message appears. "Done" is
    // shown just when the host answers 1.
    host.activate_ok = false;
    ui->status_frames = 0;
    recomp_runtime_ui_handle_input(ui, kRuiEventAccept, 1, 0);
    EXPECT_EQ(host.activated, 1);
    EXPECT_EQ(ui->status_frames, 0);
    host.activate_ok = true;
    recomp_runtime_ui_handle_input(ui, kRuiEventAccept, 1, 0);
    EXPECT_STREQ(ui->status_text, "Done");
    host.disabled = "s.reset";
    recomp_runtime_ui_handle_input(ui, kRuiEventAccept, 1, 0);
    EXPECT_EQ(host.activated, 2);  // a disabled item does nothing

    ui->item = 1;  // text
    host.texts["s.name"] = "Ada";
    // Accept on a text item starts editing and fills the edit text with the host's present value.
    // The new text reaches the host through recomp_runtime_ui_commit_text.
    recomp_runtime_ui_handle_input(ui, kRuiEventAccept, 1, 0);
    EXPECT_TRUE(recomp_runtime_ui_wants_text_input(ui));
    EXPECT_STREQ(ui->edit_text, "Ada");
    EXPECT_TRUE(
        recomp_runtime_ui_commit_text(ui, recomp_runtime_ui_section_item(ui, 2, 1), "Grace"));
    EXPECT_EQ(host.texts["s.name"], "Grace");
    // The menu key must also end the editing, or the caller would go on collecting text for an
    // overlay that is no longer shown.
    recomp_runtime_ui_handle_input(ui, kRuiEventMenu, 1, 0);
    EXPECT_FALSE(recomp_runtime_ui_wants_text_input(ui));
    EXPECT_EQ(ui->editing, 0);

    recomp_runtime_ui_set_status(ui, "");
    EXPECT_EQ(ui->status_frames, 0);
    recomp_runtime_ui_set_status(ui, "Hello");
    // A message lasts 180 rendered frames, and an empty one ends it at once.
    EXPECT_EQ(ui->status_frames, 180);
    // Both values are limited to the range 0 to 1: 2.0 becomes 1.0 and -1.0 becomes 0.0.
    recomp_runtime_ui_set_backdrop(ui, 2.0f, -1.0f);
    EXPECT_EQ(ui->backdrop_dim, 1.0f);
    EXPECT_EQ(ui->panel_opacity, 0.0f);
    recomp_runtime_ui_destroy(ui);
}

TEST(RuntimeUiTest, NullOverlayIsIgnored) {
    recomp_runtime_ui_open(nullptr);
    recomp_runtime_ui_close(nullptr);
    recomp_runtime_ui_set_toast(nullptr, "a", "b");
    EXPECT_FALSE(recomp_runtime_ui_handle_input(nullptr, kRuiEventMenu, 1, 0));
    EXPECT_FALSE(recomp_runtime_ui_toast_visible(nullptr));
    // The pixel has a recognisable value, so a render that wrote anything without an overlay would
    // be noticed.
    uint32_t px = 0x12345678u;
    recomp_runtime_ui_render_argb8888(nullptr, &px, 1, 1, 4);
    EXPECT_EQ(px, 0x12345678u);
}

TEST(RuntimeUiStandardTest, CatalogueOrderRangesAndViewModes) {
    FakeHost host;
    RecompRuntimeUiStandardConfig sc{};
    sc.base = config_for(&host, {});
    // One bit selects one catalogue item, and the overlay then has just the section of that item.
    sc.standard_items = (1u << 11);
    RecompRuntimeUi* ui = recomp_runtime_ui_create_standard(&sc);
    ASSERT_NE(ui, nullptr);
    ASSERT_EQ(ui->section_count, 1u);
    EXPECT_STREQ(ui->sections[0], "Audio");
    EXPECT_EQ(recomp_runtime_ui_section_item(ui, 0, 0)->step, 5);
    recomp_runtime_ui_destroy(ui);

    // The bits are given out of order, and the catalogue decides where the items go: two in the
    // first section and three in the second.
    sc.standard_items = (1u << 6) | (1u << 16) | (1u << 7) | (1u << 1) | (1u << 2);
    // Only bit 2 is set, which adds the view mode with value 2 beside mode 0. The item therefore
    // has two choices, and the host stores 0 or 2, not the index 0 or 1.
    sc.view_modes = 4;
    sc.window_scale_max = 3;
    ui = recomp_runtime_ui_create_standard(&sc);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(recomp_runtime_ui_section_item(ui, 0, 0)->max, 3);
    const RecompRuntimeUiItem* view = recomp_runtime_ui_section_item(ui, 0, 1);
    ASSERT_EQ(view->choice_count, 2u);
    EXPECT_STREQ(view->choice_labels[1], "Adaptive");
    EXPECT_STREQ(recomp_runtime_ui_section_item(ui, 1, 0)->label, "Texture filtering");
    EXPECT_STREQ(recomp_runtime_ui_section_item(ui, 1, 1)->label, "FMV filtering");
    EXPECT_STREQ(recomp_runtime_ui_section_item(ui, 1, 2)->label, "Resolution scale");
    EXPECT_EQ(recomp_runtime_ui_section_item(ui, 1, 2)->max, 8);
    recomp_runtime_ui_open(ui);
    recomp_runtime_ui_enter_section(ui, 0);
    ui->item = 1;
    // Right moves from the first choice to the second, stored as 2; another step wraps back to 0.
    recomp_runtime_ui_adjust_current(ui, 1, 0, 0);
    EXPECT_EQ(host.values["display.view_mode"], 2);
    recomp_runtime_ui_adjust_current(ui, 1, 0, 0);
    EXPECT_EQ(host.values["display.view_mode"], 0);
    recomp_runtime_ui_destroy(ui);

    RecompRuntimeUiItem extra[2] = {{"h.one", "Host", "One", "", 0, 0, 1, 1, nullptr, 0, nullptr},
                                    {"h.two", "Host", "Two", "", 0, 0, 1, 1, nullptr, 0, nullptr}};
    // The host's own items are enough by themselves; no standard item is needed.
    sc.standard_items = 0;
    sc.extra_items = extra;
    sc.extra_item_count = 2;
    ui = recomp_runtime_ui_create_standard(&sc);
    ASSERT_NE(ui, nullptr);
    EXPECT_EQ(ui->config.item_count, 2u);
    recomp_runtime_ui_destroy(ui);
    // Bit 40 matches no catalogue item and the extra items are gone, so the list is empty and no
    // overlay is made.
    sc.extra_items = nullptr;
    sc.extra_item_count = 0;
    sc.standard_items = 1ull << 40;
    EXPECT_EQ(recomp_runtime_ui_create_standard(&sc), nullptr);
}

// Draws one frame over a fixed colour and returns the SHA-1 of the pixel memory as 40 hex digits.
// The fixed background matters because it can show through the overlay and is part of the hash.
// The draw is a real frame: it also uses up one frame of the status message.
std::string render_hash(RecompRuntimeUi* ui, int w, int h, const char* dump) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, 0xFF336699u);
    // The last argument is the length of a row in bytes, four for each pixel, not its length in
    // pixels.
    recomp_runtime_ui_render_argb8888(ui, px.data(), w, h, w * 4);
    if (const char* dir = std::getenv("ZANDREL_OVERLAY_DUMP")) {  // for looking at the picture
        std::ofstream f(std::string(dir) + "/" + dump + ".ppm", std::ios::binary);
        f << "P6\n" << w << " " << h << "\n255\n";
        // The picture format has three bytes for a pixel, red, green and blue, so the alpha byte
        // is left out.
        for (uint32_t p : px)
            f << static_cast<char>(p >> 16) << static_cast<char>(p >> 8) << static_cast<char>(p);
    }
    uint8_t digest[20];
    char hex[41];
    recompui_sha1_compute(px.data(), px.size() * 4, digest);
    recompui_sha1_hex(digest, hex);
    return hex;
}

// Finds the line that starts with the key and returns the rest of it. For "640x480" the key has 7
// characters, so the hash starts 8 after the match, past the space, and runs up to the line end. A
// missing key gives an empty text, so the comparison fails with a readable message.
std::string golden_line(const char* key) {
    std::string text = golden_text("overlay_render.sha1");
    size_t at = text.find(std::string(key) + " ");
    if (at == std::string::npos) return "";
    size_t end = text.find('\n', at);
    return text.substr(at + std::string(key).size() + 1, end - at - std::string(key).size() - 1);
}

TEST(RuntimeUiRenderTest, GoldenPicturesAtTwoSizes) {
    FakeHost host;
    // All that can change the picture is set by hand: host values, section, cursor, message and
    // toast. A change to any of them needs new golden hashes.
    host.values["display.fullscreen"] = 1;
    host.values["display.window_scale"] = 3;
    host.values["graphics.linear_filter"] = 1;
    RecompRuntimeUiStandardConfig sc{};
    sc.base = config_for(&host, {});
    // This sets the lowest 17 bits, 0 to 16, so 17 catalogue items are asked for.
    sc.standard_items = 0x1FFFFull;
    sc.view_modes = 6;
    RecompRuntimeUi* ui = recomp_runtime_ui_create_standard(&sc);
    ASSERT_NE(ui, nullptr);
    recomp_runtime_ui_open(ui);
    recomp_runtime_ui_enter_section(ui, 0);
    ui->item = 1;
    recomp_runtime_ui_set_status(ui, "Saved");
    recomp_runtime_ui_set_toast(ui, "Netplay", "Player 2 joined\nPing 32 ms");
    EXPECT_EQ(render_hash(ui, 640, 480, "overlay_640x480"), golden_line("640x480"));
    // Rendering counts the message down, from 180 to 179 after the first picture.
    EXPECT_EQ(ui->status_frames, 179);
    EXPECT_EQ(render_hash(ui, 200, 150, "overlay_200x150"), golden_line("200x150"));
    recomp_runtime_ui_close(ui);
    // The toast is drawn even when the overlay is closed, so it has to be removed as well before
    // the pixels can be expected to stay untouched.
    recomp_runtime_ui_set_toast(ui, "", "");
    std::vector<uint32_t> px(16, 0x01020304u);
    recomp_runtime_ui_render_argb8888(ui, px.data(), 4, 4, 16);  // closed, no toast: untouched
    EXPECT_EQ(px, std::vector<uint32_t>(16, 0x01020304u));
    recomp_runtime_ui_destroy(ui);
}

TEST(RuntimeUiRenderTest, StatusShowsForItsFrames) {
    FakeHost host;
    auto items = sample_items();
    auto c = config_for(&host, items);
    RecompRuntimeUi* ui = recomp_runtime_ui_create(&c);
    recomp_runtime_ui_open(ui);
    ui->status_frames = 90;
    // The pixels start with alpha 0, so the check at the end also shows that an open overlay
    // paints the whole picture.
    std::vector<uint32_t> px(320 * 240);
    int shown = 0;
    for (int i = 0; i < 100; ++i) {
        // The count is taken before the render that lowers it: the first pass sees 90, the 90th
        // sees 1 and the last ten see 0.
        if (ui->status_frames != 0) ++shown;
        recomp_runtime_ui_render_argb8888(ui, px.data(), 320, 240, 320 * 4);
    }
    EXPECT_EQ(shown, 90);
    // Every written pixel is opaque.
    for (uint32_t p : px) ASSERT_EQ(p >> 24, 0xFFu);
    recomp_runtime_ui_destroy(ui);
}

TEST(RuntimeUiRenderTest, Geometry) {
    FakeHost host;
    std::vector<RecompRuntimeUiItem> items;
    std::vector<std::string> ids;
    // All ids are made before the items take pointers to their text. Adding to ids later could
    // move the strings and leave those pointers dangling.
    for (int i = 0; i < 20; ++i) ids.push_back("item" + std::to_string(i));
    for (int i = 0; i < 20; ++i)
        items.push_back({ids[static_cast<size_t>(i)].c_str(), "List", "Row", "", 1, 0, 9, 1,
                         nullptr, 0, nullptr});
    auto c = config_for(&host, items);
    c.subtitle = nullptr;
    RecompRuntimeUi* ui = recomp_runtime_ui_create(&c);
    recomp_runtime_ui_open(ui);
    const uint32_t accent = 0xFF2D7CFFu, highlight = 0xFF202C45u;
    auto at = [](const std::vector<uint32_t>& px, int w, int x, int y) {
        return px[static_cast<size_t>(y) * w + x];
    };
    // 640 x 480: scale 2, a 488-wide panel at x 76, the title's first pixel at (92, 28).
    std::vector<uint32_t> big(640 * 480, 0);
    recomp_runtime_ui_render_argb8888(ui, big.data(), 640, 480, 640 * 4);
    EXPECT_EQ(at(big, 640, 76, 12), accent);
    // The panel is centred: (640 - 488) / 2 = 76, and its last column is 76 + 487 = 563. Column 75
    // is just outside.
    EXPECT_EQ(at(big, 640, 76 + 487, 12), accent);
    EXPECT_NE(at(big, 640, 75, 12), accent);
    EXPECT_EQ(at(big, 640, 92, 28), accent);
    // 200 x 150: scale 1 and a 188-wide panel.
    std::vector<uint32_t> small(200 * 150, 0);
    recomp_runtime_ui_render_argb8888(ui, small.data(), 200, 150, 200 * 4);
    EXPECT_EQ(at(small, 200, 6, 6), accent);
    // Here (200 - 188) / 2 = 6 is the first column and 6 + 187 = 193 the last.
    EXPECT_EQ(at(small, 200, 193, 6), accent);
    // 300 x 224: ten rows; the cursor on item 14 shows items 5..14 with the cursor on the last row.
    recomp_runtime_ui_enter_section(ui, 0);
    // With ten rows the list scrolls just far enough to show the cursor: 14 - 9 = 5 is the first
    // item. Rows are 15 pixels apart from y 38, and the highlight starts 3 above the text, so row
    // 9 has it at y 170 and row 8, at y 155, does not.
    ui->item = 14;
    std::vector<uint32_t> list(300 * 224, 0);
    recomp_runtime_ui_render_argb8888(ui, list.data(), 300, 224, 300 * 4);
    EXPECT_EQ(at(list, 300, 33, 38 + 15 * 9 - 3), highlight);
    EXPECT_NE(at(list, 300, 33, 38 + 15 * 8 - 3), highlight);
    // A title of 30 characters and a 10-character subtitle at scale 1 push the list down by 10.
    recomp_runtime_ui_destroy(ui);
    // The size and the section list are the same kind as before, so a highlight at y 45 in place
    // of y 35 comes from the longer heading alone.
    c.title = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD";
    c.subtitle = "0123456789";
    ui = recomp_runtime_ui_create(&c);
    recomp_runtime_ui_open(ui);
    std::vector<uint32_t> wrapped(300 * 224, 0);
    recomp_runtime_ui_render_argb8888(ui, wrapped.data(), 300, 224, 300 * 4);
    EXPECT_EQ(at(wrapped, 300, 33, 48 - 3), highlight);  // the first row moved from y 38 to 48
    EXPECT_NE(at(wrapped, 300, 33, 38 - 3), highlight);
    recomp_runtime_ui_destroy(ui);
}

TEST(RuntimeUiRenderTest, ToastLines) {
    FakeHost host;
    auto items = sample_items();
    auto c = config_for(&host, items);
    RecompRuntimeUi* ui = recomp_runtime_ui_create(&c);
    std::string body;
    // Ten lines are more than the toast shows, so this also tests that the rest is cut off.
    for (int i = 0; i < 10; ++i) body += "L" + std::to_string(i) + "\n";
    recomp_runtime_ui_set_toast(ui, "T", body.c_str());
    std::vector<uint32_t> px(320 * 224, 0);
    recomp_runtime_ui_render_argb8888(ui, px.data(), 320, 224, 320 * 4);  // closed: only the toast
    // Eight lines: the box is 9 * 8 + 6 = 78 high from y 4, its outline 1 thick at the bottom.
    int bottom = 0;
    // Walks down the middle column and keeps the last row that was drawn, which must be the
    // toast's lower outline at y 81.
    for (int y = 0; y < 224; ++y)
        if (px[static_cast<size_t>(y) * 320 + 160] != 0) bottom = y;
    EXPECT_EQ(bottom, 4 + 78 - 1);
    EXPECT_EQ(px[static_cast<size_t>(100) * 320 + 160], 0u);  // nothing else drawn
    recomp_runtime_ui_destroy(ui);
}

}  // namespace
