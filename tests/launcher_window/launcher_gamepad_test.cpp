// The launcher's gamepads over SDL virtual joysticks: records and open slots, the rest and
// button queries, unplugging and plugging again, more pads than slots, and the gyroscope.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "launcher_window.h"

namespace {

class LauncherGamepadTest : public ::testing::Test {
  protected:
    std::vector<SDL_JoystickID> attached;
    std::vector<SDL_Joystick*> handles;
    void SetUp() override {
        ASSERT_TRUE(SDL_Init(SDL_INIT_GAMEPAD | SDL_INIT_SENSOR)) << SDL_GetError();
    }
    void TearDown() override {
        launcher_input_shutdown();
        for (SDL_Joystick* j : handles) SDL_CloseJoystick(j);
        for (SDL_JoystickID id : attached) SDL_DetachVirtualJoystick(id);
        SDL_Quit();
    }
    // A virtual gamepad with every standard button and axis (and a gyroscope when asked); its
    // joystick is opened so the test can move it.
    SDL_Joystick* attach(const char* name, bool gyro = false) {
        static const SDL_VirtualJoystickSensorDesc kGyro = {SDL_SENSOR_GYRO, 100.0f};
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
        desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        desc.name = name;
        if (gyro) {
            desc.nsensors = 1;
            desc.sensors = &kGyro;
        }
        const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
        EXPECT_NE(id, 0u) << SDL_GetError();
        attached.push_back(id);
        SDL_Joystick* j = SDL_OpenJoystick(id);
        EXPECT_NE(j, nullptr) << SDL_GetError();
        handles.push_back(j);
        return j;
    }
    void detach(SDL_Joystick* j) {
        const SDL_JoystickID id = SDL_GetJoystickID(j);
        SDL_CloseJoystick(j);
        std::erase(handles, j);
        SDL_DetachVirtualJoystick(id);
        std::erase(attached, id);
        SDL_UpdateGamepads();
    }
    static int id_of(SDL_Joystick* j) { return static_cast<int>(SDL_GetJoystickID(j)); }
    // A released stick is centred; a released trigger is at the bottom of its raw range.
    static Sint16 rest_of(int axis) {
        return (axis == SDL_GAMEPAD_AXIS_LEFT_TRIGGER || axis == SDL_GAMEPAD_AXIS_RIGHT_TRIGGER)
                   ? SDL_JOYSTICK_AXIS_MIN
                   : 0;
    }
};

TEST_F(LauncherGamepadTest, RecordsRestAndButtons) {
    SDL_Joystick* j = attach("Launcher Test Pad");
    LauncherGamepadInfo pads[8];
    EXPECT_EQ(launcher_input_poll(nullptr, 8, 0), 0);
    EXPECT_EQ(launcher_input_poll(pads, 0, 0), 0);
    // Not opened yet: at rest, no buttons.
    EXPECT_EQ(launcher_input_gamepad_at_rest(id_of(j)), 1);
    ASSERT_EQ(launcher_input_poll(pads, 8, 0), 1);
    EXPECT_EQ(pads[0].instance_id, id_of(j));
    EXPECT_STREQ(pads[0].name, "Launcher Test Pad");
    EXPECT_EQ(std::strlen(pads[0].guid), 32u);
    EXPECT_EQ(pads[0].has_gyro, 0);

    struct Case {
        const char* what;
        int button;  // -1: none
        int axis;    // -1: none
        int value;
        int at_rest;
        uint32_t mask;
    };
    const Case cases[] = {
        {"nothing moved", -1, -1, 0, 1, 0},
        {"south button", SDL_GAMEPAD_BUTTON_SOUTH, -1, 0, 0, 1u << SDL_GAMEPAD_BUTTON_SOUTH},
        {"d-pad up", SDL_GAMEPAD_BUTTON_DPAD_UP, -1, 0, 0, 1u << SDL_GAMEPAD_BUTTON_DPAD_UP},
        {"stick at 7999", -1, SDL_GAMEPAD_AXIS_LEFTX, 7999, 1, 0},
        {"stick at -7999", -1, SDL_GAMEPAD_AXIS_RIGHTY, -7999, 1, 0},
        {"stick at 8000", -1, SDL_GAMEPAD_AXIS_LEFTX, 8000, 0, 0},
        {"stick at -8000", -1, SDL_GAMEPAD_AXIS_RIGHTY, -8000, 0, 0},
        {"left trigger", -1, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 8000, 0, 0},
        {"right trigger", -1, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 8000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.button >= 0) SDL_SetJoystickVirtualButton(j, c.button, true);
        if (c.axis >= 0) SDL_SetJoystickVirtualAxis(j, c.axis, static_cast<Sint16>(c.value));
        // A trigger's raw range -32768..32767 reads as 0..32767: raw 8000 reads about 20384.
        SDL_UpdateGamepads();
        EXPECT_EQ(launcher_input_gamepad_at_rest(id_of(j)), c.at_rest);
        EXPECT_EQ(launcher_input_gamepad_button_mask(id_of(j)), c.mask);
        if (c.button >= 0) SDL_SetJoystickVirtualButton(j, c.button, false);
        if (c.axis >= 0) SDL_SetJoystickVirtualAxis(j, c.axis, rest_of(c.axis));
    }
    SDL_UpdateGamepads();
    EXPECT_EQ(launcher_input_gamepad_at_rest(id_of(j)), 1);
    EXPECT_EQ(launcher_input_gamepad_button_mask(12345), 0u);  // no such pad
}

TEST_F(LauncherGamepadTest, UnpluggedPadsCloseAndOpenAgain) {
    SDL_Joystick* a = attach("Pad A");
    SDL_Joystick* b = attach("Pad B");
    LauncherGamepadInfo pads[8];
    ASSERT_EQ(launcher_input_poll(pads, 8, 0), 2);
    const int b_id = id_of(b);
    SDL_SetJoystickVirtualButton(b, SDL_GAMEPAD_BUTTON_EAST, true);
    SDL_UpdateGamepads();
    EXPECT_NE(launcher_input_gamepad_button_mask(b_id), 0u);
    detach(b);
    ASSERT_EQ(launcher_input_poll(pads, 8, 0), 1);
    EXPECT_EQ(pads[0].instance_id, id_of(a));
    EXPECT_EQ(launcher_input_gamepad_button_mask(b_id), 0u);  // its slot was closed
    SDL_Joystick* again = attach("Pad B");
    ASSERT_EQ(launcher_input_poll(pads, 8, 0), 2);
    SDL_SetJoystickVirtualButton(again, SDL_GAMEPAD_BUTTON_EAST, true);
    SDL_UpdateGamepads();
    EXPECT_NE(launcher_input_gamepad_button_mask(id_of(again)), 0u);
    // A smaller array lists fewer pads and closes the ones left out.
    ASSERT_EQ(launcher_input_poll(pads, 1, 0), 1);
    EXPECT_EQ(launcher_input_gamepad_button_mask(id_of(again)), 0u);
}

TEST_F(LauncherGamepadTest, NinePadsFillEightRecords) {
    std::vector<SDL_Joystick*> js;
    for (int i = 0; i < 9; ++i) js.push_back(attach("Many"));
    for (SDL_Joystick* j : js) SDL_SetJoystickVirtualButton(j, SDL_GAMEPAD_BUTTON_START, true);
    SDL_UpdateGamepads();
    LauncherGamepadInfo pads[9];
    EXPECT_EQ(launcher_input_poll(pads, 9, 0), 8);
    int open = 0;
    for (SDL_Joystick* j : js) open += launcher_input_gamepad_button_mask(id_of(j)) != 0 ? 1 : 0;
    EXPECT_EQ(open, 8);
    // The first pad leaves: its slot is freed at the end of the next poll, and the ninth pad takes
    // it on the poll after.
    detach(js[0]);
    EXPECT_EQ(launcher_input_poll(pads, 9, 0), 8);
    EXPECT_EQ(launcher_input_gamepad_button_mask(id_of(js[8])), 0u);
    EXPECT_EQ(launcher_input_poll(pads, 9, 0), 8);
    EXPECT_NE(launcher_input_gamepad_button_mask(id_of(js[8])), 0u);
}

TEST_F(LauncherGamepadTest, GyroscopeOnlyWhileWanted) {
    SDL_Joystick* j = attach("Gyro Pad", true);
    LauncherGamepadInfo pads[8];
    ASSERT_EQ(launcher_input_poll(pads, 8, 1), 1);  // switches the gyroscope on
    const float reading[3] = {0.5f, -1.0f, 2.25f};
    ASSERT_TRUE(SDL_SendJoystickVirtualSensorData(j, SDL_SENSOR_GYRO, 1, reading, 3))
        << SDL_GetError();
    SDL_UpdateGamepads();
    ASSERT_EQ(launcher_input_poll(pads, 8, 1), 1);
    EXPECT_EQ(pads[0].has_gyro, 1);
    EXPECT_FLOAT_EQ(pads[0].gyro, 2.25f);
    ASSERT_EQ(launcher_input_poll(pads, 8, 0), 1);  // switched off again
    EXPECT_EQ(pads[0].has_gyro, 0);
    EXPECT_FLOAT_EQ(pads[0].gyro, 0.0f);
    SDL_Gamepad* g = SDL_GetGamepadFromID(SDL_GetJoystickID(j));
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(SDL_GamepadSensorEnabled(g, SDL_SENSOR_GYRO));
}

}  // namespace
