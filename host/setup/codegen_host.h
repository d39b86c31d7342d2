// The setup host: finds the project's source tree, makes a cmake/clang toolchain available, runs
// the project tool (generate, rebuild), writes the disc and BIOS sidecars and relaunches the
// rebuilt program. Driven by a CodegenConfig; hooks are placed into the launcher's record.
#pragma once

#include <cstddef>

#include "codegen_setup.h"

extern "C" {
void zandrel_codegen_host_apply(RecompLauncherCConfig* config, const CodegenConfig* cfg);
void zandrel_codegen_host_forward_if_built(const CodegenConfig* cfg, int argc, char** argv);
[[noreturn]] void zandrel_codegen_host_relaunch_or_exit(const char* disc_path);
int zandrel_codegen_host_sources_missing(const CodegenConfig* cfg);

// The project root as the setup host resolves it (the program's own folder chain or the
// configured environment variable), discovering it when none is known: 1 and the folder, or 0.
int zandrel_codegen_host_project_root(const CodegenConfig* cfg, char* out, size_t size);

// The launcher hooks (public so the tests can drive them without a window).
int host_prepare_generate(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                          SetupProgressFn progress, void* user);
int host_rebuild_game(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                      SetupProgressFn progress, void* user);
int host_pgo_optimize(const char* disc, char* out, size_t out_size, char* err, size_t err_size,
                      SetupProgressFn progress, void* user);
void host_persist_setup(void* user, const char* disc, const char* bios);
void host_persist_setup_discs(void* user, const char* const* discs, int count, const char* bios);
int host_toolchain_is_ready(void);
int host_ensure_toolchain_with_progress(int mode, const char* archive, char* err, size_t err_size,
                                        SetupProgressFn progress, void* user);
int host_toolchain_update_available(char* local, size_t local_size, char* remote,
                                    size_t remote_size);
const char* host_toolchain_repair_note(void);
}
