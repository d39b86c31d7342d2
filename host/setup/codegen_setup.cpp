// This game's setup-host record and the forwarders the host start-up calls.
#include "codegen_setup.h"

#include "codegen_host.h"

extern "C" {

// Supplies this game's names, environment variables, paths and texts as one constant record, and
// forwards the start-up calls to the setup host. The values match CodegenConfig's fields by
// position and all have the same type, so two swapped entries would still compile.
const CodegenConfig kCodegenConfig = {
    "Ferrowrath",
    "FERROWRATHRECOMP_PROJECT_ROOT",
    "FERROWRATHRECOMP_BUILD_DIR",
    "FERROWRATHRECOMP_FORCE_SETUP",
    "zandrel/zandrel_cli.py",
    "game.toml",
    "game.toml",
    "generated/TQRX_481.07_dispatch.c",
    "build/release",
    "psx-runtime",
    "Ferrowrath_Recompiled",
    "Uses your legal disc with the local zandrel SDK to generate BIOS + game C, then cmake --build "
    "and restart.",
    "Uses your legal disc with the local zandrel SDK to generate BIOS + game C, then quits and "
    "rebuilds via a "
    "helper.",
    "Uses your legal disc with the local zandrel SDK to generate BIOS + game C. Rebuild manually, "
    "then relaunch.",
};

void psx_game_codegen_setup_apply(RecompLauncherCConfig* config) {
  zandrel_codegen_host_apply(config, &kCodegenConfig);
}

void psx_game_codegen_forward_if_built(int argc, char** argv) {
  zandrel_codegen_host_forward_if_built(&kCodegenConfig, argc, argv);
}

// Passes on the disc path alone; the other two forwarders hand over the record as well.
void psx_game_codegen_relaunch_or_exit(const char* disc_path) {
  zandrel_codegen_host_relaunch_or_exit(disc_path);
}
}
