// The two configuration writers: save_user_settings turns a UserSettings record back into the
// fixed, hand-editable settings.toml layout (only present options appear), and
// upsert_game_toml_controller_bool sets one boolean of game.toml's [controller] table, keeping
// every other line. Both replace their file atomically; start-up calls them after the launcher.
#pragma once

#include <filesystem>
#include <string>

#include "user_settings.h"

namespace ZandrelV4 {

// The settings.toml text for s. Paths inside folder (the folder of the target file) are written
// relative to it. Texts are written as TOML basic strings that read back unchanged; a byte that is
// not part of valid UTF-8 (which no TOML file may hold) becomes U+FFFD.
std::string user_settings_text(const UserSettings& s, const std::filesystem::path& folder);

// Writes user_settings_text to path, creating missing parent folders (a failure there surfaces
// as the write's failure). Returns false, with the cause in *err when err is given, when the file
// could not be replaced; the old file then stays as it was.
bool save_user_settings(const std::filesystem::path& path, const UserSettings& s,
                        std::string* err = nullptr);

// text with "key = true|false" set in its [controller] table: an existing key line of that table
// is replaced, else the line is added after the table's last non-blank line, else a new
// [controller] table is appended. Purely textual; see upsert_game_toml_controller_bool.
std::string game_toml_with_controller_bool(const std::string& text, const std::string& key,
                                           bool value);

// Sets [controller] key = value in the game.toml at path (created when missing). Returns false
// for a null, empty or non-bare key, when the file exists but cannot be read, when it is not
// valid TOML, when the edit would not give a valid file that differs only in that key (for
// example a controller table written as dotted keys or inline), or when it cannot be replaced.
// On false nothing is written and *err, when given, holds the cause.
bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key,
                                      bool value, std::string* err = nullptr);

}  // namespace ZandrelV4
