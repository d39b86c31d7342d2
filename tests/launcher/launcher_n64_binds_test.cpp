// The N64 key store's input.cfg (read rules, written file against a golden text) and the
// facade's N64 branch.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "binds/launcher_binds.h"
#include "binds/n64_binds.h"
#include "launcher_golden.h"
#include "launcher_test_support.h"
#include "temp_dir.h"

using namespace launcher_test;

namespace {

// Exercises the N64 binds at two levels: first the key store, called directly with a file path,
// then the launcher model on top of it. The store tests load a config with rui_n64_binds_init and
// read single binds back as a kind and a code, addressed by device, input and slot. The model test
// goes through launcher_binds_load and looks at the names and sources that the model shows for
// each player. Files are made in a temporary folder, so the init or load call has to come after
// the file is written.
struct Bind {
    int kind, code;
};
// The bind starts as zeros, so the code of -1 expected for a slot out of range must come from the
// call itself.
Bind get(const std::string& path, int dev, int input, int slot) {
    Bind b{};
    rui_n64_binds_get(path.c_str(), dev, input, slot, &b.kind, &b.code);
    return b;
}

TEST(N64BindsTest, ReadRules) {
    zandrel_test::TempDir dir{"launcher-n64"};
    // The same golden text is read with LF and with CR-LF line ends, and both passes must give the
    // same binds.
    for (bool windows : {false, true}) {
        const std::string in = golden_text("n64_input.cfg");
        const std::string path = dir.write("input.cfg", windows ? crlf(in) : in).string();
        rui_n64_binds_init(path.c_str());
        EXPECT_EQ(get(path, 0, 0, 0).code, 4);
        EXPECT_EQ(get(path, 0, 2, 0).code, 6);
        EXPECT_EQ(get(path, 0, 2, 1).kind, 0);   // a slot-0 line clears the default slot 1
        EXPECT_EQ(get(path, 1, 3, 1).kind, 2);   // START slot 1 from the file
        EXPECT_EQ(get(path, 1, 10, 0).kind, 7);  // joystick axis-
        EXPECT_EQ(get(path, 0, 1, 0).code, 29);  // "key:" without a number: the default stays
        EXPECT_EQ(get(path, 0, 8, 0).code, 20);  // an unknown kind word: the default stays
    }
    Bind far = get("", 0, 0, 2);
    EXPECT_EQ(far.kind, 0);
    EXPECT_EQ(far.code, -1);
    char label[32];
    rui_n64_binds_label(4, 1, label, sizeof label);
    EXPECT_STREQ(label, "L-Stick Up");
    rui_n64_binds_label(6, 3, label, sizeof label);
    EXPECT_STREQ(label, "Axis 3+");
    // Button code 99 has no name of its own here, so the label is the plain word.
    rui_n64_binds_label(2, 99, label, sizeof label);
    EXPECT_STREQ(label, "Button");
}

TEST(N64BindsTest, WrittenFileAndAClearThatLasts) {
    zandrel_test::TempDir dir{"launcher-n64"};
    const std::string path = (dir / "input.cfg").string();
    rui_n64_binds_init(path.c_str());
    EXPECT_TRUE(rui_n64_binds_set(path.c_str(), 0, 0, 0, 0, 0));  // clear keyboard A
    EXPECT_TRUE(rui_n64_binds_set(path.c_str(), 1, 17, 1, 5, 9));
    EXPECT_EQ(slurp_file(path), golden_text("n64_input_saved.cfg"));
    rui_n64_binds_init(path.c_str());
    EXPECT_EQ(get(path, 0, 0, 0).kind, 0);  // the clear survives a reload
    EXPECT_EQ(get(path, 1, 17, 1).code, 9);
    // A reset differs from a reload: init kept the cleared bind, while this brings back the
    // default code 27.
    EXPECT_TRUE(rui_n64_binds_reset_device(path.c_str(), 0));
    EXPECT_EQ(get(path, 0, 0, 0).code, 27);
}

TEST(N64BindsTest, FacadeDeleteFreesEveryPlayerOnThatPad) {
    zandrel_test::TempDir dir{"launcher-n64"};
    std::unique_ptr<LauncherModel> m{new LauncherModel()};
    RecompLauncherCSettings s = base_settings();
    RecompLauncherCConfig c{};
    c.system_name = "NINTENDO 64";
    c.player_count = 4;
    const std::string config = (dir / "config.ini").string(),
                      binding = (dir / "input.cfg").string();
    lm_set_program_dir_for_tests(dir.path().c_str());
    launcher_model_init(m.get(), &s, &c, "");
    launcher_binds_load(m.get(), config.c_str(), binding.c_str());
    EXPECT_STREQ(m->bind_key_names[0][0], "X");
    // The key is set through player 1 and read back through player 3, one who was not named in the
    // call.
    launcher_binds_set_button(m.get(), 1, 0, 44);
    EXPECT_STREQ(m->bind_key_names[3][0], "Space");  // the keyboard map is shared by every player
    // Players 0 and 1 get the same pad id. That shared id is what lets one delete, made for player
    // 1, move both of them from source 2 back to source 1.
    for (int p = 0; p < 2; ++p) launcher_model_set_source(m.get(), p, 2, 5, "Pad", "0300cccc");
    launcher_binds_set_pad_button(m.get(), 1, 0, 1, 2, 0);
    EXPECT_STREQ(m->bind_pad_labels[0][0], "x");
    launcher_binds_save_n64_gamepad(m.get(), 1);
    EXPECT_NE(slurp_file((dir / "input.ini").string()).find("0300cccc"), std::string::npos);
    launcher_binds_delete_n64_gamepad(m.get(), 1);
    EXPECT_EQ(m->cur.sources[0], 1);
    EXPECT_EQ(m->cur.sources[1], 1);
}

}  // namespace
