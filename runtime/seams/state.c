/* Stand-in for save states and the netplay session (subsystem 13) until it is built: no state
 * work is ever pending, the self-check is off and no session runs. */
#include <stdint.h>

struct CPUState;

/* Poll calls seen, so the interrupt check's maintenance cadence can be observed. */
uint64_t g_psx_seam_savestate_polls;
uint32_t g_psx_seam_savestate_poll_pc;

void savestate_poll(struct CPUState* cpu, uint32_t pc) {
    (void)cpu;
    ++g_psx_seam_savestate_polls;
    g_psx_seam_savestate_poll_pc = pc;
}
void psx_selfcheck_poll(struct CPUState* cpu, uint32_t pc) { (void)cpu; (void)pc; }
void psx_rewind_poll(struct CPUState* cpu, uint32_t pc) { (void)cpu; (void)pc; }
int psx_selfcheck_enabled(void) { return 0; }
int psx_netplay_active(void) { return 0; }
int psx_netplay_is_resimulating(void) { return 0; }
void psx_netplay_poll_snap(struct CPUState* cpu, uint32_t pc) { (void)cpu; (void)pc; }
int psx_netplay_rb_recover_null_pc(struct CPUState* cpu, uint32_t* pc) {
    (void)cpu; (void)pc;
    return 0;
}
void boot_state_trigger_capture(struct CPUState* cpu) { (void)cpu; }

/* Stand-in for the session query the GPU's deferred present asks (subsystem 13): no rollback runs,
 * so there is no sticky block-edge PC. */

uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }

/* Stand-ins for the session and slot queries the CD-ROM controller makes (subsystem 13): no
 * bisection runs, the simulation tick is 0, and the disc scope of slot names is not kept. */
int psx_netplay_cd_bisect_active(void) { return 0; }
uint32_t psx_netplay_sim_tick(void) { return 0; }
void savestate_set_disc_scope(int n) { (void)n; }
