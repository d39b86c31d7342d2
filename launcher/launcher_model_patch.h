// Launcher-model operations around ROM patches: the user's patch (applied into a cache named by
// the source and patch digests before Play) and the configured MSU-1 patch offer.
#pragma once

#include <cstddef>
#include <cstdint>

struct LauncherModel;

bool lm_read_whole_file(const char* path, uint8_t** out, size_t* out_size);
void launcher_model_set_rom_patch(LauncherModel* m, const char* path);
void launcher_model_clear_rom_patch(LauncherModel* m);
void launcher_model_toggle_rom_patch(LauncherModel* m);
// 1: go ahead with Play; 0: stay, with patch_status_text saying why.
int launcher_model_prepare_rom_patch(LauncherModel* m);
void launcher_model_apply_msu1_patch(LauncherModel* m);
void launcher_model_skip_msu1_patch(LauncherModel* m);
