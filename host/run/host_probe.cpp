// The post-load probe: armed by a save-state load when PSX_POST_LOAD_PROBE is "1", it prints one
// line of counters per host frame for 300 frames (all of the first 32, then every 15th, every
// stall frame and the last), tracks stretches without GPU commands with the code addresses seen
// in them, and ends with a summary. It never changes machine state.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cdrom.h"
#include "cpu_state.h"
#include "gl_renderer.h"
#include "gpu_state.h"
#include "host_probe.h"
#include "interp_api.h"
#include "interrupts.h"
#include "psx_device_service.h"
#include "psx_memory.h"
#include "psx_overlay.h"
#include "psx_vsync_query.h"
#include "scheduler.h"

namespace {

// The length of one armed run. The message printed by post_load_probe_arm has the same 300 written
// into its text, so the two have to change together.
constexpr int kFrames = 300;
// The number of distinct addresses one table can hold. A ninth address is dropped without a trace,
// so a table favours the addresses met first.
constexpr int kTable = 8;

// Tallies addresses in order of first sight; the first `used` entries of both arrays are valid. It
// has to stay a plain aggregate, because clear zeroes the whole object bytewise.
struct AddressTable {
  uint32_t pc[kTable];
  int32_t n[kTable];  // -1: saturated
  int used;
  void clear() { std::memset(this, 0, sizeof *this); }
  // A known address has its counter raised up to 0x7FFFFFFF; the next hit turns it into -1 and
  // later hits leave it there, so the signed addition cannot overflow. Counting A, B, A leaves pc
  // {A, B}, n {2, 1} and used 2.
  void count(uint32_t addr) {
    for (int i = 0; i < used; ++i) {
      if (pc[i] == addr) {
        if (n[i] != -1) n[i] = n[i] == 0x7FFFFFFF ? -1 : n[i] + 1;
        return;
      }
    }
    if (used < kTable) {
      pc[used] = addr;
      n[used++] = 1;
    }
  }
  void print(const char* name, const char* when) const {
    if (!used) return;
    std::fprintf(stderr, "post_load_probe %s (%s):", name, when);
    for (int i = 0; i < used; ++i)
      std::fprintf(stderr, " 0x%08X×%u", pc[i], static_cast<unsigned>(n[i]));
    std::fprintf(stderr, "\n");
  }
};

// The delta counters, read each frame against the previous frame's reading.
struct Counters {
  // These are running totals, not amounts per frame; post_load_probe_on_vblank subtracts the
  // previous reading. With gp0 at 1200 and then at 1350, the frame shows gp0=150.
  uint64_t gp0, vb_raise, dirty_blks, dins, dpump, stores, idle_n, idle_cyc;
  uint64_t chk_e, chk_fsr, chk_fn, chk_eval, chk_irq, chk_total, svc, hz_n, hz_cyc, cyc;
};

// A counter added to the struct needs its reading here too; without one it stays 0 in each reading
// and so does its difference.
Counters read_counters() {
  Counters c{};
  c.gp0 = gpu_get_gp0_count();
  c.vb_raise = g_vblank_raise_count;
  c.dirty_blks = g_dirty_ram_blocks_run;
  c.dins = g_dirty_ram_insns_run;
  c.dpump = g_dirty_pump_count;
  c.stores = g_guest_store_count;
  c.idle_n = g_idle_skip_count;
  c.idle_cyc = g_idle_skip_cycles;
  // The results are matched by position: chk_total is the fourth argument, ahead of chk_eval,
  // which differs from the order of the fields in Counters.
  psx_interrupt_check_path_diag(&c.chk_e, &c.chk_fsr, &c.chk_fn, &c.chk_total, &c.chk_eval,
                                &c.chk_irq);
  c.svc = g_plp_svc_calls;
  psx_vsync_query_hle_horizon_totals(&c.hz_n, &c.hz_cyc);
  c.cyc = psx_get_cycle_count();
  return c;
}

// -1 until enabled() has read the environment, then 0 or 1 for the rest of the process.
int s_enabled = -1;
// Frames still to come in the current run; 0 means idle, which is also the state before the first
// arming.
int s_left;
int s_index;
int s_in_stall;
int s_stall_run;
uint64_t s_gp0_tot;
// The OpenGL presenter's counters since the load (zero on the software road, which skips nothing).
uint64_t s_swap_tot, s_skip_tot, s_dirty_tot;
// The reading of the previous frame, or of the arming for frame 1. s_host_t0 is the matching time
// stamp.
Counters s_base;
uint64_t s_host_t0;
// A stalled frame adds two addresses to s_stall_pc but one to s_live_pc, so the sums of the two
// tables differ by a factor of two while both have room.
AddressTable s_stall_pc, s_live_pc;
// Borrowed, and null until a record is bound; the columns read from it then print 0.
CPUState* s_cpu;

// The variable is read once and the answer kept, so a later change has no effect. The match is
// exact: "1" switches the probe on, "01" or "true" does not.
bool enabled() {
  if (s_enabled < 0) {
    const char* v = std::getenv("PSX_POST_LOAD_PROBE");
    s_enabled = v && std::strcmp(v, "1") == 0 ? 1 : 0;
  }
  return s_enabled == 1;
}

void print_tables(const char* when) {
  s_stall_pc.print("stall_pcs", when);
  s_live_pc.print("live_pcs", when);
}

}  // namespace

void host_probe_bind_cpu(CPUState* cpu) { s_cpu = cpu; }

extern "C" {

// Starts a run from frame 0. Arming again in the middle of a run drops the remaining frames and
// the totals of the old one without a summary.
void post_load_probe_arm(void) {
  if (!enabled()) {
    s_left = 0;
    g_plp_cycle_diag = 0;
    return;
  }
  s_base = read_counters();
  s_gp0_tot = 0;
  s_swap_tot = s_skip_tot = s_dirty_tot = 0;
  gl_renderer_present_probe_reset();
  s_in_stall = 0;
  s_stall_run = 0;
  s_stall_pc.clear();
  s_live_pc.clear();
  g_plp_cycle_diag = 1;
  g_plp_svc_calls = 0;
  // s_base was read before g_plp_svc_calls went back to 0. With the old count left in, the first
  // unsigned difference would wrap round to a huge number.
  s_base.svc = 0;
  s_host_t0 = SDL_GetPerformanceCounter();
  s_left = kFrames;
  s_index = 0;
  std::fprintf(stderr,
               "savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; "
               "live_pc/ci/adv diag on)\n");
}

// Handles one frame in a fixed order: read the counters, judge the stall, print, then make this
// reading the new baseline. Outside a run it returns before reading anything.
void post_load_probe_on_vblank(int accelerated, int presented) {
  if (s_left <= 0) return;
  ++s_index;
  --s_left;
  const Counters now = read_counters();
  const Counters& b = s_base;
  const uint64_t t = SDL_GetPerformanceCounter();
  const uint64_t freq = SDL_GetPerformanceFrequency();
  // The time since the previous call, not since the load. At 10000000 ticks a second, 166667 ticks
  // give 16.67 ms; a frequency of 0 gives 0 instead of a division by zero.
  const double host_ms =
      freq ? static_cast<double>(t - s_host_t0) * 1000.0 / static_cast<double>(freq) : 0.0;
  s_gp0_tot += now.gp0 - b.gp0;
  uint64_t swaps = 0, skips = 0, dirty_marks = 0;
  uint32_t forced = 0;
  gl_renderer_present_probe_take(&skips, &swaps, &dirty_marks, &forced);
  s_swap_tot += swaps;
  s_skip_tot += skips;
  s_dirty_tot += dirty_marks;

  GpuDisplayInfo info{};
  gpu_get_display_info(&info);
  CdromDebugSnapshot cd{};
  cdrom_debug_snapshot(&cd);
  uint64_t total_checks = 0, cooldown = 0, exc_entries = 0, reentry = 0;
  int dispatch_count = 0, in_exc = 0;
  psx_get_freeze_diag(&total_checks, &dispatch_count, &in_exc, &cooldown, &exc_entries, &reentry);
  const uint32_t irq_pc = psx_last_irq_check_pc(), resume = psx_compiled_irq_resume_pc();
  // gpr[31] is the MIPS return-address register; cop0[12] and cop0[13] below are Status and Cause.
  const uint32_t live = s_cpu ? s_cpu->pc : 0, ra = s_cpu ? s_cpu->gpr[31] : 0;
  const uint32_t tcb = s_cpu ? psx_sched_current_tcb(s_cpu) : 0;
  const uint32_t sr = s_cpu ? s_cpu->cop0[12] : 0, cause = s_cpu ? s_cpu->cop0[13] : 0;
  int gp9f8 = 0, gpa48 = 0;
  // gpr[28] is the MIPS global pointer. Both words stay 0 when no record is bound or the record
  // has no reader.
  if (s_cpu && s_cpu->read_word) {
    gp9f8 = static_cast<int>(s_cpu->read_word(s_cpu->gpr[28] + 0x9F8));
    gpa48 = static_cast<int>(s_cpu->read_word(s_cpu->gpr[28] + 0xA48));
  }

  // A frame counts as stalled when the GP0 count has not moved since the previous frame.
  const bool stall = now.gp0 == b.gp0;
  // Frame 33 is silent unless it stalls, while frame 45 prints as a multiple of 15. s_left was
  // already lowered above, so 0 marks the last frame.
  bool print = s_index <= 32 || s_index % 15 == 0 || s_left == 0;
  if (stall) {
    ++s_stall_run;
    s_in_stall = 1;
    // The resume address stands in when there is no check address, so that 0 is not tallied while
    // a usable address exists.
    s_stall_pc.count(irq_pc ? irq_pc : resume);
    s_stall_pc.count(g_debug_current_func_addr);
    s_live_pc.count(live);
    print = true;
  } else if (s_in_stall) {
    std::fprintf(stderr,
                 "post_load_probe STALL_END at #%d after %d vblanks (irq_pc=0x%08X resume=0x%08X "
                 "func=0x%08X live=0x%08X ra=0x%08X unit=%d disp=%d)\n",
                 s_index, s_stall_run, irq_pc, resume, g_debug_current_func_addr, live, ra,
                 g_call_unit_depth, g_psx_dispatch_depth);
    // The tables are printed before they are cleared, so each stretch reports its own addresses
    // and the next one starts empty.
    print_tables("end");
    s_in_stall = 0;
    s_stall_run = 0;
    s_stall_pc.clear();
    s_live_pc.clear();
  }
  if (print) {
    // The overlay loader's and the core's advance counters belong to parts this build does not
    // carry: they read 0.
    std::fprintf(
        stderr,
        "post_load_probe #%d: live=0x%08X ra=0x%08X irq_pc=0x%08X resume=0x%08X func=0x%08X "
        "store=0x%08X idle=0x%08X unit=%d disp=%d turbo=%d reached=%d swap=%llu skip=%llu "
        "dirty_marks=%llu force=%d rect_dirty=%d fb=%ux%u@(%u,%u) dis=%d d24=%d gp0=%llu "
        "cd(pend=%d cmd=0x%02X dly=%d read=%d rdly=%d xa=%d wait=%d boost=%d) exc=%d cool=%d "
        "istat=0x%X imask=0x%X vb(r=%llu d=%llu a=%llu) tcb=0x%08X gp9f8=%d gpA48=%d "
        "dirty_blks=%llu dins=%llu dpump=%llu stores=%llu sr=0x%08X iec=%d im2=%d cause=0x%08X "
        "cyc=%llu host_ms=%.2f chk(e=%llu fsr=%llu fn=%llu mid=%llu eval=%llu irq=%llu) "
        "ci(unit=%llu supp=%llu none=%llu sr=%llu deliv=%llu enter=%llu) adv(n=%llu sum=%llu "
        "max=%u svc=%llu) idle_skip(n=%llu cyc=%llu) hz(n=%llu cyc=%llu)\n",
        s_index, live, ra, irq_pc, resume, g_debug_current_func_addr, g_debug_last_store_pc,
        g_idle_skip_last_pc, g_call_unit_depth, g_psx_dispatch_depth, accelerated, presented,
        static_cast<unsigned long long>(swaps), static_cast<unsigned long long>(skips),
        static_cast<unsigned long long>(dirty_marks), static_cast<int>(forced),
        gl_renderer_present_rect_dirty(info.display_x, info.display_y, info.width, info.height),
        static_cast<unsigned>(info.width), static_cast<unsigned>(info.height),
        static_cast<unsigned>(info.display_x), static_cast<unsigned>(info.display_y), info.disabled,
        info.depth24, static_cast<unsigned long long>(now.gp0 - b.gp0), cd.pending_active,
        cd.pending_cmd, cd.pending_cycles_left, cd.reading, cd.read_delay, cdrom_xa_stream_active(),
        cdrom_savestate_cd_wait_active(), cdrom_savestate_boost_vblanks_remaining(), in_exc,
        static_cast<int>(cooldown), i_stat, i_mask,
        static_cast<unsigned long long>(now.vb_raise - b.vb_raise), 0ull, 0ull, tcb, gp9f8, gpa48,
        static_cast<unsigned long long>(now.dirty_blks - b.dirty_blks),
        static_cast<unsigned long long>(now.dins - b.dins),
        static_cast<unsigned long long>(now.dpump - b.dpump),
        static_cast<unsigned long long>(now.stores - b.stores), sr, static_cast<int>(sr & 1),
        static_cast<int>((sr >> 10) & 1), cause, static_cast<unsigned long long>(now.cyc - b.cyc),
        host_ms, static_cast<unsigned long long>(now.chk_e - b.chk_e),
        static_cast<unsigned long long>(now.chk_fsr - b.chk_fsr),
        static_cast<unsigned long long>(now.chk_fn - b.chk_fn),
        static_cast<unsigned long long>(now.chk_total - b.chk_total),
        static_cast<unsigned long long>(now.chk_eval - b.chk_eval),
        static_cast<unsigned long long>(now.chk_irq - b.chk_irq), 0ull, 0ull, 0ull, 0ull, 0ull,
        0ull, 0ull, 0ull, 0u, static_cast<unsigned long long>(now.svc - b.svc),
        static_cast<unsigned long long>(now.idle_n - b.idle_n),
        static_cast<unsigned long long>(now.idle_cyc - b.idle_cyc),
        static_cast<unsigned long long>(now.hz_n - b.hz_n),
        static_cast<unsigned long long>(now.hz_cyc - b.hz_cyc));
  }
  // Done on silent frames as well, so a printed line covers exactly one frame and not the time
  // since the last printed line.
  s_base = now;
  s_host_t0 = t;
  // A stretch that is still open has had no STALL_END line, so its tables are printed here. s_left
  // stays 0, which keeps later calls idle until the next arming.
  if (s_left == 0) {
    if (s_in_stall) print_tables("done-still-stalled");
    g_plp_cycle_diag = 0;
    std::fprintf(
        stderr,
        "post_load_probe DONE: n=%d swap_tot=%llu skip_tot=%llu dirty_tot=%llu gp0_tot=%llu\n",
        s_index, static_cast<unsigned long long>(s_swap_tot),
        static_cast<unsigned long long>(s_skip_tot), static_cast<unsigned long long>(s_dirty_tot),
        static_cast<unsigned long long>(s_gp0_tot));
  }
}

}  // extern "C"
