// The post-load probe (host_probe.cpp): armed by a save-state load, it prints counters per host
// frame for a stretch of frames after it, reading the CPU record the run binds. It never changes
// machine state.
#pragma once

struct CPUState;

// The CPU record the run binds (its live PC, return address and word reader).
void host_probe_bind_cpu(CPUState* cpu);

extern "C" {
// Arms the probe when PSX_POST_LOAD_PROBE is "1" (a save-state load calls it).
void post_load_probe_arm(void);
// One host frame of an armed probe: whether loads were accelerated and a picture was presented.
void post_load_probe_on_vblank(int accelerated, int presented);
}
