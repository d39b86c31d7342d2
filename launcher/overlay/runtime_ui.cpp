// The in-game settings overlay model: sections, cursor, navigation and value changes.
#include "runtime_ui.h"

#include <cstdlib>
#include <cstring>

namespace {

// The result points at the item's own string or a literal. The sections array keeps these
// pointers, so item strings have to outlive the model.
const char* section_of(const RecompRuntimeUiItem& item) {
  return (item.section && item.section[0]) ? item.section : "Settings";
}

// Copies at most size - 1 bytes and always terminates; null text gives an empty string. The size
// must be at least 1, since size - 1 is unsigned.
void copy_cut(char* dst, size_t size, const char* text) {
  size_t n = text ? std::strlen(text) : 0;
  if (n > size - 1) n = size - 1;
  if (n) std::memcpy(dst, text, n);
  dst[n] = '\0';
}

// The 90 counts drawn frames, not time: the renderer takes one off each time it draws the open
// overlay.
void flash(RecompRuntimeUi* ui, const char* text) {
  copy_cut(ui->status_text, sizeof ui->status_text, text);
  ui->status_frames = 90;
}

// The flag is set before the callback, so a host that queries the model from inside it already
// sees it open.
void set_open(RecompRuntimeUi* ui) {
  ui->open = 1;
  if (ui->config.on_open_changed) ui->config.on_open_changed(ui->config.user_data, 1);
}

}  // namespace

// The config is copied shallowly: the items array, its strings and user_data stay the host's and
// must remain valid until destroy. Returns null without items or when memory runs out.
RecompRuntimeUi* recomp_runtime_ui_create(const RecompRuntimeUiConfig* config) {
  if (!config || !config->items || config->item_count == 0) return nullptr;
  auto* ui = static_cast<RecompRuntimeUi*>(std::calloc(1, sizeof(RecompRuntimeUi)));
  if (!ui) return nullptr;
  // There can be no more distinct sections than items, so item_count slots are enough for the loop
  // below.
  ui->sections = static_cast<const char**>(std::calloc(config->item_count, sizeof(const char*)));
  if (!ui->sections) {
    std::free(ui);
    return nullptr;
  }
  ui->config = *config;
  for (uint64_t i = 0; i < config->item_count; ++i) {
    const char* name = section_of(config->items[i]);
    bool seen = false;
    // Sections keep the order of their first appearance, and items of one section need not be
    // adjacent: items in A, B, A give the sections A, B.
    for (uint64_t s = 0; s < ui->section_count && !seen; ++s)
      seen = std::strcmp(ui->sections[s], name) == 0;
    if (!seen) ui->sections[ui->section_count++] = name;
  }
  ui->backdrop_dim = 150.0f / 255.0f;
  ui->panel_opacity = 1.0f;
  return ui;
}

void recomp_runtime_ui_destroy(RecompRuntimeUi* ui) {
  if (!ui) return;
  // An open overlay reports its closing before anything is freed, so the host gets a matching 0
  // for the earlier 1.
  if (ui->open && ui->config.on_open_changed) ui->config.on_open_changed(ui->config.user_data, 0);
  std::free(ui->sections);
  std::free(ui->owned_items);
  std::free(ui->owned_choice_labels);
  std::free(ui->owned_choice_values);
  std::free(ui);
}

bool recomp_runtime_ui_is_open(const RecompRuntimeUi* ui) { return ui && ui->open; }

// Returns to the section list even when already open, but then without a second callback. The
// section cursor keeps its place.
void recomp_runtime_ui_open(RecompRuntimeUi* ui) {
  if (!ui) return;
  ui->in_section = 0;
  ui->item = 0;
  if (!ui->open) set_open(ui);
}

void recomp_runtime_ui_close(RecompRuntimeUi* ui) {
  if (!ui) return;
  // Text editing ends even if the overlay was already closed; the callback below runs only on a
  // real change from open to closed.
  ui->editing = 0;
  if (!ui->open) return;
  ui->open = 0;
  ui->in_section = 0;
  if (ui->config.on_open_changed) ui->config.on_open_changed(ui->config.user_data, 0);
}

uint64_t recomp_runtime_ui_section_item_count(const RecompRuntimeUi* ui, uint64_t section) {
  if (!ui || section >= ui->section_count) return 0;
  uint64_t n = 0;
  for (uint64_t i = 0; i < ui->config.item_count; ++i)
    if (std::strcmp(section_of(ui->config.items[i]), ui->sections[section]) == 0) ++n;
  return n;
}

// Finds the n-th item of a section, counting from 0 in array order, or null past the end. The
// countdown sits after the strcmp in the condition, so only matching items lower n: for items A,
// B, A and section A, n = 1 skips B and yields the third entry.
const RecompRuntimeUiItem* recomp_runtime_ui_section_item(const RecompRuntimeUi* ui,
                                                          uint64_t section, uint64_t n) {
  if (!ui || section >= ui->section_count) return nullptr;
  for (uint64_t i = 0; i < ui->config.item_count; ++i)
    if (std::strcmp(section_of(ui->config.items[i]), ui->sections[section]) == 0 && n-- == 0)
      return &ui->config.items[i];
  return nullptr;
}

// Without an is_enabled callback every item counts as enabled. Unlike the lookups above, this does
// not test ui for null.
bool recomp_runtime_ui_item_enabled(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item) {
  return !ui->config.is_enabled || ui->config.is_enabled(ui->config.user_data, item) != 0;
}

bool recomp_runtime_ui_current_value(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item,
                                     int32_t* out) {
  if (!out || !ui->config.get_value) return false;
  return ui->config.get_value(ui->config.user_data, item, out) != 0;
}

void recomp_runtime_ui_current_text(const RecompRuntimeUi* ui, const RecompRuntimeUiItem* item,
                                    char* buffer, size_t size) {
  if (!ui || !buffer || size == 0) return;
  buffer[0] = '\0';
  if (ui->config.get_text && !ui->config.get_text(ui->config.user_data, item, buffer, size))
    buffer[0] = '\0';
  // The last byte is forced to zero in case the callback filled the whole buffer.
  buffer[size - 1] = '\0';
}

// Applies one step to the item under the cursor. Only the sign of direction matters, and 0 counts
// as forward; confirm marks an accept press, which actions and texts require. A disabled or absent
// item is ignored.
void recomp_runtime_ui_adjust_current(RecompRuntimeUi* ui, int32_t direction, int32_t confirm,
                                      int32_t repeat) {
  const RecompRuntimeUiItem* item = recomp_runtime_ui_section_item(ui, ui->section, ui->item);
  if (!item || !recomp_runtime_ui_item_enabled(ui, item)) return;
  const RecompRuntimeUiConfig& c = ui->config;
  if (item->kind == 3) {
    if (confirm && !repeat && c.activate && c.activate(c.user_data, item)) flash(ui, "Done");
    return;
  }
  if (item->kind == 4) {
    if (!confirm || repeat) return;
    // Editing starts from the host's current text, or from an empty string if the host cannot
    // supply it. Setting editing makes recomp_runtime_ui_wants_text_input report true.
    ui->edit_text[0] = '\0';
    if (c.get_text && !c.get_text(c.user_data, item, ui->edit_text, sizeof ui->edit_text))
      ui->edit_text[0] = '\0';
    ui->edit_text[sizeof ui->edit_text - 1] = '\0';
    ui->editing = 1;
    return;
  }
  int32_t v = 0;
  if (!c.set_value || !c.get_value || !c.get_value(c.user_data, item, &v)) return;
  int64_t next;
  if (item->kind == 0) {
    // A held key must not keep flipping a toggle. Direction has no effect here: any nonzero value
    // becomes 0.
    if (repeat) return;
    next = v == 0 ? 1 : 0;
  } else if (item->kind == 2) {
    // The subtraction runs in 64 bits because max - min + 1 can exceed the int32 range.
    int64_t n = item->choice_count ? static_cast<int64_t>(item->choice_count)
                                   : static_cast<int64_t>(item->max) - item->min + 1;
    if (n < 1) return;
    if (item->choice_values) {
      // A value missing from the list is treated as if it were at index 0.
      int64_t i = 0;
      for (int64_t k = 0; k < n; ++k)
        if (item->choice_values[k] == v) {
          i = k;
          break;
        }
      int64_t d = direction < 0 ? -1 : 1;
      // Adding n keeps the index non-negative before the modulo. With values {1, 2, 4}, right from
      // 4 gives (2 + 1 + 3) % 3 = 0, so 1; left from 1 gives index 2, so 4.
      next = item->choice_values[(i + d + n) % n];
    } else {
      int64_t off = static_cast<int64_t>(v) - item->min;
      // The second modulo handles values below min, where C++ leaves a negative remainder. With
      // min 1, max 3 and v = -8, stepping right gives -5 % 3 = -2, then 1, so next is 2.
      int64_t r = ((n + off + (direction < 0 ? -1 : 1)) % n + n) % n;
      next = item->min + r;
    }
  } else {
    // A step below 1 counts as 1. The sum is 64-bit and then clamped, so it cannot overflow: with
    // max 100 and step 10, 95 goes to 100.
    int64_t s = item->step < 1 ? 1 : item->step;
    next = direction < 0 ? static_cast<int64_t>(v) - s : static_cast<int64_t>(v) + s;
    if (next < item->min) next = item->min;
    if (next > item->max) next = item->max;
  }
  // At a limit, or with a single choice, next equals v and the host is not called. "Saved" and
  // on_changed follow only a value the host accepted.
  if (next != v && c.set_value(c.user_data, item, static_cast<int32_t>(next))) {
    flash(ui, "Saved");
    if (c.on_changed) c.on_changed(c.user_data);
  }
}

bool recomp_runtime_ui_commit_text(RecompRuntimeUi* ui, const RecompRuntimeUiItem* item,
                                   const char* text) {
  if (!ui || !item || !text || !ui->config.set_text) return false;
  if (!ui->config.set_text(ui->config.user_data, item, text)) return false;
  flash(ui, "Saved");
  if (ui->config.on_changed) ui->config.on_changed(ui->config.user_data);
  return true;
}

bool recomp_runtime_ui_wants_text_input(const RecompRuntimeUi* ui) {
  return ui && ui->open && ui->editing;
}

void recomp_runtime_ui_set_backdrop(RecompRuntimeUi* ui, float dim, float opacity) {
  if (!ui) return;
  auto clamp = [](float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; };
  // Both factors are held to 0..1 because the renderer multiplies them into alpha values.
  ui->backdrop_dim = clamp(dim);
  ui->panel_opacity = clamp(opacity);
}

void recomp_runtime_ui_set_status(RecompRuntimeUi* ui, const char* text) {
  if (!ui) return;
  copy_cut(ui->status_text, sizeof ui->status_text, text);
  // Null or empty text clears the status at once; other text lasts 180 drawn frames.
  ui->status_frames = ui->status_text[0] ? 180 : 0;
}

// A toast has no countdown. It stays until both strings are set to null or empty, and it also
// shows while the overlay is closed.
void recomp_runtime_ui_set_toast(RecompRuntimeUi* ui, const char* title, const char* body) {
  if (!ui) return;
  copy_cut(ui->toast_title, sizeof ui->toast_title, title);
  copy_cut(ui->toast_body, sizeof ui->toast_body, body);
}

bool recomp_runtime_ui_toast_visible(const RecompRuntimeUi* ui) {
  return ui && (ui->toast_title[0] || ui->toast_body[0]);
}

void recomp_runtime_ui_enter_section(RecompRuntimeUi* ui, uint64_t section) {
  if (!ui || section >= ui->section_count) return;
  ui->section = section;
  ui->item = 0;
  ui->in_section = 1;
}

void recomp_runtime_ui_leave_section(RecompRuntimeUi* ui) {
  if (!ui) return;
  ui->in_section = 0;
  // The section index is left alone, so the list cursor returns to the section just left.
  ui->item = 0;
}

// Returns true when the overlay consumed the event. While closed, it takes only a fresh Menu press
// and leaves everything else to the host.
bool recomp_runtime_ui_handle_input(RecompRuntimeUi* ui, int32_t event, int32_t pressed,
                                    int32_t repeat) {
  if (!ui) return false;
  if (!ui->open) {
    if (event != kRuiEventMenu || !pressed || repeat) return false;
    ui->item = 0;
    ui->in_section = 0;
    set_open(ui);
    return true;
  }
  // While open, releases and unknown codes are swallowed too, so they do not reach the game.
  if (!pressed || event < 0 || event > kRuiEventAccept) return true;
  switch (event) {
    case kRuiEventMenu:
      if (!repeat) recomp_runtime_ui_close(ui);
      break;
    case kRuiEventBack:
      if (repeat) break;
      if (ui->in_section)
        recomp_runtime_ui_leave_section(ui);
      else
        recomp_runtime_ui_close(ui);
      break;
    case kRuiEventUp:
    case kRuiEventDown: {
      // One cursor path serves both levels: the reference picks the item index inside a section
      // and the section index outside it.
      uint64_t& cursor = ui->in_section ? ui->item : ui->section;
      uint64_t n = ui->in_section ? recomp_runtime_ui_section_item_count(ui, ui->section)
                                  : ui->section_count;
      if (n == 0)
        cursor = 0;
      else if (event == kRuiEventUp)
        cursor = (cursor == 0 || cursor >= n) ? n - 1 : cursor - 1;
      else
        cursor = cursor + 1 >= n ? 0 : cursor + 1;
      break;
    }
    case kRuiEventLeft:
    case kRuiEventRight:
      if (ui->in_section)
        recomp_runtime_ui_adjust_current(ui, event == kRuiEventLeft ? -1 : 1, 0, repeat);
      break;
    case kRuiEventAccept:
      if (ui->in_section)
        recomp_runtime_ui_adjust_current(ui, 1, 1, repeat);
      else if (!repeat && ui->section < ui->section_count)
        ui->item = 0, ui->in_section = 1;
      break;
    default: break;
  }
  return true;
}
