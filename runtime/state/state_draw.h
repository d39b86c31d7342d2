/* The small drawing kit of the save-state menu and the rewind strip: an 8x8 font for " " to "Z"
 * (lower case drawn as capitals, anything else as "?") and the controller-button glyphs, drawn
 * into a caller's ARGB image. */
#ifndef PSX_STATE_DRAW_H
#define PSX_STATE_DRAW_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct StateCanvas {
    uint32_t* px;
    int w, h;
    /* Text is clipped at these (exclusive) bounds. */
    int clip_w, clip_h;
    /* Glyph row of the button glyphs and the circle's inner colour. */
    int glyph_y0;
    uint32_t circle_inner;
    /* 0: only cross and circle have shapes of their own (the rewind strip). */
    int has_square;
} StateCanvas;

void state_draw_char(const StateCanvas* c, int x, int y, unsigned char ch, uint32_t colour,
                     int scale);
void state_draw_text(const StateCanvas* c, int x, int y, const char* text, uint32_t colour,
                     int scale);
/* code: 'd' pad, 'x' cross, 's' square, 'o' circle. */
void state_draw_button(const StateCanvas* c, int x, char code);
void state_fill(const StateCanvas* c, int x0, int y0, int x1, int y1, uint32_t colour);

#ifdef __cplusplus
}
#endif

#endif
