// launcher_ini_kv_write: sets "key = value" in one section of an ini file in place (config.ini's
// hotkey rows and settings rows), keeping every other line.
#pragma once

// Returns false when nothing was written: the file exists but could not be read, or the
// replace failed (each said on stderr).
bool launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);
