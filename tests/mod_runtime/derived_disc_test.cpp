// Derived discs through the real xdelta3 (linked beside the program by the build, /usr/bin here)
// and through stand-ins of it that fail in each way the builder must notice, or that are slow
// enough for a signal to interrupt the wait.
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "mod_files.h"
#include "runtime_fixture.h"

namespace fs = std::filesystem;
using namespace ZandrelV4;
using namespace mod_runtime_test;

namespace {

// The encoder that plan() runs and the decoder that two tests use, one through a link and one
// through a script.
const char* kXdelta3 = "/usr/bin/xdelta3";

// Holds a source image of four raw sectors and the image expected from it. No decoder is put in
// place here, so each test chooses between a link to the real one, a script or none at all.
class DerivedDisc : public RuntimeTest {
  protected:
    void SetUp() override {
        unsetenv("ZANDREL_XDELTA3");  // read once; these tests use the decoder beside the program
        RuntimeTest::SetUp();
        disc_ = dir_.path() / "user" / "game.bin";
        std::vector<uint8_t> stock(4 * 2352);
        // The product is cut to a byte, so the pattern repeats every 256 bytes: index 37 gives
        // 259, stored as 3.
        for (size_t i = 0; i < stock.size(); ++i) stock[i] = static_cast<uint8_t>(i * 7);
        write_file(disc_, stock);
        target_ = stock;
        // The target differs from the source in bytes 3000 to 3099, inside the second sector, and
        // then gains a fifth sector of 0x33, which makes 11760 bytes against 9408.
        for (size_t i = 3000; i < 3100; ++i) target_[i] ^= 0x5A;
        target_.resize(target_.size() + 2352, 0x33);
        state().disc_path = disc_;
    }

    // The decoder sits next to the mods root, not inside it.
    fs::path decoder() const { return root_.parent_path() / "xdelta3"; }

    // Opening the file truncates it, so a later script replaces an earlier one. The temporary
    // stream closes at the end of its statement, so the script is complete before it can be run.
    void install_script(const std::string& body) {
        std::ofstream(decoder()) << "#!/bin/sh\n" << body << "\n";
        chmod(decoder().c_str(), 0755);
    }

    // A plan asking for target_ from disc_ through a VCDIFF made by the real encoder.
    ModResolution plan() {
        ModResolution p;
        p.ok = true;
        // The fingerprint becomes the stem of the cache file's name.
        p.fingerprint = std::string(64, 'd');
        const fs::path wanted = dir_.path() / "wanted.bin";
        write_file(wanted, target_);
        ModResolution::DerivedDisc d;
        d.vcdiff = dir_.path() / "pkg" / "disc.vcdiff";
        fs::create_directories(d.vcdiff.parent_path());
        // Without the encoder three arbitrary bytes stand in for the patch. That is enough for
        // tests whose decoder is a script that never reads it, and tests that really decode skip
        // themselves first.
        if (access(kXdelta3, X_OK) == 0) {
            const std::string cmd = std::string(kXdelta3) + " -e -f -s '" + disc_.string() + "' '" +
                                    wanted.string() + "' '" + d.vcdiff.string() + "'";
            EXPECT_EQ(std::system(cmd.c_str()), 0);
        } else {
            write_file(d.vcdiff, {1, 2, 3});
        }
        // The digest is taken from the file as written, so the patch check passes for a real patch
        // and for the three bytes alike. The output size and digest come from target_,
        // independently of any decoder.
        const std::vector<uint8_t> patch = read_file(d.vcdiff);
        d.patch_sha256 = fingerprint_text(patch.data(), patch.size());
        d.output_size = static_cast<int64_t>(target_.size());
        d.output_sha256 = fingerprint_text(target_.data(), target_.size());
        d.package = "pkg.disc";
        p.derived_discs.push_back(d);
        return p;
    }

    // With the error code overload a missing cache folder gives an empty list instead of an
    // exception.
    std::vector<fs::path> cache_files() const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(root_ / "cache", ec)) out.push_back(e.path());
        return out;
    }

    fs::path disc_;
    std::vector<uint8_t> target_;
};

TEST_F(DerivedDisc, NoRequestCreatesNothing) {
    // The path starts non-empty, so finding it empty afterwards proves that the call cleared it.
    fs::path out = "x";
    std::string error;
    EXPECT_TRUE(materialize_derived_disc(state(), ModResolution{}, out, error));
    EXPECT_TRUE(out.empty());
    EXPECT_FALSE(fs::exists(root_ / "cache"));
}

TEST_F(DerivedDisc, RealDecoderBuildsTheImageOnceAndRebuildsATruncatedCache) {
    if (access(kXdelta3, X_OK) != 0)
        GTEST_SKIP() << "xdelta3 is not installed (scripts/install_deps.sh installs it)";
    fs::create_symlink(kXdelta3, decoder());
    const ModResolution p = plan();
    fs::path out;
    std::string error;
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(materialize_derived_disc(state(), p, out, error)) << error;
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, root_ / "cache" / (p.fingerprint + ".bin"));
    EXPECT_EQ(read_file(out), target_);
    EXPECT_NE(printed.find("zandrel: building derived disc for pkg.disc...\n"), std::string::npos);
    EXPECT_EQ(read_file(disc_).size(), 4u * 2352) << "the user's image is never written";

    // A second commit of the same plan only compares the size: a decoder that fails is not run.
    fs::remove(decoder());
    // The link has to be gone by now, because opening it for writing would follow it to the
    // installed program.
    install_script("exit 1");
    ASSERT_TRUE(materialize_derived_disc(state(), p, out, error)) << error;
    // The count also shows that no working file stays beside the finished image.
    EXPECT_EQ(cache_files().size(), 1u);

    // A cache file one byte short is rebuilt.
    fs::resize_file(out, target_.size() - 1);
    // The failing script must make way, since creating a link over an existing name throws.
    fs::remove(decoder());
    fs::create_symlink(kXdelta3, decoder());
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(materialize_derived_disc(state(), p, out, error)) << error;
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(read_file(out), target_);
}

TEST_F(DerivedDisc, FailingDecodersLeaveNoFileBehind) {
    // The shell turns $# into the argument count while the backslash keeps the first dollar sign
    // literal. With seven arguments eval therefore sees out=${7} and assigns the seventh.
    const std::string out_arg = "eval out=\\${$#}";  // the last argument is the output
    struct Case {
        const char* what;
        std::string script;
        std::string message;
    };
    // The first two scripts leave a partial file before they fail, so the builder has something to
    // remove. The wrong digest case writes 11760 zero bytes, exactly the expected size, so that
    // only the digest check can refuse it.
    const std::vector<Case> cases = {
        {"exit status 1", out_arg + "; echo partial > \"$out\"; exit 1",
         "trusted xdelta3 decoder failed"},
        {"killed", out_arg + "; echo partial > \"$out\"; kill -9 $$",
         "trusted xdelta3 decoder failed"},
        {"wrong size", out_arg + "; echo short > \"$out\"",
         "pkg.disc: derived disc has the wrong output size"},
        {"wrong digest",
         out_arg + "; head -c " + std::to_string(5 * 2352) + " /dev/zero > \"$out\"",
         "pkg.disc: derived disc checksum failed"},
        {"cannot run", "", "trusted xdelta3 decoder failed"},
    };
    const ModResolution p = plan();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        install_script(c.script);
        // An empty script would exit with status 0, so the execute bit is removed to make starting
        // it fail.
        if (c.script.empty())
            chmod(decoder().c_str(), 0644);  // exec fails: the child ends with 127
        fs::path out = "x";
        std::string error;
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(materialize_derived_disc(state(), p, out, error));
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(error, c.message);
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(cache_files().empty());
    }
}

// A signal that lands while the builder waits for the decoder (a handler without SA_RESTART, as
// a host's timer or child-status handler may be) does not count as the decoder failing.
void on_alarm(int) {}

TEST_F(DerivedDisc, ASignalDuringTheWaitDoesNotFailTheBuild) {
    if (access(kXdelta3, X_OK) != 0)
        GTEST_SKIP() << "xdelta3 is not installed (scripts/install_deps.sh installs it)";
    // The sleep keeps the wait open well past the alarm. The exec then replaces the shell with the
    // real decoder, whose exit status is the one the builder sees.
    install_script(std::string("sleep 0.5; exec ") + kXdelta3 + " \"$@\"");
    const ModResolution p = plan();
    struct sigaction alarm_action {
    }, previous{};
    alarm_action.sa_handler = on_alarm;
    sigemptyset(&alarm_action.sa_mask);
    // Without SA_RESTART a blocking wait returns early with EINTR when the handler has run.
    alarm_action.sa_flags = 0;
    ASSERT_EQ(sigaction(SIGALRM, &alarm_action, &previous), 0);
    // The interval stays zero, so the timer fires once, at 150 ms, while the script still has
    // about 350 ms to sleep.
    itimerval once{};
    once.it_value.tv_usec = 150000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &once, nullptr), 0);
    fs::path out;
    std::string error;
    ::testing::internal::CaptureStdout();
    const bool built = materialize_derived_disc(state(), p, out, error);
    ::testing::internal::GetCapturedStdout();
    // A zero value disarms the timer. This comes before the old handler returns, because the
    // default action of SIGALRM ends the process.
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &previous, nullptr);
    // A failed ASSERT leaves the test at once, so the result is checked only after the timer and
    // handler are restored.
    ASSERT_TRUE(built) << error;
    EXPECT_EQ(read_file(out), target_);
}

TEST_F(DerivedDisc, PatchDigestAndMissingDecoderAreReportedFirst) {
    ModResolution p = plan();
    fs::path out;
    std::string error;
    // The patch is intact here and no decoder was installed, so the decoder is the only thing to
    // report.
    EXPECT_FALSE(materialize_derived_disc(state(), p, out, error));
    EXPECT_EQ(error, "this mod needs the trusted xdelta3 decoder, but it is missing: " +
                         decoder().string());
    fs::remove_all(root_ / "cache");
    // Now the digest is wrong and the decoder is still missing. The message expected below shows
    // that the digest is checked first.
    p.derived_discs[0].patch_sha256 = std::string(64, '0');
    EXPECT_FALSE(materialize_derived_disc(state(), p, out, error));
    EXPECT_EQ(error, "pkg.disc: derived-disc patch checksum failed");
    EXPECT_FALSE(fs::exists(root_ / "cache")) << "no folder before the patch is checked";
}

TEST_F(DerivedDisc, CueSheetPassesItsFirstFileAsTheSource) {
    const fs::path cue = dir_.path() / "user" / "game.cue";
    std::ofstream(cue)
        << "  file \"game.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    state().disc_path = cue;
    const fs::path log = dir_.path() / "args.txt";
    // The script records its fifth argument, the source image, and then fails, since only that
    // argument matters here. The echo adds the newline expected below.
    install_script("echo \"$5\" > '" + log.string() + "'; exit 1");
    fs::path out;
    std::string error;
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(materialize_derived_disc(state(), plan(), out, error));
    ::testing::internal::GetCapturedStdout();
    const std::vector<uint8_t> seen = read_file(log);
    EXPECT_EQ(std::string(seen.begin(), seen.end()), disc_.string() + "\n");
}

}  // namespace
