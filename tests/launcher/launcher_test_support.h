// Shared pieces of the launcher tests: a PlayStation configuration as the host start-up fills
// it, with fake host checks that tests steer through plain globals.
#pragma once

#include <cstring>
#include <string>

#include "launcher_model.h"

namespace launcher_test {

// Gives launcher tests a ready configuration and settings, with host checks that answer from one
// shared object. The configuration carries the fakes as callbacks, so the code under test calls
// them and a test sees the effect of the values it put there. The answer fields decide whether a
// check runs at all; when one is 0 the fake returns 0 and leaves the output untouched. The
// remaining inputs decide what a successful check reports.
struct FakeHost {
    int disc_verdict = 1;
    int disc_answer = 1;  // 0: the disc check fails to run
    int disc_calls = 0;
    int bios_usable = 1;
    int bios_needs_backend = 0;
    int bios_answer = 1;
    std::string bios_message;
    int bios_calls = 0;
    std::string last_bios_path;
    int card_answer = 1;
    int card_readable = 1;
    int card_used[15] = {};
};

// Being inline, this is a single object across all sources that include the header, so the
// callbacks and the test see the same values.
inline FakeHost g_fake;

inline int fake_disc_verify(const char* path, RecompLauncherCDiscVerify* out) {
    (void)path;
    // Counted before the answer is looked at, so a check that fails to run counts too.
    ++g_fake.disc_calls;
    if (!g_fake.disc_answer) return 0;
    std::snprintf(out->serial, sizeof out->serial, "SLUS-00001");
    std::snprintf(out->region, sizeof out->region, "NTSC-U");
    out->identified = 1;
    out->verdict = g_fake.disc_verdict;
    out->netplay_ready = 1;
    return 1;
}

inline int fake_bios_verify(const char* path, RecompLauncherCBiosVerify* out) {
    ++g_fake.bios_calls;
    // A std::string must not be built from null, so null is recorded as empty and a test cannot
    // tell the two apart.
    g_fake.last_bios_path = path ? path : "";
    if (!g_fake.bios_answer) return 0;
    out->usable = g_fake.bios_usable;
    // A null or empty path reports 0 here even when bios_needs_backend is 1.
    out->needs_backend = (path && path[0]) ? g_fake.bios_needs_backend : 0;
    // The fixed "%s" keeps percent signs in the message from being taken as a format; a message
    // too long for the field is cut.
    std::snprintf(out->message, sizeof out->message, "%s", g_fake.bios_message.c_str());
    return 1;
}

inline int fake_memcard_inspect(const char* path, RecompLauncherCMemcard* out) {
    (void)path;
    if (!g_fake.card_answer) return 0;
    out->readable = g_fake.card_readable;
    for (int i = 0; i < 15; ++i) out->block_used[i] = static_cast<char>(g_fake.card_used[i]);
    return 1;
}

// The PlayStation configuration of the host start-up, with the fake checks.
inline RecompLauncherCConfig psx_config() {
    // Drops what an earlier test set, so a test must change g_fake after this call, not before it.
    g_fake = FakeHost{};
    RecompLauncherCConfig c;
    // What is not set below stays zero: offers off, pointers null.
    std::memset(&c, 0, sizeof c);
    c.game_title = "Test Game";
    c.system_name = "PLAYSTATION";
    c.system_code = "psx";
    c.media_noun = "Disc";
    c.player_count = 2;
    c.pad_modes_offered = 1;
    c.pad_mode_per_player = 1;
    c.window_size_offered = c.renderer_offered = c.supersampling_offered = 1;
    c.rewind_offered = c.vsync_offered = c.fmv_filter_offered = c.deadzone_offered = 1;
    c.bios_used = 1;
    c.disc_verify = fake_disc_verify;
    c.bios_verify = fake_bios_verify;
    c.memcard_inspect = fake_memcard_inspect;
    return c;
}

inline RecompLauncherCSettings base_settings() {
    RecompLauncherCSettings s;
    // Zeroing leaves the text fields empty and the second player's source at 0.
    std::memset(&s, 0, sizeof s);
    s.window_width = 1280;
    s.rewind_depth = 50;
    s.rewind_interval = 15;
    s.audio_rate = 44100;
    s.vsync = 1;
    s.fmv_filter = 1;
    s.sources[0] = 1;
    s.pad_modes[0] = 2;
    return s;
}

}  // namespace launcher_test
