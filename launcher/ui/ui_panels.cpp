// The settings panel registry: every panel the launcher knows, with its page, layout slot,
// availability test and draw function, and the lookups the screens and a host use. The controller,
// input and hotkey panels are the controller screens' (ui_controller.h).
#include <imgui.h>

#include <cstring>

#include "launcher_ui.h"
#include "launcher_model_cartridge.h"
#include "ui_controller_extras.h"
#include "ui_controller.h"

namespace {

bool avail_identity(const LauncherModel* m) { return m && m->identity_offered; }
bool avail_solar(const LauncherModel* m) { return m && m->solar_offered; }
bool avail_save(const LauncherModel* m) {
  if (!m || !m->profile) return false;
  return m->profile->save_kind == 2 || (m->profile->save_kind == 1 && m->sram_named);
}
// Some accessory port has its pak on (the only pak kind with a body is the Transfer Pak).
bool avail_tpak(const LauncherModel* m) {
  const int ports = m ? launcher_model_pak_ports(m) : 0;
  for (int p = 0; p < ports && p < 4; ++p)
    if (launcher_model_tpak_enabled(m, p)) return true;
  return false;
}
bool avail_input(const LauncherModel* m) {
  return m &&
         (launcher_model_multitap_available(m) || launcher_model_multitap_analog_available(m) ||
          launcher_model_virtual_stylus_available(m));
}
bool avail_system(const LauncherModel* m) { return m && launcher_model_bios_applies(m); }

void panel_controller_draw(LauncherModel* m, const LauncherTheme* t) {
  draw_controller_panel(m, *t);
}
void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* t) {
  draw_controller_config_view(m, *t);
}

}  // namespace

const LauncherPanel kPanelRegistry[13] = {
    {"game", 0, 0, nullptr, panel_game_draw},
    {"controller", 0, 1, nullptr, panel_controller_draw},
    {"identity", 0, 1, avail_identity, panel_identity_draw},
    {"save", 0, 2, avail_save, panel_save_draw},
    {"tpak", 0, 1, avail_tpak, panel_tpak_draw},
    {"video", 1, 0, nullptr, panel_video_draw},
    {"audio", 1, 1, nullptr, panel_audio_draw},
    {"input", 1, 1, avail_input, panel_input_draw},
    {"system", 1, 1, avail_system, panel_system_draw},
    {"solar", 1, 1, avail_solar, panel_solar_draw},
    {"hotkeys", 1, 2, nullptr, panel_hotkeys_draw},
    {"controller_config", 2, 2, nullptr, panel_controller_config_draw},
    {nullptr, 0, 0, nullptr, nullptr},
};

const LauncherPanel* launcher_panels_all(void) { return kPanelRegistry; }

const LauncherPanel* launcher_panel_find(const char* id) {
  if (!id) return nullptr;
  for (const LauncherPanel* p = kPanelRegistry; p->id; ++p)
    if (std::strcmp(p->id, id) == 0) return p;
  return nullptr;
}

bool launcher_panel_available(const LauncherPanel* panel, const LauncherModel* m) {
  if (!panel) return false;
  return !panel->available || panel->available(m);
}

const LauncherPanel* find_composed(const char* const* list, const char* id,
                                   const LauncherModel* m) {
  if (!list || !id) return nullptr;
  bool listed = false;
  for (const char* const* l = list; *l; ++l)
    if (std::strcmp(*l, id) == 0) listed = true;
  if (!listed) return nullptr;
  const LauncherPanel* p = launcher_panel_find(id);
  return (p && launcher_panel_available(p, m)) ? p : nullptr;
}
