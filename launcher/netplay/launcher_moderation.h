// The player's own list of netplay players they ignore (chat hidden) or block (hidden
// everywhere, never matched), keyed by the lobby's opaque account id and kept in
// moderation.ini in the program folder. Levels: 0 none, 1 ignored, 2 blocked.
#pragma once

#include <cstddef>

void recomp_moderation_load(const char* folder);
int recomp_moderation_save(void);
int recomp_moderation_level(const char* account_id);
int recomp_moderation_is_ignored(const char* account_id);
int recomp_moderation_is_blocked(const char* account_id);
void recomp_moderation_set(const char* account_id, const char* label, int level);
int recomp_moderation_count(void);
int recomp_moderation_get(int index, char* id, size_t id_size, char* label, size_t label_size,
                          int* level);
// The blocked ids joined by ";"; returns the full length even when the buffer holds less.
size_t recomp_moderation_blocked_list(char* buffer, size_t size);
