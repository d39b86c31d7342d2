// Pad sampling with virtual SDL gamepads: binding players to gamepads (GUID preference, hot-plug
// rebinding), the per-device map, digital and analog sampling, remapped sticks, the post-load
// input guard, the mod controller policy, the self-check override and the pad hotkeys. The
// serial port's pad state is read back as the guest would see it.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <string>

#include "host_frame.h"
#include "host_settings.h"
#include "host_input_audio_start.h"
#include "host_input_config.h"
#include "host_input_keybinds.h"
#include "host_startup.h"
#include "host_input_pads.h"
#include "psx_netplay.h"
#include "psx_rewind.h"
#include "sio_port.h"
#include "temp_dir.h"
#include "host_pad_links.h"

namespace {

// A gamepad that exists only inside SDL, attached and opened for the life of the object. The
// product number goes into the SDL GUID, so pads built with different numbers can be told apart by
// GUID. SDL's gamepad subsystem must be up before one is built.
struct VirtualPad {
    SDL_JoystickID id = 0;
    SDL_Joystick* joy = nullptr;
    explicit VirtualPad(Uint16 product) {
        SDL_VirtualJoystickDesc desc;
        // SDL reads the version this macro stores to recognise the struct's layout, so it must
        // come before the fields are filled in.
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.vendor_id = 0x1234;
        desc.product_id = product;
        desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
        desc.nbuttons = SDL_GAMEPAD_BUTTON_DPAD_RIGHT + 1;
        // With six gamepad axes this gives 0x3F; the button mask below covers indices 0 to 14,
        // which is 0x7FFF.
        desc.axis_mask = (1u << SDL_GAMEPAD_AXIS_COUNT) - 1u;
        desc.button_mask = (1u << (SDL_GAMEPAD_BUTTON_DPAD_RIGHT + 1)) - 1u;
        desc.name = "Zandrel test pad";
        id = SDL_AttachVirtualJoystick(&desc);
        joy = id ? SDL_OpenJoystick(id) : nullptr;
        // A gamepad trigger reads its raw axis over the full range, so a raw 0 would count as half
        // pulled. The lowest raw value is the released position.
        if (joy)
            for (int a = SDL_GAMEPAD_AXIS_LEFT_TRIGGER; a <= SDL_GAMEPAD_AXIS_RIGHT_TRIGGER; ++a)
                SDL_SetJoystickVirtualAxis(joy, a, -32768);
        SDL_UpdateJoysticks();
    }
    ~VirtualPad() { unplug(); }
    // Closes the handle before the device goes away, then clears both fields, so a test can unplug
    // early and the destructor's second call does nothing.
    void unplug() {
        if (joy) SDL_CloseJoystick(joy);
        if (id) SDL_DetachVirtualJoystick(id);
        joy = nullptr;
        id = 0;
    }
    // SDL keeps a virtual input pending until the next joystick update; without that update a
    // sample taken right after would still see the old state.
    void button(int b, bool down) {
        SDL_SetJoystickVirtualButton(joy, b, down);
        SDL_UpdateJoysticks();
    }
    void axis(int a, Sint16 v) {
        SDL_SetJoystickVirtualAxis(joy, a, v);
        SDL_UpdateJoysticks();
    }
    // Needs the pad to be attached: after unplug() the id is 0 and no longer names a device. The
    // text form takes 32 hex digits and a terminator, which fits the buffer.
    std::string guid() const {
        char buf[64];
        SDL_GUIDToString(SDL_GetJoystickGUIDForID(id), buf, sizeof buf);
        return buf;
    }
};

// Delivers pending gamepad events to the hot-plug handler; returns how many it took.
int pump_hotplug() {
    SDL_UpdateJoysticks();
    SDL_PumpEvents();
    SDL_Event ev;
    int handled = 0;
    while (SDL_PollEvent(&ev)) handled += host_input_handle_event(&ev);
    return handled;
}

// Gives each test the same start: default players, zero dead-zone compensation, no post-load guard
// and an all-released keyboard. Much of this state is global to the process, so SetUp resets it
// instead of relying on the test before. Tests change the settings, call refresh() to bind
// devices, then sample and read the serial port's slots.
struct PadSampling : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
        testing::internal::CaptureStderr();
        load_input_config_file(dir / "input.ini");
        testing::internal::GetCapturedStderr();
        sio_init();
        // Settings outlive a single test, so device choices, GUIDs and policies left by an earlier
        // one are wiped here.
        for (PlayerInput& p : host_settings().players) p = PlayerInput{};
        for (ModControllerPolicy& pol : host_settings().mod_controller_policy)
            pol = ModControllerPolicy{};
        host_settings().offline_pad_count = 2;
        host_settings().controller_deadzone = 3277;
        host_settings().controller_anti_deadzone = 0;
        // A state load earlier in the process (another suite's toast test) arms the post-load
        // guard, which would hold every pad neutral here.
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        // The array is handed over once and tests change it afterwards, so the input code reads it
        // live at each sample.
        host_input_set_keyboard_state(keys);
    }
    void TearDown() override {
        // Players give up their devices first and the refresh runs while SDL's gamepad subsystem
        // is still up, because the pad links hold gamepad handles that must not outlive it.
        for (PlayerInput& p : host_settings().players) p.device = 0;
        testing::internal::CaptureStdout();
        refresh_player_devices();
        testing::internal::GetCapturedStdout();
        // The key array is a member of the fixture and is about to be destroyed, so the input code
        // must stop pointing at it.
        host_input_set_keyboard_state(nullptr);
        g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
        SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
    }
    // Binds players to devices after a settings change and collects what is printed. It starts its
    // own stdout capture, and GoogleTest allows one at a time, so it can't be called while a test
    // is capturing stdout.
    void refresh() {
        testing::internal::CaptureStdout();
        refresh_player_devices();
        opened += testing::internal::GetCapturedStdout();
    }
    // The button word is active low: 0xFFFF means nothing is pressed and a pressed button clears
    // its bit. Cross is 0x4000, so holding it alone reads 0xBFFF.
    static uint16_t slot_buttons(int slot) {
        return static_cast<uint16_t>(sio_get_pad_buttons_slot(slot));
    }
    // Joins the four stick bytes into one text so that a failed comparison shows them all. The
    // first two are left X and left Y; 128 is centre, 0 is left or up, and 255 is right or down.
    static std::string sticks(int slot) {
        uint8_t s[4];
        sio_get_pad_sticks(slot, s);
        return std::to_string(s[0]) + "," + std::to_string(s[1]) + "," + std::to_string(s[2]) +
               "," + std::to_string(s[3]);
    }
    zandrel_test::TempDir dir{"pad-sampling"};
    bool keys[SDL_SCANCODE_COUNT] = {};
    std::string opened;
};

TEST_F(PadSampling, PlayersTakeTheirGamepadsAndHotPlugRebindsTheFreeOne) {
    VirtualPad a(1), b(2);
    // Device 2 selects a gamepad and device 1, used in later tests, the keyboard.
    host_settings().players[0].device = 2;
    host_settings().players[1].device = 2;
    std::snprintf(host_settings().players[0].guid, sizeof host_settings().players[0].guid, "%s",
                  b.guid().c_str());  // player 1 wants pad b
    testing::internal::CaptureStdout();
    pump_hotplug();  // the pads' added events bind the players
    opened = testing::internal::GetCapturedStdout();
    refresh();
    EXPECT_EQ(host_pad_link(0).joystick_id, static_cast<uint32_t>(b.id));
    EXPECT_EQ(host_pad_link(1).joystick_id,
              static_cast<uint32_t>(a.id));  // the first one left
    // Player 2 asked for no particular pad; binding writes the GUID of the one it got into the
    // settings.
    EXPECT_EQ(std::string(host_settings().players[1].guid), a.guid());
    EXPECT_NE(opened.find("zandrel runtime: opened controller for slot: Zandrel test pad\n"),
              std::string::npos);
    EXPECT_TRUE(sio_get_pad_connected(0));
    EXPECT_TRUE(sio_get_pad_analog(1));

    b.unplug();
    testing::internal::CaptureStdout();
    EXPECT_GE(pump_hotplug(), 1);
    testing::internal::GetCapturedStdout();
    // Losing the pad empties the link, with all bits set as the id for no joystick, and player 2's
    // binding must not move.
    EXPECT_EQ(host_pad_link(0).gamepad, nullptr);
    EXPECT_EQ(host_pad_link(0).joystick_id, 0xFFFFFFFFu);
    EXPECT_EQ(host_pad_link(1).joystick_id, static_cast<uint32_t>(a.id));

    // This pad's GUID differs from the one player 1 asked for, yet the free player takes it: the
    // GUID is a preference, not a condition.
    VirtualPad c(3);
    testing::internal::CaptureStdout();
    EXPECT_GE(pump_hotplug(), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(host_pad_link(0).joystick_id, static_cast<uint32_t>(c.id));
    c.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    sample_pad_into_sio();
    EXPECT_EQ(slot_buttons(0), 0xBFFF);
    EXPECT_EQ(slot_buttons(1), 0xFFFF);
}

TEST_F(PadSampling, DigitalAnalogAndARemappedStick) {
    VirtualPad a(1);
    host_settings().players[0].device = 2;
    refresh();
    a.axis(SDL_GAMEPAD_AXIS_LEFTY, -20000);
    sample_pad_into_sio();
    EXPECT_EQ(slot_buttons(0), 0xFFFF);  // analog: the stick moves the stick bytes, not the d-pad
    // 55 fits a deflection measured from the edge of the dead zone: (20000 - 3277) / (32767 -
    // 3277) is about 0.567, and 128 - 0.567 x 128 is about 55.
    EXPECT_EQ(sticks(0), "128,55,128,128");

    // The stick is still at -20000 here, so only the mode differs from the sample above. Up is bit
    // 0x0010, hence 0xFFEF.
    host_settings().players[0].pad_mode = 2;
    refresh();
    sample_pad_into_sio();
    EXPECT_EQ(slot_buttons(0), 0xFFEF);  // digital: the stick steers the d-pad
    EXPECT_EQ(sticks(0), "128,128,128,128");

    // A left stick remapped to the d-pad gives only 0, 128 and 255.
    host_settings().players[0].pad_mode = 1;
    refresh();
    apply_sources_to_map("ls_up", "dpup");
    // The real stick is centred first, so the 0 in the Y byte can only come from the d-pad button.
    // That button also keeps its own d-pad bit, as one source may feed two targets.
    a.axis(SDL_GAMEPAD_AXIS_LEFTY, 0);
    a.button(SDL_GAMEPAD_BUTTON_DPAD_UP, true);
    sample_pad_into_sio();
    EXPECT_EQ(sticks(0), "128,0,128,128");
    EXPECT_EQ(slot_buttons(0), 0xFFEF);
}

TEST_F(PadSampling, APerDeviceMapAppliesToThatGamepad) {
    VirtualPad a(1);
    const std::string guid = a.guid();
    // The section name carries this pad's GUID. Only Cross is remapped, so Triangle keeps its
    // default source and one button clears both bits: 0xFFFF less 0x5000 is 0xAFFF.
    dir.write("input.ini", "[mapping." + guid + "]\ncross = y\n");
    load_input_config_file(dir / "input.ini");
    host_settings().players[0].device = 2;
    refresh();
    a.button(SDL_GAMEPAD_BUTTON_NORTH, true);
    sample_pad_into_sio();
    EXPECT_EQ(slot_buttons(0), 0xFFFFu & ~(0x4000u | 0x1000u));  // Y is both Cross and Triangle
}

TEST_F(PadSampling, KeyboardPlayersAndTheGamepadPlayersOwnKeys) {
    VirtualPad a(1);
    host_settings().players[0].device = 2;
    host_settings().players[1].device = 1;
    refresh();
    keys[SDL_SCANCODE_X] = true;  // every player's default Cross key
    a.button(SDL_GAMEPAD_BUTTON_EAST, true);
    sample_pad_into_sio();
    // A gamepad player's own keys are merged with the pad: Cross comes from the key and Circle
    // from the pad, giving 0x9FFF. The keyboard player gets Cross alone, 0xBFFF.
    EXPECT_EQ(slot_buttons(0), 0xFFFFu & ~(0x4000u | 0x2000u));
    EXPECT_EQ(slot_buttons(1), 0xFFFFu & ~0x4000u);
    EXPECT_FALSE(sio_get_pad_analog(1));  // a keyboard pad is digital
}

TEST_F(PadSampling, AfterAStateLoadInputIsHeldNeutralUntilReleased) {
    VirtualPad a(1);
    host_settings().players[0].device = 2;
    refresh();
    a.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    // The minimum hold has already passed and the time limit is a minute away, so in this test
    // only the release of all input can end the guard.
    g_savestate_input_guard_min_until = 0;
    g_savestate_input_guard_max_until = SDL_GetTicks() + 60000;
    sample_pad_into_sio();
    EXPECT_EQ(slot_buttons(0), 0xFFFF);  // still held: neutral
    EXPECT_NE(g_savestate_input_guard_max_until, 0u);
    a.button(SDL_GAMEPAD_BUTTON_SOUTH, false);
    keys[SDL_SCANCODE_SPACE] = true;
    sample_pad_into_sio();
    EXPECT_NE(g_savestate_input_guard_max_until, 0u);  // Space counts as held too
    keys[SDL_SCANCODE_SPACE] = false;
    sample_pad_into_sio();
    EXPECT_EQ(g_savestate_input_guard_max_until, 0u);  // released: the guard clears
    a.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    sample_pad_into_sio();
    EXPECT_EQ(slot_buttons(0), 0xBFFF);
}

// The policy is a plain function pointer, so its answer and the last query pass through file-scope
// variables. A test must set the answer before it samples.
uint32_t s_policy_answer = 2;
ControllerPolicyQuery s_last_query;
uint32_t test_policy(const ControllerPolicyQuery* q) {
    // Copied, so the checks after sampling don't depend on the caller's struct still existing.
    s_last_query = *q;
    return s_policy_answer;
}

TEST_F(PadSampling, AModPolicyChoosesTheModeAndBadAnswersAreRejected) {
    VirtualPad a(1);
    host_settings().players[0].device = 2;
    host_settings().mod_controller_policy[0] = ModControllerPolicy{test_policy, 2, 1};
    refresh();
    EXPECT_FALSE(sio_get_pad_analog(0));  // the policy's initial mode
    a.button(SDL_GAMEPAD_BUTTON_DPAD_LEFT, true);
    s_policy_answer = 2;
    sample_pad_into_sio();
    EXPECT_EQ(s_last_query.size, 48u);
    EXPECT_EQ(s_last_query.player, 1u);
    // The query says mode 1 while the pad is digital, whereas pad_mode uses 1 for analog and 2 for
    // digital; the two numberings must not be mixed. The player number is one-based, so slot 0 is
    // player 1.
    EXPECT_EQ(s_last_query.mode, 1u);
    EXPECT_EQ(s_last_query.dpad_active, 1u);
    EXPECT_EQ(s_last_query.stick_active, 0u);
    EXPECT_EQ(slot_buttons(0), 0xFF7F);
    s_policy_answer = 7;
    testing::internal::CaptureStderr();
    sample_pad_into_sio();
    // The whole stderr text is compared, so the message must appear exactly once for one sample.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zandrel: mod controller policy returned invalid mode 7 (player 1)\n");
}

TEST_F(PadSampling, SelfCheckOverrideSynthesisesTheStickFromTheDpad) {
    host_settings().players[0].device = 2;
    // No pad is attached; the slot is driven by the button word alone. Left gives X 0 and down
    // gives Y 255, while the buttons themselves pass through unchanged.
    apply_input_override_to_sio(0xFFFFu & ~(0x0040u | 0x0080u));  // down and left
    EXPECT_EQ(slot_buttons(0), 0xFF3F);
    EXPECT_EQ(sticks(0), "0,255,128,128");
    // A keyboard player's pad is digital, so the same kind of override leaves the sticks centred
    // even with down pressed.
    host_settings().players[0].device = 1;
    apply_input_override_to_sio(0xFFBF);
    EXPECT_EQ(sticks(0), "128,128,128,128");
}

TEST_F(PadSampling, PadHotkeysOnPlayerOnesGamepad) {
    EXPECT_EQ(hotkey_pad_binding_down(7), 0);  // no gamepad
    VirtualPad a(1);
    host_settings().players[0].device = 2;
    refresh();
    // Start has SDL button index 6, and its code here is that index plus one, 7. It counts only
    // while Back is held as well.
    a.button(SDL_GAMEPAD_BUTTON_START, true);
    EXPECT_EQ(hotkey_pad_binding_down(7), 0);  // Back not held
    a.button(SDL_GAMEPAD_BUTTON_BACK, true);
    EXPECT_EQ(hotkey_pad_binding_down(7), 1);
    a.axis(SDL_GAMEPAD_AXIS_RIGHTX, 20000);
    // Each axis has two codes from 100 on, negative then positive: 100 + 2 x 2 + 1 is axis 2
    // pushed to the positive side, and 104 is its negative side.
    EXPECT_EQ(hotkey_pad_binding_down(105), 1);  // axis 2 above +16000
    EXPECT_EQ(hotkey_pad_binding_down(104), 0);
    a.button(SDL_GAMEPAD_BUTTON_BACK, false);
    // From 1000 on, the rest is a mask of button indices that must all be held: 0x11 is bit 0,
    // South, and bit 4, Back. An empty mask, plain 1000, never matches instead of being trivially
    // true.
    EXPECT_EQ(hotkey_pad_binding_down(1000 + 0x11), 0);
    a.button(SDL_GAMEPAD_BUTTON_SOUTH, true);
    a.button(SDL_GAMEPAD_BUTTON_BACK, true);
    EXPECT_EQ(hotkey_pad_binding_down(1000 + 0x11), 1);
    EXPECT_EQ(hotkey_pad_binding_down(1000), 0);
    EXPECT_EQ(hotkey_pad_binding_down(0), 0);
}

TEST_F(PadSampling, NetplayCaptureUsesOnlyThePlayersOwnDevice) {
    VirtualPad a(1);
    host_settings().players[0].device = 2;
    refresh();
    keys[SDL_SCANCODE_X] = true;  // the keyboard does not join a captured pad
    a.button(SDL_GAMEPAD_BUTTON_EAST, true);
    a.axis(SDL_GAMEPAD_AXIS_LEFTX, 32767);
    PsxNetPad pad{};
    EXPECT_EQ(capture_pad_slot_exclusive(0, &pad, -1), 1);
    // Only Circle is down. Ordinary sampling would have merged the X key in as Cross.
    EXPECT_EQ(pad.buttons, 0xDFFF);
    EXPECT_EQ(pad.lx, 255);
    EXPECT_EQ(pad.analog, 1);
    EXPECT_EQ(pad.valid, 1);
    // The same struct is reused on purpose: a refused capture must overwrite the earlier 0xDFFF
    // with a neutral, invalid pad, not leave stale input in it.
    EXPECT_EQ(capture_pad_slot_exclusive(2, &pad, -1), 0);
    EXPECT_EQ(pad.buttons, 0xFFFF);
    EXPECT_EQ(pad.valid, 0);
}

// Start-up with a window: the binding files appear beside the program, the dead zones settle
// (none given: the default; out of range: clamped; player 1's becomes the global one) and the
// gamepad players are bound.
TEST_F(PadSampling, InputStartUpWritesTheFilesSettlesDeadZonesAndBindsPlayers) {
    VirtualPad a(1);
    HostStartup st;
    // The directory part of the program path decides where the files go; no such program has to
    // exist.
    st.argv0 = (dir / "Ferrowrath_Recompiled").string();
    st.controller_deadzone = -1;
    host_settings().players[0].device = 2;
    host_settings().players[0].deadzone = 50000;
    host_settings().players[1].deadzone = -1;
    testing::internal::CaptureStdout();
    host_input_start(st);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(std::filesystem::exists(dir / "input.ini"));
    EXPECT_TRUE(std::filesystem::exists(dir / "keybinds.ini"));
    EXPECT_EQ(psx_keybinds_path(), (dir / "keybinds.ini").string());
    EXPECT_EQ(host_settings().players[0].deadzone, 32767);
    EXPECT_EQ(host_settings().players[1].deadzone, 3277);
    // The global value follows player 1's after clamping, so it is 32767 and not the 50000 asked
    // for, even though the start-up value of -1 alone would mean the default.
    EXPECT_EQ(host_settings().controller_deadzone, 32767);
    EXPECT_EQ(host_pad_link(0).joystick_id, static_cast<uint32_t>(a.id));
    EXPECT_NE(out.find("opened controller"), std::string::npos) << out;
    // Key bindings are kept outside the fixture, and other tests count on X being Cross.
    psx_keybinds_reset_all();
}

// The frame of a program with a window samples the pads (a headless frame releases them).
TEST_F(PadSampling, TheWindowedFrameSamplesThePadsAndTheHeadlessOneReleasesThem) {
    host_settings().players[0].device = 1;
    refresh();
    // The key stays down through both frames, so the neutral word after the second one comes from
    // the headless path and not from a release.
    keys[SDL_SCANCODE_X] = true;
    host_frame_reset_per_run();
    host_settings().headless = 0;
    sdl_vblank_present_body();
    EXPECT_EQ(slot_buttons(0), 0xBFFF);
    host_settings().headless = 1;
    sdl_vblank_present_body();
    EXPECT_EQ(slot_buttons(0), 0xFFFF);
    // SetUp doesn't reset this flag, so the test puts it back for those that follow.
    host_settings().headless = 0;
}

// Each host frame, windowed or headless, counts once toward the rewind capture cadence.
TEST_F(PadSampling, EveryFrameCountsOnceTowardRewind) {
    psx_rewind_set_enabled(1);
    psx_rewind_configure(1, 0x80010000u);
    host_frame_reset_per_run();
    for (int headless : {0, 1}) {
        host_settings().headless = headless;
        // The counter is compared as a difference, so frames noted by earlier tests don't matter.
        const uint32_t before = psx_rewind_frames_noted();
        sdl_vblank_present_body();
        sdl_vblank_present_body();
        EXPECT_EQ(psx_rewind_frames_noted() - before, 2u) << (headless ? "headless" : "windowed");
    }
    host_settings().headless = 0;
    // The rewind settings also belong to the process and are put back here, since TearDown doesn't
    // touch them.
    psx_rewind_reset_settings();
}

}  // namespace
