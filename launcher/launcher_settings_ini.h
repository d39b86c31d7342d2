// The Super Nintendo game's own settings in config.ini: 26 rows tying config.ini keys to fields
// of the host settings record. Loaded before the model is built, and after the window closes
// only the rows the user changed are written back, so hand edits elsewhere survive. Every other
// console leaves the file alone.
#pragma once

#include "launcher_capi.h"

int launcher_settings_supported(const RecompLauncherCConfig* config);
void launcher_settings_load(RecompLauncherCSettings* settings, const RecompLauncherCConfig* config);
void launcher_settings_save(const RecompLauncherCSettings* current,
                            const RecompLauncherCSettings* snapshot,
                            const RecompLauncherCConfig* config);
