// The host's answers to the launcher: BIOS, disc and memory-card checks, BIOS preparation and
// the raw-dump disc conversion. Plain functions the hand-off places in RecompLauncherCConfig.
#pragma once

#include <cstddef>

#include "launcher_capi.h"

struct HostStartup;

// The launcher's progress function and its user data while a BIOS preparation runs.
struct AeBiosPrepareProgress {
  SetupProgressFn progress;
  void* user;
};

// The start-up record the launcher was last opened with (null before it first opened): the
// callbacks and the boot take the game's expected serial, region, disc CRC and the program path
// from it. It lives on main's frame, so it outlives every call.
void host_launcher_set_startup(const HostStartup* st);
const HostStartup* host_launcher_startup();

extern "C" {
// Forwards a BIOS build's progress (context: an AeBiosPrepareProgress) to the launcher.
void ae_bios_prepare_progress(void* context, const char* text, float fraction);
int ae_bios_verify(const char* path, RecompLauncherCBiosVerify* out);
int ae_disc_verify(const char* path, RecompLauncherCDiscVerify* out);
int ae_memcard_inspect(const char* path, RecompLauncherCMemcard* out);
int ae_bios_prepare(const char* path, char* err, size_t err_size, SetupProgressFn progress,
                    void* user);
int ae_prepare_disc(const char* source, char* out, size_t out_size, char* err, size_t err_size);
// 1 when the project root holds tools/prepare_disc.py (the conversion is offered then).
int ae_prepare_disc_available(void);
}
