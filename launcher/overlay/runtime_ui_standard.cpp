// The standard overlay catalogue: fixed ids, labels, help texts, kinds and ranges picked by a bit
// mask, followed by the host's own items.
#include <cstdlib>
#include <cstring>

#include "runtime_ui.h"

namespace {

// Builds one flat item array from the catalogue rows selected in standard_items, adds the host's
// extra items behind them, and passes the array to recomp_runtime_ui_create through a copy of the
// host's base config. The table stays constant: scale limits and view mode choices are patched
// into a local copy of a row before it is stored. The item array and the two view mode arrays are
// allocated here, so they are freed here on failure and handed to the created ui on success.
const char* const kFullscreenChoices[] = {"Windowed", "Borderless", "Exclusive"};
const char* const kTextureFilterChoices[] = {"Nearest", "Linear"};
const char* const kFmvFilterChoices[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// bit is the position in the standard_items mask, not in the table. The row with bit 16 stands
// between bits 6 and 7, so item order follows the table and never the bit numbers.
struct CatalogueRow {
  int bit;
  RecompRuntimeUiItem item;
};

// Placed in this order; FMV filtering comes before resolution scale.
const CatalogueRow kCatalogue[] = {
    {0,
     {"display.fullscreen", "Display", "Fullscreen", "Choose windowed or fullscreen output.", 2, 0,
      2, 1, kFullscreenChoices, 3, nullptr}},
    {1,
     {"display.window_scale", "Display", "Window scale", "Resize the window in native-size steps.",
      1, 1, 8, 1, nullptr, 0, nullptr}},
    {2,
     {"display.view_mode", "Display", "View mode",
      "Native, fixed widescreen, or live window aspect.", 2, 0, 2, 1, nullptr, 0, nullptr}},
    {3,
     {"display.widescreen_hud", "Display", "Edge HUD", "Anchor status groups to widescreen edges.",
      0, 0, 1, 1, nullptr, 0, nullptr}},
    {4,
     {"graphics.integer_scale", "Graphics", "Integer scaling",
      "Snap output to whole native-pixel multiples.", 0, 0, 1, 1, nullptr, 0, nullptr}},
    {5,
     {"graphics.linear_filter", "Graphics", "Linear filter", "Smooth the final game image.", 0, 0,
      1, 1, nullptr, 0, nullptr}},
    {6,
     {"graphics.texture_filter", "Graphics", "Texture filtering",
      "Choose nearest or linear sampling.", 2, 0, 1, 1, kTextureFilterChoices, 2, nullptr}},
    {16,
     {"graphics.fmv_filter", "Graphics", "FMV filtering",
      "Choose how full-motion video is scaled up.", 2, 0, 3, 1, kFmvFilterChoices, 4, nullptr}},
    {7,
     {"graphics.resolution_scale", "Graphics", "Resolution scale",
      "Set the internal rendering resolution.", 1, 1, 8, 1, nullptr, 0, nullptr}},
    {8,
     {"graphics.color_correction", "Graphics", "Color correction",
      "Use display-aware handheld color correction.", 0, 0, 1, 1, nullptr, 0, nullptr}},
    {9,
     {"graphics.lcd_ghosting", "Graphics", "LCD ghosting", "Simulate the original LCD response.", 0,
      0, 1, 1, nullptr, 0, nullptr}},
    {10,
     {"audio.enabled", "Audio", "Audio", "Enable or mute game audio output.", 0, 0, 1, 1, nullptr,
      0, nullptr}},
    {11,
     {"audio.volume", "Audio", "Volume", "Set the in-game mixer volume.", 1, 0, 100, 5, nullptr, 0,
      nullptr}},
    {12,
     {"system.resume", "System", "Resume game", "Close settings and return to the game.", 3, 0, 0,
      0, nullptr, 0, nullptr}},
    {13,
     {"system.save_state", "System", "Save state", "Save the current state.", 3, 0, 0, 0, nullptr,
      0, nullptr}},
    {14,
     {"system.load_state", "System", "Load state", "Load the current state slot.", 3, 0, 0, 0,
      nullptr, 0, nullptr}},
    {15,
     {"system.reset", "System", "Reset game", "Reset the emulated machine.", 3, 0, 0, 0, nullptr, 0,
      nullptr}},
};

}  // namespace

RecompRuntimeUi* recomp_runtime_ui_create_standard(const RecompRuntimeUiStandardConfig* config) {
  if (!config) return nullptr;
  // An upper bound for the allocation. A mask bit without a row, such as bit 20, or a count given
  // with null extra_items is included here but fills no slot.
  uint64_t total = static_cast<uint64_t>(__builtin_popcountll(config->standard_items)) +
                   config->extra_item_count;
  if (total == 0) return nullptr;
  auto* items = static_cast<RecompRuntimeUiItem*>(std::calloc(total, sizeof(RecompRuntimeUiItem)));
  if (!items) return nullptr;
  const char** labels = nullptr;
  int32_t* values = nullptr;
  uint64_t view_count = 0;
  // Three slots cover the largest case. Native is offered whatever view_modes holds, while its
  // values 2 and 4 add the fixed and adaptive modes. With view_modes 4 the labels are native and
  // adaptive and the values 0 and 2, so the second choice still stands for mode 2 and not for its
  // index 1.
  if (config->standard_items & (1ull << 2)) {
    labels = static_cast<const char**>(std::calloc(3, sizeof(const char*)));
    values = static_cast<int32_t*>(std::calloc(3, sizeof(int32_t)));
    // One of the two allocations may have succeeded; free accepts null, so the same path releases
    // whatever exists.
    if (!labels || !values) {
      std::free(items);
      std::free(labels);
      std::free(values);
      return nullptr;
    }
    labels[view_count] = config->view_native_label ? config->view_native_label : "Native";
    values[view_count++] = 0;
    if (config->view_modes & 2) {
      labels[view_count] = config->view_fixed_label ? config->view_fixed_label : "16:9 fixed";
      values[view_count++] = 1;
    }
    if (config->view_modes & 4) {
      labels[view_count] = config->view_adaptive_label ? config->view_adaptive_label : "Adaptive";
      values[view_count++] = 2;
    }
  }
  uint64_t filled = 0;
  for (const CatalogueRow& row : kCatalogue) {
    if (!(config->standard_items & (1ull << row.bit))) continue;
    RecompRuntimeUiItem item = row.item;
    // A host limit of zero or less counts as not given and selects 8.
    if (row.bit == 1) item.max = config->window_scale_max > 0 ? config->window_scale_max : 8;
    if (row.bit == 7)
      item.max = config->resolution_scale_max > 0 ? config->resolution_scale_max : 8;
    // The row's table entry has no choices of its own. It gets pointers to the heap arrays, not
    // copies, so these must not be freed once creation has succeeded.
    if (row.bit == 2) {
      item.choice_labels = labels;
      item.choice_values = values;
      item.choice_count = view_count;
    }
    items[filled++] = item;
  }
  if (config->extra_items)
    for (uint64_t i = 0; i < config->extra_item_count; ++i)
      items[filled++] = config->extra_items[i];
  // Changing a copy leaves the host's config untouched; whatever items it carried in base are
  // replaced. The count is filled, not total, so unused zeroed slots at the end are not presented
  // as items.
  RecompRuntimeUiConfig base = config->base;
  base.items = items;
  base.item_count = filled;
  RecompRuntimeUi* ui = recomp_runtime_ui_create(&base);
  if (!ui) {
    std::free(items);
    std::free(labels);
    std::free(values);
    return nullptr;
  }
  // Ownership moves only after creation succeeded. Without the view mode bit, both choice pointers
  // are null.
  ui->owned_items = items;
  ui->owned_choice_labels = labels;
  ui->owned_choice_values = values;
  return ui;
}
