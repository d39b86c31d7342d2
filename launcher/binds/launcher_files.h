// The binding stores' file access: a whole-file read that tells "does not exist" apart from
// "could not be read", and an atomic whole-file replace. A store rewrites a file only after a
// read that succeeded or found no file, so a file that merely failed to open is never lost.
#pragma once

#include <string>

enum class LauncherRead { ok, missing, failed };

// Reads path whole into out (cleared unless ok). On failed, one line on stderr names the file.
LauncherRead launcher_read_file(const char* path, std::string& out);

// Replaces path with text atomically; false (with one line on stderr) when it could not.
bool launcher_write_file(const char* path, const std::string& text);

// Records why the store `what` (a file the launcher names) could not be saved, shown as the last
// replace failure; an empty why clears it when it is the one shown.
void launcher_note_save_failure(const std::string& what, const std::string& why);

// Why the last replace of a binding file (or a store noted above) failed ("" when none did, or that file has since been
// written): the launcher window shows it.
const std::string& launcher_file_save_failure();
