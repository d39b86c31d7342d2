/* Runner of the devices guest program: resets the DMA controller, MDEC and serial port, plugs a
 * digital pad holding X and a fresh memory card into port 1, runs the program, prints its console
 * and checks that the card sector it wrote reached the card file. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dma_controller.h"
#include "harness_runtime.h"
#include "mdec_decoder.h"
#include "memcard_files.h"
#include "psx_guest_tty.h"
#include "sio_port.h"

int main(int argc, char** argv) {
    static CPUState cpu;
    static uint8_t tty[PSX_GUEST_TTY_RING_BYTES];
    static uint8_t card[MEMCARD_BYTES];
    char dir[] = "/tmp/zandrel_dev_ports_XXXXXX";
    char path[sizeof dir + 16];
    uint32_t entry = 0;
    if (argc != 2) {
        fprintf(stderr, "usage: %s <program.exe>\n", argv[0]);
        return 2;
    }
    if (!mkdtemp(dir)) return 2;
    if (!harness_boot(&cpu, argv[1], &entry)) return 2;
    dma_init();
    mdec_init();
    sio_init();
    memcard_init_slots(dir, NULL);
    sio_set_pad_connected(0, 1);
    sio_set_pad_state_slot(0, 0xBFFFu);
    harness_run_from(&cpu, entry);
    fwrite(tty, 1, psx_guest_tty_snapshot(tty, sizeof tty, NULL), stdout);

    snprintf(path, sizeof path, "%s/card1.mcd", dir);
    FILE* f = fopen(path, "rb");
    size_t got = f ? fread(card, 1, sizeof card, f) : 0;
    if (f) fclose(f);
    int same = got == sizeof card;
    for (int i = 0; i < 128 && same; ++i) same = card[16 * 128 + i] == (uint8_t)(i * 7 + 3);
    printf("%s card_file\n", same ? "PASS" : "FAIL");
    remove(path);
    snprintf(path, sizeof path, "%s/card2.mcd", dir);
    remove(path);
    /* The cards' lock files stay put for the whole run: the folder goes with them. */
    snprintf(path, sizeof path, "%s/card1.mcd.lock", dir);
    remove(path);
    snprintf(path, sizeof path, "%s/card2.mcd.lock", dir);
    remove(path);
    remove(dir);
    return 0;
}
