// The session configuration record: defaults, environment overrides (forms and bad values) and
// the pad-sample normalisation.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "psx_netplay.h"

namespace {

// Checks the session record from its defaults through the environment overrides, and the clean-up
// of a single pad sample. The override tests first fill a record with defaults and then apply the
// environment on top; the reverse order would lose the overrides, since the defaults call rewrites
// the whole record. The environment is shared by the process, so a fixture unsets the variables
// listed here around each of those tests. A variable that a test sets but that is missing from
// this list could leak into later tests.
const char* const kNetVars[] = {
    "PSX_NETPLAY",           "PSX_NET_SLOT",           "PSX_NET_SLOTS",      "PSX_NET_INPUT_PLAYER",
    "PSX_NET_DELAY",         "PSX_NET_PREDICTION",     "PSX_NET_SESSION_ID", "PSX_NET_BIND",
    "PSX_NET_PEER",          "PSX_NET_TRANSPORT",      "PSX_NET_FORCE_TURN", "PSX_NET_MODE",
    "PSX_NET_GUEST_MEMCARD", "PSX_NET_HOST_SPECTATES",
};

class NetplayEnv : public ::testing::Test {
  protected:
    // Clearing beforehand removes values inherited from the shell that started the run; clearing
    // afterwards keeps this test's values from the next one.
    void SetUp() override { clear(); }
    void TearDown() override { clear(); }
    static void clear() {
        for (const char* v : kNetVars) unsetenv(v);
    }
};

PsxNetplayConfig defaults() {
    PsxNetplayConfig c;
    // The non-zero fill makes a byte that the defaults call fails to write show up in the
    // comparison of the whole record.
    std::memset(&c, 0xA5, sizeof c);
    psx_netplay_config_defaults(&c);
    return c;
}

TEST(NetplayConfig, DefaultsClearEveryOtherField) {
    PsxNetplayConfig c = defaults();
    EXPECT_EQ(c.enabled, 0);
    EXPECT_EQ(c.slot, 0);
    EXPECT_EQ(c.slots, 2);
    EXPECT_EQ(c.input_player, -1);
    EXPECT_EQ(c.delay, 2);
    EXPECT_EQ(c.prediction, 4);
    EXPECT_EQ(c.session_id, 1u);
    EXPECT_STREQ(c.bind, "0.0.0.0:7777");
    // Everything not listed above is zero, including the padding behind the two texts.
    PsxNetplayConfig expect;
    // Cleared with memset because memcmp below also compares padding bytes, which plain member
    // initialisation need not set.
    std::memset(&expect, 0, sizeof expect);
    expect.slots = 2;
    expect.input_player = -1;
    expect.delay = 2;
    expect.prediction = 4;
    expect.session_id = 1;
    std::strcpy(expect.bind, "0.0.0.0:7777");
    EXPECT_EQ(std::memcmp(&c, &expect, sizeof c), 0);

    // Both calls must accept null and simply return; there is no result to check.
    psx_netplay_config_defaults(nullptr);
    psx_netplay_apply_env(nullptr);
}

TEST(NetplayConfig, RecordOrderIsFixed) {
    // Start-up and the launcher hand-off address the record field by field.
    EXPECT_EQ(offsetof(PsxNetplayConfig, host_spectates), 16u);
    EXPECT_EQ(offsetof(PsxNetplayConfig, slot_list), 24u);
    EXPECT_EQ(offsetof(PsxNetplayConfig, slots), 60u);
    EXPECT_EQ(offsetof(PsxNetplayConfig, input_player), 72u);
    EXPECT_EQ(offsetof(PsxNetplayConfig, force_turn), 92u);
    EXPECT_EQ(offsetof(PsxNetplayConfig, session_id), 108u);
    // The next offset is 176, so bind spans at most 64 bytes: 63 characters and the terminator.
    EXPECT_EQ(offsetof(PsxNetplayConfig, bind), 112u);
    EXPECT_EQ(offsetof(PsxNetplayConfig, peer), 176u);
    EXPECT_EQ(sizeof(PsxNetplayConfig), 240u);
    EXPECT_EQ(sizeof(PsxNetPad), 8u);
}

// The member pointer lets one table cover many fields, but only those of type int32_t; the session
// id and the two addresses have a test of their own.
struct EnvCase {
    const char* var;
    const char* value;
    // Field read back after applying the variable to the defaults (enabled pre-set as noted).
    int32_t PsxNetplayConfig::*field;
    int32_t start;   // field value before applying
    int32_t expect;  // field value after applying
};

TEST_F(NetplayEnv, IntegerAndSwitchForms) {
    using C = PsxNetplayConfig;
    // Switches come in two kinds. PSX_NETPLAY and PSX_NET_FORCE_TURN can only turn their field on,
    // so "0" leaves a 1 standing, while the memory card and spectator switches write 0 as well.
    // Numbers are read up to the first other character, so "7x" gives 7. Transport names match in
    // the spellings "ice", "ICE" and "LAN"; "Lan" leaves the field alone.
    const EnvCase cases[] = {
        {"PSX_NETPLAY", "1", &C::enabled, 0, 1},
        {"PSX_NETPLAY", "yes", &C::enabled, 0, 1},
        {"PSX_NETPLAY", "0", &C::enabled, 1, 1},  // never clears
        {"PSX_NETPLAY", "0", &C::enabled, 0, 0},
        {"PSX_NETPLAY", "", &C::enabled, 0, 0},
        {"PSX_NET_SLOT", "3", &C::slot, 0, 3},
        {"PSX_NET_SLOT", "-2", &C::slot, 0, -2},
        {"PSX_NET_SLOT", "abc", &C::slot, 1, 1},  // no digits: unchanged
        {"PSX_NET_SLOTS", "4", &C::slots, 2, 4},
        {"PSX_NET_INPUT_PLAYER", "1", &C::input_player, -1, 1},
        {"PSX_NET_DELAY", "7x", &C::delay, 2, 7},
        {"PSX_NET_DELAY", "99999999999", &C::delay, 2, INT32_MAX},  // saturates, no wrap
        {"PSX_NET_PREDICTION", "-99999999999", &C::prediction, 4, INT32_MIN},
        {"PSX_NET_TRANSPORT", "ice", &C::transport, 0, 1},
        {"PSX_NET_TRANSPORT", "ICE", &C::transport, 0, 1},
        {"PSX_NET_TRANSPORT", "LAN", &C::transport, 0, 2},
        {"PSX_NET_TRANSPORT", "Lan", &C::transport, 1, 1},
        {"PSX_NET_TRANSPORT", "udp", &C::transport, 2, 2},
        {"PSX_NET_FORCE_TURN", "1", &C::force_turn, 0, 1},
        {"PSX_NET_FORCE_TURN", "0", &C::force_turn, 1, 1},
        {"PSX_NET_MODE", "rb", &C::mode, 0, 1},
        {"PSX_NET_MODE", "rollback", &C::mode, 0, 1},
        {"PSX_NET_MODE", "Rollback", &C::mode, 0, 0},
        {"PSX_NET_MODE", "delay-sync", &C::mode, 1, 0},
        {"PSX_NET_MODE", "delay", &C::mode, 1, 0},
        {"PSX_NET_GUEST_MEMCARD", "on", &C::guest_memcard, 0, 1},
        {"PSX_NET_GUEST_MEMCARD", "0", &C::guest_memcard, 1, 0},
        {"PSX_NET_HOST_SPECTATES", "true", &C::host_spectates, 0, 1},
        {"PSX_NET_HOST_SPECTATES", "00", &C::host_spectates, 1, 0},
    };
    for (const EnvCase& k : cases) {
        // Without this, the variable of an earlier row would still be set and could change the
        // field under test.
        clear();
        setenv(k.var, k.value, 1);
        PsxNetplayConfig c = defaults();
        // Set after the defaults and before the overrides, so a row can tell a field that was left
        // alone from one that was written.
        c.*k.field = k.start;
        psx_netplay_apply_env(&c);
        EXPECT_EQ(c.*k.field, k.expect) << k.var << "=\"" << k.value << "\"";
    }
}

TEST_F(NetplayEnv, SessionIdAndAddresses) {
    // 4000000000 lies above the signed 32-bit range and must survive intact, and larger numbers
    // stop at 0xFFFFFFFF. "-5" keeps the default 1 and does not wrap round to 4294967291.
    const struct {
        const char* value;
        uint32_t expect;
    } ids[] = {{"4000000000", 4000000000u}, {"99999999999", 0xFFFFFFFFu}, {"-5", 1u}, {"x", 1u}};
    for (const auto& k : ids) {
        setenv("PSX_NET_SESSION_ID", k.value, 1);
        PsxNetplayConfig c = defaults();
        psx_netplay_apply_env(&c);
        EXPECT_EQ(c.session_id, k.expect) << k.value;
    }
    unsetenv("PSX_NET_SESSION_ID");

    std::string long_bind(100, 'b');
    setenv("PSX_NET_BIND", long_bind.c_str(), 1);
    setenv("PSX_NET_PEER", "10.0.0.2:7778", 1);
    PsxNetplayConfig c = defaults();
    psx_netplay_apply_env(&c);
    // Of the 100 characters, 63 are kept. Reading the field as a plain C string also shows that it
    // is terminated.
    EXPECT_EQ(std::string(c.bind), long_bind.substr(0, 63));
    EXPECT_STREQ(c.peer, "10.0.0.2:7778");

    // An empty value changes nothing.
    setenv("PSX_NET_BIND", "", 1);
    // A fresh record is needed, or the long address from before would still be in bind.
    c = defaults();
    psx_netplay_apply_env(&c);
    EXPECT_STREQ(c.bind, "0.0.0.0:7777");
}

TEST(NetplayPad, Normalisation) {
    struct Case {
        PsxNetPad in;
        PsxNetPad out;
    };
    // The sixth value tells an analog pad (1) from a digital one (0). In the first row 110 lies
    // inside the band and becomes 128, while 200 and 30 stay. In the second, 104 and 152 sit just
    // outside and are kept. In the third the four sticks are centred whatever they held. The last
    // value ends up as 1 in each row, and the buttons are not touched.
    const Case cases[] = {
        // Dead band 105..151 collapses onto 128; values outside are kept.
        {{0x1234, 110, 200, 128, 30, 1, 0}, {0x1234, 128, 200, 128, 30, 1, 1}},
        {{0xFFFF, 104, 105, 151, 152, 1, 0}, {0xFFFF, 104, 128, 128, 152, 1, 1}},
        // Digital pads carry no stick state.
        {{0xFFF7, 110, 200, 0, 30, 0, 1}, {0xFFF7, 128, 128, 128, 128, 0, 1}},
    };
    for (const Case& k : cases) {
        PsxNetPad p = k.in;
        psx_netplay_normalize_pad(&p);
        EXPECT_EQ(std::memcmp(&p, &k.out, sizeof p), 0)
            << int(p.lx) << " " << int(p.ly) << " " << int(p.rx) << " " << int(p.ry);
    }
    psx_netplay_normalize_pad(nullptr);
}

}  // namespace
