// The Super Nintendo gamepad spec: rows to store keys, old tokens, and a fresh mapping file.
#include <gtest/gtest.h>

#include <string>

#include "binds/snes_pad_spec.h"
#include "launcher_golden.h"
#include "temp_dir.h"

namespace {

// Checks how screen rows and old tokens translate to the gamepad store, then uses the store on a
// fresh input.ini. Rows outside 0 to 11 give -1 and unknown tokens give null, so callers must test
// for both. The second test feeds a translated row into the label lookup, which is where the two
// halves meet.
TEST(SnesPadSpecTest, RowsAndLegacyTokens) {
    // Rows and store positions differ in order: row 10 is position 5 and row 11 is position 4, so
    // a row cannot serve as an index directly.
    EXPECT_EQ(rui_snes_pad_binds_index_from_ui(10), 5);
    EXPECT_EQ(rui_snes_pad_binds_index_from_ui(11), 4);
    EXPECT_EQ(rui_snes_pad_binds_index_from_ui(4), 6);
    EXPECT_EQ(rui_snes_pad_binds_index_from_ui(12), -1);
    EXPECT_EQ(rui_snes_pad_binds_index_from_ui(-1), -1);
    EXPECT_STREQ(rui_snes_pad_binds_legacy_token("DpadUp"), "dpup");
    EXPECT_STREQ(rui_snes_pad_binds_legacy_token("RB"), "rightshoulder");
    EXPECT_EQ(rui_snes_pad_binds_legacy_token("dpad_up"), nullptr);
    EXPECT_EQ(rui_snes_pad_binds_legacy_token(""), nullptr);
    // A token longer than the known ones is refused like an unknown one.
    EXPECT_EQ(rui_snes_pad_binds_legacy_token(std::string(24, 'a').c_str()), nullptr);
}

TEST(SnesPadSpecTest, StoreUsesTheSnesKeysAndDefaults) {
    zandrel_test::TempDir dir{"launcher-snes-pad"};
    const std::string path = (dir / "input.ini").string();
    const char* guid = "030000005e0400008e02000010010000";
    rui_snes_pad_binds_init(path.c_str());
    char label[32];
    rui_snes_pad_binds_label(path.c_str(), guid, rui_snes_pad_binds_index_from_ui(4), label,
                             sizeof label);
    EXPECT_STREQ(label, "b");  // the SNES A sits where SDL's "b" is
    EXPECT_EQ(rui_snes_pad_binds_deadzone(path.c_str(), guid), 10);
    rui_snes_pad_binds_remember(path.c_str(), guid, "Pad", -1);
    const std::string text = launcher_test::slurp_file(path);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(text.rfind("; quorvane input mapping. A SNES button is active when any listed\n", 0),
              0u)
        << text;
}

}  // namespace
