// The launcher's Dear ImGui frame loop and the window front end the program registers. Each
// frame: SDL events (a close request ends the loop), metrics, the gamepad poll and the pad
// sources, the frame's content, the scripted driver's step, and the swap. The launcher's screens
// are not part of this build: the frame shows the game's title, the current view and the
// connected gamepads.
#include <SDL3/SDL.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl3.h>

#include <cstdlib>

#include "launcher_gl.h"
#include "launcher_window.h"

namespace {

ImVec4 colour(const LauncherTheme* t, int i) {
  return ImVec4(t->colors[i][0], t->colors[i][1], t->colors[i][2], t->colors[i][3]);
}

void apply_theme(const LauncherTheme* t) {
  ImGuiStyle& style = ImGui::GetStyle();
  ImGui::StyleColorsDark(&style);
  style.Colors[ImGuiCol_WindowBg] = colour(t, 0);
  style.Colors[ImGuiCol_Text] = colour(t, 11);
  style.Colors[ImGuiCol_TextDisabled] = colour(t, 12);
  style.WindowPadding = ImVec2(t->metrics[3], t->metrics[3]);
  style.ItemSpacing = ImVec2(t->metrics[1], t->metrics[1]);
}

void draw_frame(const LauncherModel* m, const LauncherTheme* t, const LauncherGamepadInfo* pads, int count) {
  const ImGuiIO& io = ImGui::GetIO();
  ImGui::SetNextWindowPos(ImVec2(0, 0));
  ImGui::SetNextWindowSize(io.DisplaySize);
  ImGui::Begin("launcher", nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
                   ImGuiWindowFlags_NoBringToFrontOnFocus);
  ImGui::SetWindowFontScale(1.6f);
  ImGui::TextColored(colour(t, 7), "%s", launcher_i18n_text(m->title && m->title[0] ? m->title : "Unknown Game"));
  ImGui::SetWindowFontScale(1.0f);
  if (m->region && m->region[0]) ImGui::TextDisabled("%s", launcher_i18n_text(m->region));
  ImGui::Separator();
  ImGui::Text("%s %s", launcher_i18n_text("View:"), launcher_i18n_text(launcher_view_name(m->view)));
  ImGui::Text("%s %d", launcher_i18n_text("Gamepads:"), count);
  for (int i = 0; i < count; ++i) ImGui::BulletText("%s", pads[i].name);
  ImGui::End();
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

const LauncherFrontEnd kWindowFrontEnd = {fe_open, launcher_platform_set_icon, launcher_backend_run, fe_close};

}  // namespace

int launcher_backend_run(LauncherPlatform* p, LauncherModel* m, LauncherTheme* theme) {
  if (!p || !p->sdl_window || !m || !theme) return 2;
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // the launcher keeps its own settings
  apply_theme(theme);
  ImGui_ImplSDL3_InitForOpenGL(p->sdl_window, p->gl_context);
  ImGui_ImplOpenGL3_Init("#version 330 core");
  launcher_debug_init();
  LauncherGamepadInfo pads[8] = {};
  int pad_count = 0;
  int frames_left = smoke_frames();
  bool first = true;
  while (!m->action && !p->close_requested) {
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, 16)) {
      do {
        ImGui_ImplSDL3_ProcessEvent(&e);
        if (e.type == SDL_EVENT_QUIT ||
            (e.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED && e.window.windowID == SDL_GetWindowID(p->sdl_window)))
          p->close_requested = true;
      } while (SDL_PollEvent(&e));
    }
    launcher_platform_refresh_metrics(p);
    pad_count = launcher_input_poll(pads, 8, m->gyro_offered ? 1 : 0);
    launcher_binds_sync_psx_pad_sources(m, pads, pad_count);

    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplSDL3_NewFrame();
    ImGui::NewFrame();
    draw_frame(m, theme, pads, pad_count);
    ImGui::Render();
    if (const LauncherGl* gl = launcher_gl()) {
      gl->Viewport(0, 0, p->pixel_width, p->pixel_height);
      gl->ClearColor(theme->colors[0][0], theme->colors[0][1], theme->colors[0][2], 1.0f);
      gl->Clear(GL_COLOR_BUFFER_BIT);
    }
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    launcher_debug_step(p, m);
    launcher_platform_present(p);
    if (first) launcher_boot_timing_mark("rui:first_swap");
    first = false;
    if (frames_left > 0 && --frames_left == 0) p->close_requested = true;
  }
  int action = m->action;
  if (!action) action = 2;  // the window closed without a choice
  if (action == 1 || action == 3) launcher_binds_prepare_psx_launch(m, pads, pad_count);
  launcher_input_shutdown();
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplSDL3_Shutdown();
  ImGui::DestroyContext();
  return action;
}

const LauncherFrontEnd* launcher_window_front_end(void) { return &kWindowFrontEnd; }
