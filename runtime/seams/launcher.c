/* Stand-in for the launcher core and its setup host (subsystem 15) until they are built: no
 * launcher window exists, no boot-timing report is kept, and the setup self-check has no codegen
 * host configuration linked, which it reports as its own error object. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void launcher_boot_timing_mark(const char* mark) { (void)mark; }

/* "--setup-selfcheck" anywhere after the program name answers and ends the process. */
void psx_game_codegen_forward_if_built(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i] && strcmp(argv[i], "--setup-selfcheck") == 0) {
            fputs("{\"error\": \"no codegen host config linked\"}\n", stdout);
            fflush(stdout);
            exit(1);
        }
    }
}

void recomp_launcher_set_preserve_sdl(int preserve) { (void)preserve; }
