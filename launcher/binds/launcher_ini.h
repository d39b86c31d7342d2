// launcher_ini_kv_write: sets "key = value" in one section of an ini file in place (config.ini's
// hotkey rows and settings rows), keeping every other line.
#pragma once

#include <cstddef>

// Longest "key = value" line and "[section]" header written; longer ones are refused, never cut.
inline constexpr size_t kLauncherIniMaxEntry = 767;
inline constexpr size_t kLauncherIniMaxHeader = 95;

// Returns false when nothing was written: the entry or the section name is too long or holds a
// line break, the file exists but could not be read, or the replace failed (each said on stderr).
bool launcher_ini_kv_write(const char* path, const char* section, const char* key,
                           const char* value);
