// A gamepad binding captured from an SDL virtual joystick reaches input.ini and the game's reader.
// Virtual joysticks live inside one process, so this runs the launcher's pieces in the test
// process: the controller view's capture is started for Cross, the pad's button press goes
// through the launcher's event routing, and the game's input.ini reader (the host's, as the
// program uses it at start-up) then maps Cross to that button for this pad's GUID.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "../launcher/launcher_test_support.h"
#include "binds/launcher_binds.h"
#include "host_input_config.h"
#include "launcher_window.h"
#include "program_run.h"
#include "temp_dir.h"
#include "ui/launcher_ui.h"

namespace {

TEST(LauncherPadCapture, VirtualPadButtonBindsCrossInInputIniThatTheGameReads) {
    ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD)) << SDL_GetError();
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = "Capture Pad";
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    ASSERT_NE(id, 0u) << SDL_GetError();
    SDL_Gamepad* pad = SDL_OpenGamepad(id);
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    char guid[40];
    SDL_GUIDToString(SDL_GetJoystickGUIDForID(id), guid, sizeof guid);

    zandrel_test::TempDir dir("pad-capture");
    RecompLauncherCConfig config = launcher_test::psx_config();
    RecompLauncherCSettings settings = launcher_test::base_settings();
    LauncherModel m{};
    launcher_model_init(&m, &settings, &config, "");
    const std::string keybinds = (dir.path() / "keybinds.ini").string();
    launcher_binds_load(&m, (dir.path() / "config.ini").c_str(), keybinds.c_str());
    launcher_model_set_source(&m, 0, 2, static_cast<int>(id), "Capture Pad", guid);
    launcher_binds_refresh(&m);

    const int cross =
        6;  // the PlayStation pad's button order: Up, Down, Left, Right, Triangle, Circle, Cross
    launcher_model_begin_pad_capture(&m, cross);
    ASSERT_TRUE(m.capture_active);
    SDL_SetJoystickVirtualButton(SDL_GetGamepadJoystick(pad), SDL_GAMEPAD_BUTTON_NORTH, true);
    SDL_UpdateGamepads();
    SDL_Event e{};
    e.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    e.gbutton.which = id;
    e.gbutton.button = SDL_GAMEPAD_BUTTON_NORTH;
    e.gbutton.down = true;
    LauncherPlatform platform{};
    platform.window_unit_scale = 1.0f;
    EXPECT_FALSE(
        launcher_route_event(&platform, &m, &e));  // the capture takes it; ImGui never sees it
    EXPECT_FALSE(m.capture_active);

    const std::string ini = blackbox::read_file(dir.path() / "input.ini");
    EXPECT_NE(ini.find(guid), std::string::npos) << ini;
    load_input_config_file(dir.path() / "input.ini");
    const auto it = controller_maps_by_guid.find(guid);
    ASSERT_NE(it, controller_maps_by_guid.end()) << ini;
    const ControllerSource north{k_source_button, SDL_GAMEPAD_BUTTON_NORTH};
    const std::vector<ControllerSource>& sources = it->second[kRowCross].sources;
    EXPECT_NE(std::find(sources.begin(), sources.end(), north), sources.end()) << ini;

    SDL_CloseGamepad(pad);
    SDL_DetachVirtualJoystick(id);
    SDL_Quit();
}

}  // namespace
