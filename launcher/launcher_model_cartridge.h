// Launcher-model operations for cartridge consoles' extras: host audio device, battery-save
// import and clearing (always behind a verified backup), MSU-1 audio, the solar sensor, integer
// scaling, HD texture packs, the game password and the NES Zapper. Each is offered only when the
// configuration says so; the PlayStation host offers none of them.
#pragma once

struct LauncherModel;

// Transfer Pak ports: the count shown, a port's cartridge and save paths and its on/off override.
int launcher_model_pak_ports(const LauncherModel* m);
void launcher_model_set_tpak_rom(LauncherModel* m, int port, const char* path);
void launcher_model_set_tpak_save(LauncherModel* m, int port, const char* path);
void launcher_model_clear_tpak(LauncherModel* m, int port);
int launcher_model_tpak_enabled(const LauncherModel* m, int port);
void launcher_model_toggle_tpak(LauncherModel* m, int port);
// Asks the host to inspect port 0..3 again (also at model initialisation).
void launcher_model_inspect_tpak(LauncherModel* m, int port);

void launcher_model_set_audio_device(LauncherModel* m, const char* name);
const char* launcher_model_audio_device_label(const LauncherModel* m);
// Both answer whether the save file was changed; a save is replaced or removed only after its
// backup ("<save>.bak") was written and read back equal.
bool launcher_model_import_sram(LauncherModel* m, const char* source);
bool launcher_model_clear_sram(LauncherModel* m);
void launcher_model_toggle_msu1(LauncherModel* m);
void launcher_model_set_msu1_dir(LauncherModel* m, const char* folder);
void launcher_model_set_solar_zip(LauncherModel* m, const char* text);
void launcher_model_set_solar_country(LauncherModel* m, const char* text);
void launcher_model_set_solar_source(LauncherModel* m, int source);
void launcher_model_set_solar_manual_step(LauncherModel* m, int step);
void launcher_model_set_solar_full_sun(LauncherModel* m, int watts);
void launcher_model_toggle_integer_scale(LauncherModel* m);
void launcher_model_toggle_hdpack(LauncherModel* m);
void launcher_model_set_hdpack_dir(LauncherModel* m, const char* folder);
void launcher_model_password_reload(LauncherModel* m);
void launcher_model_password_commit(LauncherModel* m, const char* text);
void launcher_model_toggle_zapper_mouse(LauncherModel* m);
void launcher_model_toggle_zapper_crosshair(LauncherModel* m);
