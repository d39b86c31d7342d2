/* Text translation's entry points for the rest of the program: the per-dispatch hook that
 * swaps strings as the game reaches its text routines, and the debug server's report. */
#ifndef TEXT_XLATE_H
#define TEXT_XLATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* Loads the translation tables of folder for language; the host calls it at start-up. */
int text_xlate_init(const char* folder, const char* language);
void text_xlate_set_language(const char* language);
void text_xlate_on_dispatch(struct CPUState* cpu, uint32_t pc);
int text_xlate_debug_json(const char* sub, char* buf, int size);
/* The GPU uploaded a VRAM rectangle: translated glyphs inside it are drawn again. */
void text_xlate_vram_upload(int x, int y, int w, int h);

#ifdef __cplusplus
}
#endif

#endif
