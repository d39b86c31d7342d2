/* Guest program: one 4:3 frame of a small game sent to the GPU through DMA as an ordering table,
   as games do: a full-screen gradient backdrop, a world of ground and trees (two trees stand past
   the 4:3 edges), and a HUD drawn last (a health bar at the top left, a score box at the top right
   and a marker at the bottom centre). Returns the address of its HUD packets to the runner. */
#include "guest.h"

#include "ws_scene.h"

#define GP1 (*(volatile uint32_t*)0x1F801814u)
#define DPCR (*(volatile uint32_t*)0x1F8010F0u)
#define D2_MADR (*(volatile uint32_t*)0x1F8010A0u)
#define D2_BCR (*(volatile uint32_t*)0x1F8010A4u)
#define D2_CHCR (*(volatile uint32_t*)0x1F8010A8u)
#define END 0x00FFFFFFu
#define XY(x, y) ((((uint32_t)(y)&0x7FFu) << 16) | ((uint32_t)(x)&0x7FFu))
#define WAIT_LIMIT 1000000

/* Each array is one list node: header word (word count, next node), then the packet words. */
static uint32_t s_env[5];
static uint32_t s_mark0[1], s_mark1[1];
static uint32_t s_backdrop[9];
static uint32_t s_ground[6];
static uint32_t s_trees[WS_SCENE_TREES][5];
static uint32_t s_hud[WS_SCENE_HUD_WORDS];
static uint32_t s_info[3];

static uint32_t link(uint32_t words, const uint32_t* next) {
    return words << 24 | (next ? ((uint32_t)(uintptr_t)next & 0xFFFFFFu) : END);
}

static void build(void) {
    static const int32_t tree_x[WS_SCENE_TREES] = {-40, 30, 150, 270, 345};
    uint32_t* hud = s_hud;
    int i;
    s_env[1] = 0xE1000400u; /* drawing to the display area allowed */
    s_env[2] = 0xE3000000u; /* drawing area from (0, 0) */
    s_env[3] = 0xE4000000u | (239u << 10) | 319u;
    s_env[4] = 0xE5000000u; /* no drawing offset */
    s_env[0] = link(4, s_mark0);
    s_mark0[0] = link(0, s_backdrop);

    /* Gouraud quad over the whole picture: dark blue at the top, orange at the horizon. */
    s_backdrop[1] = 0x38402010u;
    s_backdrop[2] = XY(0, 0);
    s_backdrop[3] = 0x00402010u;
    s_backdrop[4] = XY(320, 0);
    s_backdrop[5] = 0x002080F0u;
    s_backdrop[6] = XY(0, 240);
    s_backdrop[7] = 0x002080F0u;
    s_backdrop[8] = XY(320, 240);
    s_backdrop[0] = link(8, s_ground);

    /* Ground: a flat green quad wider than the picture. */
    s_ground[1] = 0x28208030u;
    s_ground[2] = XY(-90, 170);
    s_ground[3] = XY(410, 170);
    s_ground[4] = XY(-90, 240);
    s_ground[5] = XY(410, 240);
    s_ground[0] = link(5, s_trees[0]);

    for (i = 0; i < WS_SCENE_TREES; ++i) {
        s_trees[i][1] = 0x20106010u + (uint32_t)i * 0x00001008u;
        s_trees[i][2] = XY(tree_x[i], 180);
        s_trees[i][3] = XY(tree_x[i] + 40, 180);
        s_trees[i][4] = XY(tree_x[i] + 20, 90);
        s_trees[i][0] = link(4, i + 1 < WS_SCENE_TREES ? s_trees[i + 1] : s_mark1);
    }
    s_mark1[0] = link(0, s_hud);

    /* HUD, one node: three flat rectangles (0x60: colour, position, size). */
    hud[1] = 0x602020E0u; /* health bar, red */
    hud[2] = XY(8, 8);
    hud[3] = 10u << 16 | 64u;
    hud[4] = 0x6020E0E0u; /* score box, yellow */
    hud[5] = XY(248, 8);
    hud[6] = 10u << 16 | 64u;
    hud[7] = 0x60E0E0E0u; /* marker, white */
    hud[8] = XY(140, 220);
    hud[9] = 12u << 16 | 40u;
    hud[0] = link(WS_SCENE_HUD_WORDS - 1, 0);
}

int main(void) {
    int i;
    build();
    GP1 = 0x00000000u; /* reset */
    GP1 = 0x08000001u; /* 320 x 240, NTSC, 15-bit */
    GP1 = 0x05000000u; /* display area at (0, 0) */
    GP1 = 0x06000000u | 0x260u | (0xC60u << 12);
    GP1 = 0x07000000u | 16u | (256u << 10);
    GP1 = 0x03000000u; /* display on */
    GP1 = 0x04000002u; /* DMA: CPU to GP0 */
    DPCR |= 0x800u;    /* channel 2 enabled */
    D2_MADR = (uint32_t)(uintptr_t)s_env & 0xFFFFFFu;
    D2_BCR = 0;
    D2_CHCR = 0x01000401u; /* linked list, from RAM, start */
    for (i = 0; i < WAIT_LIMIT && (D2_CHCR & 0x01000000u); ++i) {}
    if (D2_CHCR & 0x01000000u) {
        guest_fail("ws_scene_guest", "the GPU list never finished");
        return 0;
    }
    guest_printf("ws scene guest: list sent\n");
    s_info[0] = WS_SCENE_INFO_MAGIC;
    s_info[1] = (uint32_t)(uintptr_t)s_hud;
    s_info[2] = (uint32_t)(uintptr_t)(s_hud + WS_SCENE_HUD_WORDS);
    return (int)(uintptr_t)s_info;
}
