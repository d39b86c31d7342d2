// The render-pass runner (host_render_pass.h): checkpoints the guest machine and the host's
// execution bookkeeping, freezes the guest clock under a cycle watchdog, runs the plug-in's call
// while the OpenGL renderer guards and captures the pass rectangle, then rolls everything back;
// keeps the pass statistics and the session's fault count. The watchdog leaves the call with a
// long jump: only trivially destructible objects live in the frames it skips.
#include "host_render_pass.h"

#include <setjmp.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <SDL3/SDL_timer.h>

#include "cpu_state.h"
#include "dma_controller.h"
#include "gl_render_pass.h"
#include "gpu_state.h"
#include "host_cadence.h"
#include "interp_api.h"
#include "interrupts.h"
#include "psx_icache.h"
#include "psx_latency.h"
#include "psx_memory.h"
#include "psx_netplay.h"
#include "psx_chain.h"
#include "psx_overlay.h"
#include "psx_rewind.h"
#include "psx_selfcheck.h"
#include "render_pass_guard.h"
#include "root_counters.h"
#include "cdrom.h"
#include "mdec_decoder.h"
#include "sio_port.h"
#include "spu_state.h"

// Applies when PSX_RENDER_PASS_WATCHDOG holds no accepted value. watchdog_limit takes at most
// 7999999 from the variable, so it can shorten the limit but not lengthen it.
#define WATCHDOG_DEFAULT 8000000ull
// Compared with the sum of leaks and overruns, not with s_stats.faults.
#define FAULTS_TO_DISABLE 8u
// This cap and the next one limit the printed lines of a session; the counters in s_stats go on
// rising past them.
#define FAULT_MESSAGES 4u
#define VERIFY_MESSAGES 8u

/* The host's execution context at the checkpoint. */
typedef struct HostContext {
  // Most of these are depths and flags that change around nested work. A long jump skips the code
  // that would set them back, so they are restored by value. A new field needs its line in both
  // save_host and restore_host.
  uint32_t func, last_store_pc, resume_pc, dma_madr, dma_bcr, dma_initiator;
  uint64_t stores, mmio;
  int dispatch_depth, call_bail, call_unit, dma_depth, dma_channel, interp, exec_phase, precise;
  int32_t host_store_depth;
  DirtyRamLdDelayRecord ld;
  int native_depth;
  uint32_t native_entry;
  void (*flush_pending_cycles)(void);
  PsxRetMark ret;
} HostContext;

// The fixed-size part of the checkpoint. Main RAM lies in s_ram_copy, the DMA state in s_dma_copy,
// and the GPU state is kept through gpu_pass_checkpoint_save.
typedef struct Checkpoint {
  CPUState cpu;
  uint8_t scratch[1024];
  uint32_t icache[PSX_ICACHE_TAGS];
  uint32_t i_stat, i_mask, since_vblank;
  uint16_t counts[3], targets[3];
  uint32_t modes[3], toggles[3], rem[3];
  HostContext host;
} Checkpoint;

// There is a single slot, so passes cannot nest: a second take_checkpoint would overwrite the
// state the outer pass must return to. Static storage also keeps it intact across the long jump.
static Checkpoint s_ck;
static uint8_t* s_ram_copy;
static size_t s_ram_copy_cap;
static uint8_t* s_dma_copy;
static uint32_t s_dma_len;
static RenderPassStats s_stats;
// s_nesting is 1 while a pass runs. s_open_generation is 1 from a successful plan until the first
// pass begun under it.
static int s_nesting, s_open_generation;
static uint64_t s_plan_serial;
static uint32_t s_plan_period = 1;
// Where the last pass left the guest: plan, cycle count and store count after its rollback. An
// exact match means the guest has not moved since, which allows the next pass to ask for reuse.
static int s_restored_valid;
static uint64_t s_restored_plan, s_restored_cycle, s_restored_stores;
static jmp_buf s_abort;
// 1 just while run_call's frame is live and the callback runs. A jump at another time would land
// in a frame that has already returned.
static volatile int s_abort_armed;
static char s_abort_detail[192];
static PsxCycleFreezeState s_freeze;
static unsigned s_fault_messages, s_verify_messages;
static int s_disabled_said;

static double ms_since(uint64_t t0) {
  const double f = (double)SDL_GetPerformanceFrequency();
  return f > 0.0 ? (double)(SDL_GetPerformanceCounter() - t0) * 1000.0 / f : 0.0;
}

// A running average weighted 9 to 1 towards the past: 2.0 followed by 3.0 gives 2.1. The first
// sample is taken whole, since there is nothing to blend it with.
static double average(double old, double now) { return old > 0.0 ? 0.9 * old + 0.1 * now : now; }

// 0 means a pass may run now; another value is the reason it may not. The tests go from lasting to
// momentary causes and the first hit wins, so a disabled session reports 3 even during turbo. The
// renderer's own codes are passed through unchanged.
uint32_t psx_mod_render_pass_status(void) {
  if (s_stats.disabled) return 3;
  if (psx_netplay_active() || psx_netplay_is_resimulating() || psx_selfcheck_resim_active() ||
      g_ls_mode != 0 || psx_rewind_is_open())
    return 4;
  if (g_manual_turbo_latched) return 5;
  const int gl = gl_renderer_pass_unavailable();
  if (gl != 0) return (uint32_t)gl;
  if (s_nesting || g_psx_render_pass_active || psx_in_exception || dma_gpu_linked_list_active())
    return 6;
  return 0;
}

// Asks the renderer which phases to draw and opens a generation for them. Frames must be 1 to 8
// and offset 0 to 8.
uint32_t psx_mod_render_pass_plan(uint32_t frames, uint32_t offset, uint32_t* phases,
                                  uint32_t capacity) {
  // Cleared before the checks, so a refused plan also closes a generation that an earlier plan
  // left open.
  s_open_generation = 0;
  if (phases == NULL || capacity == 0 || frames < 1 || frames > 8 || offset > 8 ||
      psx_mod_render_pass_status() != 0)
    return 0;
  uint32_t raw = 0;
  const uint32_t n = gl_renderer_pass_plan((int)frames, (int)offset, phases, capacity, &raw);
  // raw is what the renderer wanted before it granted n. A wish for 3 phases with none granted
  // adds 3 to wanted and 1 to refused.
  s_stats.wanted += raw;
  if (n == 0) {
    if (raw > 0) ++s_stats.refused;
    return 0;
  }
  // The new serial makes s_restored_plan differ, so the first pass of this plan does not reuse the
  // state of an earlier one.
  ++s_plan_serial;
  s_plan_period = frames;
  s_open_generation = 1;
  ++s_stats.plans;
  s_stats.planned += n;
  return n;
}

void render_pass_get_stats(RenderPassStats* out) {
  if (out == NULL) return;
  *out = s_stats;
  // The dropped-write counts are kept in a global array outside s_stats and are copied over the
  // struct's own field at the time of asking.
  for (int i = 0; i < 6; ++i) out->dropped[i] = g_render_pass_dropped_writes[i];
}

// Clearing s_stats also lifts the disabled state. The copy buffers and the plan serial are kept;
// s_restored_valid = 0 is enough to prevent reuse across sessions.
void render_pass_reset_session(void) {
  memset(&s_stats, 0, sizeof s_stats);
  memset(g_render_pass_dropped_writes, 0, sizeof g_render_pass_dropped_writes);
  s_open_generation = 0;
  s_restored_valid = 0;
  s_fault_messages = s_verify_messages = 0;
  s_disabled_said = 0;
}

/* ---- checkpoint ---- */

static void save_host(HostContext* h) {
  h->func = g_debug_current_func_addr;
  h->stores = g_guest_store_count;
  h->mmio = g_mmio_access_count;
  h->last_store_pc = g_debug_last_store_pc;
  h->dispatch_depth = g_psx_dispatch_depth;
  h->call_bail = g_psx_call_bail;
  h->call_unit = g_call_unit_depth;
  h->dma_depth = g_dma_exec_depth;
  h->host_store_depth = g_host_store_depth;
  h->dma_channel = g_dma_cur_ch;
  h->dma_madr = g_dma_cur_madr;
  h->dma_bcr = g_dma_cur_bcr;
  h->dma_initiator = g_dma_initiator_pc;
  h->interp = g_dirty_interp_active;
  h->exec_phase = g_exec_phase;
  h->precise = g_precise_mode;
  h->resume_pc = g_dirty_safe_resume_pc;
  dirty_ram_ld_delay_save(&h->ld);
  overlay_loader_native_nesting(&h->native_depth, &h->native_entry);
  h->flush_pending_cycles = g_overlay_flush_pending_cycles;
  h->ret = psx_ret_mark();
}

// The mirror of save_host. It also puts back the store and access counters, so work done inside
// the pass leaves no trace in them.
static void restore_host(const HostContext* h) {
  g_debug_current_func_addr = h->func;
  g_guest_store_count = h->stores;
  g_mmio_access_count = h->mmio;
  g_debug_last_store_pc = h->last_store_pc;
  g_psx_dispatch_depth = h->dispatch_depth;
  g_psx_call_bail = h->call_bail;
  g_call_unit_depth = h->call_unit;
  g_dma_exec_depth = h->dma_depth;
  g_host_store_depth = h->host_store_depth;
  g_dma_cur_ch = h->dma_channel;
  g_dma_cur_madr = h->dma_madr;
  g_dma_cur_bcr = h->dma_bcr;
  g_dma_initiator_pc = h->dma_initiator;
  g_dirty_interp_active = h->interp;
  g_exec_phase = h->exec_phase;
  g_precise_mode = h->precise;
  g_dirty_safe_resume_pc = h->resume_pc;
  dirty_ram_ld_delay_restore(&h->ld);
  overlay_loader_set_native_nesting(h->native_depth, h->native_entry);
  g_overlay_flush_pending_cycles = h->flush_pending_cycles;
  psx_ret_restore(h->ret);
}

// Needs s_ram_copy to hold at least memory_get_ram_bytes() bytes and s_dma_copy to be allocated;
// psx_mod_render_pass sees to both before it calls this.
static void take_checkpoint(const CPUState* cpu) {
  s_ck.cpu = *cpu;
  const uint8_t* ram = memory_get_ram_ptr();
  const uint32_t ram_n = memory_get_ram_bytes();
  if (ram && ram_n) memcpy(s_ram_copy, ram, ram_n);
  const uint8_t* sp = memory_get_scratchpad_ptr();
  if (sp) memcpy(s_ck.scratch, sp, sizeof s_ck.scratch);
  memcpy(s_ck.icache, g_psx_icache_tv, sizeof s_ck.icache);
  s_ck.i_stat = i_stat;
  s_ck.i_mask = i_mask;
  s_ck.since_vblank = interrupts_get_cycles_since_vblank();
  timers_get_snapshot(s_ck.counts, s_ck.modes, s_ck.targets, s_ck.toggles, s_ck.rem);
  (void)dma_snapshot_write(s_dma_copy);
  save_host(&s_ck.host);
}

// Writes the checkpoint back over the machine. The Cause refresh comes after i_stat, i_mask and
// the CPU record are restored, so that it does not work on values of the pass. frozen is 0 when
// the freeze never began, as s_freeze then holds nothing to end.
static void roll_back(CPUState* cpu, int frozen) {
  gpu_pass_checkpoint_restore();
  (void)dma_snapshot_read(s_dma_copy, s_dma_len);
  timers_set_snapshot(s_ck.counts, s_ck.modes, s_ck.targets, s_ck.toggles, s_ck.rem);
  interrupts_set_cycles_since_vblank(s_ck.since_vblank);
  i_stat = s_ck.i_stat;
  i_mask = s_ck.i_mask;
  uint8_t* ram = memory_get_ram_ptr();
  const uint32_t ram_n = memory_get_ram_bytes();
  if (ram && ram_n) memcpy(ram, s_ram_copy, ram_n);
  uint8_t* sp = memory_get_scratchpad_ptr();
  if (sp) memcpy(sp, s_ck.scratch, sizeof s_ck.scratch);
  memcpy(g_psx_icache_tv, s_ck.icache, sizeof s_ck.icache);
  *cpu = s_ck.cpu;
  (void)psx_irq_refresh_cause_ip2();
  restore_host(&s_ck.host);
  if (frozen) psx_cycle_freeze_end(&s_freeze);
}

/* ---- verification hash ---- */

#define FNV_PRIME 0x100000001b3ull

// FNV-1a: XOR the byte in, then multiply. The result is passed in as h of the next call, so the
// separate blocks form one hash and their order matters.
static uint64_t fnv(uint64_t h, const void* data, size_t n) {
  const uint8_t* p = (const uint8_t*)data;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * FNV_PRIME;
  return h;
}

// Hashes a device through its snapshot, sized at run time. A device with no bytes, or a failed
// allocation, leaves h unchanged.
static uint64_t hash_device(uint64_t h, uint32_t (*bytes)(void), void (*write)(uint8_t*)) {
  const uint32_t n = bytes();
  uint8_t* b = n ? (uint8_t*)malloc(n) : NULL;
  if (!b) return h;
  write(b);
  h = fnv(h, b, n);
  free(b);
  return h;
}

// These two wrappers drop the writers' results to fit the function type hash_device takes.
static void write_mdec(uint8_t* b) { (void)mdec_snapshot_write(b); }
static void write_sio(uint8_t* b) { (void)sio_snapshot_write(b); }

// Compared before and after a pass. The SPU, CD-ROM, MDEC and SIO are included although
// take_checkpoint keeps no copy of them, so a pass that disturbs one of them shows up as a
// mismatch.
static uint64_t state_hash(const CPUState* cpu) {
  uint64_t h = 0xcbf29ce484222325ull;
  h = fnv(h, cpu->gpr, sizeof cpu->gpr);
  h = fnv(h, &cpu->hi, sizeof cpu->hi);
  h = fnv(h, &cpu->lo, sizeof cpu->lo);
  h = fnv(h, cpu->cop0, sizeof cpu->cop0);
  h = fnv(h, cpu->gte_data, sizeof cpu->gte_data);
  h = fnv(h, cpu->gte_ctrl, sizeof cpu->gte_ctrl);
  const uint8_t* ram = memory_get_ram_ptr();
  if (ram) h = fnv(h, ram, memory_get_ram_bytes());
  const uint8_t* sp = memory_get_scratchpad_ptr();
  if (sp) h = fnv(h, sp, 1024);
  h = fnv(h, g_psx_icache_tv, sizeof(uint32_t) * PSX_ICACHE_TAGS);
  const uint8_t irq[2] = {(uint8_t)i_stat, (uint8_t)i_mask};
  h = fnv(h, irq, sizeof irq);
  const uint32_t since = interrupts_get_cycles_since_vblank();
  h = fnv(h, &since, sizeof since);
  // The cycle count is part of the hash, so a freeze that ends without putting the guest clock
  // back is noticed too.
  const uint64_t cycles = psx_get_cycle_count();
  h = fnv(h, &cycles, sizeof cycles);
  uint16_t counts[3], targets[3];
  uint32_t modes[3], toggles[3], rem[3];
  timers_get_snapshot(counts, modes, targets, toggles, rem);
  h = fnv(h, counts, sizeof counts);
  h = fnv(h, modes, sizeof modes);
  h = fnv(h, targets, sizeof targets);
  h = fnv(h, toggles, sizeof toggles);
  h = fnv(h, rem, sizeof rem);
  if (s_dma_copy) {
    // A buffer of its own, because s_dma_copy holds the checkpoint that roll_back still has to
    // read.
    uint8_t* d = (uint8_t*)malloc(s_dma_len);
    if (d) {
      (void)dma_snapshot_write(d);
      h = fnv(h, d, s_dma_len);
      free(d);
    }
  }
  const uint64_t gpu = gpu_pass_state_hash();
  h = fnv(h, &gpu, sizeof gpu);
  h = hash_device(h, spu_snapshot_bytes, spu_snapshot_write);
  h = hash_device(h, cdrom_snapshot_bytes, cdrom_snapshot_write);
  h = hash_device(h, mdec_snapshot_bytes, write_mdec);
  h = hash_device(h, sio_snapshot_bytes, write_sio);
  return h;
}

/* ---- faults ---- */

static int verify_enabled(void) {
  // Read once per process. A value other than "0" turns verification on; an unset variable leaves
  // it off.
  static int v = -1;
  if (v < 0) {
    const char* e = getenv("PSX_RENDER_PASS_VERIFY");
    v = e && strcmp(e, "0") != 0;
  }
  return v;
}

static uint64_t watchdog_limit(void) {
  // 0 means not looked up yet, which cannot clash with a real limit because the smallest accepted
  // one is 1000.
  static uint64_t limit;
  if (!limit) {
    const char* e = getenv("PSX_RENDER_PASS_WATCHDOG");
    char* end = NULL;
    const unsigned long long v = e ? strtoull(e, &end, 10) : 0;
    // The whole text must be a decimal number in range: "5000" is taken, while "5000x", "500" and
    // "8000000" fall back to the default.
    if (e && end != e && *end == '\0' && v >= 1000ull && v <= 7999999ull) {
      limit = v;
      printf(
          "zandrel: render pass watchdog lowered to %llu guest cycles (PSX_RENDER_PASS_WATCHDOG)\n",
          v);
    } else {
      limit = WATCHDOG_DEFAULT;
    }
  }
  return limit;
}

// Called by the cycle freeze when the guest passes the limit. While the callback runs it does not
// return but jumps into run_call; otherwise it just records the overrun.
static void on_overrun(void) {
  ++s_stats.watchdog;
  s_stats.watchdog_hit = 1;
  if (s_abort_armed) {
    // Disarmed before the jump, so a further overrun during the clean-up cannot jump a second
    // time.
    s_abort_armed = 0;
    longjmp(s_abort, 1);
  }
}

// Appends with a comma between entries. snprintf is bounded by the space left, so a long list is
// cut short and stays terminated.
static void detail_add(const char* text) {
  const size_t used = strlen(s_abort_detail);
  snprintf(s_abort_detail + used, sizeof s_abort_detail - used, "%s%s", used ? ", " : "", text);
}

/* What the jump back skipped, compared with the checkpoint. */
static void describe_abort(void) {
  // Runs before roll_back, which would overwrite the very differences listed here. A call unit
  // depth of 5 against 3 at the checkpoint gives "call unit +2".
  const HostContext* c = &s_ck.host;
  char part[64];
  s_abort_detail[0] = '\0';
  if (g_psx_cyc_bb_defer != static_cast<int>(s_freeze.bb_defer)) {
    snprintf(part, sizeof part, "cycle deferral %+d",
             g_psx_cyc_bb_defer - static_cast<int>(s_freeze.bb_defer));
    detail_add(part);
  }
  if (g_call_unit_depth != c->call_unit) {
    snprintf(part, sizeof part, "call unit %+d", g_call_unit_depth - c->call_unit);
    detail_add(part);
  }
  int native_depth = 0;
  overlay_loader_native_nesting(&native_depth, nullptr);
  if (native_depth != c->native_depth) {
    snprintf(part, sizeof part, "shard stack %+d", native_depth - c->native_depth);
    detail_add(part);
  }
  if (g_overlay_flush_pending_cycles != c->flush_pending_cycles) detail_add("shard cycle hook");
  if (g_dma_exec_depth != c->dma_depth) {
    snprintf(part, sizeof part, "DMA depth %+d", g_dma_exec_depth - c->dma_depth);
    detail_add(part);
  }
  if (g_host_store_depth != c->host_store_depth) {
    snprintf(part, sizeof part, "host store depth %+d",
             (int)(g_host_store_depth - c->host_store_depth));
    detail_add(part);
  }
  if (g_exec_phase != c->exec_phase) {
    snprintf(part, sizeof part, "exec phase %d->%d", c->exec_phase, g_exec_phase);
    detail_add(part);
  }
  if (g_precise_mode != c->precise) detail_add("precise flag");
  DirtyRamLdDelayRecord ld;
  dirty_ram_ld_delay_save(&ld);
  if (memcmp(&ld, &c->ld, sizeof ld) != 0) detail_add("pending load");
  if (g_dirty_interp_active != c->interp) detail_add("interpreter flag");
}

// Counts the fault, prints it while the cap allows, and switches passes off once the threshold is
// reached.
static void note_fault(const char* reason) {
  ++s_stats.faults;
  if (s_fault_messages < FAULT_MESSAGES) {
    ++s_fault_messages;
    fprintf(stderr, "zandrel: render pass rolled back (%s%s%s)\n", reason,
            s_abort_detail[0] ? "; restored skipped exits: " : "", s_abort_detail);
  }
  // Cleared even when nothing was printed, so the detail of one abort is not attached to a later
  // fault of another kind.
  s_abort_detail[0] = '\0';
  // Leaks and overruns are added together: 5 leaks and 3 overruns reach 8 and disable passes until
  // render_pass_reset_session.
  if (s_stats.vram_leaks + s_stats.watchdog >= FAULTS_TO_DISABLE && !s_stats.disabled) {
    s_stats.disabled = 1;
    if (!s_disabled_said)
      fprintf(stderr, "zandrel: render passes disabled for this session after %u faults\n",
              FAULTS_TO_DISABLE);
    s_disabled_said = 1;
  }
}

// Checks that a callback which returned normally left the nesting as it found it. The store and
// access counters and the debug addresses are not compared, since ordinary guest work moves them.
static int host_context_balanced(void) {
  const HostContext* c = &s_ck.host;
  DirtyRamLdDelayRecord ld;
  dirty_ram_ld_delay_save(&ld);
  int native_depth = 0;
  uint32_t native_entry = 0;
  overlay_loader_native_nesting(&native_depth, &native_entry);
  return native_depth == c->native_depth && native_entry == c->native_entry &&
         g_overlay_flush_pending_cycles == c->flush_pending_cycles &&
         g_call_unit_depth == c->call_unit && g_dma_exec_depth == c->dma_depth &&
         g_host_store_depth == c->host_store_depth && g_dma_cur_ch == c->dma_channel &&
         g_dirty_interp_active == c->interp && g_exec_phase == c->exec_phase &&
         g_precise_mode == c->precise && g_dirty_safe_resume_pc == c->resume_pc &&
         memcmp(&ld, &c->ld, sizeof ld) == 0;
}

/* ---- the pass ---- */

/* Runs the call under the abort point; 1 when it returned success. Kept out of line so that
 * nothing of the caller's frame lives across the jump. */
static int __attribute__((noinline))
run_call(CPUState* cpu, RenderPassCallback callback, void* user, uint32_t phase) {
  // setjmp returns 0 on the way in and 1 when on_overrun jumps back, so the code below this block
  // is the abort path.
  if (setjmp(s_abort) == 0) {
    s_abort_armed = 1;
    const int ok = callback(cpu, user, phase);
    s_abort_armed = 0;
    // A callback that returns 0 has declined its picture. That is counted as discarded and is not
    // a fault.
    if (!ok) ++s_stats.discarded;
    return ok != 0;
  }
  s_abort_armed = 0;
  // Cycles a shard had charged but not yet handed over belong to the abandoned call.
  if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
  // Has to come before the caller's roll_back, while the skipped exits can still be seen in the
  // globals.
  describe_abort();
  ++s_stats.aborted;
  return 0;
}

// Runs one pass from checkpoint to rollback and returns 1 when its picture was kept. The guest
// state is put back whether the callback succeeds, declines or is cut off. Phase 0 is not accepted
// from the caller, as gl_renderer_pass_end receives 0 for a pass without a result.
int psx_mod_render_pass(CPUState* cpu, const RenderPassRequest* rq, RenderPassCallback callback,
                        void* user) {
  if (cpu == NULL || rq == NULL || callback == NULL || rq->size < 16 || rq->w == 0 || rq->h == 0 ||
      rq->phase < 1 || rq->phase > 65535 || psx_mod_render_pass_status() != 0)
    return 0;
  // A shard's deferred cycles are handed over before the checkpoint, so the pass starts even.
  if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
  const uint64_t t0 = SDL_GetPerformanceCounter();
  // Reuse needs a pass that is not the first of its plan, and a guest that has neither advanced a
  // cycle nor counted a store since the last rollback.
  const int reuse = !s_open_generation && s_restored_valid && s_restored_plan == s_plan_serial &&
                    s_restored_cycle == psx_get_cycle_count() &&
                    s_restored_stores == g_guest_store_count;
  // Once this succeeds, each way out below goes through gl_renderer_pass_end; a return added later
  // has to do the same.
  if (!gl_renderer_pass_begin(rq->x, rq->y, rq->w, rq->h, s_open_generation, (int)s_plan_period,
                              reuse))
    return 0;
  s_open_generation = 0;
  // The leak counter runs on across passes, so this pass is judged by the difference.
  const uint64_t leaks_before = gl_renderer_pass_leaks();
  const uint32_t ram_n = memory_get_ram_bytes();
  if (s_ram_copy_cap < ram_n) {
    // On failure realloc leaves the old block valid and still owned by s_ram_copy; pointer and
    // capacity change together after success.
    uint8_t* grown = (uint8_t*)realloc(s_ram_copy, ram_n);
    if (!grown) {
      gl_renderer_pass_end(0, 0);
      return 0;
    }
    s_ram_copy = grown;
    s_ram_copy_cap = ram_n;
  }
  // Allocated once and kept for later passes. The size of at least 1 avoids malloc(0), which may
  // return null and would look like a failure below.
  if (!s_dma_copy) {
    s_dma_len = dma_snapshot_bytes();
    s_dma_copy = (uint8_t*)malloc(s_dma_len ? s_dma_len : 1);
  }
  if (!s_dma_copy || !gpu_pass_checkpoint_save()) {
    gl_renderer_pass_end(0, 0);
    return 0;
  }
  take_checkpoint(cpu);
  const int verify = verify_enabled();
  // Hashed after the checkpoint and before the freeze, so it describes the state roll_back has to
  // reproduce. With verification on, its time counts into begin_ms.
  const uint64_t hash_before = verify ? state_hash(cpu) : 0;
  const double begin_ms = ms_since(t0);
  // From here psx_mod_render_pass_status returns 6, so a callback that asks for another pass is
  // refused.
  s_nesting = 1;
  const uint64_t cycles_before = psx_get_cycle_count();
  if (!psx_cycle_freeze_begin(&s_freeze, watchdog_limit(), on_overrun)) {
    s_nesting = 0;
    roll_back(cpu, 0);
    gl_renderer_pass_end(0, 0);
    return 0;
  }
  const uint64_t t_call = SDL_GetPerformanceCounter();
  int ok = run_call(cpu, callback, user, rq->phase);
  const double guest_ms = ms_since(t_call);
  // Must precede roll_back, which sets these values anyway and would hide the imbalance. It is
  // reported and counted, but the picture is kept.
  if (ok && verify && !host_context_balanced()) {
    ++s_stats.verify_mismatch;
    fprintf(stderr,
            "zandrel: RENDER PASS VERIFY mismatch (host nesting not balanced after the pass)\n");
  }
  // Read while the pass's cycles are still on the clock, before roll_back ends the freeze.
  s_stats.guest_cycles_last = psx_get_cycle_count() - cycles_before;
  const uint64_t leaks = gl_renderer_pass_leaks() - leaks_before;
  // A leak overrules the callback's success, so the picture is thrown away in
  // gl_renderer_pass_end.
  if (leaks > 0) {
    s_stats.vram_leaks += leaks;
    ok = 0;
  }
  const uint64_t t_end = SDL_GetPerformanceCounter();
  gl_renderer_pass_end(ok ? rq->phase : 0, ok);
  const double end_ms = ms_since(t_end);
  const uint64_t t_restore = SDL_GetPerformanceCounter();
  roll_back(cpu, 1);
  s_nesting = 0;
  // Set after failed passes as well, since the rollback leaves the guest in the same place. Both
  // counts are read after it, as they have to match what the next call will see.
  s_restored_valid = 1;
  s_restored_plan = s_plan_serial;
  s_restored_cycle = psx_get_cycle_count();
  s_restored_stores = g_guest_store_count;
  const double restore_ms = ms_since(t_restore);
  const double total_ms = ms_since(t0);
  s_stats.last_pass_ms = total_ms;
  s_stats.avg_pass_ms = average(s_stats.avg_pass_ms, total_ms);
  s_stats.avg_begin_ms = average(s_stats.avg_begin_ms, begin_ms);
  s_stats.avg_guest_ms = average(s_stats.avg_guest_ms, guest_ms);
  s_stats.avg_end_ms = average(s_stats.avg_end_ms, end_ms);
  s_stats.avg_restore_ms = average(s_stats.avg_restore_ms, restore_ms);
  if (verify) {
    const uint64_t hash_after = state_hash(cpu);
    ++s_stats.verify_checks;
    // The VRAM check runs just when the hashes agree, so a pass adds at most one mismatch here. If
    // VRAM alone differs, the message shows two equal hashes.
    if (hash_after != hash_before || !gl_renderer_pass_verify_vram()) {
      ++s_stats.verify_mismatch;
      if (s_verify_messages < VERIFY_MESSAGES) {
        ++s_verify_messages;
        fprintf(stderr, "zandrel: RENDER PASS VERIFY mismatch (state %016llx -> %016llx)\n",
                (unsigned long long)hash_before, (unsigned long long)hash_after);
      }
    }
  }
  // Passed in performance-counter ticks, not milliseconds, and including the time spent on
  // verification.
  gl_renderer_pass_note_cost((double)(SDL_GetPerformanceCounter() - t0));
  // A leak is named first when an overrun happened too, so one pass makes at most one fault entry.
  // A callback that merely returned 0 makes none.
  if (ok) {
    ++s_stats.passes;
  } else if (leaks > 0) {
    note_fault("VRAM write outside the pass rect");
  } else if (s_stats.watchdog_hit) {
    note_fault("guest-cycle watchdog");
  }
  // Cleared on every completed pass, so that an overrun is not blamed on the next pass that fails.
  s_stats.watchdog_hit = 0;
  gl_renderer_pass_service_presents();
  return ok;
}
