// Line helpers the other consoles' binding stores share: a file split into lines (line feeds and
// one carriage return before each removed; no empty piece after the last line feed), joined
// back with line feeds, and blank trimming.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "launcher_files.h"

std::vector<std::string> store_split_lines(const std::string& text);
std::string store_join_lines(const std::vector<std::string>& lines);
// Reads path into lines; false when the file exists but could not be read (then it must not be
// rewritten). A missing file gives no lines.
bool store_read_lines(const char* path, std::vector<std::string>& lines);
bool store_write_lines(const char* path, const std::vector<std::string>& lines);
std::string store_trim(const std::string& s, const char* blanks = " \t\r\n");
// Index of the first character after leading blanks and tabs.
size_t store_skip_blanks(const std::string& s, size_t at = 0);
// The line, after leading blanks, starts with key followed by optional blanks and "=".
bool store_line_has_key(const std::string& line, const std::string& key);
// A key name as the keybinds.ini files hold it: an SDL scancode name or an alias ("esc",
// "lshift", ...); 0 for an empty value, "None" or an unknown name.
int32_t store_key_from_name(const std::string& value);
// The SDL name of a scancode, or "None" when it is unbound or has no name.
std::string store_key_name(int32_t scancode);
