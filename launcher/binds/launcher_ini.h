// launcher_ini_kv_write: sets "key = value" in one section of an ini file in place (config.ini's
// hotkey rows and settings rows), keeping every other line.
#pragma once

#include <cstddef>
#include <string>

// Longest "key = value" line and "[section]" header written; longer ones are refused, never cut.
inline constexpr size_t kLauncherIniMaxEntry = 767;
inline constexpr size_t kLauncherIniMaxHeader = 95;

// The one rule the ini readers and this writer share, so that a hand-edited file (a key or a
// section given twice, "[Player1]") keeps the binding the user changes: section names match
// ignoring case, every section of a name counts as one, and of a key's live entries (lines not
// starting with "#" or ";") the last wins. Readers apply each entry in file order; the writer
// replaces the last one.
bool launcher_ini_section_is(const std::string& name, const char* section);
// The blanks a line may begin with before its "[", "#" or key (readers and writer alike).
inline constexpr const char* kLauncherIniBlanks = " \t\r\f\v";

// Returns false when nothing was written: the entry or the section name is too long or holds a
// line break, the file exists but could not be read, or the replace failed (each said on stderr).
bool launcher_ini_kv_write(const char* path, const char* section, const char* key,
                           const char* value);
