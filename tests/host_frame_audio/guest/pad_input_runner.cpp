// Runner of the pad input guest program: a virtual SDL gamepad (and a keyboard state) drive
// player 1 through the host's pad sampling into the serial port; the recompiled guest polls the
// pad, prints what it read and sets the motors, which the host forwards to the virtual gamepad.
// Each case runs the program once and compares its line and the rumble the gamepad received.
#include <SDL3/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "temp_dir.h"

extern "C" {
#include "harness_runtime.h"
#include "psx_guest_tty.h"
#include "sio_port.h"
}
#include "host_input_config.h"
#include "host_input_pads.h"
#include "host_settings.h"

namespace {

struct Rumble {
    int calls = 0;
    Uint16 low = 0, high = 0;
} s_rumble;

bool SDLCALL on_rumble(void*, Uint16 low, Uint16 high) {
    ++s_rumble.calls;
    s_rumble.low = low;
    s_rumble.high = high;
    return true;
}

struct Case {
    const char* name;
    uint32_t pad_mode;  // 1 analog, 2 digital
    std::vector<int> buttons;
    std::vector<std::pair<int, Sint16>> axes;
    std::vector<int> keys;  // scancodes held on the keyboard
    const char* pad_line;
    int rumble_calls;  // rumble commands the gamepad receives in this case
    Uint16 low, high;
};

const Case kCases[] = {
    {"neutral_analog",
     1,
     {},
     {},
     {},
     "pad id=73 buttons=ffff rx=128 ry=128 lx=128 ly=128",
     0,
     0,
     0},
    // Cross and d-pad up; left stick fully right, right stick fully up; motors on.
    {"buttons_and_sticks",
     1,
     {SDL_GAMEPAD_BUTTON_SOUTH, SDL_GAMEPAD_BUTTON_DPAD_UP},
     {{SDL_GAMEPAD_AXIS_LEFTX, 32767}, {SDL_GAMEPAD_AXIS_RIGHTY, -32768}},
     {},
     "pad id=73 buttons=bfef rx=128 ry=0 lx=255 ly=128",
     1,
     127 * 257,
     0xFFFF},
    // Released again: the motors stop once.
    {"released_stops_motors",
     1,
     {},
     {},
     {},
     "pad id=73 buttons=ffff rx=128 ry=128 lx=128 ly=128",
     1,
     0,
     0},
    // Triggers and shoulders, Start and Select.
    {"triggers_shoulders",
     1,
     {SDL_GAMEPAD_BUTTON_LEFT_SHOULDER, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER, SDL_GAMEPAD_BUTTON_START,
      SDL_GAMEPAD_BUTTON_BACK, SDL_GAMEPAD_BUTTON_NORTH},
     {{SDL_GAMEPAD_AXIS_LEFT_TRIGGER, 32767}, {SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, 32767}},
     {},
     "pad id=73 buttons=e0f6 rx=128 ry=128 lx=128 ly=128",
     0,
     0,
     0},
    // The keyboard adds to the gamepad: X is Cross for player 1; Cross turns the small motor on.
    {"keyboard_adds",
     1,
     {SDL_GAMEPAD_BUTTON_EAST},
     {},
     {SDL_SCANCODE_X},
     "pad id=73 buttons=9fff rx=128 ry=128 lx=128 ly=128",
     1,
     0,
     0xFFFF},
    // Digital pad: the left stick pushed up steers the d-pad.
    {"digital_stick_dpad",
     2,
     {},
     {{SDL_GAMEPAD_AXIS_LEFTY, -30000}},
     {},
     "pad id=41 buttons=ffef",
     1,
     0,
     0},
};

std::string tty_text() {
    static uint8_t buf[PSX_GUEST_TTY_RING_BYTES];
    const size_t n = psx_guest_tty_snapshot(buf, sizeof buf, nullptr);
    return std::string(reinterpret_cast<const char*>(buf), n);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <program.exe>\n", argv[0]);
        return 2;
    }
    if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD)) {
        std::fprintf(stderr, "FAIL sdl_init %s\n", SDL_GetError());
        return 1;
    }
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_DPAD_RIGHT + 1;
    desc.axis_mask = (1u << SDL_GAMEPAD_AXIS_COUNT) - 1u;
    desc.button_mask = (1u << (SDL_GAMEPAD_BUTTON_DPAD_RIGHT + 1)) - 1u;
    desc.name = "Zandrel test pad";
    desc.Rumble = on_rumble;
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    SDL_Joystick* joy = id ? SDL_OpenJoystick(id) : nullptr;
    if (!joy) {
        std::fprintf(stderr, "FAIL virtual_pad %s\n", SDL_GetError());
        return 1;
    }

    // The default mapping (written to a scratch input.ini).
    {
        const zandrel_test::TempDir dir("zandrel_pad_input");
        load_input_config_file((dir / "input.ini").string());
    }

    static CPUState cpu;
    uint32_t entry = 0;
    host_settings().offline_pad_count = 1;
    host_settings().players[0].device = 2;
    host_settings().players[0].deadzone = 3277;
    static bool keys[SDL_SCANCODE_COUNT];
    host_input_set_keyboard_state(keys);

    int failed = 0;
    for (const Case& c : kCases) {
        // Each case on a freshly booted machine (its serial port included), then the pad this
        // case plugs in and samples.
        if (!harness_boot(&cpu, argv[1], &entry)) return 2;
        host_settings().players[0].pad_mode = c.pad_mode;
        refresh_player_devices();
        for (int b = 0; b <= SDL_GAMEPAD_BUTTON_DPAD_RIGHT; ++b)
            SDL_SetJoystickVirtualButton(joy, b, false);
        for (int a = 0; a < SDL_GAMEPAD_AXIS_COUNT; ++a)
            SDL_SetJoystickVirtualAxis(joy, a, a >= SDL_GAMEPAD_AXIS_LEFT_TRIGGER ? -32768 : 0);
        for (int b : c.buttons) SDL_SetJoystickVirtualButton(joy, b, true);
        for (const auto& [axis, value] : c.axes) SDL_SetJoystickVirtualAxis(joy, axis, value);
        for (bool& k : keys) k = false;
        for (int k : c.keys) keys[k] = true;
        SDL_UpdateJoysticks();

        sample_pad_into_sio();
        harness_run_from(&cpu, entry);
        const int calls_before = s_rumble.calls;
        update_controller_rumble();
        const int calls = s_rumble.calls - calls_before;

        const std::string out = tty_text();
        std::fputs(out.c_str(), stdout);
        const bool line_ok = out.find(std::string(c.pad_line) + "\n") != std::string::npos;
        const bool rumble_ok = calls == c.rumble_calls &&
                               (calls == 0 || (s_rumble.low == c.low && s_rumble.high == c.high));
        if (line_ok && rumble_ok) {
            std::printf("PASS %s\n", c.name);
        } else {
            ++failed;
            std::printf("FAIL %s expected '%s', rumble %d (%u, %u); got rumble %d (%u, %u)\n",
                        c.name, c.pad_line, c.rumble_calls, c.low, c.high, calls, s_rumble.low,
                        s_rumble.high);
        }
    }
    std::printf("pad input done, %d failed\n", failed);
    SDL_CloseJoystick(joy);
    SDL_DetachVirtualJoystick(id);
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
    return failed ? 1 : 0;
}
