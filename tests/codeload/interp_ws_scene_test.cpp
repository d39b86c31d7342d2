// The widescreen scene guest program interpreted from its entry, once per mode: the picture the
// software back end presents must be the one the recompiled program gives (its runner's CRC-32
// lines, and the expected CRC-32 both are held to).
#include "interp_fixture.h"
#include "interp_guest_stepper.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include "bios_registry.h"
#include "devices_core_link.h"
#include "gpu_state.h"
#include "gpu_widescreen.h"
#include "psx_guest_tty.h"
#include "ws_scene.h"
#include "ws_scene_modes.h"
}

namespace {

// Return address planted in $ra and also the address run_until stops at, so the program's own
// return from its entry ends the run.
constexpr uint32_t kSentinel = 0x80000F00u;
using interp_guest::dispatch_call;
using interp_guest::g_steps;
using interp_guest::g_stuck;
using interp_guest::le32;
using interp_guest::run_until;

// "<mode name>: WxH picture, CRC-32 0x..." lines of the recompiled runner, by mode name.
std::map<std::string, uint32_t> recompiled_crcs(const std::string& runner, const std::string& exe) {
    std::map<std::string, uint32_t> out;
    // Only standard output is read. If the pipe cannot be opened the map stays empty, and the test
    // then fails at its lookup of the first mode.
    FILE* f = popen(("'" + runner + "' '" + exe + "' 2>/dev/null").c_str(), "r");
    if (!f) return out;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        const std::string s(line);
        const size_t colon = s.find(": "), crc = s.find("CRC-32 0x");
        // rfind with position 0 is a prefix test, so a line starting with "FAIL" is dropped even
        // when it carries a CRC.
        if (colon == std::string::npos || crc == std::string::npos || s.rfind("FAIL", 0) == 0)
            continue;
        // The 9 skipped characters are "CRC-32 0x" itself; stoul then reads hex digits up to the
        // first other character.
        out[s.substr(0, colon)] = (uint32_t)std::stoul(s.substr(crc + 9), nullptr, 16);
    }
    pclose(f);
    return out;
}

class InterpWsScene : public InterpFixture {
  protected:
    // Interprets the program in the given mode; the HUD range it reports, or false.
    bool run(const std::vector<unsigned char>& image, const WsSceneMode& m, uint32_t hud[2]) {
        // GoogleTest has already called SetUp once for the test; calling it again per run repeats
        // the fixture's preparation for each mode.
        SetUp();
        devices_register_with_core();
        gpu_register_with_core();
        gpu_init();
        // hud is both input and output: the range passed in configures this run, and the range the
        // guest reports replaces it below.
        ws_scene_configure(&m, hud[0], hud[1]);
        // PS-X EXE header fields: entry point, load address and size of the body, which follows
        // the 2048-byte header.
        const uint32_t entry = le32(&image[0x10]), load = le32(&image[0x18]),
                       size = le32(&image[0x1C]);
        // The sums are 64-bit so that a huge size in the header cannot wrap past the checks. A
        // load address of 0x80010000 becomes RAM offset 0x10000.
        if ((load & 0x1FFFFFu) + (uint64_t)size > PSX_RAM_2MB ||
            2048u + (uint64_t)size > image.size())
            return false;
        std::memcpy(memory_get_ram_ptr() + (load & 0x1FFFFFu), &image[2048], size);
        // A zero stack base in the header selects the default near the top of RAM; otherwise base
        // and offset are added.
        const uint32_t stack =
            le32(&image[0x30]) ? le32(&image[0x30]) + le32(&image[0x34]) : 0x801FFFF0u;
        const uint32_t saved_text_lo = g_text_image_lo;
        g_text_image_lo = PSX_RAM_2MB;  // nothing of the program is compiled
        psx_guest_tty_reset();
        psx_seam_set_dispatch_call(dispatch_call);
        cpu.gpr[29] = stack;
        cpu.gpr[31] = kSentinel;
        g_steps = 0;
        g_stuck = false;
        run_until(&cpu, entry, kSentinel);
        // The dispatch hook and the text bound are global, so both are put back before the failure
        // return below.
        psx_seam_set_dispatch_call(nullptr);
        g_text_image_lo = saved_text_lo;
        // The program returns the address of its info block in $v0: the magic word, then the two
        // HUD words at +4 and +8.
        const uint32_t a = cpu.gpr[2] & 0x1FFFFFu;
        if (g_stuck || a == 0 || le32(memory_get_ram_ptr() + a) != WS_SCENE_INFO_MAGIC)
            return false;
        hud[0] = le32(memory_get_ram_ptr() + a + 4);
        hud[1] = le32(memory_get_ram_ptr() + a + 8);
        return true;
    }
    void TearDown() override {
        ws_scene_configure(&ws_scene_modes[0], 0, 0);
        InterpFixture::TearDown();
    }
};

TEST_F(InterpWsScene, InterpretedProgramPresentsTheRecompiledPictureInEveryMode) {
#if defined(ZANDREL_WS_SCENE_EXE) && defined(ZANDREL_WS_SCENE_RUNNER)
    std::ifstream exe(ZANDREL_WS_SCENE_EXE, std::ios::binary);
    ASSERT_TRUE(exe) << ZANDREL_WS_SCENE_EXE;
    const std::vector<unsigned char> image((std::istreambuf_iterator<char>(exe)), {});
    ASSERT_GE(image.size(), 2048u);
    const std::map<std::string, uint32_t> recompiled =
        recompiled_crcs(ZANDREL_WS_SCENE_RUNNER, ZANDREL_WS_SCENE_EXE);
    uint32_t hud[2] = {0, 0};
    // This first run only learns the HUD range. The loop then runs the same mode again with that
    // range configured.
    ASSERT_TRUE(run(image, ws_scene_modes[0], hud));
    static uint32_t pixels[WS_SCENE_MAX_WIDTH * WS_SCENE_HEIGHT];
    for (const WsSceneMode& m : ws_scene_modes) {
        SCOPED_TRACE(m.name);
        ASSERT_TRUE(run(image, m, hud));
        const int w = ws_scene_picture(pixels);
        ASSERT_GT(w, 0);
        const uint32_t crc = ws_scene_crc(pixels, w * WS_SCENE_HEIGHT);
        EXPECT_EQ(crc, m.expected_crc);
        const auto it = recompiled.find(m.name);
        ASSERT_NE(it, recompiled.end()) << "the recompiled runner printed no picture for this mode";
        EXPECT_EQ(crc, it->second);
    }
#else
    GTEST_SKIP() << "the guest toolchain built no widescreen scene program";
#endif
}

}  // namespace
