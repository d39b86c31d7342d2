/* Screen colour look-up tables: builds the 32768-entry colour table of a screen kind (CRT gamma
 * and gain, phosphor-to-output gamut matrix, black lift, sRGB encoding) and maps colours through
 * it. The GPU's display pixel readers build one lazily per kind change. */
#include "sw_color_lut.h"

#include <math.h>
#include <stdlib.h>
#include <string.h>

/* Colour arithmetic happens once, in color_lut_create, which leaves a flat byte table so that
   color_lut_map555 needs just an index and three loads. For a screen other than raw, it joins the
   phosphors' RGB-to-XYZ matrix with the inverse of the output gamut's, then takes each of the
   32768 colours through gamma, that matrix and the sRGB encoder. Raw tables skip all of this and
   carry a flag that color_lut_is_passthrough reads. The caller owns the table and releases it with
   color_lut_destroy. */
const ColorPrimaries kSrgb = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
const ColorPrimaries kDisplayP3 = {0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329};
static const ColorPrimaries kCrtPhosphors = {0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329};
static const ColorPrimaries kTrinitronPhosphors = {0.625, 0.34, 0.28,   0.595,
                                                   0.155, 0.07, 0.3127, 0.329};

static const struct {
    const char* name;
    int kind;
} kScreenNames[] = {
    {"raw", SCREEN_KIND_RAW},
    {"crt", SCREEN_KIND_CRT},
    {"composite", SCREEN_KIND_COMPOSITE},
    {"trinitron", SCREEN_KIND_TRINITRON},
};

/* Response of one screen kind. */
typedef struct ScreenParams {
    const ColorPrimaries* phosphors;
    double default_gamma;
    int gamma_from_strength; /* 0: the strength is ignored */
    double gain;
    double lift;
} ScreenParams;

/* Indexed directly by ScreenKind, so the rows must stay in enum order. The raw row's null
   phosphors would be dereferenced by rgb_to_xyz, hence the early return for raw in
   color_lut_create. */
static const ScreenParams kScreenParams[4] = {
    {NULL, 1.0, 0, 1.0, 0.0}, /* raw: pass-through, never evaluated */
    {&kCrtPhosphors, 2.4, 1, 0.92, 0.004},
    {&kCrtPhosphors, 2.5, 1, 0.9, 0.012},
    {&kTrinitronPhosphors, 2.35, 0, 0.95, 0.002},
};

/* The match is exact and case-sensitive; on failure *kind is left untouched. */
int screen_kind_from_name(const char* name, int* kind) {
    if (!name || !kind) return 0;
    for (size_t i = 0; i < sizeof kScreenNames / sizeof kScreenNames[0]; ++i) {
        if (strcmp(name, kScreenNames[i].name) == 0) {
            *kind = kScreenNames[i].kind;
            return 1;
        }
    }
    return 0;
}

/* Divides the adjugate by the determinant, which must not be zero. The result is gathered in t
   first, so out may be the same array as m. */
void mat_inverse(const double m[3][3], double out[3][3]) {
    double c00 = m[1][1] * m[2][2] - m[1][2] * m[2][1];
    double c01 = m[1][2] * m[2][0] - m[1][0] * m[2][2];
    double c02 = m[1][0] * m[2][1] - m[1][1] * m[2][0];
    double det = m[0][0] * c00 + m[0][1] * c01 + m[0][2] * c02;
    double t[3][3] = {
        {c00, m[0][2] * m[2][1] - m[0][1] * m[2][2], m[0][1] * m[1][2] - m[0][2] * m[1][1]},
        {c01, m[0][0] * m[2][2] - m[0][2] * m[2][0], m[0][2] * m[1][0] - m[0][0] * m[1][2]},
        {c02, m[0][1] * m[2][0] - m[0][0] * m[2][1], m[0][0] * m[1][1] - m[0][1] * m[1][0]},
    };
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r][c] = t[r][c] / det;
}

static void mat_mul(const double a[3][3], const double b[3][3], double out[3][3]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c];
}

/* Each primary's y, and the white's, must be non-zero because the columns are scaled to Y = 1 by
   dividing by it. */
void rgb_to_xyz(const ColorPrimaries* p, double out[3][3]) {
    const double xy[3][2] = {{p->rx, p->ry}, {p->gx, p->gy}, {p->bx, p->by}};
    double m[3][3];
    for (int c = 0; c < 3; ++c) {
        double x = xy[c][0], y = xy[c][1];
        m[0][c] = x / y;
        m[1][c] = 1.0;
        m[2][c] = (1.0 - x - y) / y;
    }
    const double w[3] = {p->wx / p->wy, 1.0, (1.0 - p->wx - p->wy) / p->wy};
    double inv[3][3];
    mat_inverse(m, inv);
    for (int c = 0; c < 3; ++c) {
        /* s is the amount of this primary needed for R = G = B = 1 to add up to the white point. */
        double s = inv[c][0] * w[0] + inv[c][1] * w[1] + inv[c][2] * w[2];
        for (int r = 0; r < 3; ++r) out[r][c] = m[r][c] * s;
    }
}

/* Repeating the top bits makes the range reach both ends: 0 gives 0, 16 gives 132 and 31 gives
   255. */
static uint8_t expand5(unsigned c) { return (uint8_t)(c << 3 | c >> 2); }

static uint8_t encode_srgb_byte(double v, double lift) {
    /* The gamut matrix can push a channel below 0 or above 1, so it is clamped before the lift.
       With a lift of 0.002, black encodes as 12.92 * 0.002 * 255 + 0.5, which truncates to 7. */
    v = v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v;
    double e = v * (1.0 - lift) + lift;
    double d = e <= 0.0031308 ? 12.92 * e : 1.055 * pow(e, 0.4166666666666667) - 0.055;
    if (d < 0.0) return 0;
    if (d > 1.0) return 255;
    return (uint8_t)(d * 255.0 + 0.5);
}

uint8_t* color_lut_create(const ColorLutConfig* config) {
    uint8_t* table = (uint8_t*)calloc(COLOR_LUT_BYTES, 1);
    if (!table) return NULL;
    /* Kinds the system never produces (above 3) are treated as raw. */
    if (!config || config->kind == SCREEN_KIND_RAW || config->kind > SCREEN_KIND_TRINITRON) {
        for (unsigned i = 0; i < 32768; ++i) {
            table[3 * i] = expand5(i & 31);
            table[3 * i + 1] = expand5((i >> 5) & 31);
            table[3 * i + 2] = expand5((i >> 10) & 31);
        }
        table[COLOR_LUT_FLAG_OFFSET] = 1;
        return table;
    }
    const ScreenParams* sp = &kScreenParams[config->kind];
    double gamma = sp->default_gamma;
    /* Strengths 0, 0.5 and 1 give gammas 2.4, 2.6 and 2.8, and larger ones stay at 2.8. A negative
       strength keeps the default. */
    if (sp->gamma_from_strength && config->strength >= 0.0)
        gamma = config->strength > 1.0 ? 2.8 : 2.4 + 0.4 * config->strength;

    double out_m[3][3], out_inv[3][3], in_m[3][3], m[3][3];
    rgb_to_xyz(config->gamut == 1 ? &kDisplayP3 : &kSrgb, out_m);
    mat_inverse(out_m, out_inv);
    rgb_to_xyz(sp->phosphors, in_m);
    /* Phosphor RGB goes to XYZ first, then to output RGB, so the order of the factors matters. All
       the primaries share one white point, which keeps greys neutral. */
    mat_mul(out_inv, in_m, m);

    /* Linear light of each 5-bit level after gamma and gain (32 distinct values). */
    double level[32];
    for (int c = 0; c < 32; ++c) {
        double v = pow((double)c / 31.0, gamma) * sp->gain;
        level[c] = v < 1.0 ? v : 1.0;
    }
    for (unsigned i = 0; i < 32768; ++i) {
        double rgb[3] = {level[i & 31], level[(i >> 5) & 31], level[(i >> 10) & 31]};
        for (int ch = 0; ch < 3; ++ch) {
            double v = m[ch][0] * rgb[0] + m[ch][1] * rgb[1] + m[ch][2] * rgb[2];
            table[3 * i + ch] = encode_srgb_byte(v, sp->lift);
        }
    }
    /* The flag byte is still 0 here from calloc, marking the table as not pass-through. */
    return table;
}

void color_lut_destroy(uint8_t* table) { free(table); }

int color_lut_is_passthrough(const uint8_t* table) {
    return table ? table[COLOR_LUT_FLAG_OFFSET] : 0;
}

void color_lut_map555(const uint8_t* table, uint16_t color, uint8_t* r, uint8_t* g, uint8_t* b) {
    /* Bit 15 is dropped to stay inside the table: 0x8001 reads entry 1, at byte 3. */
    const uint8_t* e = table + 3u * (color & 0x7FFFu);
    if (r) *r = e[0];
    if (g) *g = e[1];
    if (b) *b = e[2];
}
