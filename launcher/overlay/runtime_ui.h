// The in-game settings overlay: a menu of sections and items (toggles, ranges, choices, actions,
// texts) that a host shows over the running game. The model keeps the cursor, open state, status
// flash and toast; every value lives in the host behind callbacks. A software renderer draws it
// into 0xAARRGGBB pixels; a standard catalogue of items builds the common menu.
#pragma once

#include <cstddef>
#include <cstdint>

struct RecompRuntimeUiItem {
  const char* id;
  const char* section;  // null or empty: "Settings"
  const char* label;
  const char* help;
  int32_t kind;  // 0 toggle, 1 range, 2 choice, 3 action, 4 text; others behave as a range
  int32_t min;
  int32_t max;
  int32_t step;
  const char* const* choice_labels;
  uint64_t choice_count;  // 0: max - min + 1
  const int32_t* choice_values;
};

struct RecompRuntimeUiConfig {
  const char* title;
  const char* subtitle;
  const RecompRuntimeUiItem* items;
  uint64_t item_count;
  void* user_data;
  int32_t (*get_value)(void* user, const RecompRuntimeUiItem* item, int32_t* out);
  int32_t (*set_value)(void* user, const RecompRuntimeUiItem* item, int32_t value);
  int32_t (*activate)(void* user, const RecompRuntimeUiItem* item);
  int32_t (*is_enabled)(void* user, const RecompRuntimeUiItem* item);
  void (*on_changed)(void* user);
  void (*on_open_changed)(void* user, int32_t open);
  int32_t (*get_text)(void* user, const RecompRuntimeUiItem* item, char* buffer, size_t size);
  int32_t (*set_text)(void* user, const RecompRuntimeUiItem* item, const char* text);
  const char* system_code;
  const char* accept_label;
  const char* back_label;
  uint32_t frontend_flags;
};

struct RecompRuntimeUi {
  RecompRuntimeUiConfig config;
  const char** sections;
  uint64_t section_count;
  uint64_t section;
  uint64_t item;
  int32_t open;
  int32_t in_section;
  int32_t status_frames;
  char status_text[48];
  RecompRuntimeUiItem* owned_items;
  const char** owned_choice_labels;
  int32_t* owned_choice_values;
  int32_t editing;
  char edit_text[128];
  float backdrop_dim;
  float panel_opacity;
  char toast_title[96];
  char toast_body[320];
};

enum RecompRuntimeUiEvent : int32_t {
  kRuiEventMenu = 0,
  kRuiEventBack = 1,
  kRuiEventUp = 2,
  kRuiEventDown = 3,
  kRuiEventLeft = 4,
  kRuiEventRight = 5,
  kRuiEventAccept = 6,
};

RecompRuntimeUi* recomp_runtime_ui_create(const RecompRuntimeUiConfig* config);
void recomp_runtime_ui_destroy(RecompRuntimeUi* ui);
bool recomp_runtime_ui_is_open(const RecompRuntimeUi* ui);
void recomp_runtime_ui_open(RecompRuntimeUi* ui);
void recomp_runtime_ui_close(RecompRuntimeUi* ui);
uint64_t recomp_runtime_ui_section_item_count(const RecompRuntimeUi* ui, uint64_t section);
const RecompRuntimeUiItem* recomp_runtime_ui_section_item(const RecompRuntimeUi* ui,
                                                          uint64_t section, uint64_t n);
bool recomp_runtime_ui_item_enabled(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item);
bool recomp_runtime_ui_current_value(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item,
                                     int32_t* out);
void recomp_runtime_ui_current_text(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item,
                                    char* buffer, size_t size);
void recomp_runtime_ui_adjust_current(RecompRuntimeUi* ui, int32_t direction, int32_t confirm,
                                      int32_t repeat);
bool recomp_runtime_ui_commit_text(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item,
                                   const char* text);
bool recomp_runtime_ui_wants_text_input(const RecompRuntimeUi* ui);
void recomp_runtime_ui_set_backdrop(RecompRuntimeUi* ui, float dim, float opacity);
void recomp_runtime_ui_set_status(RecompRuntimeUi* ui, const char* text);
void recomp_runtime_ui_set_toast(RecompRuntimeUi* ui, const char* title, const char* body);
bool recomp_runtime_ui_toast_visible(const RecompRuntimeUi* ui);
void recomp_runtime_ui_enter_section(RecompRuntimeUi* ui, uint64_t section);
void recomp_runtime_ui_leave_section(RecompRuntimeUi* ui);
bool recomp_runtime_ui_handle_input(RecompRuntimeUi* ui, int32_t event, int32_t pressed,
                                    int32_t repeat);

// The software renderer: draws the open overlay and the toast into 32-bit pixels.
void recomp_runtime_ui_render_argb8888(RecompRuntimeUi* ui, uint32_t* pixels, int32_t width,
                                       int32_t height, int32_t stride);

// The standard catalogue (one bit per item) plus the host's own items.
struct RecompRuntimeUiStandardConfig {
  RecompRuntimeUiConfig base;  // items and item_count are ignored
  uint64_t standard_items;
  int32_t view_modes;  // bit 1: "16:9 fixed" (1), bit 2: "Adaptive" (2)
  const char* view_native_label;
  const char* view_fixed_label;
  const char* view_adaptive_label;
  int32_t window_scale_max;
  int32_t resolution_scale_max;
  const RecompRuntimeUiItem* extra_items;
  uint64_t extra_item_count;
};

RecompRuntimeUi* recomp_runtime_ui_create_standard(const RecompRuntimeUiStandardConfig* config);
