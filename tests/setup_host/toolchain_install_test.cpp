// Installing the portable toolchain pack: downloaded from a release server (here Python's
// http.server on 127.0.0.1, permitted by the test-only loopback allowance) and installed into the
// shared cache when its SHA-256 is the pinned one; refused on a wrong digest, over plain HTTP
// without the allowance, and for an archive whose entries leave the extraction folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "../launcher/launcher_imgui_headless.h"
#include "../launcher/launcher_test_support.h"
#include "codegen_host.h"
#include "launcher_capi.h"
#include "setup_host_fixture.h"
#include "ui/ui_setup_wizard.h"

namespace fs = std::filesystem;
using namespace setup_test;

namespace {

const char* kTag = "1.0.14-loopback-test";

std::vector<std::string> g_progress;
void on_progress(void*, float, const char* text) {
    if (text) g_progress.emplace_back(text);
}

fs::path make_pack(const fs::path& dir, const char* kind) {
    const fs::path out = dir / (std::string(kind) + ".zip");
    std::string log;
    EXPECT_EQ(run({ZANDREL_PYTHON, ZANDREL_SOURCE_DIR "/tests/setup_host/make_toolchain_pack.py",
                   kind, out.string()},
                  &log),
              0)
        << log;
    return out;
}

class ToolchainInstall : public ::testing::Test {
  protected:
    ScopedEnv env;
    ScratchProject project{false};
    fs::path served = project.base / "served";
    fs::path cache = project.home / ".local/share/halvex/toolchains/cmake-clang-v1";

    void SetUp() override {
        env.set("HOME", project.home.string());
        env.set("SETUP_TEST_ROOT", project.root.string());
        env.set("ZANDREL_TOOLCHAIN_REPO", "test/packs");
        g_progress.clear();
        RecompLauncherCConfig record{};
        zandrel_codegen_host_apply(&record, &kTestConfig);
        ASSERT_EQ(record.setup_host_present, 1);
        ASSERT_NE(record.prepare_generate, nullptr) << "the scratch project is recognised";
    }

    // The release server's two answers: the latest release's JSON and the archive of that tag.
    void serve(const fs::path& archive) {
        write_file(served / "repos/test/packs/releases/latest",
                   std::string("{\"tag_name\": \"") + kTag + "\"}\n");
        const fs::path dest =
            served / "test/packs/releases/download" / kTag / "cmake-clang-v1-linux-x64.zip";
        fs::create_directories(dest.parent_path());
        fs::copy_file(archive, dest, fs::copy_options::overwrite_existing);
    }

    void point_at(const LocalHttpServer& server, bool allow_loopback) {
        env.set("ZANDREL_TOOLCHAIN_API_BASE", server.base());
        env.set("ZANDREL_TOOLCHAIN_WEB_BASE", server.base());
        if (allow_loopback)
            env.set("ZANDREL_TOOLCHAIN_ALLOW_LOOPBACK_HTTP", "1");
        else
            env.unset("ZANDREL_TOOLCHAIN_ALLOW_LOOPBACK_HTTP");
    }

    // The names of staging folders (".staging-host-XXXXXX") left in the cache, one a line.
    std::string staging_left() const {
        std::string names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(cache, ec))
            if (e.path().filename().string().rfind(".staging-host", 0) == 0)
                names += e.path().filename().string() + "\n";
        return names;
    }

    std::string ensure(int mode, const char* archive = nullptr) {
        char err[512] = "x";
        const int ok = host_ensure_toolchain_with_progress(mode, archive, err, sizeof err,
                                                           on_progress, nullptr);
        return ok ? std::string("ok") : std::string(err);
    }
};

}  // namespace

TEST_F(ToolchainInstall, DownloadsThePinnedPackAndMakesItActive) {
    serve(make_pack(project.base, "good"));
    LocalHttpServer server(served);
    ASSERT_NE(server.port(), 0) << server.log();
    point_at(server, true);
    ASSERT_EQ(ensure(1), "ok");

    const fs::path pack = cache / kTag;
    EXPECT_TRUE(fs::is_regular_file(pack / "bin/cmake"));
    EXPECT_TRUE(fs::is_regular_file(pack / ".zandrel-toolchain"))
        << "the installer marks what it may remove later";
    EXPECT_TRUE(fs::is_symlink(cache / "latest"));
    EXPECT_EQ(fs::canonical(cache / "latest"), fs::canonical(pack));
    EXPECT_EQ(read_file(project.root / "toolchain/.zandrel-bin"), (pack / "bin").string() + "\n");
    const std::string path = std::getenv("PATH");
    EXPECT_EQ(path.rfind((pack / "bin").string() + ":", 0), 0u) << path;
    EXPECT_EQ(host_toolchain_is_ready(), 1);
    for (const char* step :
         {"Downloading latest portable cmake/clang…", "Extracting portable cmake/clang…",
          "Installing into shared toolchain cache…", "Activating toolchain…"})
        EXPECT_NE(std::find(g_progress.begin(), g_progress.end(), step), g_progress.end()) << step;
    EXPECT_EQ(staging_left(), "") << "no staging folder stays behind";

    // A second run finds the pack ready and downloads nothing.
    const std::string before = server.log();
    EXPECT_EQ(ensure(1), "ok");
    EXPECT_EQ(server.log(), before);
}

TEST_F(ToolchainInstall, RefusesWhatItCannotTrust) {
    const fs::path good = make_pack(project.base, "good");
    const fs::path other = project.base / "other.zip";
    fs::copy_file(good, other);
    write_file(other, read_file(good) + "trailing bytes");  // still a valid archive, another digest
    struct Case {
        const char* name;
        fs::path archive;
        bool allow_loopback;
        const char* message_start;
    };
    const Case cases[] = {
        {"a digest other than the pinned one", other, true,
         "Toolchain download refused: its SHA-256 "},
        {"plain HTTP without the loopback allowance", good, false,
         "Toolchain download failed: the release list could not be read."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(served);
        serve(c.archive);
        LocalHttpServer server(served);
        ASSERT_NE(server.port(), 0);
        point_at(server, c.allow_loopback);
        const std::string err = ensure(1);
        EXPECT_EQ(err.rfind(c.message_start, 0), 0u) << err;
        EXPECT_FALSE(fs::exists(cache / kTag)) << "nothing was installed";
        EXPECT_FALSE(fs::exists(project.root / "toolchain/.zandrel-bin"));
        if (!c.allow_loopback)
            EXPECT_EQ(server.log().find("GET "), std::string::npos) << "nothing was even asked";
    }
}

TEST_F(ToolchainInstall, RefusesAnArchiveWhoseEntriesLeaveTheStagingFolder) {
    struct Case {
        const char* kind;
        const char* message;
    };
    const Case cases[] = {
        {"hostile",
         "Toolchain archive refused: the entry cmake-clang-v1/../../escaped.txt would land outside "
         "its folder."},
        {"hostile-link", "Toolchain archive refused: a link in it leads outside its folder."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        const fs::path hostile = make_pack(project.base, c.kind);
        EXPECT_EQ(ensure(0, hostile.c_str()), c.message);
        for (const fs::path& p : {cache / "escaped.txt", cache.parent_path() / "escaped.txt",
                                  project.home / "escaped.txt"})
            EXPECT_FALSE(fs::exists(p)) << p;
        EXPECT_FALSE(fs::exists(cache / kTag));
        EXPECT_EQ(staging_left(), "") << "the staging folder went";
    }
}

TEST_F(ToolchainInstall, WithoutDownloadOrArchiveSaysWhatToDo) {
    EXPECT_EQ(
        ensure(0),
        "No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 zip, or set "
        "HALVEX_TOOLCHAIN_DIR.");
    EXPECT_EQ(host_toolchain_is_ready(), 0);
}

TEST_F(ToolchainInstall, InstallsAPickedArchiveWithoutTheNetwork) {
    const fs::path good = make_pack(project.base, "good");
    EXPECT_EQ(ensure(0, good.c_str()), "ok");
    EXPECT_TRUE(fs::is_regular_file(cache / kTag / "bin/clang"));
    EXPECT_EQ(host_toolchain_is_ready(), 1);
}

// A staging folder that an install killed midway left (a partly extracted pack) goes at the
// next install once it is an hour old; a fresh one may be another instance's, and a name of
// another form is not the installer's.
TEST_F(ToolchainInstall, RemovesStagingFoldersAnInterruptedInstallLeft) {
    const fs::path good = make_pack(project.base, "good");
    const fs::path old_one = cache / ".staging-host-Ab12Cd", fresh = cache / ".staging-host-Zz9999",
                   other = cache / ".staging-host-notmine";
    for (const fs::path& p : {old_one, fresh, other}) {
        fs::create_directories(p / "cmake-clang-v1/bin");
        write_file(p / "cmake-clang-v1/bin/cmake", std::string(65536, 'x'));
    }
    for (const fs::path& p : {old_one, other})
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::hours(2));
    ::testing::internal::CaptureStdout();
    const std::string result = ensure(0, good.c_str());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(result, "ok");
    EXPECT_FALSE(fs::exists(old_one));
    EXPECT_TRUE(fs::exists(fresh));
    EXPECT_TRUE(fs::exists(other));
    EXPECT_NE(out.find("removed 1 staging folder(s) left in " + cache.string() +
                       " by an interrupted toolchain install"),
              std::string::npos)
        << out;
}

// A pack whose version file is a named pipe is not waited on: its version is unreadable, so the
// pack does not count as ready.
TEST_F(ToolchainInstall, APackWhoseVersionFileIsAPipeIsNotWaitedOn) {
    const fs::path good = make_pack(project.base, "good");
    ASSERT_EQ(ensure(0, good.c_str()), "ok");
    ASSERT_EQ(host_toolchain_is_ready(), 1);
    const fs::path meta = cache / kTag / "halvex-toolchain.json";
    fs::remove(meta);
    ASSERT_EQ(mkfifo(meta.c_str(), 0600), 0);
    alarm(60);  // a blocking open would hang: the alarm ends the test instead
    EXPECT_EQ(host_toolchain_is_ready(), 0);
    alarm(0);
}

// A pack that cannot compile and link is moved aside (the "latest" link to it goes), but only in
// the managed cache: a broken pack that an environment variable names is never touched.
TEST_F(ToolchainInstall, MovesABrokenCachedPackAsideButNeverOneTheEnvironmentNames) {
    const fs::path good = make_pack(project.base, "good");
    ASSERT_EQ(ensure(0, good.c_str()), "ok");
    for (const char* v : {"HALVEX_TOOLCHAIN_DIR", "ZANDREL_TOOLCHAIN_DIR"}) env.unset(v);
    const fs::path pack = cache / kTag;
    write_file(pack / "bin/clang", "#!/bin/sh\nexit 1\n");
    fs::permissions(pack / "bin/clang", fs::perms::owner_all);
    RecompLauncherCConfig record{};
    zandrel_codegen_host_apply(&record, &kTestConfig);
    EXPECT_EQ(
        ensure(0),
        "No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 zip, or set "
        "HALVEX_TOOLCHAIN_DIR.");
    EXPECT_FALSE(fs::exists(pack));
    EXPECT_TRUE(fs::is_regular_file(fs::path(pack.string() + ".broken") / "bin/cmake"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(cache / "latest")));
    ASSERT_NE(host_toolchain_repair_note(), nullptr);

    // The same broken pack, named by HALVEX_TOOLCHAIN_DIR: reported, left as it is.
    const fs::path named = project.base / "named-pack";
    fs::rename(fs::path(pack.string() + ".broken"), named);
    env.set("HALVEX_TOOLCHAIN_DIR", named.string());
    zandrel_codegen_host_apply(&record, &kTestConfig);
    EXPECT_NE(ensure(0), "ok");
    EXPECT_TRUE(fs::is_regular_file(named / "bin/cmake"));
    EXPECT_TRUE(fs::is_regular_file(named / ".zandrel-toolchain"));
    EXPECT_FALSE(fs::exists(named.string() + ".broken"));
}

// A pack made by the project's own script from this machine's cmake, clang and ld.lld installs
// as a picked archive and passes the compile-and-link probe.
TEST_F(ToolchainInstall, InstallsThePackTheProjectScriptMakes) {
    const fs::path made = project.base / "made" / "cmake-clang-v1-linux-x64.zip";
    std::string log;
    ASSERT_EQ(run({ZANDREL_PYTHON, ZANDREL_SOURCE_DIR "/scripts/make_toolchain_pack.py", "--out",
                   made.string()},
                  &log),
              0)
        << log;
    EXPECT_EQ(ensure(0, made.c_str()), "ok");
    EXPECT_TRUE(fs::is_regular_file(cache / "1.0.14-local" / "bin/ld.lld"));
    EXPECT_EQ(host_toolchain_is_ready(), 1);
}

// The download is bounded: an answer larger than the limit and a server that stalls are cut off
// with a message saying which, and nothing is installed.
TEST_F(ToolchainInstall, DownloadsAreBoundedInSizeAndTime) {
    const fs::path good = make_pack(project.base, "good");
    const fs::path big = project.base / "big.zip";
    write_file(big, read_file(good) + std::string(2 << 20, 'x'));
    struct Case {
        const char* name;
        fs::path archive;
        const char* server;
        std::string message;
    };
    const Case cases[] = {
        {"an answer over the size limit", big, nullptr,
         "Toolchain download refused: the archive is larger than 1048576 bytes."},
        {"a server that sends 10 bytes and stalls", good,
         ZANDREL_SOURCE_DIR "/tests/setup_host/stalling_http_server.py",
         "Toolchain download failed: the server sent nothing for 2 seconds or the download took "
         "longer than 1800 seconds."},
    };
    env.set("ZANDREL_TOOLCHAIN_MAX_DOWNLOAD_BYTES", "1048576");
    env.set("ZANDREL_TOOLCHAIN_STALL_SECONDS", "2");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(served);
        serve(c.archive);
        LocalHttpServer server(served, c.server);
        ASSERT_NE(server.port(), 0) << server.log();
        point_at(server, true);
        EXPECT_EQ(ensure(1), c.message);
        EXPECT_FALSE(fs::exists(cache / kTag)) << "nothing was installed";
    }
}

// A picked archive may not expand far beyond its own size; a tar pack installs as a zip does,
// tar's warnings are not taken for entry names, and a failure names the archive's kind.
TEST_F(ToolchainInstall, ArchivesAreBoundedAndTarPacksInstall) {
    const fs::path packs = project.base / "packs";
    fs::create_directories(packs);
    const std::string script = R"(
import io, sys, tarfile, zipfile
out = sys.argv[1]
files = {"cmake-clang-v1/halvex-toolchain.json": b'{"version": "1.0.14-loopback-test"}\n'}
wrapper = open(sys.argv[2], "rb").read()
for tool in ("cmake", "clang", "ld.lld"):
    files["cmake-clang-v1/bin/" + tool] = wrapper
with zipfile.ZipFile(out + "/bomb.zip", "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("cmake-clang-v1/share/zeros", "w", force_zip64=True) as f:
        block = bytes(1 << 20)
        for _ in range(300):
            f.write(block)
with tarfile.open(out + "/pack.tar.gz", "w:gz", format=tarfile.PAX_FORMAT) as t:
    for name, data in files.items():
        info = tarfile.TarInfo(name)
        info.size = len(data)
        info.mode = 0o755
        info.pax_headers = {"zandrel/../note": "1"}  # GNU tar warns about the unknown keyword
        t.addfile(info, io.BytesIO(data))
with tarfile.open(out + "/broken.tar", "w") as t:
    info = tarfile.TarInfo("cmake-clang-v1/readme")
    t.addfile(info, io.BytesIO(b""))
)";
    // The wrapper of the tests' good pack, taken from that pack.
    const fs::path good = make_pack(project.base, "good");
    std::string log;
    ASSERT_EQ(
        run({"/usr/bin/unzip", "-o", "-q", good.string(), "-d", (project.base / "good").string()},
            &log),
        0)
        << log;
    ASSERT_EQ(run({ZANDREL_PYTHON, "-c", script, packs.string(),
                   (project.base / "good/cmake-clang-v1/bin/cmake").string()},
                  &log),
              0)
        << log;
    const std::string bomb = ensure(0, (packs / "bomb.zip").c_str());
    EXPECT_EQ(bomb.rfind("Toolchain zip refused: it would expand to 314572800 bytes, more than the "
                         "268435456 a pack of its size may take.",
                         0),
              0u)
        << bomb;
    EXPECT_FALSE(fs::exists(cache / kTag));
    EXPECT_EQ(staging_left(), "");
    const std::string broken = ensure(0, (packs / "broken.tar").c_str());
    EXPECT_EQ(broken, "Toolchain tar file missing bin/cmake.");
    EXPECT_EQ(ensure(0, (packs / "pack.tar.gz").c_str()), "ok");
    EXPECT_TRUE(fs::is_regular_file(cache / kTag / "bin/cmake"));
}

// The wizard names and links the repository the download asks, whatever the setting says.
TEST_F(ToolchainInstall, TheWizardNamesTheRepositoryTheDownloadAsks) {
    env.unset("ZANDREL_TOOLCHAIN_REPO");
    LocalHttpServer server(served);
    ASSERT_NE(server.port(), 0) << server.log();
    point_at(server, true);
    RecompLauncherCConfig record{};
    zandrel_codegen_host_apply(&record, &kTestConfig);
    EXPECT_NE(ensure(1), "ok");  // the server has no release
    const std::string asked = server.log();
    const std::string repo = launcher_toolchain_repository();
    ASSERT_FALSE(repo.empty());
    EXPECT_NE(asked.find("GET /repos/" + repo + "/releases/latest"), std::string::npos) << asked;

    LauncherTheme theme{};
    launcher_test::headless_imgui_begin(&theme, ImVec2(992, 900));
    RecompLauncherCSettings settings = launcher_test::base_settings();
    record.system_name = "PLAYSTATION";
    record.toolchain_is_ready = nullptr;
    LauncherModel m{};
    launcher_model_init(&m, &settings, &record, "");
    m.wizard_open = true;
    m.toolchain_download = false;
    std::string text;
    for (int i = 0; i < 3; ++i) {
        ImGui::NewFrame();
        ImGui::LogToBuffer();
        draw_setup_wizard_modal(&m, theme);
        text = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::Render();
    }
    launcher_test::headless_imgui_end();
    const size_t source = text.find("Source / manual download:");
    ASSERT_NE(source, std::string::npos) << text;
    EXPECT_EQ(text.find(repo, source), text.find_first_not_of(" ", source + 25)) << text;
    EXPECT_NE(text.find("Select a cmake-clang-v1-*.zip from " + repo + " releases."),
              std::string::npos)
        << text;
}
