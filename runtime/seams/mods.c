/* Stand-in for mods (subsystem 14) until it is built: the mod runtime starts with no package
 * installed, so nothing is selected, committed or activated, the disc is the stock image, no
 * per-dispatch hook does anything and no function-entry hook is registered. */
#include <stddef.h>
#include <stdint.h>

struct CPUState;

void mod_runtime_on_dispatch(uint32_t pc) { (void)pc; }
void text_xlate_on_dispatch(struct CPUState* cpu, uint32_t pc) { (void)cpu; (void)pc; }
int psx_mod_function_entry(struct CPUState* cpu, uint32_t address) {
    (void)cpu; (void)address;
    return 0;
}
int psx_mod_function_entry_active(void) { return 0; }

static void clear_error(char* error, size_t size) {
    if (error && size) error[0] = '\0';
}

int mod_runtime_initialize(const char* mods_dir, const char* game_id, uint32_t entry_pc,
                           const char* exe_path, char* error, size_t error_size) {
    (void)mods_dir; (void)game_id; (void)entry_pc; (void)exe_path;
    clear_error(error, error_size);
    return 1;
}
int mod_runtime_commit(const char* disc_path, char* error, size_t error_size) {
    (void)disc_path;
    clear_error(error, error_size);
    return 1;
}
int mod_runtime_clear_for_netplay(char* error, size_t error_size) {
    clear_error(error, error_size);
    return 1;
}
const char* mod_runtime_effective_disc_path(void) { return ""; }
void mod_runtime_activate_plugins(void) {}
void mod_runtime_enable_disc_patches(void) {}
void mod_runtime_on_savestate_loaded(void) {}
/* No translation tables ship: the game's own texts are shown. */
int text_xlate_init(const char* folder, const char* language) {
    (void)folder; (void)language;
    return 0;
}
void text_xlate_set_language(const char* language) { (void)language; }
void psx_mod_set_adaptive_backdrop_preload(int on) { (void)on; }
