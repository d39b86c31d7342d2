// The desktop's own file dialogs: zenity or kdialog started from an argument vector with an
// environment cleaned of library and toolkit variables, their printed path read back. Three-way
// results: 1 picked (path in the output), 0 cancelled or refused (output empty), -1 no desktop
// picker could run (the caller falls back to the built-in browser).
#pragma once

#include <cstddef>

int launcher_native_file_picker_available(void);
int launcher_try_pick_file(const char* title, const char* const* patterns, int pattern_count,
                           const char* filter_label, char* out, size_t out_size);
int launcher_pick_file(const char* title, const char* const* patterns, int pattern_count,
                       const char* filter_label, char* out, size_t out_size);
int launcher_try_pick_folder(const char* title, char* out, size_t out_size);
int launcher_pick_folder(const char* title, char* out, size_t out_size);
int launcher_try_pick_save_file(const char* title, const char* const* patterns, int pattern_count,
                                const char* filter_label, char* out, size_t out_size);
int launcher_pick_save_file(const char* title, const char* const* patterns, int pattern_count,
                            const char* filter_label, char* out, size_t out_size);
// "Select game file" without patterns; no_picker_result is the answer when no picker could run.
int launcher_pick_rom(char* out, size_t out_size, int no_picker_result);
// With RECOMP_UI_PICKER_SELFTEST on: one open pick, three report lines on stdout, answer 1.
int launcher_file_picker_selftest(void);

// The pieces, for the tests.
int linux_have_cmd(const char* name);
int linux_desktop_prefers_kdialog(void);
int linux_spawn_capture(const char* const* argv, char* out, size_t out_size);
// True when the picked path passes the request's patterns ("*", "*.*" or "*" + its extension).
bool launcher_pick_extension_ok(const char* path, const char* const* patterns, int pattern_count);
