/* Screen colour look-up tables: for each screen kind, a table mapping every 15-bit PS1 colour to
 * 8-bit R, G, B through a CRT gamma and gain, the screen's phosphor gamut converted to sRGB or
 * Display P3, a black lift and the sRGB transfer curve. Plain C. */
#ifndef SW_COLOR_LUT_H
#define SW_COLOR_LUT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef enum ScreenKind {
    SCREEN_KIND_RAW = 0,
    SCREEN_KIND_CRT = 1,
    SCREEN_KIND_COMPOSITE = 2,
    SCREEN_KIND_TRINITRON = 3
} ScreenKind;

typedef struct ColorLutConfig {
    uint32_t kind;   /* ScreenKind */
    double strength; /* negative: the kind's default gamma */
    uint32_t gamut;  /* 1: Display P3 output; otherwise sRGB */
} ColorLutConfig;

/* Chromaticities x, y of red, green, blue and white. */
typedef struct ColorPrimaries {
    double rx, ry, gx, gy, bx, by, wx, wy;
} ColorPrimaries;

extern const ColorPrimaries kSrgb;
extern const ColorPrimaries kDisplayP3;

/* A table is COLOR_LUT_BYTES bytes: R, G, B of colour i at byte 3 * i, then the pass-through
 * flag at COLOR_LUT_FLAG_OFFSET. */
#define COLOR_LUT_FLAG_OFFSET 98304
#define COLOR_LUT_BYTES 98305

/* 1 and *kind set for exactly "raw", "crt", "composite" or "trinitron"; otherwise 0. */
int screen_kind_from_name(const char* name, int* kind);
/* A new table (null config: pass-through), or null when memory runs out. */
uint8_t* color_lut_create(const ColorLutConfig* config);
void color_lut_destroy(uint8_t* table);
int color_lut_is_passthrough(const uint8_t* table);
void color_lut_map555(const uint8_t* table, uint16_t color, uint8_t* r, uint8_t* g, uint8_t* b);

/* Normalised primary matrix (RGB to XYZ), row-major, and a 3 x 3 inverse. */
void rgb_to_xyz(const ColorPrimaries* primaries, double out[3][3]);
void mat_inverse(const double m[3][3], double out[3][3]);

#ifdef __cplusplus
}
#endif

#endif /* SW_COLOR_LUT_H */
