// The KeyMap section of config.ini: the nine hotkey actions with their defaults, bindings with
// modifiers, "None" unbinding, CR-LF files, the launcher's other rows, bad lines, unknown actions and unknown key
// names (reported with the file and line; the action keeps its defaults), modifier-exact matching
// of key events (synthetic SDL events through SDL's queue) and the hint labels.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <string>

#include "host_input_keymap.h"
#include "temp_dir.h"

namespace {

// The bindings are kept outside the fixture and nothing resets them between tests. Each test
// therefore loads a map before it reads one, and a new test has to do the same.
struct KeyMap : ::testing::Test {
    // Loads text as config.ini; returns standard error.
    std::string load(const std::string& text) {
        const auto path = dir.write("config.ini", text);
        testing::internal::CaptureStderr();
        host_keymap_load(path.c_str());
        return testing::internal::GetCapturedStderr();
    }
    static std::string label(int action) {
        char buf[64];
        // The text is copied into the returned string before buf goes out of scope, so callers may
        // keep it.
        return host_keymap_label(action, buf, sizeof buf);
    }
    zandrel_test::TempDir dir{"keymap"};
};

TEST_F(KeyMap, DefaultsWithoutAFileOrSection) {
    // A null path means no file: the defaults are put in place and the result is 0.
    EXPECT_EQ(host_keymap_load(nullptr), 0);
    const HostKeymapAction& fs = host_keymap_action(HOST_KEYMAP_FULLSCREEN);
    // An assert and not an expect, because the second binding is read below.
    ASSERT_EQ(fs.count, 2);
    EXPECT_EQ(fs.bindings[0].keycode, SDLK_RETURN);
    EXPECT_EQ(fs.bindings[0].modifiers, k_keymap_alt);
    EXPECT_EQ(fs.bindings[1].keycode, SDLK_F);
    EXPECT_EQ(fs.bindings[1].modifiers, k_keymap_ctrl);
    // A binding carries a scancode next to its keycode; matching by physical key relies on it.
    EXPECT_EQ(host_keymap_action(HOST_KEYMAP_TURBO).bindings[0].scancode, SDL_SCANCODE_TAB);
    EXPECT_EQ(host_keymap_action(HOST_KEYMAP_TURBO_TOGGLE).bindings[0].keycode, SDLK_F9);
    // The same word is an ordinary setting in [Video]. Read as a hotkey it would replace the two
    // default bindings with F11.
    EXPECT_EQ(load("[Video]\nFullscreen = F11\n"), "");  // another section
    EXPECT_EQ(host_keymap_action(HOST_KEYMAP_FULLSCREEN).count, 2);
    EXPECT_EQ(label(HOST_KEYMAP_REWIND), "F8");
    // Fullscreen has two bindings, but the label shows just the first.
    EXPECT_EQ(label(HOST_KEYMAP_FULLSCREEN), "Alt+RETURN");
}

TEST_F(KeyMap, BindingsModifiersAndUnbinding) {
    const std::string text =
        "# comment\n"
        "[keymap]\n"  // the section name in any case
        "Fullscreen = F11\n"
        "turbo = None\n"
        "VolumeUp = ctrl+shift+s\n"
        "VolumeDown = A, B, C, D, E\n"
        "DisplayPerf = (unbound)\n"
        "Scanlines = Shift+Keypad +\n"
        "Rewind = Ctrl+[\n"
        "Reset = Ctrl+R\n"  // the launcher's rows this program has no action for
        "SaveStateMenu = F7\n"
        "SaveStateMenu = Alt+F5\n";  // a later line replaces an earlier one
    // Nothing may be said about this text, which includes the Reset row without an action and the
    // fifth key of VolumeDown.
    EXPECT_EQ(load(text), "");
    const HostKeymapAction& fs = host_keymap_action(HOST_KEYMAP_FULLSCREEN);
    ASSERT_EQ(fs.count, 1);
    EXPECT_EQ(fs.bindings[0].keycode, SDLK_F11);
    EXPECT_EQ(host_keymap_action(HOST_KEYMAP_TURBO).count, 0);
    // The flag tells an action that was unbound on purpose from one that merely has no valid key;
    // the second kind gets its defaults back.
    EXPECT_EQ(host_keymap_action(HOST_KEYMAP_TURBO).unbound, 1);
    // 0x00C0 for either Ctrl key plus 0x0003 for either Shift key. Both sides are stored, and
    // matching then accepts the left or the right one.
    EXPECT_EQ(host_keymap_action(HOST_KEYMAP_VOLUME_UP).bindings[0].modifiers, 0x00C3);
    // An action holds up to four bindings, so A to D are kept and E is dropped.
    EXPECT_EQ(host_keymap_action(HOST_KEYMAP_VOLUME_DOWN).count, 4);
    EXPECT_EQ(host_keymap_action(HOST_KEYMAP_DISPLAY_PERF).count, 0);
    EXPECT_EQ(host_keymap_action(HOST_KEYMAP_SAVE_STATE_MENU).bindings[0].keycode, SDLK_F5);
    // The plus sign is both the separator and the end of this key's name, so splitting must leave
    // the last one alone.
    EXPECT_EQ(label(HOST_KEYMAP_SCANLINES), "Shift+KEYPAD +");
    EXPECT_EQ(label(HOST_KEYMAP_REWIND), "Ctrl+LBRK");
    EXPECT_EQ(label(HOST_KEYMAP_SAVE_STATE_MENU), "Alt+F5");
    EXPECT_EQ(label(HOST_KEYMAP_TURBO), "");
    // Six bytes hold five characters and the terminator, so "Shift+KEYPAD +" is cut to "Shift"
    // instead of running over the buffer.
    char small[6];
    EXPECT_STREQ(host_keymap_label(HOST_KEYMAP_SCANLINES, small, sizeof small), "Shift");

    // ctrl+shift+s: both groups, either key of each, nothing more.
    const int a = HOST_KEYMAP_VOLUME_UP;
    EXPECT_TRUE(host_keymap_match(a, SDLK_S, SDL_KMOD_LCTRL | SDL_KMOD_RSHIFT));
    // Num Lock and Caps Lock are ignored, or hotkeys would stop working while a lock is on. An
    // extra Alt or a missing Shift does prevent the match, as the next two checks show.
    EXPECT_TRUE(host_keymap_match(a, SDLK_S,
                                  SDL_KMOD_CTRL | SDL_KMOD_SHIFT | SDL_KMOD_NUM | SDL_KMOD_CAPS));
    EXPECT_FALSE(host_keymap_match(a, SDLK_S, SDL_KMOD_CTRL | SDL_KMOD_SHIFT | SDL_KMOD_LALT));
    EXPECT_FALSE(host_keymap_match(a, SDLK_S, SDL_KMOD_LCTRL));
    EXPECT_FALSE(host_keymap_match(HOST_KEYMAP_TURBO, SDLK_TAB, 0));  // unbound: no default
}

TEST_F(KeyMap, CrLfReadsLikeLf) {
    // The CR would otherwise stick to the section name, to Return and to None, and turn each into
    // an unknown word.
    EXPECT_EQ(load("[KeyMap]\r\nFullscreen = F11, Alt+Return\r\nTurbo = None\r\n"), "");
    EXPECT_EQ(host_keymap_action(HOST_KEYMAP_FULLSCREEN).count, 2);
    EXPECT_EQ(host_keymap_action(HOST_KEYMAP_FULLSCREEN).bindings[1].modifiers, k_keymap_alt);
    EXPECT_EQ(host_keymap_action(HOST_KEYMAP_TURBO).unbound, 1);
}

TEST_F(KeyMap, BadLinesAndUnknownKeysAreReportedAndTheDefaultsStay) {
    const std::string text =
        "[KeyMap]\n"              // 1
        "Fullscreen\n"            // 2: no '='
        "Turbo = Blorp\n"         // 3: only an unknown key: the default Tab stays
        "Rewind = Blorp2, F10\n"  // 4: the unknown piece is skipped
        "DisplayPerf = G\n"       // 5
        "Screenshoot = F12\n"     // 6: no such action (nor a launcher row)
        "PauseDimmed = P\n";      // 7: a launcher row: no fault
    // The loader goes on after each fault, so one load yields all the messages checked below.
    const std::string err = load(text);
    const std::string file = (dir / "config.ini").string();
    EXPECT_NE(err.find("host_keymap: " + file + ":2: line without '=' skipped"), std::string::npos)
        << err;
    EXPECT_NE(err.find("host_keymap: " + file + ":3: unknown key 'Blorp'"), std::string::npos)
        << err;
    EXPECT_NE(err.find("host_keymap: " + file + ":4: unknown key 'Blorp2'"), std::string::npos)
        << err;
    // The message lists all nine action names in order, so adding or renaming an action changes
    // this text too.
    EXPECT_NE(err.find("host_keymap: " + file +
                       ":6: unknown action 'Screenshoot' skipped (the actions are Fullscreen, "
                       "Turbo, VolumeUp, VolumeDown, DisplayPerf, Rewind, SaveStateMenu, "
                       "Scanlines, TurboToggle)\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find(":7:"), std::string::npos) << err;
    EXPECT_EQ(host_keymap_action(HOST_KEYMAP_TURBO).count, 1);
    EXPECT_EQ(host_keymap_action(HOST_KEYMAP_TURBO).bindings[0].keycode, SDLK_TAB);
    // The unknown first piece leaves no empty slot: F10 moves up to be binding 0, and the default
    // F8 is gone because one valid key was given.
    EXPECT_EQ(host_keymap_action(HOST_KEYMAP_REWIND).count, 1);
    EXPECT_EQ(host_keymap_action(HOST_KEYMAP_REWIND).bindings[0].keycode, SDLK_F10);
    EXPECT_EQ(host_keymap_action(HOST_KEYMAP_DISPLAY_PERF).bindings[0].keycode, SDLK_G);
    // A line without "=" changes nothing, so both default bindings are still there.
    EXPECT_EQ(host_keymap_action(HOST_KEYMAP_FULLSCREEN).count, 2);
}

// Key events pushed through SDL's event queue, matched against the default map.
TEST_F(KeyMap, SyntheticKeyEventsMatchTheDefaultMap) {
    // The event queue works without a window or a keyboard, so this subsystem is enough.
    ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_EVENTS)) << SDL_GetError();
    host_keymap_load(nullptr);
    // F belongs to two actions, so the modifiers have to decide in both directions: Ctrl+F is
    // fullscreen and must not toggle the performance display, and plain F the other way round.
    const struct {
        SDL_Keycode key;
        SDL_Scancode scancode;
        SDL_Keymod mod;
        int action;
        bool match;
    } cases[] = {
        {SDLK_F, SDL_SCANCODE_F, SDL_KMOD_LCTRL, HOST_KEYMAP_FULLSCREEN, true},
        {SDLK_F, SDL_SCANCODE_F, SDL_KMOD_LCTRL, HOST_KEYMAP_DISPLAY_PERF, false},
        {SDLK_F, SDL_SCANCODE_F, SDL_KMOD_NONE, HOST_KEYMAP_DISPLAY_PERF, true},
        {SDLK_F, SDL_SCANCODE_F, SDL_KMOD_NONE, HOST_KEYMAP_FULLSCREEN, false},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KMOD_LALT, HOST_KEYMAP_FULLSCREEN, true},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, SDL_KMOD_NONE, HOST_KEYMAP_FULLSCREEN, false},
        {SDLK_TAB, SDL_SCANCODE_TAB, SDL_KMOD_NUM, HOST_KEYMAP_TURBO, true},
        {SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, SDL_KMOD_NONE, HOST_KEYMAP_VOLUME_UP, true},
        // A layout that moves the key: the scancode still matches.
        {SDLK_Q, SDL_SCANCODE_F, SDL_KMOD_NONE, HOST_KEYMAP_DISPLAY_PERF, true},
    };
    for (const auto& c : cases) {
        SDL_Event ev{};
        ev.type = SDL_EVENT_KEY_DOWN;
        ev.key.key = c.key;
        ev.key.scancode = c.scancode;
        ev.key.mod = c.mod;
        ev.key.down = true;
        ASSERT_TRUE(SDL_PushEvent(&ev)) << SDL_GetError();
        SDL_Event got{};
        bool seen = false;
        // SDL may queue events of its own, so the queue is emptied and the key event picked out.
        // That also leaves nothing behind for the next case.
        while (SDL_PollEvent(&got))
            if (got.type == SDL_EVENT_KEY_DOWN) seen = true, ev = got;
        ASSERT_TRUE(seen);
        // The fields come from the event as polled, not from the table, so the match sees what a
        // real event loop would pass on.
        EXPECT_EQ(host_keymap_match_event(c.action, static_cast<int32_t>(ev.key.key),
                                          ev.key.scancode, ev.key.mod) != 0,
                  c.match)
            << SDL_GetKeyName(c.key) << " mod " << c.mod << " action "
            << host_keymap_action_name(c.action);
    }
    SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

TEST_F(KeyMap, KeyStateMatching) {
    host_keymap_load(nullptr);
    bool keys[SDL_SCANCODE_COUNT] = {};
    keys[SDL_SCANCODE_TAB] = true;
    EXPECT_TRUE(host_keymap_down(HOST_KEYMAP_TURBO, keys, SDL_KMOD_NONE));
    // Turbo is bound to Tab without a modifier, so holding Shift stops the match for held keys
    // just as it does for events.
    EXPECT_FALSE(host_keymap_down(HOST_KEYMAP_TURBO, keys, SDL_KMOD_LSHIFT));
    // A null key state counts as nothing held.
    EXPECT_FALSE(host_keymap_down(HOST_KEYMAP_TURBO, nullptr, SDL_KMOD_NONE));
    // The nine actions are numbered 0 to 8, so 9 is the first number past the end and never
    // matches.
    EXPECT_FALSE(host_keymap_down(9, keys, SDL_KMOD_NONE));
}

}  // namespace
