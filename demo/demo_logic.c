/* The demo's portable logic (see demo_logic.h): no hardware access, so the same file runs in the
 * guest and in the host tests. Only 32-bit arithmetic and 64-bit products; no library calls
 * beyond the memory functions. */
#include "demo_logic.h"

#ifdef ZANDREL_GUEST_HOST
#include <string.h>
#else
#include "guest.h"
#endif

/* ------------------------------------------------------------------ scripted sequence */
static const char* const k_step_names[DEMO_STEP_COUNT] = {
    "vsync", "root_counter", "pad", "cd_file", "gte", "gpu", "spu", "memcard", "frames", "done",
};

/* cd_ok starts at 0 and the functions here can clear it but don't set it, so the SPU step is
   skipped unless the caller sets it once the data file has loaded. */
void demo_script_init(DemoScript* s) {
    memset(s, 0, sizeof *s);
    s->step = DEMO_STEP_VSYNC;
}

const char* demo_step_name(DemoStep step) {
    /* The unsigned cast turns a negative step into a large number, so one comparison rejects both
       ends of the range. */
    return (unsigned)step < DEMO_STEP_COUNT ? k_step_names[step] : "?";
}

void demo_script_check(DemoScript* s, int ok) {
    s->checks++;
    if (!ok) {
        s->failures++;
        if (s->step == DEMO_STEP_CD_FILE) s->cd_ok = 0;
    }
}

/* With cd_ok 0, advancing from DEMO_STEP_GPU adds one to skipped and lands on DEMO_STEP_MEMCARD. */
DemoStep demo_script_advance(DemoScript* s) {
    if (s->step >= DEMO_STEP_DONE) return s->step = DEMO_STEP_DONE;
    DemoStep next = (DemoStep)(s->step + 1);
    if (next == DEMO_STEP_SPU && !s->cd_ok) {
        s->skipped++;
        next = (DemoStep)(next + 1);
    }
    return s->step = next;
}

int demo_script_exit_code(const DemoScript* s) {
    /* A skipped step fails the run even when every check passed, and so does a run that checked
       nothing. */
    return (s->failures == 0 && s->skipped == 0 && s->checks > 0) ? 0 : 1;
}

/* ------------------------------------------------------------------ CRC-32 */
uint32_t demo_crc32(uint32_t crc, const uint8_t* data, size_t n) {
    /* Inverting on entry and again on return lets calls be chained: start with 0, then pass the
       previous result to continue over the next bytes. */
    crc = ~crc;
    for (size_t i = 0; i < n; i++) {
        crc ^= data[i];
        /* 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the polynomial
           is applied without a branch. */
        for (int b = 0; b < 8; b++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

/* ------------------------------------------------------------------ CD data file */
static uint32_t rd32(const uint8_t* p) {
    /* Reading byte by byte gives the same value on any host byte order and needs no alignment,
       which matters because sections may start anywhere in the caller's buffer. */
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static void wr32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

DemoDatError demo_dat_parse(const uint8_t* data, uint32_t size, DemoDataFile* out) {
    /* Clearing first leaves section_count at 0 on every error return, so demo_dat_find on a
       rejected file finds nothing. */
    memset(out, 0, sizeof *out);
    if (size < DEMO_DAT_HEADER_BYTES) return DEMO_DAT_SHORT;
    if (memcmp(data, "ZDEMODAT", 8) != 0) return DEMO_DAT_MAGIC;
    if (rd32(data + 8) != DEMO_DAT_VERSION) return DEMO_DAT_BAD_VERSION;
    uint32_t count = rd32(data + 12), payload = rd32(data + 16);
    /* The size test above keeps this subtraction from wrapping. Bytes after the payload are
       accepted and ignored. */
    if (payload > size - DEMO_DAT_HEADER_BYTES) return DEMO_DAT_SHORT;
    /* This bounds the loop below to the fixed sections array. */
    if (count > DEMO_DAT_MAX_SECTIONS) return DEMO_DAT_TOO_MANY;
    const uint8_t* body = data + DEMO_DAT_HEADER_BYTES;
    if (demo_crc32(0, body, payload) != rd32(data + 20)) return DEMO_DAT_CRC;
    uint32_t at = 0;
    for (uint32_t i = 0; i < count; i++) {
        /* at never passes payload, so the subtraction can't wrap; 8 bytes are the tag and length. */
        if (payload - at < 8u) return DEMO_DAT_SECTION;
        uint32_t len = rd32(body + at + 4);
        uint32_t room = payload - at - 8u;
        /* Comparing len with the room left, instead of adding it to at, keeps a huge length from
           overflowing the test. */
        if (len > room) return DEMO_DAT_SECTION;
        DemoSection* s = &out->sections[i];
        memcpy(s->tag, body + at, 4);
        s->tag[4] = 0;
        s->offset = DEMO_DAT_HEADER_BYTES + at + 8u;
        s->length = len;
        uint32_t padded = (len + 3u) & ~3u;
        /* The last section may lack its padding: with len 5 and room 5, padded is 8 but at moves
           by 8 + 5 and stops exactly at the payload's end. */
        at += 8u + (padded > room ? room : padded);
    }
    out->section_count = count;
    out->payload_bytes = payload;
    out->crc = rd32(data + 20);
    return DEMO_DAT_OK;
}

const char* demo_dat_error_text(DemoDatError e) {
    /* Indexed by DemoDatError, so the order must follow the enum. */
    static const char* const texts[] = {
        "ok",
        "file shorter than its header says",
        "bad magic",
        "unknown version",
        "too many sections",
        "section runs past the payload",
        "payload checksum mismatch",
    };
    return (unsigned)e < sizeof texts / sizeof texts[0] ? texts[e] : "?";
}

/* Compares exactly four bytes, so tag must have at least four. The first of duplicate tags wins,
   and the result points into f. */
const DemoSection* demo_dat_find(const DemoDataFile* f, const char* tag) {
    for (uint32_t i = 0; i < f->section_count; i++)
        if (memcmp(f->sections[i].tag, tag, 4) == 0) return &f->sections[i];
    return NULL;
}

/* ------------------------------------------------------------------ memory-card save */
static uint8_t xor_sum(const uint8_t* p, uint32_t n) {
    uint8_t x = 0;
    for (uint32_t i = 0; i < n; i++) x ^= p[i];
    return x;
}

void demo_save_encode(const DemoSave* s, uint8_t out[DEMO_CARD_SECTOR_BYTES]) {
    static const char title[] = "ZANDREL DEMO SAVE";
    memset(out, 0, DEMO_CARD_SECTOR_BYTES);
    out[0] = 'S';
    out[1] = 'C';
    out[2] = 0x11; /* one icon frame */
    out[3] = 1;    /* one block */
    memcpy(out + 4, title, sizeof title - 1);
    wr32(out + 0x60, s->runs);
    wr32(out + 0x64, s->frames);
    wr32(out + 0x68, s->data_crc);
    wr32(out + 0x6C, s->pad_buttons);
    /* The CRC covers the four words at 0x60 to 0x6F, so it has to be computed after they are
       written. */
    wr32(out + 0x70, demo_crc32(0, out + 0x60, 16));
    memcpy(out + 0x74, "ZDMO", 4);
}

int demo_save_decode(const uint8_t in[DEMO_CARD_SECTOR_BYTES], DemoSave* s) {
    if (in[0] != 'S' || in[1] != 'C' || memcmp(in + 0x74, "ZDMO", 4) != 0) return 0;
    /* Both tests come before the first write, so s is left untouched when 0 is returned. */
    if (demo_crc32(0, in + 0x60, 16) != rd32(in + 0x70)) return 0;
    s->runs = rd32(in + 0x60);
    s->frames = rd32(in + 0x64);
    s->data_crc = rd32(in + 0x68);
    s->pad_buttons = rd32(in + 0x6C);
    return 1;
}

void demo_card_dir_frame(const char* name, uint8_t out[DEMO_CARD_SECTOR_BYTES]) {
    memset(out, 0, DEMO_CARD_SECTOR_BYTES);
    wr32(out, 0x51u);
    wr32(out + 4, 0x2000u);
    out[8] = 0xFF;
    out[9] = 0xFF;
    size_t n = strlen(name);
    /* Names are cut to 20 bytes; the cleared frame supplies the terminating zero that
       demo_card_frame_usable looks for. */
    if (n > 20u) n = 20u;
    memcpy(out + 0x0A, name, n);
    /* Must come last, since it sums the 127 bytes before it. */
    out[127] = xor_sum(out, 127);
}

int demo_card_frame_usable(const uint8_t frame[DEMO_CARD_SECTOR_BYTES], const char* name) {
    uint32_t state = rd32(frame);
    if (state == 0xA0u) return 1;
    size_t n = strlen(name);
    if (n > 20u) n = 20u;
    /* The zero test after the name stops a longer stored name that merely begins with this one
       from matching. */
    return state == 0x51u && memcmp(frame + 0x0A, name, n) == 0 && frame[0x0A + n] == 0;
}

int demo_card_formatted(const uint8_t sector0[DEMO_CARD_SECTOR_BYTES]) {
    return sector0[0] == 'M' && sector0[1] == 'C' && sector0[127] == xor_sum(sector0, 127);
}

/* ------------------------------------------------------------------ GTE model */
/* sin of k/16 turn for k = 0..4, in 1.3.12. */
static const int16_t k_sin16[5] = {0, 1567, 2896, 3784, 4096};

int16_t demo_sin(int angle) {
    /* The mask also wraps negative angles into one turn. */
    angle &= 4095;
    int quadrant = angle >> 10, in = angle & 1023;
    /* Odd quadrants run the table backwards: angle 1280 gives in 256, pos 768, k 3 and the result
       3784. */
    int pos = (quadrant & 1) ? 1024 - in : in; /* position within the rising quarter */
    int k = pos >> 8, frac = pos & 255;
    /* pos reaches 1024 at the peak, where k is 4 and k + 1 would be past the table. */
    int v = k >= 4 ? k_sin16[4] : k_sin16[k] + (((k_sin16[k + 1] - k_sin16[k]) * frac) >> 8);
    return (int16_t)(quadrant >= 2 ? -v : v);
}

int16_t demo_cos(int angle) { return demo_sin(angle + 1024); }

void demo_gte_rotation(int angle_y, int angle_x, int16_t rot[3][3]) {
    int32_t cy = demo_cos(angle_y), sy = demo_sin(angle_y);
    int32_t cx = demo_cos(angle_x), sx = demo_sin(angle_x);
    /* Rx * Ry */
    rot[0][0] = (int16_t)cy;
    rot[0][1] = 0;
    rot[0][2] = (int16_t)sy;
    /* A product of two 1.3.12 values has 24 fraction bits; the shift brings it back to 12. */
    rot[1][0] = (int16_t)((sx * sy) >> 12);
    rot[1][1] = (int16_t)cx;
    rot[1][2] = (int16_t)((-sx * cy) >> 12);
    rot[2][0] = (int16_t)((-cx * sy) >> 12);
    rot[2][1] = (int16_t)sx;
    rot[2][2] = (int16_t)((cx * cy) >> 12);
}

static int32_t clamp32(int64_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : (v > hi ? hi : (int32_t)v);
}

void demo_gte_project(const DemoGteSetup* g, const DemoVec3* v, int* sx, int* sy, int* sz) {
    int32_t ir[3];
    for (int r = 0; r < 3; r++) {
        /* The translation is scaled by 4096 to match the rotation's 12 fraction bits, in 64 bits
           so the sum can't overflow. */
        int64_t mac = (int64_t)g->tr[r] * 4096 + (int64_t)g->rot[r][0] * v->x +
                      (int64_t)g->rot[r][1] * v->y + (int64_t)g->rot[r][2] * v->z;
        /* The GTE shifts arithmetically (rounds towards minus infinity). */
        ir[r] = clamp32(mac >> 12, -0x8000, 0x7FFF);
    }
    int32_t z = clamp32(ir[2], 0, 0xFFFF);
    int32_t div = 0x1FFFF;
    /* Passing this test also means z is at least 1, so the division below never sees zero;
       otherwise the largest quotient stays. */
    if (z * 2 > (int32_t)g->h) {
        /* Computes h / z in 16.16, rounded by taking one extra bit and halving: h 256 and z 1024
           give 16384, a quarter. */
        uint32_t q = ((uint32_t)g->h * 0x20000u / (uint32_t)z + 1u) / 2u;
        div = q > 0x1FFFFu ? 0x1FFFF : (int32_t)q;
    }
    int32_t x = (int32_t)(((int64_t)div * ir[0] + g->ofx) >> 16);
    int32_t y = (int32_t)(((int64_t)div * ir[1] + g->ofy) >> 16);
    *sx = clamp32(x, -0x400, 0x3FF);
    *sy = clamp32(y, -0x400, 0x3FF);
    *sz = z;
}

/* ------------------------------------------------------------------ text */
int demo_glyph_index(char c) {
    /* The cast keeps bytes from 80h up positive where char is signed, so they fall to '?' by the
       upper bound. */
    int code = (unsigned char)c;
    if (code < DEMO_FONT_FIRST || code >= DEMO_FONT_FIRST + DEMO_FONT_COUNT) code = '?';
    return code - DEMO_FONT_FIRST;
}

/* 'A' has index 33, which gives u 8 and v 16. */
void demo_glyph_uv(int index, int* u, int* v) {
    *u = (index % 16) * 8;
    *v = (index / 16) * 8;
}

uint16_t demo_rgb15(uint32_t r, uint32_t g, uint32_t b) {
    /* Red takes the low five bits and blue the high ones: 255, 128, 0 becomes 0x021F. */
    return (uint16_t)(((r >> 3) & 31u) | (((g >> 3) & 31u) << 5) | (((b >> 3) & 31u) << 10));
}
