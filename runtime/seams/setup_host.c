/* Stand-in for the setup host (generate and rebuild through the project tool, the toolchain, the
 * self-check report) until it is built: no codegen configuration is linked, so the self-check
 * answers with its error object, the launcher gets no setup hooks, and a relaunch can only start
 * a program whose path the launcher recorded. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

struct RecompLauncherCConfig;

/* The launcher's record of the rebuilt program; absent in programs without the launcher. */
__attribute__((weak)) int recomp_launcher_relaunch_exe(char* buffer, size_t size);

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

/* No setup host: the configuration record keeps no setup fields. */
void psx_game_codegen_setup_apply(struct RecompLauncherCConfig* config) { (void)config; }

void psx_game_codegen_relaunch_or_exit(const char* disc_path) {
    (void)disc_path;
    char path[512] = "";
    if (!recomp_launcher_relaunch_exe || !recomp_launcher_relaunch_exe(path, sizeof path) || !path[0]) {
        fputs("zandrel-codegen: relaunch requested but no path\n", stderr);
        exit(1);
    }
    fprintf(stderr, "zandrel-codegen: relaunching %s\n", path);
    fflush(stderr);
    fflush(stdout);
    char* const args[] = {path, (char*)"--launcher", NULL};
    execv(path, args);
    fprintf(stderr, "zandrel-codegen: execv failed: %s\n", strerror(errno));
    exit(1);
}
