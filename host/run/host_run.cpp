// The guest run: netplay start, the CPU record and BIOS start plan, save states and rewind, the
// diagnostic traces, the scheduler call, the exit trace and the orderly shutdown. Main thread.
#include "host_run.h"
#include "host_frame.h"

#include <SDL3/SDL.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "audio_pump.h"
#include "bios_registry.h"
#include "debug_server.h"
#include "disc_identity.h"
#include "fntrace.h"
#include "gl_renderer.h"
#include "host_boot.h"
#include "host_cli.h"
#include "host_debug_server.h"
#include "host_disc.h"
#include "host_settings.h"
#include "host_input_audio_start.h"
#include "host_input_keymap.h"
#include "host_paths.h"
#include "host_probe.h"
#include "host_launcher_callbacks.h"
#include "host_startup.h"
#include "interp_api.h"
#include "interrupts.h"
#include "memcard_files.h"
#include "psx_bios_hle.h"
#include "psx_fatal.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_netplay.h"
#include "psx_parity_trace.h"
#include "psx_rewind.h"
#include "psx_savestate.h"
#include "psx_selfcheck.h"
#include "psx_autocompile.h"
#include "psx_overlay_capture.h"
#include "resample_ring.h"
#include "scheduler.h"
#include "vk_renderer.h"
#include "host_window.h"
#include "host_window_objects.h"
#include "host_pad_links.h"

namespace {

// Used when PSX_PARITY_WATCH is unset or empty. arm_traces copies it with a literal length of 6,
// so the array size and that literal must change together.
constexpr uint32_t k_parity_default_watch[6] = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u,
                                                0x800CD3FCu, 0x800CD404u, 0x800200F4u};
// Upper bound on the function-trace tail in the exit trace. It must not exceed FNTRACE_RING_SIZE,
// or the modulo indexing would print some ring entries twice.
constexpr uint32_t k_tail_entries = 128;
// 40 words are 160 bytes. The window starts 64 bytes below the stack pointer, so about 16 words
// lie below it and 24 from it upwards.
constexpr uint32_t k_stack_words = 40;

// Looks only at the first character: unset, empty, "0" and "01" are off, while any other text is
// on, even "off" or "no".
bool env_flag_on(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] != '\0' && v[0] != '0';
}

// A run that cannot start: the line on standard error, and the same text as the run report's
// reason.
void run_refused(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Only reports: it hands its arguments to host_report_failure and returns, so the caller must
// still return its own failure value.
void run_refused(const char* format, ...) {
  va_list args;
  va_start(args, format);
  host_report_failure(format, args);
  va_end(args);
}

// Rumble is stopped while the handle is still open. Each link is then reset, so a second call
// finds no gamepad and closes nothing twice.
void close_gamepads() {
  for (int i = 0; i < 4; ++i) {
    HostPadLink& link = host_pad_link(i);
    if (link.gamepad) {
      if (link.rumble_small || link.rumble_large) SDL_RumbleGamepad(link.gamepad, 0, 0, 0);
      SDL_CloseGamepad(link.gamepad);
      link.gamepad = nullptr;
      link.joystick_id = 0xFFFFFFFFu;
    }
    link.rumble_small = 0;
    link.rumble_large = 0;
  }
}

void free_resampler() { host_audio_stop(); }

// Netplay start (only with an enabled configuration). Returns false when the process must end
// with exit 1 (the refusal line was printed).
bool start_netplay(const HostStartup& st, const std::string& disc, PsxNetplayConfig& cfg) {
  // With a disc path the disc is identified here and the session fields are overwritten. Without
  // one, the fingerprint and verdict already in the settings must both be good.
  if (!disc.empty()) {
    // The launcher's expectations when it opened; none when it was skipped.
    const HostStartup* handed = host_launcher_startup();
    const std::string serial =
        expected_serial_for_disc(disc, handed ? handed->game_id : std::string());
    const ZandrelV4::NetplayDiscExpect expect = netplay_expect_for_disc(disc);
    const ZandrelV4::DiscIdentity id =
        ZandrelV4::identify_disc(disc, serial, handed ? handed->disc_crc : 0,
                                 handed && handed->has_disc_crc, false, &expect);
    // Stored before the verdict is tested, so a refused disc also leaves its fingerprint and a 0
    // verdict in the settings.
    host_settings().session_disc_fp = id.toc_fingerprint;
    // Both conditions count: a disc that passes the policy but yields no fingerprint is still
    // refused.
    host_settings().session_netplay_disc_ok =
        (id.netplay_ok && !id.toc_fingerprint.empty()) ? 1 : 0;
    psx_lobby_set_disc_fp(host_settings().session_disc_fp.c_str());
    if (!host_settings().session_netplay_disc_ok) {
      // Picks the most specific text available: the netplay verdict's message, then the
      // identification error, then a general sentence.
      const std::string why = !id.netplay_message.empty() ? id.netplay_message
                              : !id.error.empty()         ? id.error
                                                  : "TOC fingerprint missing or policy failed";
      run_refused("zandrel: netplay refused — disc mount not valid for online (%s)", why.c_str());
      return false;
    }
  } else if (!host_settings().session_netplay_disc_ok || host_settings().session_disc_fp.empty()) {
    run_refused(
        "zandrel: netplay refused — no verified disc TOC fingerprint (mount the supported .cue "
        "dump)");
    return false;
  }
  if (cfg.bind[0] == '\0') {
    run_refused("zandrel: netplay refused — empty bind (bind='%s' peer='%s' session=%u)", cfg.bind,
                cfg.peer, cfg.session_id);
    return false;
  }
  // The unsigned cast sends negative values here too: -1 becomes 0xFFFFFFFF, which is above 3. The
  // order of choice is player 0 if it has a device, then the player matching the netplay slot,
  // then the sole player with a device, else 0. With slot 1 and a device on player 2 alone, the
  // result is 2; with devices on 2 and 3 it is 0.
  if (static_cast<uint32_t>(cfg.input_player) > 3u) {
    int with_device = 0, only = 0;
    // `only` ends as the last index that has a device, so it means something only when with_device
    // is exactly 1.
    for (int i = 0; i < 4; ++i)
      if (host_settings().players[i].device != 0) ++with_device, only = i;
    if (host_settings().players[0].device != 0)
      cfg.input_player = 0;
    else if (cfg.slot >= 0 && cfg.slot <= 3 && host_settings().players[cfg.slot].device != 0)
      cfg.input_player = cfg.slot;
    else
      cfg.input_player = with_device == 1 ? only : 0;
  }
  // A slot count of 0 or 1 counts as unset and takes the startup player count, but at least 2. The
  // cap comes afterwards, so it also limits that derived value: 5 players become 4 slots.
  if (cfg.slots <= 1) cfg.slots = st.players > 2 ? st.players : 2;
  if (cfg.slots > 4) cfg.slots = 4;
  const int rc = psx_netplay_start(&cfg);
  if (rc == 0) {
    const char* transport = psx_netplay_transport_name();
    // strcmp and the %s below need a real string, so a null name becomes an empty one.
    if (!transport) transport = "";
    std::printf(
        "zandrel: netplay transport=%s slot=%d input_player=%d delay=%d force_turn=%d bind=%s "
        "peer=%s session=%u\n",
        transport, cfg.slot, cfg.input_player, cfg.delay, cfg.force_turn, cfg.bind,
        std::strcmp(transport, "ice") == 0 ? "(ice)" : cfg.peer, cfg.session_id);
    return true;
  }
  char reason[192] = {};
  netplay_start_failure_text(rc, 0, cfg.bind, cfg.peer, -1, 0, "", reason, sizeof reason);
  run_refused("zandrel: netplay start failed (%d) — %s%s%s%s (slot=%d bind=%s peer=%s)", rc, reason,
              "", "", "", cfg.slot, cfg.bind, cfg.peer);
  // A session from the launcher's lobby would hand back to the lobby; this build has none.
  return false;
}

// Turns settings and environment into one request, lets psx_bios_hle_plan weigh it against what
// the BIOS image offers, and applies the result. Each variable, when present, replaces its setting
// entirely, so PSX_BIOS_HLE set to an empty string switches the option off.
void plan_bios_start(const HostStartup& st) {
  bool hle = st.bios_hle, keep_intro = st.bios_hle_keep_intro;
  if (std::getenv("PSX_BIOS_HLE")) hle = env_flag_on("PSX_BIOS_HLE");
  if (std::getenv("PSX_BIOS_HLE_KEEP_INTRO")) keep_intro = env_flag_on("PSX_BIOS_HLE_KEEP_INTRO");
  PsxBiosHlePlanInput in{};
  in.hle_requested = hle ? 1u : 0u;
  in.keep_intro = keep_intro ? 1u : 0u;
  in.skip_requested = st.fast_boot ? 1u : 0u;
  // An anchor of 0 means the image has none. The plan can then report the matching feature as
  // unavailable, and the messages below name the fallback.
  in.has_deliver_event_anchor = psx_bios_image.deliver_event_ret != 0 ? 1u : 0u;
  in.has_shell_entry_anchor = psx_bios_image.shell_entry_phys != 0 ? 1u : 0u;
  in.has_game_entry = st.game_entry_pc != 0 ? 1u : 0u;
  const PsxBiosHlePlan plan = psx_bios_hle_plan(in);
  const char* image = psx_bios_image.image_id ? psx_bios_image.image_id : "?";
  if (plan.hle_unavailable)
    std::printf(
        "zandrel: bios_hle kernel-call tier unavailable on %s (no DeliverEvent anchor); kernel "
        "calls stay LLE\n",
        image);
  if (plan.boot_skip_unavailable)
    std::printf(
        "zandrel: BIOS boot-skip unavailable on %s (no shell entry anchor); playing the real "
        "intro\n",
        image);
  // Must come before the summary line, which reads the backend name and boot mode back from the
  // configured state instead of from the plan.
  psx_bios_hle_configure(static_cast<int>(plan.hle_on), static_cast<int>(plan.boot_skip_on));
  std::printf("zandrel: bios_backend=%s  bios_boot=%s  image=%s\n", psx_bios_hle_backend_name(),
              psx_bios_hle_boot_skip_enabled() ? "HLE (shell skipped)" : "LLE (real intro)", image);
}

void load_key_map(const HostStartup& st) {
  std::error_code ec;
  // The writable-state folder's (where the launcher writes it), else the program folder's.
  const std::filesystem::path beside = host_state_file_to_read(st.argv0.c_str(), "config.ini");
  // The error_code overload keeps a file system error from throwing; it simply counts as no file.
  // The second try is relative to the working directory, and with neither file the loader is
  // called with null.
  if (std::filesystem::is_regular_file(beside, ec))
    host_keymap_load(beside.string().c_str());
  else if (std::filesystem::is_regular_file("config.ini", ec))
    host_keymap_load("config.ini");
  else
    host_keymap_load(nullptr);
}

// Without a known game entry nothing here is set up: no save states, no rewind and no
// PSX_LOAD_SLOT. The BIOS checksum and the entry address go to both save states and rewind, so the
// two are configured for the same BIOS and program.
void arm_save_states(const HostStartup& st) {
  if (st.game_entry_pc == 0) return;
  // The disc number matters only with several discs in the roster; a single-disc game uses scope
  // 0.
  savestate_set_disc_scope(st.disc_roster.size() > 1 ? st.selected_disc : 0);
  const PsxBiosBackend* bundled = psx_bios_bundled();
  const uint32_t bundled_sum = bundled && bundled->image ? bundled->image->wordsum : 0u;
  const uint32_t checksum = memory_get_bios_checksum();
  savestate_configure(st.writable_dir.c_str(), checksum, st.game_entry_pc,
                      psx_bios_image.image_bundled ? "openbios" : "scph1001", bundled_sum);
  psx_rewind_set_enabled(host_settings().rewind_enabled);
  psx_rewind_set_depth(static_cast<uint32_t>(host_settings().rewind_depth));
  psx_rewind_set_interval(static_cast<uint32_t>(host_settings().rewind_interval));
  psx_rewind_configure(checksum, st.game_entry_pc);
  const int slot = host_load_slot_from_text(std::getenv("PSX_LOAD_SLOT"));
  if (slot < 0) return;
  // host_run_guest starts netplay before calling this function, so the test already sees a session
  // begun for this run.
  if (psx_netplay_active())
    std::printf(
        "zandrel: PSX_LOAD_SLOT=%d ignored (use the save-state menu after netplay starts)\n", slot);
  else if (savestate_request_load(slot))
    std::printf("zandrel: PSX_LOAD_SLOT=%d staged\n", slot);
}

// PSX_PARITY_TRACE arms both the parity and the device-event trace; PSX_DEVTRACE alone arms only
// the latter.
void arm_traces() {
  if (env_flag_on("PSX_PARITY_TRACE")) {
    const uint32_t tcb = host_env_u32("PSX_PARITY_TCB", 0xA000E35Cu);
    const uint32_t trigger = host_env_u32("PSX_PARITY_TRIGGER", 0x800CD3F8u);
    std::vector<uint32_t> watch(k_parity_default_watch, k_parity_default_watch + 6);
    const char* text = std::getenv("PSX_PARITY_WATCH");
    // Non-empty text replaces the default list instead of adding to it, so "," leaves nothing to
    // watch.
    if (text && *text) watch = host_parity_watch_list(text);
    parity_trace_config(tcb, trigger, 136, 0, watch.data(), static_cast<int>(watch.size()));
    parity_trace_arm(1);
    std::printf("zandrel: parity trace ARMED tcb=0x%08X trigger=0x%08X (%d watch)\n", tcb, trigger,
                static_cast<int>(watch.size()));
    std::fflush(stdout);
  }
  if (env_flag_on("PSX_PARITY_TRACE") || env_flag_on("PSX_DEVTRACE")) {
    device_trace_arm(1);
    std::printf("zandrel: device-event trace ARMED\n");
    std::fflush(stdout);
  }
}

// Ends the process's run when the player goes back to the lobby. Memory cards are flushed early,
// renderers stop before their window closes, and SDL_Quit comes after the gamepad and window steps
// because those still need SDL. The return value is the process exit status.
int lobby_teardown() {
  host_settings().netplay_vsync_forced_off = 0;
  psx_netplay_shutdown();
  psx_rewind_shutdown();
  memcard_flush_all();
  free_resampler();
  close_gamepads();
  if (host_window_objects().vk_active) vk_renderer_shutdown();
  if (host_window_objects().gl_active) gl_renderer_shutdown();
  // Cleared so that later code testing these flags does not shut a renderer down a second time.
  host_window_objects().vk_active = 0;
  host_window_objects().gl_active = 0;
  host_window_close();
  // These netplay display overrides belong to the ended session and are put back to off.
  host_settings().netplay_sw_gpu_locked = 0;
  host_settings().netplay_gl_present = 0;
  host_settings().netplay_sim_native_scale = 0;
  gl_renderer_set_cpu_auth_dual(0);
  psx_lobby_set_ready(nullptr);
  psx_lobby_clear_launch_pending();
  psx_clear_return_to_lobby();
  psx_lobby_disconnect();
  SDL_Quit();
  return 0;
}

}  // namespace

// Cuts at commas and stops after six values. "0x10,,32" gives 0x10 and 32, as the empty piece is
// dropped. Base 0 accepts hexadecimal and reads a leading 0 as octal, so "010" is 8; a piece
// without digits becomes 0.
std::vector<uint32_t> host_parity_watch_list(const char* text) {
  std::vector<uint32_t> out;
  if (!text) return out;
  const std::string s(text);
  size_t start = 0;
  while (start <= s.size() && out.size() < 6) {
    size_t comma = s.find(',', start);
    if (comma == std::string::npos) comma = s.size();
    const std::string piece = s.substr(start, comma - start);
    if (!piece.empty())
      out.push_back(static_cast<uint32_t>(std::strtoul(piece.c_str(), nullptr, 0)));
    // Steps past the comma. After the last piece this is size + 1, which ends the loop, also when
    // the text ends in a comma.
    start = comma + 1;
  }
  return out;
}

int host_load_slot_from_text(const char* text) {
  if (!text) return -1;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so an old ERANGE would otherwise reject a
  // good number.
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  // end == text means no digits were read. Text after the number is ignored: "3x" gives 3, while
  // "12" is out of range and gives -1.
  if (end == text || errno == ERANGE || v < 0 || v > 11) return -1;
  return static_cast<int>(v);
}

bool host_write_exit_trace(const char* path, const CPUState& cpu) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  // One snapshot of the counter serves both the printed sequence number and the tail, so the two
  // agree.
  const uint64_t seq = g_fntrace_seq;
  std::fprintf(
      f,
      "{\n  \"final_pc\": \"0x%08X\",\n  \"final_ra\": \"0x%08X\",\n  \"final_sp\": \"0x%08X\",\n"
      "  \"fntrace_seq\": %llu,\n  \"tail\": [\n",
      cpu.pc, cpu.gpr[31], cpu.gpr[29], static_cast<unsigned long long>(seq));
  // A short run prints what it has: at seq 5 the entries are 0 to 4, at seq 1000 they are 872 to
  // 999.
  const uint64_t n = seq < k_tail_entries ? seq : k_tail_entries;
  for (uint64_t s = seq - n; s < seq; ++s) {
    const FntraceEntry& e = g_fntrace_ring[s % FNTRACE_RING_SIZE];
    std::fprintf(
        f,
        "    {\"seq\":%llu,\"frame\":%u,\"target\":\"0x%08X\",\"ra\":\"0x%08X\",\"sp\":\"0x%08X\","
        "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\"}%s\n",
        static_cast<unsigned long long>(s), e.frame, e.target, e.ra, e.sp, e.a0, e.a1,
        s + 1 < seq ? "," : "");
  }
  std::fprintf(f, "  ],\n  \"stack\": [\n");
  // Rounds down to a word boundary: a stack pointer of 0x801FFF02 gives 0x801FFEC2, then
  // 0x801FFEC0, and the last word read is at 0x801FFF5C.
  const uint32_t base = (cpu.gpr[29] - 64u) & ~3u;
  for (uint32_t i = 0; i < k_stack_words; ++i) {
    const uint32_t addr = base + 4u * i;
    // Without a bus read function the window is still written, with zeros as values.
    const uint32_t val = cpu.read_word ? cpu.read_word(addr) : 0u;
    std::fprintf(f, "    {\"addr\":\"0x%08X\",\"val\":\"0x%08X\"}%s\n", addr, val,
                 i + 1 < k_stack_words ? "," : "");
  }
  std::fprintf(f, "  ]\n}\n");
  // The error flag is read before fclose, after which the stream may not be touched. fclose
  // flushes buffered data, so its own result counts too, and it runs whether or not an earlier
  // write failed.
  const bool ok = std::ferror(f) == 0;
  return std::fclose(f) == 0 && ok;
}

// Shared by the signal stop, the BIOS refusal and the normal end. Renderers, window and SDL are
// left to the caller, which must shut them down afterwards.
void shutdown_runtime() {
  // A save still waiting for its safe point is not written: said, never dropped silently.
  (void)savestate_abandon_pending_save("the run ended before the game reached a point to save at");
  psx_netplay_shutdown();
  psx_rewind_shutdown();
  memcard_flush_all();
  autocompile_shutdown();
  overlay_autocapture_shutdown();
  // Captures still in progress are waited for before the JSON is written, so the file can include
  // them.
  overlay_capture_wait_pending();
  overlay_capture_write_json();
  free_resampler();
  close_gamepads();
  debug_server_shutdown();
}

// Does nothing unless a signal or a debug client's quit is pending; if both are, the signal is the
// one reported.
void host_stop_if_signalled() {
  const int sig = psx_soft_exit_requested();
  if (sig == 0 && !debug_server_quit_requested()) return;
  if (sig != 0) {
    psx_soft_exit_note_origin();
    std::printf("zandrel: stopping on signal %d\n", sig);
  } else {
    std::printf("zandrel: stopping on the debug client's quit\n");  // exit origin set by quit
  }
  std::fflush(stdout);
  shutdown_runtime();
  if (host_window_objects().gl_active) gl_renderer_shutdown();
  if (host_window_objects().vk_active) vk_renderer_shutdown();
  host_window_close();
  SDL_Quit();
  // Leaves the process from inside the frame, so the end of host_run_guest, with its exit trace
  // and end-of-run report, is not reached on this path.
  std::exit(0);
}

// Sets everything up in order, blocks in the scheduler until the guest ends, then reports and
// shuts down. Netplay comes first because later steps depend on whether a session is active, and
// the CPU record is handed to the debug server and probe before the server starts. Status 1 covers
// a netplay refusal, a debug server that did not start and a BIOS that never ran the program.
int host_run_guest(HostStartup& st, const std::string& disc_path, PsxNetplayConfig& netplay) {
  if (netplay.enabled && !start_netplay(st, disc_path, netplay)) return 1;

  // The machine's boot left its CPU record at the console's reset values, bound to the bus and
  // the interrupt controller.
  CPUState& cpu = *psx_machine_cpu();

  plan_bios_start(st);
  load_key_map(st);

  arm_save_states(st);

  psx_netplay_bind_guest_saves();
  debug_server_set_cpu(&cpu);
  host_probe_bind_cpu(&cpu);
  if (!host_debug_server_start(st)) return 1;
  psx_netplay_bind_cpu(&cpu);
  psx_selfcheck_init(&cpu, memory_get_bios_checksum(), st.game_entry_pc);
  std::printf("zandrel runtime: executing from PC=0x%08X\n", cpu.pc);
  std::printf("zandrel: thread scheduler = %s (PSX_HLE_SCHEDULER)\n",
              psx_hle_scheduler_enabled() ? "HLE (deterministic TCB)" : "LLE (host fibers)");
  std::fflush(stdout);

  arm_traces();

  // A request can already be pending here, in which case the guest is not run at all. The same
  // test follows the scheduler for requests made during play.
  if (psx_return_to_lobby_requested() && host_settings().netplay_from_lobby)
    return lobby_teardown();
  psx_scheduler_run(&cpu);
  if (psx_return_to_lobby_requested() && host_settings().netplay_from_lobby)
    return lobby_teardown();
  host_debug_server_hold(&cpu);

  if (!host_write_exit_trace("psx_cps_exit_trace.json", cpu))
    std::fprintf(stderr, "zandrel: cannot write psx_cps_exit_trace.json in the working folder\n");
  if (env_flag_on("PSX_EXIT_HALT"))
    psx_fatal_halt("top-level dispatch returned PC=0 (abnormal boot exit — inspect live)");

  frame_report_end_of_run();
  // The BIOS returns from its reset routine both after the program has ended and when it never
  // started one (empty drive, no usable boot line, an unreadable boot file): only the first is a
  // good run.
  if (host_game_entry_expected() && !fntrace_is_game_started()) {
    // An expected entry of 0 switches this check off, so such a run goes on to the normal end.
    run_refused(
        "zandrel: the BIOS returned without starting the disc's program (entry 0x%08X "
        "never ran; the BIOS's own lines above say why)",
        host_game_entry_expected());
    shutdown_runtime();
    host_window_close();
    SDL_Quit();
    return 1;
  }
  // Set only past the refusal above, so this origin marks a run that ended normally.
  psx_crash_trace_set_exit_origin("main_return");
  std::printf("zandrel runtime: execution completed, PC=0x%08X\n", cpu.pc);
  std::printf(
      "zandrel runtime: [slice diag] slice_fired=%llu slice_irq_taken=%llu dirty_insns=%llu "
      "exit_pc=0x%08X reason=%u iter=%u dispatchable=%u dirty=%u in_text=%u want=%u\n",
      static_cast<unsigned long long>(g_slice_fired),
      static_cast<unsigned long long>(g_slice_irq_taken),
      static_cast<unsigned long long>(g_dirty_ram_insns_run), g_slice_exit_pc, g_slice_exit_reason,
      g_slice_exit_iter, g_slice_exit_dispatchable, g_slice_exit_dirty, g_slice_exit_in_text,
      g_slice_exit_want);

  shutdown_runtime();
  if (host_window_objects().gl_active) gl_renderer_shutdown();
  if (host_window_objects().vk_active) vk_renderer_shutdown();
  host_window_close();
  SDL_Quit();
  return 0;
}

// Formats once into a buffer because a va_list cannot be walked again after vsnprintf; standard
// error and the run report therefore get the same text, cut at 1023 characters. The caller keeps
// the duty of calling va_end.
void host_report_failure(const char* format, va_list args) {
  char line[1024];
  std::vsnprintf(line, sizeof line, format, args);
  std::fprintf(stderr, "%s\n", line);
  std::fflush(stderr);
  psx_crash_trace_record_failure(line);
}
