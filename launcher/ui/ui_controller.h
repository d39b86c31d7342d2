// The controller screens: the dashboard's player cards, the input-source list, the controller
// configuration view with its binding tables and capture prompts, and the labels of pad codes.
#pragma once

#include <cstddef>
#include <vector>

struct LauncherModel;
struct LauncherTheme;

void draw_controller_panel(LauncherModel* m, const LauncherTheme& t);
void draw_source_selectables(LauncherModel* m, int player);
void draw_controller_config_view(LauncherModel* m, const LauncherTheme& t);
// Pad codes as stored: 1..99 a button, 100..999 an axis direction, 1000+ a chord of buttons.
void settings_pad_label(int code, char* out, size_t size);
const char* settings_pad_button_label(int button);
// The text of a capture prompt, or empty while no capture of the table's kind runs.
void controller_capture_prompt(const LauncherModel* m, bool pad_table, char* out, size_t size);
// The left-stick direction paired with a D-pad direction and back (-1 for other buttons).
int controller_direction_partner(int button);
// How many of player p's other key slots hold `name`, besides (button, slot) itself and the slots
// of its stick partner (0 for an unbound name): above 0 the slot is drawn as bound twice.
int controller_key_name_clashes(const LauncherModel* m, int player, int button, int slot,
                                const char* name);
// The input and hotkey panels of the settings page and the controller view's shortcut section.
void panel_input_draw(LauncherModel* m, const LauncherTheme* t);
void panel_hotkeys_draw(LauncherModel* m, const LauncherTheme* t);
void draw_controller_shortcuts(LauncherModel* m, const LauncherTheme& t);
// The assist tools page (its own view) and the chord hint under a shortcut table with a pad column.
void draw_assist_tools(LauncherModel* m, const LauncherTheme& t);
void draw_assist_pad_chord_hint(const LauncherModel* m, const LauncherTheme& t);
std::vector<int> hotkey_rows_shown(const LauncherModel* m);
bool assist_pad_column_available(const LauncherModel* m);
void assist_pad_label(const LauncherModel* m, int code, char out[112]);
