// Special files where the slots keep theirs: a named pipe or a folder at a slot or thumbnail path
// is refused at once with what it is, never waited on, and never taken for a size.
#include <gtest/gtest.h>

#include "temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern "C" {
#include "boot_state.h"
#include "cpu_state.h"
#include "psx_savestate.h"
}

namespace fs = std::filesystem;

namespace {

std::string slot_path(int slot) {
    char buf[600];
    return savestate_slot_path(slot, buf, sizeof buf) ? buf : "";
}

void make_special(const fs::path& p, bool pipe) {
    fs::create_directories(p.parent_path());
    if (pipe)
        ASSERT_EQ(mkfifo(p.c_str(), 0600), 0) << p;
    else
        fs::create_directory(p);
}

TEST(SaveStateSpecialFiles, APipeOrAFolderAtASlotIsRefusedWithWhatItIs) {
    struct Case {
        bool pipe;
        const char* kind;
    };
    for (const Case c : {Case{true, "a named pipe (FIFO)"}, Case{false, "a folder"}}) {
        SCOPED_TRACE(c.kind);
        zandrel_test::TempDir dir("zandrel_special_slots");
        savestate_configure(dir.path().c_str(), 1, 0x80010000u, "openbios", 0);
        const fs::path slot = slot_path(3);
        ASSERT_FALSE(slot.empty());
        make_special(slot, c.pipe);
        make_special(fs::path(slot).replace_extension(".thumb"), c.pipe);
        alarm(20);  // a blocking open would hang: the alarm ends the test instead
        uint8_t* data = nullptr;
        size_t length = 0;
        EXPECT_EQ(savestate_read_slot(3, &data, &length), 0);
        EXPECT_EQ(data, nullptr);
        std::vector<uint32_t> px(128 * 96);
        EXPECT_EQ(savestate_read_thumb(3, px.data(), 128, 96), 0);
        CPUState cpu{};
        EXPECT_EQ(boot_state_load(slot.c_str(), 1, 0x80010000u, &cpu), 0);
        alarm(0);
        EXPECT_EQ(std::string(boot_state_last_error()),
                  "'" + slot.string() + "' is " + c.kind + ", not a file");
    }
}

}  // namespace
