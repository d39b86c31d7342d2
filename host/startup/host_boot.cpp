// The game program's side of the machine boot: the renderer back end and the disc's video
// standard, the program's upward tables handed to the machine's one boot, then scale and picture
// settings, pads, the drive's roster and speed, memory cards and the front end, last the VBlank
// callback. Runs once on the main thread before any guest instruction.
#include "host_boot.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio_pump.h"
#include "audio_trace.h"
#include "boot_state.h"
#include "cdrom.h"
#include "disc_identity.h"
#include "devices_core_link.h"
#include "disc_path.h"
#include "dma_controller.h"
#include "fntrace.h"
#include "gpu_backend.h"
#include "gpu_state.h"
#include "gpu_upcalls.h"
#include "debug_server.h"
#include "host_disc.h"
#include "host_cadence.h"
#include "host_diag.h"
#include "host_frame.h"
#include "host_frontend.h"
#include "gl_renderer.h"
#include "host_gl_present.h"
#include "host_present.h"
#include "host_window.h"
#include <SDL3/SDL.h>
#include "cpu_state.h"
#include "host_game_identity.h"
#include "host_settings.h"
#include "host_input_audio_start.h"
#include "host_input_keymap.h"
#include "host_input_pads.h"
#include "host_launcher_callbacks.h"
#include "host_machine_rows.h"
#include "host_osd.h"
#include "host_paths.h"
#include "host_startup.h"
#include "host_text_guard.h"
#include "host_time.h"
#include "interrupts.h"
#include "mdec_decoder.h"
#include "memcard_files.h"
#include "pgxp_session.h"
#include "mod_runtime_calls.h"
#include "mod_runtime_state.h"
#include "mod_texture_banks.h"
#include "psx_clock.h"
#include "psx_core_hooks.h"
#include "psx_device_service.h"
#include "psx_fatal.h"
#include "psx_freeze_dump.h"
#include "psx_latency_rings.h"
#include "psx_machine.h"
#include "psx_memory.h"
#include "psx_iso.h"
#include "psx_netplay.h"
#include "psx_overlay.h"
#include "psx_overlay_capture.h"
#include "psx_report_sources.h"
#include "psx_runtime.h"
#include "psx_rewind.h"
#include "psx_savestate.h"
#include "psx_selfcheck.h"
#include "root_counters.h"
#include "sio_port.h"
#include "spu_state.h"
#include "text_xlate.h"
#include "host_game_options.h"
#include "host_vk_present.h"
#include "vk_renderer.h"
#include "debug_recorders.h"
#include "host_window_objects.h"

namespace {

// Zero means the entry address is not known: it stays so until host_boot_machine settles it, and
// afterwards when neither the start-up data nor the compiled set names one.
uint32_t s_game_entry_expected;

// Only the first character decides, so "1", "yes" and even "off" count as on, while an unset
// variable, an empty one and "01" count as off.
bool env_flag_on(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] != '\0' && v[0] != '0';
}

// Uses the numbering of the video_renderer setting, which is also what gr_set_backend receives
// here; a number other than 1 or 2 reads as software, just as choose_backend treats it.
const char* renderer_name(int renderer) {
  return renderer == 2 ? "vulkan" : renderer == 1 ? "opengl" : "software";
}

// One named choice of the internal resolution. The key is compared with lower-cased text, so it
// has to be written in lower case; the label is what the log prints.
struct ResolutionPreset {
  const char* key;
  const char* label;
  // A target height in picture lines, except for two special values: 1 keeps the native scale and
  // -1 stands for the height of the display, measured later.
  int lines;
};
// Zero must not be used as a line count here, because choose_scale reads 0 as "no internal
// resolution given" and falls back to the plain supersampling factor.
constexpr ResolutionPreset k_presets[] = {
    {"native", "Native", 1},  {"720p", "720p", 720},
    {"1080p", "1080p", 1080}, {"1440p", "1440p", 1440},
    {"4k", "4K", 2160},       {"5k", "5K", 2880},
    {"8k", "8K", 4320},       {"display", "Match display", -1},
};

// The reverse of host_parse_internal_resolution, for messages: 2160 gives "4K", -1 gives "Match
// display", and a height without a preset, such as 900, gives "900 lines".
std::string resolution_label(int lines) {
  for (const auto& p : k_presets)
    if (p.lines == lines) return p.label;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d lines", lines);
  return buf;
}

// The pad mode the serial port starts with: a keyboard cannot drive sticks, so it is digital.
int boot_player_mode_for_sio(const PlayerInput& p) {
  // The result is read by players_and_pads: 1 starts the port in analog mode, and 2 makes it a pad
  // that is digital and not configurable either, so a keyboard gets 2 whatever pad mode the player
  // chose.
  return p.device == 1 ? 2 : static_cast<int>(p.pad_mode);
}

// PSX_DEV_INPUT: the developer override that keeps port 0 connected without a device.
bool boot_dev_input_enabled() {
  // Stricter than env_flag_on: the text is trimmed and lower-cased and must then be one of four
  // words, so " Yes " enables it while "2" does not.
  const char* v = std::getenv("PSX_DEV_INPUT");
  if (!v) return false;
  std::string s = lower_copy(trim_copy(v));
  return s == "1" || s == "true" || s == "yes" || s == "on";
}

// Registers the hardware renderers and selects one, leaving behind the flags that choose_scale and
// boot_window read later. It has to run before psx_machine_boot, whose reset brings the GPU up on
// the selected back end. Netplay and offline runs take separate paths, and only the netplay path
// rewrites the renderer setting.
void choose_backend(const PsxNetplayConfig& netplay) {
  // The program carries both hardware renderers: their tables are there to be chosen.
  gr_register_backend(GPU_BACKEND_OPENGL, gl_backend_get());
  gr_register_backend(GPU_BACKEND_VULKAN, vk_backend_get());
  // The netplay flags are cleared first so that an offline run finds them all at zero;
  // choose_scale would otherwise hold back the scale the user asked for.
  host_settings().netplay_gl_present = 0;
  host_settings().netplay_sim_native_scale = 0;
  gl_renderer_set_cpu_auth_dual(0);
  if (netplay.enabled) {
    host_settings().netplay_sim_native_scale = 1;
    // Under netplay the simulation's picture has to come from the software rasteriser at 1x. With
    // OpenGL chosen, a second raster is drawn for presentation only, which is why choose_scale may
    // still raise the scale on this path.
    if (host_settings().video_renderer == 1) {
      host_settings().netplay_gl_present = 1;
      host_settings().gl_fbo_present = 1;
      gl_renderer_set_cpu_auth_dual(1);
      gr_set_backend(1);
      std::printf(
          "zandrel: netplay — dual-raster (SW@1x CPU-auth + OpenGL present quality; no FBO "
          "readback)\n");
      std::printf("zandrel: renderer backend requested: opengl (netplay dual-raster)\n");
    } else {
      if (host_settings().video_renderer == 2) {
        std::printf(
            "zandrel: netplay — Vulkan present not yet CPU-auth; using software window (was "
            "vulkan)\n");
        // The setting itself is changed, not just the back end, so that later steps which read
        // video_renderer see software too.
        host_settings().video_renderer = 0;
      }
      gr_set_backend(0);
      std::printf("zandrel: renderer backend requested: software (netplay sim)\n");
    }
    return;
  }
  const int asked = host_settings().video_renderer;
  // Folds an unknown renderer number to 0, so the availability test below has just three cases to
  // tell apart.
  const int want = asked == 2 ? 2 : asked == 1 ? 1 : 0;
  // A run without a window (asked for, or for want of a display) draws with the software
  // rasteriser and says nothing about renderers; a windowed one gets one line, also when the
  // renderer is missing.
  if (host_settings().headless) {
    // Only the back end is forced to software; video_renderer keeps the requested value, and
    // choose_scale still derives its upper limit from that.
    gr_set_backend(0);
    return;
  }
  // Software needs no table and is therefore always available; a hardware renderer is available
  // when its getter returns a table rather than null.
  const bool available =
      want == 0 || (want == 1 ? gl_backend_get() != nullptr : vk_backend_get() != nullptr);
  gr_set_backend(available ? want : 0);
  std::printf("zandrel: renderer backend requested: %s%s\n", renderer_name(want),
              available ? "" : " (not part of this build; drawing with software)");
}

// Works out the supersampling factor in three steps: an internal resolution, if given, is turned
// into a factor; otherwise the plain factor is clamped; then the result goes to the renderer and
// the factor it really accepted is read back. It relies on the flags set by choose_backend, and
// picture_settings relies on its results.
void choose_scale(const PsxNetplayConfig& netplay) {
  // The variable is parsed into a local, so text that is not understood, the empty string
  // included, prints a line and leaves the stored override as it was.
  if (const char* env = std::getenv("PSX_INTERNAL_RESOLUTION")) {
    int lines = 0;
    if (env[0] != '\0' && host_parse_internal_resolution(env, &lines))
      host_settings().video_internal_res_env = lines;
    else
      std::printf(
          "zandrel: PSX_INTERNAL_RESOLUTION=%s not understood (native, 720p, 1080p, 1440p, 4k, 5k, "
          "8k, display, or lines)\n",
          env);
  }
  // The environment's value wins over the configured one; zero in both means that no internal
  // resolution was asked for.
  const int lines = host_settings().video_internal_res_env != 0
                        ? host_settings().video_internal_res_env
                        : host_settings().video_internal_res;
  // OpenGL may go up to 32x, while the software and Vulkan renderers stop at 4x.
  const int max_scale = host_settings().video_renderer == 1 ? 32 : 4;
  if (lines != 0) {
    // "Match display" measures the primary display (video is up in a windowed run; headless
    // there is no display and the scale stays 1).
    const int display_lines = host_settings().headless ? 0 : psx_sdl_display_pixel_height(nullptr);
    // With a reference of 240 lines, 1080 asks for 5x: OpenGL gets 5, the other renderers are
    // capped at 4. A plain supersampling setting is overwritten by this result.
    host_settings().video_scale = host_scale_for_internal_resolution(
        lines, host_settings().video_ref_lines, display_lines, max_scale);
  } else {
    // A factor below 1 is raised silently, whereas one above the limit is reported, since there
    // the user gets less than was asked for: 40 under OpenGL becomes 32.
    if (host_settings().video_scale < 1) host_settings().video_scale = 1;
    if (host_settings().video_scale > max_scale) {
      std::printf("zandrel: supersampling %dx clamped to %dx (%s maximum)\n",
                  host_settings().video_scale, max_scale,
                  renderer_name(host_settings().video_renderer));
      host_settings().video_scale = max_scale;
    }
  }
  if (!netplay.enabled) {
    if (!host_settings().netplay_sim_native_scale) gr_set_scale(host_settings().video_scale);
    host_settings().video_scale_applies = host_settings().netplay_sim_native_scale ? 0 : 1;
  } else {
    // Both the setting and the renderer's own dual-raster state must agree before a scale above 1
    // is let through in netplay.
    const bool gl_present = host_settings().netplay_gl_present && gl_renderer_cpu_auth_dual();
    if (gl_present) {
      gr_set_scale(host_settings().video_scale);
      if (host_settings().video_scale > 1)
        std::printf("zandrel: netplay GL present supersampling %dx (SW authority stays 1x)\n",
                    host_settings().video_scale);
    } else {
      // Without the separate OpenGL picture the scaled raster would be the simulation's own, so it
      // is held at 1x; the message prints the user's factor, which video_scale still holds at this
      // point.
      gr_set_scale(1);
      if (host_settings().video_scale > 1)
        std::printf(
            "zandrel: netplay sim supersampling clamped to 1x (settings %dx kept for offline)\n",
            host_settings().video_scale);
    }
    host_settings().video_scale_applies = gl_present ? 1 : 0;
  }
  // The request has to be saved before the next line replaces video_scale with the renderer's
  // answer. picture_settings needs both: the request for its hints, the answer for its
  // supersampling line.
  host_settings().video_requested_scale = host_settings().video_scale;
  host_settings().video_scale = gr_scale();
  gr_set_texture_filter(host_settings().video_texfilter);
}

// Arms PGXP, applies the environment's picture overrides, passes aspect and scanlines to the
// renderers and reports the outcome. It follows choose_scale because several messages depend on
// the requested and the accepted scale.
void picture_settings() {
  PsxPgxpSessionSettings req{};
  req.geometry_correction = host_settings().video_geometry_correction;
  req.perspective_texturing = host_settings().video_perspective_texturing;
  req.cpu_mode = host_settings().video_pgxp_cpu_mode;
  req.tolerance = host_settings().video_pgxp_tolerance;
  req.position_fallback = host_settings().video_pgxp_position_fallback;
  req.preserve_projection = host_settings().video_pgxp_preserve_projection;
  req.mod_only = host_settings().video_pgxp_mod_only;
  PsxPgxpSessionReport report{};
  // The session may decide differently from the request, for example when a mod asks for PGXP. Its
  // answers are written back below, and a negative one leaves the setting untouched.
  const PsxPgxpSessionResult res = psx_pgxp_session_arm(&req, &report);
  if (res.geometry_texturing.first >= 0)
    host_settings().video_geometry_correction = res.geometry_texturing.first;
  if (res.geometry_texturing.second >= 0)
    host_settings().video_perspective_texturing = res.geometry_texturing.second;
  if (res.cpu_culling.first >= 0) host_settings().video_pgxp_cpu_mode = res.cpu_culling.first;

  // This variable can only switch batching on; "0" or an empty value leaves the renderer's state
  // alone.
  if (std::getenv("PSX_GL_TEXWIN_BATCH") && env_flag_on("PSX_GL_TEXWIN_BATCH"))
    gl_renderer_set_texture_window_batching(1);
  // Here the mere presence of the variable overrides the setting, in either direction: "1" turns
  // scanlines on, "0" or an empty value turns them off.
  if (std::getenv("PSX_SCANLINES"))
    host_settings().video_scanlines = env_flag_on("PSX_SCANLINES") ? 1 : 0;
  if (const char* s = std::getenv("PSX_SCANLINE_STRENGTH")) {
    // Only a strength from 0 to 1 replaces the setting: 0.35 is taken, 1.5 is ignored, and a NaN
    // fails both comparisons and is ignored as well.
    const double v = std::strtod(s, nullptr);
    if (v >= 0.0 && v <= 1.0) host_settings().video_scanline_strength = static_cast<float>(v);
  }
  gl_renderer_set_scanlines(host_settings().video_scanlines,
                            host_settings().video_scanline_strength);

  // Tests the settings after the session's answers were written back, so the line reports what was
  // armed rather than what was asked for.
  if (host_settings().video_geometry_correction || host_settings().video_perspective_texturing) {
    std::printf(
        "zandrel: geometry correction %s, perspective texturing %s%s%s%s\n",
        host_settings().video_geometry_correction ? "on" : "off",
        host_settings().video_perspective_texturing ? "on" : "off",
        res.cpu_culling.second > 0 ? ", precise culling" : "",
        report.mod_request > 0 ? " (PGXP mod)" : "",
        host_settings().video_geometry_correction && host_settings().video_requested_scale < 2
            ? " (needs [video] supersampling >= 2 to be visible)"
            : "");
  }

  gl_renderer_set_display_aspect(host_settings().video_aspect_num,
                                 host_settings().video_aspect_den);
  vk_renderer_set_display_aspect(host_settings().video_aspect_num,
                                 host_settings().video_aspect_den);
  // Cross-multiplying compares the ratio with 4:3 without division or rounding: 16:9 gives 48
  // against 36 and counts as widescreen, 8:6 gives 24 on both sides and does not.
  if (host_settings().video_aspect_num * 3 != host_settings().video_aspect_den * 4) {
    host_settings().ws_engaged = 0;
    std::printf("zandrel: widescreen %d:%d (%s%s%s; engages at game entry)\n",
                host_settings().video_aspect_num, host_settings().video_aspect_den,
                host_settings().ws_native_wide ? "native-wide, present 1:1"
                                               : "GTE X-squash + stretched present",
                host_settings().ws_anchor_addr != 0 ? " + sprite tags" : "",
                host_settings().ws_hud_sprt ? " + HUD squash" : "");
  }

  gpu_set_screen_kind(host_settings().video_screen);
  // Must follow the same precedence as choose_scale, or the log would name a resolution other than
  // the one the scale was computed from.
  const int lines = host_settings().video_internal_res_env != 0
                        ? host_settings().video_internal_res_env
                        : host_settings().video_internal_res;
  if (lines != 0) {
    // The scale asked of the renderer: the OpenGL renderer answers its own only once its
    // context exists, and says so then.
    if (lines == -1 && host_settings().video_requested_scale < 2)
      std::printf(
          "zandrel: internal resolution %s (reference %d lines): measured when the game window "
          "opens\n",
          resolution_label(lines).c_str(), host_settings().video_ref_lines);
    else
      std::printf("zandrel: internal resolution %s (reference %d lines): %dx requested\n",
                  resolution_label(lines).c_str(), host_settings().video_ref_lines,
                  host_settings().video_requested_scale);
  }
  // video_scale is the renderer's answer by now, so this factor can be lower than the requested
  // one printed above.
  if (host_settings().video_scale >= 2 || host_settings().video_texfilter)
    std::printf("zandrel: supersampling %dx (antialiasing %s, texture filter %s)\n",
                host_settings().video_scale, host_settings().video_aa ? "on" : "off",
                host_settings().video_texfilter ? "bilinear" : "nearest");
  if (host_settings().video_screen != 0)
    std::printf("zandrel: screen-colour model %s\n", host_settings().video_screen == 1 ? "crt"
                                                     : host_settings().video_screen == 2
                                                         ? "composite"
                                                         : "trinitron");
}

// Copies each player's start-up choices into the host settings, then sets up the serial ports from
// them. Under netplay the ports are set up for the session instead, and the local devices do not
// decide what is connected.
void players_and_pads(const HostStartup& st, const PsxNetplayConfig& netplay) {
  for (int i = 0; i < 4; ++i) {
    PlayerInput& p = host_settings().players[i];
    // The memcpy below writes no terminator, so the zero fill supplies it. That works as long as
    // the array is longer than the 39 characters host_player_device_kind lets through.
    std::memset(p.guid, 0, sizeof p.guid);
    p.pad_mode = static_cast<uint32_t>(st.player_pad_mode[i]);
    p.deadzone = st.player_deadzone[i];
    std::string device;
    // Fills the device text as well as returning the kind, so it has to come before the copy; for
    // "none", "keyboard" or "auto" the text is empty and the guid stays all zero.
    p.device = static_cast<uint32_t>(host_player_device_kind(st.player_source[i], &device));
    std::memcpy(p.guid, device.data(), device.size());
  }
  if (netplay.enabled) {
    // Clamps the session to between two and four pads: 0 or 1 becomes 2, and 7 becomes 4.
    int slots = netplay.slots < 2 ? 2 : netplay.slots > 4 ? 4 : netplay.slots;
    sio_netplay_canonicalize_session_pads(slots);
    return;
  }
  const bool dev_input = boot_dev_input_enabled();
  for (int port = 0; port < 4; ++port) {
    const PlayerInput& p = host_settings().players[port];
    const int mode = boot_player_mode_for_sio(p);
    // A port counts as connected when its player has a device; the developer override applies to
    // port 0 alone.
    sio_set_pad_connected(port, (p.device != 0 || (port == 0 && dev_input)) ? 1 : 0);
    // 128 is the middle of a stick axis that runs from 0 to 255, so all four axes start at rest.
    sio_set_pad_analog(port, mode == 1 ? 1 : 0, 128, 128, 128, 128);
    sio_set_pad_config_capable(port, mode != 2 ? 1 : 0);
  }
}

// The image passed the start-up checks, yet the drive cannot mount it (a sheet whose tracks the
// reader refuses, say): one line, also the run report's reason, and the run ends.
[[noreturn]] void disc_not_mounted(const std::string& disc) {
  // The path is resolved again purely for the message, to learn which file was really mounted and
  // any reason the resolver gives.
  const ZandrelV4::DiscPathResolution res = ZandrelV4::resolve_disc_path(disc);
  std::string line = "zandrel: the CD-ROM drive could not mount the disc image " + disc;
  const std::string mounted = res.mount_path.string();
  // The mounted path is added only when it differs from the given one, so a plain image is not
  // named twice.
  if (!mounted.empty() && mounted != disc) line += " (mounted as " + mounted + ")";
  if (!res.message.empty()) line += ": " + res.message;
  line += "; the game would boot with an empty drive";
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  // Recorded before the exit, so that the reason is in place when the run ends.
  psx_crash_trace_record_failure(line.c_str());
  std::exit(1);
}

// The video standard the console powers on in: the disc's region (PAL discs come up in PAL).
int disc_power_on_pal(const std::string& disc) {
  // Without a disc the console comes up in the non-PAL standard; a disc whose region cannot be
  // told gets the same answer at the end.
  if (disc.empty()) return 0;
  // The launcher's expectations when it opened; none when it was skipped.
  const HostStartup* handed = host_launcher_startup();
  // A null start-up record, from a skipped launcher, becomes an empty game id and "no CRC known",
  // so the disc is identified without expectations.
  const ZandrelV4::DiscIdentity id = ZandrelV4::identify_disc(
      disc, handed ? handed->game_id : std::string(), handed ? handed->disc_crc : 0,
      handed && handed->has_disc_crc, false, nullptr);
  if (!id.region.empty())
    std::printf("zandrel: disc region %s (serial %s)\n", id.region.c_str(), id.serial.c_str());
  return id.region == "PAL" ? 1 : 0;
}

// The drive holds the disc since the machine's reset; the roster, warm routes, text guard and
// speed come on top.
void disc_and_cd(HostStartup& st, std::string& disc) {
  // An empty path is a valid start without a disc; only a path that was given and did not end up
  // in the drive stops the run.
  if (!disc.empty() && !cdrom_has_disc()) disc_not_mounted(disc);

  // A roster of one disc offers nothing to swap to, so the drive is told only about two or more.
  if (st.disc_roster.size() > 1) {
    std::vector<std::string> norm;
    for (const auto& d : st.disc_roster) norm.push_back(normalize_disc_path_for_launch(d));
    // The pointers are collected in a second loop because growing norm can move its strings and
    // leave earlier pointers dangling. They are valid only while norm is alive and unchanged.
    std::vector<const char*> ptrs;
    for (const auto& d : norm) ptrs.push_back(d.c_str());
    // The index counts from 0 and selected_disc from 1, so index 1 selects disc 2. A disc that is
    // not in the roster gives a negative index and keeps the earlier selection.
    const int idx = roster_index_for_disc(st.disc_roster, disc);
    if (idx >= 0) st.selected_disc = idx + 1;
    cdrom_disc_roster_set(ptrs.data(), static_cast<int>(ptrs.size()), st.selected_disc);
  }

  for (const auto& route : st.warm_cd_routes) {
    std::vector<int32_t> lbas(route.lbas.begin(), route.lbas.end());
    cdrom_register_warm_route(static_cast<int32_t>(route.arm_lba), lbas.data(),
                              static_cast<int>(lbas.size()),
                              static_cast<int>(route.instant_max_per_frame));
    std::printf("zandrel: warm CD route armed at LBA %d (%zu entries, %d sectors/frame)\n",
                static_cast<int>(route.arm_lba), lbas.size(),
                static_cast<int>(route.instant_max_per_frame));
  }

  sync_guest_cadence_to_video_standard();

  // The guard needs the load address from the game's configuration, so it is armed only when there
  // is one.
  if (st.has_game_config) arm_text_image_guard(st.game_exe_path, st.game.load_address, disc);
  mod_runtime_enable_disc_patches();

  int divisor = host_disc_speed_divisor(st.has_disc_speed ? st.disc_speed : std::string());
  // A mod's divisor beats the user's. Zero is a real value here, the one "instant" gives, so only
  // a negative number means that no mod has a say.
  if (host_settings().mod_disc_speed_divisor >= 0) divisor = host_settings().mod_disc_speed_divisor;
  cdrom_set_game_speed(divisor);
  // The sectors-per-frame budget has the same order, mod first and then configuration, but here
  // zero means unset, and the drive then keeps its own rate.
  int instant = 0;
  if (host_settings().mod_disc_instant_rate > 0)
    instant = host_settings().mod_disc_instant_rate;
  else if (st.has_instant_rate && st.instant_rate > 0)
    instant = static_cast<int>(st.instant_rate);
  if (instant > 0) cdrom_set_instant_rate(instant);
  // The budget is read back from the drive, so the line is right even when no rate was set above.
  // Normal speed, divisor 1, prints nothing.
  if (divisor != 1)
    std::printf("zandrel: disc speed divisor=%d (applied post-BIOS, instant budget %d/frame)\n",
                divisor, cdrom_get_instant_rate());
}

// The windowed front end: hints, input, the mid-frame audio pump, the window with its icon and
// fullscreen mode, the SDL renderer, staging buffer and texture, and the cadence report. SDL
// video was initialised by start-up (host_sdl_init_video).
bool boot_window(const HostStartup& st, std::string& why) {
  // Each failing return leaves its reason in why. Nothing is undone here: host_boot_machine stops
  // the audio, closes the window and carries on headless.
  if (!host_sdl_init_video(why)) return false;

  // Input (the input files, gamepads and their players), then the audio trace and the audio
  // device; a device that does not open leaves the game running silent.
  host_input_start(st);
  audio_trace_init();
  host_audio_start();
  psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
  // One call by hand right after the pump is installed, so audio is fed before the guest has run
  // and before the slower opening of the window.
  sdl_audio_pump_midframe();

  host_settings().video_hidpi_window = 0;
  if (!host_window_open(st.window_title.c_str(), st.argv0.c_str(), why)) return false;
  refresh_host_display_cadence(1, 1);
  bool gl = false;
  if (host_gl_wanted()) {
    // "Match display" is measured on the display the window opened on.
    const int lines = host_settings().video_internal_res_env != 0
                          ? host_settings().video_internal_res_env
                          : host_settings().video_internal_res;
    // choose_scale could only measure the primary display, and the window may have opened on
    // another one, so the factor is computed again. It is skipped where the user's scale does not
    // apply, as in a netplay session held at 1x.
    if (lines == -1 && host_settings().video_scale_applies) {
      host_window_match_display_scale();
      if (!host_settings().netplay_sim_native_scale && !host_settings().netplay_sw_gpu_locked)
        host_settings().video_scale = gr_scale();
    }
    std::string gl_why;
    // A failed start is not fatal: gl stays false, and the SDL renderer is set up further down to
    // show the software picture.
    gl = host_gl_start(gl_why);
    if (!gl) std::fprintf(stderr, "zandrel: %s; drawing with software\n", gl_why.c_str());
  }
  bool vk = false;
  if (host_vk_wanted()) {
    std::string vk_why;
    vk = host_vk_start(vk_why);
    if (!vk) {
      std::fprintf(stderr, "zandrel: %s; drawing with software\n", vk_why.c_str());
      // A window made for Vulkan is remade plain for the SDL present road.
      host_window_close();
      // The old window is already closed here, so a failure leaves none at all and the run goes
      // headless.
      if (!host_window_open(st.window_title.c_str(), st.argv0.c_str(), why)) return false;
    }
  }
  host_present_road_settings(gl, st.argv0.c_str());
  latency_ring_set_backend(vk ? "vulkan" : gl ? "opengl" : "software");
  latency_ring_set_present_mode(present_effective_swap_interval());
  // The SDL renderer is needed only when neither hardware renderer took the window.
  if (!gl && !vk && !host_present_setup(why)) return false;

  int w = 0, h = 0;
  // The size is asked of SDL because the window that opened need not have the size that was
  // requested.
  SDL_GetWindowSize(host_window_objects().window, &w, &h);
  const char* title = SDL_GetWindowTitle(host_window_objects().window);
  if (gl) {
    std::printf("zandrel: window \"%s\" %dx%d (OpenGL renderer and present, %s video)\n",
                title ? title : "", w, h, SDL_GetCurrentVideoDriver());
  } else if (vk) {
    std::printf("zandrel: window \"%s\" %dx%d (Vulkan renderer and present, %s video)\n",
                title ? title : "", w, h, SDL_GetCurrentVideoDriver());
  } else {
    // A renderer object is there to be named only on this branch, after host_present_setup
    // succeeded; a null name prints as "?".
    const char* driver = SDL_GetRendererName(host_window_objects().renderer);
    std::printf(
        "zandrel: window \"%s\" %dx%d (software present through the %s renderer, %s video)\n",
        title ? title : "", w, h, driver ? driver : "?", SDL_GetCurrentVideoDriver());
  }
  host_cadence_report();
  return true;
}

}  // namespace

// Tries the preset names first, regardless of case, then a plain decimal height. "4K" gives 2160,
// "display" gives -1 and "900" gives 900. The output is written only on success, so a caller keeps
// its old value on false.
bool host_parse_internal_resolution(const char* text, int* lines) {
  if (!text || !*text) return false;
  std::string lower(text);
  // The cast to unsigned char is required: tolower is undefined for a negative char other than
  // EOF, which non-ASCII text can produce.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& p : k_presets) {
    if (lower == p.key) {
      *lines = p.lines;
      return true;
    }
  }
  long value = 0;
  for (const char* p = text; *p; ++p) {
    // Signs, spaces and units are refused, so "-720" and "900p" fail, whereas "720p" was already
    // matched as a preset.
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    // Checked after every digit, so the number cannot overflow however long the text is: the
    // largest value ever multiplied is 8640.
    if (value > 8640) return false;
  }
  // Zero would read as "not set" and 1 is the code for native, which can only be chosen by its
  // name.
  if (value <= 1) return false;
  *lines = static_cast<int>(value);
  return true;
}

// Finds the smallest whole factor that brings the reference height up to the target, within
// max_scale. With a reference of 240, a target of 720 gives 3 and one of 1000 gives 5. Native, an
// unknown display height of 0 and a target no taller than the reference all give 1.
int host_scale_for_internal_resolution(int lines, int ref_lines, int display_lines, int max_scale) {
  // A missing reference height is taken as 240 lines, which also keeps the division below from
  // dividing by zero.
  const int r = ref_lines < 1 ? 240 : ref_lines;
  const int d = lines == -1 ? display_lines : lines;
  int scale = 1;
  if ((lines == -1 || lines > 1) && r < d) {
    // Rounds up: for 1000 over 240, (1000 + 239) / 240 is 5, or 1200 lines, where plain division
    // would give 4 and only 960.
    scale = (d + r - 1) / r;
    if (scale > max_scale) scale = max_scale;
  }
  // Also covers a max_scale below 1, so callers never receive a factor under 1.
  return scale < 1 ? 1 : scale;
}

// Returns 0 for no device, 1 for the keyboard and 2 for a gamepad. Text that is no keyword is
// taken to name one particular gamepad and is handed back through device_text, which may be null.
int host_player_device_kind(const std::string& source, std::string* device_text) {
  const std::string trimmed = trim_copy(source);
  const std::string lower = lower_copy(trimmed);
  // Cleared before the first return, so an empty text reliably means that no particular device was
  // named.
  if (device_text) device_text->clear();
  if (lower.empty() || lower == "none") return 0;
  if (lower == "keyboard") return 1;
  if (lower == "auto" || lower == "gamepad" || lower == "controller") return 2;
  // Taken from the trimmed text, not the lower-cased one, so the device name keeps its case;
  // longer names are cut to 39 characters.
  if (device_text) *device_text = trimmed.substr(0, 39);
  return 2;
}

// The match is exact, without trimming or case folding: "4x" gives 4, but "4X", an empty text or
// an unknown word gives normal speed, 1. Zero stands for instant.
int host_disc_speed_divisor(const std::string& text) {
  if (text == "instant") return 0;
  if (text == "4x") return 4;
  if (text == "2x") return 2;
  return 1;
}

uint32_t host_game_entry_expected() { return s_game_entry_expected; }

// The game program's answers to what the machine core calls above itself.
const PsxInterruptPolls k_core_polls = {savestate_poll, psx_netplay_poll_snap, psx_selfcheck_poll,
                                        psx_rewind_poll, debug_server_poll};
// These tables are filled by position, so the entries must keep the order of the struct's fields;
// two hooks with the same signature could be swapped without the compiler noticing.
const PsxDispatchHooks k_core_dispatch_hooks = {mod_runtime_on_dispatch, text_xlate_on_dispatch,
                                                psx_mod_function_entry};
static void ram_read_watch(uint32_t phys, uint32_t value) {
  debug_server_trace_ram_read_watch(phys, value);
}
const PsxDebugRecorders k_core_debug_recorders = {ram_read_watch,
                                                  debug_server_trace_ram_write,
                                                  debug_server_trace_mmio_read,
                                                  debug_server_trace_mmio_write,
                                                  debug_server_log_sio_write,
                                                  debug_server_log_restore_event,
                                                  debug_server_log_thread_event,
                                                  psx_unknown_dispatch_record,
                                                  debug_server_note_bios_dispatch,
                                                  debug_server_trace_dispatch,
                                                  debug_server_log_probe};
// The inner braces fill a nested group of the freeze-dump writers; an entry added to either level
// has to go in at the matching place.
const PsxReportSources k_core_report_sources = {
    crash_trace_dispatch_seq_get,
    crash_trace_dispatch_ring_get,
    crash_trace_unknown_seq_get,
    crash_trace_unknown_get,
    {debug_server_freeze_dump_wtrace_all_json, debug_server_freeze_dump_wtrace_json,
     debug_server_freeze_dump_frame_history_json, debug_server_freeze_dump_sio_pc_json,
     debug_server_freeze_dump_thread_trace_json, debug_server_freeze_dump_restore_trace_json,
     debug_server_freeze_dump_fn_entry_json, debug_server_freeze_dump_dirty_block_json},
    debug_server_get_tcp_stall_ms,
    debug_server_get_tcp_drops,
    ce_profile_json,
    debug_server_get_status,
    debug_server_quit_requested,
    debug_server_shutdown};
const PsxSessionQueries k_core_session_queries = {
    psx_selfcheck_enabled,          psx_netplay_active,
    psx_netplay_is_resimulating,    psx_netplay_sim_tick,
    psx_netplay_cd_bisect_active,   psx_netplay_rb_sticky_bb_pc,
    psx_netplay_rb_recover_null_pc, psx_mod_function_entry_active,
    savestate_set_disc_scope,       boot_state_trigger_capture};
// Copies the presenter's counters as they stand at the moment of the call; both pointers must be
// valid.
static void present_stats(uint32_t* slow_presents, int* vsync_disabled) {
  *slow_presents = g_present_slow_count;
  *vsync_disabled = g_present_vsync_disabled;
}
const PsxHostServices k_core_host_services = {host_osd_push,
                                              host_keymap_label,
                                              psx_host_mono_ms,
                                              psx_frontend_on_savestate_notify,
                                              psx_frontend_on_savestate_loaded,
                                              psx_frontend_on_rb_snap_loaded,
                                              present_stats,
                                              stack_profile_json,
                                              host_game_option_store};

// What the GPU model and the DMA controller ask of the layers above them.
const GpuUpcalls k_gpu_upcalls = {mod_runtime_on_vblank,        mod_texture_packet_bank,
                                  mod_texture_packet_precision, text_xlate_vram_upload,
                                  sio_hold_present_for_card,    mdec_recently_active};
const DmaCdTransferObserver k_cd_transfer_observer = {overlay_capture_before_dma,
                                                      overlay_capture_on_dma};

// Holds only the addresses of the tables above. Those live for the whole run, so the machine can
// go on calling through them after host_boot_machine has returned.
const PsxMachineLayers k_machine_layers = {&k_core_polls,           &k_core_dispatch_hooks,
                                           &k_core_host_services,   &k_core_session_queries,
                                           &k_core_debug_recorders, &k_core_report_sources,
                                           &k_gpu_upcalls,          &k_cd_transfer_observer};

// The order here is the contract: whatever the reset depends on comes before psx_machine_boot,
// whatever needs a running machine comes after it, and the window comes last because it uses the
// scale, pad and picture settings made on the way. It returns with the machine ready, either
// windowed or headless, or ends the process.
void host_boot_machine(HostStartup& st, const std::string& bios_path, std::string& disc_path,
                       const PsxNetplayConfig& netplay) {
  // Before the machine's reset: the drive reads through the mods' sector patches from its first
  // sector, the GPU resets on the chosen back end, the SPU mixes as asked.
  iso_set_sector_filter(mod_runtime_patch_disc_sector);
  choose_backend(netplay);
  spu_shadow_set_enabled(host_settings().audio_spu_hq ? 1 : 0);
  if (host_settings().audio_spu_hq)
    std::printf("zandrel: SPU float-shadow enabled (verified-enhancement)\n");
  // The host's rows come after the machine's own ones in every reset.
  if (!host_register_machine_rows()) std::exit(1);
  // The configuration borrows the character data of bios_path and disc_path, so neither string may
  // change before the boot call returns. A null disc path means an empty drive.
  PsxMachineConfig machine{};
  machine.bios_path = bios_path.c_str();
  machine.disc_path = disc_path.empty() ? nullptr : disc_path.c_str();
  machine.pal = disc_power_on_pal(disc_path);
  machine.layers = &k_machine_layers;
  // A refusal of the devices' or the GPU's ports (said on stderr) leaves a machine without
  // them, so the run ends.
  if (!psx_machine_boot(&machine)) std::exit(1);
  choose_scale(netplay);
  picture_settings();
  psx_event_step_conservative_env_init();

  players_and_pads(st, netplay);
  disc_and_cd(st, disc_path);

  MemcardSlotConfig cards{};
  // An empty path is passed as null, separately from the enabled flag, so a card can be enabled
  // without a path of its own.
  cards.path1 = st.memcard_path[0].empty() ? nullptr : st.memcard_path[0].c_str();
  cards.enabled1 = st.memcard_enabled[0] ? 1 : 0;
  cards.path2 = st.memcard_path[1].empty() ? nullptr : st.memcard_path[1].c_str();
  cards.enabled2 = st.memcard_enabled[1] ? 1 : 0;
  memcard_init_slots(st.writable_dir.c_str(), &cards);
  // Registered only once the slots are set up, so an earlier exit, such as a disc that does not
  // mount, does not flush cards through it. Exit handlers run in reverse order: the game options
  // are saved first, then the cards are flushed.
  std::atexit(memcard_flush_all);
  std::atexit(game_options_save_now);
  freeze_heartbeat_start("psx-runtime");

  // Without a game.toml the compiled set's own record names the entry, so the end of the run can
  // still tell whether the disc's program was ever reached.
  HostGameIdentity compiled;
  // The configured entry comes first; the compiled record is consulted only when that is zero.
  s_game_entry_expected = st.game_entry_pc;
  if (s_game_entry_expected == 0 && host_compiled_game_identity(compiled))
    s_game_entry_expected = compiled.entry_pc;
  if (s_game_entry_expected != 0) fntrace_set_game_range(s_game_entry_expected);

  // A window that cannot be had (no renderer, no texture) leaves the run headless, with one line
  // that says why.
  if (!host_settings().headless) {
    std::string why;
    // boot_window may fail after the audio device or a window was already opened, so both are
    // released here before the run is marked headless.
    if (!boot_window(st, why)) {
      std::fprintf(stderr, "zandrel: %s; running headless\n", why.c_str());
      std::fflush(stderr);
      host_audio_stop();
      host_window_close();
      host_settings().headless = 1;
    }
  }
  // A second test rather than an else, because a failed window has just set the flag and that run
  // needs the headless set-up too.
  if (host_settings().headless) {
    audio_trace_init();
    // The pump is needed without a window as well; this also installs it when boot_window failed
    // before reaching that step.
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    sdl_audio_pump_midframe();
    std::printf("zandrel: headless frontend enabled\n");
  }

  // Set last, so that a VBlank cannot reach the presenter before it is settled whether the run has
  // a window.
  gpu_set_vblank_callback(sdl_vblank_present);
}
