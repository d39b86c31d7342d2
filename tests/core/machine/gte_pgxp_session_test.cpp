// PGXP arming at the start of play: the decision table over settings, mod request and the four
// environment switches, what is applied to PGXP and the GTE, the report, and the ordering-table
// hints.
#include <cstdlib>
#include <optional>
#include <string>

#include "gte_fixture.h"

namespace {

// The order is shared: saved_ and Row::env use the same indexes, and env[2] is read below as the
// CPU mode switch.
const char* const kEnvNames[] = {"PSX_GEOMETRY_CORRECTION", "PSX_PERSPECTIVE_TEXTURING",
                                 "PSX_PGXP_CPU_MODE", "PSX_PGXP_CULLING"};

// Isolates each test from the caller's environment: SetUp saves and unsets the four switches, and
// TearDown puts them back, so a test may set them freely.
class GtePgxpSession : public GteFixture {
  protected:
    void SetUp() override {
        GteFixture::SetUp();
        for (int i = 0; i < 4; ++i) {
            // Copied into a string before unsetenv, since the pointer from getenv need not survive
            // a change to the environment.
            if (const char* v = std::getenv(kEnvNames[i])) saved_[i] = v;
            unsetenv(kEnvNames[i]);
        }
        // Runs after the switches are unset, so the session starts from a clean environment.
        psx_pgxp_session_reset();
    }
    void TearDown() override {
        for (int i = 0; i < 4; ++i) {
            if (saved_[i])
                setenv(kEnvNames[i], saved_[i]->c_str(), 1);
            else
                unsetenv(kEnvNames[i]);
        }
        GteFixture::TearDown();
    }
    // An empty optional means the variable was unset. One that was set to an empty string is
    // restored as such.
    std::optional<std::string> saved_[4];
};

struct Row {
    const char* name;
    int32_t geometry, texturing, cpu_mode, mod_only;
    // With -1 the request call is skipped, so mod_cpu and mod_cull have no effect in that row.
    int32_t mod_requested, mod_cpu, mod_cull;  // -1: no mod request
    const char* env[4];                        // null: unset
    int32_t want_geometry, want_texturing, want_cpu, want_culling;
};

}  // namespace

// Each row runs the full sequence of environment, reset, optional mod request and arm, then checks
// the returned values, the applied state and the report against the same wanted columns.
TEST_F(GtePgxpSession, DecisionTable) {
    const Row rows[] = {
        {"all off", 0, 0, 0, 0, -1, 0, 0, {}, 0, 0, 0, 0},
        {"settings on", 1, 1, 1, 0, -1, 0, 0, {}, 1, 1, 1, 0},
        {"env 0 beats setting, culling follows geometry",
         1,
         0,
         0,
         0,
         -1,
         0,
         0,
         {"0", nullptr, nullptr, "1"},
         0,
         0,
         0,
         0},
        {"mod only ignores settings", 1, 1, 1, 1, -1, 0, 0, {}, 0, 0, 0, 0},
        {"mod with culling, no cpu", 0, 0, 0, 0, 1, 0, 1, {}, 1, 1, 0, 1},
        {"mod plus cpu setting", 0, 0, 1, 0, 1, 0, 1, {}, 1, 1, 1, 1},
        {"mod only keeps the mod's request", 1, 1, 1, 1, 1, 1, 0, {}, 1, 1, 1, 0},
        {"env switches on", 0, 0, 0, 0, -1, 0, 0, {"1", "yes", "yes", "1"}, 1, 1, 1, 1},
        {"00 counts as 0", 0, 0, 1, 0, -1, 0, 0, {nullptr, nullptr, "00", nullptr}, 0, 0, 0, 0},
        {"empty counts as 0", 1, 0, 0, 0, -1, 0, 0, {"", nullptr, nullptr, nullptr}, 0, 0, 0, 0},
        {"culling env without geometry",
         0,
         0,
         0,
         0,
         -1,
         0,
         0,
         {nullptr, nullptr, nullptr, "1"},
         0,
         0,
         0,
         0},
    };
    for (const Row& r : rows) {
        for (int i = 0; i < 4; ++i) {
            // All four are rewritten for every row, because a value set by the previous row would
            // otherwise carry over.
            if (r.env[i])
                setenv(kEnvNames[i], r.env[i], 1);
            else
                unsetenv(kEnvNames[i]);
        }
        psx_pgxp_session_reset();
        // Must come between the reset and the arm, which uses the request up.
        if (r.mod_requested >= 0) pgxp_mod_request(r.mod_requested, r.mod_cpu, r.mod_cull);
        // Tolerance 0.25 is exact in binary, so it can be compared with EXPECT_EQ below. Fallback
        // 0 and preserve 1 differ, so swapping the two would show.
        const PsxPgxpSessionSettings s = {r.geometry, r.texturing, r.cpu_mode, 0.25f,
                                          0,          1,           r.mod_only};
        PsxPgxpSessionReport report{};
        const PsxPgxpSessionResult got = psx_pgxp_session_arm(&s, &report);
        EXPECT_EQ(got.geometry_texturing.first, r.want_geometry) << r.name;
        EXPECT_EQ(got.geometry_texturing.second, r.want_texturing) << r.name;
        EXPECT_EQ(got.cpu_culling.first, r.want_cpu) << r.name;
        EXPECT_EQ(got.cpu_culling.second, r.want_culling) << r.name;
        // Applied.
        EXPECT_EQ(gte_geometry_correction_enabled(), r.want_geometry) << r.name;
        EXPECT_EQ(pgxp_cpu_mode(), r.want_cpu) << r.name;
        EXPECT_EQ(pgxp_culling(), r.want_culling) << r.name;
        EXPECT_EQ(pgxp_tolerance(), 0.25f) << r.name;
        EXPECT_EQ(pgxp_position_fallback(), 0) << r.name;
        EXPECT_EQ(pgxp_preserve_projection(), 1) << r.name;
        // Reported.
        EXPECT_EQ(report.mod_request, r.mod_requested > 0 ? 1 : 0) << r.name;
        EXPECT_EQ(report.mod_only, r.mod_only) << r.name;
        // Only the first character counts: unset gives -1, "" and "00" give 0, "yes" gives 1.
        const int32_t env_cpu = r.env[2] ? (r.env[2][0] && r.env[2][0] != '0') : -1;
        EXPECT_EQ(report.env_cpu_mode, env_cpu) << r.name;
        // The request is consumed.
        EXPECT_EQ(pgxp_mod_requested(nullptr, nullptr), 0) << r.name;
    }
}

TEST_F(GtePgxpSession, ReportCarriesEveryInput) {
    setenv("PSX_PERSPECTIVE_TEXTURING", "0", 1);
    pgxp_mod_request(1, 1, 1);
    const PsxPgxpSessionSettings s = {5, 0, 1, 0.5f, 1, 0, 0};
    PsxPgxpSessionReport report{};
    psx_pgxp_session_arm(&s, &report);
    // Listed in the record's field order. The geometry setting of 5 is reported as 1, the variable
    // set to "0" gives the 0 in item 5, and the unset variables give -1.
    const int32_t expected[11] = {1, 0, 1, -1, 0, -1, -1, 1, 1, 1, 0};
    const int32_t* got = &report.geometry_setting;
    for (int i = 0; i < 11; ++i) EXPECT_EQ(got[i], expected[i]) << "report item " << i + 1;
    // 11 * 4 = 44, so adding a field stops the build until the list above is extended.
    static_assert(sizeof(PsxPgxpSessionReport) == 44, "eleven 32-bit items");
    // Without a report record the arming still applies.
    psx_pgxp_session_arm(&s, nullptr);
    EXPECT_EQ(gte_geometry_correction_enabled(), 1);
}

// Each note call returns the address minus 0x800F0000, even when it rejects the address. Accepted
// ones are word-aligned with an offset below 0x8000.
TEST_F(GtePgxpSession, OrderingTableHints) {
    EXPECT_EQ(psx_nd_note_wood_batch_ot(0x800F8000u), 0x8000u) << "just past the range";
    EXPECT_EQ(psx_nd_note_wood_batch_ot(0x800F0002u), 2u) << "not word-aligned";
    EXPECT_EQ(psx_nd_note_wood_batch_ot(0x800F0100u), 0x100u);
    // Taken as a baseline rather than a fixed value, since tables noted earlier may still decide
    // the result.
    const uint32_t before = psx_nd_wood_batch_ot();
    EXPECT_EQ(psx_nd_note_wood_batch_ot(0x800F8000u), 0x8000u);
    EXPECT_EQ(psx_nd_wood_batch_ot(), before) << "rejected addresses change nothing";
    // The remembered tables are never cleared, so only the strongest tag is checked here.
    psx_nd_note_wood_batch_ot_tagged(0x800F0200u, 0x5F584F42u);  // BOX_
    psx_nd_note_wood_batch_ot_tagged(0x800F0300u, 0x574F4C47u);  // GLOW
    psx_nd_note_wood_batch_ot_tagged(0x800F0400u, 0x45444F43u);  // CODE wins over the others
    EXPECT_EQ(psx_nd_wood_batch_ot(), 0x800F0400u);
    // The last word in the range: 0x7FFC + 4 = 0x8000.
    EXPECT_EQ(psx_nd_note_sibling_ot_hint(0x800F7FFCu), 0x7FFCu);
    EXPECT_EQ(psx_nd_sibling_ot_hint(), 0x800F7FFCu);
    // Below the base the unsigned subtraction wraps to 0xFFF10000, which is out of range, so the
    // earlier hint stays.
    EXPECT_EQ(psx_nd_note_sibling_ot_hint(0x80000000u), uint32_t(0x80000000u - 0x800F0000u));
    EXPECT_EQ(psx_nd_sibling_ot_hint(), 0x800F7FFCu);
}
