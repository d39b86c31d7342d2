// Start-up of the loopback debug server: off unless --debug-port N or PSX_DEBUG_PORT=N asks for it
// (N = 0: port 4370). It writes a fresh access token to debug_token in the writable-state folder
// and serves files only into debug_out/ there.
#pragma once

struct CPUState;
struct HostStartup;

// Starts the server when asked. With PSX_DEBUG_WAIT=N the guest starts only after the first N
// requests have been served (so a client can set up input or watches from the first frame on).
// Returns false when it was asked for and could not start (the cause was reported as the run's
// failure); true otherwise.
bool host_debug_server_start(const HostStartup& st);

// After the guest run ends: with PSX_DEBUG_HOLD=1 and the server listening, keeps serving
// requests until a client sends quit or a signal asks for the stop (then stops in order, exit 0).
// The save-state layer's safe point runs too, so slots can be saved and loaded meanwhile.
void host_debug_server_hold(struct CPUState* cpu);

// The port text of --debug-port / PSX_DEBUG_PORT -> 0..65535, or -1 when it is not a number in
// that range.
int host_debug_port_from_text(const char* text);
