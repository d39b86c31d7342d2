// The launcher's Dear ImGui frame loop and the window front end the program registers. Start-up
// creates the context and back ends, loads the pictures and resolves the fonts; each frame routes
// the SDL events, refreshes metrics (fonts rebuilt when the display scale changed), polls the
// gamepads, draws the screens (draw_ui), runs the scripted driver's step and presents. It ends
// when the screens chose an action or the window closed.
#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "binds/launcher_files.h"
#include "launcher_gl.h"
#include "launcher_window.h"
#include "ui/launcher_ui.h"
#include "ui/ui_mods.h"
#include "ui/ui_netplay.h"
#include "binds/snes_gamepad.h"
#include "netplay/launcher_emoji.h"

LauncherTexture g_boxart, g_pad, g_pad_analog, g_pad_digital, g_brand, g_wordmark, g_cart[5],
    g_tpak, g_verdict_ok, g_verdict_warn, g_verdict_bad, g_verdict_none, g_memcard;
LauncherGamepadInfo g_pads[8];
int g_pad_count;

namespace {

const char* const kCartFiles[5] = {"cart_empty.tga", "cart_red.tga", "cart_blue.tga",
                                   "cart_yellow.tga", "cart_green.tga"};

LauncherTexture load(const std::string& path) { return launcher_texture_load(path.c_str()); }

// Why the last Play did not start the game, in a dialog over the launcher until the player
// dismisses it; the launcher behind it is the one to choose again in.
void draw_start_failure(const LauncherTheme& t) {
  const char* why = launcher_start_failure();
  if (!why[0]) return;
  static const char kTitle[] = "Cannot start the game##start_failure";
  if (!ImGui::IsPopupOpen(kTitle)) ImGui::OpenPopup(kTitle);
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  ImGui::SetNextWindowPos(ImVec2(size.x * 0.5f, size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(size.x < 600.0f ? size.x - 40.0f : 560.0f, 0));
  if (!ImGui::BeginPopupModal(
          kTitle, nullptr,
          ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoSavedSettings))
    return;
  ImGui::PushTextWrapPos(0);
  ImGui::TextColored(ImVec4(t.warn[0], t.warn[1], t.warn[2], 1.0f), "%s", why);
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 8));
  ImGui::TextUnformatted("Choose another disc, BIOS or mods, then press Play again.");
  ImGui::Dummy(ImVec2(0, 8));
  if (ImGui::Button("OK##start_failure", ImVec2(120, 34))) {
    launcher_dismiss_start_failure();
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

// A binding file that could not be saved, said at the window's foot over whatever view is open
// until that file is written.
void draw_save_failure(const LauncherTheme& t) {
  const std::string& why = launcher_file_save_failure();
  if (why.empty()) return;
  const ImVec2 size = ImGui::GetIO().DisplaySize;
  const float wrap = size.x - 24.0f;
  const ImVec2 text = ImGui::CalcTextSize(why.c_str(), nullptr, false, wrap);
  const ImVec2 at(12.0f, size.y - text.y - 12.0f);
  ImDrawList* dl = ImGui::GetForegroundDrawList();
  dl->AddRectFilled(ImVec2(0, at.y - 6.0f), ImVec2(size.x, size.y),
                    ImGui::ColorConvertFloat4ToU32(ImVec4(t.bg[0], t.bg[1], t.bg[2], 0.92f)));
  dl->AddText(nullptr, 0.0f, at,
              ImGui::ColorConvertFloat4ToU32(ImVec4(t.warn[0], t.warn[1], t.warn[2], 1.0f)),
              why.c_str(), nullptr, wrap);
}

std::string img(const char* name) { return asset((std::string("assets/img/") + name).c_str()); }

// A 32-bit TGA keeps its alpha; any other depth gets its background colour keyed out.
LauncherTexture load_pad_picture(const std::string& path) {
  unsigned char header[18];
  FILE* f = std::fopen(path.c_str(), "rb");
  size_t n = f ? std::fread(header, 1, sizeof header, f) : 0;
  if (f) std::fclose(f);
  if (n == sizeof header && header[16] == 32) return load(path);
  return launcher_texture_load_colorkey(path.c_str(), 24);
}

void load_textures(const LauncherModel* m) {
  const LauncherSystemProfile* prof = m->profile;
  g_boxart = load(m->boxart_path && m->boxart_path[0] ? asset(m->boxart_path) : img("boxart.tga"));
  g_pad = load_pad_picture(img(prof && prof->pad_image ? prof->pad_image : "pad.tga"));
  if (prof && prof->pad_image_analog) g_pad_analog = load(img(prof->pad_image_analog));
  if (prof && prof->pad_image_digital) g_pad_digital = load(img(prof->pad_image_digital));
  if (!prof || !prof->brand_image)
    g_brand = load(img("brand_mark.tga"));
  else if (prof->brand_image[0])
    g_brand = load(img(prof->brand_image));
  if (prof && prof->wordmark_image && prof->wordmark_image[0])
    g_wordmark = load(img(prof->wordmark_image));
  if (prof && prof->has_paks) {
    for (int i = 0; i < 5; ++i) g_cart[i] = load(img(kCartFiles[i]));
    g_tpak = load(img("tpak_empty.tga"));
  }
  g_verdict_ok = load(img("verdict_ok.tga"));
  g_verdict_warn = load(img("verdict_warn.tga"));
  g_verdict_bad = load(img("verdict_bad.tga"));
  g_verdict_none = load(img("verdict_none.tga"));
  g_memcard = load(img("memcard.tga"));
}

void free_textures() {
  LauncherTexture* all[] = {
      &g_boxart,     &g_pad,          &g_pad_analog,  &g_pad_digital,  &g_brand,   &g_wordmark,
      &g_cart[0],    &g_cart[1],      &g_cart[2],     &g_cart[3],      &g_cart[4], &g_tpak,
      &g_verdict_ok, &g_verdict_warn, &g_verdict_bad, &g_verdict_none, &g_memcard};
  for (LauncherTexture* t : all) launcher_texture_free(t);
}

int smoke_frames() {
  const char* v = std::getenv("LNG_SMOKE_FRAMES");
  return v ? std::atoi(v) : 0;
}

bool fe_open(LauncherPlatform* p, const char* title, int width, int height) {
  launcher_platform_set_quit_sdl(launcher_quit_sdl_on_close() ? 1 : 0);
  return launcher_platform_open(p, title, width, height) != 0;
}

void fe_close(LauncherPlatform* p, bool quit_sdl) {
  launcher_platform_set_quit_sdl(quit_sdl ? 1 : 0);
  launcher_platform_close(p);
}

const LauncherFrontEnd kWindowFrontEnd = {fe_open, launcher_platform_set_icon, launcher_backend_run,
                                          fe_close};

bool global_mouse_driver() {
  static const char* const kWhitelist[] = {"windows", "cocoa", "x11", "DIVE", "VMAN"};
  const char* d = SDL_GetCurrentVideoDriver();
  if (!d) return false;
  for (const char* w : kWhitelist)
    if (std::strncmp(d, w, std::strlen(w)) == 0) return true;
  return false;
}

}  // namespace

extern "C" const char* launcher_backend_name(void) { return "Dear ImGui"; }

int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, LauncherTheme* theme) {
  if (!p || !p->sdl_window || !m || !theme) return 2;
  launcher_boot_timing_mark("rui:backend_run:begin");
  if (!IMGUI_CHECKVERSION()) return 2;
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.IniFilename = nullptr;  // the GUI layout is never saved
  launcher_imgui_errors_begin();
  s_pad_nav_armed = false;
  const char* nav_always = std::getenv("LNG_NAV_ALWAYS");
  if (nav_always && nav_always[0] == '1') io.ConfigNavCursorVisibleAlways = true;
  g_th = theme;
  launcher_netplay_screens_register();
  ImGui_ImplSDL3_InitForOpenGL(p->sdl_window, p->gl_context);
  ImGui_ImplOpenGL3_Init("#version 330");
  launcher_boot_timing_mark("rui:imgui_gl_ready");
  load_textures(m);
  // The sheet itself is loaded once per process with the moderation list (launcher entry).
  if (!recomp_emoji_flags_available())
    std::fprintf(stderr,
                 "[rui] no flag sheet at assets/img/flags.png; flags fall back to the emoji "
                 "provider\n");
  launcher_boot_timing_mark("rui:textures_loaded");
  const std::string fonts[4] = {asset("assets/fonts/LatoLatin-Regular.ttf"),
                                asset("assets/fonts/NotoSansJP-Subset.ttf"),
                                asset("assets/fonts/NotoSansSymbols2-Regular.ttf"),
                                asset("assets/fonts/OpenMoji-black-glyf.ttf")};
  launcher_debug_init();
  const int limit = smoke_frames();
  int frames = 0;
  float built_scale = -1.0f;
  bool first = true;
  while (!m->action && !p->close_requested) {
    if (limit > 0 && ++frames > limit) {
      p->close_requested = true;
      break;
    }
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 16)) {
      do {
        if (launcher_route_event(p, m, &e)) ImGui_ImplSDL3_ProcessEvent(&e);
      } while (SDL_PollEvent(&e));
    }
    // The wait above returns at least every 16 ms, so a stop signal ends the loop promptly.
    if (launcher_stop_requested()) {
      p->close_requested = true;
      break;
    }
    launcher_platform_refresh_metrics(p);
    if (p->display_scale != built_scale || g_emoji_atlas_dirty) {
      apply_scale(*theme, p->display_scale, fonts);
      built_scale = p->display_scale;
      if (first) launcher_boot_timing_mark("rui:fonts_built");
    }
    g_pad_count = launcher_input_poll(g_pads, 8, m->gyro_offered ? 1 : 0);
    launcher_binds_sync_psx_pad_sources(m, g_pads, g_pad_count);
    launcher_binds_hydrate_snes_pad_names(m, g_pads, g_pad_count);
    launcher_dpad_poll(m);

    ImGui_ImplOpenGL3_NewFrame();
    const LauncherUiScreens& screens = launcher_ui_screens();
    const bool automap = screens.automap_running && screens.automap_running();
    const bool capturing =
        m->capture_active || m->hotkey_capture_active || m->camera_capture_active;
    if (!capturing && !automap && s_pad_nav_armed)
      io.ConfigFlags |= ImGuiConfigFlags_NavEnableGamepad;
    else
      io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableGamepad;
    ImGui_ImplSDL3_NewFrame();
    // A scripted run counts its waits in frames: ImGui's clock then steps one sixtieth of a second
    // a frame, so fades (a modal's dimming) and delays end on the same frame however busy the
    // machine is, as on a 60 Hz display.
    if (launcher_debug_active()) io.DeltaTime = 1.0f / 60.0f;
    if (p->window_unit_scale != 1.0f && p->logical_width > 0 && p->logical_height > 0) {
      const bool minimised = (SDL_GetWindowFlags(p->sdl_window) & SDL_WINDOW_MINIMIZED) != 0;
      io.DisplaySize = minimised ? ImVec2(0, 0)
                                 : ImVec2(static_cast<float>(p->logical_width),
                                          static_cast<float>(p->logical_height));
      io.DisplayFramebufferScale = ImVec2(p->display_scale, p->display_scale);
      if (global_mouse_driver() && (SDL_GetWindowFlags(p->sdl_window) & SDL_WINDOW_INPUT_FOCUS)) {
        float gx = 0, gy = 0;
        int wx = 0, wy = 0;
        SDL_GetGlobalMouseState(&gx, &gy);
        SDL_GetWindowPosition(p->sdl_window, &wx, &wy);
        io.AddMousePosEvent((gx - wx) / p->window_unit_scale, (gy - wy) / p->window_unit_scale);
      }
    }
    ImGui::NewFrame();
    draw_ui(m, *theme, static_cast<float>(p->logical_width));
    draw_start_failure(*theme);
    draw_save_failure(*theme);
    ImGui::Render();
    launcher_imgui_errors_report();
    if (const LauncherGl* gl = launcher_gl()) {
      gl->Viewport(0, 0, p->pixel_width, p->pixel_height);
      gl->ClearColor(theme->bg[0], theme->bg[1], theme->bg[2], 1.0f);
      gl->Clear(GL_COLOR_BUFFER_BIT);
    }
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    launcher_debug_step(p, m);
    launcher_platform_present(p);
    if (first) launcher_boot_timing_mark("rui:first_swap");
    first = false;
  }
  launcher_boot_timing_mark("rui:action_requested");
  launcher_input_shutdown();
  launcher_boot_timing_mark("rui:input_closed");
  free_textures();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext();
  g_th = nullptr;
  launcher_boot_timing_mark("rui:backend_closed");
  if (p->close_requested && !m->action) {
    if (m->in_game) {
      // The game resumes either way; the failure is kept as the mods' error and said here,
      // since the launcher that would show it is gone.
      if (!mod_commit_selection(m))
        std::fprintf(stderr, "launcher: the mods could not be committed: %s\n", g_mod_status);
      m->action = LAUNCHER_ACTION_PLAY;
    } else {
      m->action = LAUNCHER_ACTION_QUIT;
    }
  }
  if (m->action == LAUNCHER_ACTION_PLAY || m->action == LAUNCHER_ACTION_RELAUNCH)
    launcher_binds_prepare_psx_launch(m, g_pads, g_pad_count);
  return m->action;
}

const LauncherFrontEnd* launcher_window_front_end(void) { return &kWindowFrontEnd; }
