/* The save-state menu image: a 640x480 panel listing three of the twelve slots with thumbnails and
 * save times, and in place of both the reason for a slot file a load would refuse (damaged,
 * truncated, another build, BIOS or game). The host opens it, moves the selection and submits
 * requests; this file only keeps what the picture needs and rebuilds it when something visible
 * changed. */
#include "psx_savestate.h"
#include "savestate_internal.h"
#include "state_draw.h"

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>

#define PANEL_W 640
#define PANEL_H 480
#define MENU_ACTION 6

static int s_open;
static int s_selected;
static int s_dirty = 1;
static uint32_t s_panel[PANEL_W * PANEL_H];
static uint32_t s_thumbs[PSX_SAVESTATE_SLOTS][SAVESTATE_THUMB_W * SAVESTATE_THUMB_H];
static int s_have_thumb[PSX_SAVESTATE_SLOTS];

/* What the last check of a slot file found, kept while the file is the same one: a check reads
 * and inflates the whole file. */
typedef struct SlotCheck {
    int valid;
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime;
    int loadable;
    char reason[160];
} SlotCheck;
static SlotCheck s_checks[PSX_SAVESTATE_SLOTS];

static const SlotCheck* slot_check(int slot) {
    SlotCheck* c = &s_checks[slot];
    char path[600];
    struct stat st;
    if (!savestate_slot_path(slot, path, sizeof path) || stat(path, &st) != 0) {
        c->valid = 0;
        return NULL;
    }
    if (c->valid && c->dev == st.st_dev && c->ino == st.st_ino && c->size == st.st_size &&
        c->mtime.tv_sec == st.st_mtim.tv_sec && c->mtime.tv_nsec == st.st_mtim.tv_nsec)
        return c;
    c->loadable = savestate_slot_compatible(slot, c->reason, sizeof c->reason);
    c->valid = 1;
    c->dev = st.st_dev;
    c->ino = st.st_ino;
    c->size = st.st_size;
    c->mtime = st.st_mtim;
    return c;
}

int psx_savestate_menu_set_state(int open, int slot) {
    if (slot < 0) slot = 0;
    if (slot > PSX_SAVESTATE_SLOTS - 1) slot = PSX_SAVESTATE_SLOTS - 1;
    open = open ? 1 : 0;
    if (open != s_open || slot != s_selected) s_dirty = 1;
    s_open = open;
    s_selected = slot;
    return open;
}

void psx_savestate_menu_note_slots_changed(void) {
    memset(s_checks, 0, sizeof s_checks);
    s_dirty = 1;
}
int psx_savestate_menu_needs_present(void) { return s_open; }

/* How much of `text` goes on a line of `columns` characters: up to the last blank that lets the
 * line fit, so that words and numbers stay whole; a word longer than the line is cut. */
static size_t wrapped_line_length(const char* text, size_t columns) {
    const size_t n = strlen(text);
    if (n <= columns) return n;
    for (size_t i = columns; i > 0; --i)
        if (text[i] == ' ') return i;
    return columns;
}

static void draw_card(const StateCanvas* c, int slot, int top) {
    const int sel = slot == s_selected;
    state_fill(c, 28, top, 611, top + 107, sel ? 0xFFFFD24Du : 0xFF303746u);
    state_fill(c, 29, top + 1, 610, top + 106, sel ? 0xFF2B2830u : 0xFF191D27u);
    char text[48];
    snprintf(text, sizeof text, "SLOT %02d", slot);
    state_draw_text(c, 46, top + 18, text, sel ? 0xFFFFD24Du : 0xFFE2E5EBu, 1);
    const SlotCheck* check = savestate_slot_exists(slot) ? slot_check(slot) : NULL;
    if (check && !check->loadable) {
        /* A file a load would refuse: no picture and no date that would pass it off as a save. */
        state_fill(c, 146, top + 3, 281, top + 104, 0xFFB03A3Au);
        state_fill(c, 147, top + 4, 280, top + 103, 0xFF3A1C22u);
        state_draw_text(c, 170, top + 46, "CANNOT LOAD", 0xFFFF8A80u, 1);
        state_draw_text(c, 306, top + 26, "WILL NOT LOAD:", 0xFFFF8A80u, 1);
        enum { COLUMNS = 37, LINES = 5 };
        const char* rest = check->reason;
        for (int line = 0; line < LINES; ++line) {
            while (*rest == ' ') ++rest;
            if (!*rest) break;
            const size_t len = wrapped_line_length(rest, COLUMNS);
            char part[COLUMNS + 1];
            memcpy(part, rest, len);
            part[len] = '\0';
            state_draw_text(c, 306, top + 40 + 10 * line, part, 0xFFE2B8B8u, 1);
            rest += len;
        }
        if (sel) state_draw_text(c, 524, top + 94, "SELECT", 0xFFFFD24Du, 1);
        return;
    }
    if (s_have_thumb[slot]) {
        for (int dy = 0; dy < 102; ++dy)
            for (int dx = 0; dx < 136; ++dx)
                s_panel[(top + 3 + dy) * PANEL_W + 146 + dx] =
                    s_thumbs[slot][(dy * 96 / 102) * SAVESTATE_THUMB_W + dx * 128 / 136] |
                    0xFF000000u;
    } else {
        state_fill(c, 146, top + 3, 281, top + 104, 0xFF3A4352u);
        state_fill(c, 147, top + 4, 280, top + 103, 0xFF242A35u);
        state_draw_text(c, 197, top + 46, "NEW", 0xFF707887u, 1);
    }
    int64_t mtime = 0;
    if (savestate_slot_mtime(slot, &mtime)) {
        time_t t = (time_t)mtime;
        struct tm tm;
        localtime_r(&t, &tm);
        strftime(text, sizeof text, "%Y-%m-%d %H:%M", &tm);
    } else {
        snprintf(text, sizeof text, "NEW SLOT");
    }
    state_draw_text(c, 306, top + 42, text, sel ? 0xFFFFFFFFu : 0xFFB2B8C2u, 1);
    if (sel) state_draw_text(c, 524, top + 82, "SELECT", 0xFFFFD24Du, 1);
}

static void rebuild(void) {
    const StateCanvas c = {s_panel, PANEL_W, PANEL_H, PANEL_W, PANEL_H, 426, 0xFF171B25u, 1};
    state_fill(&c, 0, 0, PANEL_W - 1, PANEL_H - 1, 0xFF0F1118u);
    state_fill(&c, 0, 0, PANEL_W - 1, 45, 0xFF171B25u);
    state_fill(&c, 0, 410, PANEL_W - 1, PANEL_H - 1, 0xFF171B25u);
    state_draw_text(&c, 24, 14, "SAVE STATES", 0xFFFFD24Du, 2);
    char label[32] = "";
    psx_core_key_label(MENU_ACTION, label, sizeof label);
    char text[64];
    snprintf(text, sizeof text, "%s MENU", label[0] ? label : "F7");
    state_draw_text(&c, 432, 18, text, 0xFFB8BDC8u, 1);
    for (int slot = 0; slot < PSX_SAVESTATE_SLOTS; ++slot)
        s_have_thumb[slot] =
            savestate_read_thumb(slot, s_thumbs[slot], SAVESTATE_THUMB_W, SAVESTATE_THUMB_H);
    int first = s_selected - 1;
    if (first < 0) first = 0;
    if (first > 9) first = 9;
    snprintf(text, sizeof text, "%02d-%02d OF 00-%02d", first, first + 2, PSX_SAVESTATE_SLOTS - 1);
    state_draw_text(&c, 24, 42, text, 0xFF7F8796u, 1);
    for (int i = 0; i < 3; ++i) draw_card(&c, first + i, 58 + 114 * i);
    state_draw_button(&c, 32, 'd');
    state_draw_text(&c, 56, 428, "SLOT", 0xFFE2E5EBu, 1);
    state_draw_button(&c, 132, 'x');
    state_draw_text(&c, 156, 428, "LOAD", 0xFFE2E5EBu, 1);
    state_draw_button(&c, 230, 's');
    state_draw_text(&c, 254, 428, "SAVE", 0xFFE2E5EBu, 1);
    state_draw_button(&c, 328, 'o');
    state_draw_text(&c, 352, 428, "BACK", 0xFFE2E5EBu, 1);
    state_draw_text(&c, 32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK",
                    0xFFB8BDC8u, 1);
}

int psx_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height) {
    if (!s_open) {
        if (pixels) *pixels = NULL;
        if (width) *width = 0;
        if (height) *height = 0;
        return 0;
    }
    if (s_dirty) {
        rebuild();
        s_dirty = 0;
    }
    if (pixels) *pixels = s_panel;
    if (width) *width = PANEL_W;
    if (height) *height = PANEL_H;
    return 1;
}

int psx_savestate_menu_dirty(void) { return s_dirty; }
