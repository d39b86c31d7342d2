// Persistent game options: guest-RAM settings named in game_options.toml, restored at the game's own
// initialising stores from the ".options" values file and written back at process exit.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_GAME_OPTIONS_MAX 32

// Sets up the table (at most 32 options) and reads the values file. mins / maxs may be null.
void game_options_configure(const char* path, const uint32_t* addrs, const int* sizes,
                            const char* const* names, const int32_t* mins, const int32_t* maxs,
                            int count);
// The game's initialising store of an option (generated code calls psx_game_option_store, which
// the core forwards here once registered): the value to store.
int host_game_option_store(uint32_t address, int value);
// The atexit handler: writes the values file (atomically) from guest memory.
void game_options_save_now(void);
// JSON report; returns the text length plus 2 (2 when the report does not fit and the buffer is
// left empty, as every JSON writer does: see json_writer.h).
int game_options_debug_json(char* buf, size_t size);

#ifdef __cplusplus
}
#endif
