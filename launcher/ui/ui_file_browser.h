// File-pick requests and the launcher's built-in file browser: the one request record every
// screen fills, the dispatcher that tries the desktop dialog first, and the browser state
// (`g_picker`) with its listing, pattern matching, confirm rules and drawing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct LauncherModel;
struct LauncherTheme;

// What a screen wants picked; the answer comes back through on_done (null: cancelled).
struct PickRequest {
  int32_t kind = 0;  // 0 open, 1 save, 2 folder
  std::string title;
  std::vector<std::string> patterns;
  std::string filter_label;
  std::string initial_path;
  bool in_wizard = false;
  std::function<void(const char*)> on_done;
};

struct BuiltinPickerState {
  bool open = false;
  bool in_wizard = false;
  bool focus_selected = false;
  int32_t kind = 0;
  char title[96] = "Select file";
  char dir[1024] = "";
  char selected[1024] = "";
  char status[256] = "";
  bool overwrite_armed = false;
  std::vector<std::string> patterns;
  std::string filter_label;
  std::function<void(const char*)> on_done;
};
extern BuiltinPickerState g_picker;
// Set once a desktop dialog failed to run (not on a cancel); never cleared.
extern bool g_native_picker_failed;

struct PickerEntry {
  std::filesystem::path path;
  bool is_dir;
};

// The longest path the browser hands on: the model keeps paths in 512-byte fields, so a longer
// one is refused with a message rather than cut.
inline constexpr size_t kPickAnswerMax = 511;

void ui_pick(LauncherModel* m, PickRequest request);
void ui_pick_file(LauncherModel* m, const char* title, std::vector<std::string> patterns,
                  const char* filter_label, std::function<void(const char*)> done);
void ui_pick_folder(LauncherModel* m, const char* title, std::function<void(const char*)> done);
PickRequest rom_pick_request(LauncherModel* m, const char* title, const char* const* patterns,
                             int count, const char* filter_label, bool in_wizard);
void request_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                        const char* filter_label, bool in_wizard);
void request_bios_picker(LauncherModel* m, const char* title, bool in_wizard);

void open_builtin_picker(LauncherModel* m, PickRequest request);
void builtin_picker_finish(const char* path);
bool builtin_picker_matches(const std::filesystem::path& path);
bool picker_entry_before(const PickerEntry& a, const PickerEntry& b);
// The listing of g_picker.dir, filtered and sorted; an unlistable folder gives an empty list and
// the status "Unable to open this folder." (unless another message is shown).
std::vector<PickerEntry> builtin_picker_list(void);
// The actions of the browser's controls, shared by the drawing and the tests.
void builtin_picker_enter_dir(void);
void builtin_picker_up(void);
void builtin_picker_home(void);
void builtin_picker_click(const PickerEntry& entry);
// The confirm button: the answer when the request is satisfied (the browser is then finished),
// else a status line and the browser stays open. True when it finished.
bool builtin_picker_confirm(void);
const char* builtin_picker_confirm_label(void);
void draw_builtin_rom_picker_contents(LauncherModel* m, const LauncherTheme& t, bool in_popup);
// The modal window around the browser (720 wide) while it is open and not inside the wizard.
void draw_builtin_picker_modal(LauncherModel* m, const LauncherTheme& t);
