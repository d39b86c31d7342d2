// The guest run and its end: the CPU record and BIOS start plan, save states and rewind, the
// diagnostic traces, the call into the guest scheduler, the exit trace, and the orderly shutdown
// of the runtime services.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "cpu_state.h"

struct HostStartup;
struct PsxNetplayConfig;

// Runs the booted machine to the end of the guest; returns the process exit status (0 after a
// normal end). Netplay refusals and a fatal halt end the process with exit code 1.
// A failure the user must see: the formatted line on standard error, and the same text as the
// run report's reason.
void host_report_failure(const char* format, va_list args);

int host_run_guest(HostStartup& st, const std::string& disc_path, PsxNetplayConfig& netplay);

// A pending SIGINT/SIGTERM/SIGUSR1 stop, carried out on the main thread from the frame: the
// orderly shutdown (cards flushed), then exit code 0. Returns when no stop is pending.
void host_stop_if_signalled();

// The orderly stop of the runtime services (netplay, rewind, memory cards, overlay capture,
// audio, gamepads, debug server).
void shutdown_runtime();

// Writes the exit trace (final registers, the function-trace tail, the guest stack window) to
// `path`; false when the file cannot be written.
bool host_write_exit_trace(const char* path, const CPUState& cpu);

// PSX_PARITY_WATCH text -> at most six guest addresses (empty pieces skipped, strtoul base 0).
std::vector<uint32_t> host_parity_watch_list(const char* text);

// PSX_LOAD_SLOT text -> the slot 0..11, or -1 when it names none.
int host_load_slot_from_text(const char* text);

// The debug server's per-frame call (scripted input for the frame's pad read, the frame record).
extern "C" void debug_server_frame_hook(void);
