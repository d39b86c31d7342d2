// Cartridge extras of the launcher model: battery-save import and clearing behind a verified
// backup, the game password record, and the gated settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <cstring>
#include <string>

#include "launcher_golden.h"
#include "launcher_model_cartridge.h"
#include "launcher_test_support.h"
#include "temp_dir.h"

using namespace launcher_test;

namespace {

// Runs the model's cartridge functions against real files in a temporary folder and checks both
// the model's fields and the bytes on disk. SetUp fills the config, names the temporary folder as
// the program folder and only then initialises the model, so each test starts from a fresh model
// with no save present. The config holds a raw pointer into sram, so that string must not change
// after SetUp. The Transfer Pak test further down builds its own model, because it needs another
// console and a fake inspector.
class CartridgeTest : public ::testing::Test {
  protected:
    zandrel_test::TempDir dir{"launcher-cartridge"};
    std::unique_ptr<LauncherModel> m{new LauncherModel()};
    RecompLauncherCSettings s = base_settings();
    RecompLauncherCConfig c{};
    std::string sram, pass;
    void SetUp() override {
        sram = (dir / "game.srm").string();
        pass = (dir / "game.sav").string();
        c.system_name = "SUPER NINTENDO";
        c.sram_path = sram.c_str();
        // Opens the gates that GatedSettings relies on. The rest of c stays zero, so a toggle for
        // a feature not offered here must do nothing.
        c.solar_offered = c.msu1_offered = 1;
        // Comes before the init, so that the model already sees the temporary folder as the
        // program folder when it starts.
        lm_set_program_dir_for_tests(dir.path().c_str());
        launcher_model_init(m.get(), &s, &c, "");
    }
};

TEST_F(CartridgeTest, ImportKeepsAVerifiedBackup) {
    dir.write("game.srm", "old save");
    dir.write("new.srm", "new save");
    EXPECT_TRUE(launcher_model_import_sram(m.get(), (dir / "new.srm").string().c_str()));
    EXPECT_EQ(slurp_file(sram), "new save");
    // The backup is the save's full name plus .bak, here game.srm.bak, and holds the bytes from
    // just before the import.
    EXPECT_EQ(slurp_file(sram + ".bak"), "old save");
    // An unreadable source changes nothing.
    EXPECT_FALSE(launcher_model_import_sram(m.get(), (dir / "missing.srm").string().c_str()));
    EXPECT_EQ(slurp_file(sram), "new save");
}

TEST_F(CartridgeTest, NoBackupMeansTheSaveStays) {
    // A folder where the backup should go: it cannot be written, even by root.
    std::filesystem::create_directory(sram + ".bak");
    dir.write("game.srm", "precious");
    dir.write("new.srm", "new save");
    // new.srm is readable, so the blocked backup is the only reason for the refusal. Without it
    // the import would overwrite the sole copy of the old save.
    EXPECT_FALSE(launcher_model_import_sram(m.get(), (dir / "new.srm").string().c_str()));
    EXPECT_EQ(slurp_file(sram), "precious");
    // Clearing keeps the same rule as importing: no backup, no change.
    EXPECT_FALSE(launcher_model_clear_sram(m.get()));
    EXPECT_EQ(slurp_file(sram), "precious");
}

TEST_F(CartridgeTest, ClearBacksUpThenDeletes) {
    EXPECT_FALSE(launcher_model_clear_sram(m.get()));  // no save: nothing, no backup
    EXPECT_FALSE(std::filesystem::exists(sram + ".bak"));
    dir.write("game.srm", "to clear");
    EXPECT_TRUE(launcher_model_clear_sram(m.get()));
    EXPECT_FALSE(std::filesystem::exists(sram));
    EXPECT_EQ(slurp_file(sram + ".bak"), "to clear");
}

TEST_F(CartridgeTest, PasswordRecordInsideTheSave) {
    // The record fields are set straight on the model after init, which selects the record inside
    // a save file and not the text file used by the next test.
    m->password_save_path = pass.c_str();
    m->password_save_size = 2048;
    m->password_record_offset = 2040;
    dir.write("game.sav", std::string(100, 'x'));
    launcher_model_password_commit(m.get(), "1234-5678-1234");
    // The record starts at 2040 and takes 22 bytes, so the 100-byte file grows to 2062, beyond the
    // 2048 set as the save size.
    EXPECT_EQ(std::filesystem::file_size(pass), 2062u);
    EXPECT_STREQ(m->password_text, "1234-5678-1234");
    EXPECT_EQ(slurp_file(pass + ".bak"), std::string(100, 'x'));
    const std::string bytes = slurp_file(pass);
    EXPECT_EQ(bytes.substr(0, 100), std::string(100, 'x'));
    // The length 8 is given because the tag ends in a zero byte. Built from the literal alone, the
    // string would stop after seven letters and not match.
    EXPECT_EQ(bytes.substr(2040, 8), std::string("QRVPASS\0", 8));
    // The first entry has the right length and only digits, so its refusal shows that the value
    // itself is checked. The others are one digit short, one digit long, and ending in a letter.
    for (const char* bad :
         {"1234-5678-1239", "1234-5678-123", "1234-5678-12340", "1234 5678 123a"}) {
        launcher_model_password_commit(m.get(), bad);
        // The whole file is compared, so a refused password may not leave even a partly written
        // record.
        EXPECT_EQ(slurp_file(pass), bytes) << bad;
    }
    // A check byte off by one is not a password.
    std::string broken = bytes;
    // 2040 + 21 is the last of the record's 22 bytes. The tag in front stays intact, so the reload
    // has to check more than the tag.
    broken[2040 + 21] = static_cast<char>(broken[2040 + 21] + 1);
    dir.write("game.sav", broken);
    launcher_model_password_reload(m.get());
    // A bad record empties the text; the password committed earlier must not linger.
    EXPECT_STREQ(m->password_text, "");
}

TEST_F(CartridgeTest, PasswordTextFile) {
    const std::string path = (dir / "password.txt").string();
    m->password_text_path = path.c_str();
    // Only the first line is the password, and its carriage return is not part of it.
    dir.write("password.txt", "ABCD\r\nsecond\r\n");
    launcher_model_password_reload(m.get());
    EXPECT_STREQ(m->password_text, "ABCD");
    launcher_model_password_commit(m.get(), "WXYZ");
    // A commit replaces the whole file: the second line is gone and the line end is a plain LF.
    EXPECT_EQ(slurp_file(path), "WXYZ\n");
    EXPECT_STREQ(m->password_text, "WXYZ");
}

TEST_F(CartridgeTest, GatedSettings) {
    launcher_model_set_solar_zip(m.get(), "  12345  ");
    EXPECT_STREQ(m->cur.solar.postal_code, "12345");
    // The leading tab goes first, then the name is cut to seven characters: DEUTSCHLAND becomes
    // DEUTSCH.
    launcher_model_set_solar_country(m.get(), "\tDEUTSCHLAND");
    EXPECT_STREQ(m->cur.solar.country, "DEUTSCH");
    // Numbers out of range are pulled to the nearest limit and not refused: 5000 becomes 1200, and
    // -3 below becomes 0.
    launcher_model_set_solar_full_sun(m.get(), 5000);
    EXPECT_EQ(m->cur.solar.full_sun, 1200);
    launcher_model_set_solar_manual_step(m.get(), -3);
    EXPECT_EQ(m->cur.solar.manual_step, 0);
    // The source is limited the same way, so 7 ends up as 1.
    launcher_model_set_solar_source(m.get(), 7);
    EXPECT_EQ(m->cur.solar.source, 1);
    int before = m->cur.integer_scale;
    launcher_model_toggle_integer_scale(m.get());  // not offered
    EXPECT_EQ(m->cur.integer_scale, before);
    launcher_model_toggle_msu1(m.get());
    EXPECT_EQ(m->cur.msu1_enabled, 1);
    EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "(system default)");
    launcher_model_set_audio_device(m.get(), "USB Audio");
    EXPECT_STREQ(launcher_model_audio_device_label(m.get()), "USB Audio");
    bool zapper = m->zapper_mouse;
    launcher_model_toggle_zapper_mouse(m.get());  // not offered: no change, no file
    EXPECT_EQ(m->zapper_mouse, zapper);
}

}  // namespace

namespace {

// Counts calls of the fake inspector. It is not reset, so a test compares it with a value taken
// just before.
int g_inspections;
// Stands in for the cartridge reader: it writes "cart|save" into the summary, with "-" for a null
// save, and fails for a path containing "bad". The summary text thus shows which arguments the
// model passed.
int fake_tpak_inspect(const char* cart, const char* save, RecompLauncherCTpakSummary* out) {
    ++g_inspections;
    std::snprintf(reinterpret_cast<char*>(out->bytes), sizeof out->bytes, "%s|%s", cart,
                  save ? save : "-");
    return std::strstr(cart, "bad") ? 0 : 1;
}

TEST(TransferPakTest, PortsOverridesAndInspection) {
    zandrel_test::TempDir dir{"launcher-tpak"};
    std::unique_ptr<LauncherModel> m{new LauncherModel()};
    RecompLauncherCSettings s = base_settings();
    RecompLauncherCConfig c{};
    c.system_name = "NINTENDO 64";
    c.player_count = 4;
    // Deliberately different from the player count, so that the check below can tell which of the
    // two decides.
    c.pak_port_count = 2;
    c.tpak_inspect = fake_tpak_inspect;
    lm_set_program_dir_for_tests(dir.path().c_str());
    launcher_model_init(m.get(), &s, &c, "");
    EXPECT_EQ(launcher_model_pak_ports(m.get()), 4);  // the N64 ties pak ports to players
    // Naming a cartridge switches the port on and inspects it at once. No save is set yet, hence
    // the "-" in the summary.
    launcher_model_set_tpak_rom(m.get(), 1, "pokemon.gb");
    EXPECT_EQ(m->cur.tpak.enabled[1], 1);
    EXPECT_TRUE(m->tpak_inspected[1]);
    EXPECT_STREQ(reinterpret_cast<const char*>(m->tpak_summary[1].bytes), "pokemon.gb|-");
    // A new save triggers another inspection with the cartridge already chosen.
    launcher_model_set_tpak_save(m.get(), 1, "pokemon.sav");
    EXPECT_STREQ(reinterpret_cast<const char*>(m->tpak_summary[1].bytes), "pokemon.gb|pokemon.sav");
    // In enabled, 1 forces the port on, -1 forces it off and 0 leaves it to the cartridge. With 0
    // and a cartridge present the port counts as on, so the toggle must store -1.
    m->cur.tpak.enabled[1] = 0;
    launcher_model_toggle_tpak(m.get(), 1);  // on by its cartridge: off
    EXPECT_EQ(m->cur.tpak.enabled[1], -1);
    EXPECT_EQ(launcher_model_tpak_enabled(m.get(), 1), 0);
    launcher_model_toggle_tpak(m.get(), 1);
    EXPECT_EQ(m->cur.tpak.enabled[1], 1);
    m->cur.tpak.enabled[1] = -1;
    launcher_model_set_tpak_rom(m.get(), 1, "");  // an empty path keeps the override
    EXPECT_EQ(m->cur.tpak.enabled[1], -1);
    EXPECT_FALSE(m->tpak_inspected[1]);
    // The fake returns 0 for this path, so the port keeps a cartridge path but is not marked as
    // inspected.
    launcher_model_set_tpak_rom(m.get(), 2, "bad.gb");
    EXPECT_FALSE(m->tpak_inspected[2]);
    launcher_model_clear_tpak(m.get(), 2);
    EXPECT_EQ(m->cur.tpak.enabled[2], 0);
    // Ports run from 0 to 3, so 4 is the first one outside. An unchanged count shows that the
    // inspector was not even asked.
    int before = g_inspections;
    launcher_model_set_tpak_rom(m.get(), 4, "x.gb");  // outside the ports
    EXPECT_EQ(g_inspections, before);
}

}  // namespace
