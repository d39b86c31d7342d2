/* The demo's portable logic, built for the console and for the host: the scripted sequence as a
 * state machine, the CD data file's layout and checksum, the memory-card save record, the
 * integer model of the GTE perspective transform the demo checks against, and text layout. */
#ifndef DEMO_LOGIC_H
#define DEMO_LOGIC_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------ scripted sequence */
typedef enum DemoStep {
    DEMO_STEP_VSYNC = 0, /* VSync event opened, enabled and waited for */
    DEMO_STEP_ROOT_COUNTER,
    DEMO_STEP_PAD,
    DEMO_STEP_CD_FILE,
    DEMO_STEP_GTE,
    DEMO_STEP_GPU,
    DEMO_STEP_SPU,
    DEMO_STEP_MEMCARD,
    DEMO_STEP_FRAMES, /* a few animated frames paced by VSync */
    DEMO_STEP_DONE,
    DEMO_STEP_COUNT
} DemoStep;

typedef struct DemoScript {
    DemoStep step;
    uint32_t checks;   /* checks reported */
    uint32_t failures; /* of which failed */
    uint32_t skipped;  /* steps not run because an earlier one they need failed */
    uint32_t cd_ok;    /* the data file loaded: the SPU step plays its sample */
} DemoScript;

void demo_script_init(DemoScript* s);
const char* demo_step_name(DemoStep step);
/* Records one check of the current step. */
void demo_script_check(DemoScript* s, int ok);
/* Moves to the next step that can run and returns it; DEMO_STEP_DONE stays. The SPU step needs
 * the sample from the CD file and is skipped (counted once) when that step failed. */
DemoStep demo_script_advance(DemoScript* s);
/* 0 when every check passed and something was checked. */
int demo_script_exit_code(const DemoScript* s);

/* ------------------------------------------------------------------ CRC-32 (IEEE, as zlib) */
uint32_t demo_crc32(uint32_t crc, const uint8_t* data, size_t n);

/* ------------------------------------------------------------------ CD data file DEMO.DAT
 * Little-endian header of 32 bytes, then the sections back to back:
 *   0 magic "ZDEMODAT"   8 version (1)   12 section count   16 payload bytes (after the header)
 *  20 CRC-32 of the payload   24 reserved (0)   28 reserved (0)
 * Each section: 4-byte tag, 4-byte length, the bytes, padded to a multiple of 4. */
#define DEMO_DAT_HEADER_BYTES 32u
#define DEMO_DAT_VERSION 1u
#define DEMO_DAT_MAX_SECTIONS 8u

typedef struct DemoSection {
    char tag[5];
    uint32_t offset; /* from the start of the file */
    uint32_t length;
} DemoSection;

typedef struct DemoDataFile {
    uint32_t section_count;
    uint32_t payload_bytes;
    uint32_t crc;
    DemoSection sections[DEMO_DAT_MAX_SECTIONS];
} DemoDataFile;

typedef enum DemoDatError {
    DEMO_DAT_OK = 0,
    DEMO_DAT_SHORT, /* fewer bytes than the header says */
    DEMO_DAT_MAGIC,
    DEMO_DAT_BAD_VERSION,
    DEMO_DAT_TOO_MANY, /* more sections than the demo keeps */
    DEMO_DAT_SECTION,  /* a section runs past the payload */
    DEMO_DAT_CRC
} DemoDatError;

DemoDatError demo_dat_parse(const uint8_t* data, uint32_t size, DemoDataFile* out);
const char* demo_dat_error_text(DemoDatError e);
/* The section with the tag, or null. */
const DemoSection* demo_dat_find(const DemoDataFile* f, const char* tag);

/* ------------------------------------------------------------------ memory-card save */
#define DEMO_CARD_SECTOR_BYTES 128u
#define DEMO_SAVE_NAME "BADEMO-00000ZDEMO"

typedef struct DemoSave {
    uint32_t runs;        /* how many times the demo has saved on this card */
    uint32_t frames;      /* VSync count at the save */
    uint32_t data_crc;    /* CRC-32 of the CD file's payload */
    uint32_t pad_buttons; /* pad 1 buttons seen */
} DemoSave;

/* The save's first sector: "SC" header, icon flag, block count, the title, then the record at
 * 0x60 and its CRC-32 at 0x70. */
void demo_save_encode(const DemoSave* s, uint8_t out[DEMO_CARD_SECTOR_BYTES]);
/* 1 when the sector holds a demo save with an intact record. */
int demo_save_decode(const uint8_t in[DEMO_CARD_SECTOR_BYTES], DemoSave* s);
/* Directory frame (sectors 1..15) of a one-block file with the name: state 51h, size 8192,
 * no next block, XOR checksum in the last byte. */
void demo_card_dir_frame(const char* name, uint8_t out[DEMO_CARD_SECTOR_BYTES]);
/* 1 when the frame is free (state A0h) or already names the file. */
int demo_card_frame_usable(const uint8_t frame[DEMO_CARD_SECTOR_BYTES], const char* name);
/* 1 when sector 0 is a formatted card header ("MC", XOR checksum). */
int demo_card_formatted(const uint8_t sector0[DEMO_CARD_SECTOR_BYTES]);

/* ------------------------------------------------------------------ GTE model */
typedef struct DemoVec3 {
    int16_t x, y, z;
} DemoVec3;

typedef struct DemoGteSetup {
    int16_t rot[3][3]; /* 1.3.12 fixed point */
    int32_t tr[3];
    int32_t ofx, ofy; /* 16.16 screen offset */
    uint16_t h;       /* projection plane distance */
} DemoGteSetup;

/* A rotation about Y then X by angles in 1/4096 turns, from a 16-entry sine table. */
void demo_gte_rotation(int angle_y, int angle_x, int16_t rot[3][3]);
int16_t demo_sin(int angle);
int16_t demo_cos(int angle);
/* Screen X and Y and the depth (SZ3) of RTPS for v, by plain integer arithmetic (exact
 * division where the GTE uses its reciprocal approximation: the two may differ by one). */
void demo_gte_project(const DemoGteSetup* g, const DemoVec3* v, int* sx, int* sy, int* sz);

/* ------------------------------------------------------------------ text */
#define DEMO_FONT_FIRST 0x20
#define DEMO_FONT_COUNT 96
/* Glyph index in the font texture for a character; unknown characters draw as '?'. */
int demo_glyph_index(char c);
/* Texture page coordinates (u, v) of a glyph in the 16-glyph-wide font sheet. */
void demo_glyph_uv(int index, int* u, int* v);

/* 15-bit VRAM colour of an 8-bit-per-channel RGB triple (as the GPU truncates it). */
uint16_t demo_rgb15(uint32_t r, uint32_t g, uint32_t b);

#ifdef __cplusplus
}
#endif

#endif
