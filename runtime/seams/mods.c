/* Stand-in for the mods' translation hooks (subsystem 14) until they are built: no translation
 * tables ship, so the game's own texts are shown and nothing is captured. */
#include <stdint.h>

struct CPUState;

void text_xlate_on_dispatch(struct CPUState* cpu, uint32_t pc) { (void)cpu; (void)pc; }
int text_xlate_init(const char* folder, const char* language) {
    (void)folder; (void)language;
    return 0;
}
void text_xlate_set_language(const char* language) { (void)language; }
void psx_mod_set_adaptive_backdrop_preload(int on) { (void)on; }
